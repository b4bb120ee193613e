#pragma once

#include <QString>
#include <stdexcept>

namespace fb {

// An error of the database engine, carrying the engine's own text.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message, int code = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code)
    {
    }
    const QString &message() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

// A save refused because another connection changed or deleted the row since it was read.
class ConflictError : public DbError {
public:
    ConflictError(const QString &message, bool deleted) : DbError(message), m_deleted(deleted) {}
    bool deleted() const { return m_deleted; }

private:
    bool m_deleted;
};

// The silent abort of a record-set rule: the operation is refused and nothing is shown.
class Abort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
    static QString text() { return QStringLiteral("Operation aborted"); }
};

// Thrown after the message that ends the program (a refused store); whoever
// catches it ends the program with exit code 0 and shows nothing more.
class ExitRequest : public std::exception {
public:
    const char *what() const noexcept override { return "program ends"; }
};

} // namespace fb
