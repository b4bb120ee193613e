#include "store/Rules.h"

#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include <QDateTime>

void StampAudit(fb::RecordSet &set, const LoginState &login)
{
    if (!set.isEditing())
        return;
    set.setValue(QStringLiteral("_Dt"), fb::Clock::now());
    set.setValue(QStringLiteral("_Usr"), login.CurUsrNm);
}

QString AuditText(const fb::FieldReader &set)
{
    QString out;
    const QVariant dt = set.value(QStringLiteral("_Dt"));
    if (!dt.isNull()) {
        if (dt.metaType().id() == QMetaType::QDateTime) {
            out = fb::shownDateTime(dt.toDateTime());
        } else {
            out = dt.toString(); // a stored text that is no date-time shows as it is
        }
    }
    const QVariant usr = set.value(QStringLiteral("_Usr"));
    if (!usr.isNull())
        out += QStringLiteral(" - ") + usr.toString();
    return out;
}

void GuardDetailInsert(fb::RecordSet &master, fb::Dialogs &dlg, const QString &saveQuestion,
                       const QString &missingMaster)
{
    // An empty master has no row to hang the detail on; a new master row counts as one.
    if (!master.isOpen() || master.isEmpty()) {
        dlg.messageBox(fb::MsgKind::Information, missingMaster, fb::MsgButtons::Ok);
        throw fb::Abort();
    }
    if (master.state() == fb::RecordSet::State::Insert) {
        // The detail needs the master's key, which exists only once the master is stored.
        if (!dlg.ask(fb::MsgKind::Confirmation, saveQuestion))
            throw fb::Abort();
        TDM::PostPending(master);
    }
}
