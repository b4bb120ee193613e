#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

#include "platform/dataset/CutUtf8.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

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
    dropEditOnRollback();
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
    dropEditOnRollback();
    if (afterEdit)
        afterEdit(*this);
}

std::vector<QVariant> RecordSet::rereadRow(const QVariant &key, std::vector<QVariant> base) const
{
    Statement st(m_conn,
                 QStringLiteral("SELECT * FROM %1 WHERE %2 = :k").arg(quoteIdent(m_table), quoteIdent(m_keyColumn)));
    st.bind(1, key);
    if (!st.step())
        return {};
    for (int c = 0; c < st.columnCount(); ++c) {
        const QString cn = st.columnName(c);
        for (size_t i = 0; i < m_dataFields.size(); ++i) {
            const FieldDef &f = m_fields[size_t(m_dataFields[i])];
            if (m_writable[i] && f.name.compare(cn, Qt::CaseInsensitive) == 0) {
                QVariant v = st.value(c);
                if (f.type == FieldType::Text && f.size > 0 && v.metaType().id() == QMetaType::QString)
                    v = cutUtf8(v.toString(), f.size);
                base[i] = v;
            }
        }
    }
    return base;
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
    std::vector<QVariant> stored = rereadRow(key, m_edit);
    if (!stored.empty())
        m_edit.swap(stored);
    else if (m_keyCell >= 0)
        m_edit[size_t(m_keyCell)] = key;
}

namespace {

// A text cut to its field's size on reading is not the stored value and cannot
// tell whether the store still holds what was read.
bool mayBeCut(const FieldDef &f, const QVariant &read)
{
    constexpr int Utf8Max = 4;
    return f.type == FieldType::Text && f.size > 0 && read.metaType().id() == QMetaType::QString &&
           read.toString().toUtf8().size() > f.size - Utf8Max;
}

bool sameValue(const QVariant &o, const QVariant &n)
{
    return (isNullish(o) && isNullish(n)) || (!isNullish(o) && !isNullish(n) && o.metaType() == n.metaType() && o == n);
}

} // namespace

std::vector<QVariant> RecordSet::rereadCurrent() const
{
    const char *orig = rowAtView(m_cur);
    return rereadRow(RowStore::decode(orig, m_keyCell), RowStore::decodeAll(orig, int(m_dataFields.size())));
}

std::vector<size_t> RecordSet::changedCells() const
{
    const char *orig = rowAtView(m_cur);
    std::vector<size_t> out;
    for (size_t i = 0; i < m_dataFields.size(); ++i)
        if (m_writable[i] && !sameValue(RowStore::decode(orig, int(i)), m_edit[i]))
            out.push_back(i);
    return out;
}

void RecordSet::writeUpdate()
{
    const std::vector<size_t> changed = changedCells();
    if (changed.empty())
        return;
    if (m_keyCell < 0)
        throw DbError(QStringLiteral("%1: у таблицы «%2» нет ключа для записи изменений.").arg(m_name, m_table));
    const char *orig = rowAtView(m_cur);
    // Only the changed columns are written, and only while they still hold what was
    // read: another seat's save in between is never overwritten unseen.
    QStringList sets, checks;
    std::vector<QVariant> vals, olds;
    for (const size_t i : changed) {
        const FieldDef &f = m_fields[size_t(m_dataFields[i])];
        sets << quoteIdent(f.name) + QStringLiteral(" = ?");
        vals.push_back(m_edit[i]);
        const QVariant old = RowStore::decode(orig, int(i));
        if (!f.derived && !mayBeCut(f, old)) {
            checks << QStringLiteral(" AND %1 IS ?").arg(quoteIdent(f.name));
            olds.push_back(old);
        }
    }
    const QVariant key = RowStore::decode(orig, m_keyCell);
    Statement st(m_conn, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?%4")
                             .arg(quoteIdent(m_table), sets.join(QStringLiteral(", ")), quoteIdent(m_keyColumn),
                                  checks.join(QString())));
    int n = 1;
    for (const QVariant &v : vals)
        st.bind(n++, v);
    st.bind(n++, key);
    for (const QVariant &v : olds)
        st.bind(n++, v);
    st.exec();
    if (m_conn.changes() == 0)
        throw ConflictError(QString(), false); // worded once the row is read again
}

QString RecordSet::typedChangesText(const std::vector<size_t> &cells) const
{
    QStringList lines;
    for (const size_t i : cells) {
        const int field = m_dataFields[i];
        const FieldDef &f = m_fields[size_t(field)];
        if (f.derived)
            continue;
        const QString label = f.displayLabel.isEmpty() ? f.name : f.displayLabel;
        lines << label + QStringLiteral(": ") + displayText(field, typed(field, m_edit[i]));
    }
    return lines.join(QLatin1Char('\n'));
}

void RecordSet::resolveConflict()
{
    const std::vector<size_t> changed = changedCells();
    std::vector<QVariant> fresh = rereadCurrent();
    if (fresh.empty()) {
        // Nothing is left to save into: say what was typed, so it can be entered again.
        const QString typedText = typedChangesText(changed);
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
        dropCurrentRow();
        notifyDetails(false);
        QString text = QStringLiteral("Запись удалена другим пользователем. Ваши изменения не сохранены.");
        if (!typedText.isEmpty())
            text += QStringLiteral("\n\n") + typedText;
        throw ConflictError(text, true);
    }
    // The row as the store has it now, with what this user typed on top: one more
    // save applies the typing to the other seat's row.
    m_slots[m_view[size_t(m_cur)]] = m_rows.encode(fresh);
    for (const size_t i : changed)
        fresh[i] = m_edit[i];
    m_edit.swap(fresh);
    m_modified = true;
    invalidateIndexes();
    recalcCurrent();
    Q_EMIT rowChanged(m_cur);
    throw ConflictError(QStringLiteral("Запись изменена другим пользователем. Данные перечитаны, ваши изменения "
                                       "оставлены: проверьте их и сохраните еще раз."),
                        false);
}

void RecordSet::post()
{
    ensureOpen();
    if (!isEditing())
        return;
    if (beforePost)
        beforePost(*this);
    // The row, and every row its rules post after it, are stored together or not at all.
    std::optional<Transaction> tx(std::in_place, m_conn);
    const bool inserting = m_state == State::Insert;
    std::vector<QVariant> editBefore = m_edit;
    const bool modifiedBefore = m_modified;
    try {
        BusyScope busy(m_conn);
        if (inserting)
            writeInsert();
        else
            writeUpdate();
    } catch (const ConflictError &) {
        tx.reset(); // the row is read again as the store has it, outside what failed
        resolveConflict();
    }
    const char *row = m_rows.encode(m_edit);
    // Where the row stands once stored: a sorted view may move it.
    const int from = inserting ? m_insPos : m_cur;
    const int to = m_sortField.isEmpty() ? from : sortedPosition(row, inserting ? -1 : m_cur);
    const bool moved = to != from;
    uint32_t slot;
    const char *rowBefore = nullptr;
    {
        std::optional<ResetScope> scope;
        if (moved)
            scope.emplace(*this);
        if (inserting) {
            m_slots.push_back(row);
            slot = uint32_t(m_slots.size() - 1);
            m_insPos = -1; // the view no longer holds a virtual row
        } else {
            slot = m_view[size_t(m_cur)];
            rowBefore = m_slots[slot];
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
    m_conn.onRollback([this, u = PostUndo{inserting, from, to, slot, rowBefore, std::move(editBefore),
                                          modifiedBefore}] { undoPost(u); });
    Q_EMIT stateChanged(m_state);
    if (moved)
        Q_EMIT currentChanged(m_cur);
    else
        Q_EMIT rowChanged(m_cur);
    notifyDetails(false);
    if (afterPost)
        afterPost(*this);
    tx->commit();
}

// Nothing was stored: the set is back in the edit it was in, the typing kept.
void RecordSet::undoPost(const PostUndo &u)
{
    std::optional<ResetScope> scope(std::in_place, *this);
    m_view.erase(m_view.begin() + u.to);
    if (u.inserting) {
        m_slots[u.slot] = nullptr;
        m_insPos = u.from;
        m_state = State::Insert;
    } else {
        m_slots[u.slot] = u.rowBefore;
        m_view.insert(m_view.begin() + u.from, u.slot);
        m_state = State::Edit;
    }
    m_cur = u.from;
    m_bof = m_eof = false;
    m_edit = u.edit;
    m_modified = u.modified;
    invalidateIndexes();
    recalcCurrent();
    scope.reset();
    Q_EMIT stateChanged(m_state);
    Q_EMIT currentChanged(m_cur);
    notifyDetails(false);
}

void RecordSet::cancel()
{
    if (!isEditing())
        return;
    if (beforeCancel)
        beforeCancel(*this);
    dropEdit();
    if (afterCancel)
        afterCancel(*this);
}

void RecordSet::dropEdit()
{
    if (!isEditing())
        return;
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
}

void RecordSet::dropEditOnRollback()
{
    // An edit a rule began inside a unit of work goes with the unit.
    if (m_conn.inTransaction())
        m_conn.onRollback([this] { dropEdit(); });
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
        // Deleted only while it is the row that was read: a row another seat changed
        // in between is shown again first.
        QStringList checks;
        std::vector<QVariant> olds;
        for (size_t i = 0; i < m_dataFields.size(); ++i) {
            const FieldDef &f = m_fields[size_t(m_dataFields[i])];
            const QVariant old = RowStore::decode(row, int(i));
            if (!m_writable[i] || f.derived || int(i) == m_keyCell || mayBeCut(f, old))
                continue;
            checks << QStringLiteral(" AND %1 IS ?").arg(quoteIdent(f.name));
            olds.push_back(old);
        }
        BusyScope busy(m_conn);
        Transaction tx(m_conn);
        Statement st(m_conn, QStringLiteral("DELETE FROM %1 WHERE %2 = ?%3")
                                 .arg(quoteIdent(m_table), quoteIdent(m_keyColumn), checks.join(QString())));
        st.bind(1, RowStore::decode(row, m_keyCell));
        int n = 2;
        for (const QVariant &v : olds)
            st.bind(n++, v);
        st.exec();
        if (m_conn.changes() == 0) {
            tx.commit();
            refreshAfterLostDelete();
        }
        tx.commit();
    }
    if (m_state == State::Edit) {
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
    }
    dropCurrentRow();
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

void RecordSet::dropCurrentRow()
{
    const int pos = m_cur;
    m_slots[m_view[size_t(pos)]] = nullptr;
    m_view.erase(m_view.begin() + pos);
    invalidateIndexes();
    m_cur = m_view.empty() ? -1 : std::min(pos, int(m_view.size()) - 1);
    m_eof = m_view.empty();
    recalcCurrent();
    Q_EMIT rowRemoved(pos);
    Q_EMIT currentChanged(m_cur);
}

void RecordSet::refreshAfterLostDelete()
{
    std::vector<QVariant> fresh = rereadCurrent();
    if (m_state == State::Edit) {
        m_edit.clear();
        m_modified = false;
        setState(State::Browse);
    }
    if (fresh.empty()) {
        // Someone else deleted it first: what the user wanted is done.
        dropCurrentRow();
        notifyDetails(false);
        throw ConflictError(QStringLiteral("Запись уже удалена другим пользователем."), true);
    }
    m_slots[m_view[size_t(m_cur)]] = m_rows.encode(fresh);
    invalidateIndexes();
    recalcCurrent();
    Q_EMIT rowChanged(m_cur);
    throw ConflictError(QStringLiteral("Запись изменена другим пользователем и не удалена. Данные перечитаны: "
                                       "проверьте их и удалите еще раз, если нужно."),
                        false);
}

} // namespace fb
