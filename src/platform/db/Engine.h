#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fb {

// The kind of a value in a result row.
enum class CellType : uint8_t { Null, Integer, Real, Text, Blob };

// One value of a result row as the engine holds it. `data` points into the engine's
// own buffer and is valid until the cursor steps, resets or goes away.
struct Cell {
    CellType type = CellType::Null;
    qint64 i = 0;
    double d = 0;
    const char *data = nullptr; // UTF-8 text or blob bytes
    size_t len = 0;
};

// A column of a stored table, as the engine describes it.
struct ColumnInfo {
    QString name;
    QString type;     // the declared type, as written in the schema
    bool key = false; // part of the primary key
};

// One prepared statement of an engine. Parameters are 1-based, columns 0-based.
// Every call that fails throws DbError with the engine's text.
class Cursor {
public:
    virtual ~Cursor() = default;

    virtual int parameterCount() const = 0;
    // The name without its leading ':'; empty for a positional parameter.
    virtual QString parameterName(int index) const = 0;
    virtual void bind(int index, const QVariant &value) = 0;

    // Steps once; true while a row is available.
    virtual bool step() = 0;
    // Back to before the first step, with every binding cleared.
    virtual void reset() = 0;

    virtual int columnCount() const = 0;
    virtual QString columnName(int col) const = 0;
    // The declared type of the column a result column comes from; empty for an expression.
    virtual QString declaredType(int col) const = 0;
    virtual Cell cell(int col) const = 0;
};

// Rows written into one table in one go (a server's COPY), far faster than an insert
// a row. Each cell is already of its column's kind. finish() ends the load and throws
// DbError with the engine's text when the engine refused a row; a load dropped without
// finish() is cancelled, and the transaction around it can only be rolled back.
class BulkLoad {
public:
    virtual ~BulkLoad() = default;
    virtual void row(const Cell *cells, int count) = 0;
    virtual void finish() = 0;
};

// A database engine behind the program's connection: what the program asks of a
// store, and nothing of any engine's own API. One engine object is one connection,
// used by the thread that opened it.
class Engine {
public:
    virtual ~Engine() = default;

    // Opens the store; a missing store is an error, never a new empty one.
    virtual void open(const QString &database, int busyTimeoutMs) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // A store on a database server rather than in a file.
    virtual bool isServer() const { return false; }

    virtual std::unique_ptr<Cursor> prepare(const QByteArray &sql) = 0;
    // Runs a text of one or more statements without parameters.
    virtual void exec(const QString &sql) = 0;
    // The key given to the row inserted last on this connection.
    virtual qint64 lastInsertId() const = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual int changes() const = 0;

    // The columns of a table; empty when there is no such table.
    virtual std::vector<ColumnInfo> tableColumns(const QString &table) = 0;

    // Transactions; a nested level is a savepoint of the given name.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void savepoint(const QByteArray &name) = 0;
    virtual void release(const QByteArray &name) = 0;
    virtual void rollbackTo(const QByteArray &name) = 0;

    // A number that changes whenever another connection has written to the store
    // since it was last asked; this connection's own writes leave it alone.
    virtual quint64 othersChangeCounter() = 0;
    // A socket that becomes readable when another connection may have written (a
    // server's notifications), for a socket notifier; -1 when the engine has none.
    virtual int notificationSocket() const { return -1; }

    // A bulk load of `columns` of `table`; nullptr when the engine has none (then rows
    // go in by INSERT). Nothing else may run on the connection until it is finished.
    virtual std::unique_ptr<BulkLoad> bulkLoad(const QString &table, const QStringList &columns)
    {
        Q_UNUSED(table);
        Q_UNUSED(columns);
        return nullptr;
    }

    // Writes a copy of the whole store to a new file, `pagesPerStep` at a time (see
    // Connection::backupTo). Engines without file copies refuse with DbError.
    virtual void backupTo(const QString &path, const std::function<void(int remaining, int total)> &afterStep,
                          int pagesPerStep) = 0;
};

} // namespace fb
