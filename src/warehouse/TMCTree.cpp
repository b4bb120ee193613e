#include "warehouse/TMCTree.h"

#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

int pickTMCFromTree(TfrmTreeHB *tree, TDM &dm, int currentId)
{
    if (!tree)
        return 0;
    return tree->ShowTreeHB(dm, bookDesc(Book::TMC), currentId);
}
