/*
 * Checks that an item model laid over a RecordSet shows the set's rows, order and display texts
 * while the set is edited, filtered, sorted, reopened or closed. Each test run builds its own
 * Bench, a seeded store with four opened sets, so no data row sees changes made by another. The
 * tests act on the sets or their data source and read the result back through the model, mostly
 * with column(). A QAbstractItemModelTester in Fatal mode listens meanwhile and aborts on
 * inconsistent model signals, so it must be created before the set starts to change.
 */
#include "TestStore.h"
#include "platform/dataset/Money.h"
#include "platform/dataset/RecordSet.h"
#include "platform/dataset/RecordSetModel.h"
#include "platform/db/Connection.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;

namespace {

// The expected texts below depend on these values. Brands are stored out of alphabetical order, so
// a sorted view differs from storage order, and the third DvcWrk row carries a negative price with
// a NULL quantity and date.
const char *const seedSql = R"(
INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Samsung'), (2, 'Apple'), (3, 'LG');
INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Замена экрана', 1234.5, 0, 0);
INSERT INTO Dvc (DvcID, Dt, N, Brnd) VALUES (10, '2024-03-05 00:00:00', '10', 1), (11, '2024-03-06 14:30:00', '11', 2);
INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (10, '2024-03-05 00:00:00', 1), (10, '2024-03-06 09:00:00', 4),
  (11, '2024-03-06 14:30:00', 1);
INSERT INTO DvcWrk (DvcWrkID, Dvc, Wrk, Prc, Qnt, _Dt) VALUES
  (1, 10, 1, 1234.5, 2, '2024-03-05 00:00:00'),
  (2, 10, 1, 1234567.891, 1, '2024-03-06 14:30:05'),
  (3, 10, 1, -0.5, NULL, NULL),
  (4, 10, 1, 0.0125, 0.5, NULL);
)";

// Member order matters here: members are destroyed in reverse, so the data sources go before the
// sets they point to, the sets before the connection they were given, and the store goes last.
struct Bench {
    Bench() : store(QString::fromUtf8(seedSql))
    {
        // The engine has to be in place before connect(). When the store hands out none, the
        // connection keeps the one it has.
        if (auto engine = store.engine())
            db.setEngine(std::move(engine));
        db.setDatabase(store.path());
        db.connect();

        tbBrnd.setTable(u"Brnd"_s);
        tbBrnd.addField(FieldDef::integer(u"BrndID"_s));
        tbBrnd.addField(FieldDef::text(u"BrndNm"_s, 1020));
        tbBrnd.setSort(u"BrndNm"_s);

        qrDvc.setSql(u"SELECT * FROM Dvc ORDER BY DvcID"_s);
        qrDvc.setUpdateTable(u"Dvc"_s);
        qrDvc.addField(FieldDef::integer(u"DvcID"_s));
        qrDvc.addField(FieldDef::dateTime(u"Dt"_s));
        qrDvc.addField(FieldDef::integer(u"Brnd"_s)).req();
        // The value of Brnd is matched with BrndID in tbBrnd and the field shows BrndNm, so repair
        // 10 with Brnd 1 reads "Samsung".
        qrDvc.addField(FieldDef::lookup(u"luBrndNm"_s, 1020, u"Brnd"_s, &tbBrnd, u"BrndID"_s, u"BrndNm"_s));

        qrDvcStsHst.setSql(u"select * from DvcStsHst where Dvc=:DvcID"_s);
        qrDvcStsHst.setUpdateTable(u"DvcStsHst"_s);
        qrDvcStsHst.addField(FieldDef::integer(u"DvcStsID"_s));
        qrDvcStsHst.addField(FieldDef::integer(u"Dvc"_s)).req();
        qrDvcStsHst.addField(FieldDef::dateTime(u"Dt"_s)).req();
        qrDvcStsHst.addField(FieldDef::integer(u"Sts"_s)).req();
        // The master's current DvcID supplies the :DvcID parameter, and a new detail row gets that
        // key in its Dvc field. This is why the tests never set Dvc themselves.
        qrDvcStsHst.setMasterLink(&dsDvc, u"DvcID"_s, u"Dvc"_s);
        // Newest first: repair 10 lists status 4 of 6 March above status 1 of 5 March.
        qrDvcStsHst.setSort(u"Dt"_s, true);

        qrDvcWrk.setSql(u"select * from DvcWrk order by DvcWrkID"_s);
        qrDvcWrk.setUpdateTable(u"DvcWrk"_s);
        qrDvcWrk.addField(FieldDef::integer(u"DvcWrkID"_s));
        qrDvcWrk.addField(FieldDef::money_(u"Prc"_s));
        qrDvcWrk.addField(FieldDef::money_(u"Qnt"_s));
        qrDvcWrk.addField(FieldDef::dateTime(u"_Dt"_s));
        qrDvcWrk.addField(FieldDef::calculated(u"clcAmnt"_s, FieldType::Real)).asMoney();
        // Amounts are worked out in fixed point and handed over as such.
        qrDvcWrk.onCalcFields = [](fb::RowView &r) {
            // A NULL operand counts as zero here, so the third row gives -0.5 * 0 = 0.00, while
            // the first gives 1234.5 * 2 = 2469.00.
            r.setValue(u"clcAmnt"_s, QVariant::fromValue(fb::Money::fromVariant(r.value(u"Prc"_s)) *
                                                         fb::Money::fromVariant(r.value(u"Qnt"_s))));
        };

        // Brands are opened before the repairs that look them up, and repairs before the history
        // that takes its parameter from them.
        for (RecordSet *s : {&tbBrnd, &qrDvc, &qrDvcStsHst, &qrDvcWrk})
            s->open();
    }

    TestStore store;
    fb::Connection db;
    RecordSet tbBrnd{db, u"tbBrnd"_s};
    fb::DataSource dsBrnd{&tbBrnd};
    RecordSet qrDvc{db, u"qrDvc"_s};
    fb::DataSource dsDvc{&qrDvc};
    RecordSet qrDvcStsHst{db, u"qrDvcStsHst"_s};
    fb::DataSource dsDvcSts{&qrDvcStsHst};
    RecordSet qrDvcWrk{db, u"qrDvcWrk"_s};
};

// The texts of one model column, top to bottom.
QStringList column(const QAbstractItemModel &m, int col)
{
    // An empty cell yields an empty string, so the blank row of a fresh insert compares equal to
    // QString().
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, col).data().toString();
    return out;
}

enum Step { InsertCancel, InsertPost, AppendDelete, EditPostMoves, EditCancel, Delete, Filter, Sort, Reopen, Close };

} // namespace

class TestRecordSetModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsSetChanges_data();
    void followsSetChanges();
    void followsDetailAndReplacedSet();
    void displayTexts_data();
    void displayTexts();
};

// The names column holds the texts expected at the end of a step. States in between are checked
// inside the matching case of followsSetChanges().
void TestRecordSetModel::followsSetChanges_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("insert, then cancel") << int(InsertCancel) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s};
    QTest::newRow("insert, then post into the sorted place")
        << int(InsertPost) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s, u"Zte"_s};
    QTest::newRow("append, then delete it") << int(AppendDelete) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s};
    QTest::newRow("edit moves the row on post") << int(EditPostMoves) << QStringList{u"LG"_s, u"Samsung"_s, u"Xerox"_s};
    QTest::newRow("edit, then cancel") << int(EditCancel) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s};
    QTest::newRow("delete") << int(Delete) << QStringList{u"Apple"_s, u"Samsung"_s};
    QTest::newRow("filter on and off") << int(Filter) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s};
    QTest::newRow("sort descending") << int(Sort) << QStringList{u"Samsung"_s, u"LG"_s, u"Apple"_s};
    QTest::newRow("reopen shows the store") << int(Reopen) << QStringList{u"Acer"_s, u"Apple"_s, u"LG"_s, u"Samsung"_s};
    QTest::newRow("close, then open") << int(Close) << QStringList{u"Apple"_s, u"LG"_s, u"Samsung"_s};
}

void TestRecordSetModel::followsSetChanges()
{
    QFETCH(int, step);
    QFETCH(QStringList, names);
    Bench b;
    RecordSet &s = b.tbBrnd;
    fb::RecordSetModel model;
    model.setDataSource(&b.dsBrnd);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Without setColumns() the model shows the set's fields in the order they were added, so
    // column 1 is BrndNm.
    const int name = 1;
    QCOMPARE(model.columnCount(), 2);
    // Puts the cursor on the middle row, which decides where insert() opens its blank row and
    // which row the edit and delete steps touch.
    QVERIFY(s.locate(u"BrndNm"_s, u"LG"_s));

    switch (step) {
    case InsertCancel:
        s.insert();
        QCOMPARE(column(model, name), QStringList({u"Apple"_s, QString(), u"LG"_s, u"Samsung"_s}));
        s.setValue(u"BrndNm"_s, u"Zte"_s);
        // An unposted row is not sorted yet: "Zte" stays in second place, in front of LG, until
        // post() moves it.
        QCOMPARE(column(model, name), QStringList({u"Apple"_s, u"Zte"_s, u"LG"_s, u"Samsung"_s}));
        s.cancel();
        break;
    case InsertPost:
        s.insert();
        s.setValue(u"BrndNm"_s, u"Zte"_s);
        s.post();
        // Record numbers start at 1, so "Zte" is now the last of four rows and the cursor has gone
        // along with it.
        QCOMPARE(s.recNo(), 4);
        break;
    case AppendDelete:
        s.append();
        QCOMPARE(column(model, name), QStringList({u"Apple"_s, u"LG"_s, u"Samsung"_s, QString()}));
        // The appended row was never posted, so removing it brings back the three original rows.
        s.remove();
        break;
    case EditPostMoves:
        QVERIFY(s.locate(u"BrndNm"_s, u"Apple"_s));
        s.edit();
        s.setValue(u"BrndNm"_s, u"Xerox"_s);
        // The sort field has changed, yet the row keeps its place while it is being edited. Only
        // the post below moves it behind Samsung.
        QCOMPARE(column(model, name), QStringList({u"Xerox"_s, u"LG"_s, u"Samsung"_s}));
        s.post();
        break;
    case EditCancel:
        s.edit();
        s.setValue(u"BrndNm"_s, u"Xerox"_s);
        QCOMPARE(column(model, name), QStringList({u"Apple"_s, u"Xerox"_s, u"Samsung"_s}));
        s.cancel();
        break;
    case Delete:
        s.remove();
        break;
    case Filter:
        s.setFilterText(u"BrndNm <> 'LG'"_s);
        s.setFiltered(true);
        QCOMPARE(column(model, name), QStringList({u"Apple"_s, u"Samsung"_s}));
        s.setFiltered(false);
        break;
    case Sort:
        s.setSort(u"BrndNm"_s, true);
        break;
    case Reopen:
        // Written past the set, straight into the store, so the set learns of the new brand only
        // by reading again.
        b.store.exec(u"INSERT INTO Brnd (BrndNm) VALUES ('Acer');"_s);
        QCOMPARE(model.rowCount(), 3); // the set shows what it read
        s.reopen();
        break;
    case Close:
        s.close();
        QCOMPARE(model.rowCount(), 0);
        s.open();
        break;
    }

    QCOMPARE(column(model, name), names);
    // Run after each of the steps, this catches a model that kept or lost a row even where the
    // texts happen to match.
    QCOMPARE(model.rowCount(), s.recordCount());
}

void TestRecordSetModel::followsDetailAndReplacedSet()
{
    Bench b;
    fb::RecordSetModel model;
    model.setDataSource(&b.dsDvcSts);
    // Model columns follow this list and not the order of the fields, so status is column 0 and
    // date is column 1.
    model.setColumns({{u"Sts"_s, u"Статус"_s, 80}, {u"Dt"_s, u"Дата"_s, 120}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), u"Дата"_s);
    QCOMPARE(column(model, 0), QStringList({u"4"_s, u"1"_s}));

    b.qrDvc.next();
    // Moving the master is enough: the detail reads the single status of repair 11 and the model
    // is refilled without a call to it.
    QCOMPARE(column(model, 0), QStringList({u"1"_s}));
    b.qrDvcStsHst.append();
    QCOMPARE(column(model, 0), QStringList({u"1"_s, QString()}));
    b.qrDvcStsHst.setValue(u"Sts"_s, 5);
    b.qrDvcStsHst.setValue(u"Dt"_s, u"2024-03-07 10:00:00"_s);
    b.qrDvc.prior(); // posts the status, then shows the other repair's history
    QCOMPARE(column(model, 0), QStringList({u"4"_s, u"1"_s}));
    b.qrDvc.next();
    // The posted status 5 is dated 7 March, so the descending sort puts it above status 1 of 6
    // March.
    QCOMPARE(column(model, 0), QStringList({u"5"_s, u"1"_s}));
    QCOMPARE(column(model, 1), QStringList({u"07.03.2024 10:00:00"_s, u"06.03.2024 14:30:00"_s}));

    // The data source is pointed at another set: the model follows it.
    model.setColumns({});
    // With the column list cleared just before, the model takes its columns from the new set:
    // three stored fields and the brand lookup, which makes four.
    b.dsDvcSts.setDataSet(&b.qrDvc);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(column(model, 3), QStringList({u"Samsung"_s, u"Apple"_s}));
    b.qrDvcStsHst.append(); // the former set no longer reaches the model
    QCOMPARE(model.rowCount(), 2);
}

// Rows are counted from 0 in DvcWrkID order. A NULL quantity shows empty, but the amount
// calculated from it shows 0.00.
void TestRecordSetModel::displayTexts_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("money with a thousands blank") << 0 << u"Prc"_s << u"1 234.50"_s;
    QTest::newRow("millions") << 1 << u"Prc"_s << u"1 234 567.89"_s;
    QTest::newRow("negative money") << 2 << u"Prc"_s << u"-0.50"_s;
    QTest::newRow("NULL shows empty") << 2 << u"Qnt"_s << QString();
    QTest::newRow("calculated amount") << 0 << u"clcAmnt"_s << u"2 469.00"_s;
    QTest::newRow("calculated amount of another row") << 1 << u"clcAmnt"_s << u"1 234 567.89"_s;
    QTest::newRow("calculated amount from NULL") << 2 << u"clcAmnt"_s << u"0.00"_s;
    // A time of midnight is left out of the text, whereas 14:30:05 in the next row is shown in
    // full.
    QTest::newRow("date without time") << 0 << u"_Dt"_s << u"05.03.2024"_s;
    QTest::newRow("date with time") << 1 << u"_Dt"_s << u"06.03.2024 14:30:05"_s;
    QTest::newRow("NULL date shows empty") << 2 << u"_Dt"_s << QString();
    QTest::newRow("integer") << 3 << u"DvcWrkID"_s << u"4"_s;
}

void TestRecordSetModel::displayTexts()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, text);
    Bench b;
    fb::RecordSetModel model;
    model.setRecordSet(&b.qrDvcWrk);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int col = b.qrDvcWrk.fieldIndex(field);
    QCOMPARE(model.index(row, col).data().toString(), text);
    // Model rows start at 0 and record numbers at 1, so model row 3 is record 4.
    b.qrDvcWrk.setRecNo(row + 1); // the same text when the row is current
    QCOMPARE(model.index(row, col).data().toString(), text);
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(TestRecordSetModel)
#include "tst_recordsetmodel.moc"
