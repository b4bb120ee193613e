#include "users/core/Auth.h"

#include "store/frm_DM.h"
#include "users/core/Password.h"

namespace {

// Leaves qrAuth closed however the check ends, so that it never holds the
// rows (and stored passwords) of the last try.
class CloseOnExit {
public:
    explicit CloseOnExit(fb::RecordSet &set) : m_set(set) {}
    ~CloseOnExit()
    {
        try {
            if (m_set.isOpen())
                m_set.close();
        } catch (...) {
        }
    }
    CloseOnExit(const CloseOnExit &) = delete;
    CloseOnExit &operator=(const CloseOnExit &) = delete;

private:
    fb::RecordSet &m_set;
};

} // namespace

LoginResult checkLogin(TDM &dm, const QString &name, const QString &password)
{
    fb::RecordSet &q = dm.qrAuth;
    if (q.isOpen())
        q.close();
    const CloseOnExit closer(q);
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
