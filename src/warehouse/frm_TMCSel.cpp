#include "warehouse/frm_TMCSel.h"

#include "platform/dataset/CloseOnExit.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/WaitWindow.h"
#include "store/frm_DM.h"
#include "ui_frm_TMCSel.h"
#include "warehouse/TMCQntBox.h"
#include "warehouse/TMCTree.h"

#include <QHeaderView>
#include <algorithm>

namespace {

constexpr int ModalOk = 1;
constexpr int ModalCancel = 2;

} // namespace

TfrmTMCSel::TfrmTMCSel(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
                       QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmTMCSel>()), m_dm(dm), m_dialogs(dialogs), m_wait(wait), m_books(books)
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmTMCSel"));
    setFixedSize(703, 274);
    ui->btTMCSel->setIcon(img.icon(fb::ImgLst::Books));

    ui->lcTMC->setDialogs(&dialogs);
    ui->lcTMC->setListSource(&dm.dsTMCSel, QStringLiteral("TMCID"), QStringLiteral("TMCNm"));
    ui->edAvlCnt->setDialogs(&dialogs);
    ui->edAvlCnt->setDataField(&dm.dsTMCAvl, QStringLiteral("clcAvlCnt"));
    ui->edPrc->setDialogs(&dialogs);

    fb::DBGrid *g = ui->dbgTMCLastOpr;
    g->setDialogs(&dialogs);
    g->setDataSource(&dm.dsTMCLstOpr);
    g->setColumns({
        {QStringLiteral("MvTpNm"), QStringLiteral("Операция"), 150},
        {QStringLiteral("Dt"), QStringLiteral("Дата"), 80},
        {QStringLiteral("PrcIn"), QStringLiteral("Цена(закупка)"), 100},
        {QStringLiteral("PrcOut"), QStringLiteral("Цена"), 100},
    });
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();

    // Without a material the list still stands on some row: its stock and operations
    // would belong to a material nobody chose.
    connect(ui->lcTMC, &fb::DBLookupCombo::valueChanged, this, [this](const QVariant &key) {
        const bool chosen = TDM::VarToInt(key) > 0;
        ui->Label1->setVisible(chosen);
        ui->edAvlCnt->setVisible(chosen);
        ui->dbgTMCLastOpr->setVisible(chosen);
    });
    // A refused key is told beside the box and stays told until the picker opens again.
    ui->lbQntHint->setVisible(false);
    connect(ui->edQnt, &TMCQntBox::refused, ui->lbQntHint, &QWidget::show);
    connect(ui->btTMCSel, &QToolButton::clicked, this, &TfrmTMCSel::btTMCSelClick);
    connect(g, &QAbstractItemView::doubleClicked, this, &TfrmTMCSel::dbgTMCLastOprDblClick);
    connect(ui->btOk, &QPushButton::clicked, this, [this] { done(ModalOk); });
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { done(ModalCancel); });
}

TfrmTMCSel::~TfrmTMCSel() = default;

int TfrmTMCSel::ShowTMCSel(int &SelTMC, double &SelQnt, fb::Money &SelPrc)
{
    // The picker's sets are closed however this is left, details first.
    const fb::CloseOnExit closer{&m_dm.qrTMCAvl, &m_dm.qrTMCLstOpr, &m_dm.qrTMCSel};
    {
        WaitScope wait(&m_wait, QStringLiteral("Выборка..."));
        m_dm.qrTMCSel.open();
        m_dm.qrTMCLstOpr.open();
        m_dm.qrTMCAvl.open();
        ui->lcTMC->setKeyValue(SelTMC);
        // The box counts whole pieces from 0 to 100; a fraction rounds as an amount does.
        ui->edQnt->setValue(int(std::clamp<qint64>(TDM::VarToInt(SelQnt), 0, 100)));
        ui->edPrc->setValue(SelPrc.toDouble());
        ui->lbQntHint->setVisible(false);
        ui->dbgTMCLastOpr->showCurrentRow();
    }
    ui->lcTMC->setFocus();
    int result = exec();
    if (result != ModalOk)
        result = ModalCancel; // closed from the title bar or with Escape
    SelTMC = int(TDM::VarToInt(ui->lcTMC->keyValue()));
    SelQnt = ui->edQnt->value();
    SelPrc = TDM::VarToMoney(ui->edPrc->value());
    m_dm.qrTMCAvl.close();
    m_dm.qrTMCLstOpr.close();
    m_dm.qrTMCSel.close();
    ui->lcTMC->setKeyValue(0);
    return result;
}

void TfrmTMCSel::btTMCSelClick()
{
    fb::guard(m_dialogs, [this] {
        const int id = pickTMCFromTree(m_books, m_dm, int(TDM::VarToInt(ui->lcTMC->keyValue())));
        if (id > 0)
            ui->lcTMC->setKeyValue(id);
    });
}

void TfrmTMCSel::dbgTMCLastOprDblClick()
{
    fb::RecordSet &opr = m_dm.qrTMCLstOpr;
    if (!opr.isOpen() || opr.isEmpty())
        return;
    // Only the selling price is offered: a purchase price is never charged to a client.
    ui->edPrc->setValue(TDM::VarToMoney(opr.value(QStringLiteral("PrcOut"))).toDouble());
}
