#pragma once

#include "refbooks/frm_SelRecInHB.h"
#include "reports/core/frm_RDM.h"

// How the report data module asks for records in the program: the shared
// multi-select dialog, created once at start-up.
inline TRDM::SelectRecords selectRecordsIn(TfrmSelRecInHB &dialog)
{
    return [&dialog](fb::RecordSet &set, const QString &keyField, const QString &displayField, const QString &caption,
                     IntDim &keys,
                     QString &names) { return dialog.ShowSelRec(set, keyField, displayField, caption, keys, names); };
}
