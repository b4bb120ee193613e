#include "users/frm_usrs.h"
#include "ui_frm_usrs.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "store/frm_DM.h"
#include "users/core/Password.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace {

constexpr int kWidth = 623;
constexpr int kHeight = 226;
constexpr int PasswordColumn = 1;

// Captions of permissions 0..6, blanks included.
const std::array<QString, TfrmUsrs::PermissionCount> PermissionCaptions = {
    QStringLiteral("Доступ к справочнику пользователей"),
    QStringLiteral("Разрешить удаление устройства из базы"),
    QStringLiteral("Доступ к редактору шаблонов отчетов"),
    QStringLiteral("Доступ к отчету <Наличие на складе >"),
    QStringLiteral("Доступ к отчету <Оборот по складу за период >  "),
    QStringLiteral("Доступ к отчету <Принятые за период>"),
    QStringLiteral("Доступ к отчету <По мастерам и статусам>"),
};

// The password column never shows what is stored, only whether something is.
class MaskedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return value.toString().isEmpty() ? QString() : QStringLiteral("********");
    }
};

QToolButton *addButton(QToolBar *bar, const char *name, const QIcon &icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

} // namespace

TfrmUsrs::TfrmUsrs(TDM &dm, fb::Dialogs &dialogs, LoginState &login, const fb::ImgLst &img, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmUsrs>()), m_dm(dm), m_dialogs(dialogs), m_login(login)
{
    ui->setupUi(this);
    ui->Label1->setText(
        QStringLiteral("Пользователь Admin имеет полные права не зависимо от установленных здесь разрешений.\n"
                       "Изменения своей учетной записи вступят в силу после следующего входа в программу."));
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    QToolButton *btAddUsr = addButton(ui->ToolBar1, "btAddUsr", img.icon(fb::ImgLst::Add));
    QToolButton *btDelUsr = addButton(ui->ToolBar1, "btDelUsr", img.icon(fb::ImgLst::Delete));

    fb::DBGrid *grid = ui->dbgUsrs;
    grid->setDialogs(&m_dialogs);
    grid->setColumns({{QStringLiteral("UsrNm"), QStringLiteral("Пользователь"), 150},
                      {QStringLiteral("UsrPwd"), QStringLiteral("Пароль"), 100}});
    grid->setItemDelegateForColumn(PasswordColumn, new MaskedDelegate(grid));
    grid->setTabKeyNavigation(true);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->installEventFilter(this);
    grid->viewport()->installEventFilter(this);
    // A scrolled cell is no longer under its editor.
    for (QScrollBar *bar : {grid->verticalScrollBar(), grid->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { finishCellEditor(true); });
    connect(grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { finishCellEditor(true); });

    m_boxGroup = new QButtonGroup(this);
    m_boxGroup->setExclusive(false);
    for (int n = 0; n < PermissionCount; ++n) {
        auto *box = new QCheckBox(PermissionCaptions[size_t(n)], ui->cgPrm);
        box->setObjectName(QStringLiteral("cgPrm%1").arg(n));
        ui->cgPrm->layout()->addWidget(box);
        m_boxGroup->addButton(box, n);
        m_boxes[size_t(n)] = box;
    }
    static_cast<QVBoxLayout *>(ui->cgPrm->layout())->addStretch();

    // Both columns fit beside the row indicator and a scroll bar.
    grid->setMinimumWidth(grid->verticalHeader()->minimumWidth() + 150 + 100 + 2 * grid->frameWidth() +
                          grid->verticalScrollBar()->sizeHint().width());
    // The design size, or more where the fonts need it (the note below wraps).
    const int width = qMax(kWidth, minimumSizeHint().width());
    const int panel = ui->Panel1->layout()->totalHeightForWidth(width);
    setFixedSize(width, kHeight + qMax(0, panel - ui->Panel1->minimumHeight()));

    connect(btAddUsr, &QToolButton::clicked, this, &TfrmUsrs::btAddUsrClick);
    connect(btDelUsr, &QToolButton::clicked, this, &TfrmUsrs::btDelUsrClick);
    connect(m_boxGroup, &QButtonGroup::buttonClicked, this, &TfrmUsrs::cgPrmItemClick);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmUsrs::~TfrmUsrs() = default;

void TfrmUsrs::ShowUsrs(fb::RecordSet &set, const QString &prmField)
{
    const int prm = set.fieldIndex(prmField);
    if (prm < 0 || set.field(prm).type != fb::FieldType::Blob || set.field(prm).kind != fb::FieldKind::Data)
        return;

    m_set = &set;
    m_prmField = prm;
    m_pwdField = set.fieldIndex(QStringLiteral("UsrPwd"));
    dsUsrs.setDataSet(&set);
    ui->dbgUsrs->setDataSource(&dsUsrs); // again, so that the grid follows this set's current row
    m_stream.clear();
    m_prm = std::make_unique<TUsrPrm>(m_login.CurUsrPrm.Count());
    ShowPrm();
    m_keptAfterScroll = std::exchange(set.afterScroll, [this](fb::RecordSet &) { ShowPrm(); });

    exec();

    dsUsrs.setDataSet(nullptr);
    disconnect(&set, &fb::RecordSet::currentChanged, ui->dbgUsrs, nullptr);
    set.afterScroll = std::move(m_keptAfterScroll);
    m_keptAfterScroll = nullptr;
    fb::guard(m_dialogs, [&set] { TDM::PostPending(set); });
    m_prm.reset();
    m_stream.clear();
    m_set = nullptr;
    m_prmField = m_pwdField = -1;
}

void TfrmUsrs::done(int result)
{
    // A name or password still in its cell editor belongs to the row that is posted on closing.
    finishCellEditor(true);
    QDialog::done(result);
}

// The check group shows the permissions stored in the current row.
void TfrmUsrs::ShowPrm()
{
    m_stream.clear();
    if (m_set && m_set->isOpen())
        m_stream = m_set->value(m_prmField).toByteArray();
    m_prm->LoadFromStream(m_stream);
    for (int n = 0; n < PermissionCount; ++n)
        m_boxes[size_t(n)]->setChecked(m_prm->GetBit(0, n));
}

void TfrmUsrs::cgPrmItemClick()
{
    if (!m_set)
        return;
    fb::guard(m_dialogs, [this] {
        m_stream.clear();
        // Bit 7 and byte 1 keep what was read for the row.
        for (int n = 0; n < PermissionCount; ++n)
            m_prm->SetBit(0, n, m_boxes[size_t(n)]->isChecked());
        m_set->edit();
        m_prm->SaveToStream(m_stream);
        m_set->setValue(m_prmField, m_stream);
        m_set->post();
    });
}

void TfrmUsrs::btAddUsrClick()
{
    if (!m_set)
        return;
    finishCellEditor(true);
    if (!fb::guard(m_dialogs, [this] { m_set->append(); }))
        return;
    fb::DBGrid *grid = ui->dbgUsrs;
    const QModelIndex first = grid->model()->index(m_set->recNo() - 1, 0);
    grid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid->setFocus();
}

void TfrmUsrs::btDelUsrClick()
{
    if (!m_set)
        return;
    finishCellEditor(true);
    fb::guard(m_dialogs, [this] { m_set->remove(); });
}

// ---------------------------------------------------------------- cell editing

bool TfrmUsrs::eventFilter(QObject *watched, QEvent *event)
{
    fb::DBGrid *grid = ui->dbgUsrs;
    if (m_cellEditor && watched == m_cellEditor) {
        if (event->type() == QEvent::KeyPress)
            return cellEditorKey(static_cast<QKeyEvent *>(event));
        if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            finishCellEditor(true);
        return false;
    }
    if (watched == grid && event->type() == QEvent::KeyPress)
        return gridKey(static_cast<QKeyEvent *>(event));
    if (watched == grid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QModelIndex index = grid->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (index.isValid()) {
            openCellEditor(index, QString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// F2 or Enter opens the current cell; a typed character starts it with that character.
bool TfrmUsrs::gridKey(QKeyEvent *event)
{
    if (m_cellEditor) {
        QCoreApplication::sendEvent(m_cellEditor, event);
        return true;
    }
    const QModelIndex index = ui->dbgUsrs->currentIndex();
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openCellEditor(index, QString());
        return true;
    default:
        break;
    }
    const QString text = event->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed)
        return false;
    openCellEditor(index, text);
    return true;
}

bool TfrmUsrs::cellEditorKey(QKeyEvent *event)
{
    fb::DBGrid *grid = ui->dbgUsrs;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finishCellEditor(true);
        grid->setFocus();
        return true;
    case Qt::Key_Escape:
        finishCellEditor(false);
        grid->setFocus();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const int row = grid->currentIndex().row();
        const int col = grid->currentIndex().column() + (event->key() == Qt::Key_Tab ? 1 : -1);
        finishCellEditor(true);
        grid->setFocus();
        if (col >= 0 && col < grid->model()->columnCount())
            grid->selectionModel()->setCurrentIndex(grid->model()->index(row, col), QItemSelectionModel::NoUpdate);
        return true;
    }
    default:
        return false;
    }
}

void TfrmUsrs::openCellEditor(const QModelIndex &index, const QString &typed)
{
    if (!m_set || !m_set->isOpen() || !index.isValid())
        return;
    const int field = ui->dbgUsrs->recordSetModel()->fieldOfColumn(index.column());
    if (field < 0)
        return;
    finishCellEditor(true);
    // The cell's row becomes the current row first; a refused move leaves the cell alone.
    if (m_set->recNo() - 1 != index.row()) {
        fb::guard(m_dialogs, [&] { m_set->setRecNo(index.row() + 1); });
        if (m_set->recNo() - 1 != index.row())
            return;
    }

    fb::DBGrid *grid = ui->dbgUsrs;
    auto *editor = new QLineEdit(grid->viewport());
    editor->setObjectName(QStringLiteral("edCell"));
    editor->setFrame(false);
    if (field == m_pwdField) {
        // A new password is typed blind; the stored one is never shown, not even as a hash.
        editor->setEchoMode(QLineEdit::Password);
    } else {
        editor->setText(TDM::VarToText(m_set->value(field)));
        editor->selectAll();
    }
    if (!typed.isEmpty()) {
        editor->setText(typed);
        editor->setModified(true);
    }
    editor->setGeometry(grid->visualRect(index));
    editor->installEventFilter(this);
    m_cellEditor = editor;
    m_cellRow = index.row();
    m_cellField = field;
    editor->show();
    editor->setFocus();
}

// Closes the cell editor; `keep` writes what was typed into the row, which
// then stays in edit mode until it is posted.
void TfrmUsrs::finishCellEditor(bool keep)
{
    QLineEdit *editor = m_cellEditor;
    if (!editor)
        return;
    m_cellEditor = nullptr; // first: hiding it moves the focus, which must not finish it again
    editor->removeEventFilter(this);
    const bool changed = editor->isModified();
    const QString text = editor->text();
    editor->hide();
    editor->deleteLater();
    if (!keep || !changed || !m_set || !m_set->isOpen() || m_set->recNo() - 1 != m_cellRow)
        return;
    fb::guard(m_dialogs, [&] {
        QVariant value = text;
        if (m_cellField == m_pwdField)
            value = text.isEmpty() ? QString(QLatin1String("")) : Password::hash(text);
        m_set->edit();
        m_set->setValue(m_cellField, value);
    });
}
