/*
 * Guards the entry of a repair's works and materials: it checks a line before it is stored, asks
 * before deleting it, and works out its amount. attachLineRules() ties the rules to the record
 * sets' events, and a bound rule gets the data module along with the set that fired. refuse() and
 * askBeforeDelete() stop the operation by throwing fb::Abort. Materials need one more step, since
 * their document must exist before the first line does.
 */
#include "store/LineRules.h"

#include "platform/db/DbError.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/Rules.h"
#include "store/frm_DM.h"

#include <QDateTime>

using fb::RecordSet;

namespace {

const QString MissingRepair = QStringLiteral("Сначала добавьте ремонт.");

// The exception, not the message, is what stops the caller: a rule that returned normally would
// let the post go on.
[[noreturn]] void refuse(TDM &dm, const QString &text)
{
    dm.dialogs().messageBox(fb::MsgKind::Warning, text, fb::MsgButtons::Ok);
    throw fb::Abort();
}

void askBeforeDelete(TDM &dm, const QString &name)
{
    if (!dm.dialogs().ask(fb::MsgKind::Confirmation, QStringLiteral("Удалить <") + name + QStringLiteral("> ?")))
        throw fb::Abort();
}

// A quantity of none or less is a slip of the hand: a negative material would put
// stock back, a negative work would take money off the order.
void refuseNoQuantity(TDM &dm, const RecordSet &set)
{
    // An empty quantity passes, zero does not. The comparison is made on the four-decimal value,
    // so 0.00001 counts as zero and is refused.
    const QVariant qnt = set.value(QStringLiteral("Qnt"));
    if (!qnt.isNull() && TDM::VarToMoney(qnt) <= fb::Money())
        refuse(dm, QStringLiteral("Количество должно быть больше нуля."));
}

// `price` names the field to multiply by: works keep theirs in Prc, materials in PrcOut.
void setAmountAndNote(fb::RowView &row, const char *price)
{
    row.setValue(QStringLiteral("clcAmnt"), QVariant::fromValue(lineAmount(row.value(QString::fromLatin1(price)),
                                                                           row.value(QStringLiteral("Qnt")))));
    row.setValue(QStringLiteral("clcLog"), AuditText(row));
}

// ---------------------------------------------------------------- works

void qrDvcWrkBeforeInsert(TDM &dm, RecordSet &)
{
    GuardDetailInsert(dm.qrDvc, dm.dialogs(),
                      QStringLiteral("Прежде чем добавлять работы необходимо сохранить данные.\n\r"
                                     "Выполнить сохранение?"),
                      MissingRepair);
}

void qrDvcWrkAfterInsert(TDM &, RecordSet &set)
{
    // A new line starts with a quantity of 1, which already passes refuseNoQuantity().
    if (set.state() == RecordSet::State::Insert)
        set.setValue(QStringLiteral("Qnt"), 1);
}

void qrDvcWrkBeforePost(TDM &dm, RecordSet &set)
{
    if (set.isNull(QStringLiteral("Wrk")))
        refuse(dm, QStringLiteral("Заполните поле <Наименование работы>."));
    refuseNoQuantity(dm, set);
    StampAudit(set, dm.login());
}

void qrDvcWrkBeforeDelete(TDM &dm, RecordSet &set)
{
    // Without a current record there is nothing to name in the question, so none is asked.
    if (set.recNo() < 1)
        return;
    // The work's name comes after a blank; a line without a work leaves the brackets bare.
    const QVariant name = set.value(QStringLiteral("luWrkNm"));
    askBeforeDelete(dm, name.isNull() ? QString() : QLatin1Char(' ') + name.toString());
}

// ---------------------------------------------------------------- the repair's materials document

void qrDvc_TMCDocBeforeInsert(TDM &dm, RecordSet &)
{
    GuardDetailInsert(dm.qrDvc, dm.dialogs(),
                      QStringLiteral("Прежде чем добавлять материалы необходимо сохранить данные.\n\r"
                                     "Выполнить сохранение?"),
                      MissingRepair);
}

void qrDvc_TMCDocBeforePost(TDM &dm, RecordSet &set)
{
    StampAudit(set, dm.login());
}

// ---------------------------------------------------------------- materials

// A material is a line of the repair's write-off document: the repair's first
// material brings that document into being, stored before the line itself.
void qrDvc_TmcMvBeforeInsert(TDM &dm, RecordSet &)
{
    RecordSet &doc = dm.qrDvc_TMCDoc;
    if (!doc.isOpen())
        doc.open();
    // From the second material on the document is there, and the line simply joins it.
    if (!doc.isEmpty())
        return;
    // append() stays outside the try: if it throws, cancel() is not called.
    doc.append();
    try {
        doc.setValue(QStringLiteral("MvTp"), 0);
        doc.setValue(QStringLiteral("Dt"), QDateTime(fb::Clock::today(), QTime(0, 0)));
        const QVariant n = dm.qrDvc.value(QStringLiteral("N"));
        // Repair 15 gives the document the number P-15; a repair without a number leaves it null.
        doc.setValue(QStringLiteral("N"), n.isNull() ? QVariant() : QVariant(QStringLiteral("P-") + n.toString()));
        doc.post();
    } catch (...) {
        doc.cancel(); // no half-made document left pending under the line
        throw;
    }
}

void qrDvc_TmcMvBeforePost(TDM &dm, RecordSet &set)
{
    if (set.isNull(QStringLiteral("TMC")))
        refuse(dm, QStringLiteral("Заполните поле <Наименование материала>."));
    refuseNoQuantity(dm, set);
    StampAudit(set, dm.login());
}

void qrDvc_TmcMvBeforeDelete(TDM &dm, RecordSet &set)
{
    if (set.recNo() < 1)
        return;
    askBeforeDelete(dm, TDM::VarToText(set.value(QStringLiteral("luTMCNm"))));
}

} // namespace

// A price of 100.10 and a quantity of 2.5 give 250.25; a null on either side gives 0.
fb::Money lineAmount(const QVariant &price, const QVariant &quantity)
{
    return TDM::VarToMoney(price) * TDM::VarToMoney(quantity);
}

void attachLineRules(TDM &dm)
{
    // The handlers keep a reference to `dm`, so the data module has to outlive them; `rule` is
    // copied, being gone when bind() returns.
    auto bind = [&dm](void (*rule)(TDM &, RecordSet &)) { return [&dm, rule](RecordSet &set) { rule(dm, set); }; };
    dm.qrDvcWrk.beforeInsert = bind(qrDvcWrkBeforeInsert);
    dm.qrDvcWrk.afterInsert = bind(qrDvcWrkAfterInsert);
    dm.qrDvcWrk.beforePost = bind(qrDvcWrkBeforePost);
    dm.qrDvcWrk.beforeDelete = bind(qrDvcWrkBeforeDelete);
    dm.qrDvcWrk.onCalcFields = [](fb::RowView &row) { setAmountAndNote(row, "Prc"); };

    dm.qrDvc_TMCDoc.beforeInsert = bind(qrDvc_TMCDocBeforeInsert);
    dm.qrDvc_TMCDoc.beforePost = bind(qrDvc_TMCDocBeforePost);

    dm.qrDvc_TmcMv.beforeInsert = bind(qrDvc_TmcMvBeforeInsert);
    dm.qrDvc_TmcMv.beforePost = bind(qrDvc_TmcMvBeforePost);
    dm.qrDvc_TmcMv.beforeDelete = bind(qrDvc_TmcMvBeforeDelete);
    dm.qrDvc_TmcMv.onCalcFields = [](fb::RowView &row) { setAmountAndNote(row, "PrcOut"); };
}
