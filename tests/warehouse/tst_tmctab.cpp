// The warehouse tab, shown and driven as a person drives it.
#include "GuiDriver.h"
#include "TestStore.h"
#include "TestWindows.h"

#include "desk/frm_Main.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBLookupCombo.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"
#include "warehouse/TMCTab.h"
#include "warehouse/TreeButtonDelegate.h"

#include <QCheckBox>
#include <QCompleter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::MsgResult;
using State = fb::RecordSet::State;

namespace {

// Newest first: 12 a write-off tied to repair 10 (as a card keeps it), 13 a receipt,
// 14 a write-off without a link.
const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0), (2, 'A2', 'Винты', 0, 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, LSts, Mstr) VALUES
  (10, '2015-03-01 00:00:00', '10', 1, 1, 'X1', 1, 1),
  (11, '2015-03-02 00:00:00', '11', 1, 1, 'X2', 1, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES
  (12, 10, 0, '2015-03-05 00:00:00', 'P-10'),
  (13, NULL, 1, '2015-03-04 00:00:00', '13'),
  (14, NULL, 0, '2015-03-03 00:00:00', '14');
INSERT INTO TMCMv(TMCMvID, TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES
  (1, 1, 2, 10, 15, 12), (2, 1, 2, 10.5, 15, 13), (3, 2, 1, 1, 2, 14);
)SQL";

// Looks below `w` for a control with this object name and type. Names may repeat in the main
// window, so there the search has to start from the tab and not from the window.
template <class T> T *child(QWidget *w, const char *name)
{
    auto *c = w->findChild<T *>(QString::fromLatin1(name));
    // Stopping the program here lets the callers use the pointer without checking it.
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Types into a lookup combo and takes the first entry it offers, as from the keyboard.
void chooseTyped(QComboBox *combo, const QString &text)
{
    combo->setFocus();
    // The old text is selected so that typing replaces it; the completer then searches for the new
    // text alone.
    combo->lineEdit()->selectAll();
    gui::typeText(combo, text);
    QAbstractItemView *offered = combo->completer()->popup();
    // The offers appear through the event loop, hence the repeated check. A failure returns from
    // this helper but not from the test that called it.
    QTRY_VERIFY(offered->isVisible());
    QTest::keyClick(offered, Qt::Key_Down);
    QTest::keyClick(offered, Qt::Key_Return);
}

// The monkey's: the tree, a modal window of its own, stays out and picks nothing.
class MonkeyWindows : public QuietTestWindows {
public:
    int ShowTreeHB(TDM &, const BookDesc &, int) override { return 0; }
};

} // namespace

// Most tests here show the tab by itself, enter it with showTab(), act on its controls, and read
// the store through SQL after leaveTab() has written what was pending. The main window tests build
// a whole window instead and switch pages with the tab bar.
class TestTMCTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void documentsNewestFirst();
    void purchaseColumnsFollowTheType_data();
    void purchaseColumnsFollowTheType();
    void typeChangedToReceiptShowsPurchaseAtOnce();
    void scrollingMovesTheLinkBoxOnly();
    void linkChangedByTheUser_data();
    void linkChangedByTheUser();
    void newDocument();
    void escapeDropsAnUntouchedNewDocument_data();
    void escapeDropsAnUntouchedNewDocument();
    void blankedTypeIsRefused_data();
    void blankedTypeIsRefused();
    void lineQuantityMustBePositive_data();
    void lineQuantityMustBePositive();
    void deleteDocumentButton_data();
    void deleteDocumentButton();
    void newLine_data();
    void newLine();
    void newLineWithoutDocument();
    void cellButtonPicksTheMaterial();
    void mainWindowEntersAndLeavesTheTab();
    void mainWindowKeepsAbandonedAndWipedDocuments();
    void monkey();

private:
    // showTab() and leaveTab() stand in for the main window, which tells the tab when its page is
    // entered and left.
    void showTab();
    void leaveTab();
    // Runs `drive` on the materials tree when it comes up.
    void onTree(const std::function<void()> &drive);
    void treePick(const QString &name); // clicks the row and OK; empty name: "Отмена"
    fb::DBGrid *docs() { return child<fb::DBGrid>(m_tab.get(), "dbgTMCDocLst"); }
    fb::DBGrid *lines() { return child<fb::DBGrid>(m_tab.get(), "dbgTMCDocTbl"); }
    QCheckBox *linkBox() { return child<QCheckBox>(m_tab.get(), "cbLnkToDvc"); }
    fb::DBLookupCombo *linkCombo() { return child<fb::DBLookupCombo>(m_tab.get(), "lcbLnkDvc"); }
    void clickTool(const char *name) { QTest::mouseClick(child<QToolButton>(m_tab.get(), name), Qt::LeftButton); }
    // Gives the position of a document in the list, which serves as its row in the grid. It
    // depends on the current order, so it is asked for anew before each click.
    int docRow(int id) { return m_dm->qrTMCDocLst.find(u"TMCDocID"_s, id); }
    QString scalar(const QString &sql) { return m_store->scalar(sql); }

    // Declared in the order of their dependencies, so that the tab goes before the tree, the data
    // module, the dialogs and the store it works with.
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TfrmTreeHB> m_tree;
    std::unique_ptr<TreeTestWindows> m_windows;
    std::unique_ptr<TTMCTab> m_tab;
    // Set by the timer in onTree(), it lets a test tell whether the tree really came up. init()
    // clears it, since one object of this class serves all tests.
    bool m_treeShown = false;
};

void TestTMCTab::initTestCase()
{
    fb::initResources();
    m_img = std::make_unique<fb::ImgLst>();
}

void TestTMCTab::init()
{
    // Each test row starts from the same three documents, whatever the one before it stored or
    // deleted.
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_login->applyAdminRule();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // The store is attached first, so that OpenDatabase() works on the test data.
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
    m_tree = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
    m_windows = std::make_unique<TreeTestWindows>(*m_tree);
    m_tab = std::make_unique<TTMCTab>(*m_dm, *m_dialogs, *m_img, m_windows->waitWindow(), *m_windows);
    // Without the main window there is no page to give the tab its size, so it is set here.
    m_tab->resize(1130, 560);
    m_treeShown = false;
}

void TestTMCTab::cleanup()
{
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // No scripted answer may be left: a refusal that a test expects has to have been shown.
    QCOMPARE(m_dialogs->pending(), 0);
    // The tab refers to the windows object and the data module, and the windows object to the
    // tree, so they go in this order.
    m_tab.reset();
    m_windows.reset();
    m_tree.reset();
    m_dm.reset();
}

void TestTMCTab::showTab()
{
    m_tab->show();
    // Clicks and focus need a window that is really on the screen, so this waits for it before the
    // sets are opened.
    QVERIFY(QTest::qWaitForWindowExposed(m_tab.get()));
    m_tab->tsTMCShow();
}

void TestTMCTab::leaveTab()
{
    // tsTMCHide() returns false when a record cannot be stored, and the tab then has to stay. On
    // true the pending changes are written and the three sets below are closed, so tests read the
    // store only after this.
    QVERIFY(m_tab->tsTMCHide());
    QVERIFY(!m_dm->qrTMCDocLst.isOpen());
    QVERIFY(!m_dm->qrTMCDoc_Tbl.isOpen());
    QVERIFY(!m_dm->qrTMCDoc_Dvc.isOpen());
}

// Has to be called before the click that opens the tree, because that click returns only after the
// tree is closed.
void TestTMCTab::onTree(const std::function<void()> &drive)
{
    QTimer::singleShot(0, m_tree.get(), [this, drive] {
        // Noted before `drive` runs, since `drive` normally closes the tree.
        m_treeShown = m_tree->isVisible();
        drive();
        // The fallback for a `drive` that left the tree open, which would block the click that
        // opened it. Naming QDialog in the call goes straight to the base class, past any override
        // in the tree.
        if (m_tree->isVisible())
            m_tree->QDialog::done(QDialog::Rejected);
    });
}

void TestTMCTab::treePick(const QString &name)
{
    if (!name.isEmpty()) {
        auto *g = child<fb::DBGrid>(m_tree.get(), "dbg");
        const int row = g->recordSet()->find(u"TMCNm"_s, name);
        // A name that is not in the shown folder gives a negative row, which must not be clicked.
        QVERIFY(row >= 0);
        gui::clickCell(g, row, 1);
    }
    // An empty name means that the tree is left by its cancel button with nothing picked.
    QTest::mouseClick(child<QPushButton>(m_tree.get(), name.isEmpty() ? "btCancel" : "btOk"), Qt::LeftButton);
}

void TestTMCTab::documentsNewestFirst()
{
    showTab();
    // The dates run 05.03, 04.03 and 03.03.2015, so documents 12, 13 and 14 are listed in that
    // order and 12 is the current one when the tab opens.
    QCOMPARE(gui::columnTexts(docs(), 1), (QStringList{u"P-10"_s, u"13"_s, u"14"_s}));
    QCOMPARE(gui::columnTexts(docs(), 2), (QStringList{u"Списание"_s, u"Оприходование"_s, u"Списание"_s}));
    // The write-off a repair card keeps is listed with its link shown.
    QVERIFY(linkBox()->isChecked());
    QVERIFY(linkCombo()->isVisible());
    // The text of the link is put together from the repair's number and date, the device type, the
    // brand and the device name.
    QCOMPARE(linkCombo()->currentText(), u"№ 10 от 01.03.2015 Ноутбук Acer X1"_s);
    QCOMPARE(gui::highlightProblem(docs()), QString());
    leaveTab();
}

void TestTMCTab::purchaseColumnsFollowTheType_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<bool>("purchaseShown");
    QTest::newRow("write-off") << 14 << false;
    QTest::newRow("receipt") << 13 << true;
    QTest::newRow("write-off tied to a repair") << 12 << false;
}

void TestTMCTab::purchaseColumnsFollowTheType()
{
    QFETCH(int, doc);
    QFETCH(bool, purchaseShown);
    showTab();
    // The columns are set when the current document changes, so the test first goes elsewhere. A
    // write-off is reached from receipt 13, where the purchase columns are shown, and the receipt
    // from write-off 14, where they are hidden.
    gui::clickCell(docs(), docRow(doc == 13 ? 14 : 13)); // start on another document
    gui::clickCell(docs(), docRow(doc));
    QCOMPARE(m_dm->qrTMCDocLst.value(u"TMCDocID"_s).toInt(), doc);
    // Columns 1 and 4 hold the purchase price and sum, which belong to receipts. The selling price
    // and sum in columns 2 and 5 stay visible for both types.
    QCOMPARE(!lines()->isColumnHidden(1), purchaseShown);
    QCOMPARE(!lines()->isColumnHidden(4), purchaseShown);
    QVERIFY(!lines()->isColumnHidden(2));
    QVERIFY(!lines()->isColumnHidden(5));
    if (purchaseShown)
        QCOMPARE(gui::columnTexts(lines(), 4), QStringList{u"21.00"_s});
    // Quantity times selling price: 2 * 15 = 30.00 for documents 12 and 13, and 1 * 2 = 2.00 for
    // document 14.
    QCOMPARE(gui::columnTexts(lines(), 5), QStringList{doc == 14 ? u"2.00"_s : u"30.00"_s});
}

void TestTMCTab::typeChangedToReceiptShowsPurchaseAtOnce()
{
    showTab();
    gui::clickCell(docs(), docRow(14));
    QVERIFY(lines()->isColumnHidden(1));
    auto *type = child<fb::DBLookupCombo>(m_tab.get(), "lcbMvTp");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Up); // "Оприходование" follows "Списание" in the types' order
    // If Up did not reach the receipt type, the step is made the other way, so the test does not
    // depend on where it stands in the list.
    if (type->currentText() != u"Оприходование"_s)
        QTest::keyClick(type, Qt::Key_Down);
    QCOMPARE(type->currentText(), u"Оприходование"_s);
    // The columns change with the choice itself, before the document has been stored; the store is
    // looked at only after leaving.
    QVERIFY(!lines()->isColumnHidden(1));
    QVERIFY(!lines()->isColumnHidden(4));
    leaveTab();
    QCOMPARE(scalar(u"SELECT MvTp FROM TMCDoc WHERE TMCDocID=14"_s), u"1"_s);
}

// The link box is set by the program as the current document changes. That must not be taken for a
// click by the user, which would blank the link and begin an edit.
void TestTMCTab::scrollingMovesTheLinkBoxOnly()
{
    showTab();
    QVERIFY(linkBox()->isChecked());
    gui::clickCell(docs(), docRow(13));
    QVERIFY(!linkBox()->isChecked());
    QVERIFY(!linkCombo()->isVisible());
    gui::clickCell(docs(), docRow(12));
    QVERIFY(linkBox()->isChecked());
    QVERIFY(linkCombo()->isVisible());
    // Browse shows that moving over the documents put none of them into editing.
    QCOMPARE(m_dm->qrTMCDocLst.state(), State::Browse);
    leaveTab();
    // The links in the order of the document ids, with "-" for NULL: 12 is still tied to repair
    // 10, while 13 and 14 have none.
    QCOMPARE(scalar(u"SELECT group_concat(ifnull(Dvc, '-')) FROM (SELECT Dvc FROM TMCDoc ORDER BY TMCDocID)"_s),
             u"10,-,-"_s);
    // The test rows leave _Dt empty, so a value there would mean that a document was written
    // during the scrolling.
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCDoc WHERE _Dt IS NOT NULL"_s), u"0"_s);
}

void TestTMCTab::linkChangedByTheUser_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("choose"); // typed into the link combo after checking; empty: nothing chosen
    QTest::addColumn<QString>("stored");
    // Checking the box alone stores no link: it only brings up the combo, and the field stays NULL
    // until an order is chosen.
    QTest::newRow("checked, nothing chosen") << 13 << QString() << u"-"_s;
    QTest::newRow("checked, order chosen by typing") << 13 << u"№ 11"_s << u"11"_s;
    QTest::newRow("unchecked on a linked document") << 12 << QString() << u"-"_s;
}

void TestTMCTab::linkChangedByTheUser()
{
    QFETCH(int, doc);
    QFETCH(QString, choose);
    QFETCH(QString, stored);
    showTab();
    gui::clickCell(docs(), docRow(doc));
    const bool wasChecked = linkBox()->isChecked();
    // A check box answers to clicks on its mark and its text, not on the free space to the right,
    // so the click goes near the left edge.
    QTest::mouseClick(linkBox(), Qt::LeftButton, {}, QPoint(5, linkBox()->height() / 2));
    QCOMPARE(linkBox()->isChecked(), !wasChecked);
    QCOMPARE(linkCombo()->isVisible(), !wasChecked);
    // Holds in both directions: checking starts with no order chosen, and unchecking drops the one
    // that was there.
    QVERIFY(m_dm->qrTMCDocLst.isNull(u"Dvc"_s));
    if (!choose.isEmpty()) {
        chooseTyped(linkCombo(), choose);
        QVERIFY(linkBox()->isChecked()); // choosing an order keeps the box as it is
    }
    leaveTab();
    // Read after leaving the tab, when the document has been written. NULL comes back as "-".
    QCOMPARE(scalar(u"SELECT ifnull(Dvc, '-') FROM TMCDoc WHERE TMCDocID="_s + QString::number(doc)), stored);
}

void TestTMCTab::newDocument()
{
    showTab();
    clickTool("btAddTMCDoc");
    // The new document exists only in the set so far; nothing is in the store until it is posted.
    QCOMPARE(m_dm->qrTMCDocLst.state(), State::Insert);
    // A new document starts with today's date, the receipt type and no link to a repair, so the
    // purchase columns are shown at once.
    QCOMPARE(child<fb::DBEdit>(m_tab.get(), "deDocDt")->text(), QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    QCOMPARE(child<fb::DBLookupCombo>(m_tab.get(), "lcbMvTp")->currentText(), u"Оприходование"_s);
    QVERIFY(!linkBox()->isChecked());
    QVERIFY(!lines()->isColumnHidden(1));
    // Typing a number makes the document one that the user has filled in, so leaving the tab
    // stores it.
    gui::typeText(child<fb::DBEdit>(m_tab.get(), "edN"), u"П-1"_s);
    leaveTab();
    // The date is stored with a midnight time, the type as 1 for a receipt, and the user name
    // comes from the login set up in init().
    QCOMPARE(scalar(u"SELECT MvTp || ' ' || Dt || ' ' || _Usr FROM TMCDoc WHERE N='П-1'"_s),
             u"1 "_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u" 00:00:00 Admin"_s);
}

// Escape has to work from whichever control has the focus, so the rows go through the boxes and
// both grids.
void TestTMCTab::escapeDropsAnUntouchedNewDocument_data()
{
    QTest::addColumn<QString>("focus"); // where Escape is pressed
    QTest::addColumn<QString>("typed"); // typed into the number first; empty: nothing
    QTest::newRow("number box") << u"edN"_s << QString();
    QTest::newRow("notes") << u"mNts"_s << QString();
    QTest::newRow("type box") << u"lcbMvTp"_s << QString();
    QTest::newRow("link box") << u"cbLnkToDvc"_s << QString();
    QTest::newRow("document list") << u"dbgTMCDocLst"_s << QString();
    QTest::newRow("lines") << u"dbgTMCDocTbl"_s << QString();
    QTest::newRow("number typed and wiped") << u"edN"_s << u"7\b"_s;
    QTest::newRow("number typed: kept") << u"edN"_s << u"П-7"_s;
}

void TestTMCTab::escapeDropsAnUntouchedNewDocument()
{
    QFETCH(QString, focus);
    QFETCH(QString, typed);
    const bool kept = !typed.isEmpty() && !typed.endsWith(u"\b"_s);
    showTab();
    gui::clickCell(docs(), docRow(13));
    // Repeated because a dropped document must leave nothing behind that would disturb the next
    // one added.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickTool("btAddTMCDoc");
        QCOMPARE(m_dm->qrTMCDocLst.state(), State::Insert);
        if (!typed.isEmpty()) {
            auto *n = child<fb::DBEdit>(m_tab.get(), "edN");
            gui::typeText(n, typed.endsWith(u"\b"_s) ? typed.chopped(2) : typed);
            if (typed.endsWith(u"\b"_s))
                QTest::keyClick(n, Qt::Key_Backspace);
        }
        QWidget *w = child<QWidget>(m_tab.get(), focus.toLatin1().constData());
        w->setFocus(Qt::TabFocusReason);
        // Makes sure that Escape is pressed in the control named by the row and not in one that
        // kept the focus.
        QCOMPARE(QApplication::focusWidget(), w);
        gui::press(w, Qt::Key_Escape);
        // The filled-in document is still being inserted, so there is nothing to repeat.
        if (kept)
            break;
        QCOMPARE(m_dm->qrTMCDocLst.state(), State::Browse);
        // Only the three stored documents are left in the list.
        QCOMPARE(m_dm->qrTMCDocLst.recordCount(), 3);
        QCOMPARE(m_dm->qrTMCDocLst.value(u"TMCDocID"_s).toInt(), 13); // back where the "+" was pressed
        QCOMPARE(gui::highlightProblem(docs()), QString());
        // The boxes must show document 13 again, not what was left of the dropped one.
        QCOMPARE(child<fb::DBEdit>(m_tab.get(), "edN")->text(), u"13"_s);
    }
    if (kept) {
        // What the user filled in is not thrown away by a key.
        QCOMPARE(m_dm->qrTMCDocLst.state(), State::Insert);
        QCOMPARE(m_dm->qrTMCDocLst.value(u"N"_s).toString(), typed);
    }
    // Later clicks on other documents store nothing that was abandoned.
    gui::clickCell(docs(), docRow(14));
    gui::clickCell(docs(), docRow(12));
    leaveTab();
    // Moving to another document posts a kept one, which makes four. A dropped one must not come
    // back through these moves.
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCDoc"_s), kept ? u"4"_s : u"3"_s);
    if (kept)
        QCOMPARE(scalar(u"SELECT count(*) FROM TMCDoc WHERE N='П-7' AND MvTp=1"_s), u"1"_s);
}

// A document without a type may not be stored. The rows differ in how the emptied box is left, for
// a stored document and for a new one.
void TestTMCTab::blankedTypeIsRefused_data()
{
    QTest::addColumn<int>("doc");            // 0: a new document
    QTest::addColumn<QString>("boxLeftFor"); // clicked before the tab is left; empty: the box keeps the focus
    QTest::addColumn<QString>("storedType"); // the stored document's type meanwhile
    QTest::newRow("receipt, tab left from the box") << 13 << QString() << u"1"_s;
    QTest::newRow("receipt, box left for the notes") << 13 << u"mNts"_s << u"1"_s;
    QTest::newRow("write-off, box left for the notes") << 14 << u"mNts"_s << u"0"_s;
    QTest::newRow("receipt, another document clicked") << 13 << u"dbgTMCDocLst"_s << u"1"_s;
    QTest::newRow("new document, tab left from the box") << 0 << QString() << QString();
    QTest::newRow("new document, box left for the notes") << 0 << u"mNts"_s << QString();
    QTest::newRow("new document, another document clicked") << 0 << u"dbgTMCDocLst"_s << QString();
}

void TestTMCTab::blankedTypeIsRefused()
{
    QFETCH(int, doc);
    QFETCH(QString, boxLeftFor);
    QFETCH(QString, storedType);
    showTab();
    if (doc > 0) {
        gui::clickCell(docs(), docRow(doc));
    } else {
        clickTool("btAddTMCDoc");
        // The number marks the new document, so that SQL can find it later without knowing its id.
        gui::typeText(child<fb::DBEdit>(m_tab.get(), "edN"), u"П-9"_s);
    }
    // The record number serves for a new document as well as for a stored one when checking that
    // the list did not move.
    const int current = m_dm->qrTMCDocLst.recNo();
    auto *type = child<fb::DBLookupCombo>(m_tab.get(), "lcbMvTp");
    QTest::mouseClick(type->lineEdit(), Qt::LeftButton);
    // The line edit of a combo passes the focus on to the combo, so the combo is the focus widget
    // after a click on its text.
    QCOMPARE(QApplication::focusWidget(), type);
    QTest::keyClick(type, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(type, Qt::Key_Backspace);
    QCOMPARE(type->currentText(), QString());
    if (boxLeftFor == u"mNts"_s) {
        QTest::mouseClick(child<QWidget>(m_tab.get(), "mNts"), Qt::LeftButton);
        QVERIFY(!type->hasFocus());
        QCOMPARE(type->currentText(), QString()); // the box shows no type, as the document has none
        // Leaving the box only puts the empty type into the document. No message appears yet,
        // because the rule is applied when the document is posted.
        QVERIFY(m_dm->qrTMCDocLst.isNull(u"MvTp"_s));
    } else if (boxLeftFor == u"dbgTMCDocLst"_s) {
        // The answer has to be set up before the click, since the message appears while the click
        // is being handled.
        m_dialogs->expect(MsgResult::Ok, u"Заполните поле <Тип>."_s);
        gui::clickCell(docs(), docRow(doc == 12 ? 14 : 12));
        QCOMPARE(m_dm->qrTMCDocLst.recNo(), current); // the list stays on the document
        QCOMPARE(gui::highlightProblem(docs()), QString());
        QCOMPARE(type->currentText(), QString());
    }
    // Leaving the tab tries to post once more, so the same message is expected again, in addition
    // to the one after a click on another document.
    m_dialogs->expect(MsgResult::Ok, u"Заполните поле <Тип>."_s);
    QVERIFY(!m_tab->tsTMCHide());
    QVERIFY(m_dm->qrTMCDocLst.isOpen());
    // After the refusal the set is open and the document still in editing, so the user can put it
    // right and nothing typed is lost.
    QVERIFY(m_dm->qrTMCDocLst.isEditing());
    const QString where = doc > 0 ? u" WHERE TMCDocID="_s + QString::number(doc) : u" WHERE N='П-9'"_s;
    // The stored document keeps its old type meanwhile. A new one is not in the store at all, and
    // group_concat over no rows gives NULL, which is compared as empty text.
    QCOMPARE(scalar(u"SELECT group_concat(MvTp) FROM TMCDoc"_s + where), storedType);
    // A type chosen again lets the document go.
    chooseTyped(type, u"Спис"_s);
    leaveTab();
    // "Спис" chose the write-off, so the stored type is 0 in each of the rows, including those
    // that began as a receipt.
    QCOMPARE(scalar(u"SELECT group_concat(MvTp) FROM TMCDoc"_s + where), u"0"_s);
}

void TestTMCTab::lineQuantityMustBePositive_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("zero") << u"0"_s;
    QTest::newRow("negative") << u"-2"_s;
    QTest::newRow("zero with decimals") << u"0.00"_s;
}

void TestTMCTab::lineQuantityMustBePositive()
{
    QFETCH(QString, typed);
    showTab();
    gui::clickCell(docs(), docRow(13));
    // Column 3 holds the quantity. Typing into the grid opens an editor over this cell.
    gui::clickCell(lines(), 0, 3);
    gui::typeText(lines(), typed);
    // The cell's editor has the focus while it is open, so Return is sent to the focus widget and
    // not to the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The cell accepts the value and the line stays in editing: the rule about the quantity is
    // applied when the line is posted, not when the cell is left.
    QCOMPARE(m_dm->qrTMCDoc_Tbl.state(), State::Edit);
    // Going to another document posts the line first: refused, and everything stays.
    m_dialogs->expect(MsgResult::Ok, u"Количество должно быть больше нуля."_s);
    gui::clickCell(docs(), docRow(14));
    // The move is called off in both lists: the document list stays on 13 and the line keeps its
    // unsaved edit.
    QCOMPARE(m_dm->qrTMCDocLst.value(u"TMCDocID"_s).toInt(), 13);
    QCOMPARE(m_dm->qrTMCDoc_Tbl.state(), State::Edit);
    QCOMPARE(gui::highlightProblem(docs()), QString());
    QCOMPARE(gui::highlightProblem(lines()), QString());
    m_dialogs->expect(MsgResult::Ok, u"Количество должно быть больше нуля."_s);
    // Leaving the tab posts the line as well and is refused in the same way, which is why the
    // message is expected a second time.
    QVERIFY(!m_tab->tsTMCHide());
    // The store still has the quantity 2 from the test rows.
    QCOMPARE(scalar(u"SELECT Qnt FROM TMCMv WHERE TMCMvID=2"_s), u"2.0"_s);
    // Put right, the line goes.
    gui::clickCell(lines(), 0, 3);
    gui::typeText(lines(), u"3"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    gui::clickCell(docs(), docRow(14));
    QCOMPARE(m_dm->qrTMCDocLst.value(u"TMCDocID"_s).toInt(), 14);
    leaveTab();
    // The line was posted by the move to document 14, with the 3 typed in place of the refused
    // value.
    QCOMPARE(scalar(u"SELECT Qnt FROM TMCMv WHERE TMCMvID=2"_s), u"3.0"_s);
}

void TestTMCTab::deleteDocumentButton_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("unnumbered"); // document 13 loses its number first
    QTest::addColumn<QString>("question");
    QTest::newRow("confirmed") << true << false << u"Удалить документ <№ 13 от 04.03.2015>?"_s;
    QTest::newRow("declined") << false << false << u"Удалить документ <№ 13 от 04.03.2015>?"_s;
    // Without a number the question leaves out the "№" part as well and names the document by its
    // date alone.
    QTest::newRow("no number, confirmed") << true << true << u"Удалить документ <от 04.03.2015>?"_s;
    QTest::newRow("no number, declined") << false << true << u"Удалить документ <от 04.03.2015>?"_s;
}

void TestTMCTab::deleteDocumentButton()
{
    QFETCH(bool, yes);
    QFETCH(bool, unnumbered);
    QFETCH(QString, question);
    // Changed directly in the store and before showTab(), so that the list reads the empty number
    // when it opens.
    if (unnumbered)
        m_store->exec(u"UPDATE TMCDoc SET N='' WHERE TMCDocID=13"_s);
    showTab();
    gui::clickCell(docs(), docRow(13));
    // The scripted answer decides between deleting and keeping, and the text of the question is
    // compared too.
    m_dialogs->expect(yes ? MsgResult::Yes : MsgResult::No, question);
    clickTool("btAddDelDoc");
    QCOMPARE(m_dm->qrTMCDocLst.recordCount(), yes ? 2 : 3);
    QCOMPARE(gui::highlightProblem(docs()), QString());
    // The lines go with their document: 13 has one, which must be gone after a yes and still there
    // after a no.
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCMv WHERE TMCDoc=13"_s), yes ? u"0"_s : u"1"_s);
    leaveTab();
}

void TestTMCTab::newLine_data()
{
    QTest::addColumn<int>("doc");
    QTest::addColumn<QString>("picked"); // empty: the tree is closed without a pick
    QTest::addColumn<int>("column");     // where the grid stands afterwards
    // After a pick the grid stands on column 2, the selling price, for a receipt too, although the
    // purchase price in column 1 is visible there.
    QTest::newRow("receipt, material picked") << 13 << u"Винты"_s << 2;
    QTest::newRow("write-off, material picked") << 14 << u"Разъемы"_s << 2;
    // The -1 is not compared with anything, because no line is added in this case.
    QTest::newRow("tree closed without a pick") << 13 << QString() << -1;
}

void TestTMCTab::newLine()
{
    QFETCH(int, doc);
    QFETCH(QString, picked);
    QFETCH(int, column);
    showTab();
    gui::clickCell(docs(), docRow(doc));
    const int before = m_dm->qrTMCDoc_Tbl.recordCount();
    // Queued first, because the click on the next line opens the tree and waits for it to close.
    onTree([&] { treePick(picked); });
    clickTool("btAddTMCMv");
    QVERIFY(m_treeShown);
    if (picked.isEmpty()) {
        // Closing the tree without a pick must not leave an empty line behind, not even one that
        // is still being inserted.
        QCOMPARE(m_dm->qrTMCDoc_Tbl.recordCount(), before);
        QCOMPARE(m_dm->qrTMCDoc_Tbl.state(), State::Browse);
    } else {
        QCOMPARE(m_dm->qrTMCDoc_Tbl.recordCount(), before + 1);
        QCOMPARE(m_dm->qrTMCDoc_Tbl.value(u"luTMCNm"_s).toString(), picked);
        QCOMPARE(lines()->currentIndex().column(), column);
        // Record numbers start at 1 and grid rows at 0.
        QCOMPARE(lines()->currentIndex().row(), m_dm->qrTMCDoc_Tbl.recNo() - 1);
        // Back in the tab (the window manager gives it the keys again), the price is typed
        // straight into the cell the grid stands on.
        m_tab->activateWindow();
        // Activation is up to the window system and takes some time, so the check waits; keys
        // typed earlier could be lost.
        QTRY_COMPARE(QApplication::activeWindow(), m_tab.get());
        QCOMPARE(QApplication::focusWidget(), lines());
        gui::typeText(lines(), u"25"_s);
        // Tab ends the price and goes on from column 2 to column 3, the quantity, where the 3 is
        // typed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        gui::typeText(lines(), u"3"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QCOMPARE(gui::highlightProblem(lines()), QString());
    leaveTab();
    const QString n = scalar(u"SELECT count(*) FROM TMCMv WHERE TMCDoc="_s + QString::number(doc));
    // Leaving the tab has stored the new line; without a pick the number of lines is unchanged.
    QCOMPARE(n.toInt(), before + (picked.isEmpty() ? 0 : 1));
    // The highest id is the line just added. It reads "3.0 25.0 -": quantity 3, selling price 25
    // and no purchase price, as none was typed.
    if (!picked.isEmpty())
        QCOMPARE(scalar(u"SELECT Qnt || ' ' || PrcOut || ' ' || ifnull(PrcIn, '-') FROM TMCMv WHERE TMCDoc="_s +
                        QString::number(doc) + u" ORDER BY TMCMvID DESC LIMIT 1"_s),
                 u"3.0 25.0 -"_s);
}

void TestTMCTab::newLineWithoutDocument()
{
    // The documents are deleted in the store before the tab opens, so it starts with an empty
    // list.
    m_store->exec(u"DELETE FROM TMCDoc"_s);
    showTab();
    QVERIFY(!linkBox()->isChecked());
    m_dialogs->expect(MsgResult::Ok, u"Сначала добавьте документ."_s);
    // There is nothing to drive; the call is made so that `m_treeShown` would tell if the tree
    // came up after all.
    onTree([] {});
    clickTool("btAddTMCMv");
    // The message takes the place of the tree: without a document there is nothing a line could
    // belong to.
    QVERIFY(!m_treeShown);
    QCOMPARE(m_dm->qrTMCDoc_Tbl.recordCount(), 0);
    // Delete buttons on empty lists do nothing.
    clickTool("btAddDelDoc");
    // No answer is scripted for the two delete buttons, so a question from either of them would
    // make the test fail.
    clickTool("btDelTMCMv");
    leaveTab();
}

void TestTMCTab::cellButtonPicksTheMaterial()
{
    showTab();
    gui::clickCell(docs(), docRow(13));
    // The line is made current first, and the place of the button is then worked out from the
    // rectangle of its cell.
    gui::clickCell(lines(), 0, 0);
    const QRect cell = lines()->visualRect(lines()->model()->index(0, 0));
    onTree([&] { treePick(u"Винты"_s); });
    // The button is part of the cell and not a widget of its own, so the click goes to the grid's
    // viewport, at the middle of the place the delegate gives for it.
    QTest::mouseClick(lines()->viewport(), Qt::LeftButton, {}, TreeButtonDelegate::buttonRect(cell).center());
    QVERIFY(m_treeShown);
    QCOMPARE(m_dm->qrTMCDoc_Tbl.value(u"luTMCNm"_s).toString(), u"Винты"_s);
    // From the cell button the grid goes on to column 1, the purchase price, whereas a line added
    // with the toolbar button ends up on column 2.
    QCOMPARE(lines()->currentIndex().column(), 1);
    leaveTab();
    // Only the material changes, from 1 to 2. The quantity 2 and the purchase price 10.5 of the
    // line are kept.
    QCOMPARE(scalar(u"SELECT TMC || ' ' || Qnt || ' ' || PrcIn FROM TMCMv WHERE TMCMvID=2"_s), u"2 2.0 10.5"_s);
}

// The main window opens the tab's sets when the tab is entered, and on leaving stores
// what is pending and closes them; a document its rule refuses keeps the tab up.
void TestTMCTab::mainWindowEntersAndLeavesTheTab()
{
    // The main window has a tab of its own over the same sets of the data module, so the one from
    // init() has to go first.
    m_tab.reset();
    QuietTestWindows windows;
    TfrmMain main(*m_dm, *m_dialogs, *m_login, *m_img, windows);
    main.show();
    main.activateWindow();
    // Focus and typed keys go to the active window, so the test waits until the main window is
    // that.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    auto *pc = main.findChild<QTabWidget *>(u"pcMain"_s);
    QTabBar *bar = pc->tabBar();
    auto *tsTMC = main.findChild<QWidget *>(u"tsTMC"_s);
    // A real click on the tab's header, so that the main window's own handling of a page change is
    // what opens the sets.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pc->indexOf(tsTMC)).center());
    QCOMPARE(pc->currentWidget(), tsTMC);
    QVERIFY(m_dm->qrTMCDocLst.isOpen());
    QVERIFY(m_dm->qrTMCDoc_Dvc.isOpen());
    QVERIFY(m_dm->qrTMCDoc_Tbl.isOpen());

    auto *n = child<fb::DBEdit>(main.tmcTab(), "edN"); // the card has an edN of its own
    n->setFocus();
    n->selectAll();
    gui::typeText(n, u"P-10a"_s);
    // Typing alone has put the document into editing; nothing has asked for it to be stored yet.
    QCOMPARE(m_dm->qrTMCDocLst.state(), State::Edit);
    m_dm->qrTMCDocLst.setValue(u"MvTp"_s, QVariant()); // a type lost, as an older file may have it
    m_dialogs->expect(MsgResult::Ok, u"Заполните поле <Тип>."_s);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    // The page change is called off: the same page is current and its sets are still open.
    QCOMPARE(pc->currentWidget(), tsTMC);
    QVERIFY(m_dm->qrTMCDocLst.isOpen());

    auto *type = child<fb::DBLookupCombo>(main.tmcTab(), "lcbMvTp");
    // Giving the document a type removes the reason for the refusal, so the same click on the
    // first page now succeeds.
    chooseTyped(type, u"Спис"_s);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(pc->currentIndex(), 0);
    QVERIFY(!m_dm->qrTMCDocLst.isOpen());
    QVERIFY(!m_dm->qrTMCDoc_Dvc.isOpen());
    QVERIFY(!m_dm->qrTMCDoc_Tbl.isOpen());
    // The number typed before the refusal is stored together with the type chosen after it, so the
    // refusal lost nothing.
    QCOMPARE(scalar(u"SELECT N || ' ' || MvTp FROM TMCDoc WHERE TMCDocID=12"_s), u"P-10a 0"_s);
}

// In the main window: a new document dropped with Escape is not stored by the tab bar,
// and a type wiped from its box keeps the tab up with the rule's message.
void TestTMCTab::mainWindowKeepsAbandonedAndWipedDocuments()
{
    // As above, the separate tab must not share the sets with the one in the main window.
    m_tab.reset();
    QuietTestWindows windows;
    TfrmMain main(*m_dm, *m_dialogs, *m_login, *m_img, windows);
    main.show();
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    auto *pc = main.findChild<QTabWidget *>(u"pcMain"_s);
    QTabBar *bar = pc->tabBar();
    auto *tsTMC = main.findChild<QWidget *>(u"tsTMC"_s);
    // Worked out once and used for both visits to the page.
    const QPoint tmcTab = bar->tabRect(pc->indexOf(tsTMC)).center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, tmcTab);
    QCOMPARE(pc->currentWidget(), tsTMC);

    QTest::mouseClick(child<QToolButton>(main.tmcTab(), "btAddTMCDoc"), Qt::LeftButton);
    QCOMPARE(m_dm->qrTMCDocLst.state(), State::Insert);
    // Escape is pressed right after the document was added, with nothing filled in, so the
    // document may be dropped.
    gui::press(main.tmcTab(), Qt::Key_Escape);
    QCOMPARE(m_dm->qrTMCDocLst.state(), State::Browse);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(pc->currentIndex(), 0);
    // Still the three documents of the test rows: changing the page did not store the dropped one.
    QCOMPARE(scalar(u"SELECT count(*) FROM TMCDoc"_s), u"3"_s);

    // The second visit opens the sets again, and the list starts on document 12, the newest.
    QTest::mouseClick(bar, Qt::LeftButton, {}, tmcTab);
    auto *type = child<fb::DBLookupCombo>(main.tmcTab(), "lcbMvTp");
    QTest::mouseClick(type->lineEdit(), Qt::LeftButton);
    QTest::keyClick(type, Qt::Key_A, Qt::ControlModifier);
    // The box keeps the focus with its text wiped, so changing the page has to take over the empty
    // value before the rule can refuse it.
    QTest::keyClick(type, Qt::Key_Backspace);
    m_dialogs->expect(MsgResult::Ok, u"Заполните поле <Тип>."_s);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(pc->currentWidget(), tsTMC);
    QVERIFY(m_dm->qrTMCDocLst.isOpen());
    // While the page is held, the store keeps the old type 0.
    QCOMPARE(scalar(u"SELECT MvTp FROM TMCDoc WHERE TMCDocID=12"_s), u"0"_s);
    chooseTyped(type, u"Опр"_s);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    QCOMPARE(pc->currentIndex(), 0);
    // "Опр" chose the receipt, so the type goes from 0 to 1 once the page can be left.
    QCOMPARE(scalar(u"SELECT MvTp FROM TMCDoc WHERE TMCDocID=12"_s), u"1"_s);
}

// Random keys and clicks on the tab's own controls with messages answered at random:
// nothing crashes, the highlights stay on the current rows, the store stays sound.
void TestTMCTab::monkey()
{
    // The fixed seed makes the run repeatable; the dialogs draw their answers from the same
    // generator.
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    // The rules talk through the data module's dialogs: they answer at random too.
    m_tab.reset();
    // Takes the place of the data module from init(), which talks through the scripted dialogs.
    // The tab that referred to the old one is already gone, and the new one has to be attached and
    // opened again.
    m_dm = std::make_unique<TDM>(*m_login, dialogs);
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
    {
        // The inner block ends the life of the tab and its windows object before the data module
        // is released below it.
        MonkeyWindows windows;
        TTMCTab tab(*m_dm, dialogs, *m_img, windows.waitWindow(), windows);
        tab.resize(1130, 560);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        tab.tsTMCShow();
        gui::Monkey monkey(rng, &tab);
        // The button that adds a line is not among the targets, whereas the one that deletes lines
        // is.
        for (const char *name : {"btAddTMCDoc", "btAddDelDoc", "dbgTMCDocLst", "edN", "lcbMvTp", "cbLnkToDvc",
                                 "lcbLnkDvc", "mNts", "btDelTMCMv", "dbgTMCDocTbl"})
            monkey.addTarget(tab.findChild<QWidget *>(QLatin1String(name)));
        auto *d = tab.findChild<fb::DBGrid *>(u"dbgTMCDocLst"_s);
        auto *l = tab.findChild<fb::DBGrid *>(u"dbgTMCDocTbl"_s);
        // Looks at the document list, then at the lines, then at the store, and stops at the first
        // problem, whose text is what the test reports.
        monkey.setCheck([&] {
            QString p = gui::highlightProblem(d);
            if (p.isEmpty())
                p = gui::highlightProblem(l);
            return p.isEmpty() ? gui::storeProblem(*m_store) : p;
        });
        const QString problem = monkey.run(800);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The answer is not checked, since the random steps may have left a document or a line
        // that the rules refuse to store.
        tab.tsTMCHide();
    }
    m_dm.reset(); // before the dialogs it talks through
    // Checked once more after everything is closed, because leaving the tab may itself have
    // written to the store.
    QCOMPARE(gui::storeProblem(*m_store), QString());
}

QTEST_MAIN(TestTMCTab)
#include "tst_tmctab.moc"
