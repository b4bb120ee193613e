/*
 * Times the saving of orders and order lines through the program's data module against the bare
 * engine replaying the same statements. One untimed run goes through RecordingEngine, which logs
 * the statements and transaction steps; measure then alternates timed runs in a new Module with
 * timed replays of that log, keeping the fastest of each side. postBench reads the highest ids
 * before anything is written, because both the reset of order numbers between replays and the
 * deletes at the end work on the rows above those ids.
 */
#include "PostBench.h"

#include "Bare.h"
#include "Measure.h"

#include "platform/db/Engine.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include <QHash>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::Clock;
using bench::msSince;
using bench::Runs;
// Besides the loop count this is the width of the id range that postBench resets before a replay,
// so the two must stay the same number.
constexpr int Orders = 1000;
constexpr int Lines = 500;

// The program's engine, writing down every statement it runs; the transaction's steps
// in words both engines take.
class RecordingEngine final : public fb::Engine {
public:
    // The log is held by reference and must outlive the engine; measure declares it outside the
    // block that holds the recording module.
    RecordingEngine(std::unique_ptr<fb::Engine> inner, std::vector<Step> &log) : m_inner(std::move(inner)), m_log(log)
    {
    }

    void open(const QString &database, int busyTimeoutMs) override { m_inner->open(database, busyTimeoutMs); }
    void close() override { m_inner->close(); }
    bool isOpen() const override { return m_inner->isOpen(); }
    bool isServer() const override { return m_inner->isServer(); }
    int notificationSocket() const override { return m_inner->notificationSocket(); }
    std::unique_ptr<fb::BulkLoad> bulkLoad(const QString &table, const QStringList &columns) override
    {
        return m_inner->bulkLoad(table, columns);
    }
    // The cursor keeps its own copy of the SQL for the log and a reference to this engine, so it
    // must not outlive it.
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
        // For the store file the log takes BEGIN IMMEDIATE, which in SQLite takes the write lock
        // at once; a server gets the plain BEGIN.
        note(m_inner->isServer() ? "BEGIN" : "BEGIN IMMEDIATE");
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
        note("RELEASE SAVEPOINT " + name);
        m_inner->release(name);
    }
    void rollbackTo(const QByteArray &name) override
    {
        // In SQL, rolling back to a savepoint undoes the work but leaves the savepoint open, so
        // the one call is logged as two steps, the second closing it.
        note("ROLLBACK TO SAVEPOINT " + name);
        note("RELEASE SAVEPOINT " + name);
        m_inner->rollbackTo(name);
    }
    quint64 othersChangeCounter() override { return m_inner->othersChangeCounter(); }
    void backupTo(const QString &path, const std::function<void(int, int)> &afterStep, int pagesPerStep) override
    {
        m_inner->backupTo(path, afterStep, pagesPerStep);
    }
    // Off until measure turns it on, so that opening the store and entering the card leave nothing
    // in the log.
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
            // Parameters count from 1 and the list from 0. Binding number 3 first makes the list
            // three long, with the first two values null until they are bound.
            if (size_t(index) > m_binds.size())
                m_binds.resize(size_t(index));
            m_binds[size_t(index - 1)] = value;
            m_inner->bind(index, value);
        }
        bool step() override
        {
            // The statement is logged at its first step, when its values are bound. Further steps
            // fetch more rows of the same execution and must not log it again.
            if (!m_stepped && m_engine.recording)
                m_engine.m_log.push_back({m_sql, m_binds, true});
            m_stepped = true;
            return m_inner->step();
        }
        void reset() override
        {
            // After a reset the next step counts as a new execution and is logged again, with just
            // the values bound since.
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

// A data module of its own, on the given engine.
struct Module {
    Module(const QString &store, std::unique_ptr<fb::Engine> engine)
    {
        // The login is set up before the data module is built on it, and the engine and path are
        // in place before OpenDatabase uses them.
        login.applyAdminRule();
        dm = std::make_unique<TDM>(login, dialogs);
        dm->DB.setEngine(std::move(engine));
        dm->DBPath = store;
        dm->OpenDatabase();
    }
    // Members are destroyed in reverse order, so the data module goes before the login and the
    // dialogs it was built with.
    LoginState login;
    fb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

// A NULL becomes 0, which postBench takes to mean that no such row exists.
int64_t scalar(BareSide &bare, const QString &sql)
{
    return bare.row(sql).value(0).toLongLong();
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
        // The number is the order's own id, known only once the first post has stored the row.
        // Each order therefore costs an insert and then an update: the one stored as 5001 gets N
        // "5001".
        d.edit();
        d.setValue(QStringLiteral("N"), QString::number(d.value(QStringLiteral("DvcID")).toLongLong()));
        d.post();
    }
}

// A works line and a material line added to the current order, `Lines` times.
void postLines(TDM &dm, int64_t work, int64_t material)
{
    // Needs the order located and its line sets open, as enterCard leaves them. Each pass adds two
    // rows, so the result is reported as 2 * Lines, or 1,000 rows.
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
    // Starting from infinity lets the first run's time replace it through std::min.
    double ours = std::numeric_limits<double>::infinity();
    double engine = std::numeric_limits<double>::infinity();
};

void report(const char *name, int64_t rows, const Times &t)
{
    // A ratio above 1 means our side was slower: 300 ms against 200 ms prints 1.50.
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f\n", name, (long long)rows, t.ours, t.engine,
                t.ours / t.engine);
    std::fflush(stdout);
}

// Records one run of `work` (untimed), then times fresh runs of it against the replay of
// what was recorded. `prepare` readies a module before `work` runs (entering a card);
// `rewind` puts the recorded rows back as the recording found them before each replay,
// so that its updates find what they expect and write as ours did.
Times measure(BareSide &bare, const std::function<void(TDM &)> &prepare, const std::function<void(TDM &)> &work,
              const std::function<void()> &rewind = {})
{
    std::vector<Step> log;
    {
        auto engine = std::make_unique<RecordingEngine>(bare.programEngine(), log);
        // Ownership of the engine moves into the module, so this pointer is kept to switch
        // recording on and off; it is valid only while the module lives.
        RecordingEngine *rec = engine.get();
        Module m(bare.store(), std::move(engine));
        prepare(*m.dm);
        rec->recording = true;
        work(*m.dm);
        // Recording stops before the module is destroyed, so that nothing run while closing is
        // replayed.
        rec->recording = false;
    }
    Times t;
    // The side that goes first changes from run to run: the disk's flushes vary.
    for (int run = 0; run < 2 * Runs; ++run) {
        // The order is ours, engine, engine, ours, and then again from the start. Each pair of
        // runs holds one of each side, so both are timed Runs times.
        if (run % 2 == (run / 2) % 2) {
            // Opening the store and preparing the card happen before the clock starts; only the
            // work itself is timed.
            Module m(bare.store(), bare.programEngine());
            prepare(*m.dm);
            const auto t0 = Clock::now();
            work(*m.dm);
            t.ours = std::min(t.ours, msSince(t0));
            // A message shown means the program did not simply save the rows, so the time would
            // not compare with the replay. The texts go into the error.
            if (!m.dialogs.shown().empty())
                throw std::runtime_error("unexpected message: " +
                                         m.dialogs.texts().join(QStringLiteral(" | ")).toStdString());
        } else {
            // The reset is done before the clock starts, so its cost does not count against the
            // engine.
            if (rewind)
                rewind();
            const auto t0 = Clock::now();
            bare.run(log);
            t.engine = std::min(t.engine, msSince(t0));
        }
    }
    return t;
}

} // namespace

void postBench(BareSide &bare, const std::function<bool(const char *)> &wanted)
{
    if (!wanted("post_order") && !wanted("post_line"))
        return;
    // An empty table gives 0, and the later condition "id > 0" then covers every row added here.
    const int64_t lastOrder = scalar(bare, u"SELECT coalesce(max(DvcID), 0) FROM Dvc"_s);
    const int64_t lastWork = scalar(bare, u"SELECT coalesce(max(DvcWrkID), 0) FROM DvcWrk"_s);
    const int64_t lastMove = scalar(bare, u"SELECT coalesce(max(TMCMvID), 0) FROM TMCMv"_s);
    const int64_t lastDoc = scalar(bare, u"SELECT coalesce(max(TMCDocID), 0) FROM TMCDoc"_s);
    // With no matching row min gives NULL, read as 0, and post_line is then skipped.
    const int64_t work = scalar(bare, u"SELECT min(WrkID) FROM Wrk WHERE IsFld = 0"_s);
    const int64_t material = scalar(bare, u"SELECT min(TMCID) FROM TMC WHERE IsFld = 0"_s);
    // The order the lines go to: the newest with a write-off, so the card holds lines already.
    const int64_t order = scalar(bare, u"SELECT max(Dvc) FROM TMCDoc WHERE MvTp = 0 AND Dvc IS NOT NULL"_s);

    const auto nothing = [](TDM &) {};
    // The recording made the orders after the last one; the replay numbers them again.
    const auto unnumber = [&bare, lastOrder] {
        // With 5000 as the last order before the benchmark, this clears N for 5001 to 6000, the
        // recorded orders, and leaves the older ones alone.
        bare.run({Step{"UPDATE Dvc SET N = NULL WHERE DvcID > ? AND DvcID <= ?",
                       {qlonglong(lastOrder), qlonglong(lastOrder + Orders)},
                       true}});
    };
    if (wanted("post_order"))
        report("post_order", Orders, measure(bare, nothing, postOrders, unnumber));
    if (wanted("post_line") && order && work && material) {
        const auto enterCard = [order](TDM &dm) {
            // The order must be current before its line sets are opened, since postLines adds to
            // whichever order is current.
            if (!dm.qrDvc.locate(QStringLiteral("DvcID"), qint64(order)))
                throw std::runtime_error("post_line: no order to add lines to");
            dm.qrDvcWrk.open();
            dm.qrDvc_TMCDoc.open();
            dm.qrDvc_TmcMv.open();
        };
        // No reset is passed: postLines appends rows and edits none.
        report("post_line", 2 * Lines, measure(bare, enterCard, [&](TDM &dm) { postLines(dm, work, material); }));
    }

    // What was made here goes again, so the other operations see the store as it was.
    const std::pair<const char *, int64_t> made[] = {{"DELETE FROM TMCMv WHERE TMCMvID > ?", lastMove},
                                                     {"DELETE FROM DvcWrk WHERE DvcWrkID > ?", lastWork},
                                                     {"DELETE FROM TMCDoc WHERE TMCDocID > ?", lastDoc},
                                                     {"DELETE FROM Dvc WHERE DvcID > ?", lastOrder}};
    // Rows that refer to others go first: TMCMv names its TMCDoc, and DvcWrk and TMCDoc name their
    // Dvc. The ranges take in the rows of the recording, the timed runs and the replays alike.
    for (const auto &[sql, last] : made)
        bare.run({Step{sql, {qlonglong(last)}, true}});
}
