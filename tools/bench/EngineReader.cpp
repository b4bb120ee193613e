/*
 * Prepares a statement on a connection the caller owns, binds its values, steps it to the end and
 * folds what it reads into a row count, a checksum and a byte count. The two entry points differ
 * only in how they bind, and both finalize their statement whether stepping succeeds or throws.
 * engineStepAll() is the shared core and leaves the statement to its caller.
 */
#include "EngineReader.h"

#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

sqlite3_stmt *prepare(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(db));
    return st;
}

} // namespace

EngineRead engineStepAll(sqlite3 *db, sqlite3_stmt *st)
{
    EngineRead r;
    const int cols = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++r.rows;
        for (int c = 0; c < cols; ++c) {
            // SQLite types each value, not each column, so the type is asked again on every row.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                // The sum is unsigned and wraps: -1 adds 2^64 - 1, which takes one away.
                r.checksum += uint64_t(sqlite3_column_int64(st, c));
                r.payloadBytes += 8;
                break;
            case SQLITE_FLOAT:
                // The fraction is dropped, so 2.75 adds 2. The step through int64_t is for
                // negative values, whose direct conversion to unsigned is undefined.
                r.checksum += uint64_t(int64_t(sqlite3_column_double(st, c)));
                r.payloadBytes += 8;
                break;
            case SQLITE_TEXT: {
                const unsigned char *t = sqlite3_column_text(st, c);
                const int n = sqlite3_column_bytes(st, c);
                // "abc" adds its length 3 and its last byte 99, so 102. An empty text has no last
                // byte and adds 0.
                r.checksum += uint64_t(n) + (n > 0 ? t[n - 1] : 0);
                r.payloadBytes += uint64_t(n);
                break;
            }
            case SQLITE_BLOB: {
                const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(st, c));
                const int n = sqlite3_column_bytes(st, c);
                r.checksum += uint64_t(n) + (n > 0 ? b[n - 1] : 0);
                r.payloadBytes += uint64_t(n);
                break;
            }
            default:
                break;
            }
        }
    }
    // The loop ends on any code but SQLITE_ROW, so an error after some rows lands here and the
    // partial count is thrown away.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("engine: ") + sqlite3_errmsg(db));
    return r;
}

namespace {

// Steps `st` to its end and finalizes it.
EngineRead stepAll(sqlite3 *db, sqlite3_stmt *st)
{
    try {
        const EngineRead r = engineStepAll(db, st);
        sqlite3_finalize(st);
        return r;
    } catch (...) {
        sqlite3_finalize(st);
        throw;
    }
}

} // namespace

EngineRead engineRead(sqlite3 *db, const QByteArray &sql, const std::vector<int64_t> &params)
{
    sqlite3_stmt *st = prepare(db, sql);
    for (size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_int64(st, int(i) + 1, params[i]);
    return stepAll(db, st);
}

EngineRead engineReadNamed(sqlite3 *db, const QByteArray &sql,
                           const std::vector<std::pair<QByteArray, QByteArray>> &named)
{
    sqlite3_stmt *st = prepare(db, sql);
    // Names are looked up with their ':' here, unlike NamedParams, which leaves it out.
    for (const auto &[name, text] : named)
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, name.constData()), text.constData(), int(text.size()),
                          SQLITE_TRANSIENT);
    return stepAll(db, st);
}
