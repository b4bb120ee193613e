#include "users/core/Auth.h"

#include "platform/dataset/CloseOnExit.h"
#include "store/frm_DM.h"
#include "users/core/Password.h"

LoginResult checkLogin(TDM &dm, const QString &name, const QString &password)
{
    fb::RecordSet &q = dm.qrAuth;
    if (q.isOpen())
        q.close();
    // qrAuth is left closed however the check ends, so that it never holds the rows (and
    // stored passwords) of the last try.
    const fb::CloseOnExit closer(q);
    q.setParam(QStringLiteral("pUNm"), name);
    q.open();

    LoginResult result;
    for (q.first(); !q.eof(); q.next()) {
        if (!Password::accepts(q.value(QStringLiteral("UsrPwd")), password))
            continue;
        result.ok = true;
        result.name = q.value(QStringLiteral("UsrNm")).toString();
        result.prm = q.value(QStringLiteral("UsrPrm")).toByteArray();
        break;
    }
    return result;
}
