#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TDvcCard;
}
namespace fb {
class DesktopShell;
class Dialogs;
class ImgLst;
class WaitWindow;
} // namespace fb
class BookOpener;
class TDM;
class TDvcHistory;
class TDvcLines;
class TMCPicker;
struct LoginState;

// The card of one repair order (the "Подробно" tab): the order's own fields,
// its completeness list and the helpers that fill them from the books; its lines
// of statuses, works and materials (TDvcLines) and the e-mail notice to the client.
class TDvcCard : public QWidget {
    Q_OBJECT
public:
    // The client, type and brand are picked from the flat books of `books`, the works
    // from its tree book, the materials with `tmcSel`; the e-mail notice is handed to `shell`.
    TDvcCard(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
             TMCPicker &tmcSel, fb::DesktopShell &shell, QWidget *parent = nullptr);
    ~TDvcCard() override;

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
    fb::WaitWindow &m_wait;
    BookOpener &m_books;
    fb::DesktopShell &m_shell;
    TDvcLines *m_lines = nullptr;
    TDvcHistory *m_history = nullptr;
    bool m_cmplChanged = false;
};
