#pragma once

#include <QString>

struct LoginState;

namespace fb {
class Dialogs;
class FieldReader;
class RecordSet;
} // namespace fb

// Rules shared by the record sets of repairs, their lines and stock documents.

// Marks the row being edited or inserted with the time and the user; does nothing while browsing.
void StampAudit(fb::RecordSet &set, const LoginState &login);

// The change note of the row the set is looking at (also inside its calculate rule):
// "dd.MM.yyyy hh:mm:ss - user", the time left out at midnight, each part only when stored.
QString AuditText(const fb::FieldReader &row);

// Run before a detail row is started: refuses it without a master row, and offers to
// store a master that is still new. A refusal throws fb::Abort after its message.
void GuardDetailInsert(fb::RecordSet &master, fb::Dialogs &dlg, const QString &saveQuestion,
                       const QString &missingMaster);
