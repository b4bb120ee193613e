#pragma once

#include "platform/db/Engine.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fb {

class Statement;

// The program's connection to its store, through one engine (the SQLite file by
// default). It never creates a store: the store must exist.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setDatabase(const QString &path) { m_path = path; }
    const QString &database() const { return m_path; }
    // Another engine for the next connect (a server, or a test's failing engine).
    void setEngine(std::unique_ptr<Engine> engine);
    Engine &engine() const { return *m_engine; }

    // Opens the store, turns foreign keys on and sets the busy timeout, then runs
    // the after-connect handler. Throws DbError with the engine's text.
    void connect();
    void disconnect();
    bool isConnected() const { return m_engine->isOpen(); }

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

    // Changes whenever another connection (another seat) has written to the store.
    quint64 othersChangeCounter() const;

    std::function<void()> afterConnect;
    // Called around SQL work that may take a while (a window shows the hourglass).
    std::function<void(bool busy)> busyHandler;
    // Called before the connection closes, so record sets on it can close first.
    std::function<void()> beforeDisconnect;

    // Writes a copy of the whole store into a new file at `path` through the engine's
    // online backup, `pagesPerStep` pages at a time. Other connections may write between
    // steps; the copy then starts over, so it is the store as it stood at one moment.
    // `afterStep(remaining, total)` follows each step, remaining 0 after the last.
    // The file is written without waiting for the disk: the caller syncs it before it
    // relies on the copy. Throws DbError with the engine's text; the caller removes the
    // file on failure.
    void backupTo(const QString &path, const std::function<void(int remaining, int total)> &afterStep = {},
                  int pagesPerStep = 1024) const;

    // Prepared statements kept for the next use of the same SQL text: preparing
    // costs about as much as reading a card's few rows. A kept statement is reset
    // with its bindings cleared, so it holds no lock and no value.
    std::unique_ptr<Cursor> takePrepared(const QByteArray &sql);
    void keepPrepared(QByteArray sql, std::unique_ptr<Cursor> cursor);
    // Changes at every connect and disconnect: a statement of an earlier connection is never kept.
    quint64 generation() const { return m_generation; }

    // ----- transactions (see Transaction)
    bool inTransaction() const { return !m_levels.empty(); }
    // What to do to the program's own state if the innermost open level is rolled
    // back: the rows a set took into memory go again. Run newest first; dropped on commit
    // of the outermost level, handed to the enclosing level on release of a nested one.
    void onRollback(std::function<void()> undo);

    static constexpr int busyTimeoutMs = 5000;

private:
    friend class Transaction;
    struct TableInfo {
        QStringList columns;
        QString key;
    };
    struct Level {
        QByteArray savepoint; // empty for the outermost
        std::vector<std::function<void()>> undo;
    };
    TableInfo tableInfo(const QString &table) const;
    void ensureConnected() const;
    void finalizeKept();

    void beginLevel();
    void commitLevel();
    void rollbackLevel() noexcept;

    QString m_path;
    std::unique_ptr<Engine> m_engine;
    quint64 m_generation = 0;
    std::vector<std::pair<QByteArray, std::unique_ptr<Cursor>>> m_kept; // oldest first
    mutable QHash<QString, TableInfo> m_tableInfo;
    std::vector<Level> m_levels;
};

// One unit of work on the store: everything written while it is alive is kept by
// commit() or by nothing. Nested units are savepoints of the enclosing one. Without
// commit() the destructor rolls the unit back and undoes what sets took into memory.
class Transaction {
public:
    explicit Transaction(Connection &c);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_c;
    bool m_open = true;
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
