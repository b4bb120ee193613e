/*
 * Takes a cursor from the connection's pool or has the engine prepare one, binds and steps it, and
 * hands it back on destruction. The generation noted at the start decides whether it may go back.
 * The typed readers convert whatever kind a cell holds, with 0 or an empty value for NULL, and
 * copy text and blob bytes, since a cell's buffer lasts only until the cursor moves.
 */
#include "platform/db/Statement.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

namespace fb {

Statement::Statement(Connection &conn, const QString &sql) : m_conn(&conn)
{
    if (!conn.isConnected())
        throw DbError(QStringLiteral("Нет подключения к базе данных."));
    m_sql = sql.toUtf8();
    m_generation = conn.generation();
    m_cursor = conn.takePrepared(m_sql);
    if (!m_cursor)
        m_cursor = conn.engine().prepare(m_sql);
}

// The moved-from statement is left without a cursor and its destructor returns at once, so the
// cursor is handed back only once.
Statement::Statement(Statement &&other) noexcept
    : m_conn(other.m_conn), m_cursor(std::move(other.m_cursor)), m_sql(std::move(other.m_sql)),
      m_generation(other.m_generation)
{
}

Statement::~Statement()
{
    if (!m_cursor)
        return;
    // After a reconnect the numbers differ, and the cursor is destroyed with this object instead
    // of joining the pool of a later connection.
    if (m_conn->isConnected() && m_conn->generation() == m_generation) {
        m_cursor->reset();
        m_conn->keepPrepared(std::move(m_sql), std::move(m_cursor));
    }
}

int Statement::parameterIndex(const QString &name) const
{
    // Parameter names are matched without regard to letter case, as field names are.
    for (int i = 1, n = parameterCount(); i <= n; ++i)
        if (parameterName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

void Statement::bind(const QString &name, const QVariant &value)
{
    if (const int i = parameterIndex(name))
        bind(i, value);
}

void Statement::exec()
{
    while (step()) {
    }
}

qint64 Statement::int64(int col) const
{
    const Cell c = cell(col);
    switch (c.type) {
    case CellType::Integer:
        return c.i;
    case CellType::Real:
        return qint64(c.d);
    case CellType::Text:
    case CellType::Blob:
        // Text that is not a whole number from end to end gives 0, so the text 12.5 reads as 0,
        // while the real 12.5 above is cut to 12.
        return QByteArray(c.data, qsizetype(c.len)).toLongLong();
    default:
        return 0;
    }
}

double Statement::real(int col) const
{
    const Cell c = cell(col);
    switch (c.type) {
    case CellType::Integer:
        return double(c.i);
    case CellType::Real:
        return c.d;
    case CellType::Text:
    case CellType::Blob:
        return QByteArray(c.data, qsizetype(c.len)).toDouble();
    default:
        return 0;
    }
}

QString Statement::text(int col) const
{
    const Cell c = cell(col);
    switch (c.type) {
    case CellType::Integer:
        return QString::number(c.i);
    case CellType::Real:
        // 17 significant digits are enough to read the same double back; 0.1 comes out as
        // 0.10000000000000001.
        return QString::number(c.d, 'g', 17);
    case CellType::Text:
    case CellType::Blob:
        return QString::fromUtf8(c.data, qsizetype(c.len));
    default:
        return {};
    }
}

QByteArray Statement::blob(int col) const
{
    const Cell c = cell(col);
    if (c.type == CellType::Text || c.type == CellType::Blob)
        return QByteArray(c.data, qsizetype(c.len));
    return text(col).toUtf8();
}

QVariant Statement::value(int col) const
{
    const Cell c = cell(col);
    switch (c.type) {
    case CellType::Integer:
        return QVariant(qint64(c.i));
    case CellType::Real:
        return QVariant(c.d);
    case CellType::Text:
        return QVariant(QString::fromUtf8(c.data, qsizetype(c.len)));
    case CellType::Blob:
        return QVariant(QByteArray(c.data, qsizetype(c.len)));
    default:
        return {};
    }
}

} // namespace fb
