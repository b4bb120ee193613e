/*
 * Turns a designer band into a prepared page by running each item through the report engine alone
 * and gathering the results. bandReport() asks itemReport() for each item's layout, moves it to
 * the item's place and renumbers its fonts and pictures for the common report; paintBand() then
 * paints that page. Layouts are cached by content, so repainting or moving an item needs no new
 * layout.
 */
#include "platform/report/designer/DesignRender.h"

#include "platform/report/Layout.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QPainter>

namespace fb::report {

namespace {

// Passing this many entries drops the whole cache, and layouts are then built again as they are
// asked for.
constexpr int kCacheLimit = 4000;

// The item moved to the origin, its text shown literally ("$" doubled, so holes print as typed).
Template singleItemTemplate(const TemplateItem &src, QPointF *origin)
{
    TemplateItem it = src;
    const QRectF n = it.rect.normalized();
    *origin = n.topLeft();
    it.rect.translate(-n.topLeft());
    if (it.kind == TemplateItem::Kind::Text || it.kind == TemplateItem::Kind::Qr)
        it.text.replace(QStringLiteral("$"), QStringLiteral("$$"));
    Template t;
    t.page.leftMm = t.page.topMm = t.page.rightMm = t.page.bottomMm = 0;
    // A vertical line has zero width, so the page is kept at least 1 mm wide.
    t.page.widthMm = std::max(1.0, n.width());
    // Very tall because bandReport() reads page 0 only, and an item continued on a second page
    // would be cut.
    t.page.heightMm = 5000;
    TemplateBand b;
    b.kind = BandKind::Title;
    b.heightMm = n.height();
    b.items.push_back(std::move(it));
    t.bands.push_back(std::move(b));
    return t;
}

// The position is left out, so equal items share an entry wherever they lie. A new item field that
// changes the drawing must be added here, or a stale layout would be shown.
QByteArray cacheKey(const TemplateItem &it)
{
    const QRectF n = it.rect.normalized();
    QByteArray k;
    QDataStream ds(&k, QIODevice::WriteOnly);
    ds << int(it.kind) << it.rect.translated(-n.topLeft()) << it.text << it.font.families << it.font.sizePt
       << it.font.bold << it.font.italic << it.font.underline << it.align << it.wrap << it.border << it.color << it.fill
       << it.penMm;
    if (it.kind == TemplateItem::Kind::Image)
        ds << QCryptographicHash::hash(it.image, QCryptographicHash::Sha1);
    return k;
}

} // namespace

// The reference points into m_cache and may not outlive the next call, which can clear or rehash
// it.
const PreparedReport &DesignRender::itemReport(const TemplateItem &item)
{
    const QByteArray key = cacheKey(item);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    if (m_cache.size() > kCacheLimit)
        m_cache.clear();
    QPointF origin;
    const Template t = singleItemTemplate(item, &origin);
    PreparedReport out;
    ReportMessage err;
    if (auto compiled = compileTemplate(t, QString(), &err)) {
        const QString file;
        const std::vector<NamedSet> sets;
        const ValueHandler handler;
        const PageReady ready;
        std::vector<ReportMessage> warnings;
        layoutReport({t, *compiled, file, sets, -1, handler, ready}, out, warnings);
    }
    // A failed compile is stored too, as an empty report, so a bad item is not compiled again at
    // every paint.
    return *m_cache.insert(key, out);
}

PreparedReport DesignRender::bandReport(const TemplateBand &band, double widthMm)
{
    PreparedReport out;
    PreparedPage page;
    // The 0.1 mm minimum keeps a band of zero height from giving an empty page.
    page.sizeMm = QSizeF(widthMm, std::max(0.1, band.heightMm));
    for (int i = 0; i < int(band.items.size()); ++i) {
        const TemplateItem &item = band.items[size_t(i)];
        const PreparedReport &r = itemReport(item);
        if (r.isEmpty())
            continue;
        const QPointF origin = item.rect.normalized().topLeft();
        // Copied by value, since the cached report is shared and must keep its own coordinates and
        // indexes.
        for (PreparedItem p : r.page(0).items) {
            p.rect.translate(origin);
            // Ties the printed piece back to the item's position in the band.
            p.cell = i;
            if (p.kind == PreparedItem::Kind::Text && p.font >= 0 && p.font < int(r.fonts.size())) {
                const FontSpec &f = r.fonts[size_t(p.font)];
                const auto at = std::find(out.fonts.begin(), out.fonts.end(), f);
                // Taken before push_back(), which can invalidate the iterator. If the font is new,
                // the distance equals the old size, which is the index it is about to get.
                p.font = int(at - out.fonts.begin());
                if (at == out.fonts.end())
                    out.fonts.push_back(f);
            }
            if (p.kind == PreparedItem::Kind::Image && p.image >= 0 && p.image < int(r.images.size())) {
                out.images.push_back(r.images[size_t(p.image)]);
                p.image = int(out.images.size()) - 1;
            }
            page.items.push_back(std::move(p));
        }
    }
    out.appendPage(page);
    return out;
}

void DesignRender::paintBand(QPainter &p, const TemplateBand &band, double widthMm, const QRectF &target)
{
    const PreparedReport r = bandReport(band, widthMm);
    p.save();
    // One pixel of slack keeps strokes on the edge whole. The call replaces the painter's clip
    // until restore().
    p.setClipRect(target.adjusted(-1, -1, 1, 1));
    paintPage(p, r, 0, target);
    p.restore();
}

} // namespace fb::report
