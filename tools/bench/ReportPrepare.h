#pragma once

#include <QString>

class BareSide;

// report_prepare_rpt2: the works act of an order with 2,000 lines, on `act`, a store
// made by makeActStore() (or one it was migrated to); report_prepare_list: a detail report
// over 20,000 repairs of the store of `bare`. Each is prepared to its last page from an
// inline template through a record set on the program's connection, against the bare
// engine reading the same SQL.
void reportPrepareAct(BareSide &act);
void reportPrepareList(BareSide &bare);

// A store file of its own in `dir` with one repair of 1,000 works and 1,000 parts, so
// that the store under test stays as it was; gives its path.
QString makeActStore(const QString &schema, const QString &dir);
