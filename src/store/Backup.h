#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// Copies of a store made while the program may be writing it: through the engine's
// online backup, never by copying the file. A copy counts as made only after it has
// passed its check; until then it lives under a temporary name in the target folder.
namespace StoreBackup {

// The main tables whose rows a copy must hold exactly as the store did.
inline const QStringList CountedTables = {QStringLiteral("Dvc"), QStringLiteral("DvcWrk"), QStringLiteral("TMCDoc"),
                                          QStringLiteral("TMCMv"), QStringLiteral("Clnt")};

struct Options {
    int keep = 0; // newest copies kept in the folder; 0 keeps all
    // remaining and total pages after each step, for a progress bar
    std::function<void(int remaining, int total)> progress;
    int pagesPerStep = 1024;
    QDateTime now;    // the time the name is made from; the current local time when empty
    QString fileName; // a name of the caller's instead (then nothing is rotated)
};

struct Result {
    bool ok = false;
    QString error; // why not, said for the user
    QString file;  // the copy's full path
    qint64 bytes = 0;
    qint64 orders = 0;
    double seconds = 0;
    QStringList removed; // older copies removed by the rotation
};

// Makes a checked copy of the store at `store` in `folder` (made when missing), named
// fxbn-YYYY-MM-DD-HHMMSS.sdb, then keeps the newest `keep` copies. Nothing is removed
// when the copy fails, and no temporary file is left behind.
Result make(const QString &store, const QString &folder, const Options &options = {});

// Checks an existing copy: a SQLite file, whole, of this program's store version.
Result check(const QString &file);

// Waits until what was written to the file (or the names in the folder) is on the
// disk; false when it cannot be.
bool syncToDisk(const QString &path);

// "fxbn-2026-12-17-141500.sdb", "fxbn-2026-12-17-141500-2.sdb"; a server's copies end in ".dump"
bool isCopyName(const QString &fileName);
// The copies in a folder with the extension `ext` (a file's "sdb", a server's "dump"), newest first.
QStringList copies(const QString &folder, const QString &ext = QStringLiteral("sdb"));
// Removes all but the newest `keep` copies of that extension; other files are never
// touched. Returns the removed names.
QStringList rotate(const QString &folder, int keep, const QString &ext = QStringLiteral("sdb"));
// The first free name for a copy made at `t`: a second copy within a second gets "-2".
QString freeName(const QString &folder, const QDateTime &t, const QString &ext);

} // namespace StoreBackup
