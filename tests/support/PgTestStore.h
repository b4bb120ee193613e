#pragma once

#include <QString>

// A fresh database on the test run's throw-away server, copied from the template the
// run made from db/schema-postgresql.sql, and dropped again at the end of the case.
class PgTestStore {
public:
    // An empty store made from the schema, or an empty database without the schema.
    enum class Kind { Store, EmptyDatabase };
    explicit PgTestStore(Kind kind = Kind::Store);
    ~PgTestStore();
    PgTestStore(const PgTestStore &) = delete;
    PgTestStore &operator=(const PgTestStore &) = delete;

    // What a connection is given as its database: the test service and this database.
    const QString &database() const { return m_database; }
    const QString &name() const { return m_name; }
    // Writes a service file at `path` whose service `service` is this database.
    void writeServiceFile(const QString &path, const QString &service) const;
    // Runs SQL on the database through a separate connection.
    void exec(const QString &sql) const;
    // The first column of the first row, as text; empty for NULL or no row.
    QString scalar(const QString &sql) const;

    // Points libpq at the run's service file; false when the run has no server.
    static bool serverAvailable();

private:
    QString m_name;
    QString m_database;
};
