#pragma once

#include "desk/DvcLines.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TDvcCard;
}
namespace fb {
class DesktopShell;
class Dialogs;
class ImgLst;
} // namespace fb
class TDM;
class TfrmHdBk;
class TfrmTreeHB;
class TfrmWait;
class TDvcHistory;
struct LoginState;

// The card of one repair order (the "Подробно" tab): the order's own fields,
// its completeness list and the helpers that fill them from the books; its lines
// of statuses, works and materials (TDvcLines) and the e-mail notice to the client.
class TDvcCard : public QWidget {
    Q_OBJECT
public:
    TDvcCard(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, QWidget *parent = nullptr);
    ~TDvcCard() override;

    void setWindows(TfrmWait *wait, TfrmHdBk *hdBk)
    {
        m_wait = wait;
        m_hdBk = hdBk;
    }
    // The pickers of the line tabs: the works tree and the material picker.
    void setLineWindows(TfrmTreeHB *treeHB, TDvcLines::TMCPicker tmcSel);
    // Where the e-mail notice is handed over.
    void setDesktopShell(fb::DesktopShell *shell) { m_shell = shell; }

    // Entering the card: open the detail sets, load the completeness list.
    void tsDvcShow();
    // Leaving it: store the list, post what is pending, close the details.
    // False when a post was refused; the card then stays as it is.
    bool tsDvcHide();

    // The completeness list in its stored form, and back.
    static QString cmplToText(const QStringList &items);
    static QStringList cmplFromText(const QString &text);
    QStringList cmplItems() const;
    TDvcHistory *history() const { return m_history; }

Q_SIGNALS:
    // OK or "Отмена": the desk shows the list again.
    void showList();
    // An order of the history was chosen: the desk opens it.
    void orderChosen(qint64 id, int sts);

private Q_SLOTS:
    void btOkClick();
    void btCancelClick();
    void btClntFromHBClick();
    void btClntToHBClick();
    void btDvcTpHBClick();
    void btBrndHBClick();
    void lcAddDmgClosePopup();
    void lcbAddCmplClosePopup();
    void btAddCmplClick();
    void btEdtCmplClick();
    void btDelCmplClick();
    void btSendEmlClick();

private:
    void bindControls();
    void addCmpl(const QString &text);
    qint64 pickFromBook(const char *book);
    bool deletedElsewhere(const QVariant &id) const;

    std::unique_ptr<Ui::TDvcCard> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    const fb::ImgLst &m_img;
    TfrmWait *m_wait = nullptr;
    TfrmHdBk *m_hdBk = nullptr;
    fb::DesktopShell *m_shell = nullptr;
    TDvcLines *m_lines = nullptr;
    TDvcHistory *m_history = nullptr;
    bool m_cmplChanged = false;
};
