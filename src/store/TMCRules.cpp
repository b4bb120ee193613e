/*
 * Holds the rules that run when stock documents, their lines and the materials book are edited,
 * and fills the calculated columns of the related lists. attachTMCRules hangs them on the data
 * module's record sets, which then call them around insert, post, delete, scroll and calculation.
 * Rules that refuse an action show a message or question first and throw fb::Abort to stop it. The
 * texts and amounts are built by free functions that the rules share with other callers.
 */
#include "store/TMCRules.h"

#include "platform/dataset/Money.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "store/Rules.h"
#include "store/frm_DM.h"

#include <QDateTime>

using fb::RecordSet;

namespace {

// Starts with a space, as " от " does, so either can follow a number directly.
const QString NoDate = QStringLiteral(" (без даты)");

// Never returns, so a rule may call it in a plain if and rely on the check having passed
// afterwards.
[[noreturn]] void refuse(TDM &dm, const QString &text)
{
    dm.dialogs().messageBox(fb::MsgKind::Warning, text, fb::MsgButtons::Ok);
    throw fb::Abort();
}

// " от dd.MM.yyyy", or the no-date mark; a stored text that is no date shows as it is.
QString datePart(const QVariant &dt)
{
    if (dt.isNull() || !dt.isValid())
        return NoDate;
    // A real date is formatted without its time. Other types fall through and are shown as their
    // text.
    if (dt.metaType().id() == QMetaType::QDateTime) {
        const QDateTime d = dt.toDateTime();
        if (!d.isValid())
            return NoDate;
        return QStringLiteral(" от ") + d.toString(QStringLiteral("dd.MM.yyyy"));
    }
    const QString text = dt.toString();
    return text.isEmpty() ? NoDate : QStringLiteral(" от ") + text;
}

// A sum the engine hands over as text ("10.0", "6.5", "1e-05"); NULL and unreadable text count as 0.
fb::Money sumAsMoney(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.metaType().id() != QMetaType::QString)
        return TDM::VarToMoney(v);
    bool ok = false;
    // The direct reading of the text is tried first; only text it rejects goes through a double,
    // and what that rejects too counts as 0.
    const fb::Money m = fb::Money::fromString(v.toString(), &ok);
    if (ok)
        return m;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? fb::Money::fromDouble(d) : fb::Money();
}

// ---------------------------------------------------------------- documents

void qrTMCDocLstAfterInsert(TDM &, RecordSet &set)
{
    // Midnight of today: the document carries a date only. Both defaults may be changed before
    // posting, but a cleared type is refused by qrTMCDocLstBeforePost.
    set.setValue(QStringLiteral("Dt"), QDateTime(fb::Clock::today(), QTime(0, 0)));
    set.setValue(QStringLiteral("MvTp"), 1);
}

void qrTMCDocLstAfterScroll(TDM &dm, RecordSet &set)
{
    // Also runs after the list is closed, so the open and empty tests must come before the field
    // is asked for.
    const bool linked = set.isOpen() && !set.isEmpty() && !set.isNull(QStringLiteral("Dvc"));
    Q_EMIT dm.TMCDocLinkShown(linked);
}

void qrTMCDocLstBeforePost(TDM &dm, RecordSet &set)
{
    // The check precedes the stamp, so a refused row does not get a new time and user.
    if (set.isNull(QStringLiteral("MvTp")))
        refuse(dm, QStringLiteral("Заполните поле <Тип>."));
    StampAudit(set, dm.login());
}

void qrTMCDocLstBeforeDelete(TDM &dm, RecordSet &set)
{
    const QString question = QStringLiteral("Удалить документ <") + TMCDocText(set) + QStringLiteral(">?");
    if (!dm.dialogs().ask(fb::MsgKind::Warning, question))
        throw fb::Abort();
    // The store takes the document's lines with it.
}

// ---------------------------------------------------------------- lines

void qrTMCDoc_TblBeforeInsert(TDM &dm, RecordSet &)
{
    GuardDetailInsert(dm.qrTMCDocLst, dm.dialogs(),
                      QStringLiteral("Прежде чем добавлять позиции необходимо сохранить документ.\n\r"
                                     "Выполнить сохранение?"),
                      QStringLiteral("Сначала добавьте документ."));
}

void qrTMCDoc_TblAfterInsert(TDM &, RecordSet &set)
{
    // The default quantity goes only to a row really being inserted; in another state a stored
    // quantity would be overwritten.
    if (set.state() == RecordSet::State::Insert)
        set.setValue(QStringLiteral("Qnt"), 1);
}

void qrTMCDoc_TblBeforePost(TDM &dm, RecordSet &set)
{
    if (set.isNull(QStringLiteral("TMC")))
        refuse(dm, QStringLiteral("Заполните поле <Наименование ТМЦ>."));
    // Zero and negative quantities are refused, an empty one passes.
    if (!TMCLineQntAccepted(set.value(QStringLiteral("Qnt"))))
        refuse(dm, QStringLiteral("Количество должно быть больше нуля."));
    StampAudit(set, dm.login());
}

void qrTMCDoc_TblBeforeDelete(TDM &dm, RecordSet &set)
{
    // Without a current row there is nothing to name in the question, so the rule leaves without
    // asking or aborting.
    if (set.recNo() <= 0)
        return;
    const QString question =
        QStringLiteral("Удалить <") + TDM::VarToText(set.value(QStringLiteral("luTMCNm"))) + QStringLiteral("> ?");
    if (!dm.dialogs().ask(fb::MsgKind::Confirmation, question))
        throw fb::Abort();
}

void qrTMCDoc_TblCalcFields(fb::RowView &row)
{
    // One quantity serves both sums: with Qnt 3, PrcIn 10 and PrcOut 12.5 the amounts are 30 and
    // 37.5.
    const QVariant qnt = row.value(QStringLiteral("Qnt"));
    row.setValue(QStringLiteral("clcAmntIn"), TMCLineAmount(row.value(QStringLiteral("PrcIn")), qnt));
    row.setValue(QStringLiteral("clcAmntOut"), TMCLineAmount(row.value(QStringLiteral("PrcOut")), qnt));
}

// ---------------------------------------------------------------- lists

void qrTMCDoc_DvcCalcFields(fb::RowView &row)
{
    row.setValue(QStringLiteral("clcDvcStr"), DvcLinkText(row)); // the set cuts it to the field's 255 bytes
}

void qrTMCAvlCalcFields(fb::RowView &row)
{
    // Received less issued: "10.0" and "6.5" give 3.5. A material with no issues has NULL there,
    // which counts as 0, so all it received is on hand.
    const fb::Money avl =
        sumAsMoney(row.value(QStringLiteral("InCnt"))) - sumAsMoney(row.value(QStringLiteral("OutCnt")));
    row.setValue(QStringLiteral("clcAvlCnt"), QVariant::fromValue(avl));
}

void tbTMCAfterPost(TDM &dm, RecordSet &)
{
    RecordSet &sel = dm.qrTMCSel;
    if (!sel.isOpen())
        return;
    // The picker stays on the material it showed, so its stock and operations still match its combo.
    const QVariant current = sel.isEmpty() ? QVariant() : sel.value(QStringLiteral("TMCID"));
    // Reopening rereads the list with the posted change but loses the place, so the ID is read
    // before the close. From an empty picker there is no ID to return to.
    sel.close();
    sel.open();
    if (!current.isNull())
        sel.locate(QStringLiteral("TMCID"), current);
}

} // namespace

QString TMCDocText(const fb::FieldReader &doc)
{
    const QString n = TDM::VarToText(doc.value(QStringLiteral("N")));
    // The date part begins with a space. "12" gives "№ 12 от 05.03.2015"; with a blank number
    // mid(1) drops that space and leaves "от 05.03.2015", or "(без даты)" if the date is missing
    // too.
    const QString date = datePart(doc.value(QStringLiteral("Dt")));
    // A document nobody numbered is called by its date alone.
    if (n.trimmed().isEmpty())
        return date.mid(1);
    return QStringLiteral("№ ") + n + date;
}

QString DvcLinkText(const fb::FieldReader &dvc)
{
    const auto text = [&dvc](const char *field) { return TDM::VarToText(dvc.value(QString::fromLatin1(field))); };
    // No space is added after the number because datePart brings its own.
    return QStringLiteral("№ ") + text("N") + datePart(dvc.value(QStringLiteral("Dt"))) + QLatin1Char(' ') +
           text("DvcTpNm") + QLatin1Char(' ') + text("BrndNm") + QLatin1Char(' ') + text("DvcNm");
}

bool TMCLineQntAccepted(const QVariant &qnt)
{
    // A line without a quantity moves nothing and stays as it is.
    if (qnt.isNull() || !qnt.isValid())
        return true;
    // Compared as Money, the type the amounts use, against a default Money, which is zero.
    return TDM::VarToMoney(qnt) > fb::Money();
}

QVariant TMCLineAmount(const QVariant &price, const QVariant &qnt)
{
    if (price.isNull() || !price.isValid() || qnt.isNull() || !qnt.isValid())
        return QVariant::fromValue(fb::Money());
    // Multiplied first and brought to Money once, so price and quantity are not rounded separately
    // before the product.
    return QVariant::fromValue(fb::Money::fromDouble(price.toDouble() * qnt.toDouble()));
}

void attachTMCRules(TDM &dm)
{
    // Turns a rule that needs the data module into a handler taking only the record set. It keeps
    // a reference to dm, so dm must live as long as the handlers can run.
    auto bind = [&dm](void (*rule)(TDM &, RecordSet &)) { return [&dm, rule](RecordSet &set) { rule(dm, set); }; };
    dm.qrTMCDocLst.afterInsert = bind(qrTMCDocLstAfterInsert);
    dm.qrTMCDocLst.afterScroll = bind(qrTMCDocLstAfterScroll);
    // A cancelled edit brings the stored link back; a closed list shows no document.
    dm.qrTMCDocLst.afterCancel = bind(qrTMCDocLstAfterScroll);
    dm.qrTMCDocLst.afterClose = bind(qrTMCDocLstAfterScroll);
    dm.qrTMCDocLst.beforePost = bind(qrTMCDocLstBeforePost);
    dm.qrTMCDocLst.beforeDelete = bind(qrTMCDocLstBeforeDelete);

    dm.qrTMCDoc_Tbl.beforeInsert = bind(qrTMCDoc_TblBeforeInsert);
    dm.qrTMCDoc_Tbl.afterInsert = bind(qrTMCDoc_TblAfterInsert);
    dm.qrTMCDoc_Tbl.beforePost = bind(qrTMCDoc_TblBeforePost);
    dm.qrTMCDoc_Tbl.beforeDelete = bind(qrTMCDoc_TblBeforeDelete);
    // Calculation rules see only their row and need no data module, so they are assigned without
    // bind.
    dm.qrTMCDoc_Tbl.onCalcFields = qrTMCDoc_TblCalcFields;

    dm.qrTMCDoc_Dvc.onCalcFields = qrTMCDoc_DvcCalcFields;
    dm.qrTMCAvl.onCalcFields = qrTMCAvlCalcFields;
    // Set on the materials book but refreshes another set, the picker qrTMCSel, and does nothing
    // while that is closed.
    dm.tbTMC.afterPost = bind(tbTMCAfterPost);
}
