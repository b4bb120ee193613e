/*
 * Runs SQL straight through SQLite's C API on one read-write connection that the object owns from
 * construction to destruction. One-off reads prepare and finalize their own statement, while
 * recorded steps take theirs from a cache that lives as long as the connection. Both bind values
 * through one function and step through engineStepAll(), and a failed prepare or step in either
 * surfaces as std::runtime_error with the engine's message.
 */
#include "Bare.h"

#include "platform/db/Engine.h"
#include "platform/db/sqlite/SqliteEngine.h"

#include <QDateTime>
#include <QHash>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void bindValue(sqlite3_stmt *st, int i, const QVariant &v)
{
    // Nulls are taken out first, whatever their type: a null QString would otherwise reach the
    // default branch and be bound as empty text.
    if (v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        sqlite3_bind_int64(st, i, v.toLongLong());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(st, i, v.toDouble());
        return;
    case QMetaType::QDateTime: {
        const QByteArray t = v.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
        // The byte array dies with this block, before the statement is stepped, so
        // SQLITE_TRANSIENT makes the engine take its own copy.
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// The store file through the embedded engine's own API.
class BareFile final : public BareSide {
public:
    explicit BareFile(QString path) : m_path(std::move(path))
    {
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            // A failed open may still hand back a connection, and no destructor runs for a
            // constructor that throws, so it is closed here, after its message is copied.
            sqlite3_close(m_db);
            throw std::runtime_error("engine: " + msg);
        }
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ~BareFile() override
    {
        // Statements go before the connection: sqlite3_close() refuses with SQLITE_BUSY while one
        // is left unfinalized.
        for (auto it = m_prepared.begin(); it != m_prepared.end(); ++it)
            sqlite3_finalize(it.value());
        sqlite3_close(m_db);
    }
    BareFile(const BareFile &) = delete;
    BareFile &operator=(const BareFile &) = delete;

    EngineRead read(const QString &sql, const std::vector<QVariant> &positional, const NamedParams &named) override
    {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalize(st, sqlite3_finalize);
        for (size_t i = 0; i < positional.size(); ++i)
            bindValue(st, int(i) + 1, positional[i]);
        // Bound second, so that a named value overwrites a positional one at the same index. A
        // name the text does not use gives index 0 and is passed over.
        for (const auto &[name, value] : named)
            if (const int i = sqlite3_bind_parameter_index(st, (u':' + name).toUtf8().constData()))
                bindValue(st, i, value);
        return engineStepAll(m_db, st);
    }

    QStringList row(const QString &sql) override
    {
        sqlite3_stmt *st = nullptr;
        QStringList out;
        // A failed prepare or step gives the same empty list as a result without rows. A NULL
        // column still adds a null string, so the columns after it keep their places.
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        sqlite3_finalize(st);
        return out;
    }

    void run(const std::vector<Step> &steps) override
    {
        for (const Step &s : steps) {
            if (!s.statement) {
                if (sqlite3_exec(m_db, s.sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
                continue;
            }
            sqlite3_stmt *st = prepared(s.sql);
            for (size_t i = 0; i < s.binds.size(); ++i)
                bindValue(st, int(i) + 1, s.binds[i]);
            const EngineRead e = engineStepAll(m_db, st);
            m_seen += e.checksum;
            // The engine refuses to bind to a stepped statement until it is reset. A reset keeps
            // the old values, so they are cleared as well, and a parameter the next step leaves
            // out is NULL.
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }

    QString store() const override { return m_path; }
    std::unique_ptr<fb::Engine> programEngine() const override { return fb::makeSqliteEngine(); }

private:
    sqlite3_stmt *prepared(const QByteArray &sql)
    {
        auto it = m_prepared.find(sql);
        if (it != m_prepared.end())
            return it.value();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
        // Stored only after a successful prepare; from here on the destructor is what finalizes
        // it.
        m_prepared.insert(sql, st);
        return st;
    }

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_prepared;
    uint64_t m_seen = 0;
};

} // namespace

std::unique_ptr<BareSide> makeBareFile(const QString &path)
{
    return std::make_unique<BareFile>(path);
}
