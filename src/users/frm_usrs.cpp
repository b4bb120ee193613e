#include "users/frm_usrs.h"
#include "ui_frm_usrs.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/GridCellEditor.h"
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
#include <QToolButton>

namespace {

constexpr int kWidth = 623;
constexpr int kHeight = 226;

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
    grid->setTabKeyNavigation(true);
    grid->horizontalHeader()->setSectionsMovable(true);
    m_cells = new fb::GridCellEditor(*grid, m_dialogs);
    m_cells->setReturnOpens(true);
    // The password column never shows what is stored, only whether something is; a
    // password typed anew is kept only as its salted hash.
    m_cells->setMasked(QStringLiteral("UsrPwd"), [](const QString &typed) {
        return QVariant(typed.isEmpty() ? QString(QLatin1String("")) : Password::hash(typed));
    });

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
    dsUsrs.setDataSet(&set);
    ui->dbgUsrs->setDataSource(&dsUsrs); // again, so that the grid follows this set's current row
    m_stream.clear();
    m_prm = std::make_unique<TUsrPrm>(m_login.CurUsrPrm.Count());
    ShowPrm();
    m_keptAfterScroll = std::exchange(set.afterScroll, [this](fb::RecordSet &) { ShowPrm(); });
    // A cancelled new row, a refused post or a reread moves or changes the row without a
    // scroll; the boxes follow those too, or the next click would write another row's set.
    const auto show = [this] { ShowPrm(); };
    m_following = {
        connect(&set, &fb::RecordSet::currentChanged, this, show),
        connect(&set, &fb::RecordSet::stateChanged, this, show), connect(&set, &fb::RecordSet::rowChanged, this, show),
        connect(&set, &fb::RecordSet::rowRemoved, this, show), connect(&set, &fb::RecordSet::reset, this, show)};

    exec();

    for (const QMetaObject::Connection &c : m_following)
        disconnect(c);
    m_following.clear();
    dsUsrs.setDataSet(nullptr);
    disconnect(&set, &fb::RecordSet::currentChanged, ui->dbgUsrs, nullptr);
    set.afterScroll = std::move(m_keptAfterScroll);
    m_keptAfterScroll = nullptr;
    fb::guard(m_dialogs, [&set] { TDM::PostPending(set); });
    m_prm.reset();
    m_stream.clear();
    m_set = nullptr;
    m_prmField = -1;
}

void TfrmUsrs::done(int result)
{
    // A name or password still in its cell editor belongs to the row that is posted on closing.
    m_cells->commit();
    QDialog::done(result);
}

// The working set holds the current row's stored permissions (or those being edited).
void TfrmUsrs::LoadPrm()
{
    m_stream.clear();
    if (m_set && m_set->isOpen())
        m_stream = m_set->value(m_prmField).toByteArray();
    m_prm->LoadFromStream(m_stream);
}

// The check group shows the permissions of the current row.
void TfrmUsrs::ShowPrm()
{
    if (!m_prm)
        return;
    LoadPrm();
    for (int n = 0; n < PermissionCount; ++n)
        m_boxes[size_t(n)]->setChecked(m_prm->GetBit(0, n));
}

void TfrmUsrs::cgPrmItemClick()
{
    if (!m_set)
        return;
    // The boxes as the click left them: writing a cell still open, or putting the row
    // into edit mode, shows the row's stored set again.
    std::array<bool, PermissionCount> wanted{};
    for (int n = 0; n < PermissionCount; ++n)
        wanted[size_t(n)] = m_boxes[size_t(n)]->isChecked();
    m_cells->commit();
    fb::guard(m_dialogs, [this, &wanted] {
        m_set->edit();
        // Bit 7 and byte 1 keep what was read for the row.
        LoadPrm();
        m_stream.clear();
        for (int n = 0; n < PermissionCount; ++n)
            m_prm->SetBit(0, n, wanted[size_t(n)]);
        m_prm->SaveToStream(m_stream);
        m_set->setValue(m_prmField, m_stream);
        m_set->post();
    });
    // Stored, or refused and still being edited: either way the row's own set.
    ShowPrm();
}

void TfrmUsrs::btAddUsrClick()
{
    if (!m_set)
        return;
    if (!m_cells->commit() || !fb::guard(m_dialogs, [this] { m_set->append(); }))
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
    if (m_cells->commit())
        fb::guard(m_dialogs, [this] { m_set->remove(); });
    ui->dbgUsrs->showCurrentRow();
}
