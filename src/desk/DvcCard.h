#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TDvcCard;
}
namespace fb {
class Dialogs;
class ImgLst;
} // namespace fb
class TDM;
class TfrmHdBk;
class TfrmWait;
struct LoginState;

// The card of one repair order (the "Подробно" tab): the order's own fields,
// its completeness list and the helpers that fill them from the books.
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

    // Entering the card: open the detail sets, load the completeness list.
    void tsDvcShow();
    // Leaving it: store the list, post what is pending, close the details.
    // False when a post was refused; the card then stays as it is.
    bool tsDvcHide();

    // The completeness list in its stored form, and back.
    static QString cmplToText(const QStringList &items);
    static QStringList cmplFromText(const QString &text);
    QStringList cmplItems() const;
    bool cmplChanged() const { return m_cmplChanged; }

Q_SIGNALS:
    // OK or "Отмена": the desk shows the list again.
    void showList();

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

private:
    void bindControls();
    void addCmpl(const QString &text);
    qint64 pickFromBook(const char *book);

    std::unique_ptr<Ui::TDvcCard> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    const fb::ImgLst &m_img;
    TfrmWait *m_wait = nullptr;
    TfrmHdBk *m_hdBk = nullptr;
    bool m_cmplChanged = false;
};
