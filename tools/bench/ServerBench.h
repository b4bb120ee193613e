#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace fb {
class ScriptedDialogs;
}

struct ServerBenchOptions {
    int64_t orders = 100000;
    QString schema;  // the file store's schema; the server's lies beside it
    QString db;      // the store file to migrate: generated when missing
    QString service; // a server store to measure as it is; empty starts a throw-away server
    bool keep = false;
    QStringList only;
};

// The benchmark's operations on a PostgreSQL server store: ours through the data module,
// the windows and the program's own code on the server engine, against libpq executing
// the same SQL as the dialect translates it (the saves: the very statements ours ran, in
// the same transactions); and `migrate`, the migration's copy of the generated store
// against a bare COPY of the same rows, and `backup`, the checked dump against pg_dump
// alone. Without a service a throw-away server is started (scripts/pg-test-server) and
// the generated store migrated into it. Prints the figure lines of the file store's
// benchmark.
int serverBench(const ServerBenchOptions &options, fb::ScriptedDialogs &dialogs);
