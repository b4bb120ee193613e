#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

struct sqlite3_stmt;

namespace fb {

// Rows kept compactly: each row is one run of tagged cells in a shared arena.
// A cell is a tag byte (null, integer, real, text, blob) followed by its value:
// integers as zig-zag varints, reals as 8 bytes, text and blobs as a varint length and bytes.
class RowStore {
public:
    enum Tag : uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    void clear();
    void swap(RowStore &other) noexcept;

    // Encodes one row of storage values (null, qint64, double, QString, QByteArray).
    const char *encode(const std::vector<QVariant> &values);
    // Encodes the current row of a statement: `cols[i]` is the result column of cell i;
    // `textLimit[i]` > 0 cuts a text cell to that many bytes at a character boundary.
    const char *encodeStatementRow(sqlite3_stmt *st, const std::vector<int> &cols, const std::vector<int> &textLimit);

    static QVariant decode(const char *row, int cell);
    static std::vector<QVariant> decodeAll(const char *row, int cells);
    static Tag tagOf(const char *row, int cell);

    size_t bytesUsed() const { return m_used; }

private:
    char *allocate(size_t n);

    std::vector<std::unique_ptr<char[]>> m_chunks;
    char *m_pos = nullptr;
    size_t m_left = 0;
    size_t m_used = 0;
    std::vector<char> m_scratch;
};

} // namespace fb
