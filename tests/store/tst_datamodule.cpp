// The data module on a real store: the sets it opens, their links and its own small rules.
#include "TestStore.h"

#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/frm_DM.h"

#include "platform/db/Connection.h"
#include <QtTest>
#include <limits>

namespace {

// One repair with a status, a work and a materials document with a line; a receipt for the material.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Пайка', 150.5, 0, 0);
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES (10, '2026-12-01 00:00:00', '10', 1, 1, 'X1', 1, 1);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES (11, '2026-12-02 00:00:00', '11', 1, 1, 'X2', 2, 1);
INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (10, '2026-12-01 10:00:00', 1);
INSERT INTO DvcWrk(Dvc, Wrk, Prc, Qnt) VALUES (10, 1, 150.5, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (5, 10, 0, '2026-12-01 00:00:00', 'P-10');
INSERT INTO TMCMv(TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (1, 2, 10, 15, 5);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (6, NULL, 1, '2026-11-01 00:00:00', '77');
INSERT INTO TMCMv(TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (1, 10, 10, 15, 6);
)SQL";

} // namespace

// Qt Test runs init before and cleanup after each test function and each of its data rows, so a
// test starts from freshly seeded rows and may change the store freely. A test queues the answer
// to a dialog before the call that shows it, then compares the module's sets with the store read
// directly through m_store.
class TestDataModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensTheTwelveSetsInOrder();
    void refreshChecksTheVersionAgain();
    void shopOwnRowCannotBeAddedOrRemoved();
    void newDetailRowsCarryTheirMasterKey_data();
    void newDetailRowsCarryTheirMasterKey();
    void lookupOfAMissingStatusIsEmpty();
    void newRepairWithoutStatusIsStored();
    void warehouseQueriesRead();
    void conversions_data();
    void conversions();
    void lockedStoreGivesTheEngineText();

private:
    // Members are destroyed in reverse order. The module is built from the login and the dialogs
    // and attached to the store, so it is declared last in order to go first.
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
};

void TestDataModule::init()
{
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // Attaching has to come before OpenDatabase, which then opens this test's store and reads the
    // seeded rows.
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
}

void TestDataModule::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // An answer still queued means that an expected dialog never appeared, which fails the test
    // even if its own checks passed.
    QCOMPARE(m_dialogs->pending(), 0);
    // The next init replaces the store, the login and the dialogs before it builds a new module,
    // so the old module has to be gone by then.
    m_dm.reset();
}

void TestDataModule::opensTheTwelveSetsInOrder()
{
    // Names are gathered in the order of allSets(), so the single comparison covers both which
    // sets are open and their sequence in that list. The detail sets are absent because they are
    // opened on demand.
    const QStringList open = [this] {
        QStringList names;
        for (fb::RecordSet *s : m_dm->allSets())
            if (s->isOpen())
                names << s->name();
        return names;
    }();
    QCOMPARE(open, QStringList({"tbUsr", "tbMvTp", "tbCmpl", "tbClnt", "tbSelf", "tbTMC", "tbBrnd", "tbDmg", "tbDvcTp",
                                "tbDvcSts", "tbWrk", "qrDvc"}));
    // Newest repair first; the shop's own row is kept out of the clients and is alone in tbSelf.
    QCOMPARE(m_dm->qrDvc.value("DvcID").toLongLong(), 11);
    QCOMPARE(m_dm->qrDvc.text("luStsNm"), QStringLiteral("На согласовании"));
    QCOMPARE(m_dm->tbSelf.recordCount(), 1);
    QCOMPARE(m_dm->tbClnt.recordCount(), 0);
    // Rows inserts no statuses, so these seven come with the new store.
    QCOMPARE(m_dm->tbDvcSts.recordCount(), 7);
}

void TestDataModule::refreshChecksTheVersionAgain()
{
    m_dm->CloseDatabase();
    m_dm->OpenDatabase();
    QCOMPARE(m_dm->qrDvc.recordCount(), 2);

    // The version is changed while the module is still connected. Nothing notices until the next
    // OpenDatabase, which shows the message, throws ExitRequest and must leave no connection
    // behind.
    m_store->exec("UPDATE DBInfo SET DBVer = '20991231';");
    m_dm->CloseDatabase();
    m_dialogs->expect(fb::MsgResult::Ok, QStringLiteral("Неверная версия БД."));
    QVERIFY_THROWS_EXCEPTION(fb::ExitRequest, m_dm->OpenDatabase());
    QVERIFY(!m_dm->DB.isConnected());
    QCOMPARE(m_dialogs->shown().back().caption, QStringLiteral("Fixbench"));
}

void TestDataModule::shopOwnRowCannotBeAddedOrRemoved()
{
    QVERIFY_THROWS_EXCEPTION(fb::Abort, m_dm->tbSelf.insert());
    QCOMPARE(m_dm->tbSelf.state(), fb::RecordSet::State::Browse);
    QCOMPARE(m_dm->tbSelf.recordCount(), 1);
    // Caught by hand, unlike the insert above, because the exception's text is checked too. QFAIL
    // covers the case where no exception comes.
    try {
        m_dm->tbSelf.remove();
        QFAIL("the delete went through");
    } catch (const fb::Abort &a) {
        QCOMPARE(QString::fromLatin1(a.what()), QStringLiteral("Operation aborted"));
    }
    QCOMPARE(m_store->scalar("SELECT count(*) FROM Clnt WHERE slf = 1"), QStringLiteral("1"));
    // It can be edited.
    m_dm->tbSelf.edit();
    m_dm->tbSelf.setValue("Nm", QStringLiteral("Мастерская на Ленина"));
    m_dm->tbSelf.post();
    QCOMPARE(m_store->scalar("SELECT Nm FROM Clnt WHERE slf = 1"), QStringLiteral("Мастерская на Ленина"));
}

void TestDataModule::newDetailRowsCarryTheirMasterKey_data()
{
    // The first three sets take the key of repair 10. The two sets of lines take the key of
    // document 5, one through the repair's documents and the other through the warehouse document
    // list.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("linkField");
    QTest::addColumn<qlonglong>("expected");
    QTest::newRow("status history") << "qrDvcStsHst"
                                    << "Dvc" << 10LL;
    QTest::newRow("works") << "qrDvcWrk"
                           << "Dvc" << 10LL;
    QTest::newRow("repair documents") << "qrDvc_TMCDoc"
                                      << "Dvc" << 10LL;
    QTest::newRow("repair material lines") << "qrDvc_TmcMv"
                                           << "TMCDoc" << 5LL;
    QTest::newRow("warehouse lines") << "qrTMCDoc_Tbl"
                                     << "TMCDoc" << 5LL;
}

void TestDataModule::newDetailRowsCarryTheirMasterKey()
{
    QFETCH(QString, detail);
    QFETCH(QString, linkField);
    QFETCH(qlonglong, expected);

    // Both masters are placed before the details open, so each detail reads the rows of repair 10
    // or document 5. Rows holds exactly one such row for each of the five sets.
    QVERIFY(m_dm->qrDvc.locate("DvcID", 10));
    m_dm->qrTMCDocLst.open();
    QVERIFY(m_dm->qrTMCDocLst.locate("TMCDocID", 5));
    for (fb::RecordSet *s :
         {&m_dm->qrDvcStsHst, &m_dm->qrDvcWrk, &m_dm->qrDvc_TMCDoc, &m_dm->qrDvc_TmcMv, &m_dm->qrTMCDoc_Tbl})
        s->open();
    fb::RecordSet *set = nullptr;
    for (fb::RecordSet *s : m_dm->allSets())
        if (s->name() == detail)
            set = s;
    QVERIFY(set);
    QCOMPARE(set->recordCount(), 1);

    QVariant seen;
    // The link field is read inside afterInsert to show that the key is already there when the
    // insert handler runs, not filled in later by post.
    set->afterInsert = [&](fb::RecordSet &s) { seen = s.value(linkField); };
    set->append();
    QCOMPARE(seen.toLongLong(), expected);
    // The new row is dropped before the masters move, so the counts below cover stored rows only.
    set->cancel();

    // Moving the master re-reads the detail: the other repair has none of these rows.
    QVERIFY(m_dm->qrDvc.locate("DvcID", 11));
    QVERIFY(m_dm->qrTMCDocLst.locate("TMCDocID", 6));
    // Repair 11 has no statuses, works or documents, so four of the sets become empty. Document 6
    // has one line of its own, the receipt of 10, so the warehouse lines still show 1.
    QCOMPARE(set->recordCount(), detail == QLatin1String("qrTMCDoc_Tbl") ? 1 : 0);
}

void TestDataModule::lookupOfAMissingStatusIsEmpty()
{
    // A status the store has no row for: past the references, each engine its own way.
    m_store->exec(
        TestStore::onServer()
            ? QStringLiteral("SET session_replication_role = replica; UPDATE Dvc SET LSts = 9 WHERE DvcID = 11")
            : QStringLiteral("PRAGMA foreign_keys = OFF; UPDATE Dvc SET LSts = 9 WHERE DvcID = 11;"));
    m_dm->qrDvc.reopen();
    QVERIFY(m_dm->qrDvc.locate("DvcID", 10));
    QCOMPARE(m_dm->qrDvc.text("luStsNm"), QStringLiteral("Принят"));
    // LSts 9 is outside the list's statuses; open the whole table to see it.
    m_dm->qrDvc.close();
    // The set is closed before its SQL is replaced and opened again after. This query has no
    // status filter, so repair 11 comes back with LSts 9.
    m_dm->qrDvc.setSql(QStringLiteral("SELECT *  FROM Dvc ORDER BY Dt DESC"));
    m_dm->qrDvc.open();
    QVERIFY(m_dm->qrDvc.locate("DvcID", 11));
    QCOMPARE(m_dm->qrDvc.value("LSts").toLongLong(), 9);
    // The key itself stays readable as 9, while the lookup gives null and not the name of some
    // other status.
    QVERIFY(m_dm->qrDvc.value("luStsNm").isNull());
}

void TestDataModule::newRepairWithoutStatusIsStored()
{
    m_dm->qrDvc.insert();
    m_dm->qrDvc.setValue("DvcTp", 1);
    m_dm->qrDvc.setValue("Brnd", 1);
    m_dm->qrDvc.post();
    const qlonglong id = m_dm->qrDvc.value("DvcID").toLongLong();
    // The seeded keys are 10 and 11, so a larger one shows that the store's new key was read back
    // into the set after the post.
    QVERIFY(id > 11);
    // Stored although LSts is flagged required; its first status then follows.
    QCOMPARE(m_store->scalar(
                 QStringLiteral("SELECT coalesce(CAST(LSts AS TEXT), 'null') FROM Dvc WHERE DvcID = %1").arg(id)),
             QStringLiteral("1"));
}

void TestDataModule::warehouseQueriesRead()
{
    m_dm->qrTMCSel.open();
    QCOMPARE(m_dm->qrTMCSel.recordCount(), 1);
    m_dm->qrTMCAvl.open();
    m_dm->qrTMCLstOpr.open();
    // Going through text makes the check work whether the engine returns the sum as a number or as
    // a string. The 10 is the receipt in document 6, the 2 is the write-off in document 5.
    QCOMPARE(m_dm->qrTMCAvl.value("InCnt").toString().toDouble(), 10.0);
    QCOMPARE(m_dm->qrTMCAvl.value("OutCnt").toString().toDouble(), 2.0);
    QCOMPARE(m_dm->qrTMCLstOpr.recordCount(), 2); // the latest write-off and the latest receipt
    m_dm->qrTMCDoc_Dvc.open();
    QCOMPARE(m_dm->qrTMCDoc_Dvc.recordCount(), 2);
    // This set is for reading only: edit itself throws, before any value is changed.
    QVERIFY_THROWS_EXCEPTION(fb::DbError, m_dm->qrTMCDoc_Dvc.edit());
}

void TestDataModule::conversions_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    // Money is held as a whole number of ten-thousandths: 17 becomes 170000 and 150.5 becomes
    // 1505000. As integers the halves do not go up, so 150.5 gives 150 and 6.5 gives 6.
    QTest::addColumn<qlonglong>("moneyRaw");
    QTest::addColumn<qlonglong>("integer");
    QTest::newRow("null") << QVariant() << "" << 0LL << 0LL;
    QTest::newRow("integer") << QVariant(qlonglong(17)) << "17" << 170000LL << 17LL;
    QTest::newRow("real") << QVariant(150.5) << "150.5" << 1505000LL << 150LL;
    QTest::newRow("sum as text") << QVariant(QStringLiteral("6.5")) << "6.5" << 65000LL << 6LL;
    QTest::newRow("text") << QVariant(QStringLiteral("Пайка")) << "Пайка" << 0LL << 0LL;
    const qlonglong max = std::numeric_limits<qlonglong>::max(), min = std::numeric_limits<qlonglong>::min();
    // A real too large for money stops at the end of the 64-bit range, and its text is that limit
    // divided by 10000. Text that is too large stays as written, gives 0 as money and the limit as
    // an integer.
    QTest::newRow("real past the range") << QVariant(1e300) << "922337203685477.5807" << max << max;
    QTest::newRow("negative infinity") << QVariant(-qInf()) << "-922337203685477.5808" << min << min;
    QTest::newRow("NaN") << QVariant(qQNaN()) << "0" << 0LL << 0LL;
    QTest::newRow("text past the range") << QVariant(QStringLiteral("1e30")) << "1e30" << 0LL << max;
}

void TestDataModule::conversions()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(qlonglong, moneyRaw);
    QFETCH(qlonglong, integer);
    QCOMPARE(TDM::VarToText(value), text);
    QCOMPARE(qlonglong(TDM::VarToMoney(value).raw()), moneyRaw);
    QCOMPARE(TDM::VarToInt(value), integer);
}

void TestDataModule::lockedStoreGivesTheEngineText()
{
    // A second copy of the program holds a write lock (the file's; on a server, the table's):
    // this one waits, then reports the engine's text.
    fb::Connection other;
    // Without an engine from the store the connection keeps its default one. Both connections must
    // reach the same database, or the lock would block nothing.
    if (auto engine = m_store->engine())
        other.setEngine(std::move(engine));
    other.setDatabase(m_store->path());
    other.connect();
    other.exec(TestStore::onServer() ? QStringLiteral("BEGIN; LOCK TABLE Brnd IN EXCLUSIVE MODE")
                                     : QStringLiteral("BEGIN EXCLUSIVE"));
    m_dm->tbBrnd.edit();
    m_dm->tbBrnd.setValue("BrndNm", QStringLiteral("Asus"));
    try {
        m_dm->tbBrnd.post();
        QFAIL("the post went through a locked store");
    } catch (const fb::DbError &e) {
        // Each engine words the error in its own way, so only the part they share is looked for.
        QVERIFY2(e.message().contains(QStringLiteral("lock")), qPrintable(e.message()));
    }
    // A failed post leaves the row in Edit with the typed value, so the same post succeeds once
    // the other connection rolls back, with nothing entered again.
    QCOMPARE(m_dm->tbBrnd.state(), fb::RecordSet::State::Edit);
    other.exec(QStringLiteral("ROLLBACK"));
    m_dm->tbBrnd.post();
    QCOMPARE(m_store->scalar("SELECT BrndNm FROM Brnd WHERE BrndID = 1"), QStringLiteral("Asus"));
}

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
