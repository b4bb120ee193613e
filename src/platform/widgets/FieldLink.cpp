/*
 * Binds a widget to one named field of a data source's current record set. setField() follows the
 * source, attach() follows the set it holds, and both lead to changed(), after which a widget can
 * read value(), text() and canModify() again. Edits go through startEdit() and write(), which
 * raise m_writing while they work and hand the work to run(), where a caught exception becomes a
 * false result. textToValue() stands apart: it turns typed text into a value of the field's type.
 */
#include "platform/widgets/FieldLink.h"

#include "platform/dataset/Money.h"
#include "platform/db/DbError.h"
#include "platform/widgets/Guard.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QtDebug>

namespace fb {

FieldLink::FieldLink(QObject *parent) : QObject(parent) {}

void FieldLink::setField(DataSource *ds, const QString &field)
{
    if (m_dsConn)
        disconnect(m_dsConn);
    m_ds = ds;
    m_fieldName = field;
    if (ds)
        m_dsConn = connect(ds, &DataSource::dataSetReplaced, this, [this](RecordSet *s) {
            attach(s);
            Q_EMIT changed();
        });
    attach(ds ? ds->dataSet() : nullptr);
    Q_EMIT changed();
}

void FieldLink::attach(RecordSet *set)
{
    // Without this a link moved to another set would still emit changed() for the old one.
    for (const auto &c : m_conns)
        disconnect(c);
    m_conns.clear();
    m_set = set;
    if (!set)
        return;
    auto notify = [this] { Q_EMIT changed(); };
    m_conns << connect(set, &RecordSet::reset, this, notify);
    m_conns << connect(set, &RecordSet::currentChanged, this, notify);
    m_conns << connect(set, &RecordSet::stateChanged, this, notify);
    m_conns << connect(set, &RecordSet::fieldChanged, this, notify);
    // Lookup and calculated fields follow other fields of the row, so any change of the current row counts.
    m_conns << connect(set, &RecordSet::rowChanged, this, [this](int row) {
        // Rows count from 0 and recNo() from 1: row 4 is the current one when recNo() is 5.
        if (m_set && row == m_set->recNo() - 1)
            Q_EMIT changed();
    });
    m_conns << connect(set, &QObject::destroyed, this, [this] {
        m_conns.clear();
        Q_EMIT changed();
    });
}

int FieldLink::fieldIndex() const
{
    return m_set && !m_fieldName.isEmpty() ? m_set->fieldIndex(m_fieldName) : -1;
}

const FieldDef *FieldLink::field() const
{
    const int i = fieldIndex();
    return i < 0 ? nullptr : &m_set->field(i);
}

bool FieldLink::isActive() const
{
    return m_set && m_set->isOpen() && fieldIndex() >= 0;
}

bool FieldLink::canModify() const
{
    if (!isActive() || !m_set->canModify())
        return false;
    const FieldDef *f = field();
    // A column the set does not write back would be dropped on post: do not offer to edit it.
    return f->kind == FieldKind::Data && !f->readOnly && m_set->isFieldWritable(fieldIndex());
}

QVariant FieldLink::value() const
{
    return isActive() ? m_set->value(fieldIndex()) : QVariant();
}

QString FieldLink::text() const
{
    if (!isActive())
        return QString();
    const int i = fieldIndex();
    return m_set->displayText(i, m_set->value(i));
}

bool FieldLink::startEdit()
{
    if (!canModify())
        return false;
    // Signals the set emits during edit() come out as changed() before this returns; the flag lets
    // a widget tell its own write from an outside change.
    QScopedValueRollback<bool> writing(m_writing, true);
    RecordSet *s = m_set;
    return run([s] { s->edit(); });
}

bool FieldLink::write(const QVariant &v)
{
    if (!canModify())
        return false;
    QScopedValueRollback<bool> writing(m_writing, true);
    RecordSet *s = m_set;
    const int i = fieldIndex();
    // Both calls share one run(): when edit() throws, setValue() is skipped and the caller gets
    // false.
    return run([&] {
        s->edit();
        s->setValue(i, v);
    });
}

bool FieldLink::run(const std::function<void()> &work)
{
    if (m_dialogs)
        return guard(*m_dialogs, work);
    // With no dialogs to show an error in, an Abort ends silently, while a DbError or standard
    // exception is logged.
    try {
        work();
        return true;
    } catch (const Abort &) {
    } catch (const DbError &e) {
        qWarning().noquote() << e.message();
    } catch (const std::exception &e) {
        qWarning() << e.what();
    }
    return false;
}

namespace {

QDateTime parseDateTime(const QString &text)
{
    // Tried in order, and the first format that fits the text wins; a date without a time gives
    // midnight.
    static const char *const formats[] = {"dd.MM.yyyy",          "d.M.yyyy",  "dd.MM.yyyy hh:mm", "dd.MM.yyyy hh:mm:ss",
                                          "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd"};
    for (const char *fmt : formats) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt;
    }
    return {};
}

} // namespace

// A true result with a null out means NULL; false means the text does not fit the type. A single
// blank stays a blank in a Text field but becomes NULL in an Integer one.
bool textToValue(const FieldDef &f, const QString &text, QVariant &out)
{
    out = QVariant();
    if (f.type == FieldType::Text || f.type == FieldType::Memo) {
        if (!text.isEmpty()) // blanks are text: a name may start with one while it is typed
            out = text;
        return true;
    }
    const QString t = text.trimmed();
    if (t.isEmpty())
        return f.type != FieldType::Blob;
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo:
        return true;
    case FieldType::Integer: {
        bool ok = false;
        // Fails on stray characters and on numbers beyond 64 bits, leaving out null.
        const qint64 v = t.toLongLong(&ok);
        if (ok)
            out = v;
        return ok;
    }
    case FieldType::Real: {
        bool ok = false;
        const Money m = Money::fromString(t, &ok);
        if (ok)
            out = m.toDouble();
        return ok;
    }
    case FieldType::DateTime: {
        const QDateTime dt = parseDateTime(t);
        if (dt.isValid())
            out = dt;
        return dt.isValid();
    }
    case FieldType::Blob:
        return false;
    }
    return false;
}

} // namespace fb
