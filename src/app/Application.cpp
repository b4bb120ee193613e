#include "app/Application.h"

#include "app/Waitfrm.h"
#include "app/frm_About.h"
#include "app/frm_Auth.h"
#include "app/frm_Splh.h"
#include "desk/frm_Main.h"
#include "platform/db/DbError.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/MessageBoxDialogs.h"
#include "platform/widgets/QtDesktopShell.h"
#include "refbooks/frm_HdBk.h"
#include "users/frm_usrs.h"
#include "platform/widgets/Resources.h"
#include "store/frm_DM.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <memory>

namespace {

const QString AppTitle = QStringLiteral("Fixbench");

// Everything that lives for the whole run, destroyed in reverse order of creation.
struct Objects {
    LoginState login;
    fb::MessageBoxDialogs dialogs;
    fb::ImgLst img;
    fb::QtDesktopShell shell;
    std::unique_ptr<TDM> DM;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmWait> frmWait;
    std::unique_ptr<TfrmAbout> frmAbout;
    std::unique_ptr<TfrmAuth> frmAuth;
    std::unique_ptr<TfrmHdBk> frmHdBk;
    std::unique_ptr<TfrmUsrs> frmUsrs;

    ~Objects()
    {
        // Windows go first, in reverse order of creation: they hold the data module's sets by reference.
        frmUsrs.reset();
        frmHdBk.reset();
        frmAuth.reset();
        frmAbout.reset();
        frmWait.reset();
        frmMain.reset();
        DM.reset();
    }
};

} // namespace

int Application::run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    fb::initResources();
    QApplication::setWindowIcon(fb::ImgLst::appIcon());

    const QString DBPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fxbn.sdb"));
    Objects o;
    if (!QFileInfo(DBPath).isFile()) {
        o.dialogs.messageBox(fb::MsgKind::Warning, QStringLiteral("База данных не найдена."), fb::MsgButtons::Ok,
                             AppTitle);
        return 0;
    }

    SplashScreen splash;
    splash.ShowSplash(AppTitle, QStringLiteral("Инициализация..."), QStringLiteral("ПО для мастерской."),
                      fb::ImgLst::appIcon());

    o.DM = std::make_unique<TDM>(o.login, o.dialogs);
    o.DM->DBPath = DBPath;
    o.DM->DB.busyHandler = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    if (o.DM->DB.isConnected())
        o.dialogs.showMessage(QStringLiteral("DB is ACTIVE status!!!"));

    splash.SetSplashText(QStringLiteral("Подключение к базе данных..."));
    try {
        o.DM->CloseDatabase();
        o.DM->OpenDatabase();
    } catch (const fb::ExitRequest &) {
        return 0;
    } catch (const fb::DbError &e) {
        o.dialogs.messageBox(fb::MsgKind::Warning,
                             QStringLiteral("Не удалось открыть базу данных:\n%1\n\n%2")
                                 .arg(QDir::toNativeSeparators(DBPath), e.message()),
                             fb::MsgButtons::Ok, AppTitle);
        return 0;
    }

    splash.SetSplashText(QStringLiteral("Завершение запуска..."));
    o.frmMain = std::make_unique<TfrmMain>(*o.DM, o.dialogs, o.login, o.img);
    o.frmWait = std::make_unique<TfrmWait>();
    o.frmAbout = std::make_unique<TfrmAbout>(o.dialogs, o.shell, o.frmMain.get());
    o.frmAuth = std::make_unique<TfrmAuth>(*o.DM, o.dialogs, o.login);
    o.frmHdBk = std::make_unique<TfrmHdBk>(o.dialogs, o.img, o.frmMain.get());
    o.frmUsrs = std::make_unique<TfrmUsrs>(*o.DM, o.dialogs, o.login, o.img, o.frmMain.get());
    o.frmMain->setWindows({o.frmWait.get(), o.frmAbout.get(), o.frmAuth.get(), o.frmHdBk.get(), o.frmUsrs.get()});
    o.dialogs.setParentWindow(o.frmMain.get());
    splash.CloseSplash();

    // Giving up the login at start ends the program without a question.
    o.login.CurUsrNm = o.frmAuth->ShowLogin();
    if (o.login.CurUsrNm.isEmpty())
        return 0;
    o.login.applyAdminRule();
    o.frmMain->ApplyUsrPrm();

    // Centred on the desktop at its design size.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = o.frmMain->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        o.frmMain->move(r.topLeft());
    }
    o.frmMain->show();
    struct QuitOnClose : QObject {
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Close)
                QCoreApplication::quit();
            return false;
        }
    } quitOnClose;
    o.frmMain->installEventFilter(&quitOnClose);
    return app.exec();
}
