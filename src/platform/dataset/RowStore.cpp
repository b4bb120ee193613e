#include "platform/dataset/RowStore.h"

#include "platform/ui/Text.h"

#include <cstring>
#include <sqlite3.h>

namespace fb {

namespace {

constexpr size_t ChunkSize = 1 << 20;

inline void putVarint(std::vector<char> &out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(char(uint8_t(v) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

inline uint64_t getVarint(const char *&p)
{
    uint64_t v = 0;
    int shift = 0;
    for (;;) {
        const uint8_t b = uint8_t(*p++);
        v |= uint64_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

inline uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
inline int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

inline void putBytes(std::vector<char> &out, RowStore::Tag tag, const char *data, size_t n)
{
    out.push_back(char(tag));
    putVarint(out, n);
    out.insert(out.end(), data, data + n);
}

inline void putInt(std::vector<char> &out, int64_t v)
{
    out.push_back(char(RowStore::Int));
    putVarint(out, zigzag(v));
}

inline void putReal(std::vector<char> &out, double d)
{
    out.push_back(char(RowStore::Real));
    char b[8];
    std::memcpy(b, &d, 8);
    out.insert(out.end(), b, b + 8);
}

// Skips one cell and returns the pointer to the next.
inline const char *skipCell(const char *p)
{
    switch (uint8_t(*p++)) {
    case RowStore::Int:
        getVarint(p);
        return p;
    case RowStore::Real:
        return p + 8;
    case RowStore::Text:
    case RowStore::Blob: {
        const uint64_t n = getVarint(p);
        return p + n;
    }
    default:
        return p;
    }
}

} // namespace

void RowStore::clear()
{
    m_chunks.clear();
    m_pos = nullptr;
    m_left = 0;
    m_used = 0;
    std::vector<char>().swap(m_scratch);
}

void RowStore::swap(RowStore &o) noexcept
{
    m_chunks.swap(o.m_chunks);
    std::swap(m_pos, o.m_pos);
    std::swap(m_left, o.m_left);
    std::swap(m_used, o.m_used);
}

char *RowStore::allocate(size_t n)
{
    if (n > m_left) {
        const size_t size = n > ChunkSize / 4 ? n : ChunkSize;
        m_chunks.emplace_back(new char[size]);
        char *chunk = m_chunks.back().get();
        if (size != ChunkSize) { // a large row gets its own block; the current chunk stays in use
            m_used += n;
            return chunk;
        }
        m_pos = chunk;
        m_left = size;
    }
    char *p = m_pos;
    m_pos += n;
    m_left -= n;
    m_used += n;
    return p;
}

const char *RowStore::encode(const std::vector<QVariant> &values)
{
    m_scratch.clear();
    for (const QVariant &v : values) {
        if (v.isNull() || !v.isValid()) {
            m_scratch.push_back(char(Null));
            continue;
        }
        switch (v.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            putInt(m_scratch, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            putReal(m_scratch, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            putBytes(m_scratch, Blob, b.constData(), size_t(b.size()));
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            putBytes(m_scratch, Text, t.constData(), size_t(t.size()));
        }
        }
    }
    char *row = allocate(m_scratch.size());
    std::memcpy(row, m_scratch.data(), m_scratch.size());
    return row;
}

const char *RowStore::encodeStatementRow(sqlite3_stmt *st, const std::vector<int> &cols,
                                         const std::vector<int> &textLimit)
{
    m_scratch.clear();
    const size_t n = cols.size();
    for (size_t i = 0; i < n; ++i) {
        const int c = cols[i];
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            putInt(m_scratch, sqlite3_column_int64(st, c));
            break;
        case SQLITE_FLOAT:
            putReal(m_scratch, sqlite3_column_double(st, c));
            break;
        case SQLITE_TEXT: {
            const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
            size_t len = size_t(sqlite3_column_bytes(st, c));
            const int limit = textLimit[i];
            if (limit > 0 && len > size_t(limit)) {
                len = size_t(limit);
                while (len > 0 && (uint8_t(t[len]) & 0xC0) == 0x80)
                    --len;
            }
            putBytes(m_scratch, Text, t, len);
            break;
        }
        case SQLITE_BLOB: {
            const char *b = static_cast<const char *>(sqlite3_column_blob(st, c));
            putBytes(m_scratch, Blob, b, size_t(sqlite3_column_bytes(st, c)));
            break;
        }
        default:
            m_scratch.push_back(char(Null));
        }
    }
    char *row = allocate(m_scratch.size());
    std::memcpy(row, m_scratch.data(), m_scratch.size());
    return row;
}

QVariant RowStore::decode(const char *row, int cell)
{
    const char *p = row;
    for (int i = 0; i < cell; ++i)
        p = skipCell(p);
    switch (uint8_t(*p++)) {
    case Int:
        return QVariant(qint64(unzigzag(getVarint(p))));
    case Real: {
        double d;
        std::memcpy(&d, p, 8);
        return QVariant(d);
    }
    case Text: {
        const uint64_t n = getVarint(p);
        return QVariant(QString::fromUtf8(p, qsizetype(n)));
    }
    case Blob: {
        const uint64_t n = getVarint(p);
        return QVariant(QByteArray(p, qsizetype(n)));
    }
    default:
        return {};
    }
}

std::vector<QVariant> RowStore::decodeAll(const char *row, int cells)
{
    std::vector<QVariant> out;
    out.reserve(size_t(cells));
    for (int i = 0; i < cells; ++i)
        out.push_back(decode(row, i));
    return out;
}

RowStore::Tag RowStore::tagOf(const char *row, int cell)
{
    const char *p = row;
    for (int i = 0; i < cell; ++i)
        p = skipCell(p);
    return Tag(uint8_t(*p));
}

} // namespace fb
