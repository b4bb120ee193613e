#pragma once

#include "users/core/UsrPrm.h"

#include <QString>

// Who is working now. One object for the whole run; the data module and the
// windows hold it by reference.
struct LoginState {
    QString CurUsrNm = QStringLiteral("Admin");
    TUsrPrm CurUsrPrm{2};

    // The current user has permission n (bits 0..6 of byte 0).
    bool has(int permission) const { return CurUsrPrm.GetBit(0, permission); }
    // The user named exactly "Admin" gets every permission, whatever is stored.
    void applyAdminRule()
    {
        if (CurUsrNm == QLatin1String("Admin"))
            CurUsrPrm.SetByte(0, 255);
    }
};
