#include "warehouse/TMCTree.h"

#include "refbooks/frm_TreeHB.h"
#include "store/frm_DM.h"

int pickTMCFromTree(TfrmTreeHB *tree, TDM &dm, int currentId)
{
    if (!tree)
        return 0;
    return tree->ShowTreeHB(dm.DB, QStringLiteral("TMC"), QStringLiteral("TMCID"), QStringLiteral("UpID"),
                            QStringLiteral("TMCNm"), QStringLiteral("IsFld"), dm.tbTMC,
                            {QStringLiteral("TMCArt"), QStringLiteral("TMCNm")},
                            {QStringLiteral("Артикул"), QStringLiteral("Наименование")}, currentId,
                            QStringLiteral("Справочник: <Материалы>"));
}
