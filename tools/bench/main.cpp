// fixbench-bench: builds a large store and times opening the program's record sets
// against the bare engine reading the same SQL, side by side.

#include "EngineReader.h"
#include "StoreGenerator.h"
#include "TreeOpen.h"

#include "platform/dataset/RecordSet.h"
#include "platform/db/DbError.h"
#include "platform/ui/Dialogs.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_TreeHB.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

namespace {

constexpr int Runs = 3;
constexpr double MiB = 1024.0 * 1024.0;

struct Options {
    int64_t orders = 100000;
    QString schema = QStringLiteral(FIXBENCH_SCHEMA_PATH);
    QString db;
    bool keep = false;
};

const char *const Usage = "usage: fixbench-bench [--orders N] [--schema PATH] [--db PATH] [--keep]\n"
                          "  --orders N     repairs to generate (default 100000)\n"
                          "  --schema PATH  the schema script of a new store\n"
                          "  --db PATH      the store file: generated when missing, used as it is when present\n"
                          "  --keep         keep the generated temporary store\n";

bool parseArgs(const QStringList &args, Options &o)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--orders") && hasValue) {
            bool ok = false;
            o.orders = args[++i].toLongLong(&ok);
            if (!ok || o.orders < 1)
                return false;
        } else if (a == QLatin1String("--schema") && hasValue) {
            o.schema = args[++i];
        } else if (a == QLatin1String("--db") && hasValue) {
            o.db = args[++i];
        } else if (a == QLatin1String("--keep")) {
            o.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

// Resident memory of this process, from the kernel's own account.
double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double fileMb(const QString &path)
{
    return double(QFileInfo(path).size()) / MiB;
}

// A connection of the bare engine, apart from the program's own.
class EngineConnection {
public:
    explicit EngineConnection(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("engine: " + msg);
        }
    }
    ~EngineConnection() { sqlite3_close(m_db); }
    EngineConnection(const EngineConnection &) = delete;
    EngineConnection &operator=(const EngineConnection &) = delete;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

struct Figures {
    int64_t rows = 0;
    double oursMs = std::numeric_limits<double>::infinity();
    double engineMs = std::numeric_limits<double>::infinity();
    double rss = 0;
};

void print(const char *name, const Figures &f)
{
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f rss_mb=%.1f\n", name, (long long)f.rows, f.oursMs,
                f.engineMs, f.oursMs / f.engineMs, f.rss);
    std::fflush(stdout);
}

// Set by our side when the moment it is ready comes before its callable returns
// (a window that is then closed again): that moment ends its time.
std::optional<std::chrono::steady_clock::time_point> g_readyAt;

// Keeps the engine's reads observable.
volatile uint64_t g_sink = 0;

// Runs both sides `Runs` times and keeps the best time of each; `ours` returns
// the rows our side holds (or -1 when they cannot be compared), `engine` what the
// engine read. The side that goes first changes from run to run, so that neither
// always pays for warming what the other then finds warm.
Figures measure(const std::function<int64_t()> &ours, const std::function<EngineRead()> &engine)
{
    Figures f;
    for (int run = 0; run < Runs; ++run) {
        int64_t ourRows = -1;
        auto runOurs = [&] {
            g_readyAt.reset();
            const auto t0 = Clock::now();
            ourRows = ours();
            const double ms =
                g_readyAt ? std::chrono::duration<double, std::milli>(*g_readyAt - t0).count() : msSince(t0);
            f.oursMs = std::min(f.oursMs, ms);
            f.rss = rssMb();
        };
        auto runEngine = [&] {
            const auto t0 = Clock::now();
            const EngineRead e = engine();
            f.engineMs = std::min(f.engineMs, msSince(t0));
            g_sink = g_sink + e.checksum;
            f.rows = e.rows;
        };
        if (run % 2 == 0) {
            runOurs();
            runEngine();
        } else {
            runEngine();
            runOurs();
        }
        if (ourRows >= 0 && ourRows != f.rows)
            throw std::runtime_error("our side holds " + std::to_string(ourRows) + " rows, the engine read " +
                                     std::to_string(f.rows));
    }
    return f;
}

int64_t countOrders(const QString &path)
{
    EngineConnection c(path);
    sqlite3_stmt *st = nullptr;
    int64_t n = 0;
    if (sqlite3_prepare_v2(c.handle(), "SELECT count(*) FROM Dvc", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

// The folder of the materials tree that holds the most items, and one of them.
std::pair<int64_t, int64_t> biggestFolder(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    std::pair<int64_t, int64_t> r{0, 0};
    if (sqlite3_prepare_v2(db,
                           "SELECT UpID, min(TMCID), count(*) AS n FROM TMC WHERE IsFld = 0 GROUP BY UpID "
                           "ORDER BY n DESC LIMIT 1",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        r = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)};
    sqlite3_finalize(st);
    return r;
}

// Opening the materials book in its window, as the books menu does (the top level
// shown), and opened on an item of its biggest folder. The engine steps the
// folder query and the shown folder's rows of the same table text tbTMC reads.
void treeOpen(TDM &dm, const QString &path, TfrmTreeHB &window)
{
    EngineConnection c(path);
    const auto [bigFolder, bigItem] = biggestFolder(c.handle());
    const QByteArray gridSql = dm.tbTMC.sql().toUtf8() + " WHERE UpID = ?1";
    const EngineRead folders = engineRead(c.handle(), TreeFoldersSql);
    const EngineRead big = engineRead(c.handle(), gridSql, {bigFolder});
    std::printf("tree folders=%lld biggest_folder=%lld biggest_folder_rows=%lld\n", (long long)folders.rows,
                (long long)bigFolder, (long long)big.rows);
    std::fflush(stdout);

    auto run = [&](const char *name, int64_t folder, int currentId) {
        const Figures f = measure([&] { return measureTreeOpen(dm, window, g_readyAt, currentId); },
                                  [&] {
                                      EngineRead total = engineRead(c.handle(), TreeFoldersSql);
                                      const EngineRead rows = engineRead(c.handle(), gridSql, {folder});
                                      total.rows += rows.rows;
                                      total.checksum += rows.checksum;
                                      return total;
                                  });
        print(name, f);
    };
    run("tree_open", 0, -1);
    run("tree_open_biggest_folder", bigFolder, int(bigItem));
}

int runBench(const Options &opt, fb::ScriptedDialogs &dialogs)
{
    QTemporaryDir tmp;
    QString path = opt.db;
    if (path.isEmpty()) {
        if (!tmp.isValid())
            throw std::runtime_error("no temporary folder");
        tmp.setAutoRemove(!opt.keep);
        path = tmp.filePath(QStringLiteral("fxbn.sdb"));
    }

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

    LoginState login;
    TDM dm(login, dialogs);
    dm.DBPath = path;

    const QString allStatuses = TDM::qrDvcSql(QStringLiteral("1,2,3,4,5,6,7"));
    const QString oneStatus = TDM::qrDvcSql(QStringLiteral("5"));

    int64_t listRows = 0;
    {
        EngineConnection c(path);
        const EngineRead e = engineRead(c.handle(), allStatuses.toUtf8());
        listRows = e.rows;
        g_sink = g_sink + e.checksum;
        const double budget = (2.0 * double(e.payloadBytes) + 100.0 * double(e.rows)) / MiB;
        std::printf("payload rows=%lld text_mb=%.1f budget_mb=%.1f\n", (long long)e.rows, double(e.payloadBytes) / MiB,
                    budget);
        std::fflush(stdout);
    }

    // The sets OpenDatabase opens, in its order; the engine reads their SQL texts.
    const std::vector<fb::RecordSet *> startSets = {&dm.tbUsr,   &dm.tbMvTp,   &dm.tbCmpl, &dm.tbClnt,
                                                    &dm.tbSelf,  &dm.tbTMC,    &dm.tbBrnd, &dm.tbDmg,
                                                    &dm.tbDvcTp, &dm.tbDvcSts, &dm.qrDvc,  &dm.tbWrk};
    std::vector<QByteArray> startSql;
    for (const fb::RecordSet *s : startSets)
        startSql.push_back(s->sql().toUtf8());

    const Figures open = measure(
        [&] {
            dm.CloseDatabase();
            dm.OpenDatabase();
            if (dm.qrDvc.recordCount() != listRows)
                throw std::runtime_error("the repair list holds " + std::to_string(dm.qrDvc.recordCount()) +
                                         " rows, the engine read " + std::to_string(listRows));
            return int64_t(-1); // the client sets filter their rows: no one-to-one count
        },
        [&] {
            EngineConnection c(path);
            EngineRead total;
            for (const QByteArray &sql : startSql) {
                const EngineRead e = engineRead(c.handle(), sql);
                total.rows += e.rows;
                total.checksum += e.checksum;
            }
            return total;
        });
    print("open_database", open);

    auto repairList = [&](const char *name, const QString &sql) {
        EngineConnection c(path);
        const QByteArray utf8 = sql.toUtf8();
        const Figures f = measure(
            [&] {
                dm.qrDvc.close();
                dm.qrDvc.setSql(sql);
                dm.qrDvc.open();
                return int64_t(dm.qrDvc.recordCount());
            },
            [&] { return engineRead(c.handle(), utf8); });
        print(name, f);
    };
    repairList("qrDvc_all_statuses", allStatuses);
    repairList("qrDvc_one_status", oneStatus);
    {
        fb::ImgLst img;
        TfrmTreeHB window(dialogs, img);
        treeOpen(dm, path, window);
    }

    dm.CloseDatabase();
    if (!dialogs.shown().empty()) {
        std::fprintf(stderr, "unexpected messages: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    if (opt.keep || !opt.db.isEmpty())
        std::printf("store %s\n", qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The windows measured here are drawn off screen: no display is needed or used,
    // and the off-screen platform's notes on what it cannot do are not figures.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtWarningMsg || !msg.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QApplication app(argc, argv);
    fb::initResources();
    Options opt;
    if (!parseArgs(QCoreApplication::arguments(), opt)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    fb::ScriptedDialogs dialogs;
    try {
        return runBench(opt, dialogs);
    } catch (const fb::ExitRequest &) {
        std::fprintf(stderr, "the store was refused: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
    } catch (const fb::DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
