#include "platform/dataset/RowStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fb {

namespace {

// Chunks start small, so the many little sets cost little, and double up to a size
// where a million-row list needs only a few dozen mappings. Past a few small chunks
// they jump to the huge page size: making and returning small pages costs far more
// than huge ones, and a set that outgrows them is a large one anyway.
constexpr size_t FirstChunk = size_t(64) << 10;
constexpr size_t LastSmallChunk = size_t(256) << 10;
constexpr size_t MaxChunk = size_t(32) << 20;
constexpr size_t HugePage = size_t(2) << 20;
constexpr size_t MaxVarint = 10; // a 64-bit value in 7-bit groups

inline size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

#ifdef __linux__
size_t pageSize()
{
    static const size_t size = [] {
        const long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? size_t(s) : size_t(4096);
    }();
    return size;
}
#endif

inline char *putVarint(char *p, uint64_t v)
{
    while (v >= 0x80) {
        *p++ = char(uint8_t(v) | 0x80);
        v >>= 7;
    }
    *p++ = char(v);
    return p;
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

inline uint64_t zigzag(int64_t v)
{
    return (uint64_t(v) << 1) ^ uint64_t(v >> 63);
}
inline int64_t unzigzag(uint64_t v)
{
    return int64_t(v >> 1) ^ -int64_t(v & 1);
}

inline char *putBytes(char *p, RowStore::Tag tag, const char *data, size_t n)
{
    *p++ = char(tag);
    p = putVarint(p, n);
    if (n) // an empty value may come with no pointer at all
        std::memcpy(p, data, n);
    return p + n;
}

inline char *putInt(char *p, int64_t v)
{
    *p++ = char(RowStore::Int);
    return putVarint(p, zigzag(v));
}

inline char *putReal(char *p, double d)
{
    *p++ = char(RowStore::Real);
    std::memcpy(p, &d, 8);
    return p + 8;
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

RowStore::~RowStore()
{
    unmapAll();
}

void RowStore::unmapAll() noexcept
{
    for (const Mapping &m : m_maps) {
        if (m.heap) {
            ::operator delete(m.base);
            continue;
        }
#ifdef __linux__
        munmap(m.base, m.size);
#endif
    }
    m_maps.clear();
}

void RowStore::clear()
{
    unmapAll();
    std::vector<Mapping>().swap(m_maps);
    std::vector<Cell>().swap(m_cells);
    m_pos = nullptr;
    m_left = 0;
    m_used = 0;
    m_nextChunk = 0;
    m_rowsBefore = rowCountHint();
    m_rows = 0;
    m_ownMapping = false;
}

void RowStore::swap(RowStore &o) noexcept
{
    m_maps.swap(o.m_maps);
    std::swap(m_pos, o.m_pos);
    std::swap(m_left, o.m_left);
    std::swap(m_used, o.m_used);
    std::swap(m_nextChunk, o.m_nextChunk);
    std::swap(m_rows, o.m_rows);
    std::swap(m_rowsBefore, o.m_rowsBefore);
    std::swap(m_ownMapping, o.m_ownMapping);
    std::swap(m_heap, o.m_heap);
    m_cells.swap(o.m_cells);
}

char *RowStore::map(size_t size)
{
#ifdef __linux__
    // Small chunks come from the heap even here: the many little sets (a card's lines,
    // a lookup book) would otherwise each pay for making and returning a mapping.
    if (!m_heap && size > LastSmallChunk)
        return mapPages(size);
#endif
    char *base = static_cast<char *>(::operator new(size));
    try {
        m_maps.push_back({base, size, true});
    } catch (...) {
        ::operator delete(base);
        throw;
    }
    return base;
}

#ifdef __linux__
char *RowStore::mapPages(size_t size)
{
    size = roundUp(size, pageSize());
    // Huge pages can back only whole aligned 2 MiB ranges: map a little more and trim
    // the mapping to an aligned start.
    const bool huge = size >= HugePage;
    const size_t span = huge ? size + HugePage : size;
    // Small pages faulted one by one cost far more than filling a small mapping in one
    // go; below the huge page size the untouched rest of a chunk is little.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (!huge)
        flags |= MAP_POPULATE;
#endif
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char *base = static_cast<char *>(p);
    if (huge) {
        char *aligned = reinterpret_cast<char *>(roundUp(reinterpret_cast<uintptr_t>(base), HugePage));
        const size_t head = size_t(aligned - base);
        if (head)
            munmap(base, head);
        if (span - head > size)
            munmap(aligned + size, span - head - size);
        base = aligned;
#ifdef MADV_HUGEPAGE
        // One fault then fills 2 MiB instead of 4 KiB; a refusal only costs speed.
        madvise(base, size, MADV_HUGEPAGE);
#endif
    }
    try {
        m_maps.push_back({base, size, false});
    } catch (...) {
        munmap(base, size);
        throw;
    }
    return base;
}
#endif

char *RowStore::reserve(size_t n)
{
    m_ownMapping = false;
    if (n <= m_left)
        return m_pos;
    const size_t chunk = m_nextChunk ? m_nextChunk : FirstChunk;
    m_nextChunk = chunk < LastSmallChunk ? chunk * 2 : std::clamp(chunk * 2, HugePage, MaxChunk);
    if (n > chunk / 4) {
        // A large row gets a mapping of its own; the current chunk stays in use.
        m_ownMapping = true;
        return map(n);
    }
    // The rest of the old chunk stays unused: a small chunk is small, and the pages
    // of a large one are only made where they are written.
    m_pos = map(chunk);
    m_left = chunk;
    return m_pos;
}

void RowStore::commit(char *row, size_t n)
{
    if (!m_ownMapping) {
        Q_ASSERT(row == m_pos && n <= m_left);
        m_pos += n;
        m_left -= n;
    }
    m_used += n;
    ++m_rows;
}

const char *RowStore::encode(const std::vector<QVariant> &values)
{
    // Text is converted first, so that the row's room is known before it is written.
    std::vector<Tag> tags(values.size(), Null);
    std::vector<QByteArray> bytes(values.size());
    size_t bound = values.size();
    for (size_t i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        if (v.isNull() || !v.isValid())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            tags[i] = Int;
            bound += MaxVarint;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            tags[i] = Real;
            bound += 8;
            break;
        case QMetaType::QByteArray:
            tags[i] = Blob;
            bytes[i] = v.toByteArray();
            bound += MaxVarint + size_t(bytes[i].size());
            break;
        default:
            tags[i] = Text;
            bytes[i] = v.toString().toUtf8();
            bound += MaxVarint + size_t(bytes[i].size());
        }
    }
    char *const row = reserve(bound);
    char *p = row;
    for (size_t i = 0; i < values.size(); ++i) {
        switch (tags[i]) {
        case Int:
            p = putInt(p, values[i].toLongLong());
            break;
        case Real:
            p = putReal(p, values[i].toDouble());
            break;
        case Text:
        case Blob:
            p = putBytes(p, tags[i], bytes[i].constData(), size_t(bytes[i].size()));
            break;
        default:
            *p++ = char(Null);
        }
    }
    commit(row, size_t(p - row));
    return row;
}

const char *RowStore::encodeCursorRow(const Cursor &st, const std::vector<int> &cols, const std::vector<int> &textLimit)
{
    // Read every cell first to know the row's greatest size, then write it straight
    // into the arena and keep only the bytes it took.
    const size_t n = cols.size();
    if (m_cells.size() < n)
        m_cells.resize(n);
    size_t bound = n;
    for (size_t i = 0; i < n; ++i) {
        Cell &cell = m_cells[i];
        cell = st.cell(cols[i]);
        switch (cell.type) {
        case CellType::Integer:
            bound += MaxVarint;
            break;
        case CellType::Real:
            bound += 8;
            break;
        case CellType::Text: {
            const int limit = textLimit[i];
            if (limit > 0 && cell.len > size_t(limit)) {
                size_t len = size_t(limit);
                while (len > 0 && (uint8_t(cell.data[len]) & 0xC0) == 0x80)
                    --len;
                cell.len = len;
            }
            bound += MaxVarint + cell.len;
            break;
        }
        case CellType::Blob:
            bound += MaxVarint + cell.len;
            break;
        default:
            break;
        }
    }

    char *const row = reserve(bound);
    char *p = row;
    for (size_t i = 0; i < n; ++i) {
        const Cell &cell = m_cells[i];
        switch (cell.type) {
        case CellType::Integer:
            p = putInt(p, cell.i);
            break;
        case CellType::Real:
            p = putReal(p, cell.d);
            break;
        case CellType::Text:
            p = putBytes(p, Text, cell.data, cell.len);
            break;
        case CellType::Blob:
            p = putBytes(p, Blob, cell.data, cell.len);
            break;
        default:
            *p++ = char(Null);
        }
    }
    commit(row, size_t(p - row));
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

bool RowStore::decodeText(const char *row, int cell, QString &out)
{
    const char *p = row;
    for (int i = 0; i < cell; ++i)
        p = skipCell(p);
    if (uint8_t(*p++) != Text)
        return false;
    const uint64_t n = getVarint(p);
    out = QString::fromUtf8(p, qsizetype(n));
    return true;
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
