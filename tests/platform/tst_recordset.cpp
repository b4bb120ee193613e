/*
 * Checks RecordSet, which holds the rows of a query with a current row, pending edits, lookup and
 * calculated fields, and signals for grids. The tests of the set each build a new Shop, where
 * qrDvc has the repairs 10, 11 and 12, qrDvcStsHst follows it as the detail with the status
 * history, and tbClnt and tbBrnd hold clients and brands. A test usually moves or edits a set,
 * then compares what the set shows with what the store holds. Statements run through the shop's
 * store play the part of another seat, whose changes a set sees only when it reads again. The last
 * two tests cover the free functions that show a date and compare values.
 */
#include "RecordSetShop.h"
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

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// fails or passes each row by itself.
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
    // Repair 9 comes in ahead of the current one, so the row number of repair 11 grows by one
    // while its key stays. A refresh that kept the number instead would end on another repair.
    QTest::newRow("a row above the current one")
        << "qrDvc" << 11LL << "INSERT INTO Dvc (DvcID, N, ClntNm) VALUES (9, '9', 'Новый');"
        << "11"
        << "Новый,Иванов,Сидоров,Кузнецов" << 0 << "5";
    // The other seat adds status 6, yet the history is expected to stay "5": details are read
    // again only when the current row changes, and here it is still repair 11.
    QTest::newRow("the current row changed, its details left as read")
        << "qrDvc" << 11LL
        << "UPDATE Dvc SET ClntNm = 'Сидорова' WHERE DvcID = 11; "
           "INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (11, '2024-02-01 00:00:00', 6);"
        << "11"
        << "Иванов,Сидорова,Кузнецов" << 0 << "5";
    // Repair 12 takes the place of 11 and has no history, so the detail comes out empty. This is
    // the one case with an after-scroll event, since the set really stands on another row.
    QTest::newRow("the current row deleted: the next one, its details read")
        << "qrDvc" << 11LL << "DELETE FROM DvcStsHst WHERE Dvc = 11; DELETE FROM Dvc WHERE DvcID = 11;"
        << "12"
        << "Иванов,Кузнецов" << 1 << "";
    // Client 3 moves from the first place to the last under its new name, and the set must follow
    // it there. Client 4 has slf = 1 and is held back by the filter, so only client 5 is added to
    // the shown names. The history is still that of repair 11, which this refresh does not touch.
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
    // Puts the repairs on 11 even when clients are under test, so that the expected history has a
    // known start.
    QVERIFY(shop.qrDvc.locate(u"DvcID"_s, 11));
    QVERIFY(s.locate(key, standOn));
    int scrolled = 0;
    // Hooked up after both locate() calls, so that only the refresh is counted.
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
    // Changes both tables, so that whichever set is under test would show the new text if it were
    // read again.
    shop.store.exec(u"UPDATE Dvc SET ClntNm = 'Ещё раз'; UPDATE Clnt SET Nm = 'Ещё раз';"_s);
    QVERIFY(!s.refresh());
    QCOMPARE(s.state(), State::Edit);
    QCOMPARE(s.value(name).toString(), u"Набрано"_s);
    // The edited row shows the typed name, so it is taken out of both lists and the others are
    // compared with the earlier result. recNo() counts from 1 and the lists from 0, hence the
    // minus one.
    QStringList others = texts(s, name), wanted = shown.split(u',');
    others.removeAt(s.recNo() - 1);
    wanted.removeAt(s.recNo() - 1);
    QCOMPARE(others, wanted);
}

void TestRecordSet::refusedOperationLeavesEverything_data()
{
    // The columns give the state to start from, the event that refuses and the operation tried.
    // They are enum values passed as int.
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("hook");
    QTest::addColumn<int>("op");
    QTest::newRow("before-insert refuses insert") << int(Browsing) << int(BeforeInsert) << int(OpInsert);
    QTest::newRow("before-insert refuses append") << int(Browsing) << int(BeforeInsert) << int(OpAppend);
    QTest::newRow("before-edit refuses edit") << int(Browsing) << int(BeforeEdit) << int(OpEdit);
    QTest::newRow("before-post refuses a new row") << int(InsertingChanged) << int(BeforePost) << int(OpPost);
    QTest::newRow("before-post refuses an edit") << int(EditingChanged) << int(BeforePost) << int(OpPost);
    // Moving off a changed row posts it first, so a refusal in before-post must stop the move as
    // well. The same holds for prior and for inserting another row.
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
    // The middle row has a neighbour on both sides, so a move in either direction would change the
    // record number.
    q.setRecNo(2);
    if (setup == EditingChanged)
        q.edit();
    else if (setup == InsertingChanged)
        q.insert();
    // The typed value matters: an untouched new row is dropped on moving away without being
    // posted, and before-post would have nothing to refuse.
    if (setup != Browsing)
        q.setValue(u"ClntNm"_s, u"Новиков"_s);

    // The hook is set only after the set-up above, or it would refuse the edit() or insert() that
    // prepares the case.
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

    // Everything a user could see is noted here, along with the store's content, and compared
    // after the refusal. That includes the calculated title and the detail rows, which would give
    // away a half-done move.
    const State state = q.state();
    const int recNo = q.recNo();
    const int count = q.recordCount();
    const QVariant id = q.value(u"DvcID"_s);
    const QVariant name = q.value(u"ClntNm"_s);
    const QVariant title = q.value(u"clcTitle"_s);
    const QStringList details = texts(s.qrDvcStsHst, u"DvcStsID"_s);
    const QString stored = s.snapshot();
    // Created after the set-up so that its signals do not count. They also catch a set that moves
    // away and comes back, which the comparison of values would miss.
    QSignalSpy moved(&q, &RecordSet::currentChanged);
    QSignalSpy states(&q, &RecordSet::stateChanged);

    switch (op) {
    case OpInsert:
        // The refusal has to reach the caller as fb::Abort; a set that swallowed it would leave
        // the caller thinking the operation was done.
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
    // The store gives out the key, so the field stays NULL until the row is posted.
    QVERIFY(c.value(u"ClntID"_s).isNull());
    c.post();

    const QString key = s.store.scalar(u"SELECT ClntID FROM Clnt WHERE Nm = 'Борисов'"_s);
    QVERIFY(!key.isEmpty());
    QCOMPARE(c.value(u"ClntID"_s), i64(key.toLongLong()));
    QCOMPARE(c.value(u"slf"_s), i64(0)); // the store's default, read back with the row
    QCOMPARE(stateText(c.state()), u"Browse"_s);
    // The row was appended at the end, but posting moves it to its sorted place between the two
    // others. The current row goes with it, hence record 2.
    QCOMPARE(texts(c, u"Nm"_s), QStringList({u"Алексеев"_s, u"Борисов"_s, u"Петров"_s}));
    QCOMPARE(c.recNo(), 2);

    // The new key is usable at once: an edit of the new row goes to that row.
    c.edit();
    c.setValue(u"Tel"_s, u"555-01-02"_s);
    c.post();
    // Asks the store by the new key: the edit arrives here only if the set took over the key it
    // had read back.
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
    // Cancelling an appended row leaves the set on the last row, 12, and not on row 2 where it
    // stood before. An inserted row gives its place back to the row it was put before, so that
    // case ends on 11.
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
    // The lookup follows the typed key at once, before any post.
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"LG"_s);

    // Removing a row that was never posted only drops it; the snapshot below shows that nothing
    // was deleted from the store.
    if (byRemove)
        q.remove();
    else
        q.cancel();

    QCOMPARE(stateText(q.state()), u"Browse"_s);
    QCOMPARE(q.recordCount(), 3);
    QCOMPARE(q.recNo(), recNo);
    QCOMPARE(q.value(u"DvcID"_s), id);
    QVERIFY(q.value(u"ClntNm"_s) != QVariant(u"Новиков"_s));
    // The title was last worked out with the typed brand, so it must be built again from the
    // values that came back.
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
    // The signal numbers rows from 0, so "removed 1" is record 2.
    connect(&q, &RecordSet::rowRemoved, &q, [&](int row) {
        heard << u"removed %1: %2, %3 rows"_s.arg(row).arg(stateText(q.state())).arg(q.recordCount());
        // This move is the real trial. If the set were still in its insert state here, moving
        // would post the changed row, and the snapshot below would differ.
        q.setRecNo(3); // as a grid moving its current row would
    });
    // A closed set would be reported as -1, so the expected "3 rows" proves that the signal comes
    // while the rows can still be read.
    connect(&q, &RecordSet::aboutToReset, &q,
            [&] { heard << u"about to reset: %1 rows"_s.arg(q.isOpen() ? q.recordCount() : -1); });
    connect(&q, &RecordSet::reset, &q, [&] { heard << u"reset: %1"_s.arg(stateText(q.state())); });

    q.setRecNo(2);
    q.insert();
    q.setValue(u"ClntNm"_s, u"Новиков"_s);
    q.cancel();
    QCOMPARE(s.snapshot(), stored); // nothing was posted by the listener's move
    // The listener's move stands: cancel() does not set the current row again after telling of the
    // removal.
    QCOMPARE(q.recNo(), 3);
    q.close();
    QCOMPARE(heard, QStringList({u"removed 1: Browse, 3 rows"_s, u"about to reset: 3 rows"_s, u"reset: Inactive"_s}));
}

void TestRecordSet::fieldNumbersAreChecked()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    // The two numbers just outside the valid range, which runs from 0 to fieldCount() - 1.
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
    // No row follows the last one, so the set steps back and the record number falls from 3 to 2.
    // In the other cases the number stays and the next key slides into it.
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
    // Read before the removal, after which the current row is another one.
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
    // The expected count is asked from the store for the new current repair. For repair 12 it is
    // 0, so an empty detail is covered too.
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
        // Six operations with two rows each; the name is formatted in the manner of printf.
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
    // An appended row is pending and stands last, so each operation below has to settle it before
    // it can move.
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

    // Three repairs are in the shop, and a fourth only if the new row was posted.
    const int rows = changed ? 4 : 3;
    QCOMPARE(s.rows(u"Dvc"_s), rows);
    // A second insert opens a pending row of its own, which the set counts but the store does not:
    // after a changed row that makes 5 in the set against 4 stored.
    QCOMPARE(q.recordCount(), rows + (op == OpInsert ? 1 : 0));
    QCOMPARE(stateText(q.state()), op == OpInsert ? u"Insert"_s : u"Browse"_s);
    QCOMPARE(q.find(u"ClntNm"_s, u"Новиков"_s) >= 0, changed);
    // The settled row was the last, so going on from it meets the end.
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
    // The walk makes four calls, first() and three times next(), but only three of them run the
    // event.
    QCOMPARE(afterScroll, 3);

    // Stepping back from the end clears eof and leads to row 2, as the set had stayed on row 3.
    q.prior();
    QVERIFY(!q.eof() && !q.bof());
    QCOMPARE(q.recNo(), 2);
    q.prior();
    // There is no row before the first, so this call stays on it and bof is set.
    q.prior();
    QVERIFY(q.bof());
    QCOMPARE(q.recNo(), 1);

    s.qrDvc.last(); // repair 12 has no history
    QVERIFY(s.qrDvcStsHst.isEmpty());
    QVERIFY(s.qrDvcStsHst.bof() && s.qrDvcStsHst.eof());
    // An empty set has no current row: its number is 0 and both ends are true, so a loop until eof
    // does not run at all.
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
    // Repair 11 names a technician who is not in the lookup set. That reads as NULL, the same as
    // having no key, and raises no error.
    QTest::newRow("key without a row gives NULL") << 1 << u"luMstr"_s << QVariant();
}

void TestRecordSet::lookupFields()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    Shop s;
    RecordSet &q = s.qrDvc;
    // Rows count from 0 here and records from 1, hence row + 1 below. The value must be the same
    // for a row that is not current and for one that is.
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
    // Read once before the rename, so a name kept from this reading would be noticed later.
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
    // The key of the new brand is known from its post, so it can be used without opening the
    // lookup set again. The repair stays in edit from here to the end of the test.
    q.setValue(u"Brnd"_s, s.tbBrnd.value(u"BrndID"_s));
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"Xiaomi"_s);

    // A brand deleted from it is gone; a closed lookup set has nothing to show.
    q.setValue(u"Brnd"_s, 3);
    QCOMPARE(q.value(u"luBrndNm"_s).toString(), u"LG"_s);
    QVERIFY(s.tbBrnd.locate(u"BrndNm"_s, u"LG"_s));
    s.tbBrnd.remove();
    // The pending row still holds key 3, but its brand is gone, so the name must turn NULL and not
    // stay LG.
    QVERIFY(q.value(u"luBrndNm"_s).isNull());
    q.setValue(u"Brnd"_s, 2);
    s.tbBrnd.close();
    // Brand 2 is still in the store; only the closed lookup set makes this NULL.
    QVERIFY(q.value(u"luBrndNm"_s).isNull());
}

void TestRecordSet::calculatedFields()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    const int calc = q.fieldIndex(u"clcTitle"_s);
    QCOMPARE(q.value(calc).toString(), u"10: Samsung Galaxy A5"_s);
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);
    // Repair 12 has neither brand nor model, and the parts that are NULL leave no stray spaces
    // behind the colon.
    QCOMPARE(q.valueAt(2, calc).toString(), u"12:"_s);
    QCOMPARE(q.recNo(), 1);

    q.edit();
    q.setValue(u"Brnd"_s, 3);
    QCOMPARE(q.value(calc).toString(), u"10: LG Galaxy A5"_s);
    // 7 bytes of "10: LG " and then two-byte letters: the 50-byte value ends before the letter that would cross.
    q.setValue(u"DvcNm"_s, repeated(Zhe, 30));
    // 7 + 21 × 2 = 49 bytes fit; one more letter would make 51. A cut at exactly 50 would split a
    // letter in two.
    QCOMPARE(q.value(calc).toString(), u"10: LG "_s + repeated(Zhe, 21));
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);

    // The calculated value is no column: posting writes the data fields only.
    q.post();
    // All 30 letters are stored, so the limit belongs to the calculated value and not to the field
    // it is built from.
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
    // The same row again after another one was worked out between: it must not come back with the
    // title of repair 12.
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple MacBook"_s);

    // The value reads the brand book: renaming the brand there shows at once.
    QVERIFY(s.tbBrnd.locate(u"BrndID"_s, 2));
    s.tbBrnd.edit();
    s.tbBrnd.setValue(u"BrndNm"_s, u"Apple Inc."_s);
    s.tbBrnd.post();
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple Inc. MacBook"_s);

    // So does a change of the row itself, made by another copy and read again.
    s.store.exec(u"UPDATE Dvc SET DvcNm = 'iMac' WHERE DvcID = 11;"_s);
    // The set holds what it read earlier, so the other copy's change shows only after this.
    q.reopen();
    QCOMPARE(q.valueAt(1, calc).toString(), u"11: Apple Inc. iMac"_s);
}

void TestRecordSet::textAtAgreesWithValueAt()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    // Goes through every cell and, where textAt gives a stored text, demands that valueAt gives a
    // string with the same content. It returns the first difference with its place, or else the
    // number of texts compared, so that one comparison checks both.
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
    // NULL is no stored text: textAt answers false, and the caller has to go to valueAt.
    QVERIFY(!q.textAt(2, q.fieldIndex(u"DvcNm"_s), t));
    QVERIFY(!q.textAt(0, q.fieldIndex(u"luBrndNm"_s), t));

    // The row being edited answers through valueAt, with what was typed.
    q.edit();
    q.setValue(u"DvcNm"_s, u"Galaxy A7"_s);
    QVERIFY(!q.textAt(0, q.fieldIndex(u"DvcNm"_s), t));
    QCOMPARE(q.valueAt(0, q.fieldIndex(u"DvcNm"_s)).toString(), u"Galaxy A7"_s);
    // The edited row had three texts, so 8 - 3 = 5 are left.
    QCOMPARE(agrees(), u"5 texts"_s); // none of the edited row
}

void TestRecordSet::shownDateTime_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("shown");
    // At midnight the time is left out; a single second past it, as in the row after next, brings
    // all of it back.
    QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 5), QTime(0, 0)) << u"05.03.2026"_s;
    QTest::newRow("time") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 7)) << u"31.12.2026 23:59:07"_s;
    QTest::newRow("one second") << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)) << u"29.02.2024 00:00:01"_s;
    // The year is filled up to four digits.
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
    // The first difference decides: the tens digit of the day, 0 against 1. The later hour of the
    // earlier day is never reached.
    QTest::newRow("dates, a day apart") << u"2026-01-02 10:00:00"_s << u"2026-01-10 09:00:00"_s << -1;
    QTest::newRow("dates, the same moment") << u"2026-01-02 10:00:00"_s << u"2026-01-02 10:00:00"_s << 0;
    // A text that is the beginning of the other comes first.
    QTest::newRow("a shorter date first") << u"2026-01-02"_s << u"2026-01-02 00:00:00"_s << -1;
    // By character codes alone the small "a" would come after "A" and turn this round.
    QTest::newRow("case-blind before the digit decides") << u"ab1"_s << u"AB2"_s << -1;
    QTest::newRow("case-blind letters") << u"abc"_s << u"ABD"_s << -1;
    QTest::newRow("Cyrillic, case-blind") << u"иванов"_s << u"Петров"_s << -1;
    // Letter case is looked at only when nothing else differs.
    QTest::newRow("only the case differs: capital first") << u"Иванов"_s << u"иванов"_s << -1;
    QTest::newRow("a digit against a letter") << u"1"_s << u"a"_s << -1;
    // By code "Z" is 5A and "[" is 5B, which would put the letter first. Compared as the small
    // "z", 7A, it comes after the sign.
    QTest::newRow("a sign against a capital") << u"["_s << u"Z"_s << -1; // capitals compare as small letters
}

void TestRecordSet::textOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(fb::compareValues(a, b), order);
    // Sorting relies on this: if both directions did not agree, the order of rows would depend on
    // where they started.
    QCOMPARE(fb::compareValues(b, a), -order);
}

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
