#pragma once

#include "platform/widgets/WaitWindow.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TfrmWait;
}

// The small "please wait" window shown around slow record-set work.
// It lives as long as the program; closing it only hides it.
class TfrmWait : public QWidget, public fb::WaitWindow {
    Q_OBJECT

public:
    explicit TfrmWait(QWidget *parent = nullptr);
    ~TfrmWait() override;

    // Shows `text` (at most 255 bytes of it) without blocking and paints at once.
    void ShowWait(const QString &text) override;
    void HideWait() override;
    // True from ShowWait until HideWait or Shift+F12.
    bool WaitShown() const { return m_waitShown; }

    QString text() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormDeactivate();
    void fitText();

    std::unique_ptr<Ui::TfrmWait> ui;
    bool m_waitShown = false;
};
