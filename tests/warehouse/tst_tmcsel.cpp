// The material picker, shown and driven as a person drives it.
#include "GuiDriver.h"
#include "TestStore.h"
#include "TestWindows.h"

#include "platform/dataset/Money.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/CalcEdit.h"
#include "platform/widgets/DBLookupCombo.h"
#include "platform/widgets/DBNumberEdit.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"
#include "warehouse/frm_TMCSel.h"

#include <QCompleter>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Material 1 was received twice (the later receipt counts) and written off once;
// 2 has no movements; 3 was only written off.
const char *Rows = R"SQL(
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0), (2, 'A2', 'Винты', 0, 0),
  (3, 'A3', 'Шлейф', 0, 0), (9, NULL, 'Папка', 0, 1);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES
  (12, NULL, 0, '2015-03-05 00:00:00', '12'),
  (13, NULL, 1, '2015-03-01 00:00:00', '13'),
  (14, NULL, 1, '2015-02-01 00:00:00', '14');
INSERT INTO TMCMv(TMCMvID, TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES
  (1, 1, 3.5, 10, 15.25, 12), (2, 3, 2, NULL, 40, 12),
  (4, 1, 4, 11, 16.5, 13), (5, 1, 6, 9, 14, 14);
)SQL";

// Finds a control by its object name and its type together, at any depth below `w`. The result is
// never null, so callers use it unchecked.
template <class T> T *child(QWidget *w, const char *name)
{
    auto *c = w->findChild<T *>(QString::fromLatin1(name));
    // A missing name or a wrong type ends the whole test program here, because a test that went on
    // would dereference null.
    if (!c)
        qFatal("no control %s", name);
    return c;
}

// Types into a lookup combo and takes the first entry it offers, as from the keyboard.
void chooseTyped(QComboBox *combo, const QString &text)
{
    // The combo needs the focus first, since its completer works for the box being typed in.
    combo->setFocus();
    // With the old text selected, the typed text replaces it instead of being added to it.
    combo->lineEdit()->selectAll();
    gui::typeText(combo, text);
    QAbstractItemView *offered = combo->completer()->popup();
    // The list of offers comes up through the event loop, so the check is repeated for a while. If
    // it fails, it leaves this function only, and the calling test goes on to its own checks.
    QTRY_VERIFY(offered->isVisible());
    // The list opens with no entry taken, so Down goes to the first one and Return then accepts
    // it. Both keys go to the popup, not to the combo.
    QTest::keyClick(offered, Qt::Key_Down);
    QTest::keyClick(offered, Qt::Key_Return);
}

} // namespace

// Drives one real picker over a small store. The store, data module, tree and picker are built
// anew for each test row, so no row sees what another one changed; the image list alone lasts for
// the whole run.
class TestTMCSel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test calls the function with the `_data` suffix first and then runs its partner once for
    // each row it added, with init() before and cleanup() after each run.
    void valuesInAndOut_data();
    void valuesInAndOut();
    void quantityTakesWholeNumbersOnly_data();
    void quantityTakesWholeNumbersOnly();
    void stockAndLastOperations_data();
    void stockAndLastOperations();
    void doubleClickTakesTheSellingPrice();
    void pickFromTheTree_data();
    void pickFromTheTree();
    void newMaterialAppearsInTheOpenPicker();
    void monkey();

private:
    // Shows the picker and runs `drive` while it is up; closes it with Escape if still shown.
    int show(int &tmc, double &qnt, fb::Money &prc, const std::function<void()> &drive);

    // The order of these members follows their dependencies: each is declared after the ones its
    // constructor takes by reference, so that destruction in reverse order never leaves a
    // reference to a dead object.
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TestStore> m_store;
    std::unique_ptr<LoginState> m_login;
    std::unique_ptr<fb::ScriptedDialogs> m_dialogs;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<TfrmTreeHB> m_tree;
    std::unique_ptr<TreeTestWindows> m_windows;
    std::unique_ptr<TfrmTMCSel> m_w;
};

void TestTMCSel::initTestCase()
{
    fb::initResources();
    // Built once and lent by reference to the tree and the picker that init() makes for each row.
    m_img = std::make_unique<fb::ImgLst>();
}

void TestTMCSel::init()
{
    // The script holds Cyrillic names, so it has to be read as UTF-8.
    m_store = std::make_unique<TestStore>(QString::fromUtf8(Rows));
    m_login = std::make_unique<LoginState>();
    m_login->applyAdminRule();
    m_dialogs = std::make_unique<fb::ScriptedDialogs>();
    m_dm = std::make_unique<TDM>(*m_login, *m_dialogs);
    // The data module must be given the test store before OpenDatabase() runs on the next line.
    m_store->attach(*m_dm);
    m_dm->OpenDatabase();
    m_tree = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
    // The picker reaches the tree through this object, so a click on its tree button brings up
    // `m_tree`, which the test can drive.
    m_windows = std::make_unique<TreeTestWindows>(*m_tree);
    m_w = std::make_unique<TfrmTMCSel>(*m_dm, *m_dialogs, *m_img, m_windows->waitWindow(), *m_windows);
}

void TestTMCSel::cleanup()
{
    // The messages are checked before anything is torn down, and the texts of the problems become
    // the failure message.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    // A scripted answer left over at the end means that a message the test counted on did not
    // come.
    QCOMPARE(m_dialogs->pending(), 0);
    // Taken down in the reverse order of init(): the picker refers to the windows object, that one
    // to the tree, and the picker to the data module as well. The store, login and dialogs outlive
    // them and are replaced by the next init().
    m_w.reset();
    m_windows.reset();
    m_tree.reset();
    m_dm.reset();
}

// ShowTMCSel() does not return until the picker is closed, so the driving has to be queued before
// the call. The three references carry the values in and bring back what the picker leaves in
// them; the return value is the picker's result, 1 for OK and 2 for cancel.
int TestTMCSel::show(int &tmc, double &qnt, fb::Money &prc, const std::function<void()> &drive)
{
    // A zero timer fires as soon as an event loop runs, which here is the picker's own loop. With
    // the picker as its context the call is dropped if the picker is gone.
    QTimer::singleShot(0, m_w.get(), [this, drive] {
        QVERIFY(m_w->isVisible());
        drive();
        // A `drive` that returns early, by a failed check or on purpose, leaves the picker up.
        // Without this Escape ShowTMCSel() would never return and the test would hang.
        if (m_w->isVisible())
            QTest::keyClick(m_w.get(), Qt::Key_Escape);
    });
    return m_w->ShowTMCSel(tmc, qnt, prc);
}

void TestTMCSel::valuesInAndOut_data()
{
    QTest::addColumn<int>("tmcIn");
    QTest::addColumn<double>("qntIn");
    QTest::addColumn<QString>("prcIn");
    QTest::addColumn<QString>("typedName"); // typed into the material box, then Return
    QTest::addColumn<QString>("typedQnt");  // typed into the quantity box over its text
    QTest::addColumn<QString>("typedPrc");  // typed into the price box over its text
    QTest::addColumn<QString>("calcKeys");  // then keys into its calculator, opened with F4 ("\x1b" Escape)
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("tmcOut");
    QTest::addColumn<double>("qntOut");
    QTest::addColumn<QString>("prcOut");

    // OK is accepted with no material chosen: the result is 1 and the material stays 0.
    QTest::newRow("new line, OK without a material") << 0 << 1.0 << u"0"_s << QString() << QString() << QString()
                                                     << QString() << u"btOk"_s << 1 << 0 << 1.0 << u"0"_s;
    // The quantity box holds whole numbers, so the fraction is lost on the way through: 2.5 goes
    // in and 2.0 comes out, although nothing was typed.
    QTest::newRow("2.5 comes back whole") << 1 << 2.5 << u"0"_s << QString() << QString() << QString() << QString()
                                          << u"btOk"_s << 1 << 1 << 2.0 << u"0"_s;
    // The box ends at 100, so 250 is cut to 100 as soon as it is loaded, again without typing.
    QTest::newRow("above 100 comes back as 100") << 1 << 250.0 << u"0"_s << QString() << QString() << QString()
                                                 << QString() << u"btOk"_s << 1 << 1 << 100.0 << u"0"_s;
    // All four decimals must survive being shown and read back; valuesInAndOut() also checks the
    // text of the box for this row.
    QTest::newRow("12.3456 unchanged") << 2 << 1.0 << u"12.3456"_s << QString() << QString() << QString() << QString()
                                       << u"btOk"_s << 1 << 2 << 1.0 << u"12.3456"_s;
    // Lower-case "шл" finds "Шлейф", material 3, so the search takes no notice of case.
    QTest::newRow("typed material, quantity and price")
        << 0 << 1.0 << u"0"_s << u"шл"_s << u"7"_s << u"99.5"_s << QString() << u"btOk"_s << 1 << 3 << 7.0 << u"99.5"_s;
    // Cancel still hands back what was entered: material 1 became 2 and quantity 1 became 3. A
    // caller must look at the result 2 before using the values.
    QTest::newRow("cancel") << 1 << 1.0 << u"5"_s << u"Винты"_s << u"3"_s << QString() << QString() << u"btCancel"_s
                            << 2 << 2 << 3.0 << u"5"_s;
    // The keys continue from the price in the box: 10 * 1.5 + 0.125 = 15.125, which is rounded to
    // 15.13. The final "\n" is sent as Return and takes the result over.
    QTest::newRow("price worked out in the calculator")
        << 1 << 1.0 << u"10"_s << QString() << QString() << QString() << u"*1.5+0.125\n"_s << u"btOk"_s << 1 << 1 << 1.0
        << u"15.13"_s;
    // The 99 is entered in the calculator and given up with Escape, so the price stays 10, and OK
    // in the picker must still work afterwards.
    QTest::newRow("Escape leaves the calculator, not the picker")
        << 1 << 1.0 << u"10"_s << QString() << QString() << QString() << u"99\x1b"_s << u"btOk"_s << 1 << 1 << 1.0
        << u"10"_s;
}

void TestTMCSel::valuesInAndOut()
{
    QFETCH(int, tmcIn);
    QFETCH(double, qntIn);
    QFETCH(QString, prcIn);
    QFETCH(QString, typedName);
    QFETCH(QString, typedQnt);
    QFETCH(QString, typedPrc);
    QFETCH(QString, calcKeys);
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(int, tmcOut);
    QFETCH(double, qntOut);
    QFETCH(QString, prcOut);

    int tmc = tmcIn;
    double qnt = qntIn;
    fb::Money prc = fb::Money::fromString(prcIn);
    QString shownPrice;
    const int r = show(tmc, qnt, prc, [&] {
        // Read before anything is typed, because the box shows the incoming price only until then.
        // It is compared after the picker has closed.
        shownPrice = child<fb::DBNumberEdit>(m_w.get(), "edPrc")->text();
        auto *combo = child<fb::DBLookupCombo>(m_w.get(), "lcTMC");
        if (!typedName.isEmpty())
            chooseTyped(combo, typedName);
        if (!typedQnt.isEmpty()) {
            auto *q = child<QSpinBox>(m_w.get(), "edQnt");
            q->setFocus();
            // Selecting the old text makes the typed 7 replace the 1 in the box; otherwise the two
            // would join into one number.
            q->selectAll();
            gui::typeText(q, typedQnt);
        }
        if (!typedPrc.isEmpty()) {
            auto *p = child<fb::DBNumberEdit>(m_w.get(), "edPrc");
            p->setFocus();
            p->selectAll();
            gui::typeText(p, typedPrc);
        }
        if (!calcKeys.isEmpty()) {
            // The same control is asked for as a CalcEdit here, since that type gives access to
            // the calculator.
            auto *p = child<fb::CalcEdit>(m_w.get(), "edPrc");
            p->setFocus();
            QTest::keyClick(p, Qt::Key_F4);
            QWidget *calc = QApplication::activePopupWidget();
            QCOMPARE(calc, p->calculator());
            // The calculator must open with its corner at the lower left corner of the price box.
            QCOMPARE(calc->windowHandle()->framePosition(), p->mapToGlobal(QPoint(0, p->height())));
            // Each character is one key press: "\n" stands for Return, "\x1b" for Escape, and the
            // rest are plain ASCII, so toLatin1() loses nothing.
            for (const QChar c : calcKeys) {
                if (c == u'\n')
                    QTest::keyClick(calc, Qt::Key_Return);
                else if (c == u'\x1b')
                    QTest::keyClick(calc, Qt::Key_Escape);
                else
                    QTest::keyClick(calc, c.toLatin1());
            }
            // Return and Escape both close the calculator, but neither may reach the picker, which
            // would close as well.
            QVERIFY(!calc->isVisible());
            QVERIFY(m_w->isVisible());
        }
        QTest::mouseClick(child<QPushButton>(m_w.get(), button.toLatin1().constData()), Qt::LeftButton);
    });
    QCOMPARE(r, result);
    QCOMPARE(tmc, tmcOut);
    QCOMPARE(qnt, qntOut);
    // toPlain() writes no padding zeros, so the expected text is "99.5", while the box itself
    // shows two decimals.
    QCOMPARE(prc.toPlain(), prcOut);
    if (prcIn == u"12.3456"_s)
        QCOMPARE(shownPrice, u"12.3456"_s);
    // Between two uses the sets are closed and the box holds no material.
    QVERIFY(!m_dm->qrTMCSel.isOpen());
    QVERIFY(!m_dm->qrTMCAvl.isOpen());
    QVERIFY(!m_dm->qrTMCLstOpr.isOpen());
    QCOMPARE(TDM::VarToInt(child<fb::DBLookupCombo>(m_w.get(), "lcTMC")->keyValue()), 0);
}

void TestTMCSel::quantityTakesWholeNumbersOnly_data()
{
    QTest::addColumn<QString>("typed"); // over the box's text
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused"); // a key was refused, and the box says so
    QTest::newRow("a whole number") << u"7"_s << u"7"_s << false;
    // Only the point is refused. The digits around it still go in, so "1.5" ends as 15.
    QTest::newRow("decimal point") << u"1.5"_s << u"15"_s << true;
    QTest::newRow("decimal comma") << u"1,5"_s << u"15"_s << true;
    // The box takes 1 and then 15; the last 0 would make 150, which is past the limit, so that key
    // is refused.
    QTest::newRow("past 100") << u"150"_s << u"15"_s << true;
    QTest::newRow("a letter") << u"2ш"_s << u"2"_s << true;
    // The upper limit itself is allowed: 1, 10 and 100 are all in range, and no hint appears.
    QTest::newRow("100") << u"100"_s << u"100"_s << false;
}

void TestTMCSel::quantityTakesWholeNumbersOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    int tmc = 1;
    double qnt = 1;
    fb::Money prc;
    show(tmc, qnt, prc, [&] {
        auto *q = child<QSpinBox>(m_w.get(), "edQnt");
        auto *hint = child<QLabel>(m_w.get(), "lbQntHint");
        QVERIFY(!hint->isVisible());
        q->setFocus();
        // Selecting with Ctrl+A sends a real key through the box, and that key must not count as a
        // refused one.
        QTest::keyClick(q, Qt::Key_A, Qt::ControlModifier);
        gui::typeText(q, typed);
        QCOMPARE(q->text(), shown);
        QCOMPARE(hint->isVisible(), refused);
        if (refused) {
            QCOMPARE(hint->text(), u"Только целое число от 0 до 100"_s);
            // The label gets its final width from the layout after it appears, so the check waits
            // for it.
            QTRY_VERIFY(hint->width() >= hint->sizeHint().width()); // the fixed border cuts nothing
        }
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btOk"), Qt::LeftButton);
    });
    // What was shown is what comes back: after "1.5" the quantity is 15.0.
    QCOMPARE(qnt, shown.toDouble());
    // Opened again, the box has nothing to say.
    show(tmc, qnt, prc, [&] {
        QVERIFY(!child<QLabel>(m_w.get(), "lbQntHint")->isVisible());
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btCancel"), Qt::LeftButton);
    });
}

void TestTMCSel::stockAndLastOperations_data()
{
    QTest::addColumn<int>("material");
    QTest::addColumn<QString>("stock");
    QTest::addColumn<QStringList>("operations"); // "type date in out", in the grid's order
    // Receipts of 4 and 6 less a write-off of 3.5 leave 6.50. The grid has one line for each kind
    // of movement, the latest of its kind, so the receipt of 01.02.2015 counts in the stock but is
    // not listed.
    QTest::newRow("received 10, written off 3.5")
        << 1 << u"6.50"_s
        << QStringList{u"Оприходование 01.03.2015 11.00 16.50"_s, u"Списание 05.03.2015 10.00 15.25"_s};
    QTest::newRow("no movements") << 2 << u"0.00"_s << QStringList{};
    // Nothing received and 2 written off gives -2.00: the stock may fall below zero. The purchase
    // price is NULL, so its cell is empty and the joined text has two spaces in a row.
    QTest::newRow("only written off") << 3 << u"-2.00"_s << QStringList{u"Списание 05.03.2015  40.00"_s};
    QTest::newRow("no material") << 0 << QString() << QStringList{};
}

void TestTMCSel::stockAndLastOperations()
{
    QFETCH(int, material);
    QFETCH(QString, stock);
    QFETCH(QStringList, operations);
    int tmc = material;
    double qnt = 1;
    fb::Money prc;
    show(tmc, qnt, prc, [&] {
        // For material 0 the lookup finds no row, and its empty result turns into the empty text
        // that the box must show.
        QCOMPARE(child<fb::DBLookupCombo>(m_w.get(), "lcTMC")->currentText(),
                 m_dm->tbTMC.lookupValue(u"TMCID"_s, material, u"TMCNm"_s).toString());
        // Without a material neither a stock nor operations are shown.
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edAvlCnt")->isVisible(), material > 0);
        QCOMPARE(child<fb::DBGrid>(m_w.get(), "dbgTMCLastOpr")->isVisible(), material > 0);
        // The remaining checks need a material. Returning here leaves the picker open, and show()
        // closes it with Escape.
        if (material == 0)
            return;
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edAvlCnt")->text(), stock);
        auto *g = child<fb::DBGrid>(m_w.get(), "dbgTMCLastOpr");
        QStringList shown;
        // Each grid row becomes one string of its first four cells, so that a failure shows the
        // whole line.
        for (int r = 0; r < g->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << g->model()->index(r, c).data().toString();
            shown << cells.join(u' ');
        }
        QCOMPARE(shown, operations);
    });
}

void TestTMCSel::doubleClickTakesTheSellingPrice()
{
    // On the grid's second row, then on an empty grid.
    int tmc = 1;
    double qnt = 1;
    fb::Money prc = fb::Money::fromString(u"1.5"_s);
    show(tmc, qnt, prc, [&] {
        auto *g = child<fb::DBGrid>(m_w.get(), "dbgTMCLastOpr");
        // Row 1 is the write-off of 05.03.2015, which sold at 15.25; row 0 is the receipt, at
        // 16.50.
        gui::doubleClickCell(g, 1, 2);
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edPrc")->text(), u"15.25"_s);
        gui::doubleClickCell(g, 0, 2); // the purchase price column still gives the selling price
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edPrc")->text(), u"16.50"_s);
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btOk"), Qt::LeftButton);
    });
    // The price is the same as the 16.50 in the box, written without the padding zero.
    QCOMPARE(prc.toPlain(), u"16.5"_s);

    tmc = 2;
    prc = fb::Money::fromString(u"1.5"_s);
    show(tmc, qnt, prc, [&] {
        auto *g = child<fb::DBGrid>(m_w.get(), "dbgTMCLastOpr");
        QCOMPARE(g->model()->rowCount(), 0);
        // There is no cell to aim at, so the click goes to a point inside the empty viewport. The
        // price must stay at 1.5.
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btOk"), Qt::LeftButton);
    });
    QCOMPARE(prc.toPlain(), u"1.5"_s);
}

void TestTMCSel::pickFromTheTree_data()
{
    QTest::addColumn<bool>("pick");
    QTest::newRow("picked") << true;
    QTest::newRow("tree closed without a pick") << false;
}

void TestTMCSel::pickFromTheTree()
{
    QFETCH(bool, pick);
    int tmc = 2;
    double qnt = 1;
    fb::Money prc;
    show(tmc, qnt, prc, [&] {
        // Queued before the button is clicked, because that click does not return until the tree
        // is closed. The timer then fires in the tree's event loop, inside that of the picker.
        QTimer::singleShot(0, m_tree.get(), [&] {
            QVERIFY(m_tree->isVisible());
            auto *g = child<fb::DBGrid>(m_tree.get(), "dbg");
            fb::RecordSet &shown = *g->recordSet();       // the tree's grid reads the folder it shows
            QCOMPARE(shown.value(u"TMCID"_s).toInt(), 2); // the tree opens on the picker's material
            // The position of the record in the set serves as the row number in the grid.
            const int row = shown.find(u"TMCNm"_s, u"Шлейф"_s);
            gui::clickCell(g, row, 1);
            QTest::mouseClick(child<QPushButton>(m_tree.get(), pick ? "btOk" : "btCancel"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QToolButton>(m_w.get(), "btTMCSel"), Qt::LeftButton);
        // The click has returned, so the tree is closed by now. The stock follows the pick: -2.00
        // for material 3, or still 0.00 for material 2.
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edAvlCnt")->text(), pick ? u"-2.00"_s : u"0.00"_s);
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btOk"), Qt::LeftButton);
    });
    QCOMPARE(tmc, pick ? 3 : 2);
}

void TestTMCSel::newMaterialAppearsInTheOpenPicker()
{
    int tmc = 1;
    double qnt = 1;
    fb::Money prc;
    show(tmc, qnt, prc, [&] {
        // Added in the materials book (tbTMC's rules also run on the tree's grid) while the picker is up.
        fb::RecordSet &book = m_dm->tbTMC;
        // The record goes in through the shared materials table of the data module, not through
        // SQL, so the open picker can learn of it.
        book.append();
        book.setValue(u"TMCNm"_s, u"Аккумулятор"_s);
        // As in the rows of the store, UpID 0 puts it at the top level and IsFld 0 makes it a
        // material and not a folder.
        book.setValue(u"UpID"_s, 0);
        book.setValue(u"IsFld"_s, 0);
        book.post();
        auto *combo = child<fb::DBLookupCombo>(m_w.get(), "lcTMC");
        QCOMPARE(combo->currentText(), u"Разъемы"_s); // still on the material it showed
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edAvlCnt")->text(), u"6.50"_s);
        chooseTyped(combo, u"Акк"_s);
        QCOMPARE(combo->currentText(), u"Аккумулятор"_s);
        QCOMPARE(child<fb::DBNumberEdit>(m_w.get(), "edAvlCnt")->text(), u"0.00"_s);
        QTest::mouseClick(child<QPushButton>(m_w.get(), "btOk"), Qt::LeftButton);
    });
    // The id is given out when the record is stored, so the test looks it up by name.
    QCOMPARE(QString::number(tmc), m_store->scalar(u"SELECT TMCID FROM TMC WHERE TMCNm='Аккумулятор'"_s));
}

// Random keys and clicks on the picker's own controls: nothing crashes, the highlight
// stays on the current row, the store stays sound, every opening ends with 1 or 2.
void TestTMCSel::monkey()
{
    // A fixed seed gives the same keys and clicks in each run, so a failure can be repeated.
    std::mt19937 rng(20261215);
    gui::RandomDialogs dialogs(rng);
    // The tree, a modal window of its own, stays out and picks nothing.
    struct : QuietTestWindows {
        int ShowTreeHB(TDM &, const BookDesc &, int) override { return 0; }
    } windows;
    // A picker of its own is used because `m_w` is tied to the scripted dialogs and to the real
    // tree.
    TfrmTMCSel w(*m_dm, dialogs, *m_img, windows.waitWindow(), windows);
    int done = 0;
    QString problem;
    const int steps = 600;
    // One opening makes at most 10 steps and may end sooner when a click closes the picker, so 600
    // steps need 60 openings or more. The limit of 400 stops the loop if the steps do not add up.
    for (int opening = 0; opening < 400 && done < steps && problem.isEmpty(); ++opening) {
        // The openings go through no material and materials 1 to 3, with quantities 0 to 6, all
        // within the range of the box.
        int tmc = opening % 4;
        double qnt = opening % 7;
        fb::Money prc = fb::Money::fromRaw(opening * 12345);
        QTimer::singleShot(0, &w, [&] {
            gui::Monkey monkey(rng, &w);
            for (const char *name : {"lcTMC", "dbgTMCLastOpr", "edPrc", "edQnt", "btOk", "btCancel"})
                monkey.addTarget(w.findChild<QWidget *>(QLatin1String(name)));
            auto *g = w.findChild<fb::DBGrid *>(u"dbgTMCLastOpr"_s);
            // The store is examined only when the highlight is in order, so one problem is
            // reported at a time.
            monkey.setCheck([&] {
                const QString p = gui::highlightProblem(g);
                return p.isEmpty() ? gui::storeProblem(*m_store) : p;
            });
            // `done` carries over from one opening to the next. With 595 steps made, the last
            // batch is 5, so the total ends at exactly 600.
            problem = monkey.run(std::min(steps - done, 10), &done);
            // If the steps did not close the picker, it is ended here as a cancel; otherwise
            // ShowTMCSel() would go on waiting.
            if (w.isVisible())
                w.done(2);
        });
        const int r = w.ShowTMCSel(tmc, qnt, prc);
        QVERIFY(r == 1 || r == 2);
        // The range holds after a cancel too, because the quantity comes back either way.
        QVERIFY(qnt >= 0 && qnt <= 100);
    }
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(done, steps);
}

QTEST_MAIN(TestTMCSel)
#include "tst_tmcsel.moc"
