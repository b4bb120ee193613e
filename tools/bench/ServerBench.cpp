/*
 * Times the program on a PostgreSQL store against bare libpq, COPY or pg_dump doing the same work.
 * serverBench() takes the service it is given, or starts a throw-away server, generates the store
 * file if it is missing and migrates it in; the data module, the bare connections and the backup
 * all connect by the resulting service text. Backup comes last, once the data module and the
 * shared bare connection are gone. The migration and act benchmarks create and drop databases of
 * their own beside the one under test, so they need the throw-away server.
 */
#include "ServerBench.h"

#include "BareServer.h"
#include "Dashboard.h"
#include "Measure.h"
#include "Operations.h"
#include "PostBench.h"
#include "ReportPrepare.h"
#include "Search.h"
#include "StoreGenerator.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/postgresql/PgEngine.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/Migrate.h"
#include "store/ServerBackup.h"
#include "store/frm_DM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::Clock;
using bench::Figures;
using bench::measure;
using bench::MiB;
using bench::msSince;
using bench::print;

// A throw-away server for the run, stopped by its process id at the end.
class ThrowAwayServer {
public:
    explicit ThrowAwayServer(const QString &script) : m_script(script)
    {
        // Checked first, because the script is handed this folder and the service file is looked
        // for in it.
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
        if (QProcess::execute(m_script, {QStringLiteral("start"), m_dir.path()}) != 0)
            throw std::runtime_error("the throw-away server did not start (" + m_script.toStdString() + ")");
        // libpq looks services up in the file this variable names, so `service=fixbench_test`
        // leads to this server for every later connection. Child processes such as pg_dump inherit
        // the variable.
        qputenv("PGSERVICEFILE", m_dir.filePath(QStringLiteral("pg_service.conf")).toLocal8Bit());
    }
    // The body runs before the members are destroyed, so the folder is still there when the script
    // stops the server in it.
    ~ThrowAwayServer() { QProcess::execute(m_script, {QStringLiteral("stop"), m_dir.path()}); }
    ThrowAwayServer(const ThrowAwayServer &) = delete;
    ThrowAwayServer &operator=(const ThrowAwayServer &) = delete;

    // A new empty database on it, named as given, and how a connection names it.
    QString createDatabase(const QString &name)
    {
        // template0 is the pristine template, so nothing a site added to template1 gets in. The
        // name is not quoted and PostgreSQL folds it to lower case, while `dbname=` takes it as
        // written: names given here must be lower case.
        onServer(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
        return QStringLiteral("service=fixbench_test dbname=") + name;
    }
    void dropDatabase(const QString &name)
    {
        // FORCE ends sessions still open on the database, which would otherwise make the drop
        // fail.
        onServer(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    }

private:
    // The connection names no database of the benchmark, since PostgreSQL refuses to drop the
    // database a session is connected to.
    static void onServer(const QString &sql)
    {
        fb::Connection c;
        c.setEngine(fb::makePostgresEngine());
        c.setDatabase(QStringLiteral("service=fixbench_test"));
        c.connect();
        c.exec(sql);
    }

    QString m_script;
    QTemporaryDir m_dir;
};

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

// ----- migrate: the migration against a bare COPY of the same rows

void copyEscaped(QByteArray &buf, const char *p, int n)
{
    // In COPY's text format a tab ends a column, a newline ends a row and a backslash starts an
    // escape, so these bytes must not go out raw. A text that is itself \N leaves as \\N and so is
    // not taken for the null marker.
    for (int k = 0; k < n; ++k) {
        switch (p[k]) {
        case '\\':
            buf += "\\\\";
            break;
        case '\t':
            buf += "\\t";
            break;
        case '\n':
            buf += "\\n";
            break;
        case '\r':
            buf += "\\r";
            break;
        default:
            buf += p[k];
        }
    }
}

// Every table's rows, parents first, read from the file and sent by COPY in one
// transaction: no checks, no keys moved on, no checksums.
EngineRead bareCopy(const QString &file, const QString &target, const QStringList &tables)
{
    BareServer server(target);
    PGconn *pg = server.handle();
    sqlite3 *db = nullptr;
    // Read-only, so the file that the migration reads as well stays as it was.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the store file");
    EngineRead e;
    PQclear(PQexec(pg, "BEGIN"));
    for (const QString &table : tables) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + table).toUtf8().constData(), -1, &st, nullptr);
        // The column list comes from the prepared SELECT itself, so the COPY columns stand in the
        // order the values are read below. The names are quoted to keep their capitals, which
        // PostgreSQL would otherwise fold.
        const int cols = sqlite3_column_count(st);
        QByteArray sql = "COPY main.\"" + table.toUtf8() + "\" (";
        for (int c = 0; c < cols; ++c)
            sql += (c ? ", \"" : "\"") + QByteArray(sqlite3_column_name(st, c)) + '"';
        sql += ") FROM STDIN";
        PGresult *r = PQexec(pg, sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN)
            throw std::runtime_error(std::string("libpq: ") + PQresultErrorMessage(r));
        PQclear(r);
        QByteArray buf;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++e.rows;
            for (int c = 0; c < cols; ++c) {
                if (c)
                    buf += '\t';
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL:
                    buf += "\\N";
                    break;
                case SQLITE_INTEGER:
                    buf += QByteArray::number(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    // Seventeen significant digits bring a double back to exactly the same value;
                    // 0.1 goes out as 0.10000000000000001.
                    buf += QByteArray::number(sqlite3_column_double(st, c), 'g', 17);
                    break;
                case SQLITE_BLOB:
                    // The literal yields two backslashes and an x. COPY turns the pair into one,
                    // which leaves the \x that starts a bytea in hex: the bytes 05 00 travel as
                    // \\x0500.
                    buf += "\\\\x" + QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)),
                                                sqlite3_column_bytes(st, c))
                                         .toHex();
                    break;
                default:
                    copyEscaped(buf, reinterpret_cast<const char *>(sqlite3_column_text(st, c)),
                                sqlite3_column_bytes(st, c));
                }
            }
            buf += '\n';
            // Checked after a finished row, so the buffer holds little more than 1 MiB however
            // large the table is. What remains after the last row is sent below the loop.
            if (buf.size() > (1 << 20)) {
                PQputCopyData(pg, buf.constData(), int(buf.size()));
                buf.clear();
            }
        }
        sqlite3_finalize(st);
        PQputCopyData(pg, buf.constData(), int(buf.size()));
        PQputCopyEnd(pg, nullptr);
        // Results must be read until null before the connection takes another command, here the
        // COPY of the next table. An error in the rows sent also shows up here, not when they were
        // put.
        while (PGresult *done = PQgetResult(pg)) {
            if (PQresultStatus(done) != PGRES_COMMAND_OK)
                throw std::runtime_error(std::string("libpq: ") + PQresultErrorMessage(done));
            PQclear(done);
        }
    }
    PQclear(PQexec(pg, "COMMIT"));
    sqlite3_close(db);
    return e;
}

void migrateBench(ThrowAwayServer &server, const QString &file, const QString &pgSchema)
{
    const QString script = readText(pgSchema);
    QStringList tables;
    // Counted on by both sides, so no two databases of a run share a name: with ours first they
    // are fxbn_mig_1 and fxbn_bare_2.
    int run = 0;
    const Figures f = measure(
        [&] {
            const QString name = QStringLiteral("fxbn_mig_%1").arg(++run);
            const QString target = server.createDatabase(name);
            StoreMigrate::Options o;
            o.schemaScript = script;
            const auto t0 = Clock::now();
            const StoreMigrate::Result r = StoreMigrate::run(file, target, o);
            std::printf("migrate ours_run_ms=%.2f\n", msSince(t0));
            if (!r.ok)
                throw std::runtime_error("migrate: " + r.error.toStdString());
            // The bare side copies the very tables the migration reports, in the same order. Ours
            // must therefore have run once before it, or the bare side stops with "no tables".
            tables.clear();
            for (const StoreMigrate::TableFigures &t : r.tables)
                tables << t.table;
            server.dropDatabase(name);
            return int64_t(r.rows);
        },
        [&] {
            if (tables.isEmpty())
                throw std::runtime_error("no tables");
            const QString name = QStringLiteral("fxbn_bare_%1").arg(++run);
            const QString target = server.createDatabase(name);
            {
                // A block of its own ends this connection before bareCopy() opens another to the
                // same database.
                fb::Connection c;
                c.setEngine(fb::makePostgresEngine());
                c.setDatabase(target);
                c.connect();
                c.exec(script);
                // The rows a new store starts with go, as the migration's target holds none.
                QStringList quoted;
                // One TRUNCATE names all the tables together, as PostgreSQL rejects emptying a
                // table that another one refers to unless both are in the statement or CASCADE is
                // given.
                for (const QString &t : std::as_const(tables))
                    quoted << u"main.\""_s + t + u'"';
                c.exec(u"TRUNCATE "_s + quoted.join(u", "_s) + u" CASCADE"_s);
            }
            const EngineRead e = bareCopy(file, target, tables);
            server.dropDatabase(name);
            return e;
        },
        1);
    // The schema made and the database dropped count on both sides alike.
    print("migrate", f);
}

// A new database on `server` named `name` with the store file `file` migrated into it
// and the server's statistics made, as a running shop's server has them; gives its
// service. The migration's figures are printed after `label`.
QString migrateInto(ThrowAwayServer &server, const QString &name, const QString &file, const QString &pgSchema,
                    const char *label)
{
    const QString service = server.createDatabase(name);
    StoreMigrate::Options o;
    o.schemaScript = readText(pgSchema);
    // The clock starts after the database is made and the schema read, and the figure is printed
    // before ANALYZE, so the seconds are those of the migration alone.
    const auto t0 = Clock::now();
    const StoreMigrate::Result r = StoreMigrate::run(file, service, o);
    if (!r.ok)
        throw std::runtime_error("migrate: " + r.error.toStdString());
    std::printf("%s rows=%lld seconds=%.1f\n", label, (long long)r.rows, msSince(t0) / 1000.0);
    fb::Connection c;
    c.setEngine(fb::makePostgresEngine());
    c.setDatabase(service);
    c.connect();
    c.exec(u"ANALYZE"_s);
    return service;
}

// report_prepare_rpt2: the act's store of its own, made as the file run makes it and
// migrated into a database beside the one under test.
void actReport(ThrowAwayServer *server, const QString &schema, const QString &pgSchema)
{
    // The pointer is null when the benchmark runs on a given service.
    if (!server) {
        std::printf("report_prepare_rpt2 skipped: it needs the throw-away server (no --service)\n");
        return;
    }
    QTemporaryDir dir;
    const QString service =
        migrateInto(*server, u"fxbn_act"_s, makeActStore(schema, dir.path()), pgSchema, "act store");
    {
        // The block closes the bare connection before the database is dropped.
        BareServer act(service);
        reportPrepareAct(act);
    }
    server->dropDatabase(u"fxbn_act"_s);
}

// ----- backup: the checked dump against pg_dump alone

void backupBench(const QString &service)
{
    QTemporaryDir ours, bare;
    int copy = 0;
    const Figures f = measure(
        [&] {
            // Deleting the dump within the timed part is done on both sides, so it weighs on them
            // alike.
            const StoreBackup::Result r = StoreBackup::makeDump(service, ours.path());
            if (!r.ok)
                throw std::runtime_error("backup: " + r.error.toStdString());
            std::printf("backup dump_mb=%.1f\n", double(r.bytes) / MiB);
            QFile::remove(r.file);
            return int64_t(-1);
        },
        [&] {
            const QString target = bare.filePath(QStringLiteral("copy-%1.dump").arg(++copy));
            // execute() waits for the tool and gives its exit code, or a negative number if it
            // could not be started or crashed, so one comparison with 0 covers every failure.
            if (QProcess::execute(StoreBackup::serverTool(QStringLiteral("pg_dump")),
                                  {QStringLiteral("--format=custom"), QStringLiteral("--file=") + target,
                                   QStringLiteral("--dbname=") + StoreBackup::connectionText(service)}) != 0)
                throw std::runtime_error("pg_dump failed");
            QFile::remove(target);
            EngineRead e;
            // A dump has no rows to count, so both sides give -1.
            e.rows = -1;
            return e;
        },
        1);
    print("backup", f);
}

} // namespace

int serverBench(const ServerBenchOptions &opt, fb::ScriptedDialogs &dialogs)
{
    // An empty list means every operation. With names in it, an operation runs if its exact name
    // is there.
    const auto wanted = [&](const char *op) { return opt.only.isEmpty() || opt.only.contains(QLatin1String(op)); };
    // The server schema, the templates and the server script are all found relative to the folder
    // of the file store's schema, so moving that file alone breaks them.
    const QDir dbDir = QFileInfo(opt.schema).absoluteDir();
    const QString pgSchema = dbDir.filePath(QStringLiteral("schema-postgresql.sql"));
    const QString templates = dbDir.filePath(QStringLiteral("../templates"));

    // Declared outside the block that holds the data module, so the server outlives every
    // connection made in it. It stays null when a service is given.
    std::unique_ptr<ThrowAwayServer> server;
    QTemporaryDir tmp;
    QString service = opt.service;
    if (service.isEmpty()) {
        // With `keep`, the temporary folder and the store generated in it are left on disk.
        tmp.setAutoRemove(!opt.keep);
        QString file = opt.db.isEmpty() ? tmp.filePath(QStringLiteral("fxbn.sdb")) : opt.db;
        // A store file that exists is used as it is, and `orders` then has no effect.
        if (!QFileInfo::exists(file)) {
            const auto t0 = Clock::now();
            const StoreGenerator::Counts c = StoreGenerator(opt.schema, opt.orders).generate(file);
            std::printf("generated orders=%lld file_mb=%.1f seconds=%.1f\n", (long long)c.orders,
                        double(QFileInfo(file).size()) / MiB, msSince(t0) / 1000.0);
        }
        server = std::make_unique<ThrowAwayServer>(dbDir.filePath(QStringLiteral("../scripts/pg-test-server")));
        service = migrateInto(*server, u"fxbn_bench"_s, file, pgSchema, "server store");
        if (wanted("migrate"))
            migrateBench(*server, file, pgSchema);
    } else if (wanted("migrate") && !opt.only.isEmpty()) {
        // Said only when migrate was asked for by name; a full run on a given service passes it
        // over in silence.
        std::printf("migrate skipped: it needs the throw-away server (no --service)\n");
    }
    std::fflush(stdout);

    {
        // The block ends the data module and the shared bare connection before the backup is
        // timed.
        LoginState login;
        TDM dm(login, dialogs);
        dm.DB.setEngine(fb::makePostgresEngine());
        dm.DBPath = service;
        // A factory, not one connection: each call opens a fresh BareServer that the caller owns.
        const auto bare = [&]() -> std::unique_ptr<BareSide> { return std::make_unique<BareServer>(service); };
        storeOps({dm, dialogs, bare, templates, wanted, [&] { actReport(server.get(), opt.schema, pgSchema); }});
        BareServer shared(service);
        if (wanted("dashboard"))
            dashboardBench(dm, shared);
        searchBench(dm.DB, shared, wanted);
        postBench(shared, wanted);
        dm.CloseDatabase();
    }
    if (wanted("backup"))
        backupBench(service);
    // The dialogs are scripted, so a message left in them means an operation complained. Its
    // timing cannot be relied on, and the run ends with 1 although the figures are already
    // printed.
    if (!dialogs.shown().empty()) {
        std::fprintf(stderr, "unexpected messages: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    return 0;
}
