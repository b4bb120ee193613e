/*
 * Turns the records of a set into a check list, shows it modally and hands back the keys and names
 * of the ticked rows. ShowSelRec walks the set once, filling the list and m_keys side by side, so
 * row i and m_keys[i] stand for the same record until the call ends. The ticks live only in the
 * list items: cbAllClick writes them there, and ShowSelRec reads them after exec.
 */
#include "refbooks/frm_SelRecInHB.h"
#include "ui_frm_SelRecInHB.h"

#include "platform/dataset/RecordSet.h"

#include <QListWidgetItem>
#include <QPushButton>
#include <algorithm>

using namespace Qt::StringLiterals;

TfrmSelRecInHB::TfrmSelRecInHB(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSelRecInHB>())
{
    ui->setupUi(this);
    connect(ui->cbAll, &QCheckBox::clicked, this, &TfrmSelRecInHB::cbAllClick);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
    // Fixed border: the design size, or wider where the font needs it.
    layout()->activate();
    // A hint 180 wide gives 202, one of 240 gives 240; the layout is activated first so that the
    // hint is up to date.
    setFixedSize(std::max(202, sizeHint().width()), std::max(360, sizeHint().height()));
}

TfrmSelRecInHB::~TfrmSelRecInHB() = default;

int TfrmSelRecInHB::ShowSelRec(fb::RecordSet &DataSet, const QString &KeyField, const QString &DisplayField,
                               const QString &Caption, IntDim &Keys, QString &Names)
{
    setWindowTitle(Caption);
    {
        // Cleared without its handler: the rows are not there yet.
        const QSignalBlocker quiet(ui->cbAll);
        ui->cbAll->setChecked(false);
    }
    const bool byRecNo = KeyField == u"!RecNo!"_s;
    const int display = DataSet.fieldIndex(DisplayField);
    const int key = byRecNo ? -1 : DataSet.fieldIndex(KeyField);
    DataSet.first();
    Keys.clear();
    Names.clear();
    const int count = DataSet.recordCount();
    // Sized before the loop, which writes by index.
    m_keys.assign(size_t(count), 0);
    ui->clbPayType->clear();
    for (int i = 0; i < count; ++i) {
        // Naming the list as parent appends the item, which keeps its row equal to i.
        auto *row = new QListWidgetItem(display >= 0 ? DataSet.displayText(display, DataSet.value(display)) : QString(),
                                        ui->clbPayType);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(Qt::Unchecked);
        // Record numbers count from 1, so the first row gets 1. A missing key field, or a value
        // that is no integer, gives 0.
        m_keys[size_t(i)] = byRecNo ? i + 1 : (key >= 0 ? DataSet.value(key).toInt() : 0);
        DataSet.next();
    }
    if (ui->clbPayType->count() > 0)
        ui->clbPayType->setCurrentRow(0);
    ui->clbPayType->setFocus();
    if (QWidget *main = parentWidget())
        move(main->geometry().center() - rect().center());

    // The close box ends exec with 0, which is reported as 2 like the second button.
    const int result = exec() == 1 ? 1 : 2;

    for (int i = 0; i < ui->clbPayType->count(); ++i) {
        const QListWidgetItem *row = ui->clbPayType->item(i);
        if (row->checkState() == Qt::Checked) {
            Keys.push_back(m_keys[size_t(i)]);
            Names += u", "_s + row->text();
        }
    }
    // Each name was added with ", " before it: ", A, B" becomes "A, B", and with no ticks the
    // empty string stays empty.
    Names.remove(0, 2);
    m_keys.clear();
    return result;
}

void TfrmSelRecInHB::cbAllClick()
{
    // The state is read once and given to every row, so clearing the box also removes ticks set
    // one by one.
    const Qt::CheckState state = ui->cbAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < ui->clbPayType->count(); ++i)
        ui->clbPayType->item(i)->setCheckState(state);
}
