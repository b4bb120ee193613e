#include "Search.h"

#include "store/OrderFind.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
volatile uint64_t g_seen = 0;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class Engine {
public:
    explicit Engine(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            throw std::runtime_error("engine: cannot open the store");
        }
    }
    ~Engine() { sqlite3_close(m_db); }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Steps every row of the statement with its parameters bound, reading every column.
    int64_t read(const TOrderFind::Query &q)
    {
        sqlite3_stmt *st = nullptr;
        const QByteArray sql = q.sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(m_db));
        std::vector<QByteArray> texts;
        texts.reserve(q.params.size());
        for (const auto &[name, value] : q.params) {
            const int i = sqlite3_bind_parameter_index(st, (u':' + name).toUtf8().constData());
            if (i == 0)
                continue;
            if (value.isNull())
                sqlite3_bind_null(st, i);
            else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                sqlite3_bind_int64(st, i, value.toLongLong());
            else {
                texts.push_back(value.toString().toUtf8());
                sqlite3_bind_text(st, i, texts.back().constData(), int(texts.back().size()), SQLITE_STATIC);
            }
        }
        int64_t rows = 0;
        uint64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                sum += sqlite3_column_type(st, c) == SQLITE_INTEGER ? uint64_t(sqlite3_column_int64(st, c))
                                                                    : uint64_t(sqlite3_column_bytes(st, c));
        }
        sqlite3_finalize(st);
        g_seen = g_seen + sum;
        return rows;
    }

    QStringList row(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        QStringList out;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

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

void searchOp(const char *name, fb::Connection &db, Engine &engine, const QString &typed)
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
                rows += engine.read(q);
            return rows;
        });
}

} // namespace

void searchBench(fb::Connection &db, const QString &path, const std::function<bool(const char *)> &wanted)
{
    Engine engine(path);
    const QString count = engine.row("SELECT max(DvcID) FROM Dvc").value(0);
    const qint64 n = count.toLongLong();
    if (n == 0)
        return;
    auto at = [&](qint64 id, const char *col) {
        const std::string sql = "SELECT " + std::string(col) + " FROM Dvc WHERE DvcID = " + std::to_string(id);
        return engine.row(sql.c_str()).value(0);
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
        const QStringList o = engine.row("SELECT DvcID, SN, ClntTel, ClntNm FROM Dvc WHERE SN = (SELECT SN FROM Dvc "
                                         "WHERE SN <> '' GROUP BY SN HAVING count(*) >= 3 LIMIT 1) "
                                         "ORDER BY Dt DESC LIMIT 1");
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
                    rows += engine.read(q);
                return rows;
            });
    }
}
