// fixbench-bench: builds a large store and times opening the program's record sets
// against the bare engine reading the same SQL, side by side.

#include "Bare.h"
#include "CardEnter.h"
#include "Dashboard.h"
#include "EngineReader.h"
#include "Measure.h"
#include "PostBench.h"
#include "ReportPdf.h"
#include "ReportPrepare.h"
#include "Search.h"
#include "ServerBench.h"
#include "StoreGenerator.h"
#include "TreeOpen.h"
#include "platform/dataset/LocalTime.h"

#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/report/Report.h"
#include "platform/ui/Dialogs.h"
#include "store/Backup.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include "platform/ui/ImgLst.h"
#include "platform/widgets/Resources.h"
#include "refbooks/frm_TreeHB.h"
#include "reports/core/ReportViewer.h"
#include "reports/core/frm_RDM.h"

#include <QApplication>
#include <QDate>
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

using namespace bench;

namespace {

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
        } else if (a == QLatin1String("--engine") && hasValue) {
            o.engine = args[++i];
            if (o.engine != QLatin1String("postgresql") && o.engine != QLatin1String("sqlite"))
                return false;
        } else if (a == QLatin1String("--service") && hasValue) {
            o.service = args[++i];
        } else if (a == QLatin1String("--only") && hasValue) {
            o.only = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            return false;
        }
    }
    return true;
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

int64_t scalarInt(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    int64_t v = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

void printPayload(const char *name, const EngineRead &e)
{
    const double budget = (2.0 * double(e.payloadBytes) + 100.0 * double(e.rows)) / MiB;
    std::printf("%s_payload rows=%lld text_mb=%.1f budget_mb=%.1f\n", name, (long long)e.rows,
                double(e.payloadBytes) / MiB, budget);
    std::fflush(stdout);
}

// Entering the warehouse tab: every document, every repair for the link, and the lines
// of the newest document, as the tab opens them.
void warehouseTab(TDM &dm, const QString &path)
{
    EngineConnection c(path);
    const int64_t newest = scalarInt(c.handle(), "SELECT TMCDocID FROM TMCDoc ORDER BY Dt DESC, TMCDocID LIMIT 1");
    const QByteArray docSql = dm.qrTMCDocLst.sql().toUtf8();
    const QByteArray dvcSql = dm.qrTMCDoc_Dvc.sql().toUtf8();
    const QByteArray lineSql = dm.qrTMCDoc_Tbl.sql().toUtf8();
    auto engine = [&] {
        EngineRead total = engineRead(c.handle(), docSql);
        for (const EngineRead &e : {engineRead(c.handle(), dvcSql), engineRead(c.handle(), lineSql, {newest})}) {
            total.rows += e.rows;
            total.checksum += e.checksum;
            total.payloadBytes += e.payloadBytes;
        }
        return total;
    };
    printPayload("warehouse_tab", engine());
    const Figures f = measure(
        [&] {
            dm.qrTMCDoc_Tbl.close();
            dm.qrTMCDoc_Dvc.close();
            dm.qrTMCDocLst.close();
            dm.qrTMCDocLst.open();
            dm.qrTMCDoc_Dvc.open();
            dm.qrTMCDoc_Tbl.open();
            return int64_t(dm.qrTMCDocLst.recordCount()) + dm.qrTMCDoc_Dvc.recordCount() +
                   dm.qrTMCDoc_Tbl.recordCount();
        },
        engine);
    print("warehouse_tab", f);

    // The link combo finds the current document's repair by its key and, when its list
    // first drops down, measures the texts of its first 10,000 entries.
    const auto t0 = Clock::now();
    const int keyField = dm.qrTMCDoc_Dvc.fieldIndex(QStringLiteral("DvcID"));
    const int textField = dm.qrTMCDoc_Dvc.fieldIndex(QStringLiteral("clcDvcStr"));
    const int found = dm.qrTMCDoc_Dvc.find(QStringLiteral("DvcID"), dm.qrTMCDoc_Dvc.valueAt(0, keyField));
    for (int row = 0; row < 10000 && row < dm.qrTMCDoc_Dvc.recordCount(); ++row)
        g_sink = g_sink + uint64_t(dm.qrTMCDoc_Dvc.displayAt(row, textField).size());
    std::printf("warehouse_link_lookup found_row=%d ms=%.2f\n", found, msSince(t0));
    std::fflush(stdout);
    dm.qrTMCDoc_Tbl.close();
    dm.qrTMCDoc_Dvc.close();
    dm.qrTMCDocLst.close();
}

// Opening the material picker on the material with the most movements: the materials,
// then its last operations and its stock.
void materialPicker(TDM &dm, const QString &path)
{
    EngineConnection c(path);
    const int64_t material =
        scalarInt(c.handle(), "SELECT TMC FROM TMCMv GROUP BY TMC ORDER BY count(*) DESC, TMC LIMIT 1");
    const QByteArray selSql = dm.qrTMCSel.sql().toUtf8();
    const QByteArray oprSql = dm.qrTMCLstOpr.sql().toUtf8();
    const QByteArray avlSql = dm.qrTMCAvl.sql().toUtf8();
    auto engine = [&] {
        EngineRead total = engineRead(c.handle(), selSql);
        for (const EngineRead &e :
             {engineRead(c.handle(), oprSql, {material}), engineRead(c.handle(), avlSql, {material})}) {
            total.rows += e.rows;
            total.checksum += e.checksum;
            total.payloadBytes += e.payloadBytes;
        }
        return total;
    };
    printPayload("material_picker", engine());
    const Figures f = measure(
        [&] {
            dm.qrTMCAvl.close();
            dm.qrTMCLstOpr.close();
            dm.qrTMCSel.close();
            dm.qrTMCSel.open();
            dm.qrTMCLstOpr.open();
            dm.qrTMCAvl.open();
            if (!dm.qrTMCSel.locate(QStringLiteral("TMCID"), qlonglong(material)))
                throw std::runtime_error("the picker does not list material " + std::to_string(material));
            return int64_t(dm.qrTMCSel.recordCount()) + dm.qrTMCLstOpr.recordCount() + dm.qrTMCAvl.recordCount();
        },
        engine);
    print("material_picker", f);
    std::printf("material_picker material=%lld stock=%s\n", (long long)material,
                qPrintable(TDM::VarToMoney(dm.qrTMCAvl.value(QStringLiteral("clcAvlCnt"))).toPlain()));
    std::fflush(stdout);
    dm.qrTMCAvl.close();
    dm.qrTMCLstOpr.close();
    dm.qrTMCSel.close();
}

// Entering the card of one repair: its four detail sets with their lookups and
// calculated fields, against the engine stepping the same four statements.
void cardEnter(TDM &dm, const QString &path)
{
    EngineConnection c(path);
    const CardTarget target = findCardTarget(c.handle());
    if (target.dvc == 0) {
        std::printf("card_enter skipped: no repair has materials\n");
        return;
    }
    fb::RecordSet &list = dm.qrDvc;
    if (!list.isOpen() || !list.locate(QStringLiteral("DvcID"), qlonglong(target.dvc)))
        throw std::runtime_error("repair " + std::to_string(target.dvc) + " is not in the list");
    const Figures f =
        measure([&] { return measureCardEnter(dm); }, [&] { return engineCardEnter(c.handle(), dm, target); });
    int shown[4] = {};
    fb::RecordSet *const sets[] = {&dm.qrDvcStsHst, &dm.qrDvcWrk, &dm.qrDvc_TMCDoc, &dm.qrDvc_TmcMv};
    for (int i = 0; i < 4; ++i)
        sets[i]->open();
    for (int i = 0; i < 4; ++i)
        shown[i] = sets[i]->recordCount();
    for (fb::RecordSet *s : sets)
        s->close();
    std::printf("card repair=%lld entries=%d statuses=%d works=%d documents=%d materials=%d\n", (long long)target.dvc,
                CardEntries, shown[0], shown[1], shown[2], shown[3]);
    print("card_enter", f);
}

// ----- backup

// A checked copy of the whole store, as the backup button and tool make it, against
// the engine's own online backup of the same file (as its shell's .backup does) without a check.
void backupStore(const QString &path)
{
    QTemporaryDir ours, engine;
    int copy = 0;
    const Figures f = measure(
        [&] {
            const StoreBackup::Result r = StoreBackup::make(path, ours.path());
            if (!r.ok)
                throw std::runtime_error("backup: " + r.error.toStdString());
            QFile::remove(r.file);
            return int64_t(-1);
        },
        [&] {
            const QString target = engine.filePath(QStringLiteral("copy-%1.sdb").arg(++copy));
            EngineConnection from(path);
            sqlite3 *to = nullptr;
            if (sqlite3_open(target.toUtf8().constData(), &to) != SQLITE_OK)
                throw std::runtime_error("engine: cannot open the copy");
            sqlite3_backup *b = sqlite3_backup_init(to, "main", from.handle(), "main");
            const int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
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

// ----- report_stock, report_period

// Takes the prepared pages as the preview would, without drawing them.
class PageCounter : public ReportViewer {
public:
    void preview(const fb::report::PreparedReport &report) override { pages = report.pageCount(); }
    int pages = 0;
};

// A stock or period report as the print dialog runs it: the report data module's
// routine (query, filter, template, every page) against the engine stepping the
// report's SQL. Also the query's open alone, and the first page as a preview shown
// early would wait for it.
void periodReport(const char *name, TDM &dm, const QString &templates, int report, const QDate &first,
                  const QDate &last)
{
    EngineConnection c(dm.DBPath);
    PageCounter pages;
    TRDM rdm(dm, dm.dialogs(), pages);
    rdm.setTemplateDir(templates);
    rdm.setPeriod(first, last);
    fb::RecordSet &q = report == 5 ? rdm.qrRpt5 : rdm.qrRpt7;
    const QByteArray sql = (report == 5 ? TRDM::qrRpt5Sql() : TRDM::qrRpt7Sql()).toUtf8();
    const std::vector<std::pair<QByteArray, QByteArray>> params = {{":pFDt", TRDM::PeriodFirst(first).toUtf8()},
                                                                   {":pLDt", TRDM::PeriodEnd(last).toUtf8()}};
    const Figures f = measure(
        [&] {
            report == 5 ? rdm.PrintRpt5() : rdm.PrintRpt7();
            return int64_t(-1); // report 5 shows only what is on hand
        },
        [&] { return report == 5 ? engineRead(c.handle(), sql) : engineReadNamed(c.handle(), sql, params); });
    print(name, f);

    double openMs = std::numeric_limits<double>::infinity();
    double firstPageMs = std::numeric_limits<double>::infinity();
    int shown = 0;
    for (int run = 0; run < Runs; ++run) {
        q.setParam(QStringLiteral("pFDt"), TRDM::PeriodFirst(first));
        q.setParam(QStringLiteral("pLDt"), TRDM::PeriodEnd(last));
        const auto t0 = Clock::now();
        q.open();
        openMs = std::min(openMs, msSince(t0));
        shown = q.recordCount();
        fb::report::Report early;
        if (!early.loadFromFile(QDir(templates).filePath(TRDM::templateFile(report))))
            throw std::runtime_error(early.errorString().toStdString());
        early.setMainDataSet(q.name(), std::make_shared<fb::report::RecordSetData>(q));
        early.setValueHandler([&](const QString &n, QVariant &v) { return rdm.Rpt1_GetValue(n, v); });
        bool firstPage = true;
        early.prepare([&](const fb::report::PreparedReport &, int) {
            if (firstPage)
                firstPageMs = std::min(firstPageMs, msSince(t0));
            firstPage = false;
        });
        q.close();
    }
    std::printf("%s shown_rows=%d pages=%d open_ms=%.2f layout_ms=%.2f first_page_ms=%.2f\n", name, shown, pages.pages,
                openMs, f.oursMs - openMs, firstPageMs);
    std::fflush(stdout);
}

using Wanted = std::function<bool(const char *)>;

// The store the run measures: the one named, else a new one generated in `tmp`.
QString storeFor(const Options &opt, QTemporaryDir &tmp)
{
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
    return path;
}

// What the repair list's query reads on the bare engine, and the memory that allows;
// gives the rows it has.
int64_t payload(const QString &path, const QString &allStatuses)
{
    EngineConnection c(path);
    const EngineRead e = engineRead(c.handle(), allStatuses.toUtf8());
    g_sink = g_sink + e.checksum;
    const double budget = (2.0 * double(e.payloadBytes) + 100.0 * double(e.rows)) / MiB;
    std::printf("payload rows=%lld text_mb=%.1f budget_mb=%.1f\n", (long long)e.rows, double(e.payloadBytes) / MiB,
                budget);
    std::fflush(stdout);
    return e.rows;
}

// open_database, and the store left open for the operations after it.
void openDatabase(TDM &dm, const QString &path, int64_t listRows, const Wanted &wanted)
{
    // The sets OpenDatabase opens, in its order; the engine reads their SQL texts.
    const std::vector<fb::RecordSet *> startSets = {&dm.tbUsr,   &dm.tbMvTp,   &dm.tbCmpl, &dm.tbClnt,
                                                    &dm.tbSelf,  &dm.tbTMC,    &dm.tbBrnd, &dm.tbDmg,
                                                    &dm.tbDvcTp, &dm.tbDvcSts, &dm.qrDvc,  &dm.tbWrk};
    std::vector<QByteArray> startSql;
    for (const fb::RecordSet *s : startSets)
        startSql.push_back(s->sql().toUtf8());

    if (wanted("open_database")) {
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
    }
    if (!dm.qrDvc.isOpen())
        dm.OpenDatabase();
}

// The operations on the program's windows: the repair list, the books, the warehouse, the card.
void windowOps(TDM &dm, const QString &path, fb::ScriptedDialogs &dialogs, const QString &allStatuses,
               const Wanted &wanted)
{
    const QString oneStatus = TDM::qrDvcSql(QStringLiteral("5"));
    const auto wantedAny = [&](std::initializer_list<const char *> ops) {
        return std::any_of(ops.begin(), ops.end(), wanted);
    };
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
    if (wanted("qrDvc_all_statuses"))
        repairList("qrDvc_all_statuses", allStatuses);
    if (wanted("qrDvc_one_status"))
        repairList("qrDvc_one_status", oneStatus);
    if (wantedAny({"tree_open", "tree_open_biggest_folder"})) {
        fb::ImgLst img;
        TfrmTreeHB window(dialogs, img);
        treeOpenBench(dm, window, *makeBareFile(path));
    }
    if (wantedAny({"warehouse_tab", "warehouse_link_lookup"}))
        warehouseTab(dm, path);
    if (wanted("material_picker"))
        materialPicker(dm, path);
    dm.qrDvc.close();
    dm.qrDvc.setSql(allStatuses);
    dm.qrDvc.open();
    if (wanted("card_enter"))
        cardEnter(dm, path);
}

// The reports: prepared from a template, as the print dialog runs them, and to a PDF file.
void reportOps(TDM &dm, const Options &opt, const QString &path, const Wanted &wanted)
{
    if (wanted("report_prepare_rpt2")) {
        QTemporaryDir actDir;
        reportPrepareAct(*makeBareFile(makeActStore(opt.schema, actDir.path())));
    }
    if (wanted("report_prepare_list"))
        reportPrepareList(*makeBareFile(path));

    // The owner's reports read the templates shipped beside the schema's folder.
    dm.login().applyAdminRule();
    const QString templates = QDir(QFileInfo(opt.schema).absolutePath()).filePath(QStringLiteral("../templates"));
    const QDate today = QDate::currentDate();
    if (wanted("report_stock"))
        periodReport("report_stock", dm, templates, 5, today, today);
    if (wanted("report_period"))
        periodReport("report_period", dm, templates, 7, today.addYears(-1).addDays(1), today);
    if (wanted("report_pdf"))
        reportPdf(dm, *makeBareFile(path), templates, today.addYears(-1).addDays(1), today);
}

int runBench(const Options &opt, fb::ScriptedDialogs &dialogs)
{
    QTemporaryDir tmp;
    const QString path = storeFor(opt, tmp);

    LoginState login;
    TDM dm(login, dialogs);
    dm.DBPath = path;

    const QString allStatuses = TDM::qrDvcSql(QStringLiteral("1,2,3,4,5,6,7"));
    const int64_t listRows = payload(path, allStatuses);
    const Wanted wanted = [&](const char *op) { return opt.only.isEmpty() || opt.only.contains(QLatin1String(op)); };
    openDatabase(dm, path, listRows, wanted);
    windowOps(dm, path, dialogs, allStatuses, wanted);
    reportOps(dm, opt, path, wanted);
    if (wanted("dashboard"))
        dashboardBench(dm, *makeBareFile(path));
    if (wanted("backup"))
        backupStore(path);
    searchBench(dm.DB, *makeBareFile(path), wanted);
    postBench(*makeBareFile(path), wanted);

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
    fb::readLocalTimeZoneOnce();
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
    return 1;
}
