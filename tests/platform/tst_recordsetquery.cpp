/*
 * Exercises RecordSet against a real store: field rules, filtering, sorting, master and detail
 * links, parameters, searching, engine errors and locking. Apart from the bad-file test, each test
 * works on a new Shop, whose repairs 10, 11 and 12 are the master rows and whose status history is
 * the detail. A typical test acts through a set, then compares the set's state and cursor with
 * what the store holds when asked directly. Failing calls are wrapped by dbErrorOf(), which turns
 * the outcome into text, and the same tests can run on a file or on a server, where messages and
 * locks differ.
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

// Qt Test pairs a slot with the _data slot of the same name and calls it once per data row, so
// local objects such as the Shop are rebuilt for each of those rows.
class TestRecordSetQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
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

// ------------------------------------------------------------------ field rules

void TestRecordSetQuery::textCutAtCharacterBoundary_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("loaded");
    const QString across = u"a"_s + repeated(Zhe, 510); // 1021 bytes: the last letter holds bytes 1020 and 1021
    // The size limit counts UTF-8 bytes, not characters. The first text is 1 + 510 * 2 = 1021
    // bytes; cutting at 1020 would split the last letter, so 1 + 509 * 2 = 1019 bytes remain.
    // "abcdefghi€" is 9 + 3 = 12 bytes and keeps 9 of the 10 allowed, and the four-byte character
    // likewise leaves 8. A size of 0 means no limit.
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
    // Each case runs twice, since a text can enter a row by setValue() or by being read from the
    // store, and both ways must cut alike.
    for (const auto &c : cases) {
        QTest::addRow("%s, set", c.name) << c.size << c.text << c.expected << false;
        QTest::addRow("%s, loaded", c.name) << c.size << c.text << c.expected << true;
    }
}

void TestRecordSetQuery::textCutAtCharacterBoundary()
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
        // The full text is written past the set, so the cut seen below can only have happened
        // while loading.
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
        // The cut must have reached the store as well, not just the row in memory. The key is read
        // after the post, because the new row was given none by hand.
        QCOMPARE(s.store.scalar(u"SELECT Nm FROM Clnt WHERE ClntID = "_s + c.value(u"ClntID"_s).toString()), expected);
    }
}

enum RoCase { RoFieldSetValue, LookupSetValue, RoSetEdit, RoSetInsert, RoSetAppend, RoSetDelete, RoSetSetValue };

void TestRecordSetQuery::readOnlyRefusesChanges_data()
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

// Each case prepares a set and an operation that must be refused. The common part then checks that
// the refusal raised an error and left state, row count, value and store as they were.
void TestRecordSetQuery::readOnlyRefusesChanges()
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
    // Taken before any operation, as the yardstick for the store at the end.
    const QString stored = s.snapshot();

    RecordSet *set = &ro;
    QString field = u"ClntNm"_s;
    // The operation is only stored here and run later, so that state and value can be recorded
    // just before it.
    std::function<void()> op;
    switch (what) {
    case RoFieldSetValue:
        set = &roField;
        // The set is put into edit state first, so the refusal comes from the field and not from a
        // set that is only browsing.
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

    // This marker is the result of dbErrorOf() when nothing was thrown, so any other text means
    // the call was refused.
    QVERIFY(dbErrorOf(op) != u"<no DbError>"_s);
    QCOMPARE(stateText(set->state()), stateText(state));
    QCOMPARE(set->recordCount(), 3);
    QCOMPARE(set->value(field), before);
    // The two field cases are still editing. Posting now would write a refused value if it had
    // slipped into the row, and the snapshot would differ.
    if (set->isEditing())
        set->post();
    QCOMPARE(s.snapshot(), stored);
}

void TestRecordSetQuery::requiredFlagsAreNotCheckedOnPost()
{
    Shop s;
    RecordSet &q = s.qrDvc;
    q.append();
    q.setValue(u"ClntNm"_s, u"Новиков"_s);
    q.post(); // LSts, Brnd and DvcTp are flagged required and left empty
    QCOMPARE(stateText(q.state()), u"Browse"_s);
    const QString key = q.value(u"DvcID"_s).toString();
    QVERIFY(!key.isEmpty());
    // Joining with || gives NULL as soon as one part is NULL, so each empty column is first turned
    // into the word NULL.
    QCOMPARE(s.store.scalar(u"SELECT ClntNm || '|' || COALESCE(CAST(LSts AS TEXT), 'NULL') || '|' || "
                            "COALESCE(CAST(Brnd AS TEXT), 'NULL') || '|' || COALESCE(CAST(DvcTp AS TEXT), 'NULL') "
                            "FROM Dvc WHERE DvcID = "_s +
                            key),
             u"Новиков|NULL|NULL|NULL"_s);
}

// ------------------------------------------------------------------ filter and sort

void TestRecordSetQuery::filterTextAndFilterRule_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("rule");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("clients only") << u"slf=0"_s << false << QStringList{u"Алексеев"_s, u"Петров"_s};
    QTest::newRow("the shop itself") << u"slf=1"_s << false << QStringList{u"Наша мастерская"_s};
    QTest::newRow("text with or") << u"Nm = 'Петров' or slf = 1"_s << false
                                  << QStringList{u"Наша мастерская"_s, u"Петров"_s};
    // The rule drops only "Петров", so the shop's own record stays. Together with slf=0 in the
    // next row, a record must pass both tests and just "Алексеев" is left.
    QTest::newRow("filter rule alone") << QString() << true << QStringList{u"Алексеев"_s, u"Наша мастерская"_s};
    QTest::newRow("filter text and rule together") << u"slf=0"_s << true << QStringList{u"Алексеев"_s};
}

void TestRecordSetQuery::filterTextAndFilterRule()
{
    QFETCH(QString, filter);
    QFETCH(bool, rule);
    QFETCH(QStringList, names);
    Shop s;
    RecordSet &c = s.tbClnt;
    if (rule)
        c.onFilterRecord = [](const fb::RowView &r) { return r.value(u"Nm"_s).toString() != u"Петров"_s; };
    c.setFilterText(filter);
    // Puts the new text and rule into effect and leaves the cursor on the first visible row.
    // Filtering is already switched on in this set, so no setFiltered(true) is needed before the
    // check.
    c.refilter();
    QCOMPARE(texts(c, u"Nm"_s), names);
    QCOMPARE(c.recNo(), 1);

    // Switching the filter off shows all three clients but forgets neither text nor rule, so
    // switching it on again gives the same names.
    c.setFiltered(false);
    QCOMPARE(c.recordCount(), 3);
    c.setFiltered(true);
    QCOMPARE(texts(c, u"Nm"_s), names);
}

// The order column is the whole list after the post, and recNo is the place of the posted row in
// it, counted from 1.
void TestRecordSetQuery::sortPlacesPostedRow_data()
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
    // Descending order puts "Acer" behind "Apple", so the renamed first row ends up third.
    QTest::newRow("descending, renamed row moves last")
        << true << u"Samsung"_s << u"Acer"_s << QStringList{u"LG"_s, u"Apple"_s, u"Acer"_s} << 3;
}

void TestRecordSetQuery::sortPlacesPostedRow()
{
    QFETCH(bool, descending);
    QFETCH(QString, renamed);
    QFETCH(QString, name);
    QFETCH(QStringList, order);
    QFETCH(int, recNo);
    Shop s;
    RecordSet &b = s.tbBrnd;
    // The cursor is set before sorting, to show that it stays with its row when the order changes.
    QVERIFY(b.locate(u"BrndNm"_s, u"LG"_s));
    b.setSort(u"BrndNm"_s, descending);
    QCOMPARE(b.value(u"BrndNm"_s).toString(), u"LG"_s); // the current row stays current
    QCOMPARE(texts(b, u"BrndNm"_s), descending ? QStringList({u"Samsung"_s, u"LG"_s, u"Apple"_s})
                                               : QStringList({u"Apple"_s, u"LG"_s, u"Samsung"_s}));
    // A new row is opened in front of LG, a renamed one is edited where it stands. In both cases
    // the place in the list is settled only by the post.
    if (renamed.isEmpty()) {
        b.insert();
    } else {
        QVERIFY(b.locate(u"BrndNm"_s, renamed));
        b.edit();
    }
    b.setValue(u"BrndNm"_s, name);
    b.post();
    QCOMPARE(texts(b, u"BrndNm"_s), order);
    // The cursor travels with the posted row rather than staying at the old position.
    QCOMPARE(b.recNo(), recNo);
    QCOMPARE(b.value(u"BrndNm"_s).toString(), name);
}

// ------------------------------------------------------------------ master and detail, parameters

void TestRecordSetQuery::detailFollowsMaster()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    // Newest status first. Repair 10 has two, repair 11 one and repair 12 none.
    QCOMPARE(texts(d, u"luStsNm"_s), QStringList({u"На согласовании"_s, u"Принят"_s}));
    m.next();
    QCOMPARE(texts(d, u"luStsNm"_s), QStringList({u"Готово"_s}));
    m.next();
    QVERIFY(d.isEmpty());

    // The detail is read again on a move, so rows stored meanwhile show.
    s.store.exec(u"INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (10, '2024-01-20 08:00:00', 4);"_s);
    // locate() on the master counts as a move too, so the history is read again and the status
    // stored a moment ago appears on top.
    QVERIFY(m.locate(u"DvcID"_s, 10));
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"4"_s, u"2"_s, u"1"_s}));

    // A changed detail row is posted before the master moves; an untouched one is dropped.
    d.append();
    d.setValue(u"Sts"_s, 5);
    d.setValue(u"Dt"_s, u"2024-01-21 08:00:00"_s);
    // Leaving the repair posts the pending status 5. Its Dvc was never set here: the link filled
    // it with 10.
    m.next();
    QCOMPARE(s.store.list(u"SELECT Sts FROM DvcStsHst WHERE Dvc = 10 ORDER BY Dt"_s), u"1,2,4,5"_s);
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"5"_s}));
    // Nothing is typed into this row, so the next move discards it instead of posting it.
    d.append();
    m.prior();
    // Three seeded statuses, one stored directly and one posted by the move make five; the
    // untouched row added nothing.
    QCOMPARE(s.rows(u"DvcStsHst"_s), 5);
    QCOMPARE(texts(d, u"Sts"_s), QStringList({u"5"_s, u"4"_s, u"2"_s, u"1"_s}));
}

void TestRecordSetQuery::detailLinkFilledBeforeAfterInsert()
{
    Shop s;
    RecordSet &m = s.qrDvc, &d = s.qrDvcStsHst;
    QVariant seen = u"unset"_s;
    // Runs when the new row already carries the master's key, so a handler may read the link field
    // and add its own defaults.
    d.afterInsert = [&](RecordSet &r) {
        seen = r.value(u"Dvc"_s);
        r.setValue(u"Sts"_s, 3);
        r.setValue(u"Dt"_s, u"2024-02-01 10:00:00"_s);
    };
    m.setRecNo(2);
    d.append();
    // Record 2 of the master is repair 11, and the handler saw that key although the test never
    // set it.
    QCOMPARE(seen, i64(11));
    d.post();
    QCOMPARE(s.store.scalar(u"SELECT Dvc || '|' || Sts FROM DvcStsHst WHERE DvcStsID = "_s +
                            d.value(u"DvcStsID"_s).toString()),
             u"11|3"_s);

    // Typing into the empty history of repair 12 starts a new row linked to it.
    m.setRecNo(3);
    QVERIFY(d.isEmpty());
    // Reset, so that the 12 expected below cannot be left over from the first insert.
    seen = u"unset"_s;
    // There is no row to edit, so edit() starts an insert, and the link and the handler work as
    // they do for append().
    d.edit();
    QCOMPARE(stateText(d.state()), u"Insert"_s);
    QCOMPARE(seen, i64(12));
    QCOMPARE(d.value(u"Dvc"_s), i64(12));
}

void TestRecordSetQuery::detailOfNewMasterFollowsItsKey()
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

    // The new key is the highest one, since the store numbers new repairs above the seeded 10 to
    // 12. It is read from the store to have a value independent of the set.
    const QString key = s.store.scalar(u"SELECT max(DvcID) FROM Dvc"_s);
    QCOMPARE(m.value(u"DvcID"_s), i64(key.toLongLong()));
    // The status row was linked to the key that the store assigned during this very post, not to
    // the empty key the repair had before.
    QCOMPARE(linked, m.value(u"DvcID"_s));
    QCOMPARE(d.recordCount(), 1);
    QCOMPARE(d.value(u"Dvc"_s), m.value(u"DvcID"_s));
    QCOMPARE(d.value(u"luStsNm"_s).toString(), u"Принят"_s);
    QCOMPARE(s.store.list(u"SELECT Sts FROM DvcStsHst WHERE Dvc = "_s + key), u"1"_s);
}

void TestRecordSetQuery::detailInsertSavesNewMasterFirst()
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
    // One call does it all: the handler posts the repair, the detail moves to its key, and the new
    // row is opened with that key in Dvc.
    d.append();

    QCOMPARE(stateText(m.state()), u"Browse"_s);
    const QVariant key = m.value(u"DvcID"_s);
    QCOMPARE(key, i64(s.store.scalar(u"SELECT DvcID FROM Dvc WHERE ClntNm = 'Новиков'"_s).toLongLong()));
    QCOMPARE(linked, key);
    QCOMPARE(stateText(d.state()), u"Insert"_s);
    // The saved repair has no history yet, so the one record is the row still being inserted.
    QCOMPARE(d.recordCount(), 1);
    d.setValue(u"Sts"_s, 1);
    d.post();
    QCOMPARE(s.store.scalar(u"SELECT Dvc FROM DvcStsHst WHERE DvcStsID = "_s + d.value(u"DvcStsID"_s).toString()),
             key.toString());
}

void TestRecordSetQuery::parametersFromDataSource_data()
{
    QTest::addColumn<int>("masterRecNo");
    QTest::addColumn<QVariant>("status"); // invalid: no row
    // Repair 10 has statuses 1 and 2, and the query keeps only the one with the latest date, which
    // is 2.
    QTest::newRow("latest of two statuses") << 1 << i64(2);
    QTest::newRow("only status") << 2 << i64(5);
    QTest::newRow("repair without history") << 3 << QVariant();
}

void TestRecordSetQuery::parametersFromDataSource()
{
    QFETCH(int, masterRecNo);
    QFETCH(QVariant, status);
    Shop s;
    RecordSet last(s.db, u"qrLastDvcSts"_s);
    last.setSql(u"SELECT Sts AS LSts FROM DvcStsHst AS tbl WHERE Dt = (SELECT Max(Dt) FROM DvcStsHst WHERE Dvc = "
                "tbl.Dvc) and Dvc=:DvcID"_s);
    last.addField(FieldDef::integer(u"LSts"_s)).req();
    // :DvcID is taken from the current repair of this data source, so the master has to stand on
    // the wanted record before open().
    last.setParamSource(&s.dsDvc);
    s.qrDvc.setRecNo(masterRecNo);
    last.open();
    QCOMPARE(last.recordCount(), status.isValid() ? 1 : 0);
    // With no row, value() gives an invalid QVariant, which equals the one in the data row for
    // repair 12.
    QCOMPARE(last.value(u"LSts"_s), status);

    // The parameters are taken when the set opens, not on later moves.
    s.qrDvc.setRecNo(masterRecNo == 2 ? 1 : 2);
    QCOMPARE(last.value(u"LSts"_s), status);
    last.reopen();
    QCOMPARE(last.value(u"LSts"_s), i64(masterRecNo == 2 ? 2 : 5));
}

// ------------------------------------------------------------------ engine errors

void TestRecordSetQuery::openFailureLeavesSetClosed_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("extraField");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("serverMessage"); // the server's own words for the same
    QTest::newRow("syntax error") << u"SELEC * FROM Brnd"_s << QString() << u"near \"SELEC\": syntax error"_s
                                  << u"syntax error at or near \"SELEC\""_s;
    QTest::newRow("unknown table") << u"SELECT * FROM Brand"_s << QString() << u"no such table: Brand"_s
                                   << u"relation \"brand\" does not exist"_s;
    // The query itself is valid here and the extra field has no column in its result. Just the
    // field name is looked for, so the text is the same on file and server.
    QTest::newRow("field without a column")
        << u"SELECT * FROM Brnd"_s << u"BrndCode"_s << u"BrndCode"_s << u"BrndCode"_s;
}

void TestRecordSetQuery::openFailureLeavesSetClosed()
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
    // Connected before open(), so a set that briefly reported itself open and then fell back would
    // be noticed.
    QSignalSpy states(&q, &RecordSet::stateChanged);
    const QString error = dbErrorOf([&] { q.open(); });
    // Checks for the expected words within the message, as an engine may add text of its own
    // around them.
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!q.isOpen());
    QCOMPARE(q.recordCount(), 0);
    QCOMPARE(states.count(), 0);
}

enum Refusal { DeleteBrandInUse, PostNewRepairUnknownBrand, PostEditUnknownStatus };

void TestRecordSetQuery::engineRefusalKeepsRowAndState_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("delete of a brand in use") << int(DeleteBrandInUse);
    QTest::newRow("new repair with an unknown brand") << int(PostNewRepairUnknownBrand);
    QTest::newRow("edit to an unknown status") << int(PostEditUnknownStatus);
}

// Each case prepares a change that breaks a foreign key. The refused call must leave the set as it
// was, still in insert or edit state with the typed value, so that the user can correct it.
void TestRecordSetQuery::engineRefusalKeepsRowAndState()
{
    QFETCH(int, what);
    Shop s;
    RecordSet *set = &s.qrDvc;
    QString field;
    std::function<void()> op;
    switch (what) {
    case DeleteBrandInUse:
        set = &s.tbBrnd;
        // Samsung is referred to by a repair, so the store cannot let go of it.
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
    // Recorded after the typing and before the failing call, so the value to be kept is the
    // rejected 99 and not the one stored earlier.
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

void TestRecordSetQuery::locateAndFind_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("recNo"); // 0: not found
    QTest::newRow("text") << u"ClntNm"_s << QVariant(u"Сидоров"_s) << 2;
    // The value is compared after allowing for the field's type, so the text "12" and, in the next
    // row, the real 11.0 find integer keys.
    QTest::newRow("integer key given as text") << u"DvcID"_s << QVariant(u"12"_s) << 3;
    QTest::newRow("integer key given as real") << u"DvcID"_s << QVariant(11.0) << 2;
    QTest::newRow("date-time given as stored text") << u"Dt"_s << QVariant(u"2024-01-15 00:00:00"_s) << 3;
    QTest::newRow("lookup field") << u"luBrndNm"_s << QVariant(u"Apple"_s) << 2;
    QTest::newRow("no such value") << u"ClntNm"_s << QVariant(u"Никто"_s) << 0;
    QTest::newRow("text is matched with its letter case") << u"ClntNm"_s << QVariant(u"сидоров"_s) << 0;
}

void TestRecordSetQuery::locateAndFind()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(int, recNo);
    Shop s;
    RecordSet &q = s.qrDvc;
    // find() returns an index from 0 and -1 for no match, while recNo starts at 1. The data row's
    // recNo less 1 covers both: 3 becomes 2, and 0 becomes -1.
    QCOMPARE(q.find(field, value), recNo - 1);
    QCOMPARE(q.recNo(), 1); // find does not move
    QCOMPARE(q.locate(field, value), recNo > 0);
    // A failed locate() leaves the cursor on the first record, where it was.
    QCOMPARE(q.recNo(), recNo > 0 ? recNo : 1);
}

// ------------------------------------------------------------------ the connection

void TestRecordSetQuery::connectRefusesBadFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QByteArray() << u"unable to open database file"_s;
    QTest::newRow("file that is not a database") << QByteArray(4096, 'x') << u"file is not a database"_s;
}

void TestRecordSetQuery::connectRefusesBadFile()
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
    // QFileInfo reports size 0 for a file that does not exist, so this line alone cannot tell a
    // missing file from an empty one; the check of existence below does.
    QCOMPARE(QFileInfo(path).size(), qint64(content.size())); // never created nor changed
    QCOMPARE(QFileInfo::exists(path), !content.isEmpty());
}

// One thread holds a write transaction open for 300 ms while the main thread posts a change. The
// post must wait and succeed, and both changes must be in the store afterwards.
void TestRecordSetQuery::writeWaitsForSecondCopy()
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
        // Writes the row that the main thread is about to change, without altering its value. On a
        // server this row lock is what makes the post wait, and the change to repair 11 would not
        // be enough.
        c.exec(u"UPDATE Dvc SET N = N WHERE DvcID = 10"_s);
        c.exec(u"UPDATE Dvc SET N = 'A-11' WHERE DvcID = 11"_s);
        // Set only after both updates, so the main thread cannot start its post before the lock is
        // held.
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the commit on purpose of order: the waiting post may go through the moment
        // the commit ends, and a flag set afterwards could still read false.
        committed = true;
        tx.commit();
    });
    while (!locked)
        std::this_thread::yield();
    s.qrDvc.edit();
    s.qrDvc.setValue(u"N"_s, u"A-10"_s);
    QString error;
    // An error is kept as text instead of leaving the function, because destroying a thread that
    // has not been joined ends the whole program.
    try {
        s.qrDvc.post(); // waits for the lock instead of failing at once
    } catch (const fb::DbError &e) {
        error = e.message();
    }
    // Read before join(). After it the flag would be true in any case and would say nothing about
    // whether the post had waited.
    const bool waited = committed;
    other.join();
    QCOMPARE(error, QString());
    QVERIFY(waited);
    QCOMPARE(s.store.scalar(u"SELECT N FROM Dvc WHERE DvcID = 10"_s), u"A-10"_s);
    QCOMPARE(s.store.scalar(u"SELECT N FROM Dvc WHERE DvcID = 11"_s), u"A-11"_s);
}

void TestRecordSetQuery::keptStatementsHoldNoLockAndFollowReconnect()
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
        // Adds a column to a table read with SELECT *, so the result of the kept statement changes
        // shape. Fields must still find their columns by name.
        c.exec(u"ALTER TABLE Dvc ADD COLUMN Extra TEXT"_s);
    }

    // The changed table reads the same way through the kept statement...
    s.qrDvc.reopen();
    // Row index 1 is repair 11, because valueAt() counts rows from 0 and the query sorts by key.
    QCOMPARE(s.qrDvc.valueAt(1, s.qrDvc.fieldIndex(u"DvcNm"_s)).toString(), u"iMac"_s);
    // ...and after reconnecting, through a new one.
    for (RecordSet *set : {&s.qrDvcStsHst, &s.qrDvc, &s.tbClnt, &s.tbUsr, &s.tbBrnd, &s.tbDvcSts})
        set->close();
    // The sets are closed first, details before the tables they depend on, so none is open while
    // the connection goes away.
    s.db.disconnect();
    s.db.connect();
    // Opened in the reverse order: lookup tables, then the repairs that use them, then the history
    // that needs a current repair.
    for (RecordSet *set : {&s.tbDvcSts, &s.tbBrnd, &s.tbUsr, &s.tbClnt, &s.qrDvc, &s.qrDvcStsHst})
        set->open();
    QCOMPARE(s.qrDvc.recordCount(), 3);
    // The calculated title contains the brand's name, so it comes out right only if the lookup
    // works again after reconnecting.
    QCOMPARE(s.qrDvc.valueAt(1, s.qrDvc.fieldIndex(u"clcTitle"_s)).toString(), u"11: Apple iMac"_s);
}

// These tests need no window system, so a QCoreApplication is enough and they can run without a
// display.
QTEST_GUILESS_MAIN(TestRecordSetQuery)
#include "tst_recordsetquery.moc"
