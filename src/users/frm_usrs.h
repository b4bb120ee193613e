#pragma once

#include "platform/dataset/RecordSet.h"
#include "users/core/UsrPrm.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

namespace Ui {
class TfrmUsrs;
}
namespace fb {
class Dialogs;
class GridCellEditor;
class ImgLst;
} // namespace fb
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class TDM;
struct LoginState;

// The users window: names and passwords in a grid, each user's seven permissions
// in a check group whose every click is stored at once. Created once, shown modally.
class TfrmUsrs : public QDialog {
    Q_OBJECT

public:
    TfrmUsrs(TDM &dm, fb::Dialogs &dialogs, LoginState &login, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TfrmUsrs() override;

    // Edits the users of `set` until the window closes. Nothing happens when
    // `prmField` is not a BLOB field of the set.
    void ShowUsrs(fb::RecordSet &set, const QString &prmField);

    static constexpr int PermissionCount = 7;

public Q_SLOTS:
    void done(int result) override;

private Q_SLOTS:
    void btAddUsrClick();
    void btDelUsrClick();
    void cgPrmItemClick();

private:
    void LoadPrm();
    void ShowPrm();

    std::unique_ptr<Ui::TfrmUsrs> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    LoginState &m_login;
    std::array<QCheckBox *, PermissionCount> m_boxes{};
    QButtonGroup *m_boxGroup = nullptr;
    fb::DataSource dsUsrs;

    // Only while the window is open.
    fb::RecordSet *m_set = nullptr;
    int m_prmField = -1;
    std::unique_ptr<TUsrPrm> m_prm;
    QByteArray m_stream;
    fb::RecordSet::Handler m_keptAfterScroll;
    std::vector<QMetaObject::Connection> m_following;
    fb::GridCellEditor *m_cells = nullptr;
};
