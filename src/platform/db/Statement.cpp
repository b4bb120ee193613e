#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include <QDateTime>
#include <sqlite3.h>

namespace fb {

Statement::Statement(Connection &conn, const QString &sql) : m_conn(&conn)
{
    if (!conn.handle())
        throw DbError(QStringLiteral("Нет подключения к базе данных."));
    m_sql = sql.toUtf8();
    m_generation = conn.generation();
    if ((m_stmt = conn.takePrepared(m_sql)))
        return;
    const QByteArray &utf8 = m_sql;
    const int rc = sqlite3_prepare_v2(conn.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = conn.lastError();
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw DbError(msg, rc);
    }
    if (!m_stmt)
        throw DbError(QStringLiteral("Пустой текст запроса."));
}

Statement::Statement(Statement &&other) noexcept
    : m_conn(other.m_conn), m_stmt(other.m_stmt), m_sql(std::move(other.m_sql)), m_generation(other.m_generation)
{
    other.m_stmt = nullptr;
}

Statement::~Statement()
{
    if (!m_stmt)
        return;
    if (m_conn->handle() && m_conn->generation() == m_generation) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_conn->keepPrepared(std::move(m_sql), m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

QString Statement::parameterName(int index) const
{
    const char *n = sqlite3_bind_parameter_name(m_stmt, index);
    if (!n)
        return {};
    return QString::fromUtf8(n + 1);
}

int Statement::parameterIndex(const QString &name) const
{
    // Parameter names are matched without regard to letter case, as field names are.
    for (int i = 1, n = parameterCount(); i <= n; ++i)
        if (parameterName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

void Statement::bind(int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (v.isNull() || !v.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
            break;
        case QMetaType::QDateTime: {
            // Date-times are stored as text that compares in time order.
            const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        case QMetaType::QDate: {
            const QByteArray t = v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")).toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(m_stmt, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(m_stmt, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(m_conn->lastError(), rc);
}

void Statement::bind(const QString &name, const QVariant &value)
{
    if (const int i = parameterIndex(name))
        bind(i, value);
}

void Statement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString msg = m_conn->lastError();
    sqlite3_reset(m_stmt);
    throw DbError(msg, rc);
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

void Statement::exec()
{
    while (step()) {
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int col) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, col));
}

int Statement::columnType(int col) const
{
    return sqlite3_column_type(m_stmt, col);
}

bool Statement::isNull(int col) const
{
    return sqlite3_column_type(m_stmt, col) == SQLITE_NULL;
}

qint64 Statement::int64(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

double Statement::real(int col) const
{
    return sqlite3_column_double(m_stmt, col);
}

QString Statement::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

QByteArray Statement::blob(int col) const
{
    const void *p = sqlite3_column_blob(m_stmt, col);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(m_stmt, col)) : QByteArray();
}

QVariant Statement::value(int col) const
{
    switch (columnType(col)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(int64(col)));
    case SQLITE_FLOAT:
        return QVariant(real(col));
    case SQLITE_TEXT:
        return QVariant(text(col));
    case SQLITE_BLOB:
        return QVariant(blob(col));
    default:
        return {};
    }
}

} // namespace fb
