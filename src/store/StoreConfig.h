#pragma once

#include <QString>

class TDM;

// Where the program finds its store: a file fxbn.conf beside the executable names a
// server (engine=postgresql, service=NAME: a libpq service, whose file holds host,
// port, database and TLS settings; the password stays in ~/.pgpass or a certificate).
// Without it the store is the file fxbn.sdb beside the executable.
struct StoreConfig {
    bool server = false;
    QString service; // the libpq service name, when on a server
    QString problem; // why fxbn.conf cannot be used; empty when it can

    static StoreConfig read(const QString &dir);
    // Points the data module at the store: the server engine and its service, or the file.
    void applyTo(TDM &dm, const QString &filePath) const;
};
