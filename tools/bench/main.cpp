// fixbench-bench: builds a large store and times opening the program's record sets
// against the bare engine reading the same SQL, side by side.

#include "Bare.h"
#include "Dashboard.h"
#include "Measure.h"
#include "Operations.h"
#include "PostBench.h"
#include "ReportPrepare.h"
#include "Search.h"
#include "ServerBench.h"
#include "StoreGenerator.h"
#include "platform/dataset/LocalTime.h"

#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/Backup.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include "platform/widgets/Resources.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

// An empty `db` means a new store in a temporary folder. An empty `engine` and "sqlite" both lead
// to the local run, and `service` is handed on only to the server run.
struct Options {
    int64_t orders = 100000;
    QString schema = QStringLiteral(FIXBENCH_SCHEMA_PATH);
    QString db;
    bool keep = false;
    QStringList only; // the operations to run; empty runs them all
    QString engine, service;
};

const char *const Usage = "usage: fixbench-bench [--orders N] [--schema PATH] [--db PATH] [--keep] [--only OPS]\n"
                          "                      [--engine postgresql [--service NAME]]\n"
                          "  --orders N     repairs to generate (default 100000)\n"
                          "  --schema PATH  the schema script of a new store\n"
                          "  --db PATH      the store file: generated when missing, used as it is when present\n"
                          "  --keep         keep the generated temporary store\n"
                          "  --only OPS     comma-separated operations to run (e.g. card_enter,report_period)\n"
                          "  --engine postgresql  on a server: a throw-away one with the generated store migrated\n"
                          "                 into it, or the store of --service NAME as it is\n";

// Fills `o` over its defaults and returns false at the first argument it can't take, leaving `o`
// partly filled. An option that needs a value but stands last matches none of the branches and
// ends in the final else, so a trailing "--db" is refused too.
bool parseArgs(const QStringList &args, Options &o)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--orders") && hasValue) {
            bool ok = false;
            o.orders = args[++i].toLongLong(&ok);
            // `ok` is false for text that isn't a number and for one too large for 64 bits; zero
            // and negative counts are refused as well.
            if (!ok || o.orders < 1)
                return false;
        } else if (a == QLatin1String("--schema") && hasValue) {
            o.schema = args[++i];
        } else if (a == QLatin1String("--db") && hasValue) {
            o.db = args[++i];
        } else if (a == QLatin1String("--keep")) {
            o.keep = true;
        } else if (a == QLatin1String("--engine") && hasValue) {
            o.engine = args[++i];
            if (o.engine != QLatin1String("postgresql") && o.engine != QLatin1String("sqlite"))
                return false;
        } else if (a == QLatin1String("--service") && hasValue) {
            o.service = args[++i];
        } else if (a == QLatin1String("--only") && hasValue) {
            // Empty parts are dropped, so "a,,b" names two operations, and a lone "," leaves the
            // list empty, which runs them all.
            o.only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            return false;
        }
    }
    return true;
}

// Counts the repairs in an existing store for the "reused" line. A statement that can't be
// prepared or stepped gives 0 rather than an error.
int64_t countOrders(const QString &path)
{
    EngineConnection c(path);
    sqlite3_stmt *st = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(c.handle(), "SELECT count(*) FROM Dvc", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    // Runs on the failure path too: `st` is then still null, which sqlite3_finalize accepts.
    sqlite3_finalize(st);
    return n;
}

// ----- backup

// A checked copy of the whole store, as the backup button and tool make it, against
// the engine's own online backup of the same file (as its shell's .backup does) without a check.
void backupStore(const QString &path)
{
    // Each side writes into a folder of its own, and both go away when the function returns.
    QTemporaryDir ours, engine;
    int copy = 0;
    const Figures f = measure(
        [&] {
            const StoreBackup::Result r = StoreBackup::make(path, ours.path());
            if (!r.ok)
                throw std::runtime_error("backup: " + r.error.toStdString());
            // Each pass deletes its copy, as the engine side does, so whole stores don't pile up
            // on disk over repeated passes. The -1 below, like e.rows on the other side, stands
            // for no row count.
            QFile::remove(r.file);
            return int64_t(-1);
        },
        [&] {
            // The counter gives every pass a new name, copy-1.sdb, then copy-2.sdb, so the engine
            // starts from an empty target.
            const QString target = engine.filePath(QStringLiteral("copy-%1.sdb").arg(++copy));
            EngineConnection from(path);
            sqlite3 *to = nullptr;
            if (sqlite3_open(target.toUtf8().constData(), &to) != SQLITE_OK)
                throw std::runtime_error("engine: cannot open the copy");
            sqlite3_backup *b = sqlite3_backup_init(to, "main", from.handle(), "main");
            // A page count of -1 copies everything in one step, which ends in SQLITE_DONE on
            // success. When init fails `b` is null, and SQLITE_ERROR takes the place of a step
            // result.
            const int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
            // The backup has to be finished before its target is closed, or sqlite3_close reports
            // the connection busy. The result is checked only afterwards, so both are released
            // before the throw.
            sqlite3_backup_finish(b);
            sqlite3_close(to);
            if (rc != SQLITE_DONE)
                throw std::runtime_error("engine: backup failed");
            EngineRead e;
            e.rows = -1;
            QFile::remove(target);
            return e;
        });
    print("backup", f);
    std::printf("backup store_mb=%.1f\n", fileMb(path));
}

using Wanted = std::function<bool(const char *)>;

// The store the run measures: the one named, else a new one generated in `tmp`.
QString storeFor(const Options &opt, QTemporaryDir &tmp)
{
    // The caller owns `tmp` and must keep it alive while it uses the returned path, since the
    // folder is deleted with the object unless --keep turned that off.
    QString path = opt.db;
    if (path.isEmpty()) {
        if (!tmp.isValid())
            throw std::runtime_error("no temporary folder");
        tmp.setAutoRemove(!opt.keep);
        path = tmp.filePath(QStringLiteral("fxbn.sdb"));
    }

    // A file that is already there is used as it stands and opt.orders is ignored, so the line
    // prints the count read from the store itself.
    if (QFileInfo::exists(path)) {
        std::printf("reused orders=%lld file_mb=%.1f\n", (long long)countOrders(path), fileMb(path));
    } else {
        const auto t0 = Clock::now();
        const StoreGenerator::Counts c = StoreGenerator(opt.schema, opt.orders).generate(path);
        std::printf("generated orders=%lld file_mb=%.1f seconds=%.1f\n", (long long)c.orders, fileMb(path),
                    msSince(t0) / 1000.0);
    }
    std::fflush(stdout);
#if defined(__GLIBC__)
    // What the generator's page cache left behind must not count as ours.
    malloc_trim(0);
#endif
    return path;
}

// Runs the wanted operations on one store and returns the exit code: 0, or 1 if the program showed
// any message on the way. Failures inside the operations travel up to main as exceptions.
int runBench(const Options &opt, fb::ScriptedDialogs &dialogs)
{
    // Declared before `dm` so that it is destroyed after it: the folder goes only once nothing in
    // `dm` can hold the store open.
    QTemporaryDir tmp;
    const QString path = storeFor(opt, tmp);

    LoginState login;
    TDM dm(login, dialogs);
    dm.DBPath = path;

    const Wanted wanted = [&](const char *op) { return opt.only.isEmpty() || opt.only.contains(QLatin1String(op)); };
    // The owner's reports read the templates shipped beside the schema's folder.
    const QString templates = QDir(QFileInfo(opt.schema).absolutePath()).filePath(u"../templates"_s);
    // Builds a separate store for this one report, and only if storeOps calls it. `actDir` lives
    // to the end of the call, so the file is there while the report reads it.
    const auto actReport = [&] {
        QTemporaryDir actDir;
        reportPrepareAct(*makeBareFile(makeActStore(opt.schema, actDir.path())));
    };
    // storeOps, searchBench and postBench get `wanted` and choose among their own operations; the
    // dashboard and the backup are single ones and are chosen here.
    storeOps({dm, dialogs, [&] { return makeBareFile(path); }, templates, wanted, actReport});
    if (wanted("dashboard"))
        dashboardBench(dm, *makeBareFile(path));
    if (wanted("backup"))
        backupStore(path);
    searchBench(dm.DB, *makeBareFile(path), wanted);
    postBench(*makeBareFile(path), wanted);

    // Closed before the messages are looked at, so one raised by closing counts too.
    dm.CloseDatabase();
    if (!dialogs.shown().empty()) {
        std::fprintf(stderr, "unexpected messages: %s\n", qPrintable(dialogs.texts().join(u" | "_s)));
        return 1;
    }
    // The path is printed only when the store outlives the run; a temporary one without --keep is
    // about to be deleted.
    if (opt.keep || !opt.db.isEmpty())
        std::printf("store %s\n", qPrintable(path));
    return 0;
}

} // namespace

// Exit codes: 0 for a finished run, 1 for a failure or an unexpected message, 2 for a bad command
// line.
int main(int argc, char **argv)
{
    fb::readLocalTimeZoneOnce();
    // The windows measured here are drawn off screen: no display is needed or used,
    // and the off-screen platform's notes on what it cannot do are not figures.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before QApplication is built so that messages from its start pass through it as
    // well. Only warnings that mention propagateSizeHints are dropped.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtWarningMsg || !msg.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    // The platform plugin is chosen in this constructor, so QT_QPA_PLATFORM must be set by now.
    QApplication app(argc, argv);
    fb::initResources();
    Options opt;
    if (!parseArgs(QCoreApplication::arguments(), opt)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Lives outside the try block because the ExitRequest handler below reads the messages
    // collected in it.
    fb::ScriptedDialogs dialogs;
    try {
        if (opt.engine == QLatin1String("postgresql"))
            return serverBench({opt.orders, opt.schema, opt.db, opt.service, opt.keep, opt.only}, dialogs);
        return runBench(opt, dialogs);
    } catch (const fb::ExitRequest &) {
        std::fprintf(stderr, "the store was refused: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
    } catch (const fb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    // Reached from all three handlers, after each has printed its reason.
    return 1;
}
