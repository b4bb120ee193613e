/*
 * Builds a SQLite file from the schema and, in a server run, migrates its rows into a PostgreSQL
 * database, so that one test case can run on either engine. Whether m_pg is set decides the path
 * in the methods that touch the store: null means the file, otherwise the server database named by
 * m_database. scalar() is the exception, since on the server it still runs its SQL on SQLite,
 * against a copy of the rows. Those copies are tracked in a map shared by all stores and keyed by
 * database name, from which the destructor removes its own entry.
 */
#include "TestStore.h"

#include "PgTestStore.h"

#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "store/Migrate.h"
#include "store/frm_DM.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Runs one or more statements separated by semicolons, stopping at the first that fails. The
// handle stays open when this throws, so callers catch, close it and rethrow.
void run(sqlite3 *db, const QString &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free() releases the buffer it lives in.
        const std::string msg = err ? err : "error";
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// The store's tables on the server, by name.
QStringList serverTables(fb::Connection &c)
{
    QStringList tables;
    fb::Statement st(c, QStringLiteral("SELECT relname FROM pg_catalog.pg_class WHERE relnamespace = "
                                       "'main'::regnamespace AND relkind = 'r' ORDER BY relname"));
    while (st.step())
        tables << st.text(0);
    return tables;
}

void bindValue(sqlite3_stmt *st, int i, const QVariant &v)
{
    // Tested before the type, because a null QVariant can still report a type such as LongLong and
    // would then be stored as 0.
    if (v.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        sqlite3_bind_int64(st, i, v.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(st, i, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy, since b is gone at the end of this
        // block, before the statement is stepped. The text cases need it for their temporaries
        // too.
        sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QDateTime:
        sqlite3_bind_text(st, i, v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8().constData(),
                          -1, SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_text(st, i, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
    }
}

// Every row of the server database in a new file of the project's schema. The tests'
// own checking SQL is written in the file's dialect (group_concat, ifnull, number
// texts); run on this copy, it reads exactly what the program stored on the server.
void copyServerToFile(fb::Connection &c, const QString &file)
{
    // Starting without a file keeps anything from an earlier copy out of the new one.
    QFile::remove(file);
    TestStore::create(file);
    const QStringList tables = serverTables(c);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    try {
        run(db, QStringLiteral("PRAGMA foreign_keys = OFF; BEGIN;"));
        for (const QString &t : tables) {
            // The schema brings rows of its own, such as the Admin user, which would collide with
            // the same rows coming from the server.
            run(db, QStringLiteral("DELETE FROM \"%1\"").arg(t));
            fb::Statement from(c, QStringLiteral("SELECT * FROM \"%1\"").arg(t));
            sqlite3_stmt *to = nullptr;
            while (from.step()) {
                // The INSERT is prepared at the first row, with names taken from the result, so
                // column order need not match between the two schemas. Columns id and name give
                // INSERT INTO "t" ("id","name") VALUES (?,?). An empty table leaves the pointer
                // null, which sqlite3_finalize() accepts.
                if (!to) {
                    QStringList cols, marks;
                    for (int col = 0; col < from.columnCount(); ++col) {
                        cols << QLatin1Char('"') + from.columnName(col) + QLatin1Char('"');
                        marks << QStringLiteral("?");
                    }
                    const QByteArray sql = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                               .arg(t, cols.join(u','), marks.join(u','))
                                               .toUtf8();
                    if (sqlite3_prepare_v2(db, sql.constData(), -1, &to, nullptr) != SQLITE_OK)
                        throw std::runtime_error(sqlite3_errmsg(db));
                }
                // Result columns count from 0 but SQLite parameters count from 1, hence the + 1.
                for (int col = 0; col < from.columnCount(); ++col)
                    bindValue(to, col + 1, from.value(col));
                const int rc = sqlite3_step(to);
                // The statement must be reset before the next row can be bound to it, so the
                // result of the step is kept in rc first.
                sqlite3_reset(to);
                if (rc != SQLITE_DONE) {
                    sqlite3_finalize(to);
                    throw std::runtime_error(sqlite3_errmsg(db));
                }
            }
            sqlite3_finalize(to);
        }
        run(db, QStringLiteral("COMMIT;"));
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// The copy of a server database that scalar() reads, made again only when a write may
// have happened since it was made: the server's snapshot changes with every transaction
// that writes. A test that checks the store after each of a thousand steps reads it so.
struct ServerCopy {
    std::unique_ptr<fb::Connection> conn; // kept open: connecting costs more than the check
    // The snapshot text read just before the last copy; empty until there has been one, which
    // forces the first copy.
    QString snapshot;
};

std::map<QString, ServerCopy> &serverCopies()
{
    // A local static is built on first use and shared by all stores in the process; the database
    // name as key keeps their entries apart.
    static std::map<QString, ServerCopy> copies;
    return copies;
}

} // namespace

TestStore::TestStore(const QString &extraSql, bool withDemo)
{
    m_path = m_dir.filePath(QStringLiteral("fxbn.sdb"));
    // The file is made in a server run as well, because it is the source the migration reads.
    create(m_path, extraSql, withDemo);
    if (!onServer())
        return;
    // The file's rows in a new server database: the rows a case writes in the embedded
    // store's SQL arrive as they are, with every key's identity moved past them.
    if (!PgTestStore::serverAvailable())
        throw std::runtime_error("no test server (the pg_server fixture starts one)");
    m_pg = std::make_unique<PgTestStore>();
    // Rows that came with the template would collide with the same rows from the file. The tables
    // are named in a single TRUNCATE because PostgreSQL refuses to truncate a table that another
    // one refers to unless both are in the same command.
    m_pg->exec(QStringLiteral("TRUNCATE DBInfo, DvcSts, DvcTp, Brnd, Dmg, Cmpl, MvTp, Clnt, Usr, Wrk, TMC, Dvc, "
                              "DvcStsHst, DvcWrk, TMCDoc, TMCMv"));
    const StoreMigrate::Result r = StoreMigrate::run(m_path, m_pg->database());
    if (!r.ok) {
        QString why = r.error;
        for (const StoreMigrate::Problem &p : r.problems)
            why += QLatin1Char('\n') + p.text();
        // The destructor does not run when the constructor throws, but the finished member m_pg is
        // still destroyed, and that drops the database.
        throw std::runtime_error(why.toStdString());
    }
    m_database = m_pg->database();
}

TestStore::~TestStore()
{
    // This body runs before the members are destroyed, which gives the order needed. Erasing does
    // nothing when scalar() was never called and no entry exists.
    if (m_pg) // the kept connection goes before the database is dropped
        serverCopies().erase(m_database);
}

bool TestStore::onServer()
{
    return qgetenv("FIXBENCH_TEST_ENGINE") == "postgresql";
}

std::unique_ptr<fb::Engine> TestStore::engine() const
{
    // A new engine is made for each call, because setEngine() is handed the unique_ptr and so
    // takes over ownership.
    return m_pg ? fb::makePostgresEngine() : nullptr;
}

void TestStore::attach(TDM &dm) const
{
    if (m_pg)
        dm.DB.setEngine(fb::makePostgresEngine());
    dm.DBPath = path();
}

QString TestStore::pointProgramAt(const QString &dir) const
{
    if (!m_pg)
        return {};
    QFile conf(QDir(dir).filePath(QStringLiteral("fxbn.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write fxbn.conf");
    // The service named here must be the one passed to writeServiceFile() below, or the program
    // would look for an entry that the new file does not hold.
    conf.write("engine=postgresql\nservice=shop\n");
    const QString services = QDir(dir).filePath(QStringLiteral("pg_service.conf"));
    m_pg->writeServiceFile(services, QStringLiteral("shop"));
    return services;
}

QString TestStore::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return QString::fromUtf8(f.readAll());
}

void TestStore::create(const QString &path, const QString &extraSql, bool withDemo)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        // SQLite keeps this setting per connection, so each one that writes has to ask for the
        // check. exec() does the same.
        run(db, QStringLiteral("PRAGMA foreign_keys = ON;"));
        run(db, readFile(QStringLiteral(FIXBENCH_SCHEMA)));
        if (withDemo)
            run(db, readFile(QStringLiteral(FIXBENCH_DEMO)));
        // The extra SQL comes last so that it can change rows which the schema or the demo put in,
        // as well as add its own.
        if (!extraSql.isEmpty())
            run(db, extraSql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

void TestStore::exec(const QString &sql) const
{
    if (m_pg) {
        m_pg->exec(sql);
        return;
    }
    sqlite3 *db = nullptr;
    sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    try {
        run(db, QStringLiteral("PRAGMA foreign_keys = ON;") + sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

QString TestStore::scalar(const QString &sql) const
{
    QString file = m_path;
    if (m_pg) {
        // The copy lies in the store's temporary directory and goes away with it.
        file = m_dir.filePath(QStringLiteral("server-copy.sdb"));
        ServerCopy &copy = serverCopies()[m_database];
        if (!copy.conn) {
            copy.conn = std::make_unique<fb::Connection>();
            copy.conn->setEngine(fb::makePostgresEngine());
            copy.conn->setDatabase(m_database);
            copy.conn->connect();
        }
        fb::Statement st(*copy.conn, QStringLiteral("SELECT pg_current_snapshot()::text"));
        const QString snapshot = st.step() ? st.text(0) : QString();
        // Reads leave the snapshot text as it was, while a committed write moves it on, for
        // example from 750:750: to 751:751:. An empty snapshot proves nothing, so it leads to a
        // new copy each time.
        if (snapshot.isEmpty() || snapshot != copy.snapshot || !QFile::exists(file)) {
            copyServerToFile(*copy.conn, file);
            // Kept only after the copy has succeeded, so a failed one is tried again. As the
            // snapshot was read before the copying, a write made meanwhile shows up as a change at
            // the next call.
            copy.snapshot = snapshot;
        }
    }
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    QString out;
    // SQL that fails to prepare or step gives the same empty text as a query without rows, so a
    // test expecting an empty result cannot tell the two apart.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        // The text belongs to the statement and is valid only until it is finalized, so it is
        // copied into out first.
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        if (t)
            out = QString::fromUtf8(t);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

QString TestStore::list(const QString &sql, const QString &separator, const QString &null) const
{
    // Unlike scalar(), this runs the SQL on the store's own engine, so in a server run the query
    // has to be valid PostgreSQL.
    fb::Connection c;
    if (auto e = engine())
        c.setEngine(std::move(e));
    c.setDatabase(path());
    c.connect();
    fb::Statement st(c, sql);
    QStringList out;
    while (st.step())
        out << (st.isNull(0) ? null : st.text(0));
    return out.join(separator);
}

QString TestStore::dump() const
{
    if (m_pg) { // every table in key order, through the program's own connection
        fb::Connection c;
        c.setEngine(fb::makePostgresEngine());
        c.setDatabase(m_database);
        c.connect();
        const QStringList tables = serverTables(c);
        QString out;
        for (const QString &t : tables) {
            out += t + QLatin1Char('\n');
            // Without an ORDER BY the server may return rows in a different order each time, and
            // equal stores would give unequal dumps. A table for which no key column is reported
            // is read unsorted.
            const QString key = c.keyColumn(t);
            fb::Statement st(c, QStringLiteral("SELECT * FROM \"%1\"").arg(t) +
                                    (key.isEmpty() ? QString() : QStringLiteral(" ORDER BY \"%1\"").arg(key)));
            while (st.step()) {
                // Each value is followed by a bar, the last one too, and NULL is kept apart from
                // empty text: the row 1, NULL, '' becomes 1|<null>||.
                for (int col = 0; col < st.columnCount(); ++col)
                    out += (st.isNull(col) ? QStringLiteral("<null>") : st.text(col)) + QLatin1Char('|');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }
    sqlite3 *db = nullptr;
    sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList tables;
    QString out;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString &t : tables) {
        out += t + QLatin1Char('\n');
        // For a table with an INTEGER PRIMARY KEY the rowid is that key, so this is key order.
        const QByteArray sql = ("SELECT * FROM \"" + t + "\" ORDER BY rowid").toUtf8();
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                out += (v ? QString::fromUtf8(v) : QStringLiteral("<null>")) + QLatin1Char('|');
            }
            out += QLatin1Char('\n');
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}
