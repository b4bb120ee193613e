// Two seats on one store: a save never overwrites what the other seat saved since
// it read the row, and what the user typed is never lost silently.
#include "DmFixture.h"

#include "platform/db/DbError.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgResult;
using fb::RecordSet;
using State = RecordSet::State;

namespace {

const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, ClntTel, LSts, Mstr)
  VALUES (10, '2026-12-01 00:00:00', '10', 1, 1, 'Aspire 3', 'Петров', '111-11-11', 1, 1);
INSERT INTO DvcStsHst(DvcStsID, Dvc, Dt, Sts) VALUES (100, 10, '2026-12-01 10:00:00', 1);
)SQL";

RecordSet &onRepair(Seat &s)
{
    RecordSet &dvc = s.dm->qrDvc;
    if (!dvc.locate(u"DvcID"_s, 10))
        throw std::runtime_error("no repair 10");
    return dvc;
}

void editRepair(Seat &s, const QString &field, const QVariant &value)
{
    RecordSet &dvc = onRepair(s);
    dvc.edit();
    dvc.setValue(field, value);
}

QString stored(const TestStore &store, const QString &column)
{
    return store.scalar(u"SELECT "_s + column + u" FROM Dvc WHERE DvcID = 10"_s);
}

} // namespace

class TestConflict : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondSave_data();
    void secondSave();
    void editOfADeletedRow();
    void deleteOfAChangedRow();
    void statusAddedWhileTheOtherSeatHasTheCard();
};

void TestConflict::secondSave_data()
{
    QTest::addColumn<QString>("firstField");
    QTest::addColumn<QString>("secondField");
    QTest::addColumn<bool>("refused");
    QTest::newRow("different fields: both are kept") << u"DvcNm"_s << u"ClntTel"_s << false;
    QTest::newRow("the same field: the second seat is told") << u"ClntTel"_s << u"ClntTel"_s << true;
}

void TestConflict::secondSave()
{
    QFETCH(QString, firstField);
    QFETCH(QString, secondField);
    QFETCH(bool, refused);
    TestStore store(QString::fromUtf8(Rows));
    Seat counter(store.path()), bench(store.path());
    const QVariant firstValue = firstField == u"DvcNm"_s ? QVariant(u"Aspire 5"_s) : QVariant(u"222-22-22"_s);
    editRepair(counter, firstField, firstValue);
    editRepair(bench, secondField, u"333-33-33"_s);
    counter.dm->qrDvc.post();

    RecordSet &dvc = bench.dm->qrDvc;
    if (!refused) {
        dvc.post();
        QCOMPARE(stored(store, firstField), firstValue.toString());
        QCOMPARE(stored(store, secondField), u"333-33-33"_s);
        return;
    }
    try {
        dvc.post();
        QFAIL("the second save went through");
    } catch (const fb::ConflictError &e) {
        QVERIFY(!e.deleted());
        QVERIFY(e.message().contains(u"изменена другим пользователем"_s));
    }
    // The other seat's save stands; the bench sees it read again under its own typing.
    QCOMPARE(stored(store, u"ClntTel"_s), u"222-22-22"_s);
    QCOMPARE(dvc.state(), State::Edit);
    QCOMPARE(dvc.value(u"ClntTel"_s).toString(), u"333-33-33"_s);
    QCOMPARE(dvc.oldValue(u"ClntTel"_s).toString(), u"222-22-22"_s);
    // Saving once more is a deliberate choice and goes through.
    dvc.post();
    QCOMPARE(stored(store, u"ClntTel"_s), u"333-33-33"_s);
    QCOMPARE(dvc.state(), State::Browse);
}

void TestConflict::editOfADeletedRow()
{
    TestStore store(QString::fromUtf8(Rows));
    Seat counter(store.path()), bench(store.path());
    editRepair(bench, u"ClntTel"_s, u"333-33-33"_s);
    counter.dialogs.expect(MsgResult::Yes, u"Удалить устройство"_s);
    onRepair(counter).remove();

    RecordSet &dvc = bench.dm->qrDvc;
    const int rows = dvc.recordCount();
    try {
        dvc.post();
        QFAIL("a deleted row was saved");
    } catch (const fb::ConflictError &e) {
        QVERIFY(e.deleted());
        // What was typed is in the message, so it can be entered again.
        QVERIFY2(e.message().contains(u"333-33-33"_s), qPrintable(e.message()));
    }
    QCOMPARE(dvc.state(), State::Browse);
    QCOMPARE(dvc.recordCount(), rows - 1);
    QVERIFY(dvc.find(u"DvcID"_s, 10) < 0);
    QCOMPARE(store.scalar(u"SELECT count(*) FROM Dvc"_s), u"0"_s);
}

void TestConflict::deleteOfAChangedRow()
{
    TestStore store(QString::fromUtf8(Rows));
    Seat counter(store.path()), bench(store.path());
    onRepair(bench);
    editRepair(counter, u"DvcNm"_s, u"Aspire 5"_s);
    counter.dm->qrDvc.post();

    bench.dialogs.expect(MsgResult::Yes, u"Удалить устройство"_s);
    RecordSet &dvc = bench.dm->qrDvc;
    QVERIFY_THROWS_EXCEPTION(fb::ConflictError, dvc.remove());
    // Nothing is deleted unseen: the bench now shows the row as it stands.
    QCOMPARE(store.scalar(u"SELECT count(*) FROM Dvc"_s), u"1"_s);
    QCOMPARE(dvc.value(u"DvcNm"_s).toString(), u"Aspire 5"_s);
    bench.dialogs.expect(MsgResult::Yes, u"Удалить устройство"_s);
    dvc.remove();
    QCOMPARE(store.scalar(u"SELECT count(*) FROM Dvc"_s), u"0"_s);
}

void TestConflict::statusAddedWhileTheOtherSeatHasTheCard()
{
    TestStore store(QString::fromUtf8(Rows));
    Seat counter(store.path()), bench(store.path());
    // The counter has the card open, the bench adds a status to the same repair.
    onRepair(counter);
    counter.dm->qrDvcStsHst.open();
    onRepair(bench);
    const quint64 counterSeen = counter.dm->DB.othersChangeCounter();
    const quint64 benchSeen = bench.dm->DB.othersChangeCounter();
    RecordSet &benchHst = bench.dm->qrDvcStsHst;
    benchHst.open();
    benchHst.append();
    benchHst.setValue(u"Sts"_s, 3);
    benchHst.post();
    QCOMPARE(stored(store, u"LSts"_s), u"3"_s);
    // The counter learns that another seat wrote (the file's version, the server's
    // notification), and its history read again shows the new status; the bench's own
    // write is not news to the bench.
    QTRY_VERIFY_WITH_TIMEOUT(counter.dm->DB.othersChangeCounter() != counterSeen, 5000);
    QCOMPARE(bench.dm->DB.othersChangeCounter(), benchSeen);
    QCOMPARE(counter.dm->qrDvcStsHst.recordCount(), 1);
    counter.dm->qrDvcStsHst.reopen();
    QCOMPARE(counter.dm->qrDvcStsHst.recordCount(), 2);

    // A later status from the counter is the repair's status now; nobody is refused.
    RecordSet &hst = counter.dm->qrDvcStsHst;
    hst.append();
    hst.setValue(u"Sts"_s, 4);
    hst.setValue(u"Dt"_s, QDateTime::currentDateTime().addSecs(60)); // both within one second otherwise
    hst.post();
    QCOMPARE(stored(store, u"LSts"_s), u"4"_s);
    QCOMPARE(store.list(u"SELECT Sts FROM DvcStsHst ORDER BY DvcStsID"_s), u"1,3,4"_s);
    QCOMPARE(counter.dm->qrDvc.value(u"LSts"_s).toLongLong(), 4);
}

QTEST_GUILESS_MAIN(TestConflict)
#include "tst_conflict.moc"
