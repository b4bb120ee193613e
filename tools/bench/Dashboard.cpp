/*
 * Times a refresh of the dashboard tab against the bare engine reading the queries the tab would
 * send for its current request. One tab object serves every run, and each of our runs clicks its
 * refresh button. The engine's side also times each query on its own to name the slowest. The
 * figures are printed only after a check that the tab read the money.
 */
#include "Dashboard.h"

#include "Bare.h"
#include "Measure.h"

#include "dash/DashTab.h"
#include "dash/core/DashData.h"
#include "platform/ui/ImgLst.h"
#include "platform/widgets/WaitWindow.h"
#include "store/frm_DM.h"

#include <QToolButton>
#include <cstdio>
#include <stdexcept>

void dashboardBench(TDM &dm, BareSide &bare)
{
    fb::ImgLst img;
    fb::NoWait wait;
    TDashTab tab(dm, dm.dialogs(), img, wait);
    tab.resize(1280, 700);
    QToolButton *refresh = tab.findChild<QToolButton *>(QStringLiteral("btDashRefresh"));

    double slowestMs = 0;
    QString slowest;
    int engineRuns = 0;
    const bench::Figures figures = bench::measure(
        [&] {
            refresh->click();
            return int64_t(-1); // the charts hold sums, not the rows read
        },
        [&] {
            // measure() is left at its default of Runs calls, so with 3 the third is the last. The
            // slowest query is taken from that run alone, after two earlier passes over the same
            // queries.
            const bool last = ++engineRuns == bench::Runs;
            EngineRead total;
            bare.exec("BEGIN");
            for (const dash::TDashData::Query &q : dash::TDashData::queries(tab.request())) {
                NamedParams named;
                // These names carry a leading character that NamedParams leaves out: ":pFDt"
                // becomes "pFDt".
                for (const auto &p : q.params)
                    named.emplace_back(p.first.mid(1), p.second);
                const auto q0 = bench::Clock::now();
                const EngineRead e = bare.read(q.sql, {}, named);
                const double ms = bench::msSince(q0);
                if (last && ms > slowestMs) {
                    slowestMs = ms;
                    // The first line of the SQL is enough to tell the query in the printed line.
                    slowest = q.sql.section(u'\n', 0, 0);
                }
                total.rows += e.rows;
                total.checksum += e.checksum;
            }
            bare.exec("COMMIT");
            return total;
        });
    const dash::Figures &f = tab.figures();
    if (!f.moneyRead)
        throw std::runtime_error("the dashboard did not read the money");
    std::printf("dashboard rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f\n", (long long)figures.rows, figures.oursMs,
                figures.engineMs, figures.oursMs / figures.engineMs);
    std::printf("dashboard overdue=%lld buckets=%lld technicians=%lld slowest_engine_query_ms=%.2f (%s)\n",
                (long long)f.overdueTotal, (long long)f.flow.size(), (long long)f.technicians.size(), slowestMs,
                qPrintable(slowest));
    std::fflush(stdout);
}
