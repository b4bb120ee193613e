#pragma once

#include "refbooks/BookDescs.h"

#include <QVariant>

class TDM;

// The book windows as the windows that open them see them: the card and the
// warehouse pick from the books, the books menu edits them. Windows receive it in
// their constructors; the application object opens its own book windows.
class BookOpener {
public:
    virtual ~BookOpener() = default;

    // The flat book over the data module's set, as TfrmHdBk::ShowHdBk: in pick mode
    // the picked row's result field, the integer 0 otherwise.
    virtual QVariant ShowHdBk(TDM &dm, const BookDesc &book, BookMode mode) = 0;
    // The tree book over the data module's set, as TfrmTreeHB::ShowTreeHB: CurrentID < 0
    // edits the book (-1); otherwise the picked item's id, 0 when nothing was picked.
    virtual int ShowTreeHB(TDM &dm, const BookDesc &book, int CurrentID) = 0;
};
