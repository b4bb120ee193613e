// The record set's values: reading cells of the current or any row as the fields'
// types, writing them into the edit buffer, calculated fields, lookups and finding rows.
#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetInternal.h"

#include "platform/dataset/CutUtf8.h"
#include "platform/dataset/Money.h"
#include "platform/db/DbError.h"

#include <QDateTime>
#include <algorithm>

namespace fb {

using detail::isNullish;

namespace {

// Reads n decimal digits starting at from, or gives -1 if one of them is something else. The
// caller must have checked that the text is long enough. "2024" builds up as 2, 20, 202, 2024.
int digits(const QString &s, int from, int n)
{
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        const ushort c = s[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// "yyyy-MM-dd", "yyyy-MM-dd hh:mm" or "yyyy-MM-dd hh:mm:ss" (a 'T' may stand for the blank).
QDateTime parseStored(const QString &s)
{
    if (s.size() < 10 || s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-'))
        return {};
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    int h = 0, mi = 0, se = 0;
    // Lengths 11 to 15 fit no accepted form and are refused below. Text after the seconds is
    // ignored, so "2024-03-05 14:30:15.250" yields 14:30:15.
    if (s.size() >= 16 && (s[10] == QLatin1Char(' ') || s[10] == QLatin1Char('T')) && s[13] == QLatin1Char(':')) {
        h = digits(s, 11, 2);
        mi = digits(s, 14, 2);
        if (s.size() >= 19 && s[16] == QLatin1Char(':'))
            se = digits(s, 17, 2);
    } else if (s.size() != 10) {
        return {};
    }
    // One bad digit group makes its number -1, so a single test here covers all six parts.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0)
        return {};
    const QDate date(y, mo, d);
    const QTime time(h, mi, se);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

// Gives dd.MM.yyyy, with hh:mm:ss added unless the time is exactly midnight. Invalid dates and
// years outside 1 to 9999 take the slower Qt formatting, since the fixed layout has room for four
// year digits only.
QString shownDateTime(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    int y = 0, mo = 0, day = 0;
    d.getDate(&y, &mo, &day);
    if (!d.isValid() || y < 1 || y > 9999 || !t.isValid()) {
        const QString date = dt.toString(QStringLiteral("dd.MM.yyyy"));
        return t == QTime(0, 0) ? date : date + dt.toString(QStringLiteral(" hh:mm:ss"));
    }
    // By hand: QDateTime's pattern formatting costs more than reading the row.
    const bool withTime = t.hour() != 0 || t.minute() != 0 || t.second() != 0 || t.msec() != 0;
    // The length must match what is written below exactly, as the buffer starts uninitialized: 10
    // characters for the date and 9 more for a blank and the time.
    QString out(withTime ? 19 : 10, Qt::Uninitialized);
    QChar *p = out.data();
    const auto two = [&p](int v) {
        *p++ = QLatin1Char(char('0' + v / 10));
        *p++ = QLatin1Char(char('0' + v % 10));
    };
    two(day);
    *p++ = QLatin1Char('.');
    two(mo);
    *p++ = QLatin1Char('.');
    // The year goes out as two pairs: 2024 as 20 and 24, 987 as 09 and 87.
    two(y / 100);
    two(y % 100);
    if (withTime) {
        *p++ = QLatin1Char(' ');
        two(t.hour());
        *p++ = QLatin1Char(':');
        two(t.minute());
        *p++ = QLatin1Char(':');
        two(t.second());
    }
    return out;
}

// Turns a value into the text under which it is compared and indexed, so equal values of different
// types meet: the integer 3 and the real 3.0 both give "3", and a date equals the same day at
// midnight. Null and empty text both give an empty key, so callers that must tell them apart also
// test isNullish.
QString variantKey(const QVariant &v)
{
    if (isNullish(v))
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        // Seventeen significant digits keep two different doubles from sharing a key.
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    default:
        return v.toString();
    }
}

// ---------------------------------------------------------------- values

int RecordSet::recordCount() const
{
    // A row being inserted is not in m_view yet but counts as one, so row numbers here run one
    // past the view during an insert.
    return int(m_view.size()) + (m_state == State::Insert ? 1 : 0);
}

// Maps a row number to its stored bytes through m_view, which holds slot numbers. During an insert
// at position 2 the number 2 has no stored row and gives null, and 4 is read from view entry 3.
// Numbers out of range give null too.
const char *RecordSet::rowAtView(int viewRow) const
{
    if (m_state == State::Insert) {
        if (viewRow == m_insPos)
            return nullptr;
        if (viewRow > m_insPos)
            --viewRow;
    }
    if (viewRow < 0 || viewRow >= int(m_view.size()))
        return nullptr;
    return m_slots[m_view[size_t(viewRow)]];
}

QVariant RecordSet::storageOfCurrent(int dataIdx) const
{
    // While editing, the buffer holds the current values and the stored row still the old ones.
    if (isEditing())
        return size_t(dataIdx) < m_edit.size() ? m_edit[size_t(dataIdx)] : QVariant();
    if (m_cur < 0)
        return {};
    const char *row = rowAtView(m_cur);
    return row ? RowStore::decode(row, dataIdx) : QVariant();
}

// Converts a stored value to the field's type for reading. It does not throw: a number or date
// that cannot be converted without loss comes back as it was stored, so callers must be ready for
// another type than the field's.
QVariant RecordSet::typed(int field, QVariant s) const
{
    if (isNullish(s))
        return {};
    const FieldDef &f = m_fields[size_t(field)];
    const int t = s.metaType().id();
    switch (f.type) {
    case FieldType::Integer:
        if (t == QMetaType::LongLong)
            return s;
        if (t == QMetaType::Double) {
            const double d = s.toDouble();
            // 3.0 becomes the integer 3, while 3.5 stays a double instead of losing its fraction.
            return d == double(qint64(d)) ? QVariant(qint64(d)) : s;
        }
        if (t == QMetaType::QString) {
            bool ok = false;
            const qint64 v = s.toString().trimmed().toLongLong(&ok);
            return ok ? QVariant(v) : s;
        }
        return s;
    case FieldType::Real:
        if (t == QMetaType::Double)
            return s;
        if (t == QMetaType::LongLong)
            return QVariant(s.toDouble());
        if (t == QMetaType::QString) {
            bool ok = false;
            const double v = s.toString().trimmed().toDouble(&ok);
            return ok ? QVariant(v) : s;
        }
        return s;
    case FieldType::DateTime:
        if (t == QMetaType::QString) {
            const QDateTime dt = parseStored(s.toString());
            return dt.isValid() ? QVariant(dt) : s; // an unreadable text stays as it is
        }
        return s;
    case FieldType::Text:
    case FieldType::Memo:
        if (t == QMetaType::QString)
            return s;
        if (t == QMetaType::QByteArray)
            return QString::fromUtf8(s.toByteArray());
        // Fifteen digits hide binary rounding: 0.1 reads "0.1", where seventeen would give
        // 0.10000000000000001.
        if (t == QMetaType::Double)
            return QString::number(s.toDouble(), 'g', 15);
        return s.toString();
    case FieldType::Blob:
        return t == QMetaType::QByteArray ? s : QVariant(s.toString().toUtf8());
    }
    return s;
}

// The way back from typed: converts a value given by a caller to the form kept in the edit buffer.
// Unlike typed it is strict and throws DbError, naming the field, when an integer, real or date
// cannot be made of the input.
QVariant RecordSet::toStorage(int field, const QVariant &v) const
{
    const FieldDef &f = m_fields[size_t(field)];
    if (isNullish(v))
        return {};
    const int t = v.metaType().id();
    const bool isText = t == QMetaType::QString;
    // An emptied input box means no value for numbers, dates and blobs; for text and memo fields
    // the empty string is kept as a value.
    if (isText && v.toString().isEmpty() && f.type != FieldType::Text && f.type != FieldType::Memo)
        return {};
    const QString &title = f.displayLabel.isEmpty() ? f.name : f.displayLabel;
    switch (f.type) {
    case FieldType::Integer: {
        if (t == QMetaType::Double) {
            const double d = v.toDouble();
            // A double with a fraction falls through to the text parse, which refuses it: 2.5 ends
            // in the error rather than being cut to 2.
            if (d == double(qint64(d)))
                return qint64(d);
        } else if (!isText && v.canConvert<qlonglong>() && t != QMetaType::QDateTime) {
            return qint64(v.toLongLong());
        }
        bool ok = false;
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw DbError(QStringLiteral("«%1» — недопустимое целое значение для поля «%2».").arg(v.toString(), title));
        return i;
    }
    case FieldType::Real: {
        if (v.metaType() == QMetaType::fromType<Money>())
            return v.value<Money>().toDouble();
        if (!isText && v.canConvert<double>())
            return v.toDouble();
        QString s = v.toString().trimmed();
        // Accepts numbers as people type them: "1 234,50" loses its blank, gets a point for the
        // comma and becomes 1234.5. "1.234,50" would end up with two points and is refused.
        s.remove(QLatin1Char(' '));
        s.remove(QChar(0x00A0));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok)
            throw DbError(QStringLiteral("«%1» — недопустимое число для поля «%2».").arg(v.toString(), title));
        return d;
    }
    case FieldType::DateTime: {
        QDateTime dt;
        if (t == QMetaType::QDateTime)
            dt = v.toDateTime();
        else if (t == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else {
            const QString s = v.toString().trimmed();
            dt = parseStored(s);
            // The stored form is tried first, then the day-first forms until one fits.
            // "05.03.2024" is kept as "2024-03-05 00:00:00", the layout parseStored reads back.
            for (const char *fmt : {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy", "d.M.yyyy"}) {
                if (dt.isValid())
                    break;
                dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
            }
        }
        if (!dt.isValid())
            throw DbError(QStringLiteral("«%1» — недопустимая дата для поля «%2».").arg(v.toString(), title));
        return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case FieldType::Text:
        return f.size > 0 ? cutUtf8(v.toString(), f.size) : v.toString(); // size 0: unbounded
    case FieldType::Memo:
        return v.toString();
    case FieldType::Blob:
        return v.toByteArray();
    }
    return v;
}

void RecordSet::checkField(int field) const
{
    if (field < 0 || field >= int(m_fields.size()))
        throw DbError(QStringLiteral("%1: нет поля с номером %2.").arg(m_name).arg(field));
}

// The view only points to the row, the edit buffer and the calculated values, so it must not
// outlive them or be kept across a change of the set.
RowView RecordSet::currentView() const
{
    if (isEditing())
        return RowView(*this, nullptr, &m_edit, &m_calc);
    return RowView(*this, m_cur >= 0 ? rowAtView(m_cur) : nullptr, nullptr, &m_calc);
}

QVariant RecordSet::value(int field) const
{
    checkField(field);
    if (!isOpen())
        return {};
    return currentView().value(field);
}

QVariant RowView::value(const QString &name) const
{
    return value(m_set.indexOf(name));
}

// Reads one field by its kind: data from the edit buffer if there is one, else from the stored
// row; a lookup by asking the other set for its key; a calculated one from values worked out
// before. With neither buffer nor row, data reads as null.
QVariant RowView::value(int field) const
{
    m_set.checkField(field);
    const FieldDef &f = m_set.m_fields[size_t(field)];
    switch (f.kind) {
    case FieldKind::Data: {
        const size_t di = size_t(m_set.m_dataIndex[size_t(field)]);
        QVariant s;
        if (m_edit)
            s = di < m_edit->size() ? (*m_edit)[di] : QVariant();
        else if (m_row)
            s = RowStore::decode(m_row, int(di));
        return m_set.typed(field, std::move(s));
    }
    case FieldKind::Lookup: {
        if (!f.lookupSet)
            return {};
        // The key is itself read through this view, so during an edit a changed key shows its new
        // lookup result at once, before the row is posted.
        const QVariant key = value(f.keyField);
        if (isNullish(key))
            return {};
        return f.lookupSet->lookupValue(f.lookupKeyField, key, f.resultField);
    }
    case FieldKind::Calculated: {
        const size_t slot = size_t(m_set.m_calcIndex[size_t(field)]);
        // While the calculation handler runs, computeCalc passes no calculated values, so one
        // calculated field read by the handler is null even if it was just set.
        return m_calc && slot < m_calc->size() ? (*m_calc)[slot] : QVariant();
    }
    }
    return {};
}

QString RowView::text(const QString &name) const
{
    const int field = m_set.indexOf(name);
    return m_set.displayText(field, value(field));
}

void RowView::setValue(const QString &name, const QVariant &v)
{
    const int field = m_set.indexOf(name);
    const FieldDef &f = m_set.m_fields[size_t(field)];
    // Only a view made by computeCalc has an output to write to; views handed to filters or used
    // for display refuse every write.
    if (!m_calcOut || f.kind != FieldKind::Calculated)
        throw DbError(QStringLiteral("%1: поле «%2» нельзя менять при расчёте.").arg(m_set.m_name, f.name));
    QVariant c = v;
    if (!isNullish(c) && f.type == FieldType::Text && f.size > 0)
        c = cutUtf8(c.toString(), f.size);
    (*m_calcOut)[size_t(m_set.m_calcIndex[size_t(field)])] = c;
}

// Reads the stored row even during an edit, so it gives the value from before the change. An
// inserted row has no earlier value and returns null, as do fields without stored data.
QVariant RecordSet::oldValue(const QString &name) const
{
    const int f = indexOf(name);
    const int di = m_dataIndex[size_t(f)];
    if (!isOpen() || di < 0 || m_state == State::Insert || m_cur < 0)
        return {};
    const char *row = rowAtView(m_cur);
    return row ? typed(f, RowStore::decode(row, di)) : QVariant();
}

void RecordSet::setValue(int field, const QVariant &v)
{
    checkField(field);
    const FieldDef &f = m_fields[size_t(field)];
    ensureOpen();
    if (f.kind != FieldKind::Data || f.readOnly || m_readOnly)
        throw DbError(QStringLiteral("Поле «%1» нельзя изменить.").arg(f.name));
    if (!isEditing())
        throw DbError(QStringLiteral("Набор данных «%1» не в режиме редактирования.").arg(m_name));
    // Converted before anything is touched: if the value is refused, the exception leaves the
    // buffer and the modified flag as they were.
    const QVariant s = toStorage(field, v);
    const size_t di = size_t(m_dataIndex[size_t(field)]);
    m_edit[di] = s;
    m_modified = true;
    // Calculated fields are renewed before the signals, so listeners already read results that fit
    // the new value.
    recalcCurrent();
    Q_EMIT fieldChanged(field);
    Q_EMIT rowChanged(m_cur);
}

void RecordSet::computeCalc(const char *row, bool fromEdit, std::vector<QVariant> &out) const
{
    // Sized and cleared first, so callers may index it even without a handler. If the handler
    // throws halfway, the fields it had set keep their values and the others stay null.
    out.assign(m_calcFields.size(), QVariant());
    if (m_calcFields.empty() || !onCalcFields)
        return;
    RowView view(*this, fromEdit ? nullptr : row, fromEdit ? &m_edit : nullptr, nullptr, &out);
    try {
        onCalcFields(view);
    } catch (const std::exception &) {
        // A value that cannot be worked out shows empty; it must not break drawing.
    }
}

void RecordSet::recalcCurrent()
{
    if (m_calcFields.empty())
        return;
    if (m_cur < 0 || !isOpen()) {
        m_calc.assign(m_calcFields.size(), QVariant());
        return;
    }
    if (isEditing())
        computeCalc(nullptr, true, m_calc);
    else
        computeCalc(rowAtView(m_cur), false, m_calc);
}

// The current row goes through value(), which sees unsaved edits. For other rows the calculated
// values of the last row asked for are kept, so drawing three calculated columns of one row runs
// the handler once; another row or a change in any record set makes it run again.
QVariant RecordSet::valueAt(int row, int field) const
{
    checkField(field);
    if (!isOpen() || row < 0 || row >= recordCount())
        return {};
    if (row == m_cur)
        return value(field);
    const char *r = rowAtView(row);
    if (m_fields[size_t(field)].kind == FieldKind::Calculated) {
        if (r != m_calcRow || m_calcRowGeneration != detail::dataGeneration()) {
            // Into a local first: the handler may read other rows of this set.
            std::vector<QVariant> calc;
            computeCalc(r, false, calc);
            m_calcRowValues = std::move(calc);
            m_calcRow = r;
            m_calcRowGeneration = detail::dataGeneration();
        }
        return m_calcRowValues[size_t(m_calcIndex[size_t(field)])];
    }
    return RowView(*this, r, nullptr, nullptr).value(field);
}

// A short way to stored text without building a QVariant. The checks here give false and leave out
// alone when the text must come another way: for a row being edited, whose values are in the
// buffer, and for fields that are not stored text.
bool RecordSet::textAt(int row, int field, QString &out) const
{
    checkField(field);
    if (!isOpen() || row < 0 || row >= recordCount() || (row == m_cur && isEditing()))
        return false;
    const FieldDef &f = m_fields[size_t(field)];
    if (f.kind != FieldKind::Data || (f.type != FieldType::Text && f.type != FieldType::Memo))
        return false;
    const char *r = rowAtView(row);
    return r && RowStore::decodeText(r, m_dataIndex[size_t(field)], out);
}

QString RecordSet::displayText(int field, const QVariant &v) const
{
    checkField(field);
    if (isNullish(v))
        return QString();
    const FieldDef &f = m_fields[size_t(field)];
    switch (f.type) {
    case FieldType::DateTime: {
        if (v.metaType().id() != QMetaType::QDateTime)
            return v.toString();
        return shownDateTime(v.toDateTime());
    }
    case FieldType::Real: {
        // A stored text that typed could not turn into a number is shown unchanged.
        if (v.metaType().id() == QMetaType::QString)
            return v.toString();
        return Money::fromVariant(v).toText(2); // a rule may hand over a Money, not a double
    }
    case FieldType::Blob:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

// Finds the first row of the view with this key and returns its result field, or null if the set
// is closed, a field is unknown or no row matches. The hash index for the key field is built on
// first use and kept until invalidateIndexes.
QVariant RecordSet::lookupValue(const QString &keyField, const QVariant &key, const QString &resultField) const
{
    if (!isOpen() || isNullish(key))
        return {};
    const int kf = fieldIndex(keyField);
    const int rf = fieldIndex(resultField);
    if (kf < 0 || rf < 0)
        return {};
    const QString k = keyField.toLower();
    auto it = m_indexes.find(k);
    if (it == m_indexes.end()) {
        auto idx = std::make_shared<QHash<QString, int>>();
        idx->reserve(qsizetype(m_view.size()));
        for (uint32_t s : m_view) {
            const QString key2 = variantKey(RowView(*this, m_slots[s], nullptr, nullptr).value(kf));
            // On duplicates the first row in view order wins. With slots 7, 2, 5 in the view and
            // keys A, B, A, the index holds A for 7 and B for 2. Slot numbers are kept, not
            // positions; rows filtered out are not found.
            if (!idx->contains(key2))
                idx->insert(key2, int(s));
        }
        it = m_indexes.insert(k, idx);
    }
    const auto hit = it.value()->constFind(variantKey(key));
    if (hit == it.value()->constEnd())
        return {};
    const char *row = m_slots[size_t(*hit)];
    if (!row)
        return {};
    if (m_fields[size_t(rf)].kind == FieldKind::Calculated) {
        std::vector<QVariant> calc;
        computeCalc(row, false, calc);
        return calc[size_t(m_calcIndex[size_t(rf)])];
    }
    return RowView(*this, row, nullptr, nullptr).value(rf);
}

// Returns the view position of the first match, or -1. Outside browse mode it scans with valueAt,
// since the index knows neither edits nor a row being inserted.
int RecordSet::find(const QString &field, const QVariant &v) const
{
    if (!isOpen())
        return -1;
    const int fi = indexOf(field);
    const int n = recordCount();
    if (m_fields[size_t(fi)].kind == FieldKind::Data && m_state == State::Browse) {
        // Through the hash index: the first row of the view with that value.
        const QVariant hit = lookupValue(field, v, field);
        if (isNullish(hit))
            return -1;
        // The lookup above has built this index or there would be no hit, so the pointer is set.
        // It yields a slot, which the search below turns into a position.
        const int slot = m_indexes.value(field.toLower())->value(variantKey(v), -1);
        const auto it = std::find(m_view.begin(), m_view.end(), uint32_t(slot));
        return it == m_view.end() ? -1 : int(it - m_view.begin());
    }
    const QString want = variantKey(v);
    // Null has the same key as empty text, so the second test keeps a null cell from matching a
    // search for "".
    for (int r = 0; r < n; ++r)
        if (variantKey(valueAt(r, fi)) == want && !isNullish(valueAt(r, fi)))
            return r;
    return -1;
}

} // namespace fb
