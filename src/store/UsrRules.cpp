#include "store/UsrRules.h"

#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/frm_DM.h"
#include "users/core/Password.h"

using fb::RecordSet;

namespace {

const QString AdminName = QStringLiteral("Admin");
const QString NameField = QStringLiteral("UsrNm");
const QString PasswordField = QStringLiteral("UsrPwd");

bool sameText(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toString() == b.toString();
}

} // namespace

void tbUsrAfterInsert(RecordSet &set)
{
    set.setValue(PasswordField, QString(QLatin1String(""))); // empty text, not NULL
}

void tbUsrBeforeDelete(RecordSet &set, fb::Dialogs &dialogs)
{
    if (set.isEmpty())
        return;
    const QString name = TDM::VarToText(set.value(NameField));
    if (name == AdminName) {
        dialogs.messageBox(fb::MsgKind::Information,
                           QStringLiteral("Пользователя <") + name + QStringLiteral("> удалить нельзя."));
        throw fb::Abort();
    }
    if (!dialogs.ask(fb::MsgKind::Confirmation, QStringLiteral("Удалить <") + name + QStringLiteral("> ?")))
        throw fb::Abort();
}

void tbUsrBeforePost(RecordSet &set, fb::Dialogs &dialogs)
{
    // The row as it was read, before the edit being posted; a new row has no "before".
    const bool editing = set.state() == RecordSet::State::Edit;
    const QVariant nameBefore = set.oldValue(NameField);
    const QVariant passwordBefore = set.oldValue(PasswordField);

    if (editing && nameBefore.toString() == AdminName && set.value(NameField).toString() != AdminName) {
        set.setValue(NameField, AdminName);
        dialogs.messageBox(fb::MsgKind::Information, QStringLiteral("Пользователя <Admin> нельзя переименовать."));
    }

    // The users window hashes what is typed; this catches a plain text set any other way.
    // An unchanged value (an older file's plain password among them) is kept as it is.
    const QVariant pwd = set.value(PasswordField);
    const QString text = pwd.toString();
    if (pwd.isNull() || text.isEmpty() || Password::isHash(text))
        return;
    if (editing && sameText(passwordBefore, pwd))
        return;
    set.setValue(PasswordField, Password::hash(text));
}

void attachUsrRules(TDM &dm)
{
    fb::Dialogs &dialogs = dm.dialogs();
    dm.tbUsr.afterInsert = [](RecordSet &s) { tbUsrAfterInsert(s); };
    dm.tbUsr.beforeDelete = [&dialogs](RecordSet &s) { tbUsrBeforeDelete(s, dialogs); };
    dm.tbUsr.beforePost = [&dialogs](RecordSet &s) { tbUsrBeforePost(s, dialogs); };
}
