/*
 * Looks up the orders related to the current repair order, lists them in a tree view and reports
 * the chosen one by signal. refresh() takes the key and the matching fields from the record set,
 * queries through TOrderFind and hands the result to the model, whose row count then sets the
 * label and the tab's visibility. A double click and Return both end in dbgDvcHstDblClick(), which
 * only emits orderChosen and leaves the opening to the receiver.
 */
#include "desk/DvcHistory.h"

#include "desk/OrderListModel.h"
#include "platform/dataset/RecordSet.h"
#include "platform/widgets/Guard.h"
#include "store/OrderFind.h"
#include "store/frm_DM.h"
#include "ui_DvcHistory.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QTabWidget>

using Col = TOrderListModel::Col;

TDvcHistory::TDvcHistory(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QTabWidget *tabs)
    : QWidget(tabs), ui(std::make_unique<Ui::TDvcHistory>()), m_dm(dm), m_dialogs(dialogs), m_tabs(tabs),
      m_model(new TOrderListModel(
          img, {Col::Dt, Col::N, Col::Sts, Col::Device, Col::SN, Col::Client, Col::Phone, Col::Works, Col::Sum}, this))
{
    ui->setupUi(this);
    ui->dbgDvcHst->setModel(m_model);
    ui->dbgDvcHst->setItemDelegate(new TMatchDelegate(ui->dbgDvcHst));
    ui->dbgDvcHst->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->dbgDvcHst->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->dbgDvcHst->setIconSize(QSize(16, 16));
    // One width per column, in the order of the Col list given to the model above; a change to
    // that list has to be matched here and in the stretched section below.
    const int widths[] = {80, 60, 150, 200, 110, 170, 130, 260, 90};
    for (int c = 0; c < int(std::size(widths)); ++c)
        ui->dbgDvcHst->setColumnWidth(c, widths[c]);
    ui->dbgDvcHst->header()->setStretchLastSection(false);
    // Section 7, counted from zero, is Col::Works: it takes the spare width, so its 260 above does
    // not hold. The last section's own stretching is off so that the sum keeps its 90.
    ui->dbgDvcHst->header()->setSectionResizeMode(7, QHeaderView::Stretch);
    ui->dbgDvcHst->installEventFilter(this); // Return opens the order as a double click does
    connect(ui->dbgDvcHst, &QAbstractItemView::doubleClicked, this, &TDvcHistory::dbgDvcHstDblClick);
    tabs->addTab(this, QIcon(QStringLiteral(":/icons/history.svg")), QStringLiteral("История"));
    // The tab stays hidden until a refresh() finds something.
    tabs->setTabVisible(tabs->indexOf(this), false);
}

// Defined here because the unique_ptr can destroy the form only where Ui::TDvcHistory is a
// complete type.
TDvcHistory::~TDvcHistory() = default;

void TDvcHistory::refresh()
{
    // Stays empty when there is no stored order or the guarded lookup fails, so the previous
    // order's list is replaced by nothing and the tab hides.
    std::vector<TOrderFind::Order> orders;
    fb::RecordSet &d = m_dm.qrDvc;
    const qint64 id = d.isOpen() && !d.isEmpty() ? TDM::VarToInt(d.value(QStringLiteral("DvcID"))) : 0;
    // A new order has no history until it is stored.
    if (id != 0)
        fb::guard(m_dialogs, [&] {
            orders = TOrderFind(m_dm.DB).history(id, TDM::VarToText(d.value(QStringLiteral("SN"))),
                                                 TDM::VarToText(d.value(QStringLiteral("ClntTel"))),
                                                 TDM::VarToText(d.value(QStringLiteral("ClntNm"))));
        });
    m_model->setOrders(std::move(orders));
    const int n = m_model->rowCount();
    ui->lbDvcHst->setText(QStringLiteral("Другие заказы этого устройства и этого клиента: %1. "
                                         "Двойной щелчок открывает заказ.")
                              .arg(n));
    // Asked for each time, since the position changes when tabs are inserted, removed or moved.
    const int tab = m_tabs->indexOf(this);
    m_tabs->setTabVisible(tab, n > 0);
}

void TDvcHistory::dbgDvcHstDblClick(const QModelIndex &index)
{
    // With no current row the index is invalid and its row is -1; order() then gives null and
    // nothing is emitted.
    if (const TOrderFind::Order *o = m_model->order(index.row()))
        Q_EMIT orderChosen(o->id, o->sts);
}

bool TDvcHistory::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->dbgDvcHst && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            dbgDvcHstDblClick(ui->dbgDvcHst->currentIndex());
            // Consumed even when no order was chosen, so the tree view does not act on the same
            // key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
