// The card's lines on real widgets: statuses, works and materials with their pickers,
// the delete questions, and the e-mail notice handed to a recording desktop.
#include "CardLinesFixture.h"
#include "DmFixture.h"
#include "GuiDriver.h"

#include "desk/DvcCard.h"
#include "desk/DvcNotice.h"
#include "desk/frm_Main.h"
#include "platform/db/DbError.h"
#include "platform/ui/DesktopShell.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBLookupCombo.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using State = fb::RecordSet::State;

// Drives the order card's grids of statuses, works and materials with real clicks and keys, then
// compares what the grid shows, the state of the record set behind it and what SQL reads back from
// the store. init() and cleanup() run around each data row, so changes made by one do not reach
// the next. Answers are set up before the action that needs them: m_dialogs for messages, m_picker
// for the material picker, inTree() or driveTree() for the tree of works. An edited line stays in
// its record set until the user moves to another line or leaves the card, so SQL checks of typed
// values follow such a step.
class TestCardLines : public CardLinesFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void init() { start(QString::fromUtf8(Rows), false); }
    void cleanup() { finish(); }

    void gridsAsLaidOut();
    void addStatus_data();
    void addStatus();
    void addStatusOnAnEmptyList();
    void noWayToDeleteAStatus();
    void addWork_data();
    void addWork();
    void workPriceIsCopied();
    void cancelledRepickKeepsTheWork_data();
    void cancelledRepickKeepsTheWork();
    void quantityMustBePositive_data();
    void quantityMustBePositive();
    void addLineToAnUnsavedOrder_data();
    void addLineToAnUnsavedOrder();
    void addMaterial_data();
    void addMaterial();
    void materialPickOnAFilledLine();
    void deleteButtons_data();
    void deleteButtons();
    void keyboardAddsAndDeletesNothing_data();
    void keyboardAddsAndDeletesNothing();
    void typedValueBelongsToItsLine();
    void linesPostOnMoveAndOnLeaving();
    void notice_data();
    void notice();
    void noticeFailures_data();
    void noticeFailures();
    void wholeOrderOnTheDemoStore();
};

// ---------------------------------------------------------------- layout

void TestCardLines::gridsAsLaidOut()
{
    openCardOn(30);
    const struct {
        const char *grid;
        QStringList titles;
        QList<int> widths; // 0: the grid's own choice
    } grids[] = {
        {"dbgSts", {u"Дата"_s, u"Статус"_s, u" "_s}, {110, 130, 0}},
        {"dbgDvcWrk", {u"Наименование"_s, u"Цена"_s, u"Кол-во"_s, u"Сумма"_s, u" "_s}, {400, 100, 0, 100, 0}},
        {"dbgTMC", {u"Наименование"_s, u"Цена"_s, u"Кол-во"_s, u"Сумма"_s, u" "_s}, {400, 0, 0, 100, 0}},
    };
    for (const auto &g : grids) {
        fb::DBGrid *d = grid(g.grid);
        QStringList titles;
        for (int c = 0; c < d->model()->columnCount(); ++c) {
            titles << d->model()->headerData(c, Qt::Horizontal).toString();
            QCOMPARE(d->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            // A width is checked as a minimum, so a column may grow with the font; 0 skips the
            // check.
            if (g.widths[c])
                QVERIFY(d->columnWidth(c) >= g.widths[c]);
        }
        QCOMPARE(titles, g.titles);
        // The audit note is italic.
        const int last = d->model()->columnCount() - 1;
        QVERIFY(d->model()->index(0, last).data(Qt::FontRole).value<QFont>().italic());
    }
    // Stored statuses are listed newest first, the reverse of the order in which the device went
    // through them.
    QCOMPARE(gui::columnTexts(grid("dbgSts"), 1), QStringList({u"В ремонте"_s, u"На согласовании"_s, u"Принят"_s}));
    // A status's date and time and the longest status name are not cut, whatever the font.
    const QFontMetrics fm(grid("dbgSts")->font());
    QVERIFY(fm.horizontalAdvance(gui::columnTexts(grid("dbgSts"), 0).first()) < grid("dbgSts")->columnWidth(0) - 6);
    QVERIFY(fm.horizontalAdvance(u"Ожидание запчастей"_s) + 16 < grid("dbgSts")->columnWidth(1) - 6);
    // The sum column is price times quantity: 150.50 × 1 = 150.50 and 300.00 × 2 = 600.00; for the
    // material below, 15 × 2 = 30.00.
    QCOMPARE(gui::columnTexts(grid("dbgDvcWrk"), 3), QStringList({u"150.50"_s, u"600.00"_s}));
    QCOMPARE(gui::columnTexts(grid("dbgTMC"), 3), QStringList({u"30.00"_s}));
    QVERIFY(grid("dbgTMC")->horizontalHeader()->sectionsMovable());
    QVERIFY(!grid("dbgDvcWrk")->horizontalHeader()->sectionsMovable());
    for (const char *b : {"btAddSts", "btAddWrk", "btDelWrk", "btAddTMC", "btDelTMC"})
        QVERIFY(!child<QToolButton>(b)->icon().isNull());
    QCOMPARE(child<QToolButton>("btAddSts")->toolTip(), u"Добавить статус..."_s);
    QCOMPARE(child<QToolButton>("btAddWrk")->toolTip(), u"Добавить работу..."_s);
    QCOMPARE(child<QToolButton>("btAddTMC")->toolTip(), u"Добавить материал ..."_s);
    QCOMPARE(child<QToolButton>("btDelTMC")->toolTip(), u"Удалить строку."_s);

    // The status list offers the seven statuses in their own order.
    clickCellButton("btStsList");
    auto *menu = m_main->findChild<QMenu *>(u"pmSts"_s);
    // Polls with the event loop running, since the menu need not be visible as soon as the click
    // returns.
    QTRY_VERIFY(menu->isVisible());
    QStringList offered;
    for (QAction *a : menu->actions())
        offered << a->text();
    QCOMPARE(offered, QStringList({u"Принят"_s, u"На согласовании"_s, u"Ожидание запчастей"_s, u"В ремонте"_s,
                                   u"Готово"_s, u"Выданные"_s, u"Без ремонта"_s}));
    menu->close();
}

// ---------------------------------------------------------------- statuses

void TestCardLines::addStatus_data()
{
    QTest::addColumn<bool>("newOrder");
    QTest::newRow("stored order: a line to choose the status in") << false;
    QTest::newRow("order never saved: saving it is the status") << true;
}

// The same button takes two paths. A stored order gets an empty line in Insert state, which
// chooseStatus() fills and OK stores. An unsaved order is stored by the click itself, and that
// already writes its first status, so no line is left open.
void TestCardLines::addStatus()
{
    QFETCH(bool, newOrder);
    if (newOrder) {
        // Type and brand are filled in before btAddSts is clicked, because that click saves the
        // order.
        QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
        child<fb::DBLookupCombo>("lcbDvcTp")->setKeyValue(1);
        child<fb::DBLookupCombo>("lcbBrnd")->setKeyValue(1);
    } else {
        openCardOn(31);
    }
    auto *g = grid("dbgSts");
    click("btAddSts");
    // Read after the click, when a new order has been stored and its id can be used in SQL.
    const qlonglong id = m_dm->qrDvc.value(u"DvcID"_s).toLongLong();
    QCOMPARE(g->currentIndex().column(), 1);
    if (newOrder) {
        QCOMPARE(m_dm->qrDvc.state(), State::Browse);
        QCOMPARE(m_dm->qrDvcStsHst.state(), State::Browse);
        QCOMPARE(gui::columnTexts(g, 1), QStringList({u"Принят"_s}));
        // One history row, and its status is 1, Принят.
        QCOMPARE(sql(u"SELECT count(*) || '|' || min(Sts) FROM DvcStsHst WHERE Dvc = %1"_s.arg(id)), u"1|1"_s);
        QCOMPARE(gui::highlightProblem(g), QString());
        return;
    }
    QCOMPARE(m_dm->qrDvcStsHst.state(), State::Insert);
    QCOMPARE(m_main->focusWidget(), g); // the window's focus, whichever window the platform has active
    // The new line stands last, below the stored status, and stays nameless until a status is
    // chosen.
    QCOMPARE(gui::columnTexts(g, 1), QStringList({u"Принят"_s, QString()}));
    chooseStatus(u"Готово"_s);
    QCOMPARE(gui::columnTexts(g, 1).last(), u"Готово"_s);
    // OK leaves the card, which stores the line; the order's status follows it.
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    // The inner query sorts by time, so the list reads oldest first: 1 is the seeded Принят, 5 the
    // Готово just chosen.
    QCOMPARE(sql(u"SELECT group_concat(Sts) FROM (SELECT Sts FROM DvcStsHst WHERE Dvc = 31 ORDER BY Dt)"_s), u"1,5"_s);
    // Storing the line has two more effects: the order's own LSts becomes 5, and the line records
    // the user who added it.
    QCOMPARE(
        sql(u"SELECT LSts || '|' || DvcStsHst._Usr FROM Dvc JOIN DvcStsHst ON Dvc = DvcID AND Sts = 5 WHERE DvcID = 31"_s),
        u"5|Admin"_s);
    // The name looked up in the list of orders must follow too, without the test reopening qrDvc.
    QCOMPARE(m_dm->qrDvc.text(u"luStsNm"_s), u"Готово"_s);
}

// With no order there is nothing a status could belong to, so the button must leave no trace: no
// line in Insert state, no message and no row.
void TestCardLines::addStatusOnAnEmptyList()
{
    m_fx->store.exec("DELETE FROM Dvc;");
    // The rows were deleted by SQL, past the open record set, which sees the empty table only
    // after it is read again.
    m_dm->qrDvc.reopen();
    QTest::mouseClick(child<QToolButton>("ToolButton3"), Qt::LeftButton);
    click("btAddSts");
    QCOMPARE(m_dm->qrDvcStsHst.state(), State::Browse);
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
    // Zero also shows that the histories of the deleted orders went with them.
    QCOMPARE(sql("SELECT count(*) FROM DvcStsHst"), u"0"_s);
}

// The rule is checked at two levels: the toolbar offers a single action, and remove() on the
// record set throws fb::Abort, so code that bypasses the toolbar cannot delete a status either.
// The three seeded rows must survive.
void TestCardLines::noWayToDeleteAStatus()
{
    openCardOn(30);
    QCOMPARE(child<QToolBar>("tlbSts")->actions().size(), 1); // only "Добавить статус..."
    // Nor from the keyboard (see keyboardAddsAndDeletesNothing), nor by any rule.
    QVERIFY_THROWS_EXCEPTION(fb::Abort, m_dm->qrDvcStsHst.remove());
    QCOMPARE(sql("SELECT count(*) FROM DvcStsHst WHERE Dvc = 30"), u"3"_s);
}

// ---------------------------------------------------------------- works

void TestCardLines::addWork_data()
{
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QStringList>("names");
    // One Wrk|Prc|Qnt entry per line, in the order the lines were made. The added 2|300.0|1.0 is
    // work 2 at its book price with the starting quantity of 1.
    QTest::addColumn<QString>("stored");
    QTest::newRow("picked from the tree")
        << u"Диагностика"_s << QStringList({u"Пайка"_s, u"Диагностика"_s, u"Диагностика"_s})
        << u"1|150.5|1.0,2|300.0|2.0,2|300.0|1.0"_s;
    QTest::newRow("tree closed without a pick")
        << QString() << QStringList({u"Пайка"_s, u"Диагностика"_s}) << u"1|150.5|1.0,2|300.0|2.0"_s;
    QTest::newRow("a work without a price in the book")
        << u"Чистка"_s << QStringList({u"Пайка"_s, u"Диагностика"_s, u"Чистка"_s})
        << u"1|150.5|1.0,2|300.0|2.0,3|0.0|1.0"_s;
}

// The click on btAddWrk opens the tree and returns after it has closed, so the grid can be checked
// at once. A pick leaves the line in Insert state with the cursor on the quantity; closing the
// tree without a pick must leave no line behind.
void TestCardLines::addWork()
{
    QFETCH(QString, picked);
    QFETCH(QStringList, names);
    QFETCH(QString, stored);
    openCardOn(30);
    showLinesTab("tsWrk");
    auto *g = grid("dbgDvcWrk");
    // Set up before the click that opens the tree; an empty name stands for closing it without a
    // pick.
    inTree(picked);
    click("btAddWrk");
    QVERIFY(m_treeOpened);
    QCOMPARE(gui::columnTexts(g, 0), names);
    QCOMPARE(gui::highlightProblem(g), QString());
    if (!picked.isEmpty()) {
        QCOMPARE(m_dm->qrDvcWrk.state(), State::Insert);
        QCOMPARE(g->currentIndex().column(), 2); // on to the quantity
        QCOMPARE(m_main->focusWidget(), g);
    } else {
        // The record set must be back in Browse, or OK below would try to store a line that has no
        // work.
        QCOMPARE(m_dm->qrDvcWrk.state(), State::Browse);
    }
    // The card posts its lines as it is left.
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    // A price held as NULL is read as 0.0 through ifnull. Without it the joined text would be NULL
    // and group_concat would leave that line out.
    QCOMPARE(sql("SELECT group_concat(Wrk || '|' || ifnull(Prc, 0.0) || '|' || Qnt) FROM "
                 "(SELECT * FROM DvcWrk WHERE Dvc = 30 ORDER BY DvcWrkID)"),
             stored);
}

// The cell button of an existing line shows its work in the tree; the book's price
// is copied, and a later change of the book leaves the line alone.
void TestCardLines::workPriceIsCopied()
{
    openCardOn(30);
    showLinesTab("tsWrk");
    auto *g = grid("dbgDvcWrk");
    gui::clickCell(g, 0, 1);
    // Stays -1 unless the tree opens and the lambda runs, so the comparison with 1 below also
    // proves that it did.
    int shownOn = -1;
    // Only sets up what to do in the tree; the lambda runs when clickCellButton() opens it. It
    // holds references to locals of this test, so the tree must open before the test returns.
    driveTree([&] {
        auto *tree = m_tree->findChild<fb::DBGrid *>(u"dbg"_s);
        fb::RecordSet &shown = *tree->recordSet(); // the folder the tree shows
        shownOn = int(shown.value(u"WrkID"_s).toLongLong());
        // The row is found by name, so the test does not depend on how the tree sorts its works.
        gui::clickCell(tree, shown.find(u"WrkNm"_s, u"Диагностика"_s), 1);
        QTest::mouseClick(m_tree->findChild<QPushButton *>(u"btOk"_s), Qt::LeftButton);
    });
    clickCellButton("btWrkPick");
    // 1 is the WrkID of Пайка, the work on the clicked line: the tree opens on the present choice,
    // not at its start.
    QCOMPARE(shownOn, 1);
    QCOMPARE(g->currentIndex().column(), 1);
    // The price changes from 150.50 to the book's 300.00, and with the quantity still 1 the sum
    // becomes 300.00 as well.
    QCOMPARE(gui::columnTexts(g, 1).first(), u"300.00"_s);
    QCOMPARE(gui::columnTexts(g, 2).first(), u"1.00"_s); // the quantity is left as it was
    QCOMPARE(gui::columnTexts(g, 3).first(), u"300.00"_s);
    gui::clickCell(g, 1, 1); // another line: this one is stored
    QCOMPARE(sql("SELECT Wrk || '|' || Prc || '|' || _Usr FROM DvcWrk WHERE DvcWrkID = 70"), u"2|300.0|Admin"_s);
    // Both lines now hold work 2, so if the grid looked the price up in the book instead of
    // keeping a copy, both would turn to 999.00 after the reopen.
    m_fx->store.exec("UPDATE Wrk SET WrkPrc = 999 WHERE WrkID = 2;");
    m_dm->tbWrk.reopen();
    QCOMPARE(gui::columnTexts(g, 1), QStringList({u"300.00"_s, u"300.00"_s}));
}

void TestCardLines::cancelledRepickKeepsTheWork_data()
{
    QTest::addColumn<bool>("byKey"); // F4 in the name cell, or its "…" button
    QTest::newRow("cell button") << false;
    QTest::newRow("F4") << true;
}

// A new line whose work was picked keeps it when a second choice is cancelled.
void TestCardLines::cancelledRepickKeepsTheWork()
{
    QFETCH(bool, byKey);
    openCardOn(30);
    showLinesTab("tsWrk");
    auto *g = grid("dbgDvcWrk");
    inTree(u"Диагностика"_s);
    click("btAddWrk");
    QCOMPARE(gui::columnTexts(g, 0).last(), u"Диагностика"_s);
    // Set up after the first pick is done, because the tree opens twice in this test and must be
    // cancelled only the second time.
    driveTree([this] { QTest::mouseClick(m_tree->findChild<QPushButton *>(u"btCancel"_s), Qt::LeftButton); });
    if (byKey) {
        // Row 2 is the new line, below the two seeded ones; F4 opens the tree from the name in
        // column 0.
        gui::clickCell(g, 2, 0);
        QTest::keyClick(g, Qt::Key_F4);
    } else {
        clickCellButton("btWrkPick");
    }
    QVERIFY(m_treeOpened);
    QCOMPARE(gui::columnTexts(g, 0), QStringList({u"Пайка"_s, u"Диагностика"_s, u"Диагностика"_s}));
    // Cancelling here differs from cancelling the first choice in addWork(), where the line goes
    // away: this line already has a work, so it must remain in Insert state and still be stored by
    // OK.
    QCOMPARE(m_dm->qrDvcWrk.state(), State::Insert);
    QCOMPARE(gui::highlightProblem(g), QString());
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    QCOMPARE(sql("SELECT group_concat(Wrk || '|' || Prc || '|' || Qnt) FROM "
                 "(SELECT * FROM DvcWrk WHERE Dvc = 30 ORDER BY DvcWrkID)"),
             u"1|150.5|1.0,2|300.0|2.0,2|300.0|1.0"_s);
}

void TestCardLines::quantityMustBePositive_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("leave"); // "down": to the next line; "ok": the card's OK
    QTest::newRow("work, negative, next line") << true << u"-3"_s << u"down"_s;
    QTest::newRow("work, zero, OK") << true << u"0"_s << u"ok"_s;
    QTest::newRow("material, negative, OK") << false << u"-2"_s << u"ok"_s;
    QTest::newRow("material, zero, OK") << false << u"0"_s << u"ok"_s;
}

// A quantity of none or less is refused on its line, which stays for correction; the
// store and the stock keep what they had until a right quantity is typed.
void TestCardLines::quantityMustBePositive()
{
    QFETCH(bool, works);
    QFETCH(QString, typed);
    QFETCH(QString, leave);
    openCardOn(30);
    showLinesTab(works ? "tsWrk" : "tsDvcTMC");
    auto *g = grid(works ? "dbgDvcWrk" : "dbgTMC");
    fb::RecordSet &set = works ? m_dm->qrDvcWrk : m_dm->qrDvc_TmcMv;
    const QString stored =
        works ? u"SELECT Qnt FROM DvcWrk WHERE DvcWrkID = 70"_s : u"SELECT Qnt FROM TMCMv WHERE TMCMvID = 50"_s;
    const QString before = sql(stored);
    // Used twice, once for the refused value and once for the right one, so both attempts leave
    // the line in the same way.
    auto leaveLine = [&] {
        if (leave == u"down")
            gui::press(g, Qt::Key_Down);
        else
            QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    };
    gui::clickCell(g, 0, 2);
    gui::typeText(g, typed);
    // Return only hands the typed value to the record set. The check comes when the line is
    // posted, so the message is expected from here on and not while typing.
    gui::press(g, Qt::Key_Return);
    m_dialogs->expect(fb::MsgResult::Ok, u"Количество должно быть больше нуля."_s);
    leaveLine();
    QCOMPARE(m_dialogs->pending(), 0);
    QCOMPARE(currentTab()->objectName(), u"tsDvc"_s);
    // The refused line must still be the one being edited: state Edit, and record 1, which is grid
    // row 0 because recNo() counts from 1.
    QCOMPARE(set.state(), State::Edit);
    QCOMPARE(set.recNo(), 1);
    QCOMPARE(gui::highlightProblem(g), QString());
    // The store must hold the old quantity, since a refused post may not write part of the line.
    QCOMPARE(sql(stored), before);
    // Corrected, the line is stored.
    gui::clickCell(g, 0, 2);
    gui::typeText(g, u"3"_s);
    gui::press(g, Qt::Key_Return);
    leaveLine();
    // The same way of leaving now succeeds, which shows that the refusal did not block the line
    // for good.
    QCOMPARE(sql(stored), u"3.0"_s);
}

void TestCardLines::addLineToAnUnsavedOrder_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<bool>("save");
    QTest::newRow("work, saved") << true << true;
    QTest::newRow("work, declined") << true << false;
    QTest::newRow("material, saved") << false << true;
    QTest::newRow("material, declined") << false << false;
}

// A line needs a stored order to belong to, so adding one to a new order first asks whether to
// save. Yes stores the order and goes on to the picker; No must stop there, with the order still
// in Insert state.
void TestCardLines::addLineToAnUnsavedOrder()
{
    QFETCH(bool, works);
    QFETCH(bool, save);
    QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
    child<fb::DBLookupCombo>("lcbDvcTp")->setKeyValue(1);
    child<fb::DBLookupCombo>("lcbBrnd")->setKeyValue(1);
    showLinesTab(works ? "tsWrk" : "tsDvcTMC");
    const QString what = works ? u"работы"_s : u"материалы"_s;
    m_dialogs->expect(save ? fb::MsgResult::Yes : fb::MsgResult::No,
                      u"Прежде чем добавлять %1 необходимо сохранить данные.\n\rВыполнить сохранение?"_s.arg(what));
    // 2 is the picker's cancel answer. For works the empty tree name does the same, so the saved
    // cases reach a picker but choose nothing.
    m_picker.result = 2;
    if (works)
        inTree(QString());
    click(works ? "btAddWrk" : "btAddTMC");
    // Two orders are seeded, so a third exists only when the question was answered with Yes.
    QCOMPARE(sql("SELECT count(*) FROM Dvc"), save ? u"3"_s : u"2"_s);
    QCOMPARE(m_dm->qrDvc.state(), save ? State::Browse : State::Insert);
    // Declined: no line and no picker.
    QCOMPARE(works ? m_treeOpened : !m_picker.offered.isEmpty(), save);
    // The two grids differ when nothing is chosen: a material line stays, empty, while a work line
    // is dropped. Hence one row for a saved order with materials and none in the other three
    // cases.
    QCOMPARE(grid(works ? "dbgDvcWrk" : "dbgTMC")->model()->rowCount(), !works && save ? 1 : 0);
    // A declined order was never stored, so cancelling the card must leave the two seeded orders
    // alone.
    if (!save) {
        QTest::mouseClick(child<QPushButton>("btCancel"), Qt::LeftButton);
        QCOMPARE(sql("SELECT count(*) FROM Dvc"), u"2"_s);
    }
}

// ---------------------------------------------------------------- materials

void TestCardLines::addMaterial_data()
{
    // The picker's result: 1 for OK, 2 for cancel. OK with material 0 counts as no choice and ends
    // like a cancel.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("tmc");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<State>("state");
    QTest::newRow("picked") << 1 << 2 << QStringList({u"Разъемы"_s, u"Клей"_s}) << State::Insert;
    QTest::newRow("picker cancelled: the empty line stays")
        << 2 << 2 << QStringList({u"Разъемы"_s, QString()}) << State::Insert;
    QTest::newRow("OK without a material: the empty line stays")
        << 1 << 0 << QStringList({u"Разъемы"_s, QString()}) << State::Insert;
}

void TestCardLines::addMaterial()
{
    QFETCH(int, answer);
    QFETCH(int, tmc);
    QFETCH(QStringList, names);
    QFETCH(State, state);
    openCardOn(30);
    showLinesTab("tsDvcTMC");
    auto *g = grid("dbgTMC");
    // Replaces the whole picker record, so offers noted earlier are forgotten and the list checked
    // below holds this click's offer alone. On OK it returns quantity 2.5 at price 12.50.
    m_picker = {answer, tmc, 2.5, fb::Money::fromDouble(12.5), {}};
    click("btAddTMC");
    // The offer reads material|quantity|price, with 0 for no material yet.
    QCOMPARE(m_picker.offered, QStringList({u"0|1|0"_s})); // an empty line starts the picker at quantity 1, price 0
    QCOMPARE(gui::columnTexts(g, 0), names);
    QCOMPARE(m_dm->qrDvc_TmcMv.state(), state);
    QCOMPARE(m_main->focusWidget(), g);
    QCOMPARE(gui::highlightProblem(g), QString());
    if (names.last().isEmpty()) {
        // Left empty, the line cannot be stored; Escape drops it.
        QTest::keyClick(g, Qt::Key_Escape);
        // Only the seeded Разъемы line is left.
        QCOMPARE(m_dm->qrDvc_TmcMv.recordCount(), 1);
        return;
    }
    QCOMPARE(g->currentIndex().column(), 1);
    QCOMPARE(gui::columnTexts(g, 1).last(), u"12.50"_s);
    QCOMPARE(gui::columnTexts(g, 2).last(), u"2.50"_s);
    // 2.5 × 12.50 = 31.25.
    QCOMPARE(gui::columnTexts(g, 3).last(), u"31.25"_s);
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);
    // The new line joins document 5, which already holds the order's seeded material, so no second
    // document is needed.
    QCOMPARE(sql("SELECT group_concat(TMC || '|' || Qnt || '|' || PrcOut) FROM TMCMv WHERE TMCDoc = 5"),
             u"1|2.0|15.0,2|2.5|12.5"_s);
}

void TestCardLines::materialPickOnAFilledLine()
{
    openCardOn(30);
    showLinesTab("tsDvcTMC");
    m_picker = {2, 0, 0, {}, {}};
    clickCellButton("btTMCPick");
    // A filled line opens the picker on its own values: material 1, quantity 2, price 15.
    QCOMPARE(m_picker.offered, QStringList({u"1|2|15"_s}));
    QCOMPARE(m_dm->qrDvc_TmcMv.state(), State::Browse); // cancelled: nothing changes
    // F4 on the name opens it too.
    auto *g = grid("dbgTMC");
    gui::clickCell(g, 0, 0);
    // This time the picker returns material 2, three pieces at 7. The line is overwritten and none
    // is added: the grid keeps one row, with Клей and 3 × 7 = 21.00.
    m_picker = {1, 2, 3, fb::Money::fromDouble(7), {}};
    QTest::keyClick(g, Qt::Key_F4);
    QCOMPARE(m_picker.offered.size(), 1);
    QCOMPARE(gui::columnTexts(g, 0), QStringList({u"Клей"_s}));
    QCOMPARE(gui::columnTexts(g, 3), QStringList({u"21.00"_s}));
}

// ---------------------------------------------------------------- delete buttons

void TestCardLines::deleteButtons_data()
{
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("question");
    // The question is compared whole, spaces included, and names the line that would go.
    QTest::newRow("work") << true << u"Удалить < Пайка> ?"_s;
    QTest::newRow("material") << false << u"Удалить <Разъемы> ?"_s;
}

void TestCardLines::deleteButtons()
{
    QFETCH(bool, works);
    QFETCH(QString, question);
    openCardOn(30);
    showLinesTab(works ? "tsWrk" : "tsDvcTMC");
    const char *button = works ? "btDelWrk" : "btDelTMC";
    const QString count = works ? u"SELECT count(*) FROM DvcWrk WHERE Dvc = 30"_s : u"SELECT count(*) FROM TMCMv"_s;
    const QString before = sql(count);
    // Queued without a text, because the question is compared in full after the click. Answering
    // No must leave the row count as it was.
    m_dialogs->expect(fb::MsgResult::No);
    click(button);
    QCOMPARE(m_dialogs->shown().back().text, question);
    QCOMPARE(int(m_dialogs->shown().back().buttons), int(fb::MsgButtons::YesNo));
    QCOMPARE(sql(count), before);
    m_dialogs->expect(fb::MsgResult::Yes, question);
    click(button);
    QCOMPARE(sql(count), QString::number(before.toInt() - 1));
    // The works grid has a second line, so it takes one more deletion to empty it; the materials
    // grid is empty already.
    if (works) {
        m_dialogs->expect(fb::MsgResult::Yes, u"Удалить < Диагностика> ?"_s);
        click(button);
    }
    // An empty grid: the button does nothing.
    QVERIFY(grid(works ? "dbgDvcWrk" : "dbgTMC")->model()->rowCount() == 0);
    // No answer is queued, since without a line there is nothing to ask about.
    click(button);
    QCOMPARE(sql(count), u"0"_s);
    QCOMPARE(sql("SELECT count(*) FROM TMCDoc WHERE Dvc = 30"), u"1"_s); // the document stays
}

void TestCardLines::keyboardAddsAndDeletesNothing_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("grid");
    QTest::newRow("statuses") << u"tsOther"_s << u"dbgSts"_s;
    QTest::newRow("works") << u"tsWrk"_s << u"dbgDvcWrk"_s;
    QTest::newRow("materials") << u"tsDvcTMC"_s << u"dbgTMC"_s;
}

void TestCardLines::keyboardAddsAndDeletesNothing()
{
    QFETCH(QString, tab);
    QFETCH(QString, grid);
    openCardOn(30);
    showLinesTab(tab.toLatin1().constData());
    // The local QString grid hides the fixture's grid(), hence this->. The temporary from
    // toLatin1() lives until the end of the statement, so its pointer stays valid for the call.
    auto *g = this->grid(grid.toLatin1().constData());
    gui::clickCell(g, 0, 0);
    const int rows = g->model()->rowCount();
    // Insert, Delete, Ctrl+Delete and Down, pressed one after another from the first row. The
    // materials grid has a single line, so there Down is pressed on the last one, where a grid
    // could start a new line.
    for (const auto &[key, mods] :
         {std::pair{Qt::Key_Insert, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::NoModifier},
          std::pair{Qt::Key_Delete, Qt::ControlModifier}, std::pair{Qt::Key_Down, Qt::NoModifier}})
        QTest::keyClick(g, key, mods);
    QCOMPARE(g->model()->rowCount(), rows);
    QCOMPARE(g->recordSet()->state(), State::Browse);
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

// A value still being typed into a cell is stored with its own line before a new one starts.
void TestCardLines::typedValueBelongsToItsLine()
{
    openCardOn(30);
    showLinesTab("tsWrk");
    auto *g = grid("dbgDvcWrk");
    gui::clickCell(g, 0, 2);
    gui::typeText(g, u"4"_s);
    // The editor must still be open: no Return was pressed, so the 4 is in neither the record set
    // nor the store when btAddWrk is clicked.
    QVERIFY(gui::cellEditor(g));
    // The tree closes without a pick, so the edited line is the only one that can change.
    inTree(QString());
    click("btAddWrk");
    QCOMPARE(sql("SELECT Qnt FROM DvcWrk WHERE DvcWrkID = 70"), u"4.0"_s);
    // 150.50 × 4 = 602.00.
    QCOMPARE(gui::columnTexts(g, 3).first(), u"602.00"_s);
}

void TestCardLines::linesPostOnMoveAndOnLeaving()
{
    openCardOn(30);
    showLinesTab("tsWrk");
    auto *g = grid("dbgDvcWrk");
    gui::clickCell(g, 0, 1);
    gui::typeText(g, u"200"_s);
    gui::press(g, Qt::Key_Return);
    // Return ends the typing but not the editing: the line is still in Edit state and not yet
    // stored.
    QCOMPARE(m_dm->qrDvcWrk.state(), State::Edit);
    gui::clickCell(g, 1, 1); // another line: the first is stored
    QCOMPARE(sql("SELECT Prc FROM DvcWrk WHERE DvcWrkID = 70"), u"200.0"_s);
    gui::typeText(g, u"250"_s);
    gui::press(g, Qt::Key_Return);
    // Leaving the card for the warehouse stores it; "Отмена" of the card would not undo it.
    child<QTabWidget>("pcMain")->setCurrentWidget(child<QWidget>("tsTMC"));
    QCOMPARE(sql("SELECT Prc FROM DvcWrk WHERE DvcWrkID = 71"), u"250.0"_s);
    // The record set of the works is closed along with the card, which is why the pending 250 has
    // to be posted first.
    QVERIFY(!m_dm->qrDvcWrk.isOpen());
}

// ---------------------------------------------------------------- e-mail notice

void TestCardLines::notice_data()
{
    // Run by SQL against the open store, so notice() reopens qrDvc before it opens the card.
    QTest::addColumn<QString>("setup"); // SQL run before the card opens
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("link");
    // The expected links are written as readable() gives them: Cyrillic letters plain, but spaces,
    // line breaks and reserved characters percent-encoded.
    const QString head = u"mailto:p@example.org?subject=Ремонт%20Acer%20X1&Body=Уважаемый%20"_s;
    const QString device = u"!%0D%0AУведомляем%20Вас%20о%20ходе%20ремонта%20аппарата%20Ноутбук%20Acer%20X1:%0D%0A"_s;
    QTest::newRow("three statuses, newest first")
        << QString() << QString()
        << head + u"Петров%20Пётр"_s + device +
               u"03.12.2026%20-%20В%20ремонте%0D%0A02.12.2026%20-%20На%20согласовании%0D%0A"
               "01.12.2026%20-%20Принят%0D%0A"_s;
    QTest::newRow("no statuses: the body ends after the device")
        << u"DELETE FROM DvcStsHst WHERE Dvc = 30;"_s << u"Петров"_s << head + u"Петров"_s + device;
    // A bare & in a field would start a new mailto field and cut the body short, and # would begin
    // a fragment. So AT&T must come out as AT%26T, and X#1?50% as X%231%3F50%25.
    QTest::newRow("reserved characters of the fields are encoded")
        << u"DELETE FROM DvcStsHst WHERE Dvc = 30; UPDATE Dvc SET Brnd = 2, DvcNm = 'X#1?50%' WHERE DvcID = 30;"_s
        << u"Bob & Co"_s
        << u"mailto:p@example.org?subject=Ремонт%20AT%26T%20X%231%3F50%25&Body=Уважаемый%20Bob%20%26%20Co"
           "!%0D%0AУведомляем%20Вас%20о%20ходе%20ремонта%20аппарата%20Ноутбук%20AT%26T%20X%231%3F50%25:%0D%0A"_s;
    // The CR and LF inside the device name must come out as %0D%0A and its = as %3D, in subject
    // and body alike. The two characters are spelled chr() on the server and char() in the other
    // store.
    QTest::newRow("a line break inside a field")
        << u"DELETE FROM DvcStsHst WHERE Dvc = 30; UPDATE Dvc SET DvcNm = 'X1' || %1 || 'Y=2' WHERE DvcID = 30;"_s.arg(
               TestStore::onServer() ? u"chr(13) || chr(10)"_s : u"char(13, 10)"_s)
        << u"Петров"_s
        << u"mailto:p@example.org?subject=Ремонт%20Acer%20X1%0D%0AY%3D2&Body=Уважаемый%20Петров"
           "!%0D%0AУведомляем%20Вас%20о%20ходе%20ремонта%20аппарата%20Ноутбук%20Acer%20X1%0D%0AY%3D2:%0D%0A"_s;
}

void TestCardLines::notice()
{
    QFETCH(QString, setup);
    QFETCH(QString, typedName);
    QFETCH(QString, link);
    if (!setup.isEmpty()) {
        m_fx->store.exec(setup);
        // The setup went past the open record set, so it is read again before the card shows the
        // order.
        m_dm->qrDvc.reopen();
    }
    openCardOn(30);
    if (!typedName.isEmpty()) {
        // Used as shown, before it is saved.
        auto *e = child<QLineEdit>("edClntNm");
        e->setFocus();
        e->selectAll();
        gui::typeText(e, typedName);
    }
    QTest::mouseClick(child<QToolButton>("btSendEml"), Qt::LeftButton);
    // One click hands over exactly one link, and the last check in this test wants no message when
    // the desktop accepts it.
    QCOMPARE(m_shell.asked.size(), 1);
    QCOMPARE(m_shell.asked.first().scheme(), u"mailto"_s);
    QCOMPARE(readable(m_shell.asked.first()), link);
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

void TestCardLines::noticeFailures_data()
{
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::newRow("no address") << false << u"Адрес электроной почты не задан."_s << int(fb::MsgKind::Information);
    // The message is put together from the system's name and the reason the desktop gives;
    // noticeFailures() sets that same reason on m_shell.
    QTest::newRow("the desktop cannot open it")
        << true << DvcNotice::systemName() + u" сообщает об ошибке: нет почтовой программы."_s
        << int(fb::MsgKind::Warning);
}

void TestCardLines::noticeFailures()
{
    QFETCH(bool, withAddress);
    QFETCH(QString, message);
    QFETCH(int, kind);
    if (!withAddress) {
        m_fx->store.exec("UPDATE Dvc SET ClntEml = NULL WHERE DvcID = 30;");
        m_dm->qrDvc.reopen();
    }
    openCardOn(30);
    // A status line being added: with an address it is stored first; without, nothing happens at all.
    click("btAddSts");
    // With an address the status is chosen, so that there is a complete line to store. Without one
    // the line is left empty, to show that the notice stops before it posts anything.
    if (withAddress)
        chooseStatus(u"Готово"_s);
    // The recording desktop still notes the link but reports failure with this reason.
    m_shell.opens = false;
    m_shell.reason = u"нет почтовой программы"_s;
    m_dialogs->expect(fb::MsgResult::Ok, message);
    QTest::mouseClick(child<QToolButton>("btSendEml"), Qt::LeftButton);
    QCOMPARE(m_dialogs->shown().back().text, message);
    QCOMPARE(int(m_dialogs->shown().back().kind), kind);
    // Without an address the desktop is not reached at all; with one it is asked once, even though
    // it fails.
    QCOMPARE(m_shell.asked.size(), withAddress ? 1 : 0);
    QCOMPARE(m_dm->qrDvcStsHst.state(), withAddress ? State::Browse : State::Insert);
    // The status added a moment ago is already in the link, so it was stored before the text was
    // built, and the failed opening does not take it back.
    if (withAddress)
        QVERIFY(readable(m_shell.asked.first()).contains(u"%20-%20Готово%0D%0A"_s));
    else
        QTest::keyClick(grid("dbgSts"), Qt::Key_Escape);
    // Three seeded statuses, plus the new one when there was an address: 3 + 1 = 4. In the other
    // case Escape dropped the empty line.
    QCOMPARE(sql("SELECT count(*) FROM DvcStsHst WHERE Dvc = 30"), withAddress ? u"4"_s : u"3"_s);
}

// ---------------------------------------------------------------- a whole order

// On the demo shop: a new order through its statuses, with two works and two materials;
// its write-off takes the materials off the stock.
void TestCardLines::wholeOrderOnTheDemoStore()
{
    // Starts the fixture again, this time on the demo data in place of the Rows that init()
    // loaded.
    start(QString(), true);
    // The stock of a material is the sum of its movements, added for documents with MvTp 1 and
    // subtracted for the others. ifnull gives 0 for a material that has no movements yet.
    const QString stock = u"SELECT ifnull(sum(CASE d.MvTp WHEN 1 THEN m.Qnt ELSE -m.Qnt END), 0) FROM TMCMv m "
                          "JOIN TMCDoc d ON d.TMCDocID = m.TMCDoc WHERE m.TMC = %1"_s;
    // Materials are taken from what the demo store holds, skipping folders, so no id is fixed in
    // the test. The stock of both is noted before the order touches it.
    const QString tmcA = sql("SELECT TMCID FROM TMC WHERE IsFld = 0 ORDER BY TMCID LIMIT 1");
    const QString tmcB = sql("SELECT TMCID FROM TMC WHERE IsFld = 0 ORDER BY TMCID LIMIT 1 OFFSET 1");
    const double stockA = sql(stock.arg(tmcA)).toDouble();
    const double stockB = sql(stock.arg(tmcB)).toDouble();
    // Both works come from the top level, UpID 0, so their names stand in the same folder of the
    // tree.
    const QStringList works = {
        sql("SELECT WrkNm FROM Wrk WHERE IsFld = 0 AND UpID = 0 ORDER BY WrkID LIMIT 1"),
        sql("SELECT WrkNm FROM Wrk WHERE IsFld = 0 AND UpID = 0 ORDER BY WrkID LIMIT 1 OFFSET 1")};
    // If there were just one such work, the second query would find no row and its name would be
    // empty.
    QVERIFY(!works.last().isEmpty());

    QTest::mouseClick(child<QToolButton>("tbAdd"), Qt::LeftButton);
    // Type and brand come from the current rows of the reference tables, as the ids of the demo
    // data are not known here.
    child<fb::DBLookupCombo>("lcbDvcTp")->setKeyValue(m_dm->tbDvcTp.value(u"DvcTpID"_s));
    child<fb::DBLookupCombo>("lcbBrnd")->setKeyValue(m_dm->tbBrnd.value(u"BrndID"_s));
    click("btAddSts"); // stores the order: "Принят"
    const qlonglong id = m_dm->qrDvc.value(u"DvcID"_s).toLongLong();

    showLinesTab("tsWrk");
    for (const QString &w : works) {
        // Each click on btAddWrk opens the tree anew, so the name is set again for each work.
        inTree(w);
        click("btAddWrk");
    }
    showLinesTab("tsDvcTMC");
    // One piece of the first material and two of the second; the stock checks at the end subtract
    // these same amounts.
    for (const auto &[tmc, qnt] : {std::pair{tmcA, 1.0}, std::pair{tmcB, 2.0}}) {
        m_picker = {1, tmc.toInt(), qnt, fb::Money::fromDouble(100), {}};
        click("btAddTMC");
    }
    showLinesTab("tsOther");
    for (const QString &s :
         {u"На согласовании"_s, u"Ожидание запчастей"_s, u"В ремонте"_s, u"Готово"_s, u"Выданные"_s}) {
        click("btAddSts");
        chooseStatus(s);
        // An hour passes: the statuses are told apart by their time.
        const QString hourBefore = TestStore::onServer()
                                       ? u"to_char(Dt::timestamp - interval '1 hour', 'YYYY-MM-DD HH24:MI:SS')"_s
                                       : u"datetime(Dt, '-1 hour')"_s;
        // Moves the statuses stored so far for this order back by an hour in each round. The older
        // a status is, the more often it is moved, so their times keep the order in which they
        // were chosen.
        m_fx->store.exec(u"UPDATE DvcStsHst SET Dt = %1 WHERE Dvc = %2;"_s.arg(hourBefore).arg(id));
    }
    QTest::mouseClick(child<QPushButton>("btOk"), Qt::LeftButton);

    // 6 is Выданные, the last status chosen. The order's number equals its id, as none was typed.
    QCOMPARE(sql(u"SELECT LSts || '|' || N FROM Dvc WHERE DvcID = %1"_s.arg(id)), u"6|%1"_s.arg(id));
    // Five statuses chosen in the loop, plus the Принят written when the order was stored: 6.
    QCOMPARE(sql(u"SELECT count(*) FROM DvcStsHst WHERE Dvc = %1"_s.arg(id)), u"6"_s);
    QCOMPARE(sql(u"SELECT count(*) FROM DvcWrk WHERE Dvc = %1"_s.arg(id)), u"2"_s);
    // The first material made the write-off before the order had its number.
    QCOMPARE(sql(u"SELECT count(*) || '|' || ifnull(N, 'NULL') || '|' || MvTp FROM TMCDoc WHERE Dvc = %1"_s.arg(id)),
             u"1|NULL|0"_s);
    // The document has MvTp 0, so its lines count as minus in the stock query: one piece less of
    // the first material, two less of the second.
    QCOMPARE(sql(stock.arg(tmcA)).toDouble(), stockA - 1);
    QCOMPARE(sql(stock.arg(tmcB)).toDouble(), stockB - 2);
    // The list of orders must show the last status after the card is closed.
    QCOMPARE(m_dm->qrDvc.text(u"luStsNm"_s), u"Выданные"_s);
    QCOMPARE(gui::highlightProblem(grid("dbgDvc")), QString());
}

QTEST_MAIN(TestCardLines)
#include "tst_cardlines.moc"
