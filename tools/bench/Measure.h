#pragma once

// What the operations of fixbench-bench share: running our side and the bare engine's
// side of an operation by turns, and printing the figures in one form.

#include "EngineReader.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

struct sqlite3;

namespace bench {

constexpr int Runs = 3;
constexpr double MiB = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;

// Resident memory of this process, from the kernel's own account.
double rssMb();
double msSince(Clock::time_point t0);
double fileMb(const QString &path);

// A connection of the bare engine, apart from the program's own.
class EngineConnection {
public:
    explicit EngineConnection(const QString &path);
    ~EngineConnection();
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

void print(const char *name, const Figures &f);

// Set by our side when the moment it is ready comes before its callable returns
// (a window that is then closed again): that moment ends its time.
extern std::optional<Clock::time_point> g_readyAt;

// Keeps the engine's reads observable.
extern volatile uint64_t g_sink;

// Runs both sides `runs` times and keeps the best time of each; `ours` returns
// the rows our side holds (or -1 when they cannot be compared), `engine` what the
// engine read. The side that goes first changes from run to run, so that neither
// always pays for warming what the other then finds warm.
Figures measure(const std::function<int64_t()> &ours, const std::function<EngineRead()> &engine, int runs = Runs);

} // namespace bench
