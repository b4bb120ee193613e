// Finding orders in every status, and an order's history, on a real store.
#include "DmFixture.h"

#include "platform/dataset/Money.h"
#include "platform/db/Statement.h"
#include "store/OrderFind.h"

#include <QtTest>

namespace {

// Orders: id, date, number, client, phone, serial number, model, e-mail, status.
const char *const Orders = R"(
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, ClntTel, SN, DvcNm, ClntEml, LSts) VALUES
 (1, '2025-03-01 00:00:00', 'А-101', 'Ёлкин Пётр',    '+7 (920) 113-48-52', 'SN-777-A', 'Galaxy A51', 'petr@mail.ru', 6),
 (2, '2025-02-01 00:00:00', '102',   'Иванова Мария', '8 920 113 48 52',    'X1',       'Redmi 9',    NULL,           2),
 (3, '2025-01-01 00:00:00', 'R15',   'Сидоров',       '9161234567',         '',         'iPhone 11',  NULL,           4),
 (4, '2024-12-01 00:00:00', '104',   'Орлов',         NULL,                 '',         'Nokia 3310', NULL,           1),
 (5, '2020-01-01 00:00:00', '4852',  'Петров',        NULL,                 NULL,       'Vaio',       NULL,           7);
)";

// A device seen on three orders, two of them with other clients; its first owner came
// back with another device; an order of the second owner written with another phone
// format; two orders without a serial number and without a client in common.
const char *const History = R"(
INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Замена экрана', 0, 0, 0), (2, 'Чистка', 0, 0, 0);
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, ClntTel, SN, DvcNm, LSts) VALUES
 (10, '2025-01-10 00:00:00', '10', 'Ким Ли',    '+7 (903) 555-11-22', 'IMEI356', 'A5',  6),
 (11, '2025-02-10 00:00:00', '11', 'Лапин Ян',  '8 916 000-00-01',    'IMEI356', 'A5',  6),
 (12, '2025-03-10 00:00:00', '12', 'Мухин Олег', NULL,                'IMEI356', 'A5',  4),
 (13, '2025-04-10 00:00:00', '13', 'Ким Ли',    NULL,                 'Z9',      'Tab', 1),
 (14, '2025-05-10 00:00:00', '14', 'Ян Лапин',  '+79160000001',       'Q1',      'P20', 5),
 (15, '2025-06-10 00:00:00', '15', 'Носов',     NULL,                 '',        'X',   1),
 (16, '2025-06-11 00:00:00', '16', 'Рыбин',     NULL,                 '',        'Y',   1),
 (17, '2025-06-12 00:00:00', '17', 'Уткин',     NULL,                 NULL,      'Z',   1);
INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) VALUES (11, 1, 1500.5, 1), (11, 2, 0.35, 3);
INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'D1', 'Дисплей', 0, 0);
INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES (1, 11, 0, '2025-02-11 00:00:00', 'P-11');
INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (1, 2, 100, 2000.25, 1);
)";

// Keeps the ids in the sequence of the result, so one QCOMPARE checks which orders came back and
// how they are sorted.
QList<qint64> ids(const std::vector<TOrderFind::Order> &orders)
{
    QList<qint64> out;
    for (const TOrderFind::Order &o : orders)
        out << o.id;
    return out;
}

} // namespace

// Each test fills a store of its own through DmFixture from one of the SQL texts above, so no row
// of test data sees changes made by another. The expected id lists follow from those texts: a
// changed phone, date or serial number there can move several rows at once.
class TestOrderFind : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void find_data();
    void find();
    void findWithoutTheSearchIndexes();
    void searchReadsTheIndexes_data();
    void searchReadsTheIndexes();
    void history_data();
    void history();
    void historyWorksAndSums();
};

void TestOrderFind::find_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<qint64>>("found");
    QTest::addColumn<int>("match"); // of the first order found
    // The match column is a plain int, so the enum values are cast once here. Rows that expect no
    // orders give 0, which find() does not compare, as there is no first order to look at.
    const int phone = int(TOrderFind::Match::Phone), number = int(TOrderFind::Match::Number),
              client = int(TOrderFind::Match::Client);
    // Orders 1 and 2 hold the same ten digits, one after +7 and one after 8, in different
    // punctuation. Both must match, the newer one (March before February) first.
    QTest::newRow("phone, ten digits") << "9201134852" << QList<qint64>{1, 2} << phone;
    QTest::newRow("phone, local part with dashes") << "113-48-52" << QList<qint64>{1, 2} << phone;
    QTest::newRow("phone, as written with +7") << "+7 (920) 113-48-52" << QList<qint64>{1, 2} << phone;
    QTest::newRow("phone, with the trunk 8") << "89201134852" << QList<qint64>{1, 2} << phone;
    // The reverse of the row above: order 3 is stored as bare ten digits, and the prefix is in
    // what was typed.
    QTest::newRow("phone, written without spaces") << "+79161234567" << QList<qint64>{3} << phone;
    // 852 ends two phones and also the number 4852 of order 5, yet nothing may come back: a number
    // is not matched by its ending either.
    QTest::newRow("three digits are no phone") << "852" << QList<qint64>{} << 0;
    // Order 5 dates from 2020 but leads because its number is exactly 4852. Orders 1 and 2 follow
    // by date, found by the last four digits of their phones.
    QTest::newRow("exact number first, then newest") << "4852" << QList<qint64>{5, 1, 2} << number;
    // SQLite's built-in case folding covers ASCII only, so a small Cyrillic letter finding a
    // capital one needs folding beyond it. The Latin row below covers the plain case.
    QTest::newRow("number with a Cyrillic letter") << "а-101" << QList<qint64>{1} << number;
    QTest::newRow("number with a Latin letter") << "r15" << QList<qint64>{3} << number;
    QTest::newRow("client, ё typed as е") << "елкин" << QList<qint64>{1} << client;
    QTest::newRow("client, in capitals") << "ЁЛКИН" << QList<qint64>{1} << client;
    // The typed text must match Пётр in order 1, where ё counts as е, and the start of Петров in
    // order 5.
    QTest::newRow("client, ё inside a name, and a surname") << "пЕтр" << QList<qint64>{1, 5} << client;
    QTest::newRow("client, part of the name") << "ванова" << QList<qint64>{2} << client;
    QTest::newRow("model") << "GALAXY" << QList<qint64>{1} << int(TOrderFind::Match::Model);
    QTest::newRow("serial number, start") << "sn-777" << QList<qint64>{1} << int(TOrderFind::Match::Serial);
    QTest::newRow("e-mail") << "PETR@MAIL" << QList<qint64>{1} << int(TOrderFind::Match::Email);
    // Read as a glob pattern, an asterisk would match every order.
    QTest::newRow("glob characters are plain") << "*" << QList<qint64>{} << 0;
    QTest::newRow("blanks find nothing") << "   " << QList<qint64>{} << 0;
}

void TestOrderFind::find()
{
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, found);
    QFETCH(int, match);
    DmFixture fx(QString::fromUtf8(Orders));
    // Starts as true, so the check below passes only if find() itself has set it to false.
    bool more = true;
    const std::vector<TOrderFind::Order> orders = TOrderFind(fx.dm->DB).find(typed, &more);
    QCOMPARE(ids(orders), found);
    QVERIFY(!more);
    // front() on an empty vector is undefined, and some rows expect no orders.
    if (!orders.empty()) {
        QCOMPARE(int(orders.front().match), match);
        QVERIFY(orders.front().len > 0);
    }
}

// A shop's store made before the search keeps working without its indexes.
void TestOrderFind::findWithoutTheSearchIndexes()
{
    // The drops run after the inserts in the same script. They have no IF EXISTS, so each named
    // index has to exist in the schema, or its DROP is an error.
    DmFixture fx(QString::fromUtf8(Orders) +
                 QStringLiteral("DROP INDEX ixDvc_N; DROP INDEX ixDvc_SN; DROP INDEX "
                                "ixDvc_ClntNm; DROP INDEX ixDvc_TelTail; DROP INDEX ixDvc_Fnd;"));
    QCOMPARE(ids(TOrderFind(fx.dm->DB).find(QStringLiteral("113-48-52"))), (QList<qint64>{1, 2}));
    // With an empty serial number and client, only the phone can link the orders. Order 2 has that
    // phone too, but it is the order asked about and must not be listed in its own history.
    QCOMPARE(ids(TOrderFind(fx.dm->DB).history(2, QString(), QStringLiteral("+7 920 1134852"), QString())),
             (QList<qint64>{1}));
}

void TestOrderFind::searchReadsTheIndexes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("index");
    QTest::newRow("a number") << QStringLiteral("А-101") << QStringLiteral("ixDvc_N");
    QTest::newRow("a serial number") << QStringLiteral("SN-777") << QStringLiteral("ixDvc_SN");
    QTest::newRow("a phone") << QStringLiteral("113-48-52") << QStringLiteral("ixDvc_TelTail");
}

// A number, a serial number or a phone is found through the store's indexes on either
// engine: without them, each search of a big shop's store reads every order.
void TestOrderFind::searchReadsTheIndexes()
{
    QFETCH(QString, typed);
    QFETCH(QString, index);
    DmFixture fx(QString::fromUtf8(Orders));
    fb::Connection &db = fx.dm->DB;
    const bool server = TestStore::onServer();
    if (server)
        db.exec(QStringLiteral("SET enable_seqscan = off")); // five rows are read whole otherwise
    // The query is picked by position: the test depends on the second one in the list being the
    // search whose plan names these indexes.
    const TOrderFind::Query all = TOrderFind::findQueries(typed).at(1);
    // The plan is asked for the very SQL and parameters the search uses, not for a copy of them
    // that could drift apart.
    fb::Statement st(db, (server ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + all.sql);
    for (const auto &[name, value] : all.params)
        st.bind(name, value);
    QString plan;
    // SQLite returns the readable part of a plan row in its fourth column (id, parent, notused,
    // detail), while PostgreSQL returns a single text column.
    while (st.step())
        plan += st.text(server ? 0 : 3) + u'\n';
    QVERIFY2(plan.contains(index), qPrintable(plan));
}

void TestOrderFind::history_data()
{
    QTest::addColumn<qint64>("of");
    QTest::addColumn<QList<qint64>>("shown");
    // Orders 11 and 12 share the serial number IMEI356 with order 10, and 13 shares only the
    // client Ким Ли. Newest first gives 13, 12, 11.
    QTest::newRow("serial seen on three orders, the first owner's other device")
        << qint64(10) << QList<qint64>{13, 12, 11};
    // The client of order 14 is written with first and last name swapped, so the phone is what
    // ties it to order 11: both numbers end in 9160000001.
    QTest::newRow("the second owner by phone in another format") << qint64(11) << QList<qint64>{14, 12, 10};
    QTest::newRow("the last owner: the serial number only") << qint64(12) << QList<qint64>{11, 10};
    QTest::newRow("an empty serial number matches no other empty one") << qint64(15) << QList<qint64>{};
    QTest::newRow("no serial number at all") << qint64(17) << QList<qint64>{};
}

void TestOrderFind::history()
{
    QFETCH(qint64, of);
    QFETCH(QList<qint64>, shown);
    DmFixture fx(QString::fromUtf8(History));
    TestStore &s = fx.store;
    // history() takes the serial number, phone and client beside the id, so they are read from the
    // tested row itself. The column name is pasted into the SQL, which suits only constants such
    // as those below.
    auto field = [&](const char *col) {
        return s.scalar(QStringLiteral("SELECT %1 FROM Dvc WHERE DvcID = %2").arg(QLatin1String(col)).arg(of));
    };
    QCOMPARE(ids(TOrderFind(fx.dm->DB).history(of, field("SN"), field("ClntTel"), field("ClntNm"))), shown);
}

void TestOrderFind::historyWorksAndSums()
{
    DmFixture fx(QString::fromUtf8(History));
    const std::vector<TOrderFind::Order> h =
        TOrderFind(fx.dm->DB).history(12, QStringLiteral("IMEI356"), QString(), QStringLiteral("Мухин Олег"));
    QCOMPARE(ids(h), (QList<qint64>{11, 10}));
    QCOMPARE(h[0].works, QStringLiteral("Замена экрана, Чистка"));
    QCOMPARE(h[0].stsNm, QStringLiteral("Выданные"));
    // 1500.50 + 0.35 x 3 for the works, 2000.25 x 2 for the display.
    QCOMPARE(fb::Money::fromRaw(h[0].sumRaw).toText(), QStringLiteral("5 502.05"));
    // Order 10 has neither works nor materials, and its sum must still come out as zero.
    QCOMPARE(fb::Money::fromRaw(h[1].sumRaw).toText(), QStringLiteral("0.00"));
}

QTEST_GUILESS_MAIN(TestOrderFind)
#include "tst_orderfind.moc"
