/*
 * Shows how start-up is getting on while no event loop is running. SplashScreen holds at most one
 * TfrmSplh: ShowSplash makes it when there is none, SetSplashText changes its line of text and
 * CloseSplash frees it. Each text change ends in paintNow, which needs the window to exist.
 */
#include "app/frm_Splh.h"
#include "ui_frm_Splh.h"

#include <QCoreApplication>
#include <QScreen>

TfrmSplh::TfrmSplh(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TfrmSplh>())
{
    ui->setupUi(this);
    setFixedSize(300, 87);

    QFont nameFont = font();
    nameFont.setPixelSize(13);
    nameFont.setBold(true);
    ui->lbAppNm->setFont(nameFont);
    ui->lbAppNm->setShadowColor(palette().color(QPalette::Dark));

    QFont descFont = font();
    descFont.setItalic(true);
    ui->lbAppDesc->setFont(descFont);

    // For the 300x87 window rect().center() is (149, 43); with a screen centre of (959, 519) it
    // moves to (810, 476).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmSplh::~TfrmSplh() = default;

void TfrmSplh::setTexts(const QString &caption, const QString &desc, const QIcon &icon)
{
    // The window's title is the program's name too (a task bar may show it).
    setWindowTitle(caption);
    ui->lbAppNm->setText(caption);
    ui->lbAppDesc->setText(desc);
    // A null icon leaves the picture already shown.
    if (!icon.isNull())
        ui->imLogo->setPixmap(icon.pixmap(ui->imLogo->size(), devicePixelRatioF()));
}

void TfrmSplh::setText(const QString &text)
{
    ui->pnlTxt->setText(text);
}

QString TfrmSplh::text() const
{
    return ui->pnlTxt->text();
}

SplashScreen::SplashScreen() = default;
SplashScreen::~SplashScreen() = default;

void SplashScreen::ShowSplash(const QString &caption, const QString &text, const QString &desc, const QIcon &icon)
{
    if (!m_frm)
        m_frm = std::make_unique<TfrmSplh>();
    if (!caption.isEmpty())
        m_frm->setTexts(caption, desc, icon);
    m_frm->setText(text);
    if (!m_frm->isVisible())
        m_frm->show();
    paintNow();
}

void SplashScreen::SetSplashText(const QString &text)
{
    // Without a window, before ShowSplash or after CloseSplash, the call does nothing.
    if (!m_frm)
        return;
    m_frm->setText(text);
    paintNow();
}

void SplashScreen::CloseSplash()
{
    if (!m_frm)
        return;
    m_frm->close();
    m_frm.reset();
}

// The next start-up step blocks the event loop, so the text must reach the screen now.
void SplashScreen::paintNow()
{
    // repaint draws at once instead of queueing a paint event; processEvents then handles what the
    // window system has pending, along with other waiting events.
    m_frm->repaint();
    QCoreApplication::processEvents();
}
