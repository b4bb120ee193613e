#include "desk/frm_Main.h"

#include "dash/DashTab.h"
#include "desk/BackupUi.h"
#include "desk/DeskWindows.h"
#include "desk/DvcCard.h"
#include "desk/FollowOthers.h"
#include "desk/OrderSearch.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/report/designer/TemplateDesigner.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/StatusIconDelegate.h"
#include "platform/widgets/WaitWindow.h"
#include "refbooks/BookOpener.h"
#include "store/frm_DM.h"
#include "ui_frm_Main.h"
#include "warehouse/TMCTab.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString AppTitle = QStringLiteral("Fixbench");

} // namespace

TfrmMain::TfrmMain(TDM &dm, fb::Dialogs &dialogs, LoginState &login, const fb::ImgLst &img, DeskWindows &windows,
                   QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), m_dm(dm), m_dialogs(dialogs), m_login(login),
      m_img(img), m_windows(windows), m_wait(windows.waitWindow())
{
    ui->setupUi(this);
    buildToolBar();
    buildListTab();
    auto *cardLayout = new QVBoxLayout(ui->tsDvc);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_card = new TDvcCard(m_dm, m_dialogs, m_img, m_wait, m_windows.books(), m_windows.tmcPicker(),
                          m_windows.desktopShell(), ui->tsDvc);
    cardLayout->addWidget(m_card);
    connect(m_card, &TDvcCard::showList, this, [this] { ui->pcMain->setCurrentWidget(ui->tsDvcLst); });
    connect(m_card, &TDvcCard::orderChosen, this, &TfrmMain::edFndAllChoose);
    auto *tmcLayout = new QVBoxLayout(ui->tsTMC);
    tmcLayout->setContentsMargins(0, 0, 0, 0);
    m_tmcTab = new TTMCTab(m_dm, m_dialogs, m_img, m_wait, m_windows.books(), ui->tsTMC);
    tmcLayout->addWidget(m_tmcTab);
    auto *dashLayout = new QVBoxLayout(ui->tsDash);
    dashLayout->setContentsMargins(0, 0, 0, 0);
    m_dash = new TDashTab(m_dm, m_dialogs, m_img, m_wait, ui->tsDash);
    dashLayout->addWidget(m_dash);
    connect(m_dash, &TDashTab::statusChosen, this, &TfrmMain::showStatus);
    connect(m_dash, &TDashTab::orderChosen, this, &TfrmMain::showOrder);
    connect(ui->pcMain, &QTabWidget::currentChanged, this, &TfrmMain::pcMainChange);
    FormCreate();
    m_shownTab = ui->pcMain->currentWidget();
    TFollowOthers::Hooks follow;
    follow.cardShown = [this] { return ui->pcMain->currentWidget() == ui->tsDvc; };
    follow.dashShown = [this] { return ui->pcMain->currentWidget() == ui->tsDash; };
    follow.rereadDash = [this] { m_dash->followOthers(); };
    m_follow = new TFollowOthers(m_dm, *this, std::move(follow), this);
}

TfrmMain::~TfrmMain() = default;

QToolButton *TfrmMain::addButton(QToolBar *bar, const char *name, int icon, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(m_img.icon(icon));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

QToolButton *TfrmMain::button(const char *name) const
{
    return findChild<QToolButton *>(QString::fromLatin1(name));
}

void TfrmMain::buildToolBar()
{
    QToolBar *bar = ui->ToolBar1;
    bar->setIconSize(QSize(24, 24));
    QToolButton *tbHB = addButton(bar, "tbHB", fb::ImgLst::Books, QStringLiteral("Справочники ..."));
    bar->addSeparator();
    QToolButton *btLogOut =
        addButton(bar, "btLogOut", fb::ImgLst::ChangeUser, QStringLiteral("Сменить пользователя ..."));
    bar->addSeparator();
    QToolButton *btRefresh =
        addButton(bar, "btRefresh", fb::ImgLst::Refresh, QStringLiteral("Перечитать данные из БД"));
    bar->addSeparator();
    buildBackupMenu(bar);
    bar->addSeparator();
    QToolButton *btPrn = addButton(bar, "btPrn", fb::ImgLst::Print, QStringLiteral("Печать..."));
    bar->addSeparator();
    QToolButton *btEdRpt =
        addButton(bar, "btEdRpt", fb::ImgLst::TemplateEditor, QStringLiteral("Открыть редактор шаблонов отчетов..."));
    auto *gap = new QWidget(bar);
    gap->setFixedWidth(10);
    bar->addWidget(gap);
    connect(addButton(bar, "ToolButton1", fb::ImgLst::About, QStringLiteral("О программе...")), &QToolButton::clicked,
            this, &TfrmMain::ToolButton1Click);
    auto *stretch = new QWidget(bar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(stretch);
    m_search = new TOrderSearch(m_dm, m_dialogs, m_img, this);
    bar->addWidget(m_search);
    connect(m_search, &TOrderSearch::orderChosen, this, &TfrmMain::edFndAllChoose);
    btLogOut->setEnabled(false);
    btRefresh->setEnabled(false);
    btEdRpt->setEnabled(false);

    buildBooksMenu();

    connect(tbHB, &QToolButton::clicked, this, &TfrmMain::tbHBClick);
    connect(btRefresh, &QToolButton::clicked, this, &TfrmMain::btRefreshClick);
    connect(btLogOut, &QToolButton::clicked, this, &TfrmMain::btLogOutClick);
    connect(btPrn, &QToolButton::clicked, this, &TfrmMain::btPrnClick);
    connect(btEdRpt, &QToolButton::clicked, this, &TfrmMain::btEdRptClick);
}

void TfrmMain::buildBackupMenu(QToolBar *bar)
{
    m_backup = new TBackupUi(m_dm, m_dialogs, m_wait, this);
    QToolButton *btBackup = addButton(bar, "btBackup", fb::ImgLst::Backup, QStringLiteral("Резервные копии базы..."));
    btBackup->setEnabled(false); // until a login
    pmBackup = new QMenu(this);
    pmBackup->setObjectName(QStringLiteral("pmBackup"));
    QAction *save = pmBackup->addAction(QStringLiteral("Сохранить резервную копию..."));
    save->setObjectName(QStringLiteral("miBackupSave"));
    QAction *restore = pmBackup->addAction(QStringLiteral("Восстановить из копии..."));
    restore->setObjectName(QStringLiteral("miBackupRestore"));
    pmBackup->addSeparator();
    QAction *autoCopies = pmBackup->addAction(QStringLiteral("Автоматические копии..."));
    autoCopies->setObjectName(QStringLiteral("miBackupAuto"));
    for (QAction *a : {restore, autoCopies}) { // until a login allows them
        a->setEnabled(false);
        a->setVisible(false);
    }
    connect(btBackup, &QToolButton::clicked, this, &TfrmMain::btBackupClick);
    connect(save, &QAction::triggered, m_backup, &TBackupUi::saveCopy);
    connect(restore, &QAction::triggered, this, &TfrmMain::miBackupRestoreClick);
    connect(autoCopies, &QAction::triggered, m_backup, &TBackupUi::editSettings);
}

void TfrmMain::btBackupClick()
{
    QToolButton *b = button("btBackup");
    pmBackup->popup(b->mapToGlobal(QPoint(0, b->height())));
}

// Restoring puts another store in place: what is being edited is posted or left first,
// as for the refresh button, and every window reads the restored store afterwards.
void TfrmMain::miBackupRestoreClick()
{
    if (!m_login.has(LoginState::Permission::Users))
        return;
    m_backup->restoreCopy([this] {
        ui->pcMain->setCurrentWidget(ui->tsDvcLst);
        return ui->pcMain->currentWidget() == ui->tsDvcLst;
    });
}

void TfrmMain::buildListTab()
{
    ui->pcMain->setTabIcon(0, m_img.icon(fb::ImgLst::List));
    ui->pcMain->setTabIcon(1, m_img.icon(fb::ImgLst::Card));
    ui->pcMain->setTabIcon(2, m_img.icon(fb::ImgLst::Warehouse));
    ui->pcMain->setTabIcon(3, TDashTab::tabIcon());

    QToolBar *bar = ui->tlbDvc;
    bar->setIconSize(QSize(20, 20));
    connect(addButton(bar, "tbAdd", fb::ImgLst::Add, QStringLiteral("Добавить новое устройство ...")),
            &QToolButton::clicked, this, &TfrmMain::tbAddClick);
    connect(addButton(bar, "ToolButton3", fb::ImgLst::Edit, QStringLiteral("Изменить данные об устройстве...")),
            &QToolButton::clicked, this, &TfrmMain::ToolButton3Click);
    bar->addSeparator();
    connect(addButton(bar, "btDel", fb::ImgLst::Delete, QStringLiteral("Удалить выбранное устройство из базы ...")),
            &QToolButton::clicked, this, &TfrmMain::btDelClick);
    auto *gap = new QWidget(bar);
    gap->setFixedWidth(10);
    bar->addWidget(gap);

    ui->dbgDvc->setDialogs(&m_dialogs);
    ui->dbgDvc->setDataSource(&m_dm.dsDvc);
    ui->dbgDvc->setColumns({
        {QStringLiteral("Dt"), QStringLiteral("Дата"), 80},
        {QStringLiteral("N"), QStringLiteral("№"), 50},
        {QStringLiteral("luDvcTpNm"), QStringLiteral("Тип"), 100},
        {QStringLiteral("luBrndNm"), QStringLiteral("Производитель"), 100},
        {QStringLiteral("DvcNm"), QStringLiteral("Модель"), 150},
        {QStringLiteral("ClntNm"), QStringLiteral("Клиент"), 200},
        {QStringLiteral("ClntTel"), QStringLiteral("Тел."), 130},
        {QStringLiteral("luStsNm"), QStringLiteral("Статус"), 150},
        {QStringLiteral("luMstr"), QStringLiteral("Мастер"), 150, true, true},
    });
    // The status column carries the icon of the order's current status.
    ui->dbgDvc->setItemDelegateForColumn(
        7, new IconCellDelegate(
               m_img,
               [this](int row) {
                   const QVariant s = m_dm.qrDvc.valueAt(row, m_dm.qrDvc.fieldIndex(QStringLiteral("LSts")));
                   return s.isNull() ? -1 : fb::ImgLst::statusIcon(int(s.toLongLong()));
               },
               ui->dbgDvc));
    connect(ui->dbgDvc, &QAbstractItemView::doubleClicked, this, &TfrmMain::dbgDvcDblClick);
    ui->dbgDvc->installEventFilter(this); // Return opens the order as a double click does

    // Quick search: the label is a link that offers the field to search by.
    pmFnd = new QMenu(this);
    pmFnd->setObjectName(QStringLiteral("pmFnd"));
    QAction *byN = pmFnd->addAction(QStringLiteral("№ документа"));
    byN->setObjectName(QStringLiteral("miQFndN"));
    QAction *byClnt = pmFnd->addAction(QStringLiteral("Клиент"));
    byClnt->setObjectName(QStringLiteral("miQFndClnt"));
    connect(byN, &QAction::triggered, this, &TfrmMain::miQFndNClick);
    connect(byClnt, &QAction::triggered, this, &TfrmMain::miQFndClntClick);
    QFont link = ui->lbFind->font();
    link.setUnderline(true);
    ui->lbFind->setFont(link);
    ui->lbFind->setCursor(Qt::PointingHandCursor);
    QPalette pal = ui->lbFind->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Link));
    ui->lbFind->setPalette(pal);
    ui->lbFind->installEventFilter(this);
    ui->lcbFind->setDialogs(&m_dialogs);
}

void TfrmMain::FormCreate()
{
    SetFormatSettings();
    setWindowTitle(AppTitle);
    ui->pcMain->setCurrentWidget(ui->tsDvcLst);
    CreateFltrBtns();
    miQFndNClick();
}

void TfrmMain::SetFormatSettings()
{
    // Month and day names follow the system's locale; dates and numbers are written
    // by the program's own formats (dd.MM.yyyy, a blank between thousands).
    QLocale::setDefault(QLocale::system());
}

void TfrmMain::ApplyUsrPrm()
{
    button("btLogOut")->setEnabled(true);
    button("btRefresh")->setEnabled(true);
    button("btEdRpt")->setEnabled(m_login.has(LoginState::Permission::EditTemplates));
    if (QAction *miUsrs = pmHB->findChild<QAction *>(QStringLiteral("miUsrs")))
        miUsrs->setEnabled(m_login.has(LoginState::Permission::Users));
    button("btBackup")->setEnabled(true);
    for (const char *name : {"miBackupRestore", "miBackupAuto"}) {
        QAction *a = pmBackup->findChild<QAction *>(QString::fromLatin1(name));
        a->setVisible(m_login.has(LoginState::Permission::Users));
        a->setEnabled(m_login.has(LoginState::Permission::Users));
    }
    m_dash->ApplyUsrPrm();
    setWindowTitle(AppTitle + QStringLiteral(" - [") + m_login.CurUsrNm + QStringLiteral("]"));
}

void TfrmMain::tbHBClick()
{
    // Below the button, not under the pointer: the release of the click that opened the
    // menu must not land on its first item.
    QToolButton *tbHB = button("tbHB");
    pmHB->popup(tbHB->mapToGlobal(QPoint(0, tbHB->height())));
}

void TfrmMain::btRefreshClick()
{
    fb::guard(m_dialogs, [this] {
        ui->pcMain->setCurrentWidget(ui->tsDvcLst);
        if (ui->pcMain->currentWidget() != ui->tsDvcLst)
            return; // the card could not be left
        WaitScope wait(&m_wait, QStringLiteral("Обновление данных..."));
        m_dm.CloseDatabase();
        m_dm.OpenDatabase();
    });
}

void TfrmMain::btLogOutClick()
{
    // Nothing else is touched: open sets keep their rows and a pending edit stays pending.
    for (;;) {
        hide();
        m_login.CurUsrNm = m_windows.ShowLogin();
        if (!m_login.CurUsrNm.isEmpty())
            break;
        if (m_dialogs.ask(fb::MsgKind::Confirmation,
                          QStringLiteral("Вы действительно хотите выйти из ") + AppTitle + QStringLiteral(" ?"),
                          AppTitle)) {
            QCoreApplication::exit(0);
            return;
        }
    }
    m_login.applyAdminRule();
    ApplyUsrPrm();
    show();
    raise();
    activateWindow();
}

void TfrmMain::CreateFltrBtns()
{
    fb::RecordSet &sts = m_dm.tbDvcSts;
    if (!sts.isOpen())
        return;
    const int avg = ui->tlbDvc->fontMetrics().averageCharWidth();
    const int idField = sts.fieldIndex(QStringLiteral("StsID"));
    const int nameField = sts.fieldIndex(QStringLiteral("StsNm"));
    for (int row = 0; row < sts.recordCount(); ++row) {
        const qlonglong id = sts.valueAt(row, idField).toLongLong();
        const QString name = sts.valueAt(row, nameField).toString();
        auto *b = new QToolButton(ui->tlbDvc);
        b->setObjectName(QStringLiteral("btFltr_") + QString::number(id));
        b->setText(name);
        b->setProperty("groupIndex", id);
        b->setCheckable(true);
        b->setChecked(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // As wide as the name's UTF-8 bytes in average characters, less a little.
        b->setFixedWidth(qMax(b->sizeHint().width(), int(name.toUtf8().size()) * avg - 10));
        ui->tlbDvc->addWidget(b);
        connect(b, &QToolButton::clicked, this, &TfrmMain::FltrBtnClick);
    }
}

QString TfrmMain::filterList() const
{
    QStringList ids;
    const fb::RecordSet &sts = m_dm.tbDvcSts;
    const int idField = sts.fieldIndex(QStringLiteral("StsID"));
    for (int row = 0; sts.isOpen() && row < sts.recordCount(); ++row) {
        const QString id = QString::number(sts.valueAt(row, idField).toLongLong());
        auto *b = ui->tlbDvc->findChild<QToolButton *>(QStringLiteral("btFltr_") + id);
        if (b && b->isChecked())
            ids << QString::number(b->property("groupIndex").toLongLong());
    }
    // No status has id 0: with nothing pressed the list comes out empty.
    return ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','));
}

void TfrmMain::FltrBtnClick()
{
    fb::guard(m_dialogs, [this] {
        WaitScope wait(&m_wait, QStringLiteral("Выборка..."));
        m_dm.qrDvc.close();
        m_dm.qrDvc.setSql(TDM::qrDvcSql(filterList()));
        m_dm.qrDvc.open();
    });
}

void TfrmMain::tbAddClick()
{
    if (fb::guard(m_dialogs, [this] { m_dm.qrDvc.insert(); }))
        ui->pcMain->setCurrentWidget(ui->tsDvc);
}

void TfrmMain::ToolButton3Click()
{
    ui->pcMain->setCurrentWidget(ui->tsDvc);
}

void TfrmMain::btDelClick()
{
    fb::guard(m_dialogs, [this] {
        if (m_dm.qrDvc.isOpen() && !m_dm.qrDvc.isEmpty())
            m_dm.qrDvc.remove();
    });
}

// The reports read the store through their own queries, so whatever is being
// edited is saved first, details before their masters.
void TfrmMain::btPrnClick()
{
    const bool posted = fb::guard(m_dialogs, [this] {
        for (fb::RecordSet *set :
             {&m_dm.qrTMCDoc_Tbl, &m_dm.qrDvc_TmcMv, &m_dm.qrDvcWrk, &m_dm.qrTMCDocLst, &m_dm.qrDvcStsHst, &m_dm.qrDvc})
            TDM::PostPending(*set);
    });
    if (posted)
        m_windows.ShowPrn();
}

// The designer edits template files only: while it is open it neither previews nor
// offers data sets, and the report component holds no template of its own.
void TfrmMain::btEdRptClick()
{
    fb::guard(m_dialogs, [this] {
        m_windows.clearReport();
        fb::report::TemplateDesigner &designer = m_windows.templateDesigner();
        designer.newTemplate();
        const fb::report::DesignerRestrictions restricted(designer);
        designer.exec();
    });
}

void TfrmMain::dbgDvcDblClick()
{
    if (!m_dm.qrDvc.isOpen() || m_dm.qrDvc.isEmpty())
        return;
    if (fb::guard(m_dialogs, [this] { m_dm.qrDvc.edit(); }))
        ui->pcMain->setCurrentWidget(ui->tsDvc);
}

void TfrmMain::pcMainChange(int index)
{
    if (m_switchingTab)
        return;
    QWidget *now = ui->pcMain->widget(index);
    // A refused post keeps the tab up with the user's input.
    const bool stays = now != m_shownTab && ((m_shownTab == ui->tsDvc && !m_card->tsDvcHide()) ||
                                             (m_shownTab == ui->tsTMC && !m_tmcTab->tsTMCHide()));
    if (stays) {
        m_switchingTab = true;
        ui->pcMain->setCurrentWidget(m_shownTab);
        m_switchingTab = false;
        return;
    }
    m_shownTab = now;
    if (now == ui->tsDvc)
        m_card->tsDvcShow();
    else if (now == ui->tsTMC)
        m_tmcTab->tsTMCShow();
    else if (now == ui->tsDash)
        m_dash->tsDashShow();
}

// The list shows that status alone, as if its filter button were the only one pressed.
void TfrmMain::showStatus(int sts)
{
    for (QToolButton *b : ui->tlbDvc->findChildren<QToolButton *>())
        if (b->objectName().startsWith(QLatin1String("btFltr_")))
            b->setChecked(b->property("groupIndex").toLongLong() == sts);
    FltrBtnClick();
    ui->pcMain->setCurrentWidget(ui->tsDvcLst);
}

// The order's status is pressed in the filter when it was not, so that the list holds it.
void TfrmMain::showOrder(qint64 dvcId, int sts)
{
    QToolButton *b = ui->tlbDvc->findChild<QToolButton *>(QStringLiteral("btFltr_%1").arg(sts));
    if (b && !b->isChecked()) {
        b->setChecked(true);
        FltrBtnClick();
    }
    ui->pcMain->setCurrentWidget(ui->tsDvcLst);
    if (fb::guard(m_dialogs, [&] { m_dm.qrDvc.locate(QStringLiteral("DvcID"), dvcId); }) &&
        m_dm.qrDvc.value(QStringLiteral("DvcID")).toLongLong() == dvcId)
        dbgDvcDblClick();
}

// Closing leaves the card or the warehouse as a click on the list tab does: what was
// typed there is stored, or the refusal is shown and the window stays open with it.
bool TfrmMain::FormCloseQuery()
{
    ui->pcMain->setCurrentWidget(ui->tsDvcLst);
    return ui->pcMain->currentWidget() == ui->tsDvcLst;
}

void TfrmMain::ToolButton1Click()
{
    m_windows.ShowAbout();
}

void TfrmMain::miUsrsClick()
{
    fb::guard(m_dialogs, [this] { m_windows.ShowUsrs(m_dm.tbUsr, QStringLiteral("UsrPrm")); });
}

// The books menu: every book of the table that has an item, a separator between
// groups; the users' item, which is no book, takes its own group.
void TfrmMain::buildBooksMenu()
{
    pmHB = new QMenu(this);
    pmHB->setObjectName(QStringLiteral("pmHB"));
    int group = -1;
    for (const BookDesc &book : bookDescs()) {
        if (book.menuItem.isEmpty())
            continue;
        if (group >= 0 && book.menuGroup != group)
            pmHB->addSeparator();
        if (group < UsersMenuGroup && book.menuGroup > UsersMenuGroup) {
            QAction *users = pmHB->addAction(QStringLiteral("Пользователи ..."));
            users->setObjectName(QStringLiteral("miUsrs"));
            users->setStatusTip(QStringLiteral("Пользователи и права..."));
            users->setEnabled(false); // until a login allows it
            connect(users, &QAction::triggered, this, &TfrmMain::miUsrsClick);
            pmHB->addSeparator();
        }
        group = book.menuGroup;
        QAction *a = pmHB->addAction(book.menuText);
        a->setObjectName(book.menuItem);
        connect(a, &QAction::triggered, this, [this, &book] { openBook(book); });
    }
}

// The books open in edit mode from the menu: nothing is picked, the result is ignored.
void TfrmMain::openBook(const BookDesc &book)
{
    fb::guard(m_dialogs, [this, &book] {
        if (book.isTree())
            m_windows.books().ShowTreeHB(m_dm, book, -1);
        else
            m_windows.books().ShowHdBk(m_dm, book, BookMode::Edit);
    });
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lbFind && event->type() == QEvent::MouseButtonRelease) {
        lbFindClick();
        return true;
    }
    if (watched == ui->dbgDvc && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            dbgDvcDblClick();
            return true;
        }
        // What is typed on the list is a search over every order.
        const auto *press = static_cast<QKeyEvent *>(event);
        const QString typed = press->text();
        if (!typed.isEmpty() && typed[0].isPrint() && !typed[0].isSpace() &&
            !(press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            m_search->typeIn(typed);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// An order found by the search or chosen in the card's history: the list shows its
// status and stands on it, and its card opens.
void TfrmMain::edFndAllChoose(qint64 id, int sts)
{
    ui->pcMain->setCurrentWidget(ui->tsDvcLst);
    if (ui->pcMain->currentWidget() != ui->tsDvcLst)
        return; // the card could not be left
    const bool found = fb::guard(m_dialogs, [&] {
        if (auto *own = ui->tlbDvc->findChild<QToolButton *>(QStringLiteral("btFltr_") + QString::number(sts))) {
            for (QToolButton *b : ui->tlbDvc->findChildren<QToolButton *>())
                if (b->objectName().startsWith(QLatin1String("btFltr_")))
                    b->setChecked(b == own);
            WaitScope wait(&m_wait, QStringLiteral("Выборка..."));
            m_dm.qrDvc.close();
            m_dm.qrDvc.setSql(TDM::qrDvcSql(filterList()));
            m_dm.qrDvc.open();
        }
        if (!m_dm.qrDvc.locate(QStringLiteral("DvcID"), id))
            throw fb::Abort();
    });
    if (found)
        dbgDvcDblClick();
}

void TfrmMain::lbFindClick()
{
    pmFnd->popup(QCursor::pos());
}

void TfrmMain::chooseFindField(const QString &field, const QString &caption)
{
    // Choosing a row in the box makes it the current row of the list, and so of the card.
    // The box starts empty: what it showed or held was a value of the other field. With
    // no list the empty value moves nothing.
    ui->lcbFind->setListSource(nullptr, QString(), QString());
    ui->lcbFind->setKeyValue(0);
    ui->lcbFind->setListSource(&m_dm.dsDvc, QStringLiteral("DvcID"), field);
    ui->lbFind->setText(QStringLiteral("Быстрый поиск по полю < ") + caption + QStringLiteral(" > :"));
    ui->lcbFind->setFocus();
}

void TfrmMain::miQFndNClick()
{
    chooseFindField(QStringLiteral("N"), QStringLiteral("№ документа"));
}

void TfrmMain::miQFndClntClick()
{
    chooseFindField(QStringLiteral("ClntNm"), QStringLiteral("Клиент"));
}
