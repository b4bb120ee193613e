#pragma once

#include <QMainWindow>
#include <memory>

namespace Ui {
class TfrmMain;
}
namespace fb {
class Dialogs;
class ImgLst;
class WaitWindow;
} // namespace fb
class QToolButton;
class QMenu;
class TDM;
class DeskWindows;
class TDvcCard;
class TBackupUi;
class TTMCTab;
class TOrderSearch;
class TDashTab;
class TFollowOthers;
struct LoginState;

// The desk the whole program is worked from: the tool bar, the repair list,
// the card and the warehouse tabs.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // `windows` are the windows this one opens, owned by the application object.
    TfrmMain(TDM &dm, fb::Dialogs &dialogs, LoginState &login, const fb::ImgLst &img, DeskWindows &windows,
             QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Brings the window in line with the user who has just logged in.
    void ApplyUsrPrm();

    QToolButton *button(const char *name) const;
    TDvcCard *card() const { return m_card; }
    TTMCTab *tmcTab() const { return m_tmcTab; }
    TDashTab *dashTab() const { return m_dash; }
    // The store's copies: the backup button's menu and the copy made on closing.
    TBackupUi *backup() const { return m_backup; }
    // The search over every order on the tool bar.
    TOrderSearch *search() const { return m_search; }
    // Reads the sets again when another seat has written.
    TFollowOthers *followOthers() const { return m_follow; }

private Q_SLOTS:
    void btRefreshClick();
    void btLogOutClick();
    void btPrnClick();
    void btEdRptClick();
    void tbHBClick();
    void tbAddClick();
    void ToolButton3Click();
    void btDelClick();
    void dbgDvcDblClick();
    void FltrBtnClick();
    void ToolButton1Click();
    void miUsrsClick();
    void pcMainChange(int index);
    void lbFindClick();
    void miQFndNClick();
    void miQFndClntClick();
    void btBackupClick();
    void miBackupRestoreClick();
    void edFndAllChoose(qint64 id, int sts);
    // The dashboard's way into the list on one status and into an order's card.
    void showStatus(int sts);
    void showOrder(qint64 dvcId, int sts);

private:
    void FormCreate();
    void SetFormatSettings();
    void buildToolBar();
    void buildListTab();
    void CreateFltrBtns();
    // The list text of the pressed filter buttons, "0" when none is pressed.
    QString filterList() const;
    QToolButton *addButton(class QToolBar *bar, const char *name, int icon, const QString &hint);

    std::unique_ptr<Ui::TfrmMain> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    LoginState &m_login;
    const fb::ImgLst &m_img;
    DeskWindows &m_windows;
    fb::WaitWindow &m_wait;
    TDvcCard *m_card = nullptr;
    TTMCTab *m_tmcTab = nullptr;
    TDashTab *m_dash = nullptr;
    QWidget *m_shownTab = nullptr;
    bool m_switchingTab = false;
    QMenu *pmHB = nullptr;
    QMenu *pmFnd = nullptr;
    QMenu *pmBackup = nullptr;
    TBackupUi *m_backup = nullptr;
    TOrderSearch *m_search = nullptr;
    TFollowOthers *m_follow = nullptr;
    void buildBackupMenu(class QToolBar *bar);
    void buildBooksMenu();
    void openBook(const struct BookDesc &book);
    void chooseFindField(const QString &field, const QString &caption);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Leaves the card or the warehouse before the window closes; false when a refused
    // post keeps it open.
    bool FormCloseQuery();
};
