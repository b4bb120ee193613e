#pragma once

class TDM;

namespace fb {
class RecordSet;
class Dialogs;
} // namespace fb

// Rules of the users' record set tbUsr.

// A new user gets an empty password, so it can log in until one is set; no permissions.
void tbUsrAfterInsert(fb::RecordSet &set);
// "Admin" is never deleted; any other user is deleted only after a Yes.
void tbUsrBeforeDelete(fb::RecordSet &set, fb::Dialogs &dialogs);
// "Admin" keeps its name (the rest of the edit is kept); a password set in plain
// text is stored as its hash, a value that is already a hash stays as it is.
void tbUsrBeforePost(fb::RecordSet &set, fb::Dialogs &dialogs);

// Hangs the rules above on the data module's tbUsr.
void attachUsrRules(TDM &dm);
