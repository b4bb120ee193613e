// The print dialog, and the main window's button that opens it, on real widgets.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"
#include "desk/frm_Main.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/DBDateEdit.h"
#include "platform/widgets/ReportPreview.h"
#include "platform/widgets/Resources.h"
#include "reports/PreviewViewer.h"
#include "reports/RecordingViewer.h"
#include "reports/frm_Prn.h"

#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Order 31 has the later date, so in a list sorted newest first it is the current order without
// any locating, and order 30 is row 1 of the grid. Tests below count on both facts and repeat the
// clients' names, so change this data together with them.
const QString Orders = uR"SQL(
    INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer');
    INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук');
    INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, LSts, Mstr)
        VALUES (30, '2026-12-01 00:00:00', '30', 1, 1, 'Aspire 5', 'Петров Пётр', 1, 1);
    INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (30, '2026-12-01 10:00:00', 1);
    INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, LSts, Mstr)
        VALUES (31, '2026-12-02 00:00:00', '31', 1, 1, 'Swift 3', 'Сидорова Анна', 1, 1);
    INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (31, '2026-12-02 10:00:00', 1);
)SQL"_s;

// Runs `drive` on the print dialog once it is up (the click that opened it is still running).
void whenPrnShown(std::function<void(TfrmPrn *)> drive, int tries = 200)
{
    // Polls instead of waiting, because the caller is about to block inside the dialog's own event
    // loop, where these timers still fire. With 200 tries there are 201 checks 20 ms apart, about
    // four seconds. After that it gives up silently and `drive` is not run, so the caller needs a
    // flag of its own to notice. Both values are captured by copy since this function returns
    // before the timer fires.
    QTimer::singleShot(20, [drive, tries] {
        // The cast gives null both when no modal window is up and when the modal one is of another
        // type, so either case simply leads to another try.
        if (auto *dlg = qobject_cast<TfrmPrn *>(QApplication::activeModalWidget()); dlg && dlg->isVisible())
            drive(dlg);
        else if (tries > 0)
            whenPrnShown(drive, tries - 1);
    });
}

} // namespace

// The desk's windows here: the print dialog, and a wait window that shows nothing.
class PrnWindows : public QuietTestWindows {
public:
    explicit PrnWindows(TfrmPrn &prn) : m_prn(prn) {}
    // exec() returns only when the dialog is closed, so the click that leads here does not return
    // before then either.
    void ShowPrn() override { m_prn.exec(); }

private:
    // Held by reference, not owned: the dialog has to outlive this object.
    TfrmPrn &m_prn;
};

// Qt Test calls init() and cleanup() around every test function and every data row, so each row
// starts with a new store, report module and dialog.
class TestPrn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void init();
    void cleanup();
    void periodStart_data();
    void periodStart();
    void firstShowing();
    void periodPanelFollowsTheItem();
    void datesKeptAndReadByTheReport();
    void previewRunsTheChosenReport_data();
    void previewRunsTheChosenReport();
    void stockAndPeriodItems_data();
    void stockAndPeriodItems();
    void printButtonPostsTheCardFirst();
    void previewWindowShowsTheAct();

private:
    // A missing control, or one of another type than T, ends the whole run through qFatal, so
    // callers use the result without a null check. An object name changed in the form therefore
    // shows up here at once.
    template <class T> T *child(const char *name) const
    {
        T *w = m_prn->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void click(const char *name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }

    // Declared in order of dependence: the report module refers to the fixture and the viewer, and
    // the dialog to the module. Members are destroyed in reverse, so each goes before what it
    // refers to.
    std::unique_ptr<DmFixture> m_fx;
    std::unique_ptr<fb::ImgLst> m_img;
    RecordingViewer m_viewer;
    std::unique_ptr<TRDM> m_rdm;
    std::unique_ptr<TfrmPrn> m_prn;
};

void TestPrn::init()
{
    m_fx = std::make_unique<DmFixture>(Orders);
    m_img = std::make_unique<fb::ImgLst>();
    // The viewer is a plain member that lives through all tests, so it is replaced to drop the
    // reports recorded by the previous one.
    m_viewer = RecordingViewer();
    m_rdm = std::make_unique<TRDM>(*m_fx->dm, m_fx->dialogs, m_viewer);
    m_rdm->setTemplateDir(QStringLiteral(FIXBENCH_TEMPLATES));
    // The two need each other: the module takes the viewer when it is built, and the viewer can
    // get the module's address only afterwards.
    m_viewer.rdm = m_rdm.get();
    m_prn = std::make_unique<TfrmPrn>(*m_rdm, m_fx->dialogs, *m_img);
}

void TestPrn::cleanup()
{
    // Read before the resets, as the dialog log belongs to the fixture destroyed below.
    QVERIFY2(m_fx->dialogs.problems().isEmpty(), qPrintable(m_fx->dialogs.problems().join(u'\n')));
    // The dialog goes first, then the module it was built on, then the fixture that holds the
    // module's data.
    m_prn.reset();
    m_rdm.reset();
    m_fx.reset();
}

// The period starts on the same day one month earlier, cut to that month's last day. From 31 March
// that would be 31 February, so it becomes the 28th, or the 29th in 2024; 30 and 31 May both give
// 30 April.
void TestPrn::periodStart_data()
{
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("first");
    QTest::newRow("31 March, leap year") << QDate(2024, 3, 31) << QDate(2024, 2, 29);
    QTest::newRow("31 March") << QDate(2026, 3, 31) << QDate(2026, 2, 28);
    QTest::newRow("30 May") << QDate(2026, 5, 30) << QDate(2026, 4, 30);
    QTest::newRow("31 May") << QDate(2026, 5, 31) << QDate(2026, 4, 30);
    QTest::newRow("15 January, back into last year") << QDate(2026, 1, 15) << QDate(2025, 12, 15);
}

void TestPrn::periodStart()
{
    QFETCH(QDate, last);
    QFETCH(QDate, first);
    QCOMPARE(TfrmPrn::periodStart(last), first);
}

void TestPrn::firstShowing()
{
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    QCOMPARE(m_prn->windowTitle(), u"Печать"_s);
    // -1 stands for no item chosen, the state of a dialog that has just been built.
    QCOMPARE(m_prn->selectedReport(), -1);
    QVERIFY(!child<QWidget>("pnlCnd")->isVisible());
    const QDate today = QDate::currentDate();
    QCOMPARE(child<fb::DBDateEdit>("deLDt")->text(), today.toString(u"dd.MM.yyyy"_s));
    QCOMPARE(child<fb::DBDateEdit>("deFDt")->text(), TfrmPrn::periodStart(today).toString(u"dd.MM.yyyy"_s));
    // Every caption is read in full.
    for (int i = 0; i < 8; ++i) {
        auto *item = child<QRadioButton>(qPrintable(u"rbRpt%1"_s.arg(i)));
        // A radio button narrower than its size hint would cut its caption off.
        QVERIFY2(item->width() >= item->sizeHint().width(), qPrintable(item->text()));
    }
    // With nothing chosen the preview button neither runs a report nor shows a message.
    click("btPrewiev");
    QVERIFY(m_viewer.shown.empty());
    QVERIFY(m_fx->dialogs.shown().empty());
}

void TestPrn::periodPanelFollowsTheItem()
{
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    // Taken while the period panel is still hidden, to prove below that showing and hiding it does
    // not resize the dialog.
    const QSize size = m_prn->size();
    click("rbRpt5"); // "Оборот по складу за период"
    QCOMPARE(child<QRadioButton>("rbRpt5")->text(), u"Оборот по складу за период"_s);
    QVERIFY(child<QWidget>("pnlCnd")->isVisible());
    click("rbRpt4"); // "Наличие на складе"
    QVERIFY(!child<QWidget>("pnlCnd")->isVisible());
    click("rbRpt7");
    QVERIFY(child<QWidget>("pnlCnd")->isVisible());
    QCOMPARE(m_prn->size(), size);
    // The choice stays for the next showing.
    m_prn->hide();
    // The same dialog object is shown again, so the choice survives in its controls; 7 is the
    // number in the name of the last button clicked.
    m_prn->show();
    QCOMPARE(m_prn->selectedReport(), 7);
    QVERIFY(child<QWidget>("pnlCnd")->isVisible());
}

void TestPrn::datesKeptAndReadByTheReport()
{
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    // A hidden widget cannot take the keyboard focus, so an item with a period is chosen before
    // the date is typed.
    click("rbRpt6");
    auto *deFDt = child<fb::DBDateEdit>("deFDt");
    deFDt->setFocus();
    deFDt->selectAll();
    gui::typeText(deFDt, u"01.11.2026"_s);
    QTest::keyClick(deFDt, Qt::Key_Return);
    m_prn->hide();
    m_prn->show();
    QCOMPARE(deFDt->text(), u"01.11.2026"_s);
    // The intake act is chosen on purpose: the dates from the dialog reach the report module with
    // this item too.
    click("rbRpt0");
    click("btPrewiev");
    QCOMPARE(m_viewer.shown.size(), size_t(1));
    QCOMPARE(m_rdm->firstDate(), QDate(2026, 11, 1));
    // The last date was not touched, so it is still the day the dialog was built with.
    QCOMPARE(m_rdm->lastDate(), QDate::currentDate());
}

void TestPrn::previewRunsTheChosenReport_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<QString>("shows");
    QTest::newRow("intake act") << QByteArray("rbRpt0") << u"АКТ ПРИЕМКИ"_s;
    QTest::newRow("works act") << QByteArray("rbRpt1") << u"АКТ ВЫПОЛНЕННЫХ РАБОТ"_s;
    QTest::newRow("warranty card") << QByteArray("rbRpt2") << u"ГАРАНТИЙНЫЙ ТАЛОН"_s;
}

// The current order of the list (the newest one first) is printed, and the
// dialog stays up for the next report.
void TestPrn::previewRunsTheChosenReport()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, shows);
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    click(item.constData());
    click("btPrewiev");
    QCOMPARE(m_viewer.shown.size(), size_t(1));
    QVERIFY2(m_viewer.shown[0].text.contains(shows), qPrintable(m_viewer.shown[0].text));
    // No order was located, so the client of order 31 proves that the list's current row was
    // printed.
    QVERIFY2(m_viewer.shown[0].text.contains(u"Сидорова Анна"_s), qPrintable(m_viewer.shown[0].text));
    QVERIFY(m_prn->isVisible());
    QVERIFY(rdmIdle(*m_rdm));
}

// A card being edited is saved before the dialog appears, so the act shows what was typed.
void TestPrn::printButtonPostsTheCardFirst()
{
    TDM &dm = *m_fx->dm;
    // Pressing the main window's button ends in the ShowPrn() of this object, which runs the
    // dialog built in init(). That dialog's module and the main window share one `dm`, so the
    // report sees what the window saves.
    PrnWindows windows(*m_prn);
    TfrmMain main(dm, m_fx->dialogs, m_fx->login, *m_img, windows);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto *grid = main.findChild<fb::DBGrid *>(u"dbgDvc"_s);
    gui::doubleClickCell(grid, 1); // order 30, the older one
    auto *edClntNm = main.findChild<QLineEdit *>(u"edClntNm"_s);
    QVERIFY(edClntNm && edClntNm->isVisible());
    edClntNm->setFocus();
    edClntNm->selectAll();
    gui::typeText(edClntNm, u"Петров Пётр Ильич"_s);
    // The precondition of the test: the typed name is still an unsaved edit at this point.
    QCOMPARE(dm.qrDvc.state(), fb::RecordSet::State::Edit);

    bool seen = false;
    // Set up before the click, because the click blocks until the dialog closes. For the same
    // reason the locals may be captured by reference.
    whenPrnShown([&](TfrmPrn *dlg) {
        seen = true;
        QCOMPARE(dm.qrDvc.state(), fb::RecordSet::State::Browse);
        // Asks the store itself, so an edit that had only left the Edit state without being
        // written would be caught.
        QCOMPARE(m_fx->store.scalar(u"SELECT ClntNm FROM Dvc WHERE DvcID = 30"_s), u"Петров Пётр Ильич"_s);
        QTest::mouseClick(dlg->findChild<QRadioButton *>(u"rbRpt0"_s), Qt::LeftButton);
        QTest::mouseClick(dlg->findChild<QPushButton *>(u"btPrewiev"_s), Qt::LeftButton);
        // Ends exec(); without it the click below would not return.
        dlg->reject();
    });
    QTest::mouseClick(main.button("btPrn"), Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(m_viewer.shown.size(), size_t(1));
    QVERIFY2(m_viewer.shown[0].text.contains(u"Петров Пётр Ильич"_s), qPrintable(m_viewer.shown[0].text));
}

// In the program the report goes to the preview window, over the print dialog.
void TestPrn::previewWindowShowsTheAct()
{
    PreviewViewer viewer(m_fx->dialogs);
    m_rdm->setViewer(viewer);
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    click("rbRpt0");
    bool seen = false;
    // The preview is modal and blocks the click on the button, so the check is queued first and
    // runs inside the preview's event loop.
    QTimer::singleShot(50, [&] {
        auto *preview = qobject_cast<fb::ReportPreview *>(QApplication::activeModalWidget());
        QVERIFY(preview);
        seen = true;
        // With the print dialog as its parent the preview stays above it.
        QCOMPARE(preview->parentWidget(), m_prn.get());
        QVERIFY(preview->findNext(u"Сидорова Анна"_s));
        preview->reject();
    });
    click("btPrewiev");
    QVERIFY(seen);
    QVERIFY(m_prn->isVisible());
    QVERIFY(rdmIdle(*m_rdm));
}

// Items 5 to 7 run the stock and period reports for a user who holds their
// permission, and give "Нет разрешения." to one who does not.
void TestPrn::stockAndPeriodItems_data()
{
    QTest::addColumn<QByteArray>("item");
    // A bit number in the user's permissions, one less than the number in the button's name:
    // rbRpt4 needs bit 3, rbRpt6 bit 5. The comment above counts items from 1, the names from 0.
    QTest::addColumn<int>("permission");
    QTest::addColumn<QString>("shows");
    QTest::newRow("stock on hand") << QByteArray("rbRpt4") << 3 << u"НАЛИЧИЕ МАТЕРИАЛОВ НА СКЛАДЕ"_s;
    QTest::newRow("turnover") << QByteArray("rbRpt5") << 4 << u"Оборот по складу"_s;
    QTest::newRow("received") << QByteArray("rbRpt6") << 5 << u"Принятые"_s;
}

void TestPrn::stockAndPeriodItems()
{
    QFETCH(QByteArray, item);
    QFETCH(int, permission);
    QFETCH(QString, shows);
    m_prn->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_prn.get()));
    click(item.constData());
    // Clears the whole first byte and then sets one bit, so the report runs by this permission and
    // not by a neighbouring one.
    m_fx->login.CurUsrPrm.SetByte(0, 0);
    m_fx->login.CurUsrPrm.SetBit(0, permission, true);
    click("btPrewiev");
    QCOMPARE(m_viewer.shown.size(), size_t(1));
    QVERIFY2(m_viewer.shown[0].text.contains(shows, Qt::CaseInsensitive), qPrintable(m_viewer.shown[0].text));
    QVERIFY(rdmIdle(*m_rdm));

    // The right is taken away while the dialog stays open, so the second click must check it anew.
    m_fx->login.CurUsrPrm.SetBit(0, permission, false);
    m_fx->dialogs.expect(fb::MsgResult::Ok, u"Нет разрешения."_s);
    click("btPrewiev");
    // Still the one report from the first click: the refusal comes instead of a preview, and
    // nothing pending means the message was really shown.
    QCOMPARE(m_viewer.shown.size(), size_t(1));
    QCOMPARE(m_fx->dialogs.pending(), 0);
}

QTEST_MAIN(TestPrn)
#include "tst_prn.moc"
