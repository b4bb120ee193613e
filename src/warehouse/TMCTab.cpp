#include "warehouse/TMCTab.h"

#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/GridCellEditor.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/StatusIconDelegate.h"
#include "platform/widgets/WaitWindow.h"
#include "store/frm_DM.h"
#include "ui_TMCTab.h"
#include "warehouse/TMCTree.h"
#include "warehouse/TreeButtonDelegate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace {

// Columns of the lines grid.
constexpr int ColName = 0;
constexpr int ColPrcIn = 1;
constexpr int ColPrcOut = 2;
constexpr int ColAmntIn = 4;

// What a person fills in on a document.
const QStringList DocFields = {QStringLiteral("Dt"), QStringLiteral("N"), QStringLiteral("MvTp"), QStringLiteral("Dvc"),
                               QStringLiteral("Nts")};

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = a.isNull() || !a.isValid();
    const bool bNull = b.isNull() || !b.isValid();
    return aNull || bNull ? aNull == bNull : a == b;
}

} // namespace

TTMCTab::TTMCTab(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
                 QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTMCTab>()), m_dm(dm), m_dialogs(dialogs), m_wait(wait), m_books(books)
{
    ui->setupUi(this);
    // The link combo may narrow down to its minimum before the document list gives way.
    ui->pnlTMCDocLst->setMinimumWidth(300);
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    ui->pnlTMCDocRekv->setFixedHeight(144);
    buildDocList(img);
    // The list is as wide as its columns, and no narrower than designed.
    fb::DBGrid *list = ui->dbgTMCDocLst;
    int listWidth = std::max(list->verticalHeader()->sizeHint().width(), 16) + 2 * list->frameWidth() + 4 +
                    list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    for (int c = 0; c < list->model()->columnCount(); ++c)
        listWidth += list->columnWidth(c);
    listWidth = std::max(listWidth, 384);
    ui->Splitter1->setSizes({listWidth, 1130 - listWidth});
    buildDocCard();
    buildLines(img);
    // Escape on the list, the document's own fields or its lines may drop a new document
    // (a new document has no lines yet, so no line's own Escape is taken).
    for (QWidget *w : std::initializer_list<QWidget *>{ui->dbgTMCDocLst, ui->deDocDt, ui->edN, ui->lcbMvTp,
                                                       ui->cbLnkToDvc, ui->lcbLnkDvc, ui->mNts, ui->dbgTMCDocTbl})
        w->installEventFilter(this);
    connect(&m_dm.qrTMCDocLst, &fb::RecordSet::stateChanged, this, [this](fb::RecordSet::State s) {
        if (s != fb::RecordSet::State::Insert)
            m_newDoc.reset();
    });
}

TTMCTab::~TTMCTab() = default;

QToolButton *TTMCTab::addTool(QToolBar *bar, const fb::ImgLst &img, const char *name, int icon, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(img.icon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

void TTMCTab::buildDocList(const fb::ImgLst &img)
{
    QToolBar *bar = ui->tlbTMCDocLst;
    bar->setIconSize(QSize(20, 20));
    QToolButton *add = addTool(bar, img, "btAddTMCDoc", fb::ImgLst::Add, QStringLiteral("Добавить новый документ."));
    QToolButton *del = addTool(bar, img, "btAddDelDoc", fb::ImgLst::Delete, QStringLiteral("Удалить документ..."));
    connect(add, &QToolButton::clicked, this, &TTMCTab::btAddTMCDocClick);
    connect(del, &QToolButton::clicked, this, &TTMCTab::btAddDelDocClick);

    fb::DBGrid *g = ui->dbgTMCDocLst;
    g->setDialogs(&m_dialogs);
    g->setDataSource(&m_dm.dsTMCDocLst);
    // Wide enough for a date in the font in use (a time of day, which the program never
    // writes into a document, would be cut).
    const int dateWidth = g->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000")) + 16;
    g->setColumns({
        {QStringLiteral("Dt"), QStringLiteral("Дата"), dateWidth},
        {QStringLiteral("N"), QStringLiteral("№"), 100},
        {QStringLiteral("luMvTpNm"), QStringLiteral("Тип"), 150},
    });
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // The type column carries the icon of the movement type (dbgTMCDocLstDrawColumnCell).
    g->setItemDelegateForColumn(2, new IconCellDelegate(
                                       img,
                                       [this](int row) {
                                           fb::RecordSet &s = m_dm.qrTMCDocLst;
                                           const QVariant t = s.valueAt(row, s.fieldIndex(QStringLiteral("MvTp")));
                                           return t.isNull() ? -1 : fb::ImgLst::moveTypeIcon(int(t.toLongLong()));
                                       },
                                       g));
}

void TTMCTab::buildDocCard()
{
    fb::DataSource *ds = &m_dm.dsTMCDocLst;
    ui->deDocDt->setDialogs(&m_dialogs);
    ui->deDocDt->setDataField(ds, QStringLiteral("Dt"));
    ui->edN->setDialogs(&m_dialogs);
    ui->edN->setDataField(ds, QStringLiteral("N"));
    ui->mNts->setDialogs(&m_dialogs);
    ui->mNts->setDataField(ds, QStringLiteral("Nts"));

    ui->lcbMvTp->setDialogs(&m_dialogs);
    ui->lcbMvTp->setListSource(&m_dm.dsMvTp, QStringLiteral("MvTpID"), QStringLiteral("MvTpNm"));
    ui->lcbMvTp->setDataField(ds, QStringLiteral("MvTp"));
    connect(ui->lcbMvTp, &fb::DBLookupCombo::valueChanged, this, &TTMCTab::lcbMvTpChange);

    ui->lcbLnkDvc->setDialogs(&m_dialogs);
    ui->lcbLnkDvc->setListSource(&m_dm.dsTMCDoc_Dvc, QStringLiteral("DvcID"), QStringLiteral("clcDvcStr"));
    ui->lcbLnkDvc->setDataField(ds, QStringLiteral("Dvc"));
    ui->lcbLnkDvc->setVisible(false);
    connect(ui->cbLnkToDvc, &QCheckBox::toggled, this, &TTMCTab::cbLnkToDvcChange);
    // The data module says whether the current document is tied to a repair.
    connect(&m_dm, &TDM::TMCDocLinkShown, this, [this](bool linked) {
        m_following = true;
        ui->cbLnkToDvc->setChecked(linked);
        m_following = false;
    });
    // Another seat may have tied the current document to a repair or untied it.
    connect(&m_dm.qrTMCDocLst, &fb::RecordSet::refreshed, this, [this] {
        const fb::RecordSet &doc = m_dm.qrTMCDocLst;
        m_following = true;
        ui->cbLnkToDvc->setChecked(!doc.isEmpty() && !doc.isNull(QStringLiteral("Dvc")));
        m_following = false;
    });
}

void TTMCTab::buildLines(const fb::ImgLst &img)
{
    QToolBar *bar = ui->tlbTMCDocTbl;
    bar->setIconSize(QSize(16, 16));
    QToolButton *add = addTool(bar, img, "btAddTMCMv", fb::ImgLst::Add, QString());
    QToolButton *del = addTool(bar, img, "btDelTMCMv", fb::ImgLst::Delete, QString());
    connect(add, &QToolButton::clicked, this, &TTMCTab::btAddTMCMvClick);
    connect(del, &QToolButton::clicked, this, &TTMCTab::btDelTMCMvClick);

    fb::DBGrid *g = ui->dbgTMCDocTbl;
    g->setDialogs(&m_dialogs);
    g->setDataSource(&m_dm.dsTMCDoc_Tbl);
    // The designed widths, widened where a title would be cut in the font in use.
    QList<fb::GridColumn> cols = {
        {QStringLiteral("luTMCNm"), QStringLiteral("Наименование"), 250},
        {QStringLiteral("PrcIn"), QStringLiteral("Цена(закупка)"), 90},
        {QStringLiteral("PrcOut"), QStringLiteral("Цена"), 90},
        {QStringLiteral("Qnt"), QStringLiteral("Кол-во"), 50},
        {QStringLiteral("clcAmntIn"), QStringLiteral("Сумма(закупка)"), 100},
        {QStringLiteral("clcAmntOut"), QStringLiteral("Сумма"), 75},
    };
    const QFontMetrics fm(g->horizontalHeader()->font());
    for (fb::GridColumn &c : cols)
        c.width = std::max(c.width, fm.horizontalAdvance(c.title) + 16);
    g->setColumns(cols);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->horizontalHeader()->setSectionsMovable(true);
    new fb::GridCellEditor(*g, m_dialogs);
    auto *names = new TreeButtonDelegate(g);
    g->setItemDelegateForColumn(ColName, names);
    connect(names, &TreeButtonDelegate::buttonClicked, this, &TTMCTab::dbgTMCDocTblEditButtonClick);
    // A reread of the lines must not bring the purchase columns back on a write-off.
    connect(g->model(), &QAbstractItemModel::modelReset, this, &TTMCTab::lcbMvTpChange);
    lcbMvTpChange();
}

// ---------------------------------------------------------------- entering and leaving

void TTMCTab::tsTMCShow()
{
    fb::guard(m_dialogs, [this] {
        WaitScope wait(&m_wait, QStringLiteral("Выборка - Документы ..."));
        m_dm.qrTMCDocLst.open();
        m_dm.qrTMCDoc_Dvc.open();
        m_dm.qrTMCDoc_Tbl.open();
    });
    lcbMvTpChange();
}

bool TTMCTab::tsTMCHide()
{
    takeBlankedType(); // the box may still have the focus
    const bool posted = fb::guard(m_dialogs, [this] {
        TDM::PostPending(m_dm.qrTMCDocLst);
        TDM::PostPending(m_dm.qrTMCDoc_Tbl);
    });
    if (!posted)
        return false;
    m_dm.qrTMCDoc_Tbl.close();
    m_dm.qrTMCDoc_Dvc.close();
    m_dm.qrTMCDocLst.close();
    return true;
}

// ---------------------------------------------------------------- documents

void TTMCTab::btAddTMCDocClick()
{
    if (fb::guard(m_dialogs, [this] { m_dm.qrTMCDocLst.insert(); })) {
        if (m_dm.qrTMCDocLst.state() == fb::RecordSet::State::Insert)
            m_newDoc = docValues();
        ui->edN->setFocus();
    }
}

QVariantList TTMCTab::docValues() const
{
    QVariantList values;
    const fb::RecordSet &doc = m_dm.qrTMCDocLst;
    for (const QString &f : DocFields)
        values << (doc.hasField(f) ? doc.value(f) : QVariant());
    return values;
}

bool TTMCTab::dropUntouchedNewDoc()
{
    fb::RecordSet &doc = m_dm.qrTMCDocLst;
    if (!m_newDoc || doc.state() != fb::RecordSet::State::Insert)
        return false;
    const QVariantList now = docValues();
    for (qsizetype i = 0; i < now.size(); ++i)
        if (!sameValue(now[i], m_newDoc->at(i)))
            return false; // what the user filled in is not thrown away by a key
    fb::guard(m_dialogs, [&doc] { doc.cancel(); });
    ui->dbgTMCDocLst->showCurrentRow();
    return true;
}

void TTMCTab::takeBlankedType()
{
    fb::DBLookupCombo *type = ui->lcbMvTp;
    // A type the list does not know shows blank too: only a name the user wiped counts.
    if (type->isReadOnly() || type->currentIndex() < 0 || !type->lineEdit() ||
        !type->lineEdit()->text().trimmed().isEmpty())
        return;
    fb::RecordSet &doc = m_dm.qrTMCDocLst;
    if (!doc.isOpen() || doc.isEmpty() || doc.isNull(QStringLiteral("MvTp")))
        return;
    fb::guard(m_dialogs, [type] { type->setKeyValue(QVariant()); });
}

bool TTMCTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && dropUntouchedNewDoc())
            return true;
    } else if (event->type() == QEvent::FocusOut && watched == ui->lcbMvTp &&
               static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) {
        takeBlankedType(); // before the box puts the stored type's name back
    }
    return QWidget::eventFilter(watched, event);
}

void TTMCTab::btAddDelDocClick()
{
    fb::guard(m_dialogs, [this] {
        if (m_dm.qrTMCDocLst.isOpen() && !m_dm.qrTMCDocLst.isEmpty())
            m_dm.qrTMCDocLst.remove();
    });
}

void TTMCTab::lcbMvTpChange()
{
    // The purchase side matters only for a receipt.
    const QVariant t = ui->lcbMvTp->keyValue();
    const bool receipt = !t.isNull() && TDM::VarToInt(t) == 1;
    ui->dbgTMCDocTbl->setColumnHidden(ColPrcIn, !receipt);
    ui->dbgTMCDocTbl->setColumnHidden(ColAmntIn, !receipt);
}

void TTMCTab::cbLnkToDvcChange()
{
    const bool checked = ui->cbLnkToDvc->isChecked();
    ui->lcbLnkDvc->setVisible(checked);
    // Only the user's change touches the data; following the current document does not.
    if (m_following || (!ui->cbLnkToDvc->hasFocus() && !ui->lcbLnkDvc->hasFocus()))
        return;
    fb::RecordSet &doc = m_dm.qrTMCDocLst;
    const bool done = fb::guard(m_dialogs, [&doc] {
        if (!doc.isOpen() || doc.isEmpty())
            throw fb::Abort();
        doc.edit();
        doc.setValue(QStringLiteral("Dvc"), QVariant());
    });
    if (!done) {
        // Nothing changed: the box shows the document as it is.
        const QSignalBlocker block(ui->cbLnkToDvc);
        const bool linked = doc.isOpen() && !doc.isEmpty() && !doc.isNull(QStringLiteral("Dvc"));
        ui->cbLnkToDvc->setChecked(linked);
        ui->lcbLnkDvc->setVisible(linked);
    }
}

// ---------------------------------------------------------------- lines

void TTMCTab::setLinesColumn(int column)
{
    fb::DBGrid *g = ui->dbgTMCDocTbl;
    const int row = m_dm.qrTMCDoc_Tbl.recNo() - 1;
    if (row < 0)
        return;
    const int count = g->model()->columnCount();
    while (column < count && g->isColumnHidden(column))
        ++column;
    if (column >= count)
        return;
    g->setCurrentIndex(g->model()->index(row, column));
    g->setFocus();
}

void TTMCTab::btAddTMCMvClick()
{
    if (!fb::guard(m_dialogs, [this] { m_dm.qrTMCDoc_Tbl.insert(); }))
        return; // refused by the line rules: no line and no tree
    dbgTMCDocTblEditButtonClick();
    setLinesColumn(ColPrcOut);
}

void TTMCTab::dbgTMCDocTblEditButtonClick()
{
    fb::guard(m_dialogs, [this] {
        fb::RecordSet &lines = m_dm.qrTMCDoc_Tbl;
        if (!lines.isOpen() || lines.isEmpty())
            return;
        if (fb::GridCellEditor *e = ui->dbgTMCDocTbl->cellEditor(); e && e->isOpen())
            e->commit();
        const int current = int(TDM::VarToInt(lines.value(QStringLiteral("TMC"))));
        const int picked = pickTMCFromTree(m_books, m_dm, current);
        if (picked == 0) {
            if (lines.state() == fb::RecordSet::State::Insert)
                lines.cancel(); // a line just added goes again
            return;
        }
        lines.edit();
        lines.setValue(QStringLiteral("TMC"), picked);
        setLinesColumn(ColPrcIn);
    });
}

void TTMCTab::btDelTMCMvClick()
{
    fb::guard(m_dialogs, [this] {
        if (m_dm.qrTMCDoc_Tbl.isOpen() && !m_dm.qrTMCDoc_Tbl.isEmpty())
            m_dm.qrTMCDoc_Tbl.remove();
    });
}
