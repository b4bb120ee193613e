/*
 * Makes, checks and restores dumps of a PostgreSQL store by running pg_dump and pg_restore and
 * comparing what they produce with the store. Making, checking and restoring all pass through
 * checkInto, which loads the dump into a throwaway database and fills a Snapshot with its version
 * and row counts. A new dump gets its final name only after that check, and a restore touches the
 * store only after it. Problems travel as user-facing texts, an empty text meaning success, and
 * DbError from the connections is turned into such a text. The calls block until the tools finish.
 */
#include "store/ServerBackup.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/postgresql/PgEngine.h"
#include "store/frm_DM.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <vector>

namespace StoreBackup {

namespace {

// How long a restore waits for a table another seat is using before it gives up.
constexpr int RestoreLockWaitMs = 15000;
// Connections a check's restore loads and indexes over at most: a shop's server serves the seats too.
constexpr int MaxRestoreJobs = 4;

// For messages only; the tools and file calls get the path as it was given.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What is compared between a store and its copy. Both sides are filled by readSnapshot, so equal
// positions in rows mean the same table.
struct Snapshot {
    QString version;
    std::vector<qint64> rows; // in the order of CountedTables
};

// The engine and the database are set before connecting. A failure leaves as fb::DbError, which
// the callers turn into their own message.
void connectTo(fb::Connection &c, const QString &database)
{
    c.setEngine(fb::makePostgresEngine());
    c.setDatabase(database);
    c.connect();
}

// The version and the counted rows, as the connection's transaction sees them.
Snapshot readSnapshot(fb::Connection &db)
{
    Snapshot s;
    {
        // An empty DBInfo leaves the version empty, which checkInto reports as a copy without a
        // number. The block ends this statement before the next one starts on the same connection.
        fb::Statement st(db, QStringLiteral("SELECT DBVer FROM DBInfo"));
        if (st.step())
            s.version = st.text(0);
    }
    // All counts go into one SELECT of subqueries, so they come back as one row with a column for
    // each table, and column i belongs to CountedTables[i]. Restores load into tables of the same
    // names, so the query fits the store and the scratch copy alike.
    QStringList parts;
    for (const QString &t : CountedTables)
        parts << QStringLiteral("(SELECT count(*) FROM %1)").arg(t);
    fb::Statement st(db, QStringLiteral("SELECT ") + parts.join(QStringLiteral(", ")));
    if (st.step())
        for (int i = 0; i < CountedTables.size(); ++i)
            s.rows.push_back(st.int64(i));
    return s;
}

// The outcome of one tool. A tool that could not be started has started false and code -1; one
// that crashed has started true and code -1.
struct Run {
    bool started = false;
    int code = -1;
    QString errors; // what the tool said on standard error, its last few lines
};

// Runs a server tool with an argument list; never through a shell, never with a password.
Run runTool(const QString &name, const QStringList &args, const QString &pgOptions = {})
{
    Run r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Options already in the environment are kept and the new ones follow them. With the variable
    // unset the joined text begins with a space, which trimmed() removes.
    if (!pgOptions.isEmpty())
        env.insert(QStringLiteral("PGOPTIONS"), (env.value(QStringLiteral("PGOPTIONS")) + u' ' + pgOptions).trimmed());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is thrown away because only the exit code and the error text are used; in
    // particular, the listing from pg_restore --list is never read.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(serverTool(name), args);
    // The -1 here and below means no time limit, as a dump or restore of a large store may run
    // long. The caller's thread is held for that time.
    if (!p.waitForStarted(-1))
        return r;
    r.started = true;
    p.waitForFinished(-1);
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The tool's first error and its detail; its hints and the command it ran say nothing to a user.
    const QStringList all = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    // Skips what comes before the first line with "error:". If no line has it, first reaches
    // all.size() and the loop below starts from the top instead.
    qsizetype first = 0;
    while (first < all.size() && !all[first].contains(u"error:"))
        ++first;
    QStringList lines;
    // Takes at most three useful lines; skipped ones do not count. Lines "error: A", "DETAIL: B",
    // "HINT: C", "Command was: D" give "error: A DETAIL: B".
    for (qsizetype i = first < all.size() ? first : 0; i < all.size() && lines.size() < 3; ++i) {
        const QString line = all[i].trimmed();
        if (!line.startsWith(u"HINT:") && !line.startsWith(u"Command was:"))
            lines << line;
    }
    r.errors = lines.join(u' ').trimmed();
    // A tool that failed without a word still gets a text, so the message built by the caller has
    // a reason in it.
    if (r.errors.isEmpty() && r.code != 0)
        r.errors = QStringLiteral("код завершения %1").arg(r.code);
    return r;
}

QString notFound(const QString &tool)
{
    return QStringLiteral("Не найдена программа %1: установите клиент PostgreSQL (postgresql-client).").arg(tool);
}

// A database of its own on the store's server for checking a dump, dropped again when done.
class ScratchDatabase {
public:
    // The connection is only borrowed and must outlive this object, since the destructor drops the
    // database through it. If CREATE DATABASE throws, the object never exists and nothing is
    // dropped.
    explicit ScratchDatabase(fb::Connection &server) : m_server(server)
    {
        // The process id and 24 random bits keep simultaneous checks apart. Process 4242 with the
        // random value 0xab12 gives fxbn_check_4242_00ab12. The name has only lower-case letters,
        // digits and underscores, so it needs no quoting in SQL.
        m_name = QStringLiteral("fxbn_check_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16, QChar(u'0'));
        // template0 is the untouched template, so nothing a site added to template1 can collide
        // with the objects being restored. CREATE DATABASE cannot run inside a transaction, so the
        // connection must not have one open.
        m_server.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(m_name));
    }
    ~ScratchDatabase()
    {
        try {
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail. An exception must not leave a destructor, hence the catch of everything.
            m_server.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        } catch (...) {
            // Left behind only when the server went away: it carries its name to say what it is.
        }
    }
    // A copy would drop the same database a second time, possibly while the other object still
    // uses it.
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;
    const QString &name() const { return m_name; }

private:
    fb::Connection &m_server;
    QString m_name;
};

// Checks a dump and reads its version and rows; an empty text when it is sound.
QString checkInto(const QString &file, const QString &service, Snapshot &out)
{
    const QString name = shown(file);
    if (!QFileInfo(file).isFile())
        return QStringLiteral("Файл не найден: %1").arg(name);
    // Reading the table of contents needs no server, so a file that is no dump is turned away
    // before a database is created for it.
    const Run list = runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file});
    if (!list.started)
        return notFound(QStringLiteral("pg_restore"));
    if (list.code != 0)
        return QStringLiteral("Файл %1 не является копией базы сервера (%2).").arg(name, list.errors);

    // Declared before scratch on purpose: locals are destroyed in reverse order, so the scratch
    // database is dropped while this connection is still open.
    fb::Connection server;
    try {
        connectTo(server, service);
    } catch (const fb::DbError &e) {
        return QStringLiteral("Не удалось подключиться к серверу: %1").arg(e.message());
    }
    std::unique_ptr<ScratchDatabase> scratch;
    try {
        scratch = std::make_unique<ScratchDatabase>(server);
    } catch (const fb::DbError &e) {
        return QStringLiteral("Не удалось создать на сервере базу для проверки копии: %1").arg(e.message());
    }
    // The dbname put at the end overrides one from the service or earlier in the text, so the
    // restore goes to the scratch database while host, port and user stay those of the store.
    const QString scratchDb = connectionText(service) + QStringLiteral(" dbname=") + scratch->name();
    // The scratch database goes whatever happens, so the restore need not be one
    // transaction: its tables are loaded and its indexes built over several connections.
    const int jobs = std::clamp(QThread::idealThreadCount(), 1, MaxRestoreJobs);
    // pg_restore does not accept --jobs together with --single-transaction, which is why this call
    // differs from the one in restoreDump. Owners and grants are left out because the check reads
    // only the version and the rows.
    const Run restored = runTool(QStringLiteral("pg_restore"),
                                 {QStringLiteral("--dbname=") + scratchDb, QStringLiteral("--jobs=%1").arg(jobs),
                                  QStringLiteral("--exit-on-error"), QStringLiteral("--no-owner"),
                                  QStringLiteral("--no-privileges"), QStringLiteral("--no-password"), file});
    if (restored.code != 0)
        return QStringLiteral("Копия %1 не восстанавливается: %2").arg(name, restored.errors);
    try {
        // The connection lives only inside this block, so it is closed before scratch drops the
        // database.
        fb::Connection copy;
        connectTo(copy, scratchDb);
        // The inner catch covers a dump that restored well but lacks the tables asked for, so it
        // is another program's database. The outer one covers failing to connect to the copy.
        try {
            out = readSnapshot(copy);
        } catch (const fb::DbError &) {
            return QStringLiteral("Файл %1 не является копией базы Fixbench.").arg(name);
        }
    } catch (const fb::DbError &e) {
        return QStringLiteral("Копия %1 не читается: %2").arg(name, e.message());
    }
    // The version must match exactly; older and newer copies are both refused. The caller may use
    // out.rows only when the returned text is empty, as the early returns leave them unfilled.
    if (out.version != QLatin1String(TDM::DBVersion))
        return QStringLiteral("Копия %1 сделана с базы другой версии (%2, нужна %3).")
            .arg(name, out.version.isEmpty() ? QStringLiteral("без номера") : out.version,
                 QLatin1String(TDM::DBVersion));
    return {};
}

// Names the first table whose counts differ, or returns an empty text. Both snapshots must hold a
// count for every table in CountedTables, since they are indexed without a check.
QString countsDiffer(const Snapshot &got, const Snapshot &want, const QString &gotWhere, const QString &wantWhere)
{
    for (int i = 0; i < CountedTables.size(); ++i)
        if (got.rows[size_t(i)] != want.rows[size_t(i)])
            return QStringLiteral("В таблице %1 %2 строк %3, а %4 %5.")
                .arg(CountedTables[i], gotWhere)
                .arg(got.rows[size_t(i)])
                .arg(wantWhere)
                .arg(want.rows[size_t(i)]);
    return {};
}

double secondsOf(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

QString connectionText(const QString &service)
{
    // An equals sign marks a full connection text, which passes unchanged: "shop" becomes
    // "service=shop", while "host=db dbname=shop" stays as it is.
    return service.contains(u'=') ? service : QStringLiteral("service=") + service;
}

QString serverTool(const QString &name)
{
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    // A pg_config that is absent, fails or takes over ten seconds just moves the search on to the
    // next place. The folder it names counts only if the tool is really there.
    if (config.waitForFinished(10000) && config.exitStatus() == QProcess::NormalExit && config.exitCode() == 0) {
        const QString bin = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        if (QFileInfo(QDir(bin).filePath(name)).isExecutable())
            return QDir(bin).filePath(name);
    }
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as numbers, so 16 comes before 9, which a text order would reverse. Names that are no
    // whole number count as 0 and go last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    // The bare name leaves the search to the PATH. If that fails too, runTool returns with started
    // false and the user is told what to install.
    return name;
}

Result makeDump(const QString &service, const QString &folder, const Options &o)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    // Every early exit goes through here so that the time spent is filled in on failures as well.
    const auto failed = [&](const QString &why) {
        r.error = why;
        r.seconds = secondsOf(timer);
        return r;
    };
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("Не удалось создать папку %1.").arg(shown(folder)));
    const QDir dir(folder);
    // A hidden name the rotation never takes for a copy.
    QTemporaryFile tmpFile(dir.filePath(QStringLiteral(".fxbn-backup-XXXXXX.tmp")));
    if (!tmpFile.open())
        return failed(QStringLiteral("Папка %1 недоступна для записи.").arg(shown(folder)));
    // Only the reserved name is needed, as pg_dump writes the file itself. Until auto-removal is
    // switched off below, each early return deletes the unfinished dump.
    tmpFile.close();
    const QString tmp = tmpFile.fileName();
    // Taken before the dump starts, so the file name tells the time the copy stands for and not
    // when its check ended.
    const QDateTime stamp = o.now.isValid() ? o.now : QDateTime::currentDateTime();

    // The dump and the counts it is checked against are one snapshot of the store: this
    // transaction exports it, and pg_dump reads in it while the transaction stays open.
    Snapshot source;
    fb::Connection src;
    try {
        connectTo(src, service);
    } catch (const fb::DbError &e) {
        return failed(QStringLiteral("Не удалось подключиться к серверу: %1").arg(e.message()));
    }
    try {
        // Under REPEATABLE READ the export and the counts share one snapshot. With the default
        // level each statement would see newer commits, and a sale during the dump would look like
        // a damaged copy.
        src.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        QString snapshot;
        {
            fb::Statement st(src, QStringLiteral("SELECT pg_export_snapshot()"));
            if (st.step())
                snapshot = st.text(0);
        }
        source = readSnapshot(src);
        const Run dump = runTool(QStringLiteral("pg_dump"),
                                 {QStringLiteral("--format=custom"), QStringLiteral("--snapshot=") + snapshot,
                                  QStringLiteral("--no-password"), QStringLiteral("--file=") + tmp,
                                  QStringLiteral("--dbname=") + connectionText(service)});
        // Must come after pg_dump has ended, because an exported snapshot can be taken up only
        // while its transaction is open. runTool waits for the end, so the order holds.
        src.exec(QStringLiteral("COMMIT"));
        if (!dump.started)
            return failed(notFound(QStringLiteral("pg_dump")));
        if (dump.code != 0)
            return failed(QStringLiteral("Сервер не сделал копию (pg_dump): %1").arg(dump.errors));
    } catch (const fb::DbError &e) {
        return failed(QStringLiteral("Не удалось сделать копию в папке %1: %2").arg(shown(folder), e.message()));
    }
    // Asked before the check so that the message blames the server's version; checkInto would
    // report the same mismatch as a fault of the copy.
    if (source.version != QLatin1String(TDM::DBVersion))
        return failed(QStringLiteral("На сервере база другой версии (%1, нужна %2).")
                          .arg(source.version, QLatin1String(TDM::DBVersion)));

    Snapshot copy;
    QString problem = checkInto(tmp, service, copy);
    if (problem.isEmpty())
        problem = countsDiffer(copy, source, QStringLiteral("копии"), QStringLiteral("в базе"));
    if (!problem.isEmpty())
        return failed(QStringLiteral("Копия не прошла проверку. %1").arg(problem));

    const QString name = o.fileName.isEmpty() ? freeName(folder, stamp, QStringLiteral("dump")) : o.fileName;
    // The temporary file is in the same folder, so this is a plain rename. QFile::rename does not
    // overwrite: an existing file of that name makes the call fail and stays untouched.
    if (!QFile::rename(tmp, dir.filePath(name)))
        return failed(QStringLiteral("Не удалось сохранить копию под именем %1.").arg(shown(dir.filePath(name))));
    tmpFile.setAutoRemove(false);
    r.ok = true;
    r.file = dir.absoluteFilePath(name);
    r.bytes = QFileInfo(r.file).size();
    r.orders = copy.rows.front();
    // Old copies go only after the new one is checked and in place. A name chosen by the caller
    // takes no part in the rotation.
    if (o.fileName.isEmpty())
        r.removed = rotate(folder, o.keep, QStringLiteral("dump"));
    r.seconds = secondsOf(timer);
    return r;
}

Result checkDump(const QString &file, const QString &service)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    r.file = QFileInfo(file).absoluteFilePath();
    Snapshot s;
    r.error = checkInto(file, service, s);
    r.ok = r.error.isEmpty();
    // An empty error guarantees that the rows were read, which makes front() valid. The first
    // counted table is the one reported as orders.
    if (r.ok) {
        r.bytes = QFileInfo(file).size();
        r.orders = s.rows.front();
    }
    r.seconds = secondsOf(timer);
    return r;
}

Result restoreDump(const QString &file, const QString &service)
{
    QElapsedTimer timer;
    timer.start();
    Result r;
    r.file = QFileInfo(file).absoluteFilePath();
    Snapshot copy;
    r.error = checkInto(file, service, copy);
    // The store has not been touched yet, so a bad dump ends here with no harm done.
    if (!r.error.isEmpty()) {
        r.seconds = secondsOf(timer);
        return r;
    }
    // --clean drops what the dump brings back and --single-transaction makes the whole
    // restore one transaction: the server takes all of the copy or none of it.
    const Run restored = runTool(QStringLiteral("pg_restore"),
                                 {QStringLiteral("--dbname=") + connectionText(service), QStringLiteral("--clean"),
                                  QStringLiteral("--if-exists"), QStringLiteral("--single-transaction"),
                                  QStringLiteral("--exit-on-error"), QStringLiteral("--no-password"), file},
                                 QStringLiteral("-c lock_timeout=%1").arg(RestoreLockWaitMs));
    if (!restored.started)
        r.error = notFound(QStringLiteral("pg_restore"));
    else if (restored.code != 0)
        r.error = QStringLiteral("Сервер не принял копию: %1\nБаза осталась прежней.").arg(restored.errors);
    // The restore is committed by now. A difference or a read error from here on is only reported;
    // it does not bring the former store back.
    if (r.error.isEmpty()) {
        try {
            fb::Connection store;
            connectTo(store, service);
            const QString differs = countsDiffer(readSnapshot(store), copy, QStringLiteral("восстановленной базы"),
                                                 QStringLiteral("в копии"));
            if (!differs.isEmpty())
                r.error = QStringLiteral("База восстановлена не так, как в копии. %1").arg(differs);
        } catch (const fb::DbError &e) {
            r.error = QStringLiteral("Восстановленная база не читается: %1").arg(e.message());
        }
    }
    r.ok = r.error.isEmpty();
    if (r.ok) {
        r.bytes = QFileInfo(file).size();
        r.orders = copy.rows.front();
    }
    r.seconds = secondsOf(timer);
    return r;
}

} // namespace StoreBackup
