/*
 * Reads the rows of a query into memory, keeps a current row among them and moves it. Reading goes
 * through load, which builds rows, slots and cell maps in local containers and swaps them in once
 * the cursor is exhausted; open and refresh then place the current row and tell handlers and
 * details. m_cur is a position in m_view, whose entries are positions in m_slots, which in turn
 * point at rows held by m_rows, so these must change together. Moves go through moveTo, which
 * settles pending edits in the details first, then here, before m_cur changes.
 */
#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

#include "platform/dataset/Filter.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace fb {

using detail::isNullish;
using detail::quoteIdent;
using detail::ResetScope;

namespace {

// Counts changes of any record set; see RecordSet::m_calcRow.
quint64 g_dataGeneration = 1;

} // namespace

// The count starts at 1 while a new set's m_calcRowGeneration starts at 0, so an unfilled row of
// kept calculated values never matches at the start.
quint64 detail::dataGeneration()
{
    return g_dataGeneration;
}

RecordSet::RecordSet(Connection &conn, const QString &name, QObject *parent)
    : QObject(parent), m_conn(conn), m_name(name)
{
    setObjectName(name);
    // A calculated value may read any set, so any change anywhere forgets the kept row.
    const auto changed = [] { ++g_dataGeneration; };
    // Qt runs slots in the order they were connected, and these are connected during construction.
    // A listener added later therefore sees the count already raised and cannot be served a
    // calculated value from before the change.
    connect(this, &RecordSet::aboutToReset, this, changed);
    connect(this, &RecordSet::reset, this, changed);
    connect(this, &RecordSet::rowInserted, this, changed);
    connect(this, &RecordSet::rowRemoved, this, changed);
    connect(this, &RecordSet::rowChanged, this, changed);
    connect(this, &RecordSet::currentChanged, this, changed);
    connect(this, &RecordSet::stateChanged, this, changed);
    connect(this, &RecordSet::fieldChanged, this, changed);
}

// Takes the link to the master apart from both ends. Without it the master would keep a dangling
// pointer in m_details, and the details would read their link value from a destroyed set. No close
// handlers run here.
RecordSet::~RecordSet()
{
    if (m_masterSet) {
        auto &d = m_masterSet->m_details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (RecordSet *d : m_details)
        d->m_masterSet = nullptr;
}

// ---------------------------------------------------------------- definition

void RecordSet::setTable(const QString &table)
{
    m_isTable = true;
    m_table = table;
    m_sql = QStringLiteral("SELECT * FROM ") + quoteIdent(table);
}

// Leaves m_table as it is: a set given only an SQL text has no table and fails ensureWritable
// until setUpdateTable names one.
void RecordSet::setSql(const QString &sql)
{
    if (isOpen())
        throw DbError(QStringLiteral("Нельзя изменить запрос открытого набора «%1».").arg(m_name));
    m_sql = sql;
}

void RecordSet::setUpdateTable(const QString &table)
{
    m_table = table;
}

// Adds one entry to both index vectors whatever the kind, so a field number is valid in either.
// Data, calculated, data gives m_dataIndex 0, -1, 1 and m_calcIndex -1, 0, -1; a field of another
// kind gets -1 in both.
FieldDef &RecordSet::addField(const FieldDef &f)
{
    const int idx = int(m_fields.size());
    m_fields.push_back(f);
    if (f.kind == FieldKind::Data) {
        m_dataIndex.push_back(int(m_dataFields.size()));
        m_calcIndex.push_back(-1);
        m_dataFields.push_back(idx);
    } else if (f.kind == FieldKind::Calculated) {
        m_dataIndex.push_back(-1);
        m_calcIndex.push_back(int(m_calcFields.size()));
        m_calcFields.push_back(idx);
    } else {
        m_dataIndex.push_back(-1);
        m_calcIndex.push_back(-1);
    }
    // The reference points into a vector, so the next addField may invalidate it.
    return m_fields.back();
}

void RecordSet::setMasterLink(DataSource *master, const QString &masterField, const QString &linkField)
{
    m_master = master;
    m_masterField = masterField;
    m_linkField = linkField;
    // The master set is taken from the source at this moment, so the source must already have its
    // set. A parameter source differs: prepareStatement asks it for its set at each load.
    m_masterSet = master ? master->dataSet() : nullptr;
    if (m_masterSet)
        m_masterSet->m_details.push_back(this);
}

void RecordSet::setParamSource(DataSource *source)
{
    m_paramSource = source;
}

void RecordSet::setParam(const QString &name, const QVariant &value)
{
    // Stored in lower case because prepareStatement looks names up that way. The value reaches the
    // query at the next load.
    m_params.insert(name.toLower(), value);
}

int RecordSet::fieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int RecordSet::indexOf(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(QStringLiteral("%1: поле «%2» не найдено.").arg(m_name, name));
    return i;
}

void RecordSet::ensureOpen() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("Набор данных «%1» закрыт.").arg(m_name));
}

void RecordSet::ensureWritable() const
{
    if (m_readOnly || m_table.isEmpty())
        throw DbError(QStringLiteral("Набор данных «%1» открыт только для чтения.").arg(m_name));
}

void RecordSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    Q_EMIT stateChanged(s);
}

// ---------------------------------------------------------------- open and close

void RecordSet::prepareStatement(Statement &st) const
{
    // Parameters count from 1. The first match wins: a value given by setParam (even a null one),
    // then the master's link value, then a field of the parameter source's current row, else NULL.
    // The link is matched by the name of the master field, not by m_linkField.
    for (int i = 1, n = st.parameterCount(); i <= n; ++i) {
        const QString name = st.parameterName(i);
        const auto explicitParam = m_params.constFind(name.toLower());
        if (explicitParam != m_params.constEnd()) {
            st.bind(i, *explicitParam);
        } else if (m_masterSet && name.compare(m_masterField, Qt::CaseInsensitive) == 0) {
            st.bind(i, masterLinkValue());
        } else if (m_paramSource && m_paramSource->dataSet() && m_paramSource->dataSet()->isOpen() &&
                   m_paramSource->dataSet()->hasField(name) && !m_paramSource->dataSet()->isEmpty()) {
            st.bind(i, m_paramSource->dataSet()->value(name));
        } else {
            st.bind(i, QVariant());
        }
    }
}

QVariant RecordSet::masterLinkValue() const
{
    if (!m_masterSet || !m_masterSet->isOpen() || m_masterSet->recordCount() == 0)
        return {};
    return m_masterSet->value(m_masterField);
}

void RecordSet::load(bool keepPosition)
{
    Q_UNUSED(keepPosition);
    BusyScope busy(m_conn);
    Statement st(m_conn, m_sql);
    prepareStatement(st);

    // Map every data field to its result column; further columns are ignored.
    std::vector<int> cols(m_dataFields.size(), -1);
    std::vector<int> limits(m_dataFields.size(), 0);
    const int ncols = st.columnCount();
    for (size_t i = 0; i < m_dataFields.size(); ++i) {
        const FieldDef &f = m_fields[size_t(m_dataFields[i])];
        for (int c = 0; c < ncols; ++c) {
            // When the result has two columns of the same name, the first one is taken.
            if (st.columnName(c).compare(f.name, Qt::CaseInsensitive) == 0) {
                cols[i] = c;
                break;
            }
        }
        if (cols[i] < 0)
            throw DbError(QStringLiteral("%1: нет столбца «%2» в результате запроса.").arg(m_name, f.name));
        if (f.type == FieldType::Text && f.size > 0)
            limits[i] = f.size;
    }

    RowStore rows;
    std::vector<const char *> slots;
    // A set is usually read again with about as many rows as it held last time;
    // room that stays unused is never touched, so it costs address space only.
    slots.reserve(std::max(m_slots.size(), m_rows.rowCountHint()));
    Cursor &cursor = st.cursor();
    while (cursor.step())
        slots.push_back(rows.encodeCursorRow(cursor, cols, limits));

    // Which cells go back to the written table.
    std::vector<bool> writable(m_dataFields.size(), false);
    QString keyColumn;
    int keyCell = -1;
    // Without a table, or when read-only, no cell is writable and the key cell stays -1;
    // rowKeyCell then falls back to the field given by setRowKey.
    if (!m_table.isEmpty() && !m_readOnly) {
        const QStringList tableCols = m_conn.tableColumns(m_table);
        keyColumn = m_conn.keyColumn(m_table);
        for (size_t i = 0; i < m_dataFields.size(); ++i) {
            const QString &fn = m_fields[size_t(m_dataFields[i])].name;
            writable[i] = tableCols.contains(fn, Qt::CaseInsensitive);
            if (!keyColumn.isEmpty() && fn.compare(keyColumn, Qt::CaseInsensitive) == 0)
                keyCell = int(i);
        }
    }

    // Everything read: only now replace what the set held.
    m_rows.swap(rows);
    // The slots point into the row store, so both are swapped together. m_view still holds
    // positions of the old slots until applyFilterAndSort below, so nothing may go through it in
    // between.
    m_slots.swap(slots);
    m_writable.swap(writable);
    m_keyColumn = keyColumn;
    m_keyCell = keyCell;
    m_loadedLink = masterLinkValue();
    applyFilterAndSort();
}

void RecordSet::loadAtFirst()
{
    load(false);
    m_edit.clear();
    m_modified = false;
    m_insPos = -1;
    // An empty result gives no current row with both m_bof and m_eof true; otherwise the set
    // stands on row 0 with only m_bof true.
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

void RecordSet::open()
{
    if (isOpen())
        return;
    // The set still counts as closed here, so the handler may change the SQL, the parameters or
    // the filter for this very load.
    if (beforeOpen)
        beforeOpen(*this);
    // Must come before the load, which ends by applying the filter.
    if (m_filtered && !m_filterText.isEmpty() && !m_filter)
        m_filter = parseFilter(m_filterText);
    {
        ResetScope scope(*this);
        loadAtFirst();
        // Reached only when the load succeeded; if it throws, the set stays Inactive.
        setState(State::Browse);
        recalcCurrent();
    }
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
    // Comes after the handlers, so details follow the row those left current.
    notifyDetails(true);
}

void RecordSet::close()
{
    if (!isOpen())
        return;
    if (beforeClose)
        beforeClose(*this);
    {
        // Models let go of the rows before they are freed.
        ResetScope scope(*this);
        // Set directly rather than through setState, so that stateChanged goes out after the
        // block, when the rows are gone and the set is consistent. A pending edit is dropped here,
        // not posted.
        m_state = State::Inactive;
        m_rows.clear();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<const char *>().swap(m_slots);
        std::vector<uint32_t>().swap(m_view);
        m_edit.clear();
        m_calc.clear();
        m_modified = false;
        m_insPos = -1;
        m_cur = -1;
        m_bof = m_eof = true;
        invalidateIndexes();
    }
    Q_EMIT stateChanged(State::Inactive);
    if (afterClose)
        afterClose(*this);
    notifyDetails(true);
}

void RecordSet::reopen()
{
    close();
    open();
}

// The table's key comes before the field given by setRowKey. A calculated or lookup field has no
// stored cell, so naming one gives -1 too.
int RecordSet::rowKeyCell() const
{
    if (m_keyCell >= 0)
        return m_keyCell;
    const int f = m_rowKey.isEmpty() ? -1 : fieldIndex(m_rowKey);
    return f >= 0 ? m_dataIndex[size_t(f)] : -1;
}

bool RecordSet::refresh()
{
    if (!isOpen() || isEditing())
        return false;
    const int before = m_cur;
    QVariant key;
    int keyCell = rowKeyCell();
    if (before >= 0 && keyCell >= 0)
        key = RowStore::decode(rowAtView(before), keyCell);
    bool gone = false;
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    {
        ResetScope scope(*this);
        load(true); // reads everything before it replaces anything: a failure leaves the rows
        // Asked again because load has worked out m_keyCell anew.
        keyCell = rowKeyCell();
        int pos = -1;
        if (!isNullish(key) && keyCell >= 0) {
            const QString want = variantKey(key);
            for (size_t i = 0; i < m_view.size(); ++i)
                if (variantKey(RowStore::decode(m_slots[m_view[i]], keyCell)) == want) {
                    pos = int(i);
                    break;
                }
            gone = pos < 0;
        }
        // Without a key, or with the row gone, the old position is kept as far as it exists:
        // position 5 in a view of 3 rows becomes 2, and a set that had no current row starts at 0.
        if (pos < 0 && !m_view.empty())
            pos = before >= 0 ? std::min(before, int(m_view.size()) - 1) : 0;
        // Another row is current now: the row was gone, or the set was empty or is now.
        gone = gone || (before < 0) != (pos < 0);
        m_cur = pos;
        m_bof = m_cur <= 0;
        m_eof = m_view.empty();
        recalcCurrent();
    }
    // The position alone is not enough: if row 3 was deleted and its successor moved up, m_cur is
    // still 3 but shows another row.
    if (m_cur != before || gone)
        Q_EMIT currentChanged(m_cur);
    // Cleared before the handler and the details run, so a scroll made there is not taken for part
    // of the refresh.
    m_refreshing = false;
    if (gone && afterScroll)
        afterScroll(*this);
    notifyDetails(false); // only details whose master row is another one read again
    Q_EMIT refreshed();
    return true;
}

// ---------------------------------------------------------------- navigation

void RecordSet::checkBrowseMode()
{
    if (!isEditing())
        return;
    if (m_modified)
        post();
    else
        cancel();
}

void RecordSet::checkDetailsBrowse()
{
    for (RecordSet *d : m_details)
        if (d->isEditing())
            d->checkBrowseMode();
}

void RecordSet::moveTo(int viewRow, bool fireScroll)
{
    ensureOpen();
    // Resolve the target to its row before pending work may shift the view.
    const bool targetIsNew = m_state == State::Insert && viewRow == m_insPos;
    int targetSlot = -1;
    if (!targetIsNew && viewRow >= 0 && viewRow < recordCount()) {
        int v = viewRow;
        // The new row takes a view position but has no entry in m_view. With m_insPos 2, view row
        // 4 is m_view[3].
        if (m_state == State::Insert && v > m_insPos)
            --v;
        targetSlot = int(m_view[size_t(v)]);
    }
    if (targetIsNew)
        return; // already there
    // Either call may post and throw; m_cur has not been moved to the target yet, so the move
    // simply does not happen.
    checkDetailsBrowse();
    checkBrowseMode();
    int pos = -1;
    if (targetSlot >= 0) {
        if (viewRow < int(m_view.size()) && int(m_view[size_t(viewRow)]) == targetSlot)
            pos = viewRow;
        else {
            const auto it = std::find(m_view.begin(), m_view.end(), uint32_t(targetSlot));
            pos = it == m_view.end() ? -1 : int(it - m_view.begin());
        }
    }
    // The target may have left the view while edits were settled; the nearest valid position is
    // taken then, so 9 in a view of 5 rows gives 4.
    if (pos < 0)
        pos = m_view.empty() ? -1 : std::clamp(viewRow, 0, int(m_view.size()) - 1);
    const bool changed = pos != m_cur;
    m_cur = pos;
    recalcCurrent();
    // The signal needs a changed position, while afterScroll below runs even when the position
    // stayed the same.
    if (changed)
        Q_EMIT currentChanged(m_cur);
    if (fireScroll && afterScroll)
        afterScroll(*this);
    notifyDetails(false);
}

void RecordSet::first()
{
    // Settle a pending row first: when it is itself the target, moveTo would keep it pending.
    ensureOpen();
    checkDetailsBrowse();
    checkBrowseMode();
    moveTo(0);
    m_bof = true;
    m_eof = recordCount() == 0;
}

void RecordSet::last()
{
    ensureOpen();
    checkDetailsBrowse();
    checkBrowseMode();
    // Counted after the settling above, since dropping an untouched new row makes the set shorter.
    moveTo(recordCount() - 1);
    m_eof = true;
    m_bof = recordCount() == 0;
}

// Stepping past the last row keeps m_cur and sets m_eof. From the first of three rows, two calls
// move and the third ends a loop that runs until eof().
void RecordSet::next()
{
    ensureOpen();
    if (m_cur + 1 < recordCount()) {
        moveTo(m_cur + 1);
        m_bof = false;
        m_eof = false;
    } else {
        checkBrowseMode();
        m_eof = true;
    }
}

void RecordSet::prior()
{
    ensureOpen();
    if (m_cur > 0) {
        moveTo(m_cur - 1);
        m_bof = false;
        m_eof = false;
    } else {
        // A pending edit is settled even when there is no row to move to.
        checkBrowseMode();
        m_bof = true;
    }
}

void RecordSet::setRecNo(int recNo)
{
    ensureOpen();
    // A number outside 1 to recordCount() is ignored, and a pending edit stays pending.
    if (recNo < 1 || recNo > recordCount())
        return;
    moveTo(recNo - 1);
    m_bof = m_eof = false;
}

bool RecordSet::locate(const QString &field, const QVariant &value)
{
    ensureOpen();
    // Must precede find, whose result is a view row that a post or cancel could shift. The edit is
    // thus settled even when nothing is found.
    checkBrowseMode();
    const int r = find(field, value);
    if (r < 0)
        return false;
    moveTo(r);
    m_bof = m_eof = false;
    return true;
}

} // namespace fb
