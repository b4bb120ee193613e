// Two seats on one store: the desk of the first follows what the second writes while
// it only browses, keeps its place, and waits while its user edits.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "dash/DashTab.h"
#include "desk/DvcCard.h"
#include "desk/FollowOthers.h"
#include "desk/frm_Main.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "store/frm_DM.h"
#include "warehouse/TMCTab.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using fb::RecordSet;
using State = RecordSet::State;

namespace {

// A period and a little: what the watcher promises.
constexpr int FollowMs = 2000;

// The other copy of the program: a data module of its own on the same file.
struct OtherSeat {
    explicit OtherSeat(const QString &path)
    {
        login.applyAdminRule();
        dm = std::make_unique<TDM>(login, dialogs);
        if (TestStore::onServer())
            dm->DB.setEngine(fb::makePostgresEngine());
        dm->DBPath = path;
        dm->OpenDatabase();
        dm->Watcher.stop(); // this seat only writes
    }
    void locate(qlonglong dvc)
    {
        if (!dm->qrDvc.locate(u"DvcID"_s, dvc))
            QFAIL("no such order");
    }
    void setPhone(qlonglong dvc, const QString &tel)
    {
        locate(dvc);
        dm->qrDvc.edit();
        dm->qrDvc.setValue(u"ClntTel"_s, tel);
        dm->qrDvc.post();
    }
    void addStatus(qlonglong dvc, int sts)
    {
        locate(dvc);
        dm->qrDvcStsHst.open();
        dm->qrDvcStsHst.append();
        dm->qrDvcStsHst.setValue(u"Sts"_s, sts);
        dm->qrDvcStsHst.post();
        dm->qrDvcStsHst.close();
    }
    qlonglong addOrder(const QString &model)
    {
        dm->qrDvc.append();
        dm->qrDvc.setValue(u"DvcTp"_s, 1);
        dm->qrDvc.setValue(u"Brnd"_s, 1);
        dm->qrDvc.setValue(u"DvcNm"_s, model);
        dm->qrDvc.post();
        return dm->qrDvc.value(u"DvcID"_s).toLongLong();
    }
    LoginState login;
    fb::ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
};

} // namespace

class TestFollow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fb::initResources(); }
    void init();
    void cleanup();
    void listFollowsOtherSeat_data();
    void listFollowsOtherSeat();
    void editingHoldsTheReading_data();
    void editingHoldsTheReading();
    void shownTabFollows_data();
    void shownTabFollows();

private:
    fb::DBGrid *grid(QWidget *in, const char *name) const
    {
        auto *g = in->findChild<fb::DBGrid *>(QString::fromLatin1(name));
        if (!g)
            qFatal("no grid %s", name);
        return g;
    }
    fb::DBGrid *list() const { return grid(m_main.get(), "dbgDvc"); }
    QString listText(qlonglong dvc, int col) const
    {
        const RecordSet &s = m_dm->qrDvc;
        const int row = s.find(u"DvcID"_s, dvc);
        return row < 0 ? QString() : list()->model()->index(row, col).data().toString();
    }
    QTabWidget *tabs() const { return m_main->findChild<QTabWidget *>(u"pcMain"_s); }
    void showTab(const char *name)
    {
        QTabBar *bar = tabs()->tabBar();
        const int i = tabs()->indexOf(m_main->findChild<QWidget *>(QString::fromLatin1(name)));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        QCOMPARE(tabs()->currentIndex(), i);
    }
    // The mouse wheel turned `notches` down over a grid.
    static void wheel(fb::DBGrid *g, int notches)
    {
        const QPoint inside = g->viewport()->rect().center();
        QWheelEvent e(inside, g->viewport()->mapToGlobal(inside), {}, QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g->viewport(), &e);
    }
    // The list scrolled down a way, a row in the middle of what is shown clicked.
    qlonglong standInTheMiddle()
    {
        fb::DBGrid *g = list();
        wheel(g, 15);
        const int row = g->rowAt(g->viewport()->height() / 2);
        gui::clickCell(g, row, 1);
        return m_dm->qrDvc.value(u"DvcID"_s).toLongLong();
    }

    std::unique_ptr<DmFixture> m_fx;
    TDM *m_dm = nullptr;
    std::unique_ptr<OtherSeat> m_other;
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<TestWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
};

void TestFollow::init()
{
    m_fx = std::make_unique<DmFixture>(QString(), true);
    m_dm = m_fx->dm.get();
    m_fx->login.applyAdminRule();
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_windows = std::make_unique<TestWindows>(*m_wait);
    m_main = std::make_unique<TfrmMain>(*m_dm, m_fx->dialogs, m_fx->login, *m_img, *m_windows);
    m_main->ApplyUsrPrm();
    m_main->resize(1143, 663);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    m_other = std::make_unique<OtherSeat>(m_fx->store.path());
}

void TestFollow::cleanup()
{
    QVERIFY2(m_fx->dialogs.problems().isEmpty(), qPrintable(m_fx->dialogs.problems().join(u'\n')));
    QVERIFY2(m_other->dialogs.problems().isEmpty(), qPrintable(m_other->dialogs.problems().join(u'\n')));
    m_other.reset();
    m_main.reset();
    m_windows.reset();
    m_wait.reset();
    m_fx.reset();
}

void TestFollow::listFollowsOtherSeat_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("column"); // of the list, where the change shows
    QTest::addColumn<QString>("shown");
    QTest::newRow("the current order's phone") << "phone" << 6 << "+7 (900) 000-11-22";
    QTest::newRow("a status of the current order") << "status" << 7 << "В ремонте";
    QTest::newRow("a new order") << "order" << 4 << "Принесли только что";
}

// Within the watcher's period the list shows what the other seat saved, on the same
// current row and at the same scroll position, and nothing is asked or shown.
void TestFollow::listFollowsOtherSeat()
{
    QFETCH(QString, change);
    QFETCH(int, column);
    QFETCH(QString, shown);
    const qlonglong current = standInTheMiddle();
    // Scrolled on with the wheel, away from the current row.
    QScrollBar *bar = list()->verticalScrollBar();
    wheel(list(), 8);
    const int scrolled = bar->value();
    QVERIFY(scrolled > 0 && scrolled < bar->maximum());
    const int rows = m_dm->qrDvc.recordCount();
    qlonglong changed = current;
    if (change == u"phone")
        m_other->setPhone(current, shown);
    else if (change == u"status")
        m_other->addStatus(current, 4);
    else
        changed = m_other->addOrder(shown);

    QTRY_COMPARE_WITH_TIMEOUT(listText(changed, column), shown, FollowMs + 500);
    QCOMPARE(m_dm->qrDvc.recordCount(), rows + (change == u"order" ? 1 : 0));
    QCOMPARE(m_dm->qrDvc.value(u"DvcID"_s).toLongLong(), current);
    QCOMPARE(gui::highlightProblem(list()), QString());
    QCOMPARE(bar->value(), scrolled);
    QVERIFY(!m_main->followOthers()->isBehind());
    QCOMPARE(m_fx->dialogs.shown().size(), size_t(0));
}

void TestFollow::editingHoldsTheReading_data()
{
    QTest::addColumn<QString>("end"); // how the user is back to browsing
    QTest::newRow("card typed into, then OK") << "btOk";
    QTest::newRow("card typed into, then Отмена") << "btCancel";
    QTest::newRow("quick search typed into, then Escape and a click on the list") << "find";
}

// While the user edits, another seat's change is not read, however often the watcher
// looks; once they are back on the list it is.
void TestFollow::editingHoldsTheReading()
{
    QFETCH(QString, end);
    fb::DBGrid *g = list();
    gui::clickCell(g, 2, 1);
    const qlonglong mine = m_dm->qrDvc.value(u"DvcID"_s).toLongLong();
    const qlonglong theirs = m_dm->qrDvc.valueAt(5, m_dm->qrDvc.fieldIndex(u"DvcID"_s)).toLongLong();
    const QString before = listText(theirs, 6);
    QWidget *typedInto = nullptr;
    if (end == u"find") {
        auto *find = m_main->findChild<QComboBox *>(u"lcbFind"_s);
        find->setFocus(Qt::MouseFocusReason);
        gui::typeText(find, u"12"_s);
        typedInto = find;
    } else {
        gui::doubleClickCell(g, 2, 4);
        QCOMPARE(tabs()->currentWidget()->objectName(), u"tsDvc"_s);
        // The wait window shown while the card opened was the active one; with no window
        // manager here to hand the activation back, the window takes it as a click would.
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        auto *model = m_main->card()->findChild<QLineEdit *>(u"edMdl"_s);
        model->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(model, Qt::Key_End);
        gui::typeText(model, u"-б"_s);
        QCOMPARE(m_dm->qrDvc.state(), State::Edit);
        typedInto = model;
    }

    m_other->setPhone(theirs, u"+7 (900) 555-00-00"_s);
    // The watcher looks again and again; a server's notice may take a moment to arrive.
    const auto behind = [&] {
        m_dm->Watcher.poll();
        return m_main->followOthers()->isBehind();
    };
    QTRY_VERIFY_WITH_TIMEOUT(behind(), 5000);
    for (int i = 0; i < 3; ++i)
        m_dm->Watcher.poll();
    QVERIFY(!m_main->followOthers()->busyReason().isEmpty());
    QCOMPARE(m_dm->qrDvc.valueAt(m_dm->qrDvc.find(u"DvcID"_s, theirs), m_dm->qrDvc.fieldIndex(u"ClntTel"_s)).toString(),
             before);
    QCOMPARE(typedInto->hasFocus(), true);

    if (end == u"find") {
        // The offered list goes with Escape; the typed text stays in the box until the list is clicked.
        QWidget *offered = QApplication::activePopupWidget();
        QVERIFY(offered);
        QTest::keyClick(offered, Qt::Key_Escape);
        QVERIFY(!QApplication::activePopupWidget());
        m_dm->Watcher.poll();
        QCOMPARE(m_main->followOthers()->busyReason(), u"a list box is being typed into"_s);
        gui::clickCell(g, 2, 1);
    } else {
        QTest::mouseClick(m_main->card()->findChild<QPushButton *>(end), Qt::LeftButton);
        QCOMPARE(tabs()->currentWidget()->objectName(), u"tsDvcLst"_s);
    }
    const qlonglong standing = m_dm->qrDvc.value(u"DvcID"_s).toLongLong();
    if (end != u"find")
        QCOMPARE(standing, mine);
    m_dm->Watcher.poll();
    QCOMPARE(m_main->followOthers()->busyReason(), QString());
    QCOMPARE(listText(theirs, 6), u"+7 (900) 555-00-00"_s);
    QCOMPARE(m_dm->qrDvc.value(u"DvcID"_s).toLongLong(), standing);
    QCOMPARE(gui::highlightProblem(g), QString());
    if (end == u"btOk")
        QVERIFY(listText(mine, 4).endsWith(u"-б"_s));
}

void TestFollow::shownTabFollows_data()
{
    QTest::addColumn<QString>("tab");
    QTest::newRow("the card's status lines while it only browses") << "tsDvc";
    QTest::newRow("the warehouse's documents") << "tsTMC";
    QTest::newRow("the dashboard's count of orders in repair") << "tsDash";
}

// The card's lines, the warehouse tab and the dashboard follow too, when shown.
void TestFollow::shownTabFollows()
{
    QFETCH(QString, tab);
    gui::clickCell(list(), 1, 1);
    const qlonglong dvc = m_dm->qrDvc.value(u"DvcID"_s).toLongLong();
    showTab(qPrintable(tab));
    std::function<QString()> seen;
    QString want;
    if (tab == u"tsDvc") {
        QCOMPARE(m_dm->qrDvc.state(), State::Browse);
        fb::DBGrid *sts = grid(m_main->card(), "dbgSts");
        seen = [sts] { return sts->model()->index(0, 1).data().toString(); };
        m_other->addStatus(dvc, 5);
        want = u"Готово"_s;
    } else if (tab == u"tsTMC") {
        fb::DBGrid *docs = grid(m_main->tmcTab(), "dbgTMCDocLst");
        const int current = m_dm->qrTMCDocLst.recNo();
        seen = [this, docs, current] {
            return QStringLiteral("%1 rows, current %2")
                .arg(docs->model()->rowCount())
                .arg(m_dm->qrTMCDocLst.recNo() - current);
        };
        want = QStringLiteral("%1 rows, current 0").arg(docs->model()->rowCount() + 1);
        m_fx->store.exec(u"INSERT INTO TMCDoc(MvTp, Dt, N) VALUES (1, '2020-01-01 00:00:00', 'П-старый');"_s);
    } else {
        const auto inRepair = [this] {
            for (const dash::StatusCount &s : m_main->dashTab()->figures().statuses)
                if (s.sts == 4)
                    return QString::number(s.count);
            return QString();
        };
        seen = inRepair;
        want = QString::number(inRepair().toInt() + 1);
        m_other->addStatus(m_fx->store.scalar(u"SELECT DvcID FROM Dvc WHERE LSts <> 4 LIMIT 1"_s).toLongLong(), 4);
    }
    QTRY_COMPARE_WITH_TIMEOUT(seen(), want, FollowMs + 500);
    QCOMPARE(tabs()->currentWidget()->objectName(), tab);
    QVERIFY(!m_wait->isVisible());
    if (tab == u"tsDvc") {
        // The order on the card is read again once the card is left.
        QCOMPARE(m_dm->qrDvc.value(u"LSts"_s).toInt() == 5, false);
        showTab("tsDvcLst");
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->qrDvc.value(u"LSts"_s).toInt(), 5, FollowMs + 500);
        QCOMPARE(m_dm->qrDvc.value(u"DvcID"_s).toLongLong(), dvc);
    }
}

QTEST_MAIN(TestFollow)
#include "tst_follow.moc"
