#include "Search.h"

#include "Bare.h"
#include "Measure.h"

#include "store/OrderFind.h"

#include <QStringList>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int Runs = 5;

// The statements with their parameters bound, every row and column read.
EngineRead bareRead(BareSide &bare, const std::vector<TOrderFind::Query> &queries)
{
    EngineRead total;
    for (const TOrderFind::Query &q : queries) {
        const EngineRead e = bare.read(q.sql, {}, q.params);
        total.rows += e.rows;
        total.checksum += e.checksum;
    }
    return total;
}

// Best of `Runs` for each side, the side going first taking turns. `ours` gives the rows
// it shows, which a screen's limit may make fewer than those the engine read.
void measure(const char *name, const std::function<int64_t()> &ours, const std::function<EngineRead()> &engine)
{
    int64_t shown = 0;
    const bench::Figures f = bench::measure(
        [&] {
            shown = ours();
            return int64_t(-1);
        },
        engine, Runs);
    std::printf("%s rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f shown=%lld\n", name, (long long)f.rows, f.oursMs,
                f.engineMs, f.oursMs / f.engineMs, (long long)shown);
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
        name, [&] { return int64_t(TOrderFind(db).find(typed).size()); }, [&] { return bareRead(engine, ran); });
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
            [&] { return bareRead(engine, TOrderFind::historyQueries(id, o[1], o[2], o[3])); });
    }
}
