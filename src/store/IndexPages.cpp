#include "store/IndexPages.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <string>

namespace StoreBackup {

namespace {

constexpr int MaxDepth = 40; // far deeper than any tree of a file this size
constexpr uchar InteriorIndex = 2, LeafIndex = 10, InteriorTable = 5, LeafTable = 13;
constexpr quint32 Utf8 = 1;
constexpr uchar WalMode = 2;

quint32 be32(const uchar *p)
{
    return qFromBigEndian<quint32>(p);
}

// A variable-length integer of the file format; the bytes it takes, 0 when it runs
// past `end`.
int varint(const uchar *p, const uchar *end, quint64 &v)
{
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return 0;
        if (i == 8) {
            v = (v << 8) | p[i];
            return 9;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    return 0;
}

class Reader {
public:
    // `values` < 0 reads a table's rows, whatever their number of values, each with its
    // row id after them.
    Reader(const PageFile &file, int values, const std::vector<bool> &real, const IndexEntry &entry,
           std::vector<quint32> *pages)
        : m_file(file), m_table(values < 0), m_values(values), m_real(real), m_entry(entry), m_pages(pages),
          m_seen(size_t(file.pageCount()) + 1, false)
    {
    }

    QString walk(quint32 page, int depth);

private:
    QString cell(quint32 page, const uchar *p, const uchar *end);
    QString record(const uchar *data, size_t size, quint32 page);
    static QString broken(quint32 page) { return QStringLiteral("страница %1 испорчена").arg(page); }

    const PageFile &m_file;
    const bool m_table;
    const int m_values;
    const std::vector<bool> &m_real;
    const IndexEntry &m_entry;
    std::vector<quint32> *m_pages; // every page the tree takes, when wanted
    std::vector<bool> m_seen;      // the tree's pages met so far: a damaged tree may loop
    std::vector<fb::Cell> m_cells;
    std::string m_payload; // an entry too big for its page, gathered from its overflow pages
    qint64 m_rowId = 0;    // of the table row being read
    bool m_stopped = false;
};

// In the tree's order: each child's entries before the entry of the parent that follows it.
QString Reader::walk(quint32 page, int depth)
{
    if (depth > MaxDepth || page == 0 || page > m_file.pageCount() || m_seen[page])
        return broken(page);
    m_seen[page] = true;
    if (m_pages)
        m_pages->push_back(page);
    const uchar *base = m_file.page(page);
    const uchar *head = base + (page == 1 ? 100 : 0);
    const uchar *end = base + m_file.usable();
    const uchar leafType = m_table ? LeafTable : LeafIndex;
    const bool leaf = head[0] == leafType;
    if (!leaf && head[0] != (m_table ? InteriorTable : InteriorIndex))
        return broken(page);
    const int count = qFromBigEndian<quint16>(head + 3);
    const uchar *pointers = head + (leaf ? 8 : 12);
    const uchar *content = pointers + 2 * qsizetype(count);
    if (content > end)
        return broken(page);
    for (int i = 0; i < count; ++i) {
        const uchar *c = base + qFromBigEndian<quint16>(pointers + 2 * i);
        if (c < content || c >= end)
            return broken(page);
        if (!leaf) {
            if (c + 4 > end)
                return broken(page);
            if (QString why = walk(be32(c), depth + 1); !why.isEmpty() || m_stopped)
                return why;
            if (m_table)
                continue; // a table's inner cell holds only a row id that divides its children
            c += 4;
        }
        if (QString why = cell(page, c, end); !why.isEmpty() || m_stopped)
            return why;
    }
    return leaf ? QString() : walk(be32(head + 8), depth + 1);
}

QString Reader::cell(quint32 page, const uchar *p, const uchar *end)
{
    quint64 size = 0;
    const int n = varint(p, end, size);
    if (n == 0)
        return broken(page);
    p += n;
    if (m_table) {
        quint64 row = 0;
        const int m = varint(p, end, row);
        if (m == 0)
            return broken(page);
        p += m;
        m_rowId = qint64(row);
    }
    // How much of an entry stays on its page, by the file format's rules.
    const qint64 usable = m_file.usable();
    const qint64 most = m_table ? usable - 35 : ((usable - 12) * 64 / 255) - 23;
    if (qint64(size) <= most) {
        if (p + size > end)
            return broken(page);
        return record(p, size, page);
    }
    // More than the whole file holds: a damaged size.
    if (size > quint64(m_file.pageCount()) * quint64(usable))
        return broken(page);
    const qint64 least = ((usable - 12) * 32 / 255) - 23;
    const qint64 k = least + ((qint64(size) - least) % (usable - 4));
    const qint64 local = k <= most ? k : least;
    if (p + local + 4 > end)
        return broken(page);
    m_payload.assign(reinterpret_cast<const char *>(p), size_t(local));
    quint32 next = be32(p + local);
    while (m_payload.size() < size) {
        if (next == 0 || next > m_file.pageCount() || m_seen[next])
            return broken(page);
        m_seen[next] = true;
        if (m_pages)
            m_pages->push_back(next);
        const uchar *overflow = m_file.page(next);
        const size_t take = std::min(size_t(usable - 4), size_t(size) - m_payload.size());
        m_payload.append(reinterpret_cast<const char *>(overflow + 4), take);
        next = be32(overflow);
    }
    return record(reinterpret_cast<const uchar *>(m_payload.data()), size, page);
}

// The values of one entry, as the file format's record holds them.
QString Reader::record(const uchar *data, size_t size, quint32 page)
{
    const uchar *end = data + size;
    quint64 headerSize = 0;
    const int n = varint(data, end, headerSize);
    if (n == 0 || headerSize > size || headerSize < quint64(n))
        return broken(page);
    const uchar *type = data + n;
    const uchar *types = data + headerSize;
    const uchar *body = types;
    m_cells.clear();
    while (type < types) {
        quint64 t = 0;
        const int m = varint(type, types, t);
        if (m == 0)
            return broken(page);
        type += m;
        fb::Cell c;
        size_t len = 0;
        if (t >= 1 && t <= 6) {
            static constexpr size_t Widths[] = {1, 2, 3, 4, 6, 8};
            len = Widths[t - 1];
            if (body + len > end)
                return broken(page);
            // Big-endian two's complement: the sign of the first byte fills the rest.
            quint64 v = (body[0] & 0x80) != 0 ? ~quint64(0) : 0;
            for (size_t b = 0; b < len; ++b)
                v = v << 8 | body[b];
            c.type = fb::CellType::Integer;
            c.i = qint64(v);
        } else if (t == 7) {
            len = 8;
            if (body + len > end)
                return broken(page);
            const quint64 bits = qFromBigEndian<quint64>(body);
            std::memcpy(&c.d, &bits, 8);
            c.type = fb::CellType::Real;
        } else if (t == 8 || t == 9) {
            c.type = fb::CellType::Integer;
            c.i = qint64(t - 8);
        } else if (t >= 12) {
            len = size_t((t - 12) / 2);
            if (body + len > end)
                return broken(page);
            c.type = t % 2 == 0 ? fb::CellType::Blob : fb::CellType::Text;
            c.data = reinterpret_cast<const char *>(body);
            c.len = len;
        } else if (t != 0) {
            return broken(page);
        }
        body += len;
        m_cells.push_back(c);
    }
    if (!m_table && int(m_cells.size()) != m_values)
        return broken(page);
    for (size_t k = 0; k < m_real.size() && k < m_cells.size(); ++k) {
        if (m_real[k] && m_cells[k].type == fb::CellType::Integer) {
            m_cells[k].type = fb::CellType::Real;
            m_cells[k].d = double(m_cells[k].i);
        }
    }
    if (m_table) {
        fb::Cell row;
        row.type = fb::CellType::Integer;
        row.i = m_rowId;
        m_cells.push_back(row);
    }
    m_stopped = !m_entry(m_cells);
    return {};
}

} // namespace

QString PageFile::open(const QString &path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return QStringLiteral("файл не читается");
    uchar header[100];
    if (m_file.read(reinterpret_cast<char *>(header), sizeof header) != qint64(sizeof header))
        return QStringLiteral("у файла нет заголовка");
    const quint32 size = qFromBigEndian<quint16>(header + 16);
    m_pageSize = size == 1 ? 65536 : size;
    m_usable = m_pageSize - header[20];
    if (m_pageSize < 512 || m_usable < 480)
        return QStringLiteral("размер страницы в заголовке испорчен");
    if (be32(header + 56) != Utf8)
        return QStringLiteral("текст хранится не в UTF-8");
    // Pages of a file in write-ahead log mode may be newer in the log than in the file.
    if (header[18] == WalMode || header[19] == WalMode)
        return QStringLiteral("у файла есть журнал упреждающей записи");
    m_pageCount = m_file.size() / m_pageSize;
    m_data = m_file.map(0, m_pageCount * m_pageSize);
    return m_data ? QString() : QStringLiteral("файл не отображается в память");
}

QString readIndex(const PageFile &file, quint32 root, int values, const std::vector<bool> &real,
                  const IndexEntry &entry, std::vector<quint32> *pages)
{
    Reader reader(file, values, real, entry, pages);
    return reader.walk(root, 0);
}

QString readTable(const PageFile &file, quint32 root, const std::vector<bool> &real, const IndexEntry &row,
                  std::vector<quint32> *pages)
{
    Reader reader(file, -1, real, row, pages);
    return reader.walk(root, 0);
}

} // namespace StoreBackup
