/*
 * Enforces the rules for repairs and their status history through handlers hung on two record sets
 * of the data module. Before-handlers veto an operation by throwing fb::Abort, while the others
 * fill in defaults and keep the two sets in step. Posting a repair with no history adds a first
 * status row. Posting that row copies the latest status into the repair's LSts, which can post the
 * repair a second time. The chain ends there, because the history is no longer empty and LSts
 * already matches.
 */
#include "store/DvcRules.h"

#include "platform/dataset/CloseOnExit.h"
#include "platform/db/DbError.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/Rules.h"
#include "store/frm_DM.h"

#include <QDateTime>

using fb::RecordSet;

namespace {

QDateTime today()
{
    // Midnight, so a repair's Dt carries the day alone, unlike a status row's.
    return QDateTime(fb::Clock::today(), QTime(0, 0));
}

// Never returns, so callers need no return or else after it, and the checks that follow can rely
// on the field being filled.
[[noreturn]] void refuse(TDM &dm, fb::MsgKind kind, const QString &text)
{
    dm.dialogs().messageBox(kind, text, fb::MsgButtons::Ok);
    throw fb::Abort();
}

// ---------------------------------------------------------------- repairs

void qrDvcAfterInsert(TDM &dm, RecordSet &set)
{
    set.setValue(QStringLiteral("Dt"), today());
    // The technician is whoever takes the device in; a renamed or removed user leaves 0.
    qint64 mstr = 0;
    if (dm.tbUsr.isOpen() && dm.tbUsr.locate(QStringLiteral("UsrNm"), dm.login().CurUsrNm))
        mstr = TDM::VarToInt(dm.tbUsr.value(QStringLiteral("UsrID")));
    set.setValue(QStringLiteral("Mstr"), mstr);
}

void qrDvcBeforePost(TDM &dm, RecordSet &set)
{
    if (set.isNull(QStringLiteral("DvcTp")))
        refuse(dm, fb::MsgKind::Warning, QStringLiteral("Заполните поле <Тип устройства>."));
    if (set.isNull(QStringLiteral("Brnd")))
        refuse(dm, fb::MsgKind::Warning, QStringLiteral("Заполните поле <Изготовитель>."));
    // The insert default can be cleared while editing, so the date is filled again here rather
    // than refused.
    if (set.isNull(QStringLiteral("Dt")))
        set.setValue(QStringLiteral("Dt"), today());
    StampAudit(set, dm.login());
}

void qrDvcAfterPost(TDM &dm, RecordSet &)
{
    // Every stored repair has at least one status: a new one starts as "Принят".
    RecordSet &hst = dm.qrDvcStsHst;
    // Made before open(), while it can still tell whether the history was already open.
    const fb::CloseOnExit restore(hst, fb::CloseOnExit::KeepIfOpen);
    hst.open();
    if (!hst.isEmpty())
        return;
    hst.append();
    try {
        hst.setValue(QStringLiteral("Sts"), 1);
        hst.post();
    } catch (...) {
        hst.cancel(); // leave no half-made row in a history the card shows
        throw;
    }
}

// Skips null parts together with their space: type "Phone", no brand and name "A5" give "Phone
// A5".
QString deviceText(const RecordSet &set)
{
    QString text;
    const QVariant tp = set.value(QStringLiteral("luDvcTpNm"));
    const QVariant brnd = set.value(QStringLiteral("luBrndNm"));
    const QVariant nm = set.value(QStringLiteral("DvcNm"));
    if (!tp.isNull())
        text += tp.toString();
    if (!brnd.isNull())
        text += QLatin1Char(' ') + brnd.toString();
    if (!nm.isNull())
        text += QLatin1Char(' ') + nm.toString();
    return text;
}

void qrDvcBeforeDelete(TDM &dm, RecordSet &set)
{
    if (!dm.login().has(LoginState::Permission::DeleteDevice))
        refuse(dm, fb::MsgKind::Information, QStringLiteral("Нет разрешения на удаление."));
    const QString question = QStringLiteral("Удалить устройство <") + deviceText(set) +
                             QStringLiteral("> и все данные о нем ?\n\r(также будут удалены все связанные с "
                                            "ремонтом движения ТМЦ по складу)");
    // Declining throws without a message, since the user has just made the choice.
    if (!dm.dialogs().ask(fb::MsgKind::Warning, question))
        throw fb::Abort();
    // The store takes the history, works and stock documents with the repair.
}

// ---------------------------------------------------------------- status history

void qrDvcStsHstBeforeInsert(TDM &dm, RecordSet &)
{
    GuardDetailInsert(dm.qrDvc, dm.dialogs(),
                      QStringLiteral("Прежде чем добавлять статусы необходимо сохранить данные.\n\r"
                                     "Выполнить сохранение?"),
                      QStringLiteral("Сначала добавьте ремонт."));
}

void qrDvcStsHstAfterInsert(TDM &, RecordSet &set)
{
    // Keeps the time of day, so that several statuses set on one day can still be told apart by
    // date.
    set.setValue(QStringLiteral("Dt"), fb::Clock::now());
}

void qrDvcStsHstBeforePost(TDM &dm, RecordSet &set)
{
    if (set.isNull(QStringLiteral("Sts")))
        refuse(dm, fb::MsgKind::Warning, QStringLiteral("Заполните поле <Статус>."));
    StampAudit(set, dm.login());
}

// The status of the repair's latest-dated history row, 0 when it has none.
qint64 latestStatus(TDM &dm)
{
    RecordSet &q = dm.qrLastDvcSts;
    q.close(); // read afresh, with the current repair's key
    // Closes the query on every way out, even if open() throws; the result is read before the
    // closing.
    const fb::CloseOnExit closer(q);
    q.open();
    return q.isEmpty() ? 0 : TDM::VarToInt(q.value(QStringLiteral("LSts")));
}

void qrDvcStsHstAfterPost(TDM &dm, RecordSet &)
{
    const qint64 last = latestStatus(dm);
    RecordSet &dvc = dm.qrDvc;
    // With LSts 3, adding an earlier-dated row leaves the latest at 3 and the repair untouched; a
    // later row with status 4 goes on to update it.
    if (TDM::VarToInt(dvc.value(QStringLiteral("LSts"))) == last)
        return;
    // Posting here would store the user's unfinished edits, so only the field is set.
    if (dvc.isEditing()) {
        // Stored later with the rest of the user's changes.
        dvc.setValue(QStringLiteral("LSts"), last);
        return;
    }
    // This post runs the repair's own handlers again, including the audit stamp.
    dvc.edit();
    dvc.setValue(QStringLiteral("LSts"), last);
    dvc.post();
}

void qrDvcStsHstBeforeDelete(TDM &, RecordSet &)
{
    // The history only grows: a wrong status is corrected by editing it or adding a later one.
    throw fb::Abort();
}

void qrDvcStsHstCalcFields(fb::RowView &row)
{
    row.setValue(QStringLiteral("clcLog"), AuditText(row));
}

} // namespace

void attachDvcRules(TDM &dm)
{
    // The rule pointer is copied into the handler, but dm is held by reference and must outlive
    // the handlers.
    auto bind = [&dm](void (*rule)(TDM &, RecordSet &)) { return [&dm, rule](RecordSet &set) { rule(dm, set); }; };
    dm.qrDvc.afterInsert = bind(qrDvcAfterInsert);
    dm.qrDvc.beforePost = bind(qrDvcBeforePost);
    dm.qrDvc.afterPost = bind(qrDvcAfterPost);
    dm.qrDvc.beforeDelete = bind(qrDvcBeforeDelete);

    dm.qrDvcStsHst.beforeInsert = bind(qrDvcStsHstBeforeInsert);
    dm.qrDvcStsHst.afterInsert = bind(qrDvcStsHstAfterInsert);
    dm.qrDvcStsHst.beforePost = bind(qrDvcStsHstBeforePost);
    dm.qrDvcStsHst.afterPost = bind(qrDvcStsHstAfterPost);
    dm.qrDvcStsHst.beforeDelete = bind(qrDvcStsHstBeforeDelete);
    // Assigned without bind, as it takes a row view and needs no data module.
    dm.qrDvcStsHst.onCalcFields = qrDvcStsHstCalcFields;
}
