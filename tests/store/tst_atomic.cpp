// A save and the rows its rules write after it are stored together or not at all:
// an engine failing any one statement, or the program killed between two, leaves
// the store and the record sets as they were.
#include "DmFixture.h"
#include "FaultyEngine.h"

#include "platform/db/DbError.h"

#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace Qt::StringLiterals;
using fb::RecordSet;
using State = RecordSet::State;

namespace {

// Repair 10 has status 1 both in its own LSts and in its one history row, so moving it to 3 shows
// whether the two change together.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES (10, '2026-12-01 00:00:00', '10', 1, 1, 'X1', 1, 1);
INSERT INTO DvcStsHst(DvcStsID, Dvc, Dt, Sts) VALUES (100, 10, '2026-12-01 10:00:00', 1);
)SQL";

// What a rule is asked to do, as the card asks it.
enum class Rule { NewRepair, NewRepairHistoryOpen, StatusOfStoredRepair };

// Starts the rule's change; its post() is what must be whole.
RecordSet &start(TDM &dm, Rule rule)
{
    switch (rule) {
    // Opens the history first and then makes the same new repair as the next case, so the two
    // rules differ only in whether qrDvcStsHst is open during the save.
    case Rule::NewRepairHistoryOpen:
        dm.qrDvcStsHst.open();
        [[fallthrough]];
    case Rule::NewRepair:
        dm.qrDvc.append();
        dm.qrDvc.setValue(u"DvcTp"_s, 1);
        dm.qrDvc.setValue(u"Brnd"_s, 1);
        dm.qrDvc.setValue(u"DvcNm"_s, u"Ноутбук клиента"_s);
        return dm.qrDvc;
    case Rule::StatusOfStoredRepair:
        // Leaves qrDvc on repair 10, the row whose LSts the test reads before and after the second
        // save.
        if (!dm.qrDvc.locate(u"DvcID"_s, 10))
            throw std::runtime_error("no repair 10");
        dm.qrDvcStsHst.open();
        dm.qrDvcStsHst.append();
        dm.qrDvcStsHst.setValue(u"Sts"_s, 3);
        return dm.qrDvcStsHst;
    }
    throw std::logic_error("rule");
}

// Set by the parent test; the mere presence of the first one turns this executable into the child.
constexpr const char *ChildStore = "FIXBENCH_ATOMIC_CHILD_STORE";
constexpr const char *ChildKillAt = "FIXBENCH_ATOMIC_CHILD_KILL_AT";

// The child process: saves a new repair and is killed before its Nth write.
int runChild()
{
    const int killAt = qEnvironmentVariableIntValue(ChildKillAt);
    // SIGKILL cannot be caught, so no destructor or rollback gets to tidy up the store.
    Seat m(qEnvironmentVariable(ChildStore), std::make_unique<FaultyEngine>(killAt, [] { std::raise(SIGKILL); }));
    start(*m.dm, Rule::NewRepair).post();
    // Reached only if the kill never fired; the parent then sees a normal exit and fails.
    return 0;
}

} // namespace

// Lets QtTest carry a Rule in a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Rule)

class TestAtomic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedStatementLeavesAllAsItWas_data();
    void failedStatementLeavesAllAsItWas();
    void killedBetweenStatements_data();
    void killedBetweenStatements();
};

void TestAtomic::failedStatementLeavesAllAsItWas_data()
{
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<int>("writes"); // statements the whole rule writes
    QTest::newRow("new repair: the repair, its first status, its current status") << Rule::NewRepair << 3;
    QTest::newRow("new repair from the card, history shown") << Rule::NewRepairHistoryOpen << 3;
    QTest::newRow("a status of a stored repair and the repair's current status") << Rule::StatusOfStoredRepair << 2;
}

void TestAtomic::failedStatementLeavesAllAsItWas()
{
    QFETCH(Rule, rule);
    QFETCH(int, writes);
    // Each round has a fresh store and fails one later statement. With writes at 3, statements 1,
    // 2 and 3 fail in turn; a count set too high makes post() succeed and the test fail.
    for (int failAt = 1; failAt <= writes; ++failAt) {
        const QString step = u"failing write %1 of %2"_s.arg(failAt).arg(writes);
        TestStore store(QString::fromUtf8(Rows));
        auto owned = std::make_unique<FaultyEngine>(0);
        // The Seat takes ownership below, so this pointer is good only while m lives.
        FaultyEngine *engine = owned.get();
        Seat m(store.path(), std::move(owned));
        TDM &dm = *m.dm;
        const QString before = store.dump();
        RecordSet &set = start(dm, rule);
        // Taken after start(), so this is the state of the unsaved change, which a failed post()
        // must keep.
        const State stateBefore = set.state();
        const int dvcRows = dm.qrDvc.recordCount(), hstRows = dm.qrDvcStsHst.recordCount();
        const bool hstOpen = dm.qrDvcStsHst.isOpen();

        // The engine counts writes from its creation, so the target is relative to those already
        // made: after 4 earlier writes, failAt 2 fails the 6th.
        engine->setFailAt(engine->writes() + failAt);
        QVERIFY_THROWS_EXCEPTION(fb::DbError, set.post());

        QVERIFY2(store.dump() == before, qPrintable(step));
        QCOMPARE(set.state(), stateBefore);
        QCOMPARE(dm.qrDvc.recordCount(), dvcRows);
        QCOMPARE(dm.qrDvcStsHst.isOpen(), hstOpen);
        if (hstOpen)
            QCOMPARE(dm.qrDvcStsHst.recordCount(), hstRows);
        // A transaction left open here would swallow the second post().
        QCOMPARE(dm.DB.inTransaction(), false);
        if (rule == Rule::StatusOfStoredRepair) {
            // The typed status 3 survives in the history row, while the repair still shows the
            // stored 1.
            QCOMPARE(set.value(u"Sts"_s).toLongLong(), 3);
            QCOMPARE(dm.qrDvc.value(u"LSts"_s).toLongLong(), 1);
        } else {
            QCOMPARE(set.value(u"DvcNm"_s).toString(), u"Ноутбук клиента"_s);
            // The repair was not stored, so it must not hold a key.
            QVERIFY(set.isNull(u"DvcID"_s));
        }

        // What was typed is still there: saving again stores all of it once.
        engine->setFailAt(0);
        set.post();
        QCOMPARE(set.state(), State::Browse);
        if (rule == Rule::StatusOfStoredRepair) {
            QCOMPARE(store.scalar(u"SELECT LSts FROM Dvc WHERE DvcID = 10"_s), u"3"_s);
            QCOMPARE(dm.qrDvc.value(u"LSts"_s).toLongLong(), 3);
        } else {
            // One repair with status 1: a second row would mean the failed attempt had left
            // something behind.
            QCOMPARE(store.scalar(u"SELECT count(*) || '|' || max(LSts) FROM Dvc WHERE DvcNm = 'Ноутбук клиента'"_s),
                     u"1|1"_s);
            QCOMPARE(store.scalar(u"SELECT count(*) FROM DvcStsHst h JOIN Dvc d ON d.DvcID = h.Dvc "
                                  "WHERE d.DvcNm = 'Ноутбук клиента'"_s),
                     u"1"_s);
        }
        // The failure reached the caller as an exception, and no dialog reported a problem.
        QVERIFY(m.dialogs.problems().isEmpty());
    }
}

void TestAtomic::killedBetweenStatements_data()
{
    // The numbers follow the order of a new repair's three writes; the kill comes before the
    // numbered one.
    QTest::addColumn<int>("killAt");
    QTest::newRow("before the repair") << 1;
    QTest::newRow("after the repair, before its first status") << 2;
    QTest::newRow("after the first status, before the repair's current status") << 3;
}

void TestAtomic::killedBetweenStatements()
{
    QFETCH(int, killAt);
    TestStore store(QString::fromUtf8(Rows));
    const QString before = store.dump();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildStore), store.path());
    env.insert(QString::fromLatin1(ChildKillAt), QString::number(killAt));
    child.setProcessEnvironment(env);
    // Runs this same executable again; main() sees the variable and goes to runChild().
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    // Proves the child died by the signal, not by finishing its save.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The next program to open the store finds it whole, as it was.
    Seat after(store.path());
    if (!TestStore::onServer())
        QCOMPARE(store.scalar(u"PRAGMA integrity_check"_s), u"ok"_s);
    // A sound file could still hold half a save, so the contents are compared too.
    QCOMPARE(store.dump(), before);
}

int main(int argc, char **argv)
{
    // Checked before any test runs; otherwise the child would run the tests and start children of
    // its own.
    if (qEnvironmentVariableIsSet(ChildStore)) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QCoreApplication app(argc, argv);
    TestAtomic t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_atomic.moc"
