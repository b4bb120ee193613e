#pragma once

#include "store/Backup.h"

#include <QString>
#include <QStringList>

// Copies of a store on a PostgreSQL server: the server's own dump in its custom format
// (pg_dump), checked by restoring it into a scratch database, and put back with
// pg_restore in one transaction. The store is named by what the program connects with:
// a libpq service name or a connection text; passwords stay in libpq's own files.
namespace StoreBackup {

// The server's dump of the store in `folder`, named fxbn-YYYY-MM-DD-HHMMSS.dump: the
// store as one snapshot, its row counts and version read in that same snapshot. The
// dump counts as made when pg_restore reads it and a restore of it into a scratch
// database holds the store's version and exactly those rows.
Result makeDump(const QString &service, const QString &folder, const Options &options = {});

// Checks a dump: pg_restore reads it, and restored into a scratch database on the
// server of `service` it is a store of this version. `orders` gives its order count.
Result checkDump(const QString &file, const QString &service);

// Puts the dump in place of the store, in one transaction: the server either takes all
// of it or leaves the store as it was. The dump is checked first (checkDump), and the
// store's rows are counted afterwards against the dump's.
Result restoreDump(const QString &file, const QString &service);

// What libpq is given for the store: "service=NAME" for a bare name.
QString connectionText(const QString &service);
// The server tool `name` (pg_dump, pg_restore): from the folder `pg_config --bindir`
// names, else the newest of /usr/lib/postgresql/NN/bin, else from the PATH.
QString serverTool(const QString &name);

} // namespace StoreBackup
