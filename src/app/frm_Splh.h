#pragma once

#include <QIcon>
#include <QWidget>
#include <memory>

namespace Ui {
class TfrmSplh;
}

// The borderless splash window shown while the program starts.
class TfrmSplh : public QWidget {
    Q_OBJECT

public:
    explicit TfrmSplh(QWidget *parent = nullptr);
    ~TfrmSplh() override;

    void setTexts(const QString &caption, const QString &desc, const QIcon &icon);
    void setText(const QString &text);
    QString text() const;

private:
    std::unique_ptr<Ui::TfrmSplh> ui;
};

// Owns the splash window during start-up: made on the first ShowSplash,
// freed by CloseSplash, so a later ShowSplash makes a new one.
class SplashScreen {
public:
    SplashScreen();
    ~SplashScreen();
    SplashScreen(const SplashScreen &) = delete;
    SplashScreen &operator=(const SplashScreen &) = delete;

    // An empty caption keeps the names and picture already shown and changes only the text.
    void ShowSplash(const QString &caption, const QString &text, const QString &desc, const QIcon &icon = {});
    void SetSplashText(const QString &text);
    void CloseSplash();

    // The window while it exists, else null.
    TfrmSplh *frmSplh() const { return m_frm.get(); }

private:
    void paintNow();

    std::unique_ptr<TfrmSplh> m_frm;
};
