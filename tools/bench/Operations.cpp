#include "Operations.h"

#include "Bare.h"
#include "CardEnter.h"
#include "Measure.h"
#include "ReportPdf.h"
#include "ReportPrepare.h"
#include "TreeOpen.h"

#include "platform/dataset/RecordSet.h"
#include "platform/report/Report.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImgLst.h"
#include "refbooks/frm_TreeHB.h"
#include "reports/core/ReportViewer.h"
#include "reports/core/frm_RDM.h"
#include "store/LoginState.h"
#include "store/frm_DM.h"

#include <QDate>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

EngineRead &operator+=(EngineRead &a, const EngineRead &b)
{
    a.rows += b.rows;
    a.checksum += b.checksum;
    a.payloadBytes += b.payloadBytes;
    return a;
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
void warehouseTab(TDM &dm, BareSide &bare)
{
    const qlonglong newest =
        bare.row(u"SELECT TMCDocID FROM TMCDoc ORDER BY Dt DESC, TMCDocID LIMIT 1"_s).value(0).toLongLong();
    auto engine = [&] {
        EngineRead total = bare.read(dm.qrTMCDocLst.sql());
        total += bare.read(dm.qrTMCDoc_Dvc.sql());
        total += bare.read(dm.qrTMCDoc_Tbl.sql(), {newest});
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
    const int keyField = dm.qrTMCDoc_Dvc.fieldIndex(u"DvcID"_s);
    const int textField = dm.qrTMCDoc_Dvc.fieldIndex(u"clcDvcStr"_s);
    const int found = dm.qrTMCDoc_Dvc.find(u"DvcID"_s, dm.qrTMCDoc_Dvc.valueAt(0, keyField));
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
void materialPicker(TDM &dm, BareSide &bare)
{
    const qlonglong material =
        bare.row(u"SELECT TMC FROM TMCMv GROUP BY TMC ORDER BY count(*) DESC, TMC LIMIT 1"_s).value(0).toLongLong();
    auto engine = [&] {
        EngineRead total = bare.read(dm.qrTMCSel.sql());
        total += bare.read(dm.qrTMCLstOpr.sql(), {material});
        total += bare.read(dm.qrTMCAvl.sql(), {material});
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
            if (!dm.qrTMCSel.locate(u"TMCID"_s, material))
                throw std::runtime_error("the picker does not list material " + std::to_string(material));
            return int64_t(dm.qrTMCSel.recordCount()) + dm.qrTMCLstOpr.recordCount() + dm.qrTMCAvl.recordCount();
        },
        engine);
    print("material_picker", f);
    std::printf("material_picker material=%lld stock=%s\n", (long long)material,
                qPrintable(TDM::VarToMoney(dm.qrTMCAvl.value(u"clcAvlCnt"_s)).toPlain()));
    std::fflush(stdout);
    dm.qrTMCAvl.close();
    dm.qrTMCLstOpr.close();
    dm.qrTMCSel.close();
}

// Entering the card of one repair: its four detail sets with their lookups and
// calculated fields, against the engine stepping the same four statements.
void cardEnter(TDM &dm, BareSide &bare)
{
    const CardTarget target = findCardTarget(bare);
    if (target.dvc == 0) {
        std::printf("card_enter skipped: no repair has materials\n");
        return;
    }
    fb::RecordSet &list = dm.qrDvc;
    if (!list.isOpen() || !list.locate(u"DvcID"_s, qlonglong(target.dvc)))
        throw std::runtime_error("repair " + std::to_string(target.dvc) + " is not in the list");
    const Figures f = measure([&] { return measureCardEnter(dm); }, [&] { return engineCardEnter(bare, dm, target); });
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
void periodReport(const char *name, TDM &dm, BareSide &bare, const QString &templates, int report, const QDate &first,
                  const QDate &last)
{
    PageCounter pages;
    TRDM rdm(dm, dm.dialogs(), pages);
    rdm.setTemplateDir(templates);
    rdm.setPeriod(first, last);
    fb::RecordSet &q = report == 5 ? rdm.qrRpt5 : rdm.qrRpt7;
    const QString sql = report == 5 ? TRDM::qrRpt5Sql() : TRDM::qrRpt7Sql();
    const NamedParams params = {{u"pFDt"_s, TRDM::PeriodFirst(first)}, {u"pLDt"_s, TRDM::PeriodEnd(last)}};
    const Figures f = measure(
        [&] {
            report == 5 ? rdm.PrintRpt5() : rdm.PrintRpt7();
            return int64_t(-1); // report 5 shows only what is on hand
        },
        [&] { return bare.read(sql, {}, params); });
    print(name, f);

    double openMs = std::numeric_limits<double>::infinity();
    double firstPageMs = std::numeric_limits<double>::infinity();
    int shown = 0;
    for (int run = 0; run < Runs; ++run) {
        q.setParam(u"pFDt"_s, TRDM::PeriodFirst(first));
        q.setParam(u"pLDt"_s, TRDM::PeriodEnd(last));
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

// What the repair list's query reads on the bare engine, and the memory that allows;
// gives the rows it has.
int64_t payload(BareSide &bare, const QString &allStatuses)
{
    const EngineRead e = bare.read(allStatuses);
    g_sink = g_sink + e.checksum;
    const double budget = (2.0 * double(e.payloadBytes) + 100.0 * double(e.rows)) / MiB;
    std::printf("payload rows=%lld text_mb=%.1f budget_mb=%.1f\n", (long long)e.rows, double(e.payloadBytes) / MiB,
                budget);
    std::fflush(stdout);
    return e.rows;
}

// open_database, and the store left open for the operations after it.
void openDatabase(const StoreOps &ops, int64_t listRows)
{
    TDM &dm = ops.dm;
    // The sets OpenDatabase opens, in its order; the engine reads their SQL texts.
    const std::vector<fb::RecordSet *> startSets = {&dm.tbUsr,   &dm.tbMvTp,   &dm.tbCmpl, &dm.tbClnt,
                                                    &dm.tbSelf,  &dm.tbTMC,    &dm.tbBrnd, &dm.tbDmg,
                                                    &dm.tbDvcTp, &dm.tbDvcSts, &dm.qrDvc,  &dm.tbWrk};
    QStringList startSql;
    for (const fb::RecordSet *s : startSets)
        startSql << s->sql();

    if (ops.wanted("open_database")) {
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
                // A new connection, as the program's open makes one.
                const std::unique_ptr<BareSide> fresh = ops.bare();
                EngineRead total;
                for (const QString &sql : std::as_const(startSql)) {
                    const EngineRead e = fresh->read(sql);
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
void windowOps(const StoreOps &ops, const QString &allStatuses)
{
    TDM &dm = ops.dm;
    const QString oneStatus = TDM::qrDvcSql(u"5"_s);
    const auto wantedAny = [&](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), ops.wanted);
    };
    auto repairList = [&](const char *name, const QString &sql) {
        const std::unique_ptr<BareSide> bare = ops.bare();
        const Figures f = measure(
            [&] {
                dm.qrDvc.close();
                dm.qrDvc.setSql(sql);
                dm.qrDvc.open();
                return int64_t(dm.qrDvc.recordCount());
            },
            [&] { return bare->read(sql); });
        print(name, f);
    };
    if (ops.wanted("qrDvc_all_statuses"))
        repairList("qrDvc_all_statuses", allStatuses);
    if (ops.wanted("qrDvc_one_status"))
        repairList("qrDvc_one_status", oneStatus);
    if (wantedAny({"tree_open", "tree_open_biggest_folder"})) {
        fb::ImgLst img;
        TfrmTreeHB window(ops.dialogs, img);
        treeOpenBench(dm, window, *ops.bare());
    }
    if (wantedAny({"warehouse_tab", "warehouse_link_lookup"}))
        warehouseTab(dm, *ops.bare());
    if (ops.wanted("material_picker"))
        materialPicker(dm, *ops.bare());
    dm.qrDvc.close();
    dm.qrDvc.setSql(allStatuses);
    dm.qrDvc.open();
    if (ops.wanted("card_enter"))
        cardEnter(dm, *ops.bare());
}

// The reports: prepared from a template, as the print dialog runs them, and to a PDF file.
void reportOps(const StoreOps &ops)
{
    TDM &dm = ops.dm;
    if (ops.wanted("report_prepare_rpt2"))
        ops.actReport();
    if (ops.wanted("report_prepare_list"))
        reportPrepareList(*ops.bare());

    dm.login().applyAdminRule();
    const QDate today = QDate::currentDate();
    if (ops.wanted("report_stock"))
        periodReport("report_stock", dm, *ops.bare(), ops.templates, 5, today, today);
    if (ops.wanted("report_period"))
        periodReport("report_period", dm, *ops.bare(), ops.templates, 7, today.addYears(-1).addDays(1), today);
    if (ops.wanted("report_pdf"))
        reportPdf(dm, *ops.bare(), ops.templates, today.addYears(-1).addDays(1), today);
}

} // namespace

void storeOps(const StoreOps &ops)
{
    const QString allStatuses = TDM::qrDvcSql(u"1,2,3,4,5,6,7"_s);
    const int64_t listRows = payload(*ops.bare(), allStatuses);
    openDatabase(ops, listRows);
    windowOps(ops, allStatuses);
    reportOps(ops);
}
