#pragma once

#include <QString>

namespace fb {
class Connection;
}

namespace StoreBackup {

// Proves a finished copy sound, as the engine's full integrity check would: every page
// whole and used exactly once (by one table or index, or the free list), every table's
// rows well formed and within their constraints, and every index holding exactly the
// entries of its table, in its order. Indexes and the tables' rows are read straight
// from the copy's pages where the file allows it; the engine checks each table's pages
// and works out the expressions. The work is shared out over several threads, each with
// a read-only connection to the copy, so that a big store is checked in a fraction of
// the time of one pass. `db` is a connection to the copy, made by the caller's thread.
// Returns the first problem found, empty when the copy is sound; throws fb::DbError
// when the engine cannot read the copy.
QString copyProblem(fb::Connection &db);

} // namespace StoreBackup
