#pragma once

#include "platform/dataset/Money.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmTMCSel;
}
namespace fb {
class Dialogs;
class ImgLst;
class WaitWindow;
} // namespace fb
class BookOpener;
class TDM;

// The material picker: a material with its stock on hand and its latest receipt and
// write-off, a price (a double click takes the selling price of a past operation)
// and a quantity. One instance lives for the whole run.
class TfrmTMCSel : public QDialog {
    Q_OBJECT
public:
    // The materials are picked from the tree book of `books`.
    TfrmTMCSel(TDM &dm, fb::Dialogs &dialogs, const fb::ImgLst &img, fb::WaitWindow &wait, BookOpener &books,
               QWidget *parent = nullptr);
    ~TfrmTMCSel() override;

    // Shows the picker on SelTMC (0: none), SelQnt (shown as a whole number 0..100) and
    // SelPrc. Afterwards, whatever the result, SelTMC is the material chosen (0: none),
    // SelQnt the quantity and SelPrc the price to four decimals. Returns 1 for OK, 2 for
    // "Отмена". Throws as the record sets do when they cannot be opened.
    int ShowTMCSel(int &SelTMC, double &SelQnt, fb::Money &SelPrc);

private Q_SLOTS:
    void btTMCSelClick();
    void dbgTMCLastOprDblClick();

private:
    std::unique_ptr<Ui::TfrmTMCSel> ui;
    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    fb::WaitWindow &m_wait;
    BookOpener &m_books;
};
