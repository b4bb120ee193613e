// The main window on real widgets over a demo store.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "app/Application.h"
#include "desk/DvcCard.h"
#include "desk/frm_Main.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "store/frm_DM.h"
#include "warehouse/TMCTab.h"

#include "platform/report/designer/TemplateDesigner.h"
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include <QtTest>

// The desk's windows here: the wait window, and the template designer of the one test
// that opens it, with a count of the report module's templates let go.
class MainWindows : public TestWindows {
public:
    using TestWindows::TestWindows;
    // Not owned. The one test that sets it points it to a designer on its own stack, and init()
    // makes a fresh MainWindows with a null pointer for the next test.
    fb::report::TemplateDesigner *designer = nullptr;
    // Counts the calls of clearReport() since init(), so a test can require exactly one for one
    // opening of the designer.
    int reportsCleared = 0;
    void clearReport() override { ++reportsCleared; }
    fb::report::TemplateDesigner &templateDesigner() override
    {
        // With no designer set the base class's one is handed out, so the tests that never open
        // the designer need no setup for it.
        return designer ? *designer : TestWindows::templateDesigner();
    }
};

// Each test, and each row of a data-driven test, runs on its own fixture and window: init() builds
// them and cleanup() takes them down. The tests act through real clicks and keys on widgets found
// by object name, then read the outcome from the record sets in m_dm, from the dialogs recorded by
// m_dialogs, or from the store itself through m_store.
class TestMain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first init(), so the resources are in place before a window is built.
    void initTestCase() { fb::initResources(); }
    void init();
    void cleanup();
    void filterButtons_data();
    void filterButtons();
    void refreshKeepsTheFilter();
    void permissionsAndCaption_data();
    void permissionsAndCaption();
    void addOpensTheCard();
    void emptyListIgnoresDeleteAndDoubleClick();
    void quickSearchFieldSwitchEmptiesTheBox();
    void booksMenuOpensBelowItsButton();
    void templateEditorRestrictedWhileOpen();
    void closingLeavesTheShownTab_data();
    void closingLeavesTheShownTab();
    void returnOnARowOpensItsCard();

private:
    // The name is made from the status number, so 3 gives btFltr_3. A number without a button
    // gives null, which is why filterButtons() checks each pointer before it uses it.
    QToolButton *filterButton(int sts) const
    {
        return m_main->findChild<QToolButton *>(QStringLiteral("btFltr_%1").arg(sts));
    }
    // The distinct statuses among the rows now in the list. Repeats fall together in the set, so
    // it tells which statuses are listed and not how many orders each has; a status shows up here
    // only if at least one order carries it.
    QSet<qlonglong> listedStatuses() const
    {
        QSet<qlonglong> out;
        fb::RecordSet &s = m_dm->qrDvc;
        // Rows count from 0 here, while recNo() counts from 1: row 2 is record 3.
        for (int r = 0; r < s.recordCount(); ++r)
            out.insert(s.valueAt(r, s.fieldIndex(QStringLiteral("LSts"))).toLongLong());
        return out;
    }

    // Owns the store, the login, the dialogs and the data module. Declared before the window, so
    // it is also destroyed after it, as members go in reverse order.
    std::unique_ptr<DmFixture> m_fx;
    // This and the three pointers below point into m_fx and own nothing; init() sets them anew for
    // each test.
    TestStore *m_store = nullptr;
    LoginState *m_login = nullptr;
    fb::ScriptedDialogs *m_dialogs = nullptr;
    TDM *m_dm = nullptr;
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<MainWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
};

void TestMain::init()
{
    m_fx = std::make_unique<DmFixture>(QString(), true);
    m_store = &m_fx->store;
    m_login = &m_fx->login;
    m_dialogs = &m_fx->dialogs;
    m_dm = m_fx->dm.get();
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_windows = std::make_unique<MainWindows>(*m_wait);
    // Built last, because the window is given references to all the objects made above it.
    m_main = std::make_unique<TfrmMain>(*m_dm, *m_dialogs, *m_login, *m_img, *m_windows);
    m_main->show();
}

void TestMain::cleanup()
{
    // Checked before anything is taken down, since m_dialogs points into the fixture. A failure
    // here counts against the test that has just run.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // The reverse of the order in init(): the window goes first, then the objects it was given
    // references to. The image list stays until the next init() replaces it, when no window is
    // left that refers to it.
    m_main.reset();
    m_windows.reset();
    m_wait.reset();
    m_fx.reset();
}

// The statuses whose buttons are clicked first, those clicked a second time, and the statuses the
// list must then hold. In the row "released and pressed again", button 6 is clicked twice and all
// seven statuses are back.
void TestMain::filterButtons_data()
{
    QTest::addColumn<QList<int>>("released");
    QTest::addColumn<QList<int>>("pressedAgain");
    QTest::addColumn<QList<int>>("listed");
    QTest::newRow("all pressed") << QList<int>{} << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("none pressed: empty list") << QList<int>{1, 2, 3, 4, 5, 6, 7} << QList<int>{} << QList<int>{};
    QTest::newRow("one pressed again after none") << QList<int>{1, 2, 3, 4, 5, 6, 7} << QList<int>{5} << QList<int>{5};
    QTest::newRow("released and pressed again") << QList<int>{6} << QList<int>{6} << QList<int>{1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("two released") << QList<int>{6, 7} << QList<int>{} << QList<int>{1, 2, 3, 4, 5};
}

void TestMain::filterButtons()
{
    QFETCH(QList<int>, released);
    QFETCH(QList<int>, pressedAgain);
    QFETCH(QList<int>, listed);
    for (int s = 1; s <= 7; ++s) {
        QVERIFY(filterButton(s));
        // Button s carries the name from column 1 of row s - 1 of the status table, so button 1
        // goes with row 0. This holds only while that table's rows stand in the order of the
        // status numbers.
        QCOMPARE(filterButton(s)->text(), m_dm->tbDvcSts.valueAt(s - 1, 1).toString());
        // The starting point for every row of data: since all seven are pressed, the first click
        // on a button releases it.
        QVERIFY(filterButton(s)->isChecked());
    }
    for (int s : released)
        QTest::mouseClick(filterButton(s), Qt::LeftButton);
    for (int s : pressedAgain)
        QTest::mouseClick(filterButton(s), Qt::LeftButton);
    QSet<qlonglong> want;
    for (int s : listed)
        want.insert(s);
    QCOMPARE(listedStatuses(), want);
    QVERIFY(!m_wait->isVisible());
    // With no button pressed the query asks for status 0. The buttons run from 1 to 7, so the
    // condition matches none of their statuses and the list is empty; leaving the condition out
    // would list everything instead.
    if (listed.isEmpty())
        QVERIFY(m_dm->qrDvc.sql().contains(QStringLiteral("LSts In (0)")));
}

void TestMain::refreshKeepsTheFilter()
{
    // The admin rule has to come before ApplyUsrPrm(), which carries the user's permissions over
    // to the buttons.
    m_login->applyAdminRule();
    m_main->ApplyUsrPrm();
    QTest::mouseClick(filterButton(1), Qt::LeftButton);
    // Moves off the first record, so that finding record 1 after the refresh shows that the list
    // was really read again.
    m_dm->qrDvc.setRecNo(3);
    QTest::mouseClick(m_main->button("btRefresh"), Qt::LeftButton);
    QVERIFY(m_dm->qrDvc.isOpen());
    QVERIFY(!listedStatuses().contains(1));
    QCOMPARE(m_dm->qrDvc.recNo(), 1);
    QVERIFY(!filterButton(1)->isChecked());
}

// The number stored is the first byte of the permissions, one bit for each: 0x04 is bit 2 and
// opens the template editor, 0x01 is bit 0 and opens the users item. Admin gets both with nothing
// stored, but only when the name is spelled with a capital A.
void TestMain::permissionsAndCaption_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("editor");
    QTest::addColumn<bool>("users");
    QTest::newRow("Admin with nothing stored") << "Admin" << 0 << true << true;
    QTest::newRow("permission 2 only") << "Петров" << 0x04 << true << false;
    QTest::newRow("permission 0 only") << "Смирнова" << 0x01 << false << true;
    QTest::newRow("lower-case admin is not Admin") << "admin" << 0 << false << false;
}

void TestMain::permissionsAndCaption()
{
    QFETCH(QString, user);
    QFETCH(int, stored);
    QFETCH(bool, editor);
    QFETCH(bool, users);
    // Before a user's permissions are applied these buttons are off; without this check the later
    // ones could pass on buttons that had been on from the start.
    QVERIFY(!m_main->button("btLogOut")->isEnabled());
    QVERIFY(!m_main->button("btEdRpt")->isEnabled());
    m_login->CurUsrNm = user;
    m_login->CurUsrPrm.SetByte(0, uint8_t(stored));
    // Runs after the name and the stored byte are set, because it works on both: "Admin" with 0
    // ends with the editor and the users item on, "admin" with 0 ends with both off.
    m_login->applyAdminRule();
    m_main->ApplyUsrPrm();
    QVERIFY(m_main->button("btLogOut")->isEnabled());
    QVERIFY(m_main->button("btRefresh")->isEnabled());
    QCOMPARE(m_main->button("btEdRpt")->isEnabled(), editor);
    QCOMPARE(m_main->findChild<QAction *>(QStringLiteral("miUsrs"))->isEnabled(), users);
    QCOMPARE(m_main->windowTitle(), QStringLiteral("Fixbench - [%1]").arg(user));
}

// The add button does two things at once: it puts the list's record set into Insert and brings the
// card's tab to the front.
void TestMain::addOpensTheCard()
{
    auto *pc = m_main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvcLst"));
    QTest::mouseClick(m_main->findChild<QToolButton *>(QStringLiteral("tbAdd")), Qt::LeftButton);
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Insert);
    QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvc"));
}

void TestMain::emptyListIgnoresDeleteAndDoubleClick()
{
    // All buttons start pressed, so one click on each releases them all and leaves the list empty.
    for (int s = 1; s <= 7; ++s)
        QTest::mouseClick(filterButton(s), Qt::LeftButton);
    QVERIFY(m_dm->qrDvc.isEmpty());
    QTest::mouseClick(m_main->findChild<QToolButton *>(QStringLiteral("btDel")), Qt::LeftButton);
    auto *grid = m_main->findChild<QAbstractItemView *>(QStringLiteral("dbgDvc"));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    // Still Browse: neither the delete nor the double click has begun an edit or an insert on a
    // record that isn't there.
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Browse);
    auto *pc = m_main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvcLst"));
    // Not even a question about deleting may appear. The size_t matches the type of size(), as
    // QCOMPARE wants both sides alike.
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

// The box's text belongs to the field it searched by: switching the field empties it
// and leaves the list where it was.
void TestMain::quickSearchFieldSwitchEmptiesTheBox()
{
    auto *label = m_main->findChild<QLabel *>(QStringLiteral("lbFind"));
    auto *menu = m_main->findChild<QMenu *>(QStringLiteral("pmFnd"));
    auto *find = m_main->findChild<QComboBox *>(QStringLiteral("lcbFind"));
    // Opens the field menu from the label and clicks the item at its place in the menu, so the
    // menu has to open and close by itself as it does for a person; triggering the action directly
    // would pass even if the label opened nothing.
    auto chooseField = [&](const char *item) {
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(menu->isVisible());
        QAction *a = menu->findChild<QAction *>(QString::fromLatin1(item));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QVERIFY(!menu->isVisible());
    };

    // An order chosen by its number, typed and taken from the list offered.
    fb::RecordSet &s = m_dm->qrDvc;
    // Row 4 is the fifth order, away from the top of the list, so the search has to move the
    // current record to reach it.
    const QString number = s.valueAt(4, s.fieldIndex(QStringLiteral("N"))).toString();
    QTest::keyClicks(find->lineEdit(), number);
    QAbstractItemView *offered = find->completer()->popup();
    // The list of suggestions comes up through the event loop, so the check is repeated until it
    // shows or the time runs out.
    QTRY_VERIFY(offered->isVisible());
    QTest::keyClick(offered, Qt::Key_Down);
    QTest::keyClick(offered, Qt::Key_Return);
    QCOMPARE(find->currentText(), number);
    // The place the search led to. Both changes of field below must leave the list on it.
    const int row = s.recNo();
    QCOMPARE(s.text(QStringLiteral("N")), number);

    chooseField("miQFndClnt");
    QCOMPARE(label->text(), QStringLiteral("Быстрый поиск по полю < Клиент > :"));
    QCOMPARE(find->currentText(), QString());
    QCOMPARE(s.recNo(), row);

    // Typed text that chose nothing goes as well.
    QTest::keyClicks(find->lineEdit(), QStringLiteral("zz"));
    chooseField("miQFndN");
    QCOMPARE(label->text(), QStringLiteral("Быстрый поиск по полю < № документа > :"));
    QCOMPARE(find->currentText(), QString());
    QCOMPARE(s.recNo(), row);
}

// The menu opens below the button, away from the pointer, so the release of the click
// that opened it cannot land on an item.
void TestMain::booksMenuOpensBelowItsButton()
{
    QToolButton *tbHB = m_main->button("tbHB");
    auto *menu = m_main->findChild<QMenu *>(QStringLiteral("pmHB"));
    const QPoint at = tbHB->rect().center();
    QTest::mouseMove(tbHB, at);
    QTest::mouseClick(tbHB, Qt::LeftButton, {}, at);
    QVERIFY(menu->isVisible());
    // A menu is a window of its own and its geometry is in screen coordinates, so the button's
    // rectangle is brought to the screen before the two are compared.
    const QRect button(tbHB->mapToGlobal(QPoint(0, 0)), tbHB->size());
    QVERIFY(!menu->geometry().contains(tbHB->mapToGlobal(at)));
    QVERIFY(!menu->geometry().intersects(button));
    // QRect::bottom() is the last row of pixels inside the rectangle. A button 30 high at 100 has
    // its bottom at 129, and the menu must start at 130.
    QCOMPARE(menu->geometry().top(), button.bottom() + 1);
    // Escape closes the menu without choosing, so no item has run and no dialog may have been
    // shown.
    QTest::keyClick(menu, Qt::Key_Escape);
    QVERIFY(!menu->isVisible());
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

// The template editor button opens the designer with its preview and data sets
// switched off, and switches both on again however the designer closes.
void TestMain::templateEditorRestrictedWhileOpen()
{
    // Lives on the stack although it has a parent. It is destroyed at the end of this function,
    // before cleanup() destroys the main window, and so leaves its parent's list of children in
    // time and isn't deleted twice.
    fb::report::TemplateDesigner designer(*m_dialogs, m_main.get());
    m_windows->designer = &designer;
    m_login->applyAdminRule();
    m_main->ApplyUsrPrm();
    bool seen = false;
    // Set up before the click, because the click returns only when the designer has closed. The
    // timer fires while the designer is open, notes the state of both switches and then closes it,
    // which lets the click return.
    QTimer::singleShot(0, &designer, [&] {
        seen = designer.isVisible() && designer.previewDisabled() && designer.dataSetsHidden();
        designer.close();
    });
    QTest::mouseClick(m_main->button("btEdRpt"), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(!designer.isVisible());
    QVERIFY(!designer.previewDisabled());
    QVERIFY(!designer.dataSetsHidden());
    QCOMPARE(m_windows->reportsCleared, 1);
}

// The query in "stored" is run after the close and its result compared with the text expected. Two
// columns are joined with a bar so that one value carries both. For the refused order the query
// counts the models ending in "-x", and 0 shows that nothing reached the store.
void TestMain::closingLeavesTheShownTab_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("refusal"); // empty: the typing is stored and the window closes
    QTest::addColumn<QString>("stored");
    QTest::newRow("card of order 250: model and phone stored")
        << "tsDvc" << QString() << "SELECT DvcNm || '|' || ClntTel FROM Dvc WHERE DvcID = 250";
    QTest::newRow("new order without a type: refused, the window stays")
        << "new"
        << "Заполните поле <Тип устройства>."
        << "SELECT count(*) FROM Dvc WHERE DvcNm LIKE '%-x'";
    QTest::newRow("warehouse: number and notes stored")
        << "tsTMC" << QString() << "SELECT N || '|' || Nts FROM TMCDoc WHERE TMCDocID = %1";
}

// Closing the window with typing on the card or the warehouse tab does what leaving
// the tab does: it stores the typing, or shows the refusal and keeps the window open.
void TestMain::closingLeavesTheShownTab()
{
    QFETCH(QString, tab);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    m_login->applyAdminRule();
    m_main->ApplyUsrPrm();
    m_main->activateWindow();
    // Keyboard focus takes effect only in an active window, and the typing below depends on it.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    auto *pc = m_main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    // The casts give both branches one type, which the conditional needs. The new order is typed
    // on the card too, so only the warehouse row takes the other page.
    QWidget *page = tab == u"tsTMC" ? static_cast<QWidget *>(m_main->tmcTab()) : static_cast<QWidget *>(m_main->card());
    // Typing appends to what a field shows, as a person does after clicking at its end.
    auto append = [&](const char *name, const QString &text) {
        QWidget *w = page->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w, name);
        w->setFocus(Qt::MouseFocusReason);
        // In a one-line field End reaches the end of the text; in a field of several lines it
        // would stop at the end of the current line, so Ctrl+End is sent there.
        QTest::keyClick(w, Qt::Key_End, qobject_cast<QLineEdit *>(w) ? Qt::NoModifier : Qt::ControlModifier);
        gui::typeText(w, text);
    };
    QString want;
    if (tab == u"tsDvc") {
        QVERIFY(m_dm->qrDvc.locate(QStringLiteral("DvcID"), 250));
        // Read before the typing, as the text expected is built from it.
        const QString before =
            m_store->scalar(QStringLiteral("SELECT DvcNm || '|' || ClntTel FROM Dvc WHERE DvcID = 250"));
        auto *grid = m_main->findChild<fb::DBGrid *>(QStringLiteral("dbgDvc"));
        // The grid counts rows from 0 and the record set from 1, hence the minus one. locate() has
        // just made order 250 the current record.
        gui::doubleClickCell(grid, m_dm->qrDvc.recNo() - 1, 4);
        QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvc"));
        append("edMdl", QStringLiteral("-м"));
        append("edClntTel", QStringLiteral("7"));
        // The text before the first bar is the model, all after it the phone. "Vaio|555" becomes
        // "Vaio-м|5557".
        want = before.section(u'|', 0, 0) + QStringLiteral("-м|") + before.section(u'|', 1) + QStringLiteral("7");
    } else if (tab == u"new") {
        QTest::mouseClick(m_main->button("tbAdd"), Qt::LeftButton);
        // Only the model is filled in and the device type stays empty, which is what the refusal
        // is about.
        append("edMdl", QStringLiteral("Модель-x"));
        want = QStringLiteral("0");
    } else {
        pc->setCurrentWidget(m_main->findChild<QWidget *>(QStringLiteral("tsTMC")));
        const qlonglong doc = m_dm->qrTMCDocLst.value(QStringLiteral("TMCDocID")).toLongLong();
        QVERIFY(doc > 0);
        // The document is known only once the tab is open, so its number goes into the query here,
        // in this run's own copy of the text.
        stored = stored.arg(doc);
        // In SQLite a NULL joined to text gives NULL, so an empty number or note is read as an
        // empty text. The query run after the close needs no such care, as by then both fields
        // hold typing.
        const QString before = m_store->scalar(QStringLiteral("SELECT ifnull(N, '') || '|' || ifnull(Nts, '') "
                                                              "FROM TMCDoc WHERE TMCDocID = %1")
                                                   .arg(doc));
        append("edN", QStringLiteral("-2"));
        append("mNts", QStringLiteral("Проверено"));
        want =
            before.section(u'|', 0, 0) + QStringLiteral("-2|") + before.section(u'|', 1) + QStringLiteral("Проверено");
    }
    // The answer must be waiting before close(), since the refusal comes up while the window is
    // closing.
    if (!refusal.isEmpty())
        m_dialogs->expect(fb::MsgResult::Ok, refusal);
    QGuiApplication::setQuitOnLastWindowClosed(false); // the test's own run goes on
    // The program ends as it does when the window has closed; a refused close goes on.
    int quits = 0;
    // Counting stands in for leaving the program, so the test can tell whether the close went
    // through.
    Application::quitWhenClosed(m_main.get(), [&quits] { ++quits; });
    m_main->close();
    // Lets the event loop run, so that a quit that comes late is counted as well. Without the wait
    // a refused close could show 0 merely because nothing had been delivered yet.
    QTest::qWait(50);
    QCOMPARE(quits, refusal.isEmpty() ? 1 : 0);
    // Nothing left waiting means the expected refusal was really shown.
    QCOMPARE(m_dialogs->pending(), 0);
    QCOMPARE(m_store->scalar(stored), want);
    QCOMPARE(m_main->isVisible(), !refusal.isEmpty());
    if (!refusal.isEmpty()) {
        // A refused close loses nothing: the card is still in front, the record is still being
        // inserted and the typed model is still in its field.
        QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvc"));
        QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Insert);
        QCOMPARE(m_main->card()->findChild<QLineEdit *>(QStringLiteral("edMdl"))->text(), QStringLiteral("Модель-x"));
    }
}

// Return on a row of the list opens that order's card, as a double click does.
void TestMain::returnOnARowOpensItsCard()
{
    auto *grid = m_main->findChild<fb::DBGrid *>(QStringLiteral("dbgDvc"));
    auto *pc = m_main->findChild<QTabWidget *>(QStringLiteral("pcMain"));
    // Row 2 of the grid is record 3, and Down moves to record 4, which is checked before Return is
    // pressed.
    gui::clickCell(grid, 2, 1);
    QTest::keyClick(grid, Qt::Key_Down);
    // Taken after the move and compared again once the card is open, so a card that opened for
    // another order would be noticed.
    const QVariant id = m_dm->qrDvc.value(QStringLiteral("DvcID"));
    QCOMPARE(m_dm->qrDvc.recNo(), 4);
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(pc->currentWidget()->objectName(), QStringLiteral("tsDvc"));
    QCOMPARE(m_dm->qrDvc.state(), fb::RecordSet::State::Edit);
    QCOMPARE(m_dm->qrDvc.value(QStringLiteral("DvcID")), id);
    QCOMPARE(m_main->card()->findChild<QLineEdit *>(QStringLiteral("edN"))->text(),
             m_dm->qrDvc.text(QStringLiteral("N")));
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

// Makes the application object and runs the slots. The moc file is included below because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMain)
#include "tst_main.moc"
