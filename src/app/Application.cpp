/*
 * Starts the program, keeps it running and takes it down. run checks the configuration and the
 * database file, then goes through two guarded steps: openStore builds the data modules, and the
 * second step builds the windows on them and asks for the login. Both fill one Objects value on
 * run's stack, which the windows also use as the interface for opening each other, so it has to
 * outlive the event loop. A login given up returns before that loop begins. After that,
 * quitWhenClosed ends the program once the main window has really closed.
 */
#include "app/Application.h"

#include "app/frm_About.h"
#include "app/frm_Auth.h"
#include "app/frm_Splh.h"
#include "desk/BackupUi.h"
#include "desk/DeskWindows.h"
#include "desk/TMCPicker.h"
#include "desk/frm_Main.h"
#include "platform/db/DbError.h"
#include "platform/report/designer/TemplateDesigner.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/MessageBoxDialogs.h"
#include "platform/widgets/QtDesktopShell.h"
#include "platform/widgets/Resources.h"
#include "platform/widgets/frm_Wait.h"
#include "refbooks/BookOpener.h"
#include "refbooks/frm_HdBk.h"
#include "refbooks/frm_SelRecInHB.h"
#include "refbooks/frm_TreeHB.h"
#include "reports/PreviewViewer.h"
#include "reports/RdmSelect.h"
#include "reports/core/frm_RDM.h"
#include "reports/designer/RptDesignerNames.h"
#include "reports/frm_Prn.h"
#include "store/StoreConfig.h"
#include "store/frm_DM.h"
#include "users/frm_usrs.h"
#include "warehouse/frm_TMCSel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <memory>
#include <new>

namespace {

const QString AppTitle = QStringLiteral("Fixbench");

// Everything that lives for the whole run, destroyed in reverse order of creation.
// The main window reaches the windows it opens through it; those that are the main
// window's children are made after it and looked up when they are opened.
struct Objects : DeskWindows, BookOpener, TMCPicker {
    // These four are plain values declared ahead of the pointers, so they exist before anything is
    // built with references to them and are destroyed after the destructor's body has reset every
    // window.
    LoginState login;
    fb::MessageBoxDialogs dialogs;
    fb::ImgLst img;
    fb::QtDesktopShell shell;
    // The pointers start out null and are filled by openStore and makeWindows. A start that stops
    // halfway leaves the later ones null, which the resets in the destructor accept.
    std::unique_ptr<TDM> DM;
    std::unique_ptr<PreviewViewer> viewer;
    std::unique_ptr<TRDM> RDM;
    std::unique_ptr<TfrmWait> frmWait;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmAbout> frmAbout;
    std::unique_ptr<TfrmAuth> frmAuth;
    std::unique_ptr<TfrmHdBk> frmHdBk;
    std::unique_ptr<TfrmUsrs> frmUsrs;
    std::unique_ptr<TfrmTreeHB> frmTreeHB;
    std::unique_ptr<TfrmTMCSel> frmTMCSel;
    std::unique_ptr<TfrmPrn> frmPrn;
    std::unique_ptr<TfrmSelRecInHB> frmSelRecInHB;
    std::unique_ptr<fb::report::TemplateDesigner> designer;

    // The overrides dereference their pointers without a test, so each may be called only after
    // its target exists. The main window receives this object while most of the windows are still
    // null, and must not open them from its constructor.
    fb::WaitWindow &waitWindow() override { return *frmWait; }
    BookOpener &books() override { return *this; }
    TMCPicker &tmcPicker() override { return *this; }
    fb::DesktopShell &desktopShell() override { return shell; }
    void ShowAbout() override { frmAbout->exec(); }
    QString ShowLogin() override { return frmAuth->ShowLogin(); }
    void ShowUsrs(fb::RecordSet &set, const QString &prmField) override { frmUsrs->ShowUsrs(set, prmField); }
    void ShowPrn() override { frmPrn->exec(); }
    void clearReport() override { RDM->lrp.clear(); }
    fb::report::TemplateDesigner &templateDesigner() override { return *designer; }
    QVariant ShowHdBk(TDM &dm, const BookDesc &book, BookMode mode) override
    {
        return frmHdBk->ShowHdBk(dm, book, mode);
    }
    int ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID) override
    {
        return frmTreeHB->ShowTreeHB(dm, book, CurrentID);
    }
    int ShowTMCSel(int &SelTMC, double &SelQnt, fb::Money &SelPrc) override
    {
        return frmTMCSel->ShowTMCSel(SelTMC, SelQnt, SelPrc);
    }

    ~Objects() override
    {
        // Windows go first, in reverse order of creation: they hold the data module's sets by reference.
        designer.reset();
        frmSelRecInHB.reset();
        frmPrn.reset();
        frmTMCSel.reset();
        frmTreeHB.reset();
        frmUsrs.reset();
        frmHdBk.reset();
        frmAuth.reset();
        frmAbout.reset();
        // The windows parented to the main window are gone by now. A QWidget deletes the children
        // it still has, so resetting it earlier would make the unique_ptrs above delete them a
        // second time.
        frmMain.reset();
        frmWait.reset();
        // The report module was built on both the viewer and the data module, so it goes before
        // them.
        RDM.reset();
        viewer.reset();
        DM.reset();
    }
};

// The data module and the report data module on the store the configuration names.
void openStore(Objects &o, SplashScreen &splash, const StoreConfig &store, const QString &DBPath)
{
    o.DM = std::make_unique<TDM>(o.login, o.dialogs);
    store.applyTo(*o.DM, DBPath);
    // Qt keeps override cursors on a stack: each call with true needs its own call with false, or
    // the wait cursor stays.
    o.DM->DB.busyHandler = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    if (o.DM->DB.isConnected())
        o.dialogs.showMessage(QStringLiteral("DB is ACTIVE status!!!"));

    splash.SetSplashText(QStringLiteral("Подключение к базе данных..."));
    o.DM->CloseDatabase();
    o.DM->OpenDatabase();
    // The viewer comes first because the report module is constructed with a reference to it.
    o.viewer = std::make_unique<PreviewViewer>(o.dialogs);
    o.RDM = std::make_unique<TRDM>(*o.DM, o.dialogs, *o.viewer);
}

// The main window and the windows it opens; it reaches them through the objects.
void makeWindows(Objects &o)
{
    // Made before the others because frmTMCSel takes a reference to it.
    o.frmWait = std::make_unique<TfrmWait>();
    o.frmMain = std::make_unique<TfrmMain>(*o.DM, o.dialogs, o.login, o.img, o);
    o.frmAbout = std::make_unique<TfrmAbout>(o.dialogs, o.shell, o.frmMain.get());
    // This one has no parent: it is shown at start while the main window is still hidden.
    o.frmAuth = std::make_unique<TfrmAuth>(*o.DM, o.dialogs, o.login);
    o.frmHdBk = std::make_unique<TfrmHdBk>(o.dialogs, o.img, o.frmMain.get());
    o.frmUsrs = std::make_unique<TfrmUsrs>(*o.DM, o.dialogs, o.login, o.img, o.frmMain.get());
    o.frmTreeHB = std::make_unique<TfrmTreeHB>(o.dialogs, o.img, o.frmMain.get());
    o.frmTMCSel = std::make_unique<TfrmTMCSel>(*o.DM, o.dialogs, o.img, *o.frmWait, o, o.frmMain.get());
    o.frmPrn = std::make_unique<TfrmPrn>(*o.RDM, o.dialogs, o.img, o.frmMain.get());
    o.frmSelRecInHB = std::make_unique<TfrmSelRecInHB>(o.frmMain.get());
    // RDM dates from openStore, while the window it picks records in was made just above, so the
    // two can be joined only here.
    o.RDM->setSelectRecords(selectRecordsIn(*o.frmSelRecInHB));
    o.designer = std::make_unique<fb::report::TemplateDesigner>(o.dialogs, o.frmMain.get());
    o.designer->setNames(rptDesignerNames());
}

// Centred on the desktop at its design size.
void centreOnScreen(QWidget &w)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // With an available area of 1920x1040 at the origin and a 1000x700 frame, the centre is
        // (959, 519) and the top left corner lands at (460, 170). With no primary screen the
        // window stays where it is.
        QRect r = w.frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w.move(r.topLeft());
    }
}

} // namespace

// Every early return gives 0, so a failed start and a login given up have the same exit code;
// otherwise the code comes from the event loop.
int Application::run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    // Otherwise Qt could end the event loop by itself when the last window closes, without waiting
    // for the closing copy that quitWhenClosed runs first.
    QApplication::setQuitOnLastWindowClosed(false);
    loadQtTranslations();
    fb::initResources();
    QApplication::setWindowIcon(fb::ImgLst::appIcon());

    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString DBPath = QDir(exeDir).filePath(QStringLiteral("fxbn.sdb"));
    const StoreConfig store = StoreConfig::read(exeDir);
    // Declared after app, so it is destroyed before it: widgets must not outlive the QApplication.
    Objects o;
    const QString connectFailure = QStringLiteral("Ошибка подключения к БД.");
    if (!store.problem.isEmpty()) {
        o.dialogs.messageBox(fb::MsgKind::Warning, connectFailure + QStringLiteral("\n\n") + store.problem,
                             fb::MsgButtons::Ok, AppTitle);
        return 0;
    }
    // Only a local store has a file to look for; with a server the path is not checked.
    if (!store.server && !QFileInfo(DBPath).isFile()) {
        o.dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("База данных не найдена."), fb::MsgButtons::Ok,
                             AppTitle);
        return 0;
    }

    // Declared after the objects, so an early return frees the splash window before them.
    SplashScreen splash;
    splash.ShowSplash(AppTitle, QStringLiteral("Инициализация..."), QStringLiteral("ПО для мастерской."),
                      fb::ImgLst::appIcon());

    // A server that cannot be reached is told as a store that cannot be opened, with the reason.
    const QString openFailure =
        store.server ? connectFailure
                     : QStringLiteral("Не удалось открыть базу данных:\n%1").arg(QDir::toNativeSeparators(DBPath));
    const bool opened = startupStep(o.dialogs, openFailure, [&] { openStore(o, splash, store, DBPath); });
    if (!opened)
        return 0;

    // Kept apart from the step's result: giving up the login leaves the lambda normally, and
    // startupStep then returns true.
    bool loggedIn = false;
    const bool started = startupStep(o.dialogs, QStringLiteral("Не удалось запустить программу."), [&] {
        splash.SetSplashText(QStringLiteral("Завершение запуска..."));
        makeWindows(o);
        o.dialogs.setParentWindow(o.frmMain.get());
        // The splash stays on top of other windows in the middle of the screen, so it has to go
        // before the login window appears.
        splash.CloseSplash();

        // Giving up the login at start ends the program without a question.
        o.login.CurUsrNm = o.frmAuth->ShowLogin();
        if (o.login.CurUsrNm.isEmpty())
            return;
        // ShowLogin has loaded the user's settings, but leaves the name and this rule to its
        // caller. Both are settled before the main window applies the settings.
        o.login.applyAdminRule();
        o.frmMain->ApplyUsrPrm();

        centreOnScreen(*o.frmMain);
        o.frmMain->show();
        loggedIn = true;
    });
    if (!started || !loggedIn)
        return 0;

    // Set up only after the login. The captured pointer stays valid because the filter holding the
    // lambda is a child of that same window.
    quitWhenClosed(o.frmMain.get(), &QCoreApplication::quit,
                   [main = o.frmMain.get()] { main->backup()->closingCopy(); });
    return app.exec();
}

void Application::quitWhenClosed(QWidget *window, std::function<void()> quit, std::function<void()> atClose)
{
    // Looked at once the close has been handled: the window may refuse it, keeping
    // what was typed, and then the program goes on.
    struct QuitOnClose : QObject {
        QuitOnClose(QObject *parent, std::function<void()> f, std::function<void()> before)
            : QObject(parent), quit(std::move(f)), atClose(std::move(before))
        {
        }
        bool eventFilter(QObject *watched, QEvent *e) override
        {
            if (e->type() == QEvent::Close) {
                auto *w = static_cast<QWidget *>(watched);
                // A zero timer fires after the current event has been handled. With the filter as
                // its context, it is dropped if the window, and the filter with it, is deleted
                // first.
                QTimer::singleShot(0, this, [this, w] {
                    if (w->isVisible())
                        return;
                    // atClose may be left empty, and calling an empty std::function throws. It
                    // runs before quit, while the event loop is still alive.
                    if (atClose)
                        atClose();
                    quit();
                });
            }
            // Returning true would swallow the event, and the window could neither close nor
            // refuse to.
            return false;
        }
        std::function<void()> quit;
        std::function<void()> atClose;
    };
    // The window becomes the filter's parent and so frees it.
    window->installEventFilter(new QuitOnClose(window, std::move(quit), std::move(atClose)));
}

bool Application::loadQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // Owned by the application object, so it lives exactly as long as the texts it answers for.
    auto *qt = new QTranslator(app);
    if (!qt->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        qWarning("Qt's Russian translations (qtbase_ru) are not installed; Qt's own dialogs stay in English");
        // Without this the unused translator would stay a child of the application until the end.
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

// Only a step that returns normally gives true. A thrown fb::ExitRequest ends start-up silently;
// anything else becomes a reason below the failure text. Running out of memory in the second step,
// for example, shows "Не удалось запустить программу.", a blank line and "Недостаточно памяти.".
bool Application::startupStep(fb::Dialogs &dialogs, const QString &failure, const std::function<void()> &step)
{
    QString reason;
    try {
        step();
        return true;
    } catch (const fb::ExitRequest &) {
        return false;
    } catch (const fb::DbError &e) {
        reason = e.message();
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler must stand before the general one
        // to be reached.
        reason = QStringLiteral("Недостаточно памяти.");
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("Неизвестная ошибка.");
    }
    // Showing the message must not throw out of start-up either.
    try {
        dialogs.messageBox(fb::MsgKind::Warning, failure + QStringLiteral("\n\n") + reason, fb::MsgButtons::Ok,
                           AppTitle);
    } catch (...) {
    }
    return false;
}
