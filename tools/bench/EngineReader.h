#pragma once

#include <QByteArray>
#include <cstdint>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What the bare engine saw while reading a result to its end.
struct EngineRead {
    int64_t rows = 0;
    uint64_t checksum = 0;     // every value read feeds it, so no read can be left out
    uint64_t payloadBytes = 0; // bytes of text and blob values, 8 for a number
};

// Steps every row of `sql` on `db` and reads every column as its type says, the
// least any program must do to see the data. `params` are bound to ?1, ?2 and so on.
// Throws std::runtime_error.
EngineRead engineRead(sqlite3 *db, const QByteArray &sql, const std::vector<int64_t> &params = {});

// The same with text bound to named parameters (":pFDt", "2026-01-01").
EngineRead engineReadNamed(sqlite3 *db, const QByteArray &sql,
                           const std::vector<std::pair<QByteArray, QByteArray>> &named);

// Steps the bound statement `st` to its end, reading as engineRead() does; leaves it to
// the caller to reset or finalize.
EngineRead engineStepAll(sqlite3 *db, sqlite3_stmt *st);
