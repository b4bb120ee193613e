#pragma once

#include "users/core/UsrPrm.h"

#include <QString>

// Who is working now. One object for the whole run; the data module and the
// windows hold it by reference.
struct LoginState {
    QString CurUsrNm = QStringLiteral("Admin");
    TUsrPrm CurUsrPrm{2};

    // The seven permissions, by their bit in byte 0 of the stored set.
    enum class Permission {
        Users = 0,          // the users book; also restoring a copy of the store
        DeleteDevice = 1,   // deleting a repair
        EditTemplates = 2,  // the report templates' editor
        StockReport = 3,    // report 5
        TurnoverReport = 4, // report 6
        PeriodReport = 5,   // report 7, and the dashboard's money
        MastersReport = 6,  // report 8
    };
    bool has(Permission p) const { return CurUsrPrm.GetBit(0, int(p)); }
    // The user named exactly "Admin" gets every permission, whatever is stored.
    void applyAdminRule()
    {
        if (CurUsrNm == QLatin1String("Admin"))
            CurUsrPrm.SetByte(0, 255);
    }
};
