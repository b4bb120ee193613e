#pragma once

#include <QString>
#include <QVariant>

class TDM;

namespace fb {
class FieldReader;
}

// Hangs the rules of stock documents (qrTMCDocLst), their lines (qrTMCDoc_Tbl), the
// repair list offered for a link (qrTMCDoc_Dvc), the stock on hand (qrTMCAvl) and the
// materials book's refresh of the picker on the data module's record sets.
void attachTMCRules(TDM &dm);

// What a document is called in questions: "№ 12 от 05.03.2015"; a document without a
// date is "№ 12 (без даты)", one without a number "от 05.03.2015".
QString TMCDocText(const fb::FieldReader &doc);

// The line of a repair in the link list: "№ N от dd.MM.yyyy type brand model", with
// " (без даты)" in place of " от ..." for a repair without a date.
QString DvcLinkText(const fb::FieldReader &dvc);

// A document line may be stored with this quantity: more than zero, or none at all.
bool TMCLineQntAccepted(const QVariant &qnt);

// A document line's amount: the floating product of price and quantity brought to
// four decimals; NULL in either gives 0.
QVariant TMCLineAmount(const QVariant &price, const QVariant &qnt);
