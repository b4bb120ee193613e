#pragma once

#include "platform/db/Engine.h"

#include <string>

// The parts of a copy's check that compare an index's entries with its table's rows:
// order-free sums of the entries, and the order the engine keeps them in.
namespace StoreBackup {

quint64 mix(quint64 x);

// What a set of index entries adds up to: two sums of the entries' hashes (modulo
// 2^64) and their count. The same multiset of entries always gives the same sums,
// whatever the order they are read in; a changed, missing or extra entry changes them.
struct Sums {
    quint64 a = 0, b = 0;
    qint64 count = 0;
    bool operator==(const Sums &) const = default;
    void add(quint64 h);
    void add(const Sums &o)
    {
        a += o.a;
        b += o.b;
        count += o.count;
    }
};

// A value's hash, its kind included: 1 and '1' and 1.0 are different entries.
quint64 cellHash(const fb::Cell &c);

// One entry's hash: its key terms in order, then its row id.
class EntryHash {
public:
    void add(const fb::Cell &c) { m_h = mix(m_h ^ cellHash(c)); }
    quint64 withRow(qint64 row) const { return mix(m_h ^ quint64(row)); }

private:
    quint64 m_h = 0x243f6a8885a308d3ULL;
};

// A value held over to the next entry of an index, to compare their order.
struct Held {
    fb::CellType type = fb::CellType::Null;
    qint64 i = 0;
    double d = 0;
    std::string bytes;

    void take(const fb::Cell &c)
    {
        type = c.type;
        i = c.i;
        d = c.d;
        if (c.type == fb::CellType::Text || c.type == fb::CellType::Blob)
            bytes.assign(c.data, c.len);
    }
};

// How two values are ordered in an index of the binary collation: nulls first, then
// numbers by value, then text and blobs by their bytes.
int compare(const Held &a, const fb::Cell &b);

} // namespace StoreBackup
