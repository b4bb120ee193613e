/*
 * Runs the About window. The constructor does the styling once, while the version and the address
 * are written at each show, so a reused window picks up a changed ini file. The address label is
 * made into a link by hand: eventFilter turns a left click on it into lbURLClick, which opens the
 * label's text through the shell and reports a failure in a message box.
 */
#include "app/frm_About.h"
#include "ui_frm_About.h"

#include "platform/ui/DesktopShell.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSettings>
#include <QStyle>

namespace {
constexpr int kWidth = 307;
constexpr int kHeight = 290;
} // namespace

TfrmAbout::TfrmAbout(fb::Dialogs &dialogs, fb::DesktopShell &shell, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAbout>()), m_dialogs(dialogs), m_shell(shell)
{
    ui->setupUi(this);
    setFixedSize(kWidth, kHeight);
    // The icon is asked for in the label's size and the screen's pixel ratio, which keeps it sharp
    // on scaled displays.
    ui->Image1->setPixmap(fb::ImgLst::appIcon().pixmap(ui->Image1->size(), devicePixelRatioF()));
    ui->btOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    QFont title = ui->Label3->font();
    title.setBold(true);
    title.setPixelSize(16);
    ui->Label3->setFont(title);

    // A link: link colour, underlined, a hand over it; a long address wraps after a '/'.
    QFont link = ui->lbURL->font();
    link.setUnderline(true);
    ui->lbURL->setFont(link);
    QPalette pal = ui->lbURL->palette();
    // Taken from the palette, so the link follows the colour scheme in use.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    ui->lbURL->setPalette(pal);
    ui->lbURL->setCursor(Qt::PointingHandCursor);
    ui->lbURL->setWordWrap(true);
    ui->lbURL->installEventFilter(this);

    connect(ui->btOk, &QPushButton::clicked, this, &TfrmAbout::btOkClick);
}

TfrmAbout::~TfrmAbout() = default;

QString TfrmAbout::homePage()
{
    const QSettings settings(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixbench.ini")),
                             QSettings::IniFormat);
    // Trimming makes a value of blanks count as unset, so it too falls back to the built-in
    // address.
    const QString address = settings.value(QStringLiteral("HomePage")).toString().trimmed();
    return address.isEmpty() ? QStringLiteral(FIXBENCH_HOME_URL) : address;
}

void TfrmAbout::showEvent(QShowEvent *event)
{
    // The texts are set before the base class handles the show.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmAbout::FormShow()
{
    ui->lbVer->setText(QStringLiteral(FIXBENCH_VERSION));
    ui->lbURL->setText(homePage());
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbURL && event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        // The label still gets the release when the button was pressed on it and the mouse then
        // dragged away. A position such as x = -5 lies outside its rectangle, so that opens
        // nothing.
        if (me->button() == Qt::LeftButton && ui->lbURL->rect().contains(me->position().toPoint())) {
            lbURLClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::lbURLClick()
{
    fb::guard(m_dialogs, [this] {
        QString reason;
        // fromUserInput also accepts an address written without a scheme.
        if (m_shell.openUrl(QUrl::fromUserInput(ui->lbURL->text()), reason))
            return;
        m_dialogs.messageBox(fb::MsgKind::Warning,
                             QStringLiteral("Не удалось открыть ссылку.\n\rСистема сообщает об ошибке: ") + reason +
                                 QStringLiteral("."),
                             fb::MsgButtons::Ok);
    });
}

void TfrmAbout::btOkClick()
{
    accept();
}
