#pragma once

#include "platform/db/Engine.h"

#include <QVariant>
#include <cstdint>
#include <vector>

namespace fb {

// Rows kept compactly: each row is one run of tagged cells in a shared arena.
// A cell is a tag byte (null, integer, real, text, blob) followed by its value:
// integers as zig-zag varints, reals as 8 bytes, text and blobs as a varint length and bytes.
// The arena is made of chunks that grow by doubling, so a large set is read without
// copying rows around and closing a set gives its memory back.
class RowStore {
public:
    enum Tag : uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

    // Where chunks come from: private anonymous mappings on Linux, filled in advance and
    // backed by huge pages where it pays; the ordinary heap elsewhere. Tests pick either.
    enum class Arena { Mapped, Heap };
    static constexpr bool MappedArenaAvailable =
#ifdef __linux__
        true;
#else
        false;
#endif

    RowStore() = default;
    // Mapped where it is not available gives the heap.
    explicit RowStore(Arena arena) : m_heap(arena == Arena::Heap || !MappedArenaAvailable) {}
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    void clear();
    void swap(RowStore &other) noexcept;

    // Encodes one row of storage values (null, qint64, double, QString, QByteArray).
    const char *encode(const std::vector<QVariant> &values);
    // Encodes the current row of a cursor: `cols[i]` is the result column of cell i;
    // `textLimit[i]` > 0 cuts a text cell to that many bytes at a character boundary.
    const char *encodeCursorRow(const Cursor &st, const std::vector<int> &cols, const std::vector<int> &textLimit);

    static QVariant decode(const char *row, int cell);
    // A text cell straight into `out`; false (and `out` untouched) for any other cell.
    static bool decodeText(const char *row, int cell, QString &out);
    static std::vector<QVariant> decodeAll(const char *row, int cells);
    static Tag tagOf(const char *row, int cell);

    size_t bytesUsed() const
    {
        return m_used;
    }
    // Rows encoded since the store was last cleared; once cleared, how many it held
    // then, so reading the same set again can size its row list in one go.
    size_t rowCountHint() const
    {
        return m_rows ? m_rows : m_rowsBefore;
    }

private:
    struct Mapping {
        char *base;
        size_t size;
        bool heap; // freed as it was made, whichever store holds it after a swap
    };
    // Room for at least `n` bytes; `commit` then keeps what the row really took.
    char *reserve(size_t n);
    void commit(char *row, size_t n);
    char *map(size_t size);
#ifdef __linux__
    char *mapPages(size_t size);
#endif
    void unmapAll() noexcept;

    std::vector<Mapping> m_maps;
    char *m_pos = nullptr;
    size_t m_left = 0;
    size_t m_used = 0;
    size_t m_nextChunk = 0; // 0: the first chunk has not been made yet
    size_t m_rows = 0;
    size_t m_rowsBefore = 0;
    bool m_ownMapping = false; // the last reservation is a mapping of its own, not the chunk
    bool m_heap = !MappedArenaAvailable;
    std::vector<fb::Cell> m_cells; // the cells of the cursor row being encoded, between measuring and writing
};

} // namespace fb
