/*
 * Packs laid-out pages into one byte block each and unpacks them on request. beginPage(),
 * addItem() and endPage() fill a single open page, which joins the list when it is ended;
 * appendPage() runs the three for a page that is already complete. An item is a fixed Head
 * followed by just the optional values its flags announce, and page() must take them in the order
 * addItem() put them. The mark for the page count stays in the packed text and is replaced while
 * unpacking.
 */
#include "platform/report/PreparedReport.h"

#include <algorithm>
#include <cstring>

namespace fb::report {

namespace {

// One item as stored. Geometry to a hundred-thousandth of a millimetre is far
// below what any printer draws; what is usual (black, no fill, the default pen,
// no picture) takes no room.
enum Flag : quint8 {
    // Each bit says that a value follows the Head; they follow in the order colour, fill, pen,
    // picture, text.
    NotBlack = 1,
    HasFill = 2,
    OtherPen = 4,
    HasImage = 8,
    HasText = 16,
};

// Copied as raw bytes, 32 of them with no padding. A black text of five letters takes 32 + 4 for
// its length + 10 for its letters = 46 bytes.
struct Head {
    float x, y, w, h;
    qint32 band, cell, font;
    quint16 align;
    quint8 kind, flags;
};

// Copies bytes instead of writing through a cast pointer, because a Head may start off its
// alignment: after a 46-byte item the next one begins at offset 46, which is not a multiple of 4.
template <typename T> void put(char *&out, const T &v)
{
    std::memcpy(out, &v, sizeof v);
    out += sizeof v;
}

template <typename T> T take(const char *&p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

} // namespace

// The page still open is not counted, so it gets the A4 default like any other number out of
// range.
QSizeF PreparedReport::pageSize(int page) const
{
    return page >= 0 && page < pageCount() ? m_pages[size_t(page)].sizeMm : QSizeF(210, 297);
}

void PreparedReport::appendPage(const PreparedPage &page)
{
    beginPage(page.sizeMm);
    for (const PreparedItem &p : page.items)
        addItem(p);
    endPage();
}

// Starts afresh: a page that was begun but not ended is dropped.
void PreparedReport::beginPage(QSizeF sizeMm)
{
    m_open = Packed();
    m_open.sizeMm = sizeMm;
    m_openUsed = 0;
    // Pages of one report are much alike: room for what the last one took saves growing step by step.
    if (!m_pages.empty())
        m_open.data.resize(m_pages.back().data.size() + 1024);
}

void PreparedReport::addItem(const PreparedItem &p)
{
    // Room for the most an item can take; the block grows by halves, as a vector would.
    const qsizetype most = qsizetype(sizeof(Head) + 2 * sizeof(QRgb) + sizeof(double) + 2 * sizeof(qint32)) +
                           p.text.size() * qsizetype(sizeof(QChar));
    // The block's size is room, not content; m_openUsed tells how much is written. A ten-letter
    // text needs at most 56 + 20 = 76 bytes, so an empty block grows to 1024.
    if (m_open.data.size() - m_openUsed < most)
        m_open.data.resize(std::max(m_openUsed + most, m_open.data.size() * 3 / 2 + 1024));
    // Taken after the resize, which may move the block.
    char *const start = m_open.data.data() + m_openUsed;
    char *out = start;
    Head h{};
    h.x = float(p.rect.x());
    h.y = float(p.rect.y());
    h.w = float(p.rect.width());
    h.h = float(p.rect.height());
    h.band = p.band;
    h.cell = p.cell;
    h.font = p.font;
    h.align = quint16(p.align);
    h.kind = quint8(p.kind);
    // Compared with a default item because page() starts from one: a value left out here comes
    // back as that default.
    static const double defaultPen = PreparedItem().penMm;
    const QRgb color = p.color.rgba();
    // The colour comparison includes alpha, so half-transparent black is stored. A fill counts by
    // being valid, so a fully transparent one is kept as well.
    h.flags = (color != qRgb(0, 0, 0) ? NotBlack : 0) | (p.fill.isValid() ? HasFill : 0) |
              (p.penMm != defaultPen ? OtherPen : 0) | (p.image >= 0 ? HasImage : 0) | (p.text.isEmpty() ? 0 : HasText);
    put(out, h);
    if (h.flags & NotBlack)
        put(out, color);
    if (h.flags & HasFill)
        put(out, p.fill.rgba());
    if (h.flags & OtherPen)
        put(out, p.penMm);
    if (h.flags & HasImage)
        put(out, qint32(p.image));
    if (h.flags & HasText) {
        put(out, qint32(p.text.size()));
        const size_t bytes = size_t(p.text.size()) * sizeof(QChar);
        std::memcpy(out, p.text.constData(), bytes);
        out += bytes;
    }
    m_openUsed += out - start;
    ++m_open.items;
}

void PreparedReport::endPage()
{
    // Cuts off the unused room and gives the memory back, since the page stays as it is from here
    // on.
    m_open.data.truncate(m_openUsed);
    m_open.data.squeeze();
    m_pages.push_back(std::move(m_open));
    m_open = Packed();
    m_openUsed = 0;
}

// Copies share the packed bytes through QByteArray's reference count, so taking many pages is
// cheap. The range is clamped: of 10 pages, copyPages(8, 20) gives the last two. Neither the open
// page nor `data` goes along.
PreparedReport PreparedReport::copyPages(int first, int last) const
{
    PreparedReport out;
    out.title = title;
    out.fonts = fonts;
    out.images = images;
    out.m_pagesText = m_pagesText;
    first = std::max(0, first);
    last = std::min(pageCount(), last);
    if (first < last)
        out.m_pages.assign(m_pages.begin() + first, m_pages.begin() + last);
    return out;
}

// A number out of range gives an empty page of the default size.
PreparedPage PreparedReport::page(int page) const
{
    PreparedPage out;
    if (page < 0 || page >= pageCount())
        return out;
    const Packed &packed = m_pages[size_t(page)];
    out.sizeMm = packed.sizeMm;
    out.items.reserve(size_t(packed.items));
    const char *p = packed.data.constData();
    for (int i = 0; i < packed.items; ++i) {
        const Head h = take<Head>(p);
        PreparedItem it;
        it.kind = PreparedItem::Kind(h.kind);
        it.rect = QRectF(h.x, h.y, h.w, h.h);
        it.band = h.band;
        it.cell = h.cell;
        it.font = h.font;
        it.align = h.align;
        if (h.flags & NotBlack)
            it.color = QColor::fromRgba(take<QRgb>(p));
        if (h.flags & HasFill)
            it.fill = QColor::fromRgba(take<QRgb>(p));
        if (h.flags & OtherPen)
            it.penMm = take<double>(p);
        if (h.flags & HasImage)
            it.image = take<qint32>(p);
        if (h.flags & HasText) {
            const qint32 n = take<qint32>(p);
            // The cast is aligned because the parts before the text have even sizes; QString then
            // makes its own copy.
            it.text = QString(reinterpret_cast<const QChar *>(p), n);
            p += n * qsizetype(sizeof(QChar));
            // Changes the unpacked copy alone, so a count set after the page was packed still
            // shows: with "12" set, "5 / " and the mark reads "5 / 12".
            if (!m_pagesText.isEmpty() && it.text.contains(QChar(PagesMark)))
                it.text.replace(QChar(PagesMark), m_pagesText);
        }
        out.items.push_back(std::move(it));
    }
    return out;
}

} // namespace fb::report
