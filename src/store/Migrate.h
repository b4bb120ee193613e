#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Moving a shop's store from its file to a server: every table copied in one
// transaction, parents first, and checked row for row before it counts as moved.
namespace StoreMigrate {

// A value of the file that the server's column cannot take (the file's columns take anything).
struct Problem {
    QString table;
    QString row; // "DvcID=17", or "rowid=3" for a table without a key
    QString column;
    QString what;
    QString text() const;
};

struct TableFigures {
    QString table;
    qint64 sourceRows = 0;
    qint64 targetRows = 0;
    QByteArray sourceSum; // hex of a SHA-256 over the rows in key order, as the server takes them
    QByteArray targetSum; // the same, over the rows read back from the server
};

struct Options {
    // The server schema's script, run when the target database does not have it yet.
    QString schemaScript;
    // After each stretch of rows of a table, and at its end.
    std::function<void(const QString &table, qint64 done, qint64 total)> progress;
    qint64 progressEvery = 100000;
    int listedProblems = 20; // problems listed; the rest only counted
};

struct Result {
    bool ok = false;
    QString error; // why not, said for the user
    QList<Problem> problems;
    qint64 problemCount = 0;
    QList<TableFigures> tables; // parents first
    qint64 rows = 0;
    double seconds = 0;
};

// Copies the store file `source` into the server database that `target` names (a libpq
// service name or a connection text). The target must hold no rows: an empty database
// (the schema is then made from options.schemaScript) or the program's empty schema.
// On any failure nothing stays on the server: the copy is rolled back and a schema
// made for it dropped again.
Result run(const QString &source, const QString &target, const Options &options = {});

} // namespace StoreMigrate
