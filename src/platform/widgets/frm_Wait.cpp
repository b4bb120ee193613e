#include "platform/widgets/frm_Wait.h"
#include "ui_frm_Wait.h"

#include "platform/dataset/CutUtf8.h"
#include "platform/ui/ImgLst.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kWidth = 231;
constexpr int kDesignHeight = 70;
constexpr int kShownHeight = 75;
constexpr int kMaxTextBytes = 255;
constexpr QRect kTextRect(44, 7, 181, 34);
} // namespace

TfrmWait::TfrmWait(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui(std::make_unique<Ui::TfrmWait>())
{
    ui->setupUi(this);
    ui->ProgressBar->hide();
    ui->lbPr->hide();
    setFixedSize(kWidth, kDesignHeight);
    setFocusPolicy(Qt::StrongFocus);

    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    f.setBold(true);
    ui->lbText->setFont(f);
    ui->lbPr->setFont(f);
    ui->lbText->setShadowColor(palette().color(QPalette::Base));

    ui->Img->setPixmap(fb::ImgLst::waitPicture().pixmap(ui->Img->size(), devicePixelRatioF()));
}

TfrmWait::~TfrmWait() = default;

void TfrmWait::ShowWait(const QString &text)
{
    m_waitShown = true;
    ui->lbText->setText(fb::cutUtf8(text, kMaxTextBytes));
    ui->ProgressBar->hide();
    ui->lbPr->hide();
    setFixedSize(kWidth, kShownHeight);
    fitText();
    if (isVisible()) {
        raise();
    } else {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    activateWindow();
    // The caller blocks the event loop next; paint the text before that. Only the window
    // system's own work runs here: a click or key press waiting in the queue would start
    // another handler in the middle of the one that shows this window, so it waits too.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmWait::HideWait()
{
    m_waitShown = false;
    close();
}

// A text longer than the two lines of the design grows into the free space
// below (the progress bar is never shown) instead of being clipped.
void TfrmWait::fitText()
{
    fb::ShadowLabel *lb = ui->lbText;
    const int needed = lb->heightForWidth(kTextRect.width()) + lb->shadowOffset();
    const int height = qBound(kTextRect.height(), needed, kShownHeight - 4 - kTextRect.top());
    lb->setGeometry(kTextRect.x(), kTextRect.y(), kTextRect.width(), height);
}

QString TfrmWait::text() const
{
    return ui->lbText->text();
}

void TfrmWait::keyPressEvent(QKeyEvent *event)
{
    // Shift+F12 is the way out of a wait window that stays up; nothing else gets through.
    if (event->key() == Qt::Key_F12 && (event->modifiers() & Qt::ShiftModifier)) {
        m_waitShown = false;
        close();
    }
    event->accept();
}

void TfrmWait::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
}

void TfrmWait::FormDeactivate()
{
    if (!m_waitShown)
        return;
    // Take the focus back once the other window has finished activating.
    QTimer::singleShot(0, this, [this] {
        if (m_waitShown && isVisible()) {
            raise();
            activateWindow();
        }
    });
}
