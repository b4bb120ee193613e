/*
 * Lets the user preview one of eight reports, with a visible period for the last three. The
 * constructor numbers the radio buttons 0 to 7 in one button group, and that number drives the
 * rest: `rgRptClick` uses it to show or hide the dates, and `btPrewievClick` to choose the print
 * routine. The dates reach the report data module through `setPeriod`, which runs before the
 * routine on each preview.
 */
#include "reports/frm_Prn.h"

#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "reports/core/frm_RDM.h"
#include "ui_frm_Prn.h"

#include <QButtonGroup>
#include <QRadioButton>

TfrmPrn::TfrmPrn(TRDM &rdm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmPrn>()), m_rdm(rdm), m_dialogs(dialogs), m_items(new QButtonGroup(this))
{
    ui->setupUi(this);
    setWindowIcon(img.icon(fb::ImgLst::Print));
    ui->btPrewiev->setIcon(img.icon(fb::ImgLst::Print));
    // The position in this list becomes the button's id, so the order must match the `switch` in
    // `btPrewievClick` and the limit in `rgRptClick`.
    const QList<QRadioButton *> items = {ui->rbRpt0, ui->rbRpt1, ui->rbRpt2, ui->rbRpt3,
                                         ui->rbRpt4, ui->rbRpt5, ui->rbRpt6, ui->rbRpt7};
    for (int i = 0; i < items.size(); ++i)
        m_items->addButton(items[i], i);
    // The conditions keep their room while hidden, so the dialog does not jump.
    QSizePolicy keep = ui->pnlCnd->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->pnlCnd->setSizePolicy(keep);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_items, &QButtonGroup::idClicked, this, &TfrmPrn::rgRptClick);
    connect(ui->btPrewiev, &QPushButton::clicked, this, &TfrmPrn::btPrewievClick);
    FormCreate();
}

TfrmPrn::~TfrmPrn() = default;

QDate TfrmPrn::periodStart(const QDate &last)
{
    // 31 March gives 28 February, or 29 February in a leap year.
    return last.addMonths(-1); // Qt keeps the day, or takes the month's last one
}

int TfrmPrn::selectedReport() const
{
    return m_items->checkedId();
}

void TfrmPrn::FormCreate()
{
    const QDate today = fb::Clock::today();
    ui->deLDt->setDate(today);
    ui->deFDt->setDate(periodStart(today));
    ui->pnlCnd->hide();
}

void TfrmPrn::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmPrn::FormShow()
{
    // Matches the period panel to the report that is already chosen, since showing the dialog
    // sends no click.
    rgRptClick();
}

void TfrmPrn::rgRptClick()
{
    const int item = selectedReport();
    if (item < 0)
        return;
    ui->pnlCnd->setVisible(item >= 5);
}

void TfrmPrn::btPrewievClick()
{
    const int item = selectedReport();
    if (item < 0)
        return;
    fb::guard(m_dialogs, [this, item] {
        // Done for items 0 to 4 as well, whose date fields are hidden but still hold values.
        m_rdm.setPeriod(ui->deFDt->date(), ui->deLDt->date());
        switch (item) {
        case 0:
            m_rdm.PrintRpt1();
            break;
        case 1:
            m_rdm.PrintRpt2();
            break;
        case 2:
            m_rdm.PrintRpt3();
            break;
        case 3:
            m_rdm.PrintRpt4();
            break;
        case 4:
            m_rdm.PrintRpt5();
            break;
        case 5:
            m_rdm.PrintRpt6();
            break;
        case 6:
            m_rdm.PrintRpt7();
            break;
        case 7:
            m_rdm.PrintRpt8();
            break;
        }
    });
}
