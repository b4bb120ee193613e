// The search over every order and the card's history, on the shown main window over the demo store.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "desk/DvcCard.h"
#include "desk/DvcHistory.h"
#include "desk/OrderSearch.h"
#include "desk/frm_Main.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "store/frm_DM.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <QtTest>

namespace {

// An order whose number carries letters, as a label or a QR code would give it.
const char *const Lettered = "INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts) "
                             "VALUES (900, '2020-01-01 00:00:00', 'СЦ-17Б', 'Щукин', 'Vaio', 3);";

} // namespace

// Each test starts with a new store, window and search box, built by init(). A test types on the
// list or in the box, waits for the results panel where the pause matters, opens an order with a
// key or a click, then checks three things that must agree: the tab in front, the current record
// and the status buttons pressed.
class TestSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void init();
    void cleanup();
    void phoneTypedOnTheListFindsEveryStatus_data();
    void phoneTypedOnTheListFindsEveryStatus();
    void clickOnAResultOpensIt();
    void scannedNumberOpensTheCard_data();
    void scannedNumberOpensTheCard();
    void nothingFoundIsSaidInTheList();
    void ctrlFAndEscape();
    void historyOpensAnotherOrder();
    void historyHiddenWhenEmpty();

private:
    // This and the lookups below search anew on each call, as the window is another one in every
    // test.
    TOrderSearch *box() const { return m_main->search(); }
    QTreeView *results() const { return box()->panel()->findChild<QTreeView *>(QStringLiteral("dbgFndAll")); }
    fb::DBGrid *list() const { return m_main->findChild<fb::DBGrid *>(QStringLiteral("dbgDvc")); }
    QTabWidget *pcMain() const { return m_main->findChild<QTabWidget *>(QStringLiteral("pcMain")); }
    // The current record of the list's record set, so it tells which order was really opened,
    // whatever the card shows.
    qlonglong currentId() const { return m_fx->dm->qrDvc.value(QStringLiteral("DvcID")).toLongLong(); }
    // Goes from 1 to 7, so the result is in rising order and can be compared with a plain list.
    QList<int> pressedStatuses() const
    {
        QList<int> out;
        for (int s = 1; s <= 7; ++s)
            if (m_main->findChild<QToolButton *>(QStringLiteral("btFltr_%1").arg(s))->isChecked())
                out << s;
        return out;
    }
    // Reads column 1 of the results, the order's number, as an integer. In the demo orders used
    // here the number equals the DvcID, so the two can be compared; a number with letters gives 0,
    // as "СЦ-17Б" does.
    QList<qlonglong> shownIds() const
    {
        QList<qlonglong> out;
        QAbstractItemModel *m = results()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 1).data().toLongLong();
        return out;
    }
    // FIXBENCH_SHOTS=folder keeps pictures of the window for a person to look at.
    void shot(const QString &name) const
    {
        const QString dir = qEnvironmentVariable("FIXBENCH_SHOTS");
        if (!dir.isEmpty())
            m_main->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    // The keys are aimed at the grid and not at the box, so these tests also cover the way the
    // typing gets from the list to the box.
    void typeOnTheList(const QString &text)
    {
        gui::clickCell(list(), 0);
        gui::typeText(list(), text);
    }

    std::unique_ptr<DmFixture> m_fx;
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<TestWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
};

void TestSearch::init()
{
    // The extra order with letters in its number is added to the demo store before the window
    // opens on it.
    m_fx = std::make_unique<DmFixture>(QString::fromUtf8(Lettered), true);
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_windows = std::make_unique<TestWindows>(*m_wait);
    m_main = std::make_unique<TfrmMain>(*m_fx->dm, m_fx->dialogs, m_fx->login, *m_img, *m_windows);
    m_main->resize(1143, 663);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_main->activateWindow();
    // The tests check which widget has the focus, and a widget has it only while its window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    // Checks the results model for consistency through the whole test and reports a fault as a
    // test failure. The view is its parent, so it goes when the window does.
    new QAbstractItemModelTester(results()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, results());
}

void TestSearch::cleanup()
{
    QVERIFY2(m_fx->dialogs.problems().isEmpty(), qPrintable(m_fx->dialogs.problems().join(u'\n')));
    // Stricter than the check above: no test here expects a dialog, so even one that was answered
    // properly fails it.
    QVERIFY2(m_fx->dialogs.shown().empty(), qPrintable(m_fx->dialogs.texts().join(u'\n')));
    // The window goes before the objects it was given references to, and the fixture with the data
    // module goes last.
    m_main.reset();
    m_windows.reset();
    m_wait.reset();
    m_fx.reset();
}

// One phone in five spellings, all of which must find the same seven orders: dashes, spaces and
// brackets don't count, and neither does a leading +7 or 8 before the ten digits.
void TestSearch::phoneTypedOnTheListFindsEveryStatus_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("last seven digits") << "7628135";
    QTest::newRow("with dashes") << "762-81-35";
    QTest::newRow("ten digits") << "9107628135";
    QTest::newRow("as written") << "+7 (910) 762-81-35";
    QTest::newRow("with the trunk 8") << "8 910 762 81 35";
}

// Typed anywhere on the list the keys go to the box; the client's orders of every
// status drop down after the pause, newest first; Return opens the first one's card
// with the list switched to its status.
void TestSearch::phoneTypedOnTheListFindsEveryStatus()
{
    QFETCH(QString, typed);
    typeOnTheList(typed);
    QCOMPARE(box()->text(), typed);
    QVERIFY(box()->hasFocus());
    // The search starts only after a pause in the typing, so the panel is waited for.
    QTRY_VERIFY(box()->panel()->isVisible());
    QCOMPARE(shownIds(), (QList<qlonglong>{63, 43, 42, 22, 21, 2, 1}));
    QSet<QString> statuses;
    for (int r = 0; r < results()->model()->rowCount(); ++r)
        statuses << results()->model()->index(r, 2).data().toString();
    // Seven orders in two statuses: the results aren't held to a single one.
    QCOMPARE(statuses, (QSet<QString>{QStringLiteral("Выданные"), QStringLiteral("Без ремонта")}));
    // The name of the data row becomes part of the file name, with dashes for spaces: "ten digits"
    // gives search-phone-ten-digits.
    shot(QStringLiteral("search-phone-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));

    gui::press(box(), Qt::Key_Down); // the second, order 43
    gui::press(box(), Qt::Key_Return);
    QVERIFY(!box()->panel()->isVisible());
    // Tab 0 is the list and tab 1 the card.
    QCOMPARE(pcMain()->currentIndex(), 1);
    QCOMPARE(currentId(), 43);
    // Only the button of the opened order's status stays pressed, although all seven may have been
    // pressed before.
    QCOMPARE(pressedStatuses(), QList<int>{6});
}

void TestSearch::clickOnAResultOpensIt()
{
    box()->setFocus();
    // Typed in small letters and with "е" where the name has "ё", yet it must find the name.
    gui::typeText(box(), QStringLiteral("воробьев илья"));
    QTRY_VERIFY(box()->panel()->isVisible());
    const QList<qlonglong> shown = shownIds();
    // The second row is the one clicked, so there must be at least two.
    QVERIFY(shown.size() >= 2);
    QCOMPARE(results()->model()->index(1, 4).data().toString(), QStringLiteral("Воробьёв Илья Сергеевич"));
    // The stretch of the name that matched: it starts at 0 and covers 13 characters, 8 of the
    // surname, a space and 4 of the first name.
    QCOMPARE(results()->model()->index(1, 4).data(Qt::UserRole + 1).toPoint(), QPoint(0, 13));
    shot(QStringLiteral("search-name"));
    // visualRect() gives coordinates inside the viewport, so the click is sent to the viewport and
    // not to the view around it.
    QTest::mouseClick(results()->viewport(), Qt::LeftButton, {},
                      results()->visualRect(results()->model()->index(1, 3)).center());
    QCOMPARE(pcMain()->currentIndex(), 1);
    QCOMPARE(currentId(), shown[1]);
}

void TestSearch::scannedNumberOpensTheCard_data()
{
    QTest::addColumn<QString>("scanned");
    QTest::addColumn<qlonglong>("id");
    QTest::newRow("digits") << "17" << qlonglong(17);
    QTest::newRow("letters and digits") << "СЦ-17Б" << qlonglong(900);
    QTest::newRow("letters typed small") << "сц-17б" << qlonglong(900);
}

// A scanner types faster than the pause: its Return opens the order at once.
void TestSearch::scannedNumberOpensTheCard()
{
    QFETCH(QString, scanned);
    QFETCH(qlonglong, id);
    typeOnTheList(scanned);
    // Sent without waiting for the panel, so Return itself has to bring about the search that the
    // pause would have started.
    gui::press(box(), Qt::Key_Return);
    QCOMPARE(pcMain()->currentIndex(), 1);
    QCOMPARE(currentId(), id);
    // Taken from the opened order, so the rows of data need no status of their own. Order 900 was
    // inserted with status 3, which leaves only button 3 pressed.
    const int sts = int(m_fx->dm->qrDvc.value(QStringLiteral("LSts")).toLongLong());
    QCOMPARE(pressedStatuses(), QList<int>{sts});
}

void TestSearch::nothingFoundIsSaidInTheList()
{
    typeOnTheList(QStringLiteral("Несуществующий"));
    QTRY_VERIFY(box()->panel()->isVisible());
    auto *said = box()->panel()->findChild<QLabel *>(QStringLiteral("lbFndAll"));
    QVERIFY(said->isVisible());
    QCOMPARE(said->text(), QStringLiteral("Ничего не найдено"));
    shot(QStringLiteral("search-nothing"));
    // The message takes the place of the results, so the empty table must be hidden and not just
    // have no rows.
    QVERIFY(!results()->isVisible());
    gui::press(box(), Qt::Key_Return); // nothing to open
    QCOMPARE(pcMain()->currentIndex(), 0);
}

void TestSearch::ctrlFAndEscape()
{
    // Puts the focus in the list first, so that Ctrl+F has to move it to the box.
    gui::clickCell(list(), 0);
    QTest::keyClick(list(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(box()->hasFocus());
    gui::typeText(box(), QStringLiteral("Щукин"));
    QTRY_VERIFY(box()->panel()->isVisible());
    QCOMPARE(shownIds(), QList<qlonglong>{0}); // "СЦ-17Б" reads as no number
    // Escape works in two steps: the first closes the panel and keeps the text, the second empties
    // the box.
    gui::press(box(), Qt::Key_Escape);
    QVERIFY(!box()->panel()->isVisible());
    QCOMPARE(box()->text(), QStringLiteral("Щукин"));
    gui::press(box(), Qt::Key_Escape);
    QCOMPARE(box()->text(), QString());
}

// Order 2 shares its client with six others: the history lists them newest first and
// a double click opens one, with the list switched to that order's status.
void TestSearch::historyOpensAnotherOrder()
{
    typeOnTheList(QStringLiteral("2"));
    gui::press(box(), Qt::Key_Return);
    QCOMPARE(currentId(), 2);
    QTabWidget *pcDvc = m_main->findChild<QTabWidget *>(QStringLiteral("pcDvc"));
    TDvcHistory *hist = m_main->card()->history();
    // The history is a page among the card's tabs; its place is looked up, so the test doesn't
    // depend on the order of the tabs.
    const int tab = pcDvc->indexOf(hist);
    QVERIFY(pcDvc->isTabVisible(tab));
    QCOMPARE(pcDvc->tabText(tab), QStringLiteral("История"));
    QTest::mouseClick(pcDvc->tabBar(), Qt::LeftButton, {}, pcDvc->tabBar()->tabRect(tab).center());
    auto *grid = hist->findChild<QTreeView *>(QStringLiteral("dbgDvcHst"));
    QVERIFY(grid->isVisible());
    shot(QStringLiteral("card-history"));
    QList<qlonglong> listed;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        listed << grid->model()->index(r, 1).data().toLongLong();
    // The same client's orders as the phone search finds, without order 2 itself, the one on the
    // card.
    QCOMPARE(listed, (QList<qlonglong>{63, 43, 42, 22, 21, 1}));
    // Row 5 is the last of the six, order 1.
    const QPoint at = grid->visualRect(grid->model()->index(5, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(pcMain()->currentIndex(), 1);
    QCOMPARE(currentId(), 1);
    QCOMPARE(pressedStatuses(), QList<int>{6});
    QVERIFY(pcDvc->isTabVisible(tab)); // order 1 has the same client's others
}

// The inserted order is the only one of its client, so there is no other order to list and the tab
// must not show.
void TestSearch::historyHiddenWhenEmpty()
{
    typeOnTheList(QStringLiteral("СЦ-17Б"));
    gui::press(box(), Qt::Key_Return);
    QCOMPARE(currentId(), 900);
    QTabWidget *pcDvc = m_main->findChild<QTabWidget *>(QStringLiteral("pcDvc"));
    // A hidden tab keeps its place in the tab widget, so indexOf() still finds it.
    QVERIFY(!pcDvc->isTabVisible(pcDvc->indexOf(m_main->card()->history())));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
