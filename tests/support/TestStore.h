#pragma once

#include "platform/db/Engine.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class PgTestStore;
class TDM;

// A temporary store file made from the project's own schema, plus the rows a case needs.
// In a run on the server (FIXBENCH_TEST_ENGINE=postgresql, the suites' "_pg" instances)
// the same file is moved into a fresh database of the throw-away server, and the store
// is that database: path() names it, exec() runs there, and scalar() reads a copy of its
// rows in a file, so that the tests' checking SQL keeps the file's dialect.
class TestStore {
public:
    explicit TestStore(const QString &extraSql = {}, bool withDemo = false);
    ~TestStore();
    TestStore(const TestStore &) = delete;
    TestStore &operator=(const TestStore &) = delete;
    // The store a connection is given: the file, or the server database.
    const QString &path() const { return m_pg ? m_database : m_path; }
    // The file the store was made in (also in a run on the server).
    const QString &file() const { return m_path; }
    // The engine of the store: nullptr for the file (the connection's default).
    std::unique_ptr<fb::Engine> engine() const;
    // Points a data module at the store.
    void attach(TDM &dm) const;
    // Points a copy of the program in `dir` at the store: on the server an fxbn.conf there
    // and a service file for it, whose path is returned for PGSERVICEFILE; empty for the file.
    QString pointProgramAt(const QString &dir) const;
    // True in a run of the suites against the server.
    static bool onServer();
    QString dir() const { return m_dir.path(); }
    // Runs SQL on the file through a separate connection.
    void exec(const QString &sql) const;
    // The first column of the first row, as text; empty for NULL or no row. On the server
    // it reads a copy of the server's rows made for the call.
    QString scalar(const QString &sql) const;
    // The first column of every row, in the SQL's order, joined by `separator`; NULL as `null`
    // (what group_concat over an ordered subquery gives on the file, on either engine).
    QString list(const QString &sql, const QString &separator = QStringLiteral(","),
                 const QString &null = QString()) const;
    // Every row of every table, in key order, as text: two dumps are equal when the stores hold the same.
    QString dump() const;

    static QString readFile(const QString &path);
    // Makes a store at `path` from the schema (and the demo when asked).
    static void create(const QString &path, const QString &extraSql = {}, bool withDemo = false);

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<PgTestStore> m_pg;
    QString m_database;
};
