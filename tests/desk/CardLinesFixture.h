/*
 * Runs the real main window and the real works tree on a small store, while the material picker
 * and the desktop are replaced by objects that record what they were asked and answer as set.
 * CardLinesWindows is the junction: the main window asks it for what it opens, and it passes the
 * call to the tree, the picker or the shell. A test calls start, moves with openCardOn and
 * showLinesTab, and ends with finish, which checks the dialogs and takes the windows down before
 * the store. Anything that answers the works tree must be set up before the click that opens it.
 */
#pragma once

// The card's lines suite's store and windows: the main window on a store of two orders, with
// a recording desktop and a scripted material picker, and the steps its tests take.

#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "desk/DvcCard.h"
#include "desk/frm_Main.h"
#include "platform/dataset/Money.h"
#include "platform/ui/DesktopShell.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/frm_Wait.h"
#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// Order 30 is the full one: three statuses, works worth 150.5 + 2 × 300 = 750.5 and two parts sold
// at 15 each, 30 together. Order 31 has no e-mail, works or parts, and its brand holds an
// ampersand, a character with a meaning of its own in links. Work 3 has no price at all. LSts
// repeats the last history row of its order, 4 and 1, so change the two together.
inline const char *Rows = R"SQL(
INSERT INTO Brnd(BrndID, BrndNm) VALUES (1, 'Acer'), (2, 'AT&T');
INSERT INTO DvcTp(DvcTpID, DvcTpNm) VALUES (1, 'Ноутбук'), (2, 'Смартфон');
INSERT INTO Wrk(WrkID, WrkNm, WrkPrc, UpID, IsFld) VALUES
  (1, 'Пайка', 150.5, 0, 0), (2, 'Диагностика', 300, 0, 0), (3, 'Чистка', NULL, 0, 0);
INSERT INTO TMC(TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (1, 'A1', 'Разъемы', 0, 0), (2, 'A2', 'Клей', 0, 0);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, ClntEml, LSts, Mstr)
  VALUES (30, '2026-12-01 00:00:00', '30', 1, 1, 'X1', 'Петров Пётр', 'p@example.org', 4, 1);
INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES
  (30, '2026-12-01 10:00:00', 1), (30, '2026-12-02 11:00:00', 2), (30, '2026-12-03 12:00:00', 4);
INSERT INTO DvcWrk(DvcWrkID, Dvc, Wrk, Prc, Qnt) VALUES (70, 30, 1, 150.5, 1), (71, 30, 2, 300, 2);
INSERT INTO TMCDoc(TMCDocID, Dvc, MvTp, Dt, N) VALUES (5, 30, 0, '2026-12-01 00:00:00', 'P-30');
INSERT INTO TMCMv(TMCMvID, TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (50, 1, 2, 10, 15, 5);
INSERT INTO Dvc(DvcID, Dt, N, DvcTp, Brnd, DvcNm, ClntNm, LSts, Mstr)
  VALUES (31, '2026-12-02 00:00:00', '31', 2, 2, 'Galaxy', 'Сидорова Анна', 1, 1);
INSERT INTO DvcStsHst(Dvc, Dt, Sts) VALUES (31, '2026-12-02 10:00:00', 1);
)SQL";

// A desktop that opens nothing: it records the links it was given and answers as told.
class RecordingShell : public fb::DesktopShell {
public:
    bool opens = true;
    QString reason;
    QList<QUrl> asked;

    // The link is recorded even when the answer is a refusal, so a test can check both. The reason
    // is handed over only then; on success why stays untouched.
    bool openUrl(const QUrl &url, QString &why) override
    {
        asked << url;
        if (!opens)
            why = reason;
        return opens;
    }
};

// The link as a person reads it: its ASCII as handed over, the UTF-8 of other letters decoded.
inline QString readable(const QUrl &url)
{
    const QByteArray enc = url.toEncoded();
    QByteArray out;
    for (qsizetype i = 0; i < enc.size(); ++i) {
        // A percent sign too near the end to have two characters after it is copied as it is.
        if (enc[i] == '%' && i + 2 < enc.size()) {
            const int b = enc.mid(i + 1, 2).toInt(nullptr, 16);
            // Only bytes from 0x80 up are decoded, so %D0%9F becomes П while %20 and %26 stay
            // escaped. A test can thus still tell an escaped ampersand from one that separates
            // parameters.
            if (b >= 0x80) {
                out += char(b);
                i += 2;
                continue;
            }
        }
        out += enc[i];
    }
    // Converted at the end and not byte by byte, since a letter outside ASCII takes several bytes.
    return QString::fromUtf8(out);
}

// A scripted material picker: what it was offered, and what it answers.
struct FakePicker {
    // 1 means accepted; with another result the caller's values are left alone, as when a user
    // cancels.
    int result = 1, tmc = 0;
    double qnt = 0;
    fb::Money prc;
    QList<QString> offered; // "material|quantity|price" per call

    int operator()(int &selTmc, double &selQnt, fb::Money &selPrc)
    {
        // Written down before the answer overwrites the arguments, so it holds what the caller
        // offered.
        offered << u"%1|%2|%3"_s.arg(selTmc).arg(selQnt).arg(selPrc.toPlain());
        if (result == 1) {
            selTmc = tmc;
            selQnt = qnt;
            selPrc = prc;
        }
        return result;
    }
};

// What the desk opens here: the wait window, the works tree, the picker and the desktop.
class CardLinesWindows : public TestWindows {
public:
    // Keeps references, so tree, picker and shell must outlive this object. What a test later sets
    // in the picker or the shell takes effect at once.
    CardLinesWindows(TfrmWait &wait, TfrmTreeHB &tree, FakePicker &picker, fb::DesktopShell &shell)
        : TestWindows(wait), m_tree(tree), m_picker(picker), m_shell(shell)
    {
    }
    int ShowTMCSel(int &SelTMC, double &SelQnt, fb::Money &SelPrc) override { return m_picker(SelTMC, SelQnt, SelPrc); }
    fb::DesktopShell &desktopShell() override { return m_shell; }
    int ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID) override
    {
        return m_tree.ShowTreeHB(dm, book, CurrentID);
    }

private:
    TfrmTreeHB &m_tree;
    FakePicker &m_picker;
    fb::DesktopShell &m_shell;
};

// The windows and what the tests drive them by; a QObject for the timers it connects.
class CardLinesFixture : public QObject {
protected:
    void start(const QString &rows, bool demo);
    void finish();
    // A missing child, or one of another type, aborts the whole run with its name, so callers can
    // use the result without a null check.
    template <class T> T *child(const char *name) const
    {
        auto *w = m_main->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    fb::DBGrid *grid(const char *name) const { return child<fb::DBGrid>(name); }
    QWidget *currentTab() const { return child<QTabWidget>("pcMain")->currentWidget(); }
    void openCardOn(qlonglong dvcId);
    void showLinesTab(const char *tab);
    void click(const char *button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    void clickCellButton(const char *name);
    // The works tree, when it opens next: `item` picked by its name, or closed without a pick.
    void inTree(const QString &item);
    void driveTree(const std::function<void()> &drive);
    void chooseStatus(const QString &name);
    QString sql(const QString &q) const { return m_fx->store.scalar(q); }

    std::unique_ptr<DmFixture> m_fx;
    // Points into m_fx, as does m_dialogs: both are valid from start until finish and change with
    // the next start.
    TDM *m_dm = nullptr;
    fb::ScriptedDialogs *m_dialogs = nullptr;
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<TfrmTreeHB> m_tree;
    RecordingShell m_shell;
    FakePicker m_picker;
    std::unique_ptr<CardLinesWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
    // Cleared by driveTree and set once the tree is seen, so a test can also check that the tree
    // did not open.
    bool m_treeOpened = false;
};

inline void CardLinesFixture::start(const QString &rows, bool demo)
{
    // The old window goes first when start is called again, because it works on the store that the
    // next line replaces.
    m_main.reset();
    m_fx = std::make_unique<DmFixture>(rows, demo);
    m_dm = m_fx->dm.get();
    m_dialogs = &m_fx->dialogs;
    m_fx->login.applyAdminRule();
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_tree = std::make_unique<TfrmTreeHB>(*m_dialogs, *m_img);
    m_windows = std::make_unique<CardLinesWindows>(*m_wait, *m_tree, m_picker, m_shell);
    m_main = std::make_unique<TfrmMain>(*m_dm, *m_dialogs, m_fx->login, *m_img, *m_windows);
    // Assigned over and not built anew: m_windows already refers to these two objects, so they
    // must stay in place while their contents are cleared.
    m_shell = RecordingShell();
    m_picker = FakePicker();
    m_treeOpened = false;
    m_main->ApplyUsrPrm();
    m_main->resize(1130, 760);
    m_main->show();
    m_main->activateWindow();
    // Keys reach only the active window, so the tests must not begin before it is one.
    QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
}

inline void CardLinesFixture::finish()
{
    // Checked before anything is destroyed, since the dialogs live inside m_fx. Problems are
    // printed in full, and no dialog script may be left pending.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    m_main.reset();
    m_tree.reset();
    m_wait.reset();
    m_fx.reset();
}

inline void CardLinesFixture::openCardOn(qlonglong dvcId)
{
    // Moves the list to the order first, because the button opens the card of the current row.
    QVERIFY(m_dm->qrDvc.locate(QStringLiteral("DvcID"), dvcId));
    QTest::mouseClick(child<QToolButton>("ToolButton3"), Qt::LeftButton);
    QCOMPARE(currentTab()->objectName(), u"tsDvc"_s);
}

inline void CardLinesFixture::showLinesTab(const char *tab)
{
    auto *pc = child<QTabWidget>("pcDvc");
    // Found through its page, so the order of the tabs may change without touching the tests.
    const int i = pc->indexOf(child<QWidget>(tab));
    QTest::mouseClick(pc->tabBar(), Qt::LeftButton, {}, pc->tabBar()->tabRect(i).center());
    QCOMPARE(pc->currentIndex(), i);
}

inline void CardLinesFixture::clickCellButton(const char *name)
{
    auto *b = child<QToolButton>(name);
    // Waits for the button, which may be shown only after the grid has handled the preceding
    // click.
    QTRY_VERIFY(b->isVisible());
    QTest::mouseClick(b, Qt::LeftButton);
}

inline void CardLinesFixture::inTree(const QString &item)
{
    driveTree([this, item] {
        // An empty name does nothing here and leaves it to driveTree to close the tree without a
        // pick.
        if (item.isEmpty())
            return;
        auto *g = m_tree->findChild<fb::DBGrid *>(u"dbg"_s);
        // -1 stands both for a missing grid and for a name not in it. The failed check leaves only
        // this lambda, and driveTree still closes the tree, so the caller is not left waiting.
        const int row = g ? g->recordSet()->find(u"WrkNm"_s, item) : -1;
        QVERIFY2(row >= 0, qPrintable(item));
        gui::clickCell(g, row, 1);
        QTest::mouseClick(m_tree->findChild<QPushButton *>(u"btOk"_s), Qt::LeftButton);
    });
}

// Runs `drive` once the works tree is up, then closes the tree if it is still open.
inline void CardLinesFixture::driveTree(const std::function<void()> &drive)
{
    // Call this before the click that opens the tree: ShowTreeHB returns only after the choice, so
    // the poll has to run inside its event loop.
    m_treeOpened = false;
    // Owned by the tree, so a poll for a tree that was not opened goes away with it.
    auto *poll = new QTimer(m_tree.get());
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, m_tree.get(), [this, poll, drive] {
        if (!m_tree->isVisible())
            return;
        // Stopped before drive runs, because its clicks may process events and a second timeout
        // would start it again. Deleted later, as the timer is still sending its signal.
        poll->stop();
        poll->deleteLater();
        m_treeOpened = true;
        drive();
        // Closing what drive left open lets the opening call return and the test go on.
        if (m_tree->isVisible())
            m_tree->close();
    });
    poll->start();
}

inline void CardLinesFixture::chooseStatus(const QString &name)
{
    clickCellButton("btStsList");
    auto *menu = m_main->findChild<QMenu *>(u"pmSts"_s);
    QTRY_VERIFY(menu->isVisible());
    // The text must match exactly. The entry is clicked at its place in the menu, and the wait
    // that follows lets the menu close before the test goes on.
    for (QAction *a : menu->actions())
        if (a->text() == name) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            QTRY_VERIFY(!menu->isVisible());
            return;
        }
    QFAIL(qPrintable(u"no status "_s + name));
}
