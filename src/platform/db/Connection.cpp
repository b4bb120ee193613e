#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace fb {

Connection::~Connection()
{
    disconnect();
}

void Connection::connect()
{
    if (m_db)
        return;
    sqlite3 *db = nullptr;
    const QByteArray path = QFileInfo(m_path).absoluteFilePath().toUtf8();
    // No SQLITE_OPEN_CREATE: a missing store is an error, never a new empty file.
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(msg, rc);
    }
    m_db = db;
    forgetTableInfo();
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    try {
        // Reading the schema here makes a file that is not a database fail now, with the engine's text.
        exec(QStringLiteral("PRAGMA schema_version;"));
        exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        if (afterConnect)
            afterConnect();
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void Connection::disconnect()
{
    if (!m_db)
        return;
    if (beforeDisconnect)
        beforeDisconnect();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    forgetTableInfo();
}

void Connection::exec(const QString &sql)
{
    if (!m_db)
        throw DbError(QStringLiteral("Нет подключения к базе данных."));
    forgetTableInfo();
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw DbError(msg, rc);
    }
}

qint64 Connection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

Connection::TableInfo Connection::tableInfo(const QString &table) const
{
    const auto found = m_tableInfo.constFind(table);
    if (found != m_tableInfo.cend())
        return *found;
    TableInfo info;
    Statement st(const_cast<Connection &>(*this), QStringLiteral("SELECT name, type, pk FROM pragma_table_info(:t)"));
    st.bind(1, table);
    int keys = 0;
    QString key;
    while (st.step()) {
        info.columns << st.text(0);
        if (st.int64(2) > 0) {
            ++keys;
            if (st.text(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                key = st.text(0);
        }
    }
    if (keys == 1)
        info.key = key;
    if (!info.columns.isEmpty()) // a table that is not there yet is asked again next time
        m_tableInfo.insert(table, info);
    return info;
}

QStringList Connection::tableColumns(const QString &table) const
{
    return tableInfo(table).columns;
}

QString Connection::keyColumn(const QString &table) const
{
    return tableInfo(table).key;
}

QString Connection::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

} // namespace fb
