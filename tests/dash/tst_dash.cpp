// The "Сводка" tab: its figures against SQL written apart from it, and the tab on the
// real, shown main window.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "dash/DashCharts.h"
#include "dash/DashTab.h"
#include "dash/core/DashData.h"
#include "desk/frm_Main.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using dash::TDashData;
// Lets dash::Step travel through QVariant, which is how a data row hands its step to QFETCH in
// demoAgainstSql.
Q_DECLARE_METATYPE(dash::Step)

namespace {

// The fixed clock behind each request. Overdue ages are measured from it, so a test can place an
// entry one second to either side of a limit. It does not cut the period short: an issue at
// 23:59:59 on this same day, almost twelve hours after it, is still expected in the figures.
const QDateTime Now(QDate(2026, 3, 31), QTime(12, 0));

// Money is switched on here, so tests that call TDashData::read directly get the sums whatever the
// user's permissions; the permission rule is tested through the window instead. The clock stays at
// Now even when the period ends today, which is why demoAgainstSql compares no overdue figures.
dash::Request request(const QDate &first, const QDate &last, dash::Step step = dash::Step::Month)
{
    dash::Request r;
    r.first = first;
    r.last = last;
    r.step = step;
    r.limits = TDashData::defaultLimits();
    r.now = Now;
    r.money = true;
    return r;
}

// Goes through the text that scalar returns. Text that is not a whole number, the empty one
// included, comes out as 0.
qint64 num(const TestStore &s, const QString &sql)
{
    return s.scalar(sql).toLongLong();
}

// Reference rows of the small store: two types, two brands, two technicians.
const QString Books =
    QStringLiteral("INSERT INTO DvcTp (DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук'), (2, 'Смартфон');"
                   "INSERT INTO Brnd (BrndID, BrndNm) VALUES (1, 'Asus'), (2, 'Apple');"
                   "INSERT INTO Usr (UsrID, UsrNm) VALUES (2, 'Петров');"
                   "INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES (1, 'Диагностика', 1500, 0, 0);"
                   "INSERT INTO TMC (TMCID, TMCNm, UpID, IsFld) VALUES (1, 'Шлейф', 0, 0);");

// One order received on 10 March, ready on the 20th and issued on the period's last second.
const QString OneOrder = QStringLiteral(
    "INSERT INTO Dvc (DvcID, Dt, N, DvcTp, Brnd, Mstr, LSts) VALUES (1, '2026-03-10 00:00:00', '1', 1, 2, 2, 6);"
    "INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (1, '2026-03-10 09:00:00', 1), (1, '2026-03-20 10:00:00', 5),"
    "  (1, '2026-03-31 23:59:59', 6);"
    "INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) VALUES (1, 1, 1500, 2);"
    "INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES (1, 1, 0, '2026-03-12 10:00:00', 'P-1');"
    "INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (1, 1, 200, 350.5, 1);");

} // namespace

// Two kinds of test live here. The first three read dash::Figures straight from a store and
// compare them with sums known beforehand or computed by separate SQL. The rest build the whole
// main window on the demo store through showMain, reach the tab through enterDash with a real
// mouse click, and then look at widgets, at the order list or at saved files.
class TestDash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void knownAnswers_data();
    void knownAnswers();
    void demoAgainstSql_data();
    void demoAgainstSql();
    void overdueWaitsLongerThanTheLimit();
    void moneyOnlyWithThePeriodReportPermission_data();
    void moneyOnlyWithThePeriodReportPermission();
    void statusBarOpensTheListOnIt();
    void overdueDoubleClickOpensTheCard();
    void emptyPeriodDrawsANote();
    void savesPngAndPdf();

private:
    // Members are destroyed in reverse order, so main goes before windows, wait, img and fx, the
    // objects it is built from. Keep main below them when adding a member.
    struct Window {
        std::unique_ptr<DmFixture> fx;
        std::unique_ptr<fb::ImgLst> img;
        std::unique_ptr<TfrmWait> wait;
        std::unique_ptr<TestWindows> windows;
        std::unique_ptr<TfrmMain> main;
        QTemporaryDir ini;
    };
    std::unique_ptr<Window> showMain(quint8 permissions, const QString &user = QStringLiteral("Смирнова"));
    void enterDash(Window &w);
};

// The sums follow from OneOrder: two works at 1500 give 3 000.00, and one part at its selling
// price gives 350.50; its purchase price of 200 must not show up. The wanted money is the
// formatted text, so the grouping of thousands and the two decimals are checked as well.
void TestDash::knownAnswers_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<qint64>("receivedWant");
    QTest::addColumn<qint64>("issuedWant");
    QTest::addColumn<qint64>("finishedWant");
    QTest::addColumn<QString>("worksWant");
    QTest::addColumn<QString>("materialsWant");
    QTest::addColumn<QString>("topType");

    // January and February end before the order is received on 10 March, so the period's counts
    // and sums are zero and no type is ranked.
    QTest::newRow("empty period") << OneOrder << QDate(2026, 1, 1) << QDate(2026, 2, 28) << qint64(0) << qint64(0)
                                  << qint64(0) << QStringLiteral("0.00") << QStringLiteral("0.00") << QString();
    // The last day counts to its end: the issue at 23:59:59 on 31 March is inside a period whose
    // last date is 31 March.
    QTest::newRow("one order, issued on the last second")
        << OneOrder << QDate(2026, 3, 1) << QDate(2026, 3, 31) << qint64(1) << qint64(1) << qint64(1)
        << QStringLiteral("3 000.00") << QStringLiteral("350.50") << QStringLiteral("Ноутбук");
    // Only the issue drops out. The order was received on the 10th and became ready on the 20th,
    // so it still counts as received and finished, and its money stays whole: the sums do not
    // depend on the date of issue.
    QTest::newRow("period ends the day before the issue")
        << OneOrder << QDate(2026, 3, 1) << QDate(2026, 3, 30) << qint64(1) << qint64(0) << qint64(1)
        << QStringLiteral("3 000.00") << QStringLiteral("350.50") << QStringLiteral("Ноутбук");
    // One second later than the row above, and the issue no longer counts, which fixes the upper
    // bound as the next midnight, itself excluded. The replaced text occurs once in OneOrder, in
    // the history row of status 6, so receipt, readiness and lines stay as they were.
    QTest::newRow("issued the midnight after the period")
        << QString(OneOrder).replace(QStringLiteral("2026-03-31 23:59:59"), QStringLiteral("2026-04-01 00:00:00"))
        << QDate(2026, 3, 1) << QDate(2026, 3, 31) << qint64(1) << qint64(0) << qint64(1) << QStringLiteral("3 000.00")
        << QStringLiteral("350.50") << QStringLiteral("Ноутбук");
}

// Totals are added up over the buckets, technicians and months before they are compared, so a data
// row need not know how the period is divided. The checks at the end do not vary with the row,
// because statuses and open orders describe the present and not the period.
void TestDash::knownAnswers()
{
    QFETCH(QString, rows);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    DmFixture fx(Books + rows);
    const dash::Figures f = TDashData::read(fx.dm->DB, request(first, last));

    qint64 received = 0, issued = 0;
    for (const dash::Bucket &b : f.flow) {
        received += b.received;
        issued += b.issued;
    }
    QFETCH(qint64, receivedWant);
    QCOMPARE(received, receivedWant);
    QFETCH(qint64, issuedWant);
    QCOMPARE(issued, issuedWant);
    qint64 finished = 0;
    for (const dash::Technician &t : f.technicians)
        finished += t.finished;
    QFETCH(qint64, finishedWant);
    QCOMPARE(finished, finishedWant);
    fb::Money works, materials;
    for (const dash::MoneyMonth &m : f.money) {
        works += m.works;
        materials += m.materials;
    }
    QFETCH(QString, worksWant);
    QFETCH(QString, materialsWant);
    QCOMPARE(works.toText(), worksWant);
    QCOMPARE(materials.toText(), materialsWant);
    // The order has type 1 and brand 2, different numbers on purpose for the check: mixing up the
    // two columns would give Смартфон or Asus. An empty wanted type also stands for an empty brand
    // ranking.
    QFETCH(QString, topType);
    QCOMPARE(f.types.isEmpty() ? QString() : f.types.first().name, topType);
    QCOMPARE(f.brands.isEmpty() ? QString() : f.brands.first().name,
             topType.isEmpty() ? QString() : QStringLiteral("Apple"));
    // Every month of the period has its bar, empty or not; the order is issued, so nobody holds it now.
    QCOMPARE(f.flow.size(), TDashData::buckets(first, last, dash::Step::Month).size());
    // All seven statuses are listed even when no order has them, and index 5 holds status 6, the
    // order's LSts. This holds for the empty period too.
    QCOMPARE(f.statuses.size(), 7);
    QCOMPARE(f.statuses[5].count, 1);
    for (const dash::Technician &t : f.technicians)
        QCOMPARE(t.open, 0);
}

// monthsBack counts the months before the current one, so 11 gives twelve calendar months, 2 gives
// three and 23 gives twenty-four, the last of them running only up to today.
void TestDash::demoAgainstSql_data()
{
    QTest::addColumn<int>("monthsBack");
    QTest::addColumn<dash::Step>("step");
    QTest::newRow("a year by months") << 11 << dash::Step::Month;
    QTest::newRow("a quarter by weeks") << 2 << dash::Step::Week;
    QTest::newRow("two years by months") << 23 << dash::Step::Month;
}

// Each figure is computed a second time by a plain query on the same demo store. The period is
// tied to today's date, not to Now, so the numbers differ from day to day and only the agreement
// of the two ways is tested.
void TestDash::demoAgainstSql()
{
    QFETCH(int, monthsBack);
    QFETCH(dash::Step, step);
    DmFixture fx(QString(), true);
    const TestStore &s = fx.store;
    const QDate last = QDate::currentDate();
    // Going to the first of the month before stepping back avoids short months: on 31 May with
    // monthsBack 2 the period starts on 1 March.
    const QDate first = QDate(last.year(), last.month(), 1).addMonths(-monthsBack);
    // l0 is the day after the last one and is used with "less than", so the whole last day is
    // included. Comparing as text works because stored dates are written year first: '2026-04-01
    // 00:00:00' sorts after '2026-04-01'.
    const QString f0 = first.toString(Qt::ISODate), l0 = last.addDays(1).toString(Qt::ISODate);
    // Only the first Dt gets a table alias when a query puts "d." or "h." in front of this text;
    // the second stays bare. That is fine while just one table in the innermost FROM has a Dt
    // column. A join of two such tables must spell out both bounds, as the parts query below does.
    const QString inPeriod = QStringLiteral("Dt >= '%1' AND Dt < '%2'").arg(f0, l0);
    const dash::Figures f = TDashData::read(fx.dm->DB, request(first, last, step));

    // No period in this query: the status counts cover the whole order table as it stands now.
    for (const dash::StatusCount &c : f.statuses)
        QCOMPARE(c.count, num(s, QStringLiteral("SELECT count(*) FROM Dvc WHERE LSts = %1").arg(c.sts)));

    qint64 received = 0;
    for (int i = 0; i < f.flow.size(); ++i) {
        // A bucket may start before the period does, as a week can when the first of the month
        // falls in the middle of it. Its orders are then counted only from the period's first day.
        const QDate from = std::max(first, f.flow[i].start);
        // A bucket runs up to the start of the next one, and the last runs through the period's
        // last day. Counted this way, the buckets leave no gap and no day is counted twice.
        const QDate to = i + 1 < f.flow.size() ? f.flow[i + 1].start : last.addDays(1);
        const QString range =
            QStringLiteral("Dt >= '%1' AND Dt < '%2'").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
        QCOMPARE(f.flow[i].received, num(s, QStringLiteral("SELECT count(*) FROM Dvc WHERE ") + range));
        // Issues are counted as history rows and not as orders, so an order issued twice in a
        // range adds two. Receipts above are counted from the order's own date.
        QCOMPARE(f.flow[i].issued, num(s, QStringLiteral("SELECT count(*) FROM DvcStsHst WHERE Sts = 6 AND ") + range));
        received += f.flow[i].received;
    }
    // Guards the test itself: with no repairs in the period the comparisons above would pass as
    // zero against zero.
    QVERIFY2(received > 0, "the demo has repairs in the period");

    for (const dash::Technician &t : f.technicians) {
        // Id 0 gathers the orders whose Mstr matches no row in Usr, so work without a known
        // technician is still accounted for.
        const QString who =
            t.id ? QStringLiteral("d.Mstr = %1").arg(t.id) : QStringLiteral("d.Mstr NOT IN (SELECT UsrID FROM Usr)");
        // Open means status 1 to 4 at present, whatever the period.
        QCOMPARE(t.open, num(s, QStringLiteral("SELECT count(*) FROM Dvc d WHERE LSts BETWEEN 1 AND 4 AND ") + who));
        // EXISTS counts an order once even if it reached status 5 several times within the period,
        // unlike the issues above, where repeated rows add up.
        QCOMPARE(t.finished, num(s, QStringLiteral("SELECT count(*) FROM Dvc d WHERE ") + who +
                                        QStringLiteral(" AND EXISTS (SELECT 1 FROM DvcStsHst h WHERE h.Dvc = d.DvcID "
                                                       "AND h.Sts = 5 AND h.") +
                                        inPeriod + u')'));
    }

    for (const dash::MoneyMonth &m : f.money) {
        // Money belongs to the month in which the order was received, not the one in which it was
        // issued or a part was written off: both queries take the month from d.Dt. The period's
        // bounds are applied on top, since the last month may be incomplete.
        const QString month = m.month.toString(QStringLiteral("yyyy-MM"));
        // SQLite's total() gives 0.0 when no row matches, where sum() would give NULL, so a month
        // without works compares as a plain zero.
        const double works = s.scalar(QStringLiteral("SELECT total(w.Prc * w.Qnt) FROM DvcWrk w JOIN Dvc d ON "
                                                     "d.DvcID = w.Dvc WHERE substr(d.Dt, 1, 7) = '%1' AND d.")
                                          .arg(month) +
                                      inPeriod)
                                 .toDouble();
        // Both bounds carry "d." here because TMCDoc has a Dt of its own, and a bare Dt would be
        // ambiguous. Only documents with MvTp 0 count, at the selling price.
        const double parts =
            s.scalar(QStringLiteral("SELECT total(m.Qnt * m.PrcOut) FROM TMCMv m JOIN TMCDoc c ON c.TMCDocID = "
                                    "m.TMCDoc JOIN Dvc d ON d.DvcID = c.Dvc WHERE c.MvTp = 0 AND substr(d.Dt, 1, 7) "
                                    "= '%1' AND d.Dt >= '%2' AND d.Dt < '%3'")
                         .arg(month, f0, l0))
                .toDouble();
        // SQL adds in binary floating point, so the sums may differ in far decimals; less than
        // half a hundredth still means the same amount.
        QVERIFY2(qAbs(m.works.toDouble() - works) < 0.005, qPrintable(month));
        QVERIFY2(qAbs(m.materials.toDouble() - parts) < 0.005,
                 qPrintable(month + u' ' + m.materials.toPlain() + u' ' + QString::number(parts, 'f', 4)));
    }

    // The ranking is cut at ten: fourteen distinct types in the period give ten rows, six give
    // six.
    QCOMPARE(f.types.size(),
             std::min<qint64>(10, num(s, QStringLiteral("SELECT count(DISTINCT DvcTp) FROM Dvc WHERE ") + inPeriod)));
    // A ranked row carries a name, so the id is looked up by it. The subquery yields one id, so
    // two types of the same name would not be added together here.
    for (const dash::Ranked &r : f.types)
        QCOMPARE(r.count, num(s, QStringLiteral("SELECT count(*) FROM Dvc WHERE DvcTp = (SELECT DvcTpID FROM DvcTp "
                                                "WHERE DvcTpNm = '%1') AND ")
                                         .arg(r.name) +
                                     inPeriod));
    for (const dash::Ranked &r : f.brands)
        QCOMPARE(r.count, num(s, QStringLiteral("SELECT count(*) FROM Dvc WHERE Brnd = (SELECT BrndID FROM Brnd "
                                                "WHERE BrndNm = '%1') AND ")
                                         .arg(r.name) +
                                     inPeriod));
    // The tenth is at least as common as any type left out.
    if (!f.types.isEmpty())
        QVERIFY(f.types.last().count >=
                num(s, QStringLiteral("SELECT max(n) FROM (SELECT count(*) AS n FROM Dvc WHERE ") + inPeriod +
                           QStringLiteral(" GROUP BY DvcTp ORDER BY n DESC LIMIT -1 OFFSET 10)")));
}

void TestDash::overdueWaitsLongerThanTheLimit()
{
    // "В ремонте" may last 7 days: one order is 7 days and a second over it, one is a second short.
    DmFixture fx(
        Books +
        QStringLiteral("INSERT INTO Dvc (DvcID, Dt, N, DvcTp, Brnd, Mstr, LSts) VALUES"
                       "  (1, '2026-03-01 00:00:00', 'A', 1, 1, 2, 4), (2, '2026-03-01 00:00:00', 'B', 1, 1, 2, 4),"
                       "  (3, '2026-03-01 00:00:00', 'C', 2, 2, 2, 5);"
                       "INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (1, '2026-03-01 10:00:00', 1),"
                       "  (1, '2026-03-24 11:59:59', 4), (2, '2026-03-24 12:00:01', 4),"
                       "  (3, '2026-03-02 10:00:00', 5);"));
    // Now is noon on 31 March, so the seven-day limit falls at noon on 24 March. Order A entered
    // status 4 at 11:59:59 and has waited 7 days and 1 second; B entered at 12:00:01 and lacks 1
    // second. Both were received on 1 March, so the wait is counted from entering the current
    // status, not from receipt. C has been in status 5 since 2 March and still must not be listed.
    const dash::Figures f = TDashData::read(fx.dm->DB, request(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    QCOMPARE(f.overdueTotal, 1);
    QCOMPARE(f.overdue.size(), 1);
    QCOMPARE(f.overdue.first().n, QStringLiteral("A"));
    // Whole days, the remaining second dropped.
    QCOMPARE(f.overdue.first().days, 7);
    QCOMPARE(f.overdue.first().device, QStringLiteral("Ноутбук Asus"));
}

// Builds the program's main window on a fresh demo store for one user. Bit n of the permissions is
// permission n, so 0x20 grants number 5 alone. The login must be complete before ApplyUsrPrm runs,
// and the Admin rule comes after the name and the stored byte are set.
std::unique_ptr<TestDash::Window> TestDash::showMain(quint8 permissions, const QString &user)
{
    auto w = std::make_unique<Window>();
    w->fx = std::make_unique<DmFixture>(QString(), true);
    w->fx->login.CurUsrNm = user;
    w->fx->login.CurUsrPrm.SetByte(0, permissions);
    w->fx->login.applyAdminRule();
    w->img = std::make_unique<fb::ImgLst>();
    w->wait = std::make_unique<TfrmWait>();
    w->windows = std::make_unique<TestWindows>(*w->wait);
    w->main = std::make_unique<TfrmMain>(*w->fx->dm, w->fx->dialogs, w->fx->login, *w->img, *w->windows);
    // Points the tab at an ini file in this window's own temporary directory before the window is
    // shown, so tests do not share one through it.
    w->main->dashTab()->setSettingsFile(w->ini.filePath(QStringLiteral("fixbench.ini")));
    w->main->ApplyUsrPrm();
    w->main->resize(1280, 800);
    w->main->show();
    if (!QTest::qWaitForWindowExposed(w->main.get()))
        return w;
    return w;
}

// Switches by clicking the tab bar, as a user would, and relies on the tab being the fourth. The
// wait window must be down again once the click returns. A failed check ends only this helper; the
// calling test goes on with its next step.
void TestDash::enterDash(Window &w)
{
    auto *tabs = w.main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    QCOMPARE(tabs->tabText(3), QStringLiteral("Сводка"));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(3).center());
    QCOMPARE(tabs->currentIndex(), 3);
    QVERIFY(!w.wait->isVisible());
}

void TestDash::moneyOnlyWithThePeriodReportPermission_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("shown");
    // 0x20 is bit 5 alone. 0x5F, in the next row, is binary 101 1111: bits 0 to 4 and 6, with 5
    // left out. Admin has no bit stored and still sees the money, which comes from applyAdminRule.
    QTest::newRow("permission 5 alone") << QStringLiteral("Смирнова") << 0x20 << true;
    QTest::newRow("every other permission") << QStringLiteral("Смирнова") << 0x5F << false;
    QTest::newRow("Admin with nothing stored") << QStringLiteral("Admin") << 0x00 << true;
}

void TestDash::moneyOnlyWithThePeriodReportPermission()
{
    QFETCH(QString, user);
    QFETCH(int, permissions);
    QFETCH(bool, shown);
    auto w = showMain(quint8(permissions), user);
    enterDash(*w);
    auto *money = w->main->findChild<QWidget *>(QStringLiteral("cdMoney"));
    QVERIFY(money);
    // Hiding the card is not enough: without the permission the sums must not even be read, so the
    // figures behind the tab are checked as well. The card of types stays visible in all three
    // cases.
    QCOMPARE(money->isVisible(), shown);
    QCOMPARE(w->main->dashTab()->figures().moneyRead, shown);
    QCOMPARE(w->main->dashTab()->figures().money.isEmpty(), !shown);
    QVERIFY(w->main->findChild<QWidget *>(QStringLiteral("cdTypes"))->isVisible());
    QVERIFY(w->fx->dialogs.problems().isEmpty());
}

void TestDash::statusBarOpensTheListOnIt()
{
    auto w = showMain(0x20);
    enterDash(*w);
    auto *bars = w->main->findChild<TStsChartView *>(QStringLiteral("chSts"));
    QVERIFY(bars);
    // Mouse events of a chart view go to its viewport. The argument of barCentre is the status
    // itself, as the filter check below confirms.
    QTest::mouseClick(bars->viewport(), Qt::LeftButton, {}, bars->barCentre(3));
    auto *tabs = w->main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    QCOMPARE(tabs->currentIndex(), 0);
    // The click replaces the filter instead of adding to it: button 3 ends up pressed and the
    // other six released.
    for (int s = 1; s <= 7; ++s)
        QCOMPARE(w->main->findChild<QToolButton *>(QStringLiteral("btFltr_%1").arg(s))->isChecked(), s == 3);
    fb::RecordSet &list = w->fx->dm->qrDvc;
    // The expected count has no date condition, so the list has to show all orders of that status.
    // The loop then makes sure that the rows are the right ones, not just as many.
    QCOMPARE(qint64(list.recordCount()), num(w->fx->store, QStringLiteral("SELECT count(*) FROM Dvc WHERE LSts = 3")));
    for (int r = 0; r < list.recordCount(); ++r)
        QCOMPARE(list.valueAt(r, list.fieldIndex(QStringLiteral("LSts"))).toInt(), 3);
    QVERIFY(!w->wait->isVisible());
    QVERIFY(w->fx->dialogs.problems().isEmpty());
}

void TestDash::overdueDoubleClickOpensTheCard()
{
    auto w = showMain(0x20);
    // The order's status is filtered out of the list: opening it brings its status back.
    QTest::mouseClick(w->main->findChild<QToolButton *>(QStringLiteral("btFltr_4")), Qt::LeftButton);
    enterDash(*w);
    auto *list = w->main->findChild<QTreeWidget *>(QStringLiteral("lvOverdue"));
    QTreeWidgetItem *item = nullptr;
    // The status is kept in column 2 and the order's id in column 0, both under UserRole. Status 4
    // is wanted because its filter was just switched off.
    for (int i = 0; i < list->topLevelItemCount() && !item; ++i)
        if (list->topLevelItem(i)->data(2, Qt::UserRole).toInt() == 4)
            item = list->topLevelItem(i);
    QVERIFY2(item, "the demo has an order overdue in repair");
    const qint64 id = item->data(0, Qt::UserRole).toLongLong();
    // Has to come before the rectangle is taken: a row scrolled out of view would give a point
    // outside the viewport, and the clicks would miss it.
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    auto *tabs = w->main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    // Tab 1 is the card. The list behind it must stand on the same order, and button 4 must be
    // pressed again, since otherwise that order could not be in the list.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(w->fx->dm->qrDvc.value(QStringLiteral("DvcID")).toLongLong(), id);
    QVERIFY(w->main->findChild<QToolButton *>(QStringLiteral("btFltr_4"))->isChecked());
    QVERIFY(w->fx->dialogs.problems().isEmpty());
}

void TestDash::emptyPeriodDrawsANote()
{
    auto w = showMain(0x20);
    auto *first = w->main->findChild<QLineEdit *>(QStringLiteral("deFDt"));
    auto *last = w->main->findChild<QLineEdit *>(QStringLiteral("deLDt"));
    enterDash(*w);
    // Both ends become 1 January 2000, a single day without repairs. The first date is set before
    // the last, so the period is not reversed in between. Tab leaves the field, which completes
    // the entry; the figures are then asked for with the refresh button.
    for (QLineEdit *e : {first, last}) {
        e->setFocus();
        e->selectAll();
        gui::typeText(e, QStringLiteral("01.01.2000"));
        gui::press(e, Qt::Key_Tab);
    }
    QTest::mouseClick(w->main->findChild<QToolButton *>(QStringLiteral("btDashRefresh")), Qt::LeftButton);
    for (const char *name : {"chFlow", "chMoney", "chTypes", "chBrands"}) {
        auto *view = w->main->findChild<QChartView *>(QString::fromLatin1(name));
        QCOMPARE(dash::noteOf(view->chart()), QStringLiteral("Нет данных за период"));
    }
    auto *sts = w->main->findChild<QChartView *>(QStringLiteral("chSts"));
    QVERIFY(dash::noteOf(sts->chart()).isEmpty()); // the statuses are of now, not of the period
}

namespace {

// Answers the save dialog the next click opens: the whole path typed into its name box, then Return.
void saveAs(const QString &path, int tries = 200)
{
    // The timer has to be started before the click, because the click does not return while the
    // dialog is open; the timer fires inside the dialog's own event loop. If no dialog is up yet,
    // it tries again 20 ms later, up to 200 more times, about four seconds in all. After that it
    // gives up quietly and the caller fails on the missing file.
    QTimer::singleShot(20, [path, tries] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            if (tries > 0)
                saveAs(path, tries - 1);
            return;
        }
        // fileNameEdit is the object name inside Qt's own file dialog. A native dialog of the
        // platform has no such child, so the check would fail there.
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

} // namespace

void TestDash::savesPngAndPdf()
{
    auto w = showMain(0x20);
    enterDash(*w);
    QTemporaryDir dir;
    // Setting FIXBENCH_KEEP to anything not empty leaves the saved files on disk to be looked at
    // after the run.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("FIXBENCH_KEEP"));
    const QString png = dir.filePath(QStringLiteral("статусы.png")), pdf = dir.filePath(QStringLiteral("сводка.pdf"));

    saveAs(png);
    QTest::mouseClick(w->main->findChild<QToolButton *>(QStringLiteral("cdStsPng")), Qt::LeftButton);
    const QImage picture(png);
    // An image that could not be loaded is 0 by 0, so the size check also covers a file that is
    // missing or unreadable.
    QVERIFY2(picture.width() >= 200 && picture.height() >= 150, qPrintable(png));

    saveAs(pdf);
    QTest::mouseClick(w->main->findChild<QToolButton *>(QStringLiteral("btDashPdf")), Qt::LeftButton);
    QProcess text;
    // The final "-" sends the text to standard output. If the tool is not installed,
    // waitForFinished returns false and the test fails here.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains(QStringLiteral("Сводка за период")), qPrintable(page));
    // The view itself is drawn as a picture under the title: most of the page is not blank.
    QProcess raster;
    // Thirty dots per inch are enough for counting ink and keep the pixel loop short. With
    // -singlefile the tool adds no page number, so the result is page.png.
    raster.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-singlefile"),
                  pdf, dir.filePath(QStringLiteral("page"))});
    QVERIFY(raster.waitForFinished(30000));
    const QImage shown(dir.filePath(QStringLiteral("page.png")));
    QVERIFY(!shown.isNull());
    // A pixel darker than 235 of 255 counts as ink, and more than one in eight must be. On a page
    // of 248 by 351 pixels, 87048 in all, that takes at least 10882, far more than a title line
    // alone would leave.
    qint64 inked = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            inked += shown.pixelColor(x, y).lightness() < 235 ? 1 : 0;
    QVERIFY2(inked * 8 > qint64(shown.width()) * shown.height(), qPrintable(QString::number(inked)));
    QVERIFY(w->fx->dialogs.problems().isEmpty());
}

// Creates a QApplication, which the widgets and charts need.
QTEST_MAIN(TestDash)
#include "tst_dash.moc"
