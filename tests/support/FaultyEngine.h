/*
 * Passes database calls on to a real engine and makes one chosen write fail, so that tests can see
 * what is left after a failure halfway. prepare() tells writes by their first word and gives their
 * cursors a pointer back to the engine. Such a cursor reports to the engine before each step, and
 * the engine throws when its count reaches the chosen number. Reads, transactions and backups pass
 * through uncounted.
 */
#pragma once

#include "TestStore.h"
#include "platform/db/DbError.h"
#include "platform/db/Engine.h"
#include "platform/db/postgresql/PgEngine.h"
#include "platform/db/sqlite/SqliteEngine.h"

#include <functional>
#include <memory>

// The run's engine (the file, or the server) with a fault put in: before the Nth statement that writes
// (INSERT, UPDATE or DELETE), `fault` runs; by default it fails the statement as a
// full disk would. Statements are counted from when the engine is made.
class FaultyEngine final : public fb::Engine {
public:
    // Counting starts at 1, so a failAt of 0 lets the writes through until setFailAt() names
    // another number.
    explicit FaultyEngine(int failAt, std::function<void()> fault = {})
        : m_inner(TestStore::onServer() ? fb::makePostgresEngine() : fb::makeSqliteEngine()), m_failAt(failAt),
          m_fault(std::move(fault))
    {
    }
    // Includes the write that was made to fail.
    int writes() const { return m_writes; }
    // The count is not reset, so n is still measured from the making of the engine: after 5
    // writes, 6 hits the next one.
    void setFailAt(int n) { m_failAt = n; }

    void open(const QString &database, int busyTimeoutMs) override { m_inner->open(database, busyTimeoutMs); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    std::unique_ptr<fb::Cursor> prepare(const QByteArray &sql) override
    {
        // The three words have six letters each, so six are enough to compare. A statement that
        // opens with another word, such as WITH, is not counted.
        const QByteArray head = sql.trimmed().left(6).toUpper();
        const bool writes = head == "INSERT" || head == "UPDATE" || head == "DELETE";
        return std::make_unique<Cursor>(m_inner->prepare(sql), writes ? this : nullptr);
    }
    // Statements run through exec() are not counted, even when they write.
    void exec(const QString &sql) override { m_inner->exec(sql); }
    qint64 lastInsertId() const override { return m_inner->lastInsertId(); }
    int changes() const override { return m_inner->changes(); }
    std::vector<fb::ColumnInfo> tableColumns(const QString &table) override { return m_inner->tableColumns(table); }
    void begin() override { m_inner->begin(); }
    void commit() override { m_inner->commit(); }
    void rollback() override { m_inner->rollback(); }
    void savepoint(const QByteArray &name) override { m_inner->savepoint(name); }
    void release(const QByteArray &name) override { m_inner->release(name); }
    void rollbackTo(const QByteArray &name) override { m_inner->rollbackTo(name); }
    quint64 othersChangeCounter() override { return m_inner->othersChangeCounter(); }
    int notificationSocket() const override { return m_inner->notificationSocket(); }
    void backupTo(const QString &path, const std::function<void(int, int)> &afterStep, int pagesPerStep) override
    {
        m_inner->backupTo(path, afterStep, pagesPerStep);
    }

private:
    class Cursor final : public fb::Cursor {
    public:
        // The counter is a plain pointer, null for reads; the engine has to outlive the cursors it
        // hands out.
        Cursor(std::unique_ptr<fb::Cursor> inner, FaultyEngine *counter) : m_inner(std::move(inner)), m_counter(counter)
        {
        }
        int parameterCount() const override { return m_inner->parameterCount(); }
        QString parameterName(int index) const override { return m_inner->parameterName(index); }
        void bind(int index, const QVariant &value) override { m_inner->bind(index, value); }
        bool step() override
        {
            // Comes before the inner step, so a failed write has not touched the database.
            if (m_counter)
                m_counter->beforeWrite();
            return m_inner->step();
        }
        void reset() override { m_inner->reset(); }
        int columnCount() const override { return m_inner->columnCount(); }
        QString columnName(int col) const override { return m_inner->columnName(col); }
        QString declaredType(int col) const override { return m_inner->declaredType(col); }
        fb::Cell cell(int col) const override { return m_inner->cell(col); }

    private:
        std::unique_ptr<fb::Cursor> m_inner;
        FaultyEngine *m_counter;
    };

    void beforeWrite()
    {
        // Tests for equality, so one write fails and later ones go through again.
        if (++m_writes != m_failAt)
            return;
        // A fault that returns does not save the statement: the error below is thrown all the
        // same. To fail it with another error, the fault has to throw that itself.
        if (m_fault)
            m_fault();
        throw fb::DbError(QStringLiteral("database or disk is full"), 13);
    }

    std::unique_ptr<fb::Engine> m_inner;
    int m_writes = 0;
    int m_failAt;
    std::function<void()> m_fault;
};
