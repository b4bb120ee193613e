/*
 * Turns index and table values into 64-bit hashes, adds the hashes up in any order, and ranks two
 * values as a binary-collation index does. cellHash() hashes a value by kind and content, passing
 * every step through mix(); Sums::add() then folds a finished hash into two running totals and a
 * count. compare() stands apart from the hashing and shares no state with it.
 */
#include "store/EntrySums.h"

#include <algorithm>
#include <cstring>

namespace StoreBackup {

// Each step can be undone (odd multipliers, shifts xored in), so two different inputs never give
// the same output.
quint64 mix(quint64 x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void Sums::add(quint64 h)
{
    a += h;
    b += mix(h ^ 0x5851f42d4c957f2dULL);
    ++count;
}

namespace {

quint64 bytesHash(const char *p, size_t n, quint64 h)
{
    // The length goes in first: the last 1 to 7 bytes are padded with zeros, and "a" would
    // otherwise hash like "a" followed by a zero byte.
    h = mix(h ^ n);
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = mix(h ^ w);
    }
    if (n > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, n);
        h = mix(h ^ w ^ 0xff00000000000000ULL);
    }
    return h;
}

} // namespace

quint64 cellHash(const fb::Cell &c)
{
    switch (c.type) {
    case fb::CellType::Integer:
        return mix(0x1000 ^ mix(quint64(c.i)));
    case fb::CellType::Real: {
        quint64 bits;
        std::memcpy(&bits, &c.d, 8);
        return mix(0x2000 ^ mix(bits));
    }
    case fb::CellType::Text:
        return bytesHash(c.data, c.len, 0x3000);
    case fb::CellType::Blob:
        return bytesHash(c.data, c.len, 0x4000);
    case fb::CellType::Null:
        break;
    }
    return mix(0x5000);
}

namespace {

int rank(fb::CellType t)
{
    switch (t) {
    case fb::CellType::Null:
        return 0;
    case fb::CellType::Integer:
    case fb::CellType::Real:
        return 1;
    case fb::CellType::Text:
        return 2;
    case fb::CellType::Blob:
        break;
    }
    return 3;
}

} // namespace

int compare(const Held &a, const fb::Cell &b)
{
    const int ra = rank(a.type), rb = rank(b.type);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 1) {
        if (a.type == fb::CellType::Integer && b.type == fb::CellType::Integer)
            return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        // Wide enough for every 64-bit integer exactly.
        const long double x = a.type == fb::CellType::Integer ? static_cast<long double>(a.i) : a.d;
        const long double y = b.type == fb::CellType::Integer ? static_cast<long double>(b.i) : b.d;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (ra == 0)
        return 0;
    // A common prefix leaves the shorter value first: "ab" sorts before "abc".
    const size_t n = std::min(a.bytes.size(), b.len);
    if (const int r = n == 0 ? 0 : std::memcmp(a.bytes.data(), b.data, n); r != 0)
        return r < 0 ? -1 : 1;
    return a.bytes.size() < b.len ? -1 : a.bytes.size() > b.len ? 1 : 0;
}

} // namespace StoreBackup
