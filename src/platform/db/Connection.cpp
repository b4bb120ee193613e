#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QFileInfo>
#include <iterator>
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
    // A connection is used by the thread that made it only, so the engine need not
    // lock it at every column read.
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(msg, rc);
    }
    m_db = db;
    ++m_generation;
    forgetTableInfo();
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    try {
        // Reading the schema here makes a file that is not a database fail now, with the engine's text.
        exec(QStringLiteral("PRAGMA schema_version;"));
        exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        exec(QStringLiteral("PRAGMA cache_size = -32768;"));
        if (afterConnect)
            afterConnect();
    } catch (...) {
        finalizeKept();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        ++m_generation;
        throw;
    }
}

void Connection::disconnect()
{
    if (!m_db)
        return;
    if (beforeDisconnect)
        beforeDisconnect();
    finalizeKept();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    ++m_generation;
    forgetTableInfo();
}

sqlite3_stmt *Connection::takePrepared(const QByteArray &sql)
{
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        if (it->first == sql) {
            sqlite3_stmt *st = it->second;
            m_kept.erase(std::next(it).base());
            return st;
        }
    }
    return nullptr;
}

void Connection::keepPrepared(QByteArray sql, sqlite3_stmt *stmt)
{
    // Enough for the sets of one window and their lookups; the oldest goes first.
    constexpr size_t MaxKept = 48;
    if (!m_db) {
        sqlite3_finalize(stmt);
        return;
    }
    if (m_kept.size() >= MaxKept) {
        sqlite3_finalize(m_kept.front().second);
        m_kept.erase(m_kept.begin());
    }
    m_kept.emplace_back(std::move(sql), stmt);
}

void Connection::finalizeKept()
{
    for (auto &[sql, st] : m_kept)
        sqlite3_finalize(st);
    m_kept.clear();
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

void Connection::backupTo(const QString &path, const std::function<void(int, int)> &afterStep, int pagesPerStep) const
{
    if (!m_db)
        throw DbError(QStringLiteral("Нет подключения к базе данных."));
    sqlite3 *dest = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &dest,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(dest);
        throw DbError(msg, rc);
    }
    sqlite3_backup *backup = sqlite3_backup_init(dest, "main", m_db, "main");
    if (!backup) {
        const DbError error(QString::fromUtf8(sqlite3_errmsg(dest)), sqlite3_errcode(dest));
        sqlite3_close(dest);
        throw error;
    }
    try {
        do {
            rc = sqlite3_backup_step(backup, pagesPerStep);
            if ((rc == SQLITE_OK || rc == SQLITE_DONE) && afterStep)
                afterStep(sqlite3_backup_remaining(backup), sqlite3_backup_pagecount(backup));
        } while (rc == SQLITE_OK);
    } catch (...) {
        sqlite3_backup_finish(backup);
        sqlite3_close(dest);
        throw;
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        sqlite3_close(dest);
        throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
    }
    // Closing writes nothing more, but a failure here is a copy not known to be whole.
    rc = sqlite3_close(dest);
    if (rc != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errstr(rc)), rc);
}

QString Connection::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

} // namespace fb
