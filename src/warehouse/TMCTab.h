#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TTMCTab;
}
namespace fb {
class Dialogs;
class ImgLst;
} // namespace fb
class QToolButton;
class TDM;
class TfrmTreeHB;
class TfrmWait;

// The warehouse tab ("Склад"): the stock documents on the left, the current
// document with its lines on the right.
class TTMCTab : public QWidget {
    Q_OBJECT
public:
    TTMCTab(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TTMCTab() override;

    void setWindows(TfrmWait *wait, TfrmTreeHB *treeHB)
    {
        m_wait = wait;
        m_treeHB = treeHB;
    }

    // Entering the tab: open its record sets.
    void tsTMCShow();
    // Leaving it: store what is pending and close the sets. False when a rule refused
    // to store a document or line; the tab then stays as it is.
    bool tsTMCHide();

private Q_SLOTS:
    void btAddTMCDocClick();
    void btAddDelDocClick();
    void lcbMvTpChange();
    void cbLnkToDvcChange();
    void btAddTMCMvClick();
    void btDelTMCMvClick();
    void dbgTMCDocTblEditButtonClick();

private:
    void buildDocList(const fb::ImgLst &img);
    void buildDocCard();
    void buildLines(const fb::ImgLst &img);
    QToolButton *addTool(class QToolBar *bar, const fb::ImgLst &img, const char *name, int icon, const QString &hint);
    // The lines grid stands on `column`, or the next shown one, of the current line.
    void setLinesColumn(int column);

    std::unique_ptr<Ui::TTMCTab> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    TfrmWait *m_wait = nullptr;
    TfrmTreeHB *m_treeHB = nullptr;
    bool m_following = false; // the link box follows the current document
};
