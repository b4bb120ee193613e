#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <optional>

namespace fb {

using detail::isNullish;
using detail::quoteIdent;
using detail::ResetScope;

// ---------------------------------------------------------------- editing

void RecordSet::startNewRow(int viewPos)
{
    m_edit.assign(m_dataFields.size(), QVariant());
    if (m_masterSet && !m_linkField.isEmpty()) {
        const int lf = fieldIndex(m_linkField);
        if (lf >= 0 && m_dataIndex[size_t(lf)] >= 0)
            m_edit[size_t(m_dataIndex[size_t(lf)])] = toStorage(lf, masterLinkValue());
    }
    m_modified = false;
    m_insPos = viewPos;
    m_cur = viewPos;
    m_state = State::Insert;
    recalcCurrent();
    Q_EMIT rowInserted(viewPos);
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_cur);
}

void RecordSet::insert()
{
    startInsert(false);
}

void RecordSet::append()
{
    startInsert(true);
}

void RecordSet::startInsert(bool atEnd)
{
    ensureOpen();
    ensureWritable();
    checkDetailsBrowse();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    // Where the pending row was posted or dropped is known only now.
    startNewRow(atEnd ? int(m_view.size()) : (m_cur < 0 ? 0 : m_cur));
    m_bof = m_eof = false;
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
    notifyDetails(false);
}

void RecordSet::edit()
{
    ensureOpen();
    if (isEditing())
        return;
    ensureWritable();
    if (m_view.empty()) {
        insert(); // typing into an empty set starts a new row
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    m_edit = RowStore::decodeAll(rowAtView(m_cur), int(m_dataFields.size()));
    m_modified = false;
    setState(State::Edit);
    if (afterEdit)
        afterEdit(*this);
}

std::vector<QVariant> RecordSet::rereadRow(const QVariant &key) const
{
    Statement st(m_conn,
                 QStringLiteral("SELECT * FROM %1 WHERE %2 = :k").arg(quoteIdent(m_table), quoteIdent(m_keyColumn)));
    st.bind(1, key);
    std::vector<QVariant> out;
    if (!st.step())
        return out;
    out = m_edit;
    for (int c = 0; c < st.columnCount(); ++c) {
        const QString cn = st.columnName(c);
        for (size_t i = 0; i < m_dataFields.size(); ++i) {
            const FieldDef &f = m_fields[size_t(m_dataFields[i])];
            if (m_writable[i] && f.name.compare(cn, Qt::CaseInsensitive) == 0) {
                QVariant v = st.value(c);
                if (f.type == FieldType::Text && f.size > 0 && v.metaType().id() == QMetaType::QString)
                    v = cutUtf8(v.toString(), f.size);
                out[i] = v;
            }
        }
    }
    return out;
}

void RecordSet::writeInsert()
{
    QStringList cols, marks;
    std::vector<QVariant> vals;
    for (size_t i = 0; i < m_dataFields.size(); ++i) {
        if (!m_writable[i] || isNullish(m_edit[i]))
            continue;
        cols << quoteIdent(m_fields[size_t(m_dataFields[i])].name);
        marks << QStringLiteral("?");
        vals.push_back(m_edit[i]);
    }
    const QString sql = cols.isEmpty()
                            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table))
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(quoteIdent(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    Statement st(m_conn, sql);
    for (size_t i = 0; i < vals.size(); ++i)
        st.bind(int(i) + 1, vals[i]);
    st.exec();
    if (m_keyColumn.isEmpty())
        return;
    const qint64 key = m_conn.lastInsertRowId();
    // Read the stored row back: the new key and the defaults of the store.
    std::vector<QVariant> stored = rereadRow(key);
    if (!stored.empty())
        m_edit.swap(stored);
    else if (m_keyCell >= 0)
        m_edit[size_t(m_keyCell)] = key;
}

void RecordSet::writeUpdate()
{
    const char *orig = rowAtView(m_cur);
    QStringList sets;
    std::vector<QVariant> vals;
    for (size_t i = 0; i < m_dataFields.size(); ++i) {
        if (!m_writable[i])
            continue;
        const QVariant o = RowStore::decode(orig, int(i));
        const QVariant &n = m_edit[i];
        const bool same = (isNullish(o) && isNullish(n)) ||
                          (!isNullish(o) && !isNullish(n) && o.metaType() == n.metaType() && o == n);
        if (same)
            continue;
        sets << quoteIdent(m_fields[size_t(m_dataFields[i])].name) + QStringLiteral(" = ?");
        vals.push_back(n);
    }
    if (sets.isEmpty())
        return;
    if (m_keyCell < 0)
        throw DbError(QStringLiteral("%1: у таблицы «%2» нет ключа для записи изменений.").arg(m_name, m_table));
    const QVariant key = RowStore::decode(orig, m_keyCell);
    Statement st(m_conn, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                             .arg(quoteIdent(m_table), sets.join(QStringLiteral(", ")), quoteIdent(m_keyColumn)));
    int i = 1;
    for (const QVariant &v : vals)
        st.bind(i++, v);
    st.bind(i, key);
    st.exec();
    if (m_conn.changes() == 0)
        throw DbError(
            QStringLiteral("Запись не найдена: возможно, её удалил другой пользователь. Перечитайте данные."));
}

void RecordSet::post()
{
    ensureOpen();
    if (!isEditing())
        return;
    if (beforePost)
        beforePost(*this);
    {
        BusyScope busy(m_conn);
        if (m_state == State::Insert)
            writeInsert();
        else
            writeUpdate();
    }
    const char *row = m_rows.encode(m_edit);
    const bool inserting = m_state == State::Insert;
    // Where the row stands once stored: a sorted view may move it.
    const int from = inserting ? m_insPos : m_cur;
    const int to = m_sortField.isEmpty() ? from : sortedPosition(row, inserting ? -1 : m_cur);
    const bool moved = to != from;
    {
        std::optional<ResetScope> scope;
        if (moved)
            scope.emplace(*this);
        uint32_t slot;
        if (inserting) {
            m_slots.push_back(row);
            slot = uint32_t(m_slots.size() - 1);
            m_insPos = -1; // the view no longer holds a virtual row
        } else {
            slot = m_view[size_t(m_cur)];
            m_slots[slot] = row;
            m_view.erase(m_view.begin() + m_cur);
        }
        m_view.insert(m_view.begin() + to, slot);
        m_cur = to;
        m_state = State::Browse;
        m_edit.clear();
        m_modified = false;
        invalidateIndexes();
        recalcCurrent();
    }
    Q_EMIT stateChanged(m_state);
    if (moved)
        Q_EMIT currentChanged(m_cur);
    else
        Q_EMIT rowChanged(m_cur);
    notifyDetails(false);
    if (afterPost)
        afterPost(*this);
}

void RecordSet::cancel()
{
    if (!isEditing())
        return;
    if (beforeCancel)
        beforeCancel(*this);
    if (m_state == State::Insert) {
        // The set is settled (browsing, on the row that takes the new row's place)
        // before anybody hears of the removal, so no listener can act on a half-gone row.
        const int pos = m_insPos;
        m_insPos = -1;
        m_edit.clear();
        m_modified = false;
        m_state = State::Browse;
        m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
        m_eof = m_view.empty();
        recalcCurrent();
        Q_EMIT rowRemoved(pos);
        Q_EMIT stateChanged(m_state);
        Q_EMIT currentChanged(m_cur);
        notifyDetails(false);
    } else {
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
        recalcCurrent();
        Q_EMIT rowChanged(m_cur);
    }
    if (afterCancel)
        afterCancel(*this);
}

void RecordSet::remove()
{
    ensureOpen();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_view.empty() || m_cur < 0)
        return;
    ensureWritable();
    if (beforeDelete)
        beforeDelete(*this);
    if (m_keyCell < 0)
        throw DbError(QStringLiteral("%1: у таблицы «%2» нет ключа для удаления.").arg(m_name, m_table));
    const char *row = rowAtView(m_cur);
    {
        BusyScope busy(m_conn);
        Statement st(m_conn,
                     QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoteIdent(m_table), quoteIdent(m_keyColumn)));
        st.bind(1, RowStore::decode(row, m_keyCell));
        st.exec();
    }
    if (m_state == State::Edit) {
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
    }
    const int pos = m_cur;
    m_slots[m_view[size_t(pos)]] = nullptr;
    m_view.erase(m_view.begin() + pos);
    invalidateIndexes();
    m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    recalcCurrent();
    Q_EMIT rowRemoved(pos);
    Q_EMIT currentChanged(m_cur);
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
    // Details of a deleted row are gone with it: drop their pending rows.
    for (RecordSet *d : std::vector<RecordSet *>(m_details))
        if (d->isEditing())
            d->cancel();
    notifyDetails(false);
}

} // namespace fb
