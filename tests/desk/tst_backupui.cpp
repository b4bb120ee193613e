// Copies of the store from the main window: saved, restored, and made on closing.
#include "DmFixture.h"
#include "GuiDriver.h"
#include "TestWindows.h"

#include "app/Application.h"
#include "desk/BackupUi.h"
#include "desk/frm_Main.h"
#include "platform/db/Connection.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "store/Backup.h"
#include "store/ServerBackup.h"
#include "store/frm_DM.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Runs `drive` on the modal dialog of class T once it is up (the click that opens it is still running).
template <class T> void whenModal(std::function<void(T *)> drive, int tries = 200)
{
    // The opening click has not returned yet, since the modal dialog runs its own event loop
    // inside it, so the dialog can be reached only from a timer that this loop fires. It looks
    // every 20 ms, at first and then up to 200 times more, about four seconds in all. After the
    // last try it just stops, so a caller has to check what the dialog was meant to bring about.
    QTimer::singleShot(20, [drive, tries] {
        if (auto *dlg = qobject_cast<T *>(QApplication::activeModalWidget()); dlg && dlg->isVisible())
            drive(dlg);
        else if (tries > 0)
            whenModal<T>(drive, tries - 1);
    });
}

// Answers a file dialog: the folder is chosen and the name put in the name box, then
// the dialog's button is clicked once the choice has held.
void choose(QFileDialog *dlg, const QString &path, int tries)
{
    // The path must be absolute: its folder goes to setDirectory first and its last part into the
    // name box, and the whole path is compared with selectedFiles() afterwards.
    dlg->setDirectory(QFileInfo(path).absolutePath());
    auto *name = dlg->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(name);
    name->setText(QFileInfo(path).fileName());
    // With dlg as the timer's context object the call is dropped if the dialog is destroyed in the
    // meantime, so the lambda never runs on a dead pointer.
    QTimer::singleShot(100, dlg, [dlg, path, tries] {
        // If the dialog does not report exactly this path after 100 ms, both folder and name are
        // set again. From 50 tries that gives it about five seconds; with none left the button is
        // clicked whatever is selected.
        if (dlg->selectedFiles() != QStringList{path} && tries > 0)
            return choose(dlg, path, tries - 1);
        auto *box = dlg->findChild<QDialogButtonBox *>(u"buttonBox"_s);
        QVERIFY(box && box->button(QDialogButtonBox::Open));
        QTest::mouseClick(box->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
}

// Has to be called before the click that opens the file dialog, since it only arms the timer and
// returns. An empty startsIn leaves the folder the dialog opens in unchecked.
void answerFileDialog(const QString &objectName, const QString &path, const QString &startsIn = {})
{
    // The strings are captured by value because this function has long returned when the dialog
    // comes up.
    whenModal<QFileDialog>([objectName, path, startsIn](QFileDialog *dlg) {
        QCOMPARE(dlg->objectName(), objectName);
        if (!startsIn.isEmpty())
            QCOMPARE(dlg->directory().absolutePath(), startsIn);
        choose(dlg, path, 50);
    });
}

// A file that cannot be read gives an empty array, which differs from the 32 bytes of any real
// digest.
QByteArray digest(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Gives bare names without the folder. A folder that does not exist gives an empty list, just as
// one without a match does.
QStringList filesLike(const QString &dir, const QString &pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files);
}

// A file's copies are store files, a server's are its dumps.
QString copyExt()
{
    return TestStore::onServer() ? u"dump"_s : u"sdb"_s;
}

} // namespace

// Each test drives a main window of its own, built in init() over a new fixture and taken down in
// cleanup(). Messages are scripted in m_dialogs before the click that causes them, while file and
// settings dialogs are real ones, answered from a timer through whenModal. Several checks differ
// between a file store and a server, and TestStore::onServer() decides between them.
class TestBackupUi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void menuFollowsTheUser_data();
    void menuFollowsTheUser();
    void saveMakesACheckedCopy();
    void restoreBringsTheOrderBack();
    void restoreRefuses_data();
    void restoreRefuses();
    void settingsAreKept();
    void closingCopyOncePerDay_data();
    void closingCopyOncePerDay();

private:
    void login(const QString &name, int permissions);
    void chooseInMenu(const char *item);
    QString saveCopy(const QString &folder);
    // Counts with SQL in the store itself, so it can be set against what the list's record set
    // qrDvc shows.
    qint64 orders() const { return m_store->scalar(u"SELECT count(*) FROM Dvc"_s).toLongLong(); }
    StoreBackup::Result checkCopy(const QString &file) const
    {
        // A dump is checked with the store's path besides its own file name, a file copy by its
        // file name alone.
        return TestStore::onServer() ? StoreBackup::checkDump(file, m_store->path()) : StoreBackup::check(file);
    }

    // Owns what m_store, m_dialogs and m_dm point into, so those pointers hold from init() until
    // cleanup() resets it.
    std::unique_ptr<DmFixture> m_fx;
    TestStore *m_store = nullptr;
    fb::ScriptedDialogs *m_dialogs = nullptr;
    TDM *m_dm = nullptr;
    // Not reset in cleanup(): the next init() replaces it, and by then the main window built with
    // it is gone.
    std::unique_ptr<fb::ImgLst> m_img;
    std::unique_ptr<TfrmWait> m_wait;
    std::unique_ptr<TestWindows> m_windows;
    std::unique_ptr<TfrmMain> m_main;
    // The time the backup code is told. A test assigns it to move the clock.
    QDateTime m_now;
    // Folder for screenshots. Empty, when FIXBENCH_SHOTS is not set, means none are taken.
    QString m_shots;
};

void TestBackupUi::initTestCase()
{
    fb::initResources();
    // Tests close the main window and go on working; without this Qt would quit the application
    // once the last window closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_shots = qEnvironmentVariable("FIXBENCH_SHOTS");
}

void TestBackupUi::init()
{
    m_fx = std::make_unique<DmFixture>(QString(), true);
    m_store = &m_fx->store;
    m_dialogs = &m_fx->dialogs;
    m_dm = m_fx->dm.get();
    m_img = std::make_unique<fb::ImgLst>();
    m_wait = std::make_unique<TfrmWait>();
    m_windows = std::make_unique<TestWindows>(*m_wait);
    m_main = std::make_unique<TfrmMain>(*m_dm, *m_dialogs, m_fx->login, *m_img, *m_windows);
    // A fixed time makes names and texts predictable: 17.12.2026 14:15 becomes 2026-12-17-141500
    // in a file name, which restoreBringsTheOrderBack relies on.
    m_now = QDateTime(QDate(2026, 12, 17), QTime(14, 15));
    // Set before the saveSettings() below, so that the settings written there already go to the
    // file beside the test store.
    m_main->backup()->setSettingsFile(QDir(m_store->dir()).filePath(u"fixbench.ini"_s));
    // The lambda reads m_now at each call, so a later assignment takes effect without setting the
    // clock again.
    m_main->backup()->setClock([this] { return m_now; });
    if (TestStore::onServer()) {
        // A server's store has no folder of its own: its copies go where the automatic ones do.
        TBackupUi::Settings s;
        s.folder = QDir(m_store->dir()).filePath(u"backup"_s);
        m_main->backup()->saveSettings(s);
    }
    // No permission bits are given here, yet Admin gets the full menu, as the first row of
    // menuFollowsTheUser_data expects.
    login(u"Admin"_s, 0);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
}

void TestBackupUi::cleanup()
{
    // A message that came up unscripted or with another text is reported by problems(), and an
    // expected one that never came stays in pending(). Tests may therefore script an answer and
    // leave the check that it was asked for to this place.
    QVERIFY2(m_dialogs->problems().isEmpty(), qPrintable(m_dialogs->problems().join(u'\n')));
    QCOMPARE(m_dialogs->pending(), 0);
    // Taken down in the reverse order of building: the window was given references to the windows
    // object and the fixture's parts, and the windows object one to the wait window.
    m_main.reset();
    m_windows.reset();
    m_wait.reset();
    m_fx.reset();
}

void TestBackupUi::login(const QString &name, int permissions)
{
    // The order matters: name and permission byte first, then the admin rule that works on them,
    // and last the window, which has to follow the result. In the byte 1 sets bit 0 alone, and
    // 0x7e sets bits 1 to 6 without it.
    m_fx->login.CurUsrNm = name;
    m_fx->login.CurUsrPrm.SetByte(0, uint8_t(permissions));
    m_fx->login.applyAdminRule();
    m_main->ApplyUsrPrm();
}

// Opens the backup button's menu with a click and clicks `item` in it.
void TestBackupUi::chooseInMenu(const char *item)
{
    QToolButton *b = m_main->button("btBackup");
    QVERIFY(b && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    auto *menu = m_main->findChild<QMenu *>(u"pmBackup"_s);
    // The menu has to be on screen before an action's rectangle in it can be clicked.
    QTRY_VERIFY(menu->isVisible());
    QAction *a = menu->findChild<QAction *>(QString::fromLatin1(item));
    QVERIFY(a && a->isVisible() && a->isEnabled());
    // The chosen command runs inside this click, its modal dialogs included, so the function
    // returns when the command is over. Whatever answers those dialogs must be set up before
    // chooseInMenu is called.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

QString TestBackupUi::saveCopy(const QString &folder)
{
    // Made before the offered folder is worked out below. When the caller passes the `backup`
    // folder itself, it thus exists already and is the one the dialog must start in; with `copies`
    // on a file store the store's own folder is expected.
    QDir().mkpath(folder);
    // The folder offered first is the `backup` folder beside the store, once it exists.
    const QString offered = QDir(m_store->dir()).filePath(u"backup"_s);
    answerFileDialog(u"dlgBackupDir"_s, folder, QFileInfo(offered).isDir() ? offered : m_store->dir());
    m_dialogs->expect(fb::MsgResult::Ok, u"Резервная копия сохранена"_s);
    chooseInMenu("miBackupSave");
    // Takes the first copy listed, so the folder should hold none beforehand. An empty result
    // tells the caller that nothing was saved.
    const QStringList made = StoreBackup::copies(folder, copyExt());
    return made.isEmpty() ? QString() : QDir(folder).filePath(made.constFirst());
}

// Saving is for anyone logged in; restoring and the settings only with permission 0.
void TestBackupUi::menuFollowsTheUser_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QStringList>("items");
    // Object name of the dialog opened by the last item shown. It shows that the keyboard cannot
    // reach a hidden item.
    QTest::addColumn<QString>("lastOpens");
    const QStringList all{u"Сохранить резервную копию..."_s, u"Восстановить из копии..."_s,
                          u"Автоматические копии..."_s};
    QTest::newRow("Admin") << u"Admin"_s << 0 << all << u"dlgBackupSettings"_s;
    QTest::newRow("permission 0") << u"Старший"_s << 1 << all << u"dlgBackupSettings"_s;
    // Every bit from 1 to 6 is set and bit 0 is not, so no other permission may stand in for it.
    // Saving is then the sole item and so also the last, which is why the folder dialog opens.
    QTest::newRow("other permissions") << u"Мастер"_s << 0x7e << QStringList{all.constFirst()} << u"dlgBackupDir"_s;
}

void TestBackupUi::menuFollowsTheUser()
{
    QFETCH(QString, user);
    QFETCH(int, permissions);
    QFETCH(QStringList, items);
    QFETCH(QString, lastOpens);
    // Replaces the Admin login made in init().
    login(user, permissions);
    QTest::mouseClick(m_main->button("btBackup"), Qt::LeftButton);
    auto *menu = m_main->findChild<QMenu *>(u"pmBackup"_s);
    QTRY_VERIFY(menu->isVisible());
    QStringList shown;
    for (QAction *a : menu->actions())
        if (a->isVisible() && !a->isSeparator() && a->isEnabled())
            shown << a->text();
    QCOMPARE(shown, items);
    if (!m_shots.isEmpty()) {
        m_main->grab().save(QDir(m_shots).filePath(u"main-%1.png"_s.arg(QTest::currentDataTag())));
        menu->grab().save(QDir(m_shots).filePath(u"backup-menu-%1.png"_s.arg(QTest::currentDataTag())));
    }
    // The keys reach only what is shown: Up goes round to the last item shown.
    QString opened;
    // Armed before the keys, as Return runs the command and comes back only after its dialog has
    // closed, so `opened` is set when it is compared. QFileDialog is a QDialog too, so this serves
    // the folder dialog as well as the settings. Rejecting leaves nothing done, and no message may
    // follow.
    whenModal<QDialog>([&opened](QDialog *dlg) {
        opened = dlg->objectName();
        dlg->reject();
    });
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    QCOMPARE(opened, lastOpens);
    QCOMPARE(m_dialogs->shown().size(), size_t(0));
}

void TestBackupUi::saveMakesACheckedCopy()
{
    const QString folder = QDir(m_store->dir()).filePath(u"copies"_s);
    const QString copy = saveCopy(folder);
    QVERIFY(!copy.isEmpty());
    QVERIFY(StoreBackup::isCopyName(QFileInfo(copy).fileName()));
    // The copy is opened and counted anew here, so the test does not depend on what the success
    // message claims.
    const StoreBackup::Result checked = checkCopy(copy);
    QVERIFY2(checked.ok, qPrintable(checked.error));
    QCOMPARE(checked.orders, orders());
    const QString said = m_dialogs->shown().back().text;
    QVERIFY2(said.contains(QFileInfo(copy).fileName()), qPrintable(said));
    QVERIFY2(said.contains(u"заказов: %1"_s.arg(orders())), qPrintable(said));
    // The wait window must be gone once the command is over.
    QVERIFY(!m_wait->isVisible());
}

// An order deleted after the copy is back once the copy is restored, and the list shows it.
void TestBackupUi::restoreBringsTheOrderBack()
{
    const qint64 before = orders();
    const QString copy = saveCopy(QDir(m_store->dir()).filePath(u"backup"_s));
    QVERIFY(!copy.isEmpty());
    // The rows in the list and the orders in the store are counted apart, because a restore has to
    // bring back both.
    const int listed = m_dm->qrDvc.recordCount();
    // The number of the current order, which is the one btDel deletes.
    const QString gone = m_dm->qrDvc.text(u"N"_s);
    m_dialogs->expect(fb::MsgResult::Yes, u"Удалить устройство"_s);
    QTest::mouseClick(m_main->button("btDel"), Qt::LeftButton);
    QCOMPARE(orders(), before - 1);
    QCOMPARE(m_dm->qrDvc.recordCount(), listed - 1);

    // Beside the file store, or among a server's copies, under its full name.
    const QString kept = TestStore::onServer()
                             ? QDir(m_store->dir()).filePath(u"backup/fxbn-before-restore-2026-12-17-141500.dump"_s)
                             : QDir(m_store->dir()).filePath(u"fxbn-before-restore-2026-12-17-141500.sdb"_s);
    // File dialog, question and closing message are all prepared before the menu click, since the
    // whole restore runs inside it.
    answerFileDialog(u"dlgRestoreFile"_s, copy);
    // The question counts the orders in the copy, which is `before`, not the one fewer now in the
    // store. It names the kept file by its full native path on a server and by the bare file name
    // for a file store.
    m_dialogs->expect(fb::MsgResult::Yes,
                      u"Восстановить базу из копии от 17.12.2026 14:15 (заказов: %1)? Текущая "
                      "база будет сохранена как %2."_s.arg(before)
                          .arg(TestStore::onServer() ? QDir::toNativeSeparators(kept) : QFileInfo(kept).fileName()));
    m_dialogs->expect(fb::MsgResult::Ok, u"База восстановлена из копии"_s);
    chooseInMenu("miBackupRestore");

    QCOMPARE(orders(), before);
    QCOMPARE(m_dm->qrDvc.recordCount(), listed);
    // Searched over all rows by number, as the restored list need not stand on that order.
    bool found = false;
    for (int r = 0; r < m_dm->qrDvc.recordCount(); ++r)
        found = found || m_dm->qrDvc.valueAt(r, m_dm->qrDvc.fieldIndex(u"N"_s)).toString() == gone;
    QVERIFY(found);
    // The kept file is the store as it was just before the restore, after the deletion, hence one
    // order fewer than in the copy.
    const StoreBackup::Result old = checkCopy(kept);
    QVERIFY2(old.ok, qPrintable(old.error));
    QCOMPARE(old.orders, before - 1);
    QCOMPARE(filesLike(m_store->dir(), u"*.tmp"_s), QStringList());
    QVERIFY(!m_wait->isVisible());
}

void TestBackupUi::restoreRefuses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a text file") << u"text"_s << u"не является базой данных"_s;
    QTest::newRow("another version") << u"version"_s << u"сделана с базы другой версии"_s;
    QTest::newRow("a cut-off copy") << u"truncated"_s << u"повреждена"_s;
}

// A file that is no copy of ours is refused before anything is asked; the store stays.
void TestBackupUi::restoreRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    // The name has the form of a proper copy, so the refusal has to come from the contents.
    const QString file = QDir(m_store->dir()).filePath(u"other/fxbn-2026-12-01-100000.sdb"_s);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (kind == u"text"_s) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Заказы за декабрь\n");
    } else if (kind == u"truncated"_s) {
        QVERIFY(QFile::copy(m_store->path(), file));
        QFile f(file);
        // The first half stays as it was, so the file still begins like a database and must be
        // reported as damaged, not as something foreign.
        QVERIFY(f.resize(f.size() / 2));
    } else {
        // A whole and readable store in which nothing but DBVer differs, so the version is the one
        // reason left to refuse it.
        QVERIFY(QFile::copy(m_store->path(), file));
        fb::Connection db;
        db.setDatabase(file);
        db.connect();
        db.exec(u"UPDATE DBInfo SET DBVer = '19990101'"_s);
    }
    const QByteArray store = digest(m_store->path());
    const qint64 before = orders();
    answerFileDialog(u"dlgRestoreFile"_s, file);
    m_dialogs->expect(fb::MsgResult::Ok, said);
    chooseInMenu("miBackupRestore");
    // Exactly one message means that the restore question was never put.
    QCOMPARE(m_dialogs->shown().size(), size_t(1));
    QVERIFY(m_dialogs->shown().back().text.startsWith(u"База не восстановлена."_s));
    QCOMPARE(digest(m_store->path()), store);
    QCOMPARE(orders(), before);
    // No such file may appear: the refusal has to come before the current store is set aside.
    QCOMPARE(filesLike(m_store->dir(), u"fxbn-before-restore-*"_s), QStringList());
    QCOMPARE(filesLike(m_store->dir(), u"*.tmp"_s), QStringList());
    QVERIFY(m_dm->qrDvc.isOpen());
}

void TestBackupUi::settingsAreKept()
{
    const QString folder = QDir(m_store->dir()).filePath(u"auto"_s);
    whenModal<QDialog>([this, folder](QDialog *dlg) {
        QCOMPARE(dlg->objectName(), u"dlgBackupSettings"_s);
        auto *keep = dlg->findChild<QSpinBox *>(u"seKeep"_s);
        auto *on = dlg->findChild<QCheckBox *>(u"cbAuto"_s);
        auto *edFolder = dlg->findChild<QLineEdit *>(u"edFolder"_s);
        // These are the defaults: 14 copies, switched on, in a folder named `backup`.
        QCOMPARE(keep->value(), 14);
        QVERIFY(on->isChecked());
        QVERIFY(edFolder->text().endsWith(u"backup"_s));
        if (!m_shots.isEmpty())
            dlg->grab().save(QDir(m_shots).filePath(u"backup-settings.png"_s));
        QTest::mouseClick(on, Qt::LeftButton);
        QTest::mouseClick(edFolder, Qt::LeftButton);
        // Selecting the old path first makes the typed one replace it.
        QTest::keyClick(edFolder, Qt::Key_A, Qt::ControlModifier);
        // Typed with the platform's separators, whereas the comparison at the end expects the
        // forward slashes Qt uses.
        gui::typeText(edFolder, QDir::toNativeSeparators(folder));
        keep->setFocus();
        // With 14 selected the key 5 gives 5; otherwise the digit would be added to the old
        // number.
        keep->selectAll();
        QTest::keyClick(keep, Qt::Key_5);
        QTest::keyClick(keep, Qt::Key_Return);
    });
    chooseInMenu("miBackupAuto");
    const TBackupUi::Settings s = m_main->backup()->settings();
    QVERIFY(!s.enabled);
    QCOMPARE(s.keep, 5);
    QCOMPARE(s.folder, folder);
}

void TestBackupUi::closingCopyOncePerDay_data()
{
    QTest::addColumn<QList<int>>("days");   // the day of each close, from 17.12.2026
    QTest::addColumn<bool>("folderIsFile"); // the copies' folder cannot be made
    // Copies made by the closes, without the older one the test puts there itself.
    QTest::addColumn<int>("copies");
    QTest::newRow("two closes the same day") << QList<int>{0, 0} << false << 1;
    // Closes on the 17th, again on the 17th and on the 18th: the second adds nothing, so two
    // copies are made.
    QTest::newRow("the next day another") << QList<int>{0, 0, 1} << false << 2;
    QTest::newRow("no folder: said, closes anyway") << QList<int>{0} << true << 0;
}

// The copy made on closing for good: once a day, never in the way of the close.
void TestBackupUi::closingCopyOncePerDay()
{
    QFETCH(QList<int>, days);
    QFETCH(bool, folderIsFile);
    QFETCH(int, copies);
    const QString folder = QDir(m_store->dir()).filePath(u"auto"_s);
    TBackupUi::Settings s;
    s.folder = folder;
    // More than the three copies a row could ever leave here, so the old one must not be cleared
    // away.
    s.keep = 14;
    m_main->backup()->saveSettings(s);
    QDir().mkpath(folder);
    // A copy from an earlier day must not pass for today's.
    QFile old(QDir(folder).filePath(u"fxbn-2026-12-01-100000."_s + copyExt()));
    QVERIFY(QFile::copy(m_store->file(), old.fileName()));
    // A plain file takes the folder's name, so the folder cannot be created. The old copy goes
    // first because rmdir removes only an empty folder.
    if (folderIsFile) {
        QVERIFY(old.remove());
        QVERIFY(QDir().rmdir(folder));
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    int quits = 0;
    // Counts the quits instead of ending the test program, and hooks in the copy made on closing.
    Application::quitWhenClosed(
        m_main.get(), [&quits] { ++quits; }, [this] { m_main->backup()->closingCopy(); });
    for (int i = 0; i < days.size(); ++i) {
        // The seconds follow the loop, 18:00:00 and then 18:00:01, so a second copy on the same
        // day would get a name of its own and be counted, not hidden by overwriting the first.
        m_now = QDateTime(QDate(2026, 12, 17).addDays(days[i]), QTime(18, 0, i));
        if (folderIsFile)
            m_dialogs->expect(fb::MsgResult::Ok, u"Автоматическая резервная копия не сделана."_s);
        m_main->show();
        m_main->close();
        // One quit for each close, also when the copy failed. The quit may arrive through the
        // event loop, hence the waiting form.
        QTRY_COMPARE(quits, i + 1);
        QVERIFY(!m_wait->isVisible());
    }
    if (folderIsFile) {
        QVERIFY(QFileInfo(folder).isFile());
        return;
    }
    QStringList made = StoreBackup::copies(folder, copyExt());
    made.removeAll(u"fxbn-2026-12-01-100000."_s + copyExt());
    QCOMPARE(made.size(), copies);
    // The 18:00:00 copy comes from the first close, so a later close that day neither replaced nor
    // removed it.
    QVERIFY(made.contains(u"fxbn-2026-12-17-180000."_s + copyExt()));
    QVERIFY(QFileInfo::exists(old.fileName())); // older copies within the count stay
}

QTEST_MAIN(TestBackupUi)
#include "tst_backupui.moc"
