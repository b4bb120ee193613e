#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace fb {

class Statement;

// RAII over one sqlite3 connection. It never creates a file: the store must exist.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setDatabase(const QString &path) { m_path = path; }
    const QString &database() const { return m_path; }

    // Opens the file, turns foreign keys on and sets the busy timeout, then runs
    // the after-connect handler. Throws DbError with the engine's text.
    void connect();
    void disconnect();
    bool isConnected() const { return m_db != nullptr; }

    void exec(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;

    // Column names of a table as the store has them; empty when there is no such table.
    QStringList tableColumns(const QString &table) const;
    // The integer key column of a table (its row-id alias); empty when it has none.
    QString keyColumn(const QString &table) const;
    // Both are read once per table and connection: every opening of a set that writes
    // to a table asks. exec() and reconnecting forget them, as SQL may change tables.
    void forgetTableInfo() const { m_tableInfo.clear(); }

    std::function<void()> afterConnect;
    // Called around SQL work that may take a while (a window shows the hourglass).
    std::function<void(bool busy)> busyHandler;
    // Called before the connection closes, so record sets on it can close first.
    std::function<void()> beforeDisconnect;

    // Writes a copy of the whole store into a new file at `path` through the engine's
    // online backup, `pagesPerStep` pages at a time. Other connections may write between
    // steps; the copy then starts over, so it is the store as it stood at one moment.
    // `afterStep(remaining, total)` follows each step, remaining 0 after the last.
    // Throws DbError with the engine's text; the caller removes the file on failure.
    void backupTo(const QString &path, const std::function<void(int remaining, int total)> &afterStep = {},
                  int pagesPerStep = 1024) const;

    sqlite3 *handle() const { return m_db; }
    QString lastError() const;

    // Prepared statements kept for the next use of the same SQL text: preparing
    // costs about as much as reading a card's few rows. A kept statement is reset
    // with its bindings cleared, so it holds no lock and no value.
    sqlite3_stmt *takePrepared(const QByteArray &sql);
    void keepPrepared(QByteArray sql, sqlite3_stmt *stmt);
    // Changes at every connect and disconnect: a statement of an earlier handle is never kept.
    quint64 generation() const { return m_generation; }

    static constexpr int busyTimeoutMs = 5000;

private:
    struct TableInfo {
        QStringList columns;
        QString key;
    };
    TableInfo tableInfo(const QString &table) const;

    void finalizeKept();

    QString m_path;
    sqlite3 *m_db = nullptr;
    quint64 m_generation = 0;
    std::vector<std::pair<QByteArray, sqlite3_stmt *>> m_kept; // oldest first
    mutable QHash<QString, TableInfo> m_tableInfo;
};

// Shows the hourglass through the connection's busy handler while alive.
class BusyScope {
public:
    explicit BusyScope(const Connection &c) : m_c(c)
    {
        if (m_c.busyHandler)
            m_c.busyHandler(true);
    }
    ~BusyScope()
    {
        if (m_c.busyHandler)
            m_c.busyHandler(false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    const Connection &m_c;
};

} // namespace fb
