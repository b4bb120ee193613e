#include "Search.h"

#include "Bare.h"

#include "store/OrderFind.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
volatile uint64_t g_seen = 0;

// The statement with its parameters bound, every row and column read.
int64_t bareRead(BareSide &bare, const TOrderFind::Query &q)
{
    const EngineRead e = bare.read(q.sql, {}, q.params);
    g_seen = g_seen + e.checksum;
    return e.rows;
}

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Best of `Runs` for each side; the side going first changes from run to run.
void measure(const char *name, const std::function<int64_t()> &ours, const std::function<int64_t()> &engine)
{
    double oursMs = std::numeric_limits<double>::infinity(), engineMs = oursMs;
    int64_t shown = 0, read = 0;
    for (int run = 0; run < Runs; ++run) {
        auto a = [&] {
            const auto t0 = Clock::now();
            shown = ours();
            oursMs = std::min(oursMs, msSince(t0));
        };
        auto b = [&] {
            const auto t0 = Clock::now();
            read = engine();
            engineMs = std::min(engineMs, msSince(t0));
        };
        if (run % 2 == 0) {
            a();
            b();
        } else {
            b();
            a();
        }
    }
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f shown=%lld\n", name, (long long)read, oursMs,
                engineMs, oursMs / engineMs, (long long)shown);
    std::fflush(stdout);
}

void searchOp(const char *name, fb::Connection &db, BareSide &engine, const QString &typed)
{
    std::printf("%s typed=\"%s\"\n", name, qPrintable(typed));
    TOrderFind probe(db);
    probe.find(typed);
    const std::vector<TOrderFind::Query> ran = probe.lastQueries();
    std::printf("%s statements=%zu\n", name, ran.size());
    measure(
        name, [&] { return int64_t(TOrderFind(db).find(typed).size()); },
        [&] {
            int64_t rows = 0;
            for (const TOrderFind::Query &q : ran)
                rows += bareRead(engine, q);
            return rows;
        });
}

} // namespace

void searchBench(fb::Connection &db, BareSide &engine, const std::function<bool(const char *)> &wanted)
{
    const QString count = engine.row(u"SELECT max(DvcID) FROM Dvc"_s).value(0);
    const qint64 n = count.toLongLong();
    if (n == 0)
        return;
    auto at = [&](qint64 id, const char *col) {
        const std::string sql = "SELECT " + std::string(col) + " FROM Dvc WHERE DvcID = " + std::to_string(id);
        return engine.row(QString::fromStdString(sql)).value(0);
    };
    if (wanted("search_phone")) {
        // The last seven digits as a client says them: 113-48-52.
        const QString d = TOrderFind::digits(at(n / 2, "ClntTel")).right(7);
        searchOp("search_phone", db, engine, d.left(3) + u'-' + d.mid(3, 2) + u'-' + d.mid(5));
    }
    if (wanted("search_serial"))
        searchOp("search_serial", db, engine, at(n / 3, "SN").toLower());
    if (wanted("search_name")) // a surname in small letters: many clients share it
        searchOp("search_name", db, engine, at(n / 4, "ClntNm").section(u' ', 0, 0).toLower());
    if (wanted("search_name_rare")) // nobody has it: the whole table is read
        searchOp("search_name_rare", db, engine, QStringLiteral("Щукинская"));
    if (wanted("device_history")) {
        // The newest order of a device seen at least three times.
        const QStringList o = engine.row(u"SELECT DvcID, SN, ClntTel, ClntNm FROM Dvc WHERE SN = (SELECT SN FROM Dvc "
                                         "WHERE SN <> '' GROUP BY SN HAVING count(*) >= 3 LIMIT 1) "
                                         "ORDER BY Dt DESC LIMIT 1"_s);
        if (o.size() < 4) {
            std::printf("device_history skipped: no device seen three times\n");
            return;
        }
        const qint64 id = o[0].toLongLong();
        std::printf("device_history order=%lld sn=%s\n", (long long)id, qPrintable(o[1]));
        measure(
            "device_history", [&] { return int64_t(TOrderFind(db).history(id, o[1], o[2], o[3]).size()); },
            [&] {
                int64_t rows = 0;
                for (const TOrderFind::Query &q : TOrderFind::historyQueries(id, o[1], o[2], o[3]))
                    rows += bareRead(engine, q);
                return rows;
            });
    }
}
