/*
 * Puts one engine object behind the program's store work: opening and closing it, plain SQL, a
 * pool of prepared cursors, the cached columns of tables, and nested units of work. Opening and
 * closing the engine each raise m_generation, by which a Statement tells whether its cursor still
 * belongs to this connection. Transaction drives a stack of levels, the outermost a transaction of
 * the engine and the deeper ones savepoints, each with its undo actions for state held in memory.
 */
#include "platform/db/Connection.h"

#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/sqlite/SqliteEngine.h"

#include <iterator>

namespace fb {

Connection::Connection() : m_engine(makeSqliteEngine()) {}

Connection::~Connection()
{
    disconnect();
}

// The old connection is closed while its engine still exists, since the kept cursors belong to
// that engine and must go before it does.
void Connection::setEngine(std::unique_ptr<Engine> engine)
{
    disconnect();
    m_engine = std::move(engine);
}

void Connection::ensureConnected() const
{
    if (!m_engine->isOpen())
        throw DbError(QStringLiteral("Нет подключения к базе данных."));
}

void Connection::connect()
{
    if (m_engine->isOpen())
        return;
    m_engine->open(m_path, busyTimeoutMs);
    // Raised before the handler runs, so statements prepared in it carry this connection's number.
    ++m_generation;
    forgetTableInfo();
    try {
        if (afterConnect)
            afterConnect();
    } catch (...) {
        // A handler that throws must leave the connection closed. Its cursors go before the engine
        // does, and the second raise of m_generation keeps statements of this short connection out
        // of the pool.
        finalizeKept();
        m_levels.clear();
        m_engine->close();
        ++m_generation;
        throw;
    }
}

void Connection::disconnect()
{
    if (!m_engine || !m_engine->isOpen())
        return;
    // Runs while the engine is open and m_generation unchanged: statements ended by the handler
    // still return to the pool, which the next step empties.
    if (beforeDisconnect)
        beforeDisconnect();
    finalizeKept();
    m_levels.clear();
    m_engine->close();
    ++m_generation;
    forgetTableInfo();
}

std::unique_ptr<Cursor> Connection::takePrepared(const QByteArray &sql)
{
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        if (it->first == sql) {
            std::unique_ptr<Cursor> c = std::move(it->second);
            // A reverse iterator's base() is one past its element, so next(it).base() is the entry
            // just found. Taking it out of the list means that no second statement can get the
            // same cursor.
            m_kept.erase(std::next(it).base());
            return c;
        }
    }
    return nullptr;
}

void Connection::keepPrepared(QByteArray sql, std::unique_ptr<Cursor> cursor)
{
    // Enough for the sets of one window and their lookups; the oldest goes first.
    constexpr size_t MaxKept = 48;
    if (!m_engine->isOpen())
        return;
    if (m_kept.size() >= MaxKept)
        m_kept.erase(m_kept.begin());
    m_kept.emplace_back(std::move(sql), std::move(cursor));
}

void Connection::finalizeKept()
{
    m_kept.clear();
}

void Connection::exec(const QString &sql)
{
    ensureConnected();
    forgetTableInfo();
    m_engine->exec(sql);
}

qint64 Connection::lastInsertRowId() const
{
    return m_engine->isOpen() ? m_engine->lastInsertId() : 0;
}

int Connection::changes() const
{
    return m_engine->isOpen() ? m_engine->changes() : 0;
}

quint64 Connection::othersChangeCounter() const
{
    ensureConnected();
    return m_engine->othersChangeCounter();
}

Connection::TableInfo Connection::tableInfo(const QString &table) const
{
    const auto found = m_tableInfo.constFind(table);
    if (found != m_tableInfo.cend())
        return *found;
    ensureConnected();
    TableInfo info;
    int keys = 0;
    QString key;
    for (const ColumnInfo &c : m_engine->tableColumns(table)) {
        info.columns << c.name;
        if (c.key) {
            ++keys;
            if (c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                key = c.name;
        }
    }
    // Only a sole primary key column declared INTEGER counts: a key of an INTEGER and a TEXT
    // column gives keys = 2 and no name, and a single BIGINT key gives none either.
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
    ensureConnected();
    m_engine->backupTo(path, afterStep, pagesPerStep);
}

// ---------------------------------------------------------------- transactions

void Connection::onRollback(std::function<void()> undo)
{
    if (!m_levels.empty())
        m_levels.back().undo.push_back(std::move(undo));
}

void Connection::beginLevel()
{
    ensureConnected();
    Level level;
    if (m_levels.empty()) {
        m_engine->begin();
    } else {
        // The second level is fb_1, the third fb_2. A level is pushed only after the engine
        // accepted it, so a throw leaves the stack as it was.
        level.savepoint = "fb_" + QByteArray::number(m_levels.size());
        m_engine->savepoint(level.savepoint);
    }
    m_levels.push_back(std::move(level));
}

void Connection::commitLevel()
{
    if (m_levels.empty()) // the connection was closed under the unit: nothing is left to keep
        return;
    Level &level = m_levels.back();
    if (level.savepoint.isEmpty()) {
        m_engine->commit(); // a refused commit (busy) throws and the destructor rolls back
        m_levels.pop_back();
        return;
    }
    m_engine->release(level.savepoint);
    // A later rollback of the enclosing level undoes this level's work too.
    std::vector<std::function<void()>> undo = std::move(level.undo);
    // The actions were moved out first, as this destroys what `level` refers to. An enclosing
    // level exists, because only a nested one has a savepoint name.
    m_levels.pop_back();
    auto &outer = m_levels.back().undo;
    std::move(undo.begin(), undo.end(), std::back_inserter(outer));
}

void Connection::rollbackLevel() noexcept
{
    if (m_levels.empty())
        return;
    Level level = std::move(m_levels.back());
    m_levels.pop_back();
    try {
        if (m_engine->isOpen()) {
            if (level.savepoint.isEmpty())
                m_engine->rollback();
            else
                m_engine->rollbackTo(level.savepoint);
        }
    } catch (const DbError &) {
        // The engine has already ended a transaction it could not keep (a full disk,
        // an I/O error): nothing of it is stored either way.
    }
    for (auto it = level.undo.rbegin(); it != level.undo.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // Undoing only moves rows in memory; it has nothing to fail on.
        }
    }
}

Transaction::Transaction(Connection &c) : m_c(c)
{
    m_c.beginLevel();
}

Transaction::~Transaction()
{
    if (m_open)
        m_c.rollbackLevel();
}

void Transaction::commit()
{
    if (!m_open)
        return;
    m_c.commitLevel();
    // Reached only when the commit went through; after a throw m_open stays true and the
    // destructor rolls back.
    m_open = false;
}

} // namespace fb
