#include "PostBench.h"

#include "platform/db/Engine.h"
#include "platform/db/sqlite/SqliteEngine.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include <QHash>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 3;
constexpr int Orders = 1000;
constexpr int Lines = 500;
volatile uint64_t g_seen = 0;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One thing our side asked of the engine: a statement run with its values, or a step
// of a transaction (BEGIN IMMEDIATE, COMMIT, SAVEPOINT x, ...).
struct Step {
    QByteArray sql;
    std::vector<QVariant> binds; // by 1-based index; empty for a transaction step
    bool statement = false;
};

// The embedded engine, writing down every statement it runs.
class RecordingEngine final : public fb::Engine {
public:
    explicit RecordingEngine(std::vector<Step> &log) : m_inner(fb::makeSqliteEngine()), m_log(log) {}

    void open(const QString &database, int busyTimeoutMs) override { m_inner->open(database, busyTimeoutMs); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    std::unique_ptr<fb::Cursor> prepare(const QByteArray &sql) override
    {
        return std::make_unique<Cursor>(m_inner->prepare(sql), sql, *this);
    }
    void exec(const QString &sql) override { m_inner->exec(sql); }
    qint64 lastInsertId() const override { return m_inner->lastInsertId(); }
    int changes() const override { return m_inner->changes(); }
    std::vector<fb::ColumnInfo> tableColumns(const QString &table) override { return m_inner->tableColumns(table); }
    void begin() override
    {
        note("BEGIN IMMEDIATE");
        m_inner->begin();
    }
    void commit() override
    {
        note("COMMIT");
        m_inner->commit();
    }
    void rollback() override
    {
        note("ROLLBACK");
        m_inner->rollback();
    }
    void savepoint(const QByteArray &name) override
    {
        note("SAVEPOINT " + name);
        m_inner->savepoint(name);
    }
    void release(const QByteArray &name) override
    {
        note("RELEASE " + name);
        m_inner->release(name);
    }
    void rollbackTo(const QByteArray &name) override
    {
        note("ROLLBACK TO " + name);
        note("RELEASE " + name);
        m_inner->rollbackTo(name);
    }
    quint64 othersChangeCounter() override { return m_inner->othersChangeCounter(); }
    void backupTo(const QString &path, const std::function<void(int, int)> &afterStep, int pagesPerStep) override
    {
        m_inner->backupTo(path, afterStep, pagesPerStep);
    }
    bool recording = false;

private:
    class Cursor final : public fb::Cursor {
    public:
        Cursor(std::unique_ptr<fb::Cursor> inner, QByteArray sql, RecordingEngine &engine)
            : m_inner(std::move(inner)), m_sql(std::move(sql)), m_engine(engine)
        {
        }
        int parameterCount() const override { return m_inner->parameterCount(); }
        QString parameterName(int index) const override { return m_inner->parameterName(index); }
        void bind(int index, const QVariant &value) override
        {
            if (size_t(index) > m_binds.size())
                m_binds.resize(size_t(index));
            m_binds[size_t(index - 1)] = value;
            m_inner->bind(index, value);
        }
        bool step() override
        {
            if (!m_stepped && m_engine.recording)
                m_engine.m_log.push_back({m_sql, m_binds, true});
            m_stepped = true;
            return m_inner->step();
        }
        void reset() override
        {
            m_stepped = false;
            m_binds.clear();
            m_inner->reset();
        }
        int columnCount() const override { return m_inner->columnCount(); }
        QString columnName(int col) const override { return m_inner->columnName(col); }
        QString declaredType(int col) const override { return m_inner->declaredType(col); }
        fb::Cell cell(int col) const override { return m_inner->cell(col); }

    private:
        std::unique_ptr<fb::Cursor> m_inner;
        QByteArray m_sql;
        RecordingEngine &m_engine;
        std::vector<QVariant> m_binds;
        bool m_stepped = false;
    };

    void note(const QByteArray &sql)
    {
        if (recording)
            m_log.push_back({sql, {}, false});
    }

    std::unique_ptr<fb::Engine> m_inner;
    std::vector<Step> &m_log;
};

// The bare engine running recorded steps: each statement prepared once, bound, stepped
// to its end with every column of every row read.
class Replayer {
public:
    explicit Replayer(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("engine: cannot open the store");
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ~Replayer()
    {
        for (auto it = m_prepared.begin(); it != m_prepared.end(); ++it)
            sqlite3_finalize(it.value());
        sqlite3_close(m_db);
    }
    Replayer(const Replayer &) = delete;
    Replayer &operator=(const Replayer &) = delete;
    sqlite3 *handle() const { return m_db; }

    void run(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            if (!s.statement) {
                if (sqlite3_exec(m_db, s.sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                    throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
                continue;
            }
            sqlite3_stmt *st = prepared(s.sql);
            for (size_t i = 0; i < s.binds.size(); ++i)
                bind(st, int(i) + 1, s.binds[i]);
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                    if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                        g_seen = g_seen + uint64_t(sqlite3_column_bytes(st, c));
                    else
                        g_seen = g_seen + uint64_t(sqlite3_column_int64(st, c));
                }
            }
            if (rc != SQLITE_DONE)
                throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }

private:
    sqlite3_stmt *prepared(const QByteArray &sql)
    {
        auto it = m_prepared.find(sql);
        if (it != m_prepared.end())
            return it.value();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
        m_prepared.insert(sql, st);
        return st;
    }

    static void bind(sqlite3_stmt *st, int i, const QVariant &v)
    {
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
            const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
            sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            return;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }

    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_prepared;
};

// A data module of its own, on the given engine.
struct Module {
    Module(const QString &path, std::unique_ptr<fb::Engine> engine)
    {
        login.applyAdminRule();
        dm = std::make_unique<TDM>(login, dialogs);
        if (engine)
            dm->DB.setEngine(std::move(engine));
        dm->DBPath = path;
        dm->OpenDatabase();
    }
    LoginState login;
    fb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

int64_t scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

// New orders as the card's OK stores them: the order with its first status, then its number.
void postOrders(TDM &dm)
{
    fb::RecordSet &d = dm.qrDvc;
    for (int i = 0; i < Orders; ++i) {
        d.append();
        d.setValue(QStringLiteral("DvcTp"), 1);
        d.setValue(QStringLiteral("Brnd"), 1);
        d.setValue(QStringLiteral("DvcNm"), QStringLiteral("Модель для замера"));
        d.setValue(QStringLiteral("ClntNm"), QStringLiteral("Клиент для замера"));
        d.setValue(QStringLiteral("ClntTel"), QStringLiteral("+7 (900) 000-00-00"));
        d.post();
        d.edit();
        d.setValue(QStringLiteral("N"), QString::number(d.value(QStringLiteral("DvcID")).toLongLong()));
        d.post();
    }
}

// A works line and a material line added to the current order, `Lines` times.
void postLines(TDM &dm, int64_t work, int64_t material)
{
    for (int i = 0; i < Lines; ++i) {
        fb::RecordSet &w = dm.qrDvcWrk;
        w.append();
        w.setValue(QStringLiteral("Wrk"), qint64(work));
        w.setValue(QStringLiteral("Prc"), 150.5);
        w.post();
        fb::RecordSet &m = dm.qrDvc_TmcMv;
        m.append();
        m.setValue(QStringLiteral("TMC"), qint64(material));
        m.setValue(QStringLiteral("Qnt"), 1);
        m.setValue(QStringLiteral("PrcIn"), 10.0);
        m.setValue(QStringLiteral("PrcOut"), 15.0);
        m.post();
    }
}

struct Times {
    double ours = std::numeric_limits<double>::infinity();
    double engine = std::numeric_limits<double>::infinity();
};

void report(const char *name, int64_t rows, const Times &t)
{
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f\n", name, (long long)rows, t.ours, t.engine,
                t.ours / t.engine);
    std::fflush(stdout);
}

// Records one run of `work` (untimed), then times fresh runs of it against the replay of
// what was recorded. `prepare` readies a module before `work` runs (entering a card);
// `rewind` puts the recorded rows back as the recording found them before each replay,
// so that its updates find what they expect and write as ours did.
Times measure(const QString &path, const std::function<void(TDM &)> &prepare, const std::function<void(TDM &)> &work,
              const std::function<void(sqlite3 *)> &rewind = {})
{
    std::vector<Step> log;
    {
        auto engine = std::make_unique<RecordingEngine>(log);
        RecordingEngine *rec = engine.get();
        Module m(path, std::move(engine));
        prepare(*m.dm);
        rec->recording = true;
        work(*m.dm);
        rec->recording = false;
    }
    Times t;
    Replayer engine(path);
    // The side that goes first changes from run to run: the disk's flushes vary.
    for (int run = 0; run < 2 * Runs; ++run) {
        if (run % 2 == (run / 2) % 2) {
            Module m(path, nullptr);
            prepare(*m.dm);
            const auto t0 = Clock::now();
            work(*m.dm);
            t.ours = std::min(t.ours, msSince(t0));
            if (!m.dialogs.shown().empty())
                throw std::runtime_error("unexpected message: " +
                                         m.dialogs.texts().join(QStringLiteral(" | ")).toStdString());
        } else {
            if (rewind)
                rewind(engine.handle());
            const auto t0 = Clock::now();
            engine.run(log);
            t.engine = std::min(t.engine, msSince(t0));
        }
    }
    return t;
}

} // namespace

void postBench(const QString &path, const std::function<bool(const char *)> &wanted)
{
    if (!wanted("post_order") && !wanted("post_line"))
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("engine: cannot open the store");
    const auto closeDb = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>(db, sqlite3_close);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    const int64_t lastOrder = scalar(db, "SELECT coalesce(max(DvcID), 0) FROM Dvc");
    const int64_t lastWork = scalar(db, "SELECT coalesce(max(DvcWrkID), 0) FROM DvcWrk");
    const int64_t lastMove = scalar(db, "SELECT coalesce(max(TMCMvID), 0) FROM TMCMv");
    const int64_t lastDoc = scalar(db, "SELECT coalesce(max(TMCDocID), 0) FROM TMCDoc");
    const int64_t work = scalar(db, "SELECT min(WrkID) FROM Wrk WHERE IsFld = 0");
    const int64_t material = scalar(db, "SELECT min(TMCID) FROM TMC WHERE IsFld = 0");
    // The order the lines go to: the newest with a write-off, so the card holds lines already.
    const int64_t order = scalar(db, "SELECT max(Dvc) FROM TMCDoc WHERE MvTp = 0 AND Dvc IS NOT NULL");

    const auto nothing = [](TDM &) {};
    // The recording made the orders after the last one; the replay numbers them again.
    const auto unnumber = [lastOrder](sqlite3 *engine) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(engine, "UPDATE Dvc SET N = NULL WHERE DvcID > ? AND DvcID <= ?", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, lastOrder);
        sqlite3_bind_int64(st, 2, lastOrder + Orders);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(engine));
    };
    if (wanted("post_order"))
        report("post_order", Orders, measure(path, nothing, postOrders, unnumber));
    if (wanted("post_line") && order && work && material) {
        const auto enterCard = [order](TDM &dm) {
            if (!dm.qrDvc.locate(QStringLiteral("DvcID"), qint64(order)))
                throw std::runtime_error("post_line: no order to add lines to");
            dm.qrDvcWrk.open();
            dm.qrDvc_TMCDoc.open();
            dm.qrDvc_TmcMv.open();
        };
        report("post_line", 2 * Lines, measure(path, enterCard, [&](TDM &dm) { postLines(dm, work, material); }));
    }

    // What was made here goes again, so the other operations see the store as it was.
    const std::pair<const char *, int64_t> made[] = {{"DELETE FROM TMCMv WHERE TMCMvID > ?", lastMove},
                                                     {"DELETE FROM DvcWrk WHERE DvcWrkID > ?", lastWork},
                                                     {"DELETE FROM TMCDoc WHERE TMCDocID > ?", lastDoc},
                                                     {"DELETE FROM Dvc WHERE DvcID > ?", lastOrder}};
    for (const auto &[sql, last] : made) {
        sqlite3_stmt *st = nullptr;
        const bool done = sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
                          sqlite3_bind_int64(st, 1, last) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (!done)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(db));
    }
}
