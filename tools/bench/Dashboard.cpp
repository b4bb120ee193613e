#include "Dashboard.h"

#include "Bare.h"

#include "dash/DashTab.h"
#include "dash/core/DashData.h"
#include "platform/ui/ImgLst.h"
#include "store/frm_DM.h"

#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

volatile uint64_t g_dashSink = 0;

} // namespace

void dashboardBench(TDM &dm, BareSide &bare)
{
    fb::ImgLst img;
    TDashTab tab(dm, dm.dialogs(), img);
    tab.resize(1280, 700);
    QToolButton *refresh = tab.findChild<QToolButton *>(QStringLiteral("btDashRefresh"));

    double ours = std::numeric_limits<double>::infinity();
    double engine = std::numeric_limits<double>::infinity();
    int64_t engineRows = 0;
    double slowestMs = 0;
    QString slowest;
    for (int run = 0; run < 3; ++run) {
        auto runOurs = [&] {
            const auto t0 = Clock::now();
            refresh->click();
            ours = std::min(ours, msSince(t0));
        };
        auto runEngine = [&] {
            const auto t0 = Clock::now();
            bare.exec("BEGIN");
            engineRows = 0;
            for (const dash::TDashData::Query &q : dash::TDashData::queries(tab.request())) {
                NamedParams named;
                for (const auto &p : q.params)
                    named.emplace_back(p.first.mid(1), p.second);
                const auto q0 = Clock::now();
                const EngineRead e = bare.read(q.sql, {}, named);
                const double ms = msSince(q0);
                if (run == 2 && ms > slowestMs) {
                    slowestMs = ms;
                    slowest = q.sql.section(u'\n', 0, 0);
                }
                engineRows += e.rows;
                g_dashSink = g_dashSink + e.checksum;
            }
            bare.exec("COMMIT");
            engine = std::min(engine, msSince(t0));
        };
        if (run % 2 == 0) {
            runOurs();
            runEngine();
        } else {
            runEngine();
            runOurs();
        }
    }
    const dash::Figures &f = tab.figures();
    if (!f.moneyRead)
        throw std::runtime_error("the dashboard did not read the money");
    std::printf("dashboard rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f\n", (long long)engineRows, ours, engine,
                ours / engine);
    std::printf("dashboard overdue=%lld buckets=%lld technicians=%lld slowest_engine_query_ms=%.2f (%s)\n",
                (long long)f.overdueTotal, (long long)f.flow.size(), (long long)f.technicians.size(), slowestMs,
                qPrintable(slowest));
    std::fflush(stdout);
}
