/*
 * Forwards the pick to the book opener with the TMC book's description.
 */
#include "warehouse/TMCTree.h"

#include "refbooks/BookOpener.h"

int pickTMCFromTree(BookOpener &books, TDM &dm, int currentId)
{
    return books.ShowTreeHB(dm, bookDesc(Book::TMC), currentId);
}
