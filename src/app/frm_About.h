#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}
namespace fb {
class Dialogs;
class DesktopShell;
} // namespace fb

// The About window: the program's name, the version of this build and a link to
// the product's home page. Created once and shown modally from the main window.
class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    TfrmAbout(fb::Dialogs &dialogs, fb::DesktopShell &shell, QWidget *parent = nullptr);
    ~TfrmAbout() override;

    // The home page address: HomePage of [General] in fixbench.ini beside the
    // executable when it is set there, else the address built in.
    static QString homePage();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void lbURLClick();
    void btOkClick();

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmAbout> ui;
    fb::Dialogs &m_dialogs;
    fb::DesktopShell &m_shell;
};
