#pragma once

#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class TTMCTab;
}
namespace fb {
class Dialogs;
class ImgLst;
class WaitWindow;
} // namespace fb
class QToolButton;
class BookOpener;
class TDM;

// The warehouse tab ("Склад"): the stock documents on the left, the current
// document with its lines on the right.
class TTMCTab : public QWidget {
    Q_OBJECT
public:
    // The materials are picked from the tree book of `books`.
    TTMCTab(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
            QWidget *parent = nullptr);
    ~TTMCTab() override;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildDocList(const fb::ImgLst &img);
    void buildDocCard();
    void buildLines(const fb::ImgLst &img);
    QToolButton *addTool(class QToolBar *bar, const fb::ImgLst &img, const char *name, int icon, const QString &hint);
    // The lines grid stands on `column`, or the next shown one, of the current line.
    void setLinesColumn(int column);
    // The document's own values, to tell whether a new one was touched.
    QVariantList docValues() const;
    // Escape on a new document nobody filled in drops it; false when there was none.
    bool dropUntouchedNewDoc();
    // A type box the user emptied means no type, so the document's rule can refuse it.
    void takeBlankedType();

    std::unique_ptr<Ui::TTMCTab> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    fb::WaitWindow &m_wait;
    BookOpener &m_books;
    bool m_following = false;             // the link box follows the current document
    std::optional<QVariantList> m_newDoc; // what "+" gave the document being inserted
};
