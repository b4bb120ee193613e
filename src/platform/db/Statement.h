#pragma once

#include "platform/db/Engine.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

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

    int parameterCount() const { return m_cursor->parameterCount(); }
    // Name without its leading ':' (empty for a positional parameter), 1-based index.
    QString parameterName(int index) const { return m_cursor->parameterName(index); }
    int parameterIndex(const QString &name) const; // 0 when there is no such parameter

    void bind(int index, const QVariant &value) { m_cursor->bind(index, value); }
    void bind(const QString &name, const QVariant &value); // ignored when the SQL has no such parameter

    // Steps once; true while a row is available. Throws DbError with the engine's text.
    bool step() { return m_cursor->step(); }
    void reset() { m_cursor->reset(); }
    // Runs the statement to its end.
    void exec();

    int columnCount() const { return m_cursor->columnCount(); }
    QString columnName(int col) const { return m_cursor->columnName(col); }
    QString declaredType(int col) const { return m_cursor->declaredType(col); }
    CellType columnType(int col) const { return m_cursor->cell(col).type; }
    Cell cell(int col) const { return m_cursor->cell(col); }
    bool isNull(int col) const { return columnType(col) == CellType::Null; }
    qint64 int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    QVariant value(int col) const;

    // The engine's cursor, for readers of every row that take cells as they are.
    Cursor &cursor() const { return *m_cursor; }

private:
    Connection *m_conn;
    std::unique_ptr<Cursor> m_cursor;
    QByteArray m_sql;         // the key it is kept under for the next use
    quint64 m_generation = 0; // the connection it was prepared on
};

} // namespace fb
