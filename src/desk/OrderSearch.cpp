/*
 * Turns typing into a delayed order search and shows the rows in a panel laid over the host
 * window. A text change restarts the timer; its timeout, or Return, leads to runSearch, which
 * fills the model and records the text in m_searched. That string ties the rows to the text:
 * Return in the box and activate use them only while it equals what the box holds. Arrow keys move
 * the list's current row while the focus stays in the box, and keys and clicks alike end in
 * choose, which emits orderChosen.
 */
#include "desk/OrderSearch.h"

#include "desk/OrderListModel.h"
#include "platform/widgets/Guard.h"
#include "store/frm_DM.h"
#include "ui_OrderSearch.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>

using Col = TOrderListModel::Col;

namespace {

// Also sets the page step: Page Up and Page Down move by 13, one less than a full page.
constexpr int ShownRows = 14; // rows the drop-down shows before it scrolls

} // namespace

TOrderSearch::TOrderSearch(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *host)
    : QLineEdit(host), ui(std::make_unique<Ui::TOrderSearchPanel>()), m_dm(dm), m_dialogs(dialogs), m_host(host),
      m_panel(new QFrame(host)),
      m_model(new TOrderListModel(img, {Col::Dt, Col::N, Col::Sts, Col::Device, Col::Client, Col::Phone}, this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("edFndAll"));
    setPlaceholderText(QStringLiteral("№, телефон, сер. №, клиент, модель, e-mail"));
    setToolTip(QStringLiteral("Найти устройство во всех статусах (Ctrl+F)..."));
    setClearButtonEnabled(true);
    addAction(QIcon(QStringLiteral(":/icons/search.svg")), QLineEdit::LeadingPosition);
    setMinimumWidth(320);
    setMaximumWidth(420);

    ui->setupUi(m_panel);
    m_panel->setAutoFillBackground(true);
    m_panel->hide();
    ui->dbgFndAll->setModel(m_model);
    ui->dbgFndAll->setItemDelegate(new TMatchDelegate(ui->dbgFndAll));
    ui->dbgFndAll->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->dbgFndAll->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->dbgFndAll->setIconSize(QSize(16, 16));
    ui->dbgFndAll->header()->setStretchLastSection(false);
    ui->dbgFndAll->header()->setSectionsMovable(false);
    // One width for each column given to the model, in the same order. Column 3, the device, is
    // then stretched, so its 230 gives way to the space left over.
    const int widths[] = {80, 60, 150, 230, 190, 130};
    for (int c = 0; c < int(std::size(widths)); ++c)
        ui->dbgFndAll->setColumnWidth(c, widths[c]);
    ui->dbgFndAll->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    ui->dbgFndAll->installEventFilter(this);
    host->installEventFilter(this); // the drop-down follows the window's size

    m_timer->setObjectName(QStringLiteral("tmFndAll"));
    // Each start() begins the pause anew, so five keys typed 100 ms apart cause one search, 250 ms
    // after the last.
    m_timer->setSingleShot(true);
    m_timer->setInterval(PauseMs);
    connect(this, &QLineEdit::textChanged, this, &TOrderSearch::edFndAllChange);
    connect(m_timer, &QTimer::timeout, this, &TOrderSearch::tmFndAllTimer);
    connect(ui->dbgFndAll, &QAbstractItemView::clicked, this, &TOrderSearch::dbgFndAllClick);
    connect(new QShortcut(QKeySequence::Find, host), &QShortcut::activated, this, &TOrderSearch::activate);
    // The drop-down goes away with the focus, as a combo box's list does.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now != this && !(now && m_panel->isAncestorOf(now)))
            hidePanel();
    });
}

TOrderSearch::~TOrderSearch() = default;

void TOrderSearch::typeIn(const QString &text)
{
    // Focus comes first: a line edit selects its text on shortcut focus, so with the text set
    // earlier the next key would replace it.
    setFocus(Qt::ShortcutFocusReason);
    setText(text);
}

void TOrderSearch::activate()
{
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
    if (!text().trimmed().isEmpty() && m_searched == text())
        showPanel();
}

void TOrderSearch::edFndAllChange()
{
    if (text().trimmed().isEmpty()) {
        m_timer->stop();
        m_searched.clear();
        m_model->setOrders({});
        hidePanel();
        return;
    }
    m_timer->start();
}

void TOrderSearch::tmFndAllTimer()
{
    runSearch();
}

void TOrderSearch::runSearch()
{
    // When Return got here before the timeout, the pending timer would run the same search again.
    m_timer->stop();
    const QString typed = text();
    bool more = false;
    std::vector<TOrderFind::Order> found;
    // After a failure the old rows and m_searched stay as a pair, so Return does not take old rows
    // for new text.
    if (!fb::guard(m_dialogs, [&] { found = TOrderFind(m_dm.DB).find(typed, &more); }))
        return;
    m_searched = typed;
    m_model->setOrders(std::move(found));
    if (m_model->rowCount() > 0)
        ui->dbgFndAll->setCurrentIndex(m_model->index(0, 0));
    if (m_model->rowCount() == 0)
        ui->lbFndAll->setText(QStringLiteral("Ничего не найдено"));
    else if (more)
        ui->lbFndAll->setText(
            QStringLiteral("Показаны первые %1. Уточните поиск, чтобы увидеть остальные.").arg(TOrderFind::ScreenRows));
    ui->lbFndAll->setVisible(m_model->rowCount() == 0 || more);
    ui->dbgFndAll->setVisible(m_model->rowCount() > 0);
    if (window()->focusWidget() == this) // the user is still in the box
        showPanel();
}

void TOrderSearch::showPanel()
{
    const int rows = std::min(m_model->rowCount(), ShownRows);
    int height = 6;
    if (rows > 0)
        height += ui->dbgFndAll->header()->sizeHint().height() + rows * ui->dbgFndAll->sizeHintForRow(0) + 6;
    // Asks whether the label would show with its panel; isVisible() would be false while the panel
    // is still hidden.
    if (ui->lbFndAll->isVisibleTo(m_panel))
        height += ui->lbFndAll->sizeHint().height();
    const QPoint at = mapTo(m_host, QPoint(0, this->height() + 2));
    const int width = std::min(860, m_host->width() - 8);
    // Keeps the panel 4 pixels inside the host: with a host 1000 wide and the box at 700, the
    // width is 860 and left becomes 136.
    const int left = std::clamp(at.x(), 4, std::max(4, m_host->width() - width - 4));
    m_panel->setGeometry(left, at.y(), width, std::min(height, m_host->height() - at.y() - 4));
    m_panel->show();
    m_panel->raise();
}

void TOrderSearch::hidePanel()
{
    // The rows and m_searched are kept, so activate can show them again without a search.
    m_panel->hide();
}

void TOrderSearch::moveSelection(int by)
{
    const int n = m_model->rowCount();
    if (n == 0)
        return;
    // With the panel hidden, the first key only brings it back; the current row stays.
    if (!m_panel->isVisible()) {
        showPanel();
        return;
    }
    // Stops at the ends: of 20 rows, Page Down from row 10 gives 23, cut to 19.
    const int row = std::clamp(ui->dbgFndAll->currentIndex().row() + by, 0, n - 1);
    ui->dbgFndAll->setCurrentIndex(m_model->index(row, 0));
}

void TOrderSearch::choose(int row)
{
    const TOrderFind::Order *o = m_model->order(row);
    if (!o)
        return;
    // Copied before the signal, since a slot may change the model's rows that o points to.
    const qint64 id = o->id;
    const int sts = o->sts;
    hidePanel();
    Q_EMIT orderChosen(id, sts);
}

void TOrderSearch::dbgFndAllClick(const QModelIndex &index)
{
    choose(index.row());
}

void TOrderSearch::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A scanner's Return comes before the pause is over: the search runs now.
        if (m_timer->isActive() || m_searched != text())
            runSearch();
        // Checked again because the search may have failed. With no current row, -1 becomes the
        // first row.
        if (m_searched == text() && m_model->rowCount() > 0)
            choose(std::max(0, ui->dbgFndAll->currentIndex().row()));
        return;
    case Qt::Key_Down:
        moveSelection(1);
        return;
    case Qt::Key_Up:
        moveSelection(-1);
        return;
    case Qt::Key_PageDown:
        moveSelection(ShownRows - 1);
        return;
    case Qt::Key_PageUp:
        moveSelection(1 - ShownRows);
        return;
    case Qt::Key_Escape:
        // The first Escape closes the panel, the next clears the text, which also empties the rows
        // through edFndAllChange.
        if (m_panel->isVisible())
            hidePanel();
        else
            clear();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

bool TOrderSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_panel->isVisible())
        showPanel();
    // After a click the list has the focus, so keyPressEvent of the box no longer sees these keys.
    if (watched == ui->dbgFndAll && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose(ui->dbgFndAll->currentIndex().row());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hidePanel();
            setFocus();
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
