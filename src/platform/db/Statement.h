#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace fb {

class Connection;

// One prepared SQL statement. Values travel only as bound parameters.
class Statement {
public:
    Statement(Connection &conn, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;

    int parameterCount() const;
    // Name without its leading ':' (empty for a positional parameter), 1-based index.
    QString parameterName(int index) const;
    int parameterIndex(const QString &name) const; // 0 when there is no such parameter

    void bind(int index, const QVariant &value);
    void bind(const QString &name, const QVariant &value); // ignored when the SQL has no such parameter
    void clearBindings();

    // Steps once; true while a row is available. Throws DbError with the engine's text.
    bool step();
    void reset();
    // Runs the statement to its end.
    void exec();

    int columnCount() const;
    QString columnName(int col) const;
    int columnType(int col) const; // SQLITE_INTEGER ... SQLITE_NULL
    bool isNull(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    QVariant value(int col) const;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    Connection *m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_sql;         // the key it is kept under for the next use
    quint64 m_generation = 0; // the connection's handle it was prepared on
};

} // namespace fb
