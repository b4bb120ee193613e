#pragma once

#include <QDialog>
#include <QVariant>
#include <memory>

namespace Ui {
class TfrmAuth;
}
namespace fb {
class Dialogs;
}
class TDM;
struct LoginState;

// The login window: a user name, typed or taken from the users' list, and a password.
// Created once and reused for every login; the name chosen last stays chosen.
class TfrmAuth : public QDialog {
    Q_OBJECT

public:
    TfrmAuth(TDM &dm, fb::Dialogs &dialogs, LoginState &login, QWidget *parent = nullptr);
    ~TfrmAuth() override;

    // Shows the window modally. Returns the user's name after a successful
    // login (CurUsrPrm is then loaded from that user's row), empty text when
    // the user gave up. CurUsrNm and the Admin rule are left to the caller.
    QString ShowLogin();

private Q_SLOTS:
    void btOkClick();
    void btCancelClick();

private:
    void fillNames();

    std::unique_ptr<Ui::TfrmAuth> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    LoginState &m_login;
    QString m_result;
};
