#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TfrmWait;
}

// The small "please wait" window shown around slow record-set work.
// It lives as long as the program; closing it only hides it.
class TfrmWait : public QWidget {
    Q_OBJECT

public:
    explicit TfrmWait(QWidget *parent = nullptr);
    ~TfrmWait() override;

    // Shows `text` (at most 255 bytes of it) without blocking and paints at once.
    void ShowWait(const QString &text);
    void HideWait();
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

// Shows the wait window for the length of a scope and hides it at the end, however
// the scope is left. A null window shows nothing.
class WaitScope {
public:
    WaitScope(TfrmWait *wait, const QString &text) : m_wait(wait) { setText(text); }
    ~WaitScope()
    {
        if (m_wait)
            m_wait->HideWait();
    }
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;
    void setText(const QString &text)
    {
        if (m_wait)
            m_wait->ShowWait(text);
    }

private:
    TfrmWait *m_wait;
};
