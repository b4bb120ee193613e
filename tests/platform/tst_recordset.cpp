#include "TestStore.h"
#include "platform/dataset/Filter.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;
using State = fb::RecordSet::State;

namespace {

// Three repairs: 10 with two statuses, 11 with one and a technician who is gone, 12 with nothing filled.
const char *const seedSql = R"(
INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Samsung'), (2, 'Apple'), (3, 'LG');
INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (1, 'Телефон'), (2, 'Ноутбук');
INSERT INTO Clnt (ClntID, Nm, slf) VALUES (2, 'Петров', 0), (3, 'Алексеев', 0);
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts, DvcTp, Brnd, Mstr) VALUES
  (10, '2024-01-10 10:00:00', '10', 'Иванов', 'Galaxy A5', 2, 1, 1, 1),
  (11, '2024-01-12 09:30:00', '11', 'Сидоров', 'MacBook', 5, 2, 2, 99),
  (12, '2024-01-15 00:00:00', '12', 'Кузнецов', NULL, NULL, NULL, NULL, NULL);
INSERT INTO DvcStsHst (DvcStsID, Dvc, Dt, Sts) VALUES
  (100, 10, '2024-01-10 10:00:00', 1),
  (101, 10, '2024-01-11 12:00:00', 2),
  (102, 11, '2024-01-12 09:30:00', 5);
)";

const QString Zhe = QString(QChar(0x0416)); // a letter of two bytes in UTF-8

QString repeated(const QString &s, int n)
{
    return s.repeated(n);
}

// The record sets as the data module defines them, over a store with the rows above.
struct Shop {
    explicit Shop(bool open = true) : store(QString::fromUtf8(seedSql))
    {
        if (auto engine = store.engine())
            db.setEngine(std::move(engine));
        db.setDatabase(store.path());
        db.connect();

        tbDvcSts.setTable(u"DvcSts"_s);
        tbDvcSts.addField(FieldDef::integer(u"StsID"_s));
        tbDvcSts.addField(FieldDef::text(u"StsNm"_s, 1020)).req();
        tbDvcSts.setSort(u"StsID"_s);

        tbBrnd.setTable(u"Brnd"_s);
        tbBrnd.addField(FieldDef::integer(u"BrndID"_s));
        tbBrnd.addField(FieldDef::text(u"BrndNm"_s, 1020)).width(50);
        tbBrnd.setSort(u"BrndNm"_s);

        tbUsr.setTable(u"Usr"_s);
        tbUsr.addField(FieldDef::integer(u"UsrID"_s));
        tbUsr.addField(FieldDef::text(u"UsrNm"_s, 255)).req();

        tbClnt.setTable(u"Clnt"_s);
        tbClnt.addField(FieldDef::integer(u"ClntID"_s));
        tbClnt.addField(FieldDef::text(u"Nm"_s, 1020)).width(20);
        tbClnt.addField(FieldDef::text(u"Tel"_s, 1020));
        tbClnt.addField(FieldDef::integer(u"slf"_s)).req();
        tbClnt.setFilterText(u"slf=0"_s);
        tbClnt.setFiltered(true);
        tbClnt.setSort(u"Nm"_s);

        qrDvc.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
        qrDvc.setUpdateTable(u"Dvc"_s);
        qrDvc.addField(FieldDef::integer(u"LSts"_s)).req();
        qrDvc.addField(FieldDef::integer(u"Brnd"_s)).req();
        qrDvc.addField(FieldDef::integer(u"DvcTp"_s)).req();
        qrDvc.addField(FieldDef::integer(u"DvcID"_s));
        qrDvc.addField(FieldDef::dateTime(u"Dt"_s));
        qrDvc.addField(FieldDef::text(u"N"_s, 1020));
        qrDvc.addField(FieldDef::text(u"ClntNm"_s, 1020));
        qrDvc.addField(FieldDef::text(u"DvcNm"_s, 1020));
        qrDvc.addField(FieldDef::memo(u"Nts"_s));
        qrDvc.addField(FieldDef::integer(u"Mstr"_s));
        qrDvc.addField(FieldDef::lookup(u"luStsNm"_s, 1020, u"LSts"_s, &tbDvcSts, u"StsID"_s, u"StsNm"_s));
        qrDvc.addField(FieldDef::lookup(u"luBrndNm"_s, 1020, u"Brnd"_s, &tbBrnd, u"BrndID"_s, u"BrndNm"_s));
        qrDvc.addField(FieldDef::lookup(u"luMstr"_s, 1020, u"Mstr"_s, &tbUsr, u"UsrID"_s, u"UsrNm"_s));
        qrDvc.addField(FieldDef::calculated(u"clcTitle"_s, FieldType::Text, 50));
        qrDvc.onCalcFields = [](fb::RowView &r) {
            QStringList parts{r.text(u"N"_s) + u':', r.text(u"luBrndNm"_s), r.text(u"DvcNm"_s)};
            parts.removeAll(QString());
            r.setValue(u"clcTitle"_s, parts.join(u' '));
        };

        qrDvcStsHst.setSql(u"select * from DvcStsHst where Dvc=:DvcID"_s);
        qrDvcStsHst.setUpdateTable(u"DvcStsHst"_s);
        qrDvcStsHst.addField(FieldDef::integer(u"DvcStsID"_s));
        qrDvcStsHst.addField(FieldDef::integer(u"Dvc"_s)).req();
        qrDvcStsHst.addField(FieldDef::dateTime(u"Dt"_s)).req();
        qrDvcStsHst.addField(FieldDef::integer(u"Sts"_s)).req();
        qrDvcStsHst.addField(FieldDef::lookup(u"luStsNm"_s, 1020, u"Sts"_s, &tbDvcSts, u"StsID"_s, u"StsNm"_s));
        qrDvcStsHst.setMasterLink(&dsDvc, u"DvcID"_s, u"Dvc"_s);
        qrDvcStsHst.setSort(u"Dt"_s, true);

        if (open) {
            for (RecordSet *s : {&tbDvcSts, &tbBrnd, &tbUsr, &tbClnt, &qrDvc, &qrDvcStsHst})
                s->open();
        }
    }

    int rows(const QString &table) const { return store.scalar(u"SELECT count(*) FROM "_s + table).toInt(); }

    // Everything the tests change, as one text.
    QString snapshot() const
    {
        return store.list(u"SELECT DvcID || '|' || COALESCE(ClntNm, '') || '|' || COALESCE(CAST(Brnd AS TEXT), '') "
                          "|| '|' || COALESCE(CAST(LSts AS TEXT), '') FROM Dvc ORDER BY DvcID"_s,
                          u";"_s) +
               u" / "_s +
               store.list(u"SELECT DvcStsID || '|' || Dvc || '|' || Sts FROM DvcStsHst ORDER BY DvcStsID"_s, u";"_s) +
               u" / "_s + store.list(u"SELECT BrndID || '|' || BrndNm FROM Brnd ORDER BY BrndID"_s, u";"_s);
    }

    TestStore store;
    fb::Connection db;
    RecordSet tbDvcSts{db, u"tbDvcSts"_s};
    RecordSet tbBrnd{db, u"tbBrnd"_s};
    RecordSet tbUsr{db, u"tbUsr"_s};
    RecordSet tbClnt{db, u"tbClnt"_s};
    RecordSet qrDvc{db, u"qrDvc"_s};
    fb::DataSource dsDvc{&qrDvc};
    RecordSet qrDvcStsHst{db, u"qrDvcStsHst"_s};
};

QStringList texts(const RecordSet &s, const QString &field)
{
    QStringList out;
    const int f = s.fieldIndex(field);
    for (int r = 0; r < s.recordCount(); ++r)
        out << s.displayAt(r, f);
    return out;
}

QString stateText(State s)
{
    switch (s) {
    case State::Inactive:
        return u"Inactive"_s;
    case State::Browse:
        return u"Browse"_s;
    case State::Edit:
        return u"Edit"_s;
    case State::Insert:
        return u"Insert"_s;
    }
    return {};
}

// The engine's (or the set's) text of the DbError the call throws.
template <typename F> QString dbErrorOf(F &&f)
{
    try {
        f();
    } catch (const fb::DbError &e) {
        return e.message();
    }
    return u"<no DbError>"_s;
}

QVariant i64(qint64 v)
{
    return QVariant(v);
}

enum Setup { Browsing, EditingChanged, InsertingChanged };
enum Hook { BeforeInsert, BeforeEdit, BeforePost, BeforeDelete };
enum Op { OpInsert, OpAppend, OpEdit, OpPost, OpDelete, OpNext, OpPrior, OpFirst, OpLast, OpLocate };

} // namespace

class TestRecordSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refreshKeepsItsPlace_data();
    void refreshKeepsItsPlace();
    void refusedOperationLeavesEverything_data();
    void refusedOperationLeavesEverything();
    void postReadsBackKeyAndStoreDefaults();
    void cancelDropsPendingRow_data();
    void cancelDropsPendingRow();
    void listenersSeeASettledSet();
    void fieldNumbersAreChecked();
    void removeDeletesAndMovesCurrent_data();
    void removeDeletesAndMovesCurrent();
    void navigationPostsChangedRowAndDropsUntouched_data();
    void navigationPostsChangedRowAndDropsUntouched();
    void walkSetsEofAndBof();
    void lookupFields_data();
    void lookupFields();
    void lookupFollowsLookupSetContent();
    void calculatedFields();
    void calculatedValueOfOtherRowFollowsChanges();
    void textAtAgreesWithValueAt();
    void shownDateTime_data();
    void shownDateTime();
    void textOrder_data();
    void textOrder();
    void textCutAtCharacterBoundary_data();
    void textCutAtCharacterBoundary();
    void readOnlyRefusesChanges_data();
    void readOnlyRefusesChanges();
    void requiredFlagsAreNotCheckedOnPost();
    void filterTextAndFilterRule_data();
    void filterTextAndFilterRule();
    void sortPlacesPostedRow_data();
    void sortPlacesPostedRow();
    void detailFollowsMaster();
    void detailLinkFilledBeforeAfterInsert();
    void detailOfNewMasterFollowsItsKey();
    void detailInsertSavesNewMasterFirst();
    void parametersFromDataSource_data();
    void parametersFromDataSource();
    void openFailureLeavesSetClosed_data();
    void openFailureLeavesSetClosed();
    void engineRefusalKeepsRowAndState_data();
    void engineRefusalKeepsRowAndState();
    void locateAndFind_data();
    void locateAndFind();
    void connectRefusesBadFile_data();
    void connectRefusesBadFile();
    void writeWaitsForSecondCopy();
    void keptStatementsHoldNoLockAndFollowReconnect();
};

// ------------------------------------------------------------------ refused operations

void TestRecordSet::refreshKeepsItsPlace_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<qlonglong>("standOn");
    QTest::addColumn<QString>("otherSeat"); // SQL of another connection
    QTest::addColumn<QString>("current");   // key of the current row afterwards
    QTest::addColumn<QString>("shown");     // the set's rows afterwards
    QTest::addColumn<int>("scrolls");       // after-scroll events
    QTest::addColumn<QString>("history");   // the current repair's status lines afterwards
    QTest::newRow("a row above the current one")
        << "qrDvc" << 11LL << "INSERT INTO Dvc (DvcID, N, ClntNm) VALUES (9, '9', 'Новый');"
        << "11"
        << "Новый,Иванов,Сидоров,Кузнецов" << 0 << "5";
    QTest::newRow("the current row changed, its details left as read")
        << "qrDvc" << 11LL
        << "UPDATE Dvc SET ClntNm = 'Сидорова' WHERE DvcID = 11; "
           "INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (11, '2024-02-01 00:00:00', 6);"
        << "11"
        << "Иванов,Сидорова,Кузнецов" << 0 << "5";
    QTest::newRow("the current row deleted: the next one, its details read")
        << "qrDvc" << 11LL << "DELETE FROM DvcStsHst WHERE Dvc = 11; DELETE FROM Dvc WHERE DvcID = 11;"
        << "12"
        << "Иванов,Кузнецов" << 1 << "";
    QTest::newRow("filtered and sorted: the current row sorts elsewhere")
        << "tbClnt" << 3LL
        << "UPDATE Clnt SET Nm = 'Яковлев' WHERE ClntID = 3; "
           "INSERT INTO Clnt (ClntID, Nm, slf) VALUES (4, 'Свои', 1), (5, 'Борисов', 0);"
        << "3"
        << "Борисов,Петров,Яковлев" << 0 << "5";
}

// Reading a set again for another seat's change keeps its current row by key, its
// filter and sort; the after-scroll event runs and details follow only when that row is gone.
void TestRecordSet::refreshKeepsItsPlace()
{
    QFETCH(QString, set);
    QFETCH(qlonglong, standOn);
    QFETCH(QString, otherSeat);
    QFETCH(QString, current);
    QFETCH(QString, shown);
    QFETCH(int, scrolls);
    QFETCH(QString, history);
    Shop shop;
    RecordSet &s = set == u"qrDvc" ? shop.qrDvc : shop.tbClnt;
    const QString key = set == u"qrDvc" ? u"DvcID"_s : u"ClntID"_s;
    const QString name = set == u"qrDvc" ? u"ClntNm"_s : u"Nm"_s;
    QVERIFY(shop.qrDvc.locate(u"DvcID"_s, 11));
    QVERIFY(s.locate(key, standOn));
    int scrolled = 0;
    s.afterScroll = [&scrolled](RecordSet &) { ++scrolled; };
    QSignalSpy refreshed(&s, &RecordSet::refreshed);

    shop.store.exec(otherSeat);
    QVERIFY(s.refresh());

    QCOMPARE(s.value(key).toString(), current);
    QCOMPARE(texts(s, name).join(u','), shown);
    QCOMPARE(scrolled, scrolls);
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(s.state(), State::Browse);
    QCOMPARE(texts(shop.qrDvcStsHst, u"Sts"_s).join(u','), history);

    // A set being edited is left alone.
    s.edit();
    s.setValue(name, u"Набрано"_s);
    shop.store.exec(u"UPDATE Dvc SET ClntNm = 'Ещё раз'; UPDATE Clnt SET Nm = 'Ещё раз';"_s);
    QVERIFY(!s.refresh());
    QCOMPARE(s.state(), State::Edit);
    QCOMPARE(s.value(name).toString(), u"Набрано"_s);
    QStringList others = texts(s, name), wanted = shown.split(u',');
    others.removeAt(s.recNo() - 1);
    wanted.removeAt(s.recNo() - 1);
    QCOMPARE(others, wanted);
}

void TestRecordSet::refusedOperationLeavesEverything_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("hook");
    QTest::addColumn<int>("op");
    QTest::newRow("before-insert refuses insert") << int(Browsing) << int(BeforeInsert) << int(OpInsert);
    QTest::newRow("before-insert refuses append") << int(Browsing) << int(BeforeInsert) << int(OpAppend);
    QTest::newRow("before-edit refuses edit") << int(Browsing) << int(BeforeEdit) << int(OpEdit);
    QTest::newRow("before-post refuses a new row") << int(InsertingChanged) << int(BeforePost) << int(OpPost);
    QTest::newRow("before-post refuses an edit") << int(EditingChanged) << int(BeforePost) << int(OpPost);
    QTest::newRow("before-post refuses moving off a new row")
        << int(InsertingChanged) << int(BeforePost) << int(OpNext);
    QTest::newRow("before-post refuses moving off an edit") << int(EditingChanged) << int(BeforePost) << int(OpPrior);
    QTest::newRow("before-post refuses inserting after an edit")
        << int(EditingChanged) << int(BeforePost) << int(OpInsert);
    QTest::newRow("before-delete refuses delete") << int(Browsing) << int(BeforeDelete) << int(OpDelete);
    QTest::newRow("before-delete refuses delete while editing")
        << int(EditingChanged) << int(BeforeDelete) << int(OpDelete);
}

void TestRecordSet::refusedOperationLeavesEverything()
{
    QFETCH(int, setup);
    QFETCH(int, hook);
    QFETCH(int, op);
    Shop s;
    RecordSet &q = s.qrDvc;
    q.setRecNo(2);
    if (setup == EditingChanged)
        q.edit();
    else if (setup == InsertingChanged)
        q.insert();
    if (setup != Browsing)
        q.setValue(u"ClntNm"_s, u"Новиков"_s);

    const auto refuse = [](RecordSet &) { throw fb::Abort(); };
    switch (hook) {
    case BeforeInsert:
        q.beforeInsert = refuse;
        break;
    case BeforeEdit:
        q.beforeEdit = refuse;
        break;
    case BeforePost:
        q.beforePost = refuse;
        break;
    case BeforeDelete:
        q.beforeDelete = refuse;
        break;
    }

    const State state = q.state();
    const int recNo = q.recNo();
    const int count = q.recordCount();
    const QVariant id = q.value(u"DvcID"_s);
    const QVariant name = q.value(u"ClntNm"_s);
    const QVariant title = q.value(u"clcTitle"_s);
    const QStringList details = texts(s.qrDvcStsHst, u"DvcStsID"_s);
    const QString stored = s.snapshot();
    QSignalSpy moved(&q, &RecordSet::currentChanged);
    QSignalSpy states(&q, &RecordSet::stateChanged);

    switch (op) {
    case OpInsert:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.insert());
        break;
    case OpAppend:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.append());
        break;
    case OpEdit:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.edit());
        break;
    case OpPost:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.post());
        break;
    case OpDelete:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.remove());
        break;
    case OpNext:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.next());
        break;
    case OpPrior:
        QVERIFY_THROWS_EXCEPTION(fb::Abort, q.prior());
        break;
    }

    QCOMPARE(stateText(q.state()), stateText(state));
    QCOMPARE(q.recNo(), recNo);
    QCOMPARE(q.recordCount(), count);
    QCOMPARE(q.value(u"DvcID"_s), id);
    QCOMPARE(q.value(u"ClntNm"_s), name);
    QCOMPARE(q.value(u"clcTitle"_s), title);
    QCOMPARE(texts(s.qrDvcStsHst, u"DvcStsID"_s), details);
    QCOMPARE(s.snapshot(), stored);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(states.count(), 0);
}

// ------------------------------------------------------------------ post, cancel, remove

void TestRecordSet::postReadsBackKeyAndStoreDefaults()
{
    Shop s;
    RecordSet &c = s.tbClnt;
    c.append();
    c.setValue(u"Nm"_s, u"Борисов"_s);
    QVERIFY(c.value(u"ClntID"_s).isNull());
    c.post();

    const QString key = s.store.scalar(u"SELECT ClntID FROM Clnt WHERE Nm = 'Борисов'"_s);
    QVERIFY(!key.isEmpty());
    QCOMPARE(c.value(u"ClntID"_s), i64(key.toLongLong()));
    QCOMPARE(c.value(u"slf"_s), i64(0)); // the store's default, read back with the row
    QCOMPARE(stateText(c.state()), u"Browse"_s);
    QCOMPARE(texts(c, u"Nm"_s), QStringList({u"Алексеев"_s, u"Борисов"_s, u"Петров"_s}));
    QCOMPARE(c.recNo(), 2);

    // The new key is usable at once: an edit of the new row goes to that row.
    c.edit();
    c.setValue(u"Tel"_s, u"555-01-02"_s);
    c.post();
    QCOMPARE(s.store.scalar(u"SELECT Tel FROM Clnt WHERE ClntID = "_s + key), u"555-01-02"_s);
}

void TestRecordSet::cancelDropsPendingRow_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("byRemove");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<QString>("title");
    QTest::newRow("cancel of an inserted row") << int(OpInsert) << false << 2 << i64(11) << u"11: Apple MacBook"_s;
    QTest::newRow("delete of an inserted row cancels it")
        << int(OpInsert) << true << 2 << i64(11) << u"11: Apple MacBook"_s;
    QTest::newRow("cancel of an appended row") << int(OpAppend) << false << 3 << i64(12) << u"12:"_s;
    QTest::newRow("cancel of an edit") << int(OpEdit) << false << 2 << i64(11) << u"11: Apple MacBook"_s;
}

void TestRecordSet::cancelDropsPendingRow()
{
    QFETCH(int, start);
    QFETCH(bool, byRemove);
    QFETCH(int, recNo);
    QFETCH(QVariant, id);
    QFETCH(QString, title);
    Shop s;
    RecordSet &q = s.qrDvc;
    q.setRecNo(2);
    const QString stored = s.snapshot();
    switch (start) {
    case OpInsert:
        q.insert();
        break;
    case OpAppend:
        q.append();
        break;
    case OpEdit:
        q.edit();
        break;
    }
    q.setValue(u"ClntNm"_s, u"Новиков"_s);
    q.setValue(u"Brnd"_s, 3);
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"LG"_s);

    if (byRemove)
        q.remove();
    else
        q.cancel();

    QCOMPARE(stateText(q.state()), u"Browse"_s);
    QCOMPARE(q.recordCount(), 3);
    QCOMPARE(q.recNo(), recNo);
    QCOMPARE(q.value(u"DvcID"_s), id);
    QVERIFY(q.value(u"ClntNm"_s) != QVariant(u"Новиков"_s));
    QCOMPARE(q.value(u"clcTitle"_s).toString(), title);
    QCOMPARE(texts(q, u"ClntNm"_s), QStringList({u"Иванов"_s, u"Сидоров"_s, u"Кузнецов"_s}));
    QCOMPARE(s.snapshot(), stored);
}

// What a grid hears of a change, it hears once the set is consistent again: a
// listener that reads the set, or moves it, finds no half-gone row.
void TestRecordSet::listenersSeeASettledSet()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    const QString stored = s.snapshot();
    QStringList heard;
    connect(&q, &RecordSet::rowRemoved, &q, [&](int row) {
        heard << u"removed %1: %2, %3 rows"_s.arg(row).arg(stateText(q.state())).arg(q.recordCount());
        q.setRecNo(3); // as a grid moving its current row would
    });
    connect(&q, &RecordSet::aboutToReset, &q,
            [&] { heard << u"about to reset: %1 rows"_s.arg(q.isOpen() ? q.recordCount() : -1); });
    connect(&q, &RecordSet::reset, &q, [&] { heard << u"reset: %1"_s.arg(stateText(q.state())); });

    q.setRecNo(2);
    q.insert();
    q.setValue(u"ClntNm"_s, u"Новиков"_s);
    q.cancel();
    QCOMPARE(s.snapshot(), stored); // nothing was posted by the listener's move
    QCOMPARE(q.recNo(), 3);
    q.close();
    QCOMPARE(heard, QStringList({u"removed 1: Browse, 3 rows"_s, u"about to reset: 3 rows"_s, u"reset: Inactive"_s}));
}

void TestRecordSet::fieldNumbersAreChecked()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    for (int bad : {-1, q.fieldCount()}) {
        QVERIFY_THROWS_EXCEPTION(fb::DbError, q.valueAt(0, bad));
        QVERIFY_THROWS_EXCEPTION(fb::DbError, q.displayAt(0, bad));
        QVERIFY_THROWS_EXCEPTION(fb::DbError, q.displayText(bad, 1));
    }
}

void TestRecordSet::removeDeletesAndMovesCurrent_data()
{
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("recNoAfter");
    QTest::addColumn<QVariant>("idAfter");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("first row: the next becomes current") << 1 << 1 << i64(11) << QStringList{u"11"_s, u"12"_s};
    QTest::newRow("middle row: the next becomes current") << 2 << 2 << i64(12) << QStringList{u"10"_s, u"12"_s};
    QTest::newRow("last row: the one before becomes current") << 3 << 2 << i64(11) << QStringList{u"10"_s, u"11"_s};
}

void TestRecordSet::removeDeletesAndMovesCurrent()
{
    QFETCH(int, recNo);
    QFETCH(int, recNoAfter);
    QFETCH(QVariant, idAfter);
    QFETCH(QStringList, left);
    Shop s;
    RecordSet &q = s.qrDvc;
    q.setRecNo(recNo);
    const QString gone = q.value(u"DvcID"_s).toString();
    int deleted = 0;
    q.afterDelete = [&](RecordSet &) { ++deleted; };

    q.remove();

    QCOMPARE(deleted, 1);
    QCOMPARE(texts(q, u"DvcID"_s), left);
    QCOMPARE(q.recNo(), recNoAfter);
    QCOMPARE(q.value(u"DvcID"_s), idAfter);
    QCOMPARE(s.store.list(u"SELECT DvcID FROM Dvc ORDER BY DvcID"_s), left.join(u','));
    // The store's cascade took the history of the deleted repair; the detail shows the new current one's.
    QCOMPARE(s.store.scalar(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = "_s + gone), u"0"_s);
    QCOMPARE(s.qrDvcStsHst.recordCount(),
             s.store.scalar(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = "_s + idAfter.toString()).toInt());
}

// ------------------------------------------------------------------ navigation

void TestRecordSet::navigationPostsChangedRowAndDropsUntouched_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("changed");
    const std::pair<Op, const char *> ops[] = {{OpFirst, "first"}, {OpPrior, "prior"},   {OpNext, "next"},
                                               {OpLast, "last"},   {OpLocate, "locate"}, {OpInsert, "insert"}};
    for (const auto &[op, name] : ops) {
        QTest::addRow("%s posts a changed new row", name) << int(op) << true;
        QTest::addRow("%s drops an untouched new row", name) << int(op) << false;
    }
}

void TestRecordSet::navigationPostsChangedRowAndDropsUntouched()
{
    QFETCH(int, op);
    QFETCH(bool, changed);
    Shop s;
    RecordSet &q = s.qrDvc;
    q.append();
    if (changed)
        q.setValue(u"ClntNm"_s, u"Новиков"_s);

    switch (op) {
    case OpFirst:
        q.first();
        break;
    case OpPrior:
        q.prior();
        break;
    case OpNext:
        q.next();
        break;
    case OpLast:
        q.last();
        break;
    case OpLocate:
        QVERIFY(q.locate(u"DvcID"_s, 11));
        break;
    case OpInsert:
        q.insert();
        break;
    }

    const int rows = changed ? 4 : 3;
    QCOMPARE(s.rows(u"Dvc"_s), rows);
    QCOMPARE(q.recordCount(), rows + (op == OpInsert ? 1 : 0));
    QCOMPARE(stateText(q.state()), op == OpInsert ? u"Insert"_s : u"Browse"_s);
    QCOMPARE(q.find(u"ClntNm"_s, u"Новиков"_s) >= 0, changed);
    if (op == OpNext)
        QVERIFY(q.eof());
}

void TestRecordSet::walkSetsEofAndBof()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    QVERIFY(q.bof() && !q.eof());
    QStringList seen;
    int afterScroll = 0;
    q.afterScroll = [&](RecordSet &) { ++afterScroll; };
    for (q.first(); !q.eof(); q.next())
        seen << q.value(u"DvcID"_s).toString();
    QCOMPARE(seen, QStringList({u"10"_s, u"11"_s, u"12"_s}));
    QCOMPARE(q.recNo(), 3); // past the end stays on the last row
    QCOMPARE(afterScroll, 3);

    q.prior();
    QVERIFY(!q.eof() && !q.bof());
    QCOMPARE(q.recNo(), 2);
    q.prior();
    q.prior();
    QVERIFY(q.bof());
    QCOMPARE(q.recNo(), 1);

    s.qrDvc.last(); // repair 12 has no history
    QVERIFY(s.qrDvcStsHst.isEmpty());
    QVERIFY(s.qrDvcStsHst.bof() && s.qrDvcStsHst.eof());
    QCOMPARE(s.qrDvcStsHst.recNo(), 0);
}

// ------------------------------------------------------------------ lookup and calculated fields

void TestRecordSet::lookupFields_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("brand of a repair") << 0 << u"luBrndNm"_s << QVariant(u"Samsung"_s);
    QTest::newRow("status of a repair") << 1 << u"luStsNm"_s << QVariant(u"Готово"_s);
    QTest::newRow("technician of a repair") << 0 << u"luMstr"_s << QVariant(u"Admin"_s);
    QTest::newRow("NULL key gives NULL") << 2 << u"luBrndNm"_s << QVariant();
    QTest::newRow("NULL status gives NULL") << 2 << u"luStsNm"_s << QVariant();
    QTest::newRow("key without a row gives NULL") << 1 << u"luMstr"_s << QVariant();
}

void TestRecordSet::lookupFields()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    Shop s;
    RecordSet &q = s.qrDvc;
    QCOMPARE(q.valueAt(row, q.fieldIndex(field)), expected); // without moving
    QCOMPARE(q.recNo(), 1);
    q.setRecNo(row + 1);
    QCOMPARE(q.value(field), expected);
    QCOMPARE(q.text(field), expected.toString());
}

void TestRecordSet::lookupFollowsLookupSetContent()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"Samsung"_s);

    // Another copy of the program renames the brand: the lookup set shows what it read when opened...
    s.store.exec(u"UPDATE Brnd SET BrndNm = 'Samsung Electronics' WHERE BrndID = 1;"
                 "UPDATE Brnd SET BrndNm = 'Apple Inc.' WHERE BrndID = 2;"_s);
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"Samsung"_s);
    // ...and the new name once it is opened again.
    s.tbBrnd.reopen();
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"Samsung Electronics"_s);
    QCOMPARE(q.valueAt(1, q.fieldIndex(u"clcTitle"_s)).toString(), u"11: Apple Inc. MacBook"_s);

    // A brand posted through the lookup set is found at once.
    s.tbBrnd.append();
    s.tbBrnd.setValue(u"BrndNm"_s, u"Xiaomi"_s);
    s.tbBrnd.post();
    q.edit();
    q.setValue(u"Brnd"_s, s.tbBrnd.value(u"BrndID"_s));
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"Xiaomi"_s);

    // A brand deleted from it is gone; a closed lookup set has nothing to show.
    q.setValue(u"Brnd"_s, 3);
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"LG"_s);
    QVERIFY(s.tbBrnd.locate(u"BrndNm"_s, u"LG"_s));
    s.tbBrnd.remove();
    QVERIFY(q.value(u"luBrndNm"_s).isNull());
    q.setValue(u"Brnd"_s, 2);
    s.tbBrnd.close();
    QVERIFY(q.value(u"luBrndNm"_s).isNull());
}

void TestRecordSet::calculatedFields()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    const int calc = q.fieldIndex(u"clcTitle"_s);
    QCOMPARE(q.value(calc).toString(), u"10: Samsung Galaxy A5"_s);
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);
    QCOMPARE(q.valueAt(2, calc).toString(), u"12:"_s);
    QCOMPARE(q.recNo(), 1);

    q.edit();
    q.setValue(u"Brnd"_s, 3);
    QCOMPARE(q.value(calc).toString(), u"10: LG Galaxy A5"_s);
    // 7 bytes of "10: LG " and then two-byte letters: the 50-byte value ends before the letter that would cross.
    q.setValue(u"DvcNm"_s, repeated(Zhe, 30));
    QCOMPARE(q.value(calc).toString(), u"10: LG "_s + repeated(Zhe, 21));
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);

    // The calculated value is no column: posting writes the data fields only.
    q.post();
    QCOMPARE(s.store.scalar(u"SELECT Brnd || '|' || DvcNm FROM Dvc WHERE DvcID = 10"_s), u"3|"_s + repeated(Zhe, 30));
    QCOMPARE(q.value(calc).toString(), u"10: LG "_s + repeated(Zhe, 21));
    q.next();
    QCOMPARE(q.value(calc).toString(), u"11: Apple MacBook"_s);
}

void TestRecordSet::calculatedValueOfOtherRowFollowsChanges()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    const int calc = q.fieldIndex(u"clcTitle"_s);
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);
    QCOMPARE(q.valueAt(2, calc).toString(), u"12:"_s);
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);

    // The value reads the brand book: renaming the brand there shows at once.
    QVERIFY(s.tbBrnd.locate(u"BrndID"_s, 2));
    s.tbBrnd.edit();
    s.tbBrnd.setValue(u"BrndNm"_s, u"Apple Inc."_s);
    s.tbBrnd.post();
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple Inc. MacBook"_s);

    // So does a change of the row itself, made by another copy and read again.
    s.store.exec(u"UPDATE Dvc SET DvcNm = 'iMac' WHERE DvcID = 11;"_s);
    q.reopen();
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple Inc. iMac"_s);
}

void TestRecordSet::textAtAgreesWithValueAt()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    const auto agrees = [&q] {
        int texts = 0;
        for (int r = 0; r < q.recordCount(); ++r) {
            for (int f = 0; f < q.fieldCount(); ++f) {
                QString t;
                if (!q.textAt(r, f, t))
                    continue;
                ++texts;
                const QVariant v = q.valueAt(r, f);
                if (v.metaType().id() != QMetaType::QString || v.toString() != t)
                    return u"row %1, %2: «%3» against «%4»"_s.arg(r).arg(q.field(f).name, t, v.toString());
            }
        }
        return u"%1 texts"_s.arg(texts);
    };
    // N and ClntNm of three rows, DvcNm of two (the third is NULL); numbers, dates,
    // looked-up and calculated values are not stored text.
    QCOMPARE(agrees(), u"8 texts"_s);
    QString t;
    QVERIFY(!q.textAt(2, q.fieldIndex(u"DvcNm"_s), t));
    QVERIFY(!q.textAt(0, q.fieldIndex(u"luBrndNm"_s), t));

    // The row being edited answers through valueAt, with what was typed.
    q.edit();
    q.setValue(u"DvcNm"_s, u"Galaxy A7"_s);
    QVERIFY(!q.textAt(0, q.fieldIndex(u"DvcNm"_s), t));
    QCOMPARE(q.valueAt(0, q.fieldIndex(u"DvcNm"_s)).toString(), u"Galaxy A7"_s);
    QCOMPARE(agrees(), u"5 texts"_s); // none of the edited row
}

void TestRecordSet::shownDateTime_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << u"05.03.2026"_s;
    QTest::newRow("time") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 7)) << u"31.12.2026 23:59:07"_s;
    QTest::newRow("one second") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)) << u"29.02.2024 00:00:01"_s;
    QTest::newRow("early year") << QDateTime(QDate(987, 1, 2), QTime(10, 0)) << u"02.01.0987 10:00:00"_s;
}

void TestRecordSet::shownDateTime()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, shown);
    QCOMPARE(fb::shownDateTime(value), shown);
}

// The order sorts and filters compare texts in: letter case matters least, digits and
// signs decide where they differ, and every pair agrees with its reverse.
void TestRecordSet::textOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("dates, a day apart") << u"2026-01-02 10:00:00"_s << u"2026-01-10 09:00:00"_s << -1;
    QTest::newRow("dates, the same moment") << u"2026-01-02 10:00:00"_s << u"2026-01-02 10:00:00"_s << 0;
    QTest::newRow("a shorter date first") << u"2026-01-02"_s << u"2026-01-02 00:00:00"_s << -1;
    QTest::newRow("case-blind before the digit decides") << u"ab1"_s << u"AB2"_s << -1;
    QTest::newRow("case-blind letters") << u"abc"_s << u"ABD"_s << -1;
    QTest::newRow("Cyrillic, case-blind") << u"иванов"_s << u"Петров"_s << -1;
    QTest::newRow("only the case differs: capital first") << u"Иванов"_s << u"иванов"_s << -1;
    QTest::newRow("a digit against a letter") << u"1"_s << u"a"_s << -1;
    QTest::newRow("a sign against a capital") << u"["_s << u"Z"_s << -1; // capitals compare as small letters
}

void TestRecordSet::textOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(fb::compareValues(a, b), order);
    QCOMPARE(fb::compareValues(b, a), -order);
}

// ------------------------------------------------------------------ field rules

void TestRecordSet::textCutAtCharacterBoundary_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("loaded");
    const QString across = u"a"_s + repeated(Zhe, 510); // 1021 bytes: the last letter holds bytes 1020 and 1021
    const struct {
        const char *name;
        int size;
        QString text, expected;
    } cases[] = {
        {"Cyrillic letter across 1020 bytes", 1020, across, u"a"_s + repeated(Zhe, 509)},
        {"Cyrillic text of exactly 1020 bytes", 1020, repeated(Zhe, 510), repeated(Zhe, 510)},
        {"three-byte sign across the limit", 10, u"abcdefghi€"_s, u"abcdefghi"_s},
        {"four-byte character across the limit", 10, u"abcdefgh😀"_s, u"abcdefgh"_s},
        {"text without a size keeps everything", 0, across, across},
    };
    for (const auto &c : cases) {
        QTest::addRow("%s, set", c.name) << c.size << c.text << c.expected << false;
        QTest::addRow("%s, loaded", c.name) << c.size << c.text << c.expected << true;
    }
}

void TestRecordSet::textCutAtCharacterBoundary()
{
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, loaded);
    Shop s(false);
    RecordSet c(s.db, u"tbCut"_s);
    c.setTable(u"Clnt"_s);
    c.addField(FieldDef::integer(u"ClntID"_s));
    c.addField(FieldDef::text(u"Nm"_s, size));
    if (loaded) {
        fb::Statement st(s.db, u"INSERT INTO Clnt (ClntID, Nm) VALUES (50, :nm)"_s);
        st.bind(u"nm"_s, text);
        st.exec();
        c.open();
        QVERIFY(c.locate(u"ClntID"_s, 50));
        QCOMPARE(c.value(u"Nm"_s).toString(), expected);
    } else {
        c.open();
        c.append();
        c.setValue(u"Nm"_s, text);
        QCOMPARE(c.value(u"Nm"_s).toString(), expected);
        c.post();
        QCOMPARE(c.value(u"Nm"_s).toString(), expected);
        QCOMPARE(s.store.scalar(u"SELECT Nm FROM Clnt WHERE ClntID = "_s + c.value(u"ClntID"_s).toString()), expected);
    }
}

enum RoCase { RoFieldSetValue, LookupSetValue, RoSetEdit, RoSetInsert, RoSetAppend, RoSetDelete, RoSetSetValue };

void TestRecordSet::readOnlyRefusesChanges_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("read-only field refuses a value") << int(RoFieldSetValue);
    QTest::newRow("lookup field refuses a value") << int(LookupSetValue);
    QTest::newRow("read-only set refuses edit") << int(RoSetEdit);
    QTest::newRow("read-only set refuses insert") << int(RoSetInsert);
    QTest::newRow("read-only set refuses append") << int(RoSetAppend);
    QTest::newRow("read-only set refuses delete") << int(RoSetDelete);
    QTest::newRow("read-only set refuses a value") << int(RoSetSetValue);
}

void TestRecordSet::readOnlyRefusesChanges()
{
    QFETCH(int, what);
    Shop s;
    RecordSet ro(s.db, u"qrRO"_s); // a read-only query over the same table
    ro.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
    ro.setUpdateTable(u"Dvc"_s);
    ro.setReadOnly(true);
    ro.addField(FieldDef::integer(u"DvcID"_s));
    ro.addField(FieldDef::text(u"ClntNm"_s, 1020));
    ro.open();
    RecordSet roField(s.db, u"qrROField"_s);
    roField.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
    roField.setUpdateTable(u"Dvc"_s);
    roField.addField(FieldDef::integer(u"DvcID"_s));
    roField.addField(FieldDef::text(u"ClntNm"_s, 1020)).ro();
    roField.addField(FieldDef::text(u"DvcNm"_s, 1020));
    roField.open();
    const QString stored = s.snapshot();

    RecordSet *set = &ro;
    QString field = u"ClntNm"_s;
    std::function<void()> op;
    switch (what) {
    case RoFieldSetValue:
        set = &roField;
        roField.edit();
        op = [&] { roField.setValue(u"ClntNm"_s, u"Новиков"_s); };
        break;
    case LookupSetValue:
        set = &s.qrDvc;
        field = u"luBrndNm"_s;
        s.qrDvc.edit();
        op = [&] { s.qrDvc.setValue(u"luBrndNm"_s, u"LG"_s); };
        break;
    case RoSetEdit:
        op = [&] { ro.edit(); };
        break;
    case RoSetInsert:
        op = [&] { ro.insert(); };
        break;
    case RoSetAppend:
        op = [&] { ro.append(); };
        break;
    case RoSetDelete:
        op = [&] { ro.remove(); };
        break;
    case RoSetSetValue:
        op = [&] { ro.setValue(u"ClntNm"_s, u"Новиков"_s); };
        break;
    }
    const State state = set->state();
    const QVariant before = set->value(field);

    QVERIFY(dbErrorOf(op) != u"<no DbError>"_s);
    QCOMPARE(stateText(set->state()), stateText(state));
    QCOMPARE(set->recordCount(), 3);
    QCOMPARE(set->value(field), before);
    if (set->isEditing())
        set->post();
    QCOMPARE(s.snapshot(), stored);
}

void TestRecordSet::requiredFlagsAreNotCheckedOnPost()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    q.append();
    q.setValue(u"ClntNm"_s, u"Новиков"_s);
    q.post(); // LSts, Brnd and DvcTp are flagged required and left empty
    QCOMPARE(stateText(q.state()), u"Browse"_s);
    const QString key = q.value(u"DvcID"_s).toString();
    QVERIFY(!key.isEmpty());
    QCOMPARE(s.store.scalar(u"SELECT ClntNm || '|' || COALESCE(CAST(LSts AS TEXT), 'NULL') || '|' || "
                            "COALESCE(CAST(Brnd AS TEXT), 'NULL') || '|' || COALESCE(CAST(DvcTp AS TEXT), 'NULL') "
                            "FROM Dvc WHERE DvcID = "_s +
                            key),
             u"Новиков|NULL|NULL|NULL"_s);
}

// ------------------------------------------------------------------ filter and sort

void TestRecordSet::filterTextAndFilterRule_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("rule");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("clients only") << u"slf=0"_s << false << QStringList{u"Алексеев"_s, u"Петров"_s};
    QTest::newRow("the shop itself") << u"slf=1"_s << false << QStringList{u"Наша мастерская"_s};
    QTest::newRow("text with or") << u"Nm = 'Петров' or slf = 1"_s << false
                                  << QStringList{u"Наша мастерская"_s, u"Петров"_s};
    QTest::newRow("filter rule alone") << QString() << true << QStringList{u"Алексеев"_s, u"Наша мастерская"_s};
    QTest::newRow("filter text and rule together") << u"slf=0"_s << true << QStringList{u"Алексеев"_s};
}

void TestRecordSet::filterTextAndFilterRule()
{
    QFETCH(QString, filter);
    QFETCH(bool, rule);
    QFETCH(QStringList, names);
    Shop s;
    RecordSet &c = s.tbClnt;
    if (rule)
        c.onFilterRecord = [](const fb::RowView &r) { return r.value(u"Nm"_s).toString() != u"Петров"_s; };
    c.setFilterText(filter);
    c.refilter();
    QCOMPARE(texts(c, u"Nm"_s), names);
    QCOMPARE(c.recNo(), 1);

    c.setFiltered(false);
    QCOMPARE(c.recordCount(), 3);
    c.setFiltered(true);
    QCOMPARE(texts(c, u"Nm"_s), names);
}

void TestRecordSet::sortPlacesPostedRow_data()
{
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("renamed"); // empty: a new row
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("recNo");
    QTest::newRow("ascending, new row in the middle")
        << false << QString() << u"Huawei"_s << QStringList{u"Apple"_s, u"Huawei"_s, u"LG"_s, u"Samsung"_s} << 2;
    QTest::newRow("ascending, new row first")
        << false << QString() << u"Acer"_s << QStringList{u"Acer"_s, u"Apple"_s, u"LG"_s, u"Samsung"_s} << 1;
    QTest::newRow("descending, new row in the middle")
        << true << QString() << u"Huawei"_s << QStringList{u"Samsung"_s, u"LG"_s, u"Huawei"_s, u"Apple"_s} << 3;
    QTest::newRow("ascending, renamed row moves last")
        << false << u"Apple"_s << u"Zte"_s << QStringList{u"LG"_s, u"Samsung"_s, u"Zte"_s} << 3;
    QTest::newRow("descending, renamed row moves last")
        << true << u"Samsung"_s << u"Acer"_s << QStringList{u"LG"_s, u"Apple"_s, u"Acer"_s} << 3;
}

void TestRecordSet::sortPlacesPostedRow()
{
    QFETCH(bool, descending);
    QFETCH(QString, renamed);
    QFETCH(QString, name);
    QFETCH(QStringList, order);
    QFETCH(int, recNo);
    Shop s;
    RecordSet &b = s.tbBrnd;
    QVERIFY(b.locate(u"BrndNm"_s, u"LG"_s));
    b.setSort(u"BrndNm"_s, descending);
    QCOMPARE(b.value(u"BrndNm"_s).toString(), u"LG"_s); // the current row stays current
    QCOMPARE(texts(b, u"BrndNm"_s), descending ? QStringList({u"Samsung"_s, u"LG"_s, u"Apple"_s})
                                               : QStringList({u"Apple"_s, u"LG"_s, u"Samsung"_s}));
    if (renamed.isEmpty()) {
        b.insert();
    } else {
        QVERIFY(b.locate(u"BrndNm"_s, renamed));
        b.edit();
    }
    b.setValue(u"BrndNm"_s, name);
    b.post();
    QCOMPARE(texts(b, u"BrndNm"_s), order);
    QCOMPARE(b.recNo(), recNo);
    QCOMPARE(b.value(u"BrndNm"_s).toString(), name);
}

// ------------------------------------------------------------------ master and detail, parameters

void TestRecordSet::detailFollowsMaster()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    QCOMPARE(texts(d, u"luStsNm"_s), QStringList({u"На согласовании"_s, u"Принят"_s}));
    m.next();
    QCOMPARE(texts(d, u"luStsNm"_s), QStringList({u"Готово"_s}));
    m.next();
    QVERIFY(d.isEmpty());

    // The detail is read again on a move, so rows stored meanwhile show.
    s.store.exec(u"INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (10, '2024-01-20 08:00:00', 4);"_s);
    QVERIFY(m.locate(u"DvcID"_s, 10));
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"4"_s, u"2"_s, u"1"_s}));

    // A changed detail row is posted before the master moves; an untouched one is dropped.
    d.append();
    d.setValue(u"Sts"_s, 5);
    d.setValue(u"Dt"_s, u"2024-01-21 08:00:00"_s);
    m.next();
    QCOMPARE(s.store.list(u"SELECT Sts FROM DvcStsHst WHERE Dvc = 10 ORDER BY Dt"_s), u"1,2,4,5"_s);
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"5"_s}));
    d.append();
    m.prior();
    QCOMPARE(s.rows(u"DvcStsHst"_s), 5);
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"5"_s, u"4"_s, u"2"_s, u"1"_s}));
}

void TestRecordSet::detailLinkFilledBeforeAfterInsert()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    QVariant seen = u"unset"_s;
    d.afterInsert = [&](RecordSet &r) {
        seen = r.value(u"Dvc"_s);
        r.setValue(u"Sts"_s, 3);
        r.setValue(u"Dt"_s, u"2024-02-01 10:00:00"_s);
    };
    m.setRecNo(2);
    d.append();
    QCOMPARE(seen, i64(11));
    d.post();
    QCOMPARE(s.store.scalar(u"SELECT Dvc || '|' || Sts FROM DvcStsHst WHERE DvcStsID = "_s +
                            d.value(u"DvcStsID"_s).toString()),
             u"11|3"_s);

    // Typing into the empty history of repair 12 starts a new row linked to it.
    m.setRecNo(3);
    QVERIFY(d.isEmpty());
    seen = u"unset"_s;
    d.edit();
    QCOMPARE(stateText(d.state()), u"Insert"_s);
    QCOMPARE(seen, i64(12));
    QCOMPARE(d.value(u"Dvc"_s), i64(12));
}

void TestRecordSet::detailOfNewMasterFollowsItsKey()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    // Like the repair's after-post rule: a new repair gets its first status through the detail.
    m.afterPost = [&](RecordSet &) {
        if (!d.isEmpty())
            return;
        d.append();
        d.setValue(u"Sts"_s, 1);
        d.setValue(u"Dt"_s, u"2024-02-01 10:00:00"_s);
        d.post();
    };
    QVariant linked = u"unset"_s;
    d.afterInsert = [&](RecordSet &r) { linked = r.value(u"Dvc"_s); };
    QCOMPARE(d.recordCount(), 2);

    m.append();
    QVERIFY(d.isEmpty()); // the unsaved repair has no history yet
    m.setValue(u"ClntNm"_s, u"Новиков"_s);
    m.setValue(u"Brnd"_s, 2);
    m.post();

    const QString key = s.store.scalar(u"SELECT max(DvcID) FROM Dvc"_s);
    QCOMPARE(m.value(u"DvcID"_s), i64(key.toLongLong()));
    QCOMPARE(linked, m.value(u"DvcID"_s));
    QCOMPARE(d.recordCount(), 1);
    QCOMPARE(d.value(u"Dvc"_s), m.value(u"DvcID"_s));
    QCOMPARE(d.value(u"luStsNm"_s).toString(), u"Принят"_s);
    QCOMPARE(s.store.list(u"SELECT Sts FROM DvcStsHst WHERE Dvc = "_s + key), u"1"_s);
}

void TestRecordSet::detailInsertSavesNewMasterFirst()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    // Like the detail guard of the repair rules: a detail row needs a saved master, so save it first.
    d.beforeInsert = [&](RecordSet &) {
        if (m.state() == State::Insert)
            m.post();
    };
    QVariant linked = u"unset"_s;
    d.afterInsert = [&](RecordSet &r) { linked = r.value(u"Dvc"_s); };
    m.append();
    m.setValue(u"ClntNm"_s, u"Новиков"_s);
    d.append();

    QCOMPARE(stateText(m.state()), u"Browse"_s);
    const QVariant key = m.value(u"DvcID"_s);
    QCOMPARE(key, i64(s.store.scalar(u"SELECT DvcID FROM Dvc WHERE ClntNm = 'Новиков'"_s).toLongLong()));
    QCOMPARE(linked, key);
    QCOMPARE(stateText(d.state()), u"Insert"_s);
    QCOMPARE(d.recordCount(), 1);
    d.setValue(u"Sts"_s, 1);
    d.post();
    QCOMPARE(s.store.scalar(u"SELECT Dvc FROM DvcStsHst WHERE DvcStsID = "_s + d.value(u"DvcStsID"_s).toString()),
             key.toString());
}

void TestRecordSet::parametersFromDataSource_data()
{
    QTest::addColumn<int>("masterRecNo");
    QTest::addColumn<QVariant>("status"); // invalid: no row
    QTest::newRow("latest of two statuses") << 1 << i64(2);
    QTest::newRow("only status") << 2 << i64(5);
    QTest::newRow("repair without history") << 3 << QVariant();
}

void TestRecordSet::parametersFromDataSource()
{
    QFETCH(int, masterRecNo);
    QFETCH(QVariant, status);
    Shop s;
    RecordSet last(s.db, u"qrLastDvcSts"_s);
    last.setSql(u"SELECT Sts AS LSts FROM DvcStsHst AS tbl WHERE Dt = (SELECT Max(Dt) FROM DvcStsHst WHERE Dvc = "
                "tbl.Dvc) and Dvc=:DvcID"_s);
    last.addField(FieldDef::integer(u"LSts"_s)).req();
    last.setParamSource(&s.dsDvc);
    s.qrDvc.setRecNo(masterRecNo);
    last.open();
    QCOMPARE(last.recordCount(), status.isValid() ? 1 : 0);
    QCOMPARE(last.value(u"LSts"_s), status);

    // The parameters are taken when the set opens, not on later moves.
    s.qrDvc.setRecNo(masterRecNo == 2 ? 1 : 2);
    QCOMPARE(last.value(u"LSts"_s), status);
    last.reopen();
    QCOMPARE(last.value(u"LSts"_s), i64(masterRecNo == 2 ? 2 : 5));
}

// ------------------------------------------------------------------ engine errors

void TestRecordSet::openFailureLeavesSetClosed_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("extraField");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("serverMessage"); // the server's own words for the same
    QTest::newRow("syntax error") << u"SELEC * FROM Brnd"_s << QString() << u"near \"SELEC\": syntax error"_s
                                  << u"syntax error at or near \"SELEC\""_s;
    QTest::newRow("unknown table") << u"SELECT * FROM Brand"_s << QString() << u"no such table: Brand"_s
                                   << u"relation \"brand\" does not exist"_s;
    QTest::newRow("field without a column")
        << u"SELECT * FROM Brnd"_s << u"BrndCode"_s << u"BrndCode"_s << u"BrndCode"_s;
}

void TestRecordSet::openFailureLeavesSetClosed()
{
    QFETCH(QString, sql);
    QFETCH(QString, extraField);
    QFETCH(QString, message);
    QFETCH(QString, serverMessage);
    if (TestStore::onServer())
        message = serverMessage;
    Shop s(false);
    RecordSet q(s.db, u"qrBad"_s);
    q.setSql(sql);
    q.addField(FieldDef::integer(u"BrndID"_s));
    if (!extraField.isEmpty())
        q.addField(FieldDef::text(extraField, 1020));
    QSignalSpy states(&q, &RecordSet::stateChanged);
    const QString error = dbErrorOf([&] { q.open(); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!q.isOpen());
    QCOMPARE(q.recordCount(), 0);
    QCOMPARE(states.count(), 0);
}

enum Refusal { DeleteBrandInUse, PostNewRepairUnknownBrand, PostEditUnknownStatus };

void TestRecordSet::engineRefusalKeepsRowAndState_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("delete of a brand in use") << int(DeleteBrandInUse);
    QTest::newRow("new repair with an unknown brand") << int(PostNewRepairUnknownBrand);
    QTest::newRow("edit to an unknown status") << int(PostEditUnknownStatus);
}

void TestRecordSet::engineRefusalKeepsRowAndState()
{
    QFETCH(int, what);
    Shop s;
    RecordSet *set = &s.qrDvc;
    QString field;
    std::function<void()> op;
    switch (what) {
    case DeleteBrandInUse:
        set = &s.tbBrnd;
        QVERIFY(set->locate(u"BrndNm"_s, u"Samsung"_s));
        field = u"BrndNm"_s;
        op = [&] { s.tbBrnd.remove(); };
        break;
    case PostNewRepairUnknownBrand:
        s.qrDvc.append();
        s.qrDvc.setValue(u"Brnd"_s, 99);
        field = u"Brnd"_s;
        op = [&] { s.qrDvc.post(); };
        break;
    case PostEditUnknownStatus:
        s.qrDvc.edit();
        s.qrDvc.setValue(u"LSts"_s, 99);
        field = u"LSts"_s;
        op = [&] { s.qrDvc.post(); };
        break;
    }
    const State state = set->state();
    const int recNo = set->recNo(), count = set->recordCount();
    const QVariant value = set->value(field);
    const QString stored = s.snapshot();

    const QString error = dbErrorOf(op);
    if (TestStore::onServer())
        QVERIFY2(error.contains(u"violates foreign key constraint"_s), qPrintable(error));
    else
        QCOMPARE(error, u"FOREIGN KEY constraint failed"_s);
    QCOMPARE(stateText(set->state()), stateText(state));
    QCOMPARE(set->recNo(), recNo);
    QCOMPARE(set->recordCount(), count);
    QCOMPARE(set->value(field), value);
    QCOMPARE(s.snapshot(), stored);

    // Once the cause is gone the same row goes through.
    if (set->isEditing()) {
        set->setValue(field, 1);
        set->post();
        QCOMPARE(stateText(set->state()), u"Browse"_s);
    }
}

// ------------------------------------------------------------------ locate and find

void TestRecordSet::locateAndFind_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("recNo"); // 0: not found
    QTest::newRow("text") << u"ClntNm"_s << QVariant(u"Сидоров"_s) << 2;
    QTest::newRow("integer key given as text") << u"DvcID"_s << QVariant(u"12"_s) << 3;
    QTest::newRow("integer key given as real") << u"DvcID"_s << QVariant(11.0) << 2;
    QTest::newRow("date-time given as stored text") << u"Dt"_s << QVariant(u"2024-01-15 00:00:00"_s) << 3;
    QTest::newRow("lookup field") << u"luBrndNm"_s << QVariant(u"Apple"_s) << 2;
    QTest::newRow("no such value") << u"ClntNm"_s << QVariant(u"Никто"_s) << 0;
    QTest::newRow("text is matched with its letter case") << u"ClntNm"_s << QVariant(u"сидоров"_s) << 0;
}

void TestRecordSet::locateAndFind()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, recNo);
    Shop s;
    RecordSet &q = s.qrDvc;
    QCOMPARE(q.find(field, value), recNo - 1);
    QCOMPARE(q.recNo(), 1); // find does not move
    QCOMPARE(q.locate(field, value), recNo > 0);
    QCOMPARE(q.recNo(), recNo > 0 ? recNo : 1);
}

// ------------------------------------------------------------------ the connection

void TestRecordSet::connectRefusesBadFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QByteArray() << u"unable to open database file"_s;
    QTest::newRow("file that is not a database") << QByteArray(4096, 'x') << u"file is not a database"_s;
}

void TestRecordSet::connectRefusesBadFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fxbn.sdb"_s);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    fb::Connection db;
    db.setDatabase(path);
    QCOMPARE(dbErrorOf([&] { db.connect(); }), message);
    QVERIFY(!db.isConnected());
    QCOMPARE(QFileInfo(path).size(), qint64(content.size())); // never created nor changed
    QCOMPARE(QFileInfo::exists(path), !content.isEmpty());
}

void TestRecordSet::writeWaitsForSecondCopy()
{
    Shop s;
    std::atomic<bool> locked = false;
    std::atomic<bool> committed = false;
    // A second copy of the program holds the write lock (the file's; on a server, the row's) for a moment.
    std::thread other([&] {
        fb::Connection c;
        if (auto engine = s.store.engine())
            c.setEngine(std::move(engine));
        c.setDatabase(s.store.path());
        c.connect();
        fb::Transaction tx(c);
        c.exec(u"UPDATE Dvc SET N = N WHERE DvcID = 10"_s);
        c.exec(u"UPDATE Dvc SET N = 'A-11' WHERE DvcID = 11"_s);
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        committed = true;
        tx.commit();
    });
    while (!locked)
        std::this_thread::yield();
    s.qrDvc.edit();
    s.qrDvc.setValue(u"N"_s, u"A-10"_s);
    QString error;
    try {
        s.qrDvc.post(); // waits for the lock instead of failing at once
    } catch (const fb::DbError &e) {
        error = e.message();
    }
    const bool waited = committed;
    other.join();
    QCOMPARE(error, QString());
    QVERIFY(waited);
    QCOMPARE(s.store.scalar(u"SELECT N FROM Dvc WHERE DvcID = 10"_s), u"A-10"_s);
    QCOMPARE(s.store.scalar(u"SELECT N FROM Dvc WHERE DvcID = 11"_s), u"A-11"_s);
}

void TestRecordSet::keptStatementsHoldNoLockAndFollowReconnect()
{
    Shop s;
    // Read twice, so the second read runs on a kept statement.
    s.qrDvc.reopen();
    s.qrDvcStsHst.reopen();

    // Nothing read holds the store: another copy writes at once, without waiting.
    {
        fb::Connection c;
        if (auto engine = s.store.engine())
            c.setEngine(std::move(engine));
        c.setDatabase(s.store.path());
        c.connect();
        c.exec(u"UPDATE Dvc SET DvcNm = 'iMac' WHERE DvcID = 11"_s);
        c.exec(u"ALTER TABLE Dvc ADD COLUMN Extra TEXT"_s);
    }

    // The changed table reads the same way through the kept statement...
    s.qrDvc.reopen();
    QCOMPARE(s.qrDvc.valueAt(1, s.qrDvc.fieldIndex(u"DvcNm"_s)).toString(), u"iMac"_s);
    // ...and after reconnecting, through a new one.
    for (RecordSet *set : {&s.qrDvcStsHst, &s.qrDvc, &s.tbClnt, &s.tbUsr, &s.tbBrnd, &s.tbDvcSts})
        set->close();
    s.db.disconnect();
    s.db.connect();
    for (RecordSet *set : {&s.tbDvcSts, &s.tbBrnd, &s.tbUsr, &s.tbClnt, &s.qrDvc, &s.qrDvcStsHst})
        set->open();
    QCOMPARE(s.qrDvc.recordCount(), 3);
    QCOMPARE(s.qrDvc.valueAt(1, s.qrDvc.fieldIndex(u"clcTitle"_s)).toString(), u"11: Apple iMac"_s);
}

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
