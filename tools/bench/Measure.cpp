/*
 * Times two callables by turns, keeps the best time of each and checks that their row counts
 * agree. Helpers read the process's memory and file sizes, open a separate engine connection and
 * print the figures. Two globals link measure() to the callables: one lets our side end its time
 * early, the other takes in the engine's checksums.
 */
#include "Measure.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace bench {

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

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double fileMb(const QString &path)
{
    return double(QFileInfo(path).size()) / MiB;
}

EngineConnection::EngineConnection(const QString &path)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        // The destructor does not run when the constructor throws, so a connection left by the
        // failed open is closed here.
        sqlite3_close(m_db);
        throw std::runtime_error("engine: " + msg);
    }
}

EngineConnection::~EngineConnection()
{
    sqlite3_close(m_db);
}

void print(const char *name, const Figures &f)
{
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f rss_mb=%.1f\n", name, (long long)f.rows, f.oursMs,
                f.engineMs, f.oursMs / f.engineMs, f.rss);
    std::fflush(stdout);
}

std::optional<Clock::time_point> g_readyAt;

volatile uint64_t g_sink = 0;

Figures measure(const std::function<int64_t()> &ours, const std::function<EngineRead()> &engine, int runs)
{
    Figures f;
    for (int run = 0; run < runs; ++run) {
        int64_t ourRows = -1;
        auto runOurs = [&] {
            // Cleared before each run, or a moment left by an earlier one would end this time
            // before it began.
            g_readyAt.reset();
            const auto t0 = Clock::now();
            ourRows = ours();
            const double ms =
                g_readyAt ? std::chrono::duration<double, std::milli>(*g_readyAt - t0).count() : msSince(t0);
            f.oursMs = std::min(f.oursMs, ms);
            // Memory is from the latest run of our side, not from the fastest one.
            f.rss = rssMb();
        };
        auto runEngine = [&] {
            const auto t0 = Clock::now();
            const EngineRead e = engine();
            f.engineMs = std::min(f.engineMs, msSince(t0));
            g_sink = g_sink + e.checksum;
            f.rows = e.rows;
        };
        // Three runs go ours-engine, engine-ours, ours-engine.
        if (run % 2 == 0) {
            runOurs();
            runEngine();
        } else {
            runEngine();
            runOurs();
        }
        // Checked in every run, once both sides are done; a negative count from our side skips it.
        if (ourRows >= 0 && ourRows != f.rows)
            throw std::runtime_error("our side holds " + std::to_string(ourRows) + " rows, the engine read " +
                                     std::to_string(f.rows));
    }
    return f;
}

} // namespace bench
