/*
 * Decides which stored rows are visible and in what order. Rows stay in m_slots, while m_view
 * lists the slot numbers that pass the filter, in sort order. Changes to the filter or sort of an
 * open set lead to refilter, which rebuilds that list inside a reset and finds the current row
 * again by its slot. Since lookup indexes depend on the list, they are dropped with each rebuild.
 */
#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

#include "platform/dataset/Filter.h"
#include "platform/db/DbError.h"

#include <algorithm>

namespace fb {

using detail::ResetScope;

// ---------------------------------------------------------------- filter and sort

void RecordSet::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    std::shared_ptr<FilterNode> parsed;
    if (!text.trimmed().isEmpty())
        parsed = parseFilter(text); // a bad text throws before anything changes
    m_filterText = text;
    m_filter = parsed;
    if (isOpen() && m_filtered)
        refilter();
}

void RecordSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (on && !m_filterText.trimmed().isEmpty() && !m_filter)
        m_filter = parseFilter(m_filterText);
    if (isOpen())
        refilter();
}

void RecordSet::setSort(const QString &field, bool descending)
{
    if (!field.isEmpty()) {
        const int fi = indexOf(field);
        if (m_fields[size_t(fi)].kind != FieldKind::Data)
            throw DbError(QStringLiteral("%1: сортировать можно только по хранимому полю.").arg(m_name));
    }
    if (field == m_sortField && descending == m_sortDesc)
        return;
    // Comes before the sort fields change, so if the pending edit cannot be settled and this
    // throws, the old sort is still in force.
    if (isOpen())
        checkBrowseMode();
    m_sortField = field;
    m_sortDesc = descending;
    if (isOpen())
        refilter();
}

void RecordSet::refilter()
{
    ensureOpen();
    checkBrowseMode();
    // Remembers the slot, as positions change: at position 2 of slots 0, 1, 2, 3 it keeps 2, and
    // if the new view is 2, 0 the cursor moves to position 0 on the same row.
    const int keep = m_cur >= 0 ? int(m_view[size_t(m_cur)]) : -1;
    bool moved = false;
    {
        ResetScope scope(*this);
        applyFilterAndSort();
        int pos = -1;
        if (keep >= 0) {
            const auto it = std::find(m_view.begin(), m_view.end(), uint32_t(keep));
            if (it != m_view.end())
                pos = int(it - m_view.begin());
        }
        moved = pos < 0;
        m_cur = pos >= 0 ? pos : (m_view.empty() ? -1 : 0);
        m_bof = m_cur <= 0;
        m_eof = m_view.empty();
        recalcCurrent();
    }
    // Runs after the scope has closed, so handlers and details meet a finished reset. If the row
    // survived, nobody scrolled and they are left alone.
    if (moved) {
        if (afterScroll)
            afterScroll(*this);
        notifyDetails(false);
    }
}

bool RecordSet::passesFilter(const char *row)
{
    if (!m_filtered || (!m_filter && !onFilterRecord))
        return true;
    std::vector<QVariant> calc;
    // Worked out before the tests so that a filter can also use calculated fields.
    if (!m_calcFields.empty() && onCalcFields)
        computeCalc(row, false, calc);
    const RowView view(*this, row, nullptr, calc.empty() ? nullptr : &calc);
    if (m_filter && !m_filter->eval([&view](const QString &f) { return view.value(f); }))
        return false;
    if (onFilterRecord && !onFilterRecord(view))
        return false;
    return true;
}

void RecordSet::applyFilterAndSort()
{
    std::vector<uint32_t> view;
    view.reserve(m_slots.size());
    const bool filtering = m_filtered && (m_filter || onFilterRecord);
    for (size_t s = 0; s < m_slots.size(); ++s) {
        if (!m_slots[s])
            continue;
        if (filtering && !passesFilter(m_slots[s]))
            continue;
        view.push_back(uint32_t(s));
    }
    if (!m_sortField.isEmpty()) {
        const int cell = dataIndex(indexOf(m_sortField));
        std::vector<std::pair<QVariant, uint32_t>> keys;
        keys.reserve(view.size());
        // Each key is decoded once here instead of at every comparison.
        for (uint32_t s : view)
            keys.emplace_back(RowStore::decode(m_slots[s], cell), s);
        const bool desc = m_sortDesc;
        // Equal keys keep slot order in both directions: values 5, 7, 5 in slots 0, 1, 2 sort
        // descending as 1, 0, 2.
        std::stable_sort(keys.begin(), keys.end(), [desc](const auto &a, const auto &b) {
            const int c = compareValues(a.first, b.first);
            return desc ? c > 0 : c < 0;
        });
        for (size_t i = 0; i < keys.size(); ++i)
            view[i] = keys[i].second;
    }
    m_view.swap(view);
    invalidateIndexes();
}

// Must order rows as applyFilterAndSort does, or sortedPosition would search a view sorted by
// another rule. Needs a sort field to be set.
bool RecordSet::lessRows(const char *a, const char *b) const
{
    const int cell = dataIndex(indexOf(m_sortField));
    const int c = compareValues(RowStore::decode(a, cell), RowStore::decode(b, cell));
    return m_sortDesc ? c > 0 : c < 0;
}

int RecordSet::sortedPosition(const char *row, int exceptViewPos) const
{
    // The first position whose row sorts after `row`, as if `exceptViewPos` were not there.
    int lo = 0, hi = int(m_view.size()) - (exceptViewPos >= 0 ? 1 : 0);
    auto at = [&](int i) {
        const int v = (exceptViewPos >= 0 && i >= exceptViewPos) ? i + 1 : i;
        return m_slots[m_view[size_t(v)]];
    };
    // Equal rows are passed over: for 20 among 10, 20, 20, 30 the middle 2 moves lo to 3, then 30
    // moves hi to 3, so it goes after both.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (lessRows(row, at(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void RecordSet::invalidateIndexes() const
{
    m_indexes.clear();
}

} // namespace fb
