/*
 * Draws a page of a prepared report with a QPainter and reads its texts back as plain strings.
 * Item positions are kept in millimetres and turned into hundredths of a millimetre here, and one
 * scale set on the painter fits that space to the target, whatever the device. Items refer to the
 * report's fonts and pictures by index, so a page can be drawn only together with the report it
 * belongs to. A page index out of range draws nothing and yields an empty list.
 */
#include "platform/report/PreparedReport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace fb::report {

namespace {
// Same value as in LayoutEngine.h, where texts are measured in these units; change both together.
constexpr double kUnitsPerMm = 100;
}

QFont layoutFont(const FontSpec &fontSpec)
{
    QStringList families;
    for (const QString &f : fontSpec.families.split(u',', Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty())
            families << f.trimmed();
    // The fallback that always has Cyrillic, whatever the template names.
    if (!families.contains(QStringLiteral("DejaVu Sans")))
        families << QStringLiteral("DejaVu Sans");
    QFont font;
    font.setFamilies(families);
    // The pixel size is in layout units, not device pixels: 10 pt is 3.528 mm, so 353. At least 1,
    // as Qt refuses a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(fontSpec.sizePt * 25.4 / 72.0 * kUnitsPerMm))));
    font.setBold(fontSpec.bold);
    font.setItalic(fontSpec.italic);
    font.setUnderline(fontSpec.underline);
    // Outlines without hinting measure the same on every device, so a line laid
    // out once has the same width on screen, paper and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without kerning a line is as wide as its characters' advances add up to,
    // which lets the layout measure most lines without shaping them.
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

void paintPage(QPainter &painter, const PreparedReport &report, int pageIndex, const QRectF &target)
{
    if (pageIndex < 0 || pageIndex >= report.pageCount())
        return;
    const PreparedPage page = report.page(pageIndex);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(target.topLeft());
    // An A4 page is 21000 units wide, so a target 2100 wide gives a scale of 0.1. The two axes
    // scale apart: a target of other proportions stretches the page.
    painter.scale(target.width() / (page.sizeMm.width() * kUnitsPerMm),
                  target.height() / (page.sizeMm.height() * kUnitsPerMm));
    painter.fillRect(QRectF(0, 0, page.sizeMm.width() * kUnitsPerMm, page.sizeMm.height() * kUnitsPerMm), Qt::white);

    // Kept in the order of report.fonts, since an item's font number indexes both.
    std::vector<QFont> fonts;
    fonts.reserve(report.fonts.size());
    for (const FontSpec &f : report.fonts)
        fonts.push_back(layoutFont(f));

    auto units = [](const QRectF &r) {
        return QRectF(r.x() * kUnitsPerMm, r.y() * kUnitsPerMm, r.width() * kUnitsPerMm, r.height() * kUnitsPerMm);
    };
    // Qt draws a pen of width 0 as a one-pixel line, so no width has to mean no pen.
    auto penFor = [](const PreparedItem &p) {
        if (p.penMm <= 0)
            return QPen(Qt::NoPen);
        QPen pen(p.color, p.penMm * kUnitsPerMm);
        pen.setCapStyle(Qt::FlatCap);
        return pen;
    };
    // Stored order is painting order: a later item covers an earlier one.
    for (const PreparedItem &p : page.items) {
        switch (p.kind) {
        case PreparedItem::Kind::Line:
            painter.setPen(penFor(p));
            // The corners are taken as stored, not normalized, so a line rising to the right keeps
            // its slant.
            painter.drawLine(QLineF(p.rect.topLeft() * kUnitsPerMm, p.rect.bottomRight() * kUnitsPerMm));
            break;
        case PreparedItem::Kind::Rect:
            painter.setPen(penFor(p));
            painter.setBrush(p.fill.isValid() ? QBrush(p.fill) : QBrush(Qt::NoBrush));
            // Fills without a border (a QR code's squares) meet edge to edge: smoothed, a
            // faint seam would show between them.
            painter.setRenderHint(QPainter::Antialiasing, p.penMm > 0);
            painter.drawRect(units(p.rect));
            painter.setRenderHint(QPainter::Antialiasing);
            break;
        case PreparedItem::Kind::Image:
            if (p.image >= 0 && p.image < int(report.images.size())) {
                const QImage &img = report.images[size_t(p.image)];
                if (!img.isNull()) {
                    // Kept in proportion and centred in its box.
                    const QRectF box = units(p.rect);
                    QSizeF s = img.size();
                    // A 200 x 100 picture in a 3000 x 3000 box becomes 3000 x 1500, with 750 left
                    // free above and below.
                    s.scale(box.size(), Qt::KeepAspectRatio);
                    const QRectF r(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
                    painter.drawImage(r, img);
                }
            }
            break;
        case PreparedItem::Kind::Text: {
            if (p.font < 0 || p.font >= int(fonts.size()))
                break;
            const QFont &f = fonts[size_t(p.font)];
            painter.setFont(f);
            painter.setPen(p.color);
            const QFontMetricsF fm(f);
            const QRectF r = units(p.rect);
            double x = r.left();
            if (p.align & (Qt::AlignHCenter | Qt::AlignRight)) {
                const double w = fm.horizontalAdvance(p.text);
                x = (p.align & Qt::AlignRight) ? r.right() - w : r.left() + (r.width() - w) / 2;
            }
            // drawText takes the baseline, hence the ascent added to the top of the box.
            painter.drawText(QPointF(x, r.top() + fm.ascent()), p.text);
            break;
        }
        }
    }
    painter.restore();
}

QStringList PreparedReport::pageText(int page) const
{
    QStringList out;
    if (page < 0 || page >= pageCount())
        return out;
    // A local copy that must outlive `texts`, which points into its items.
    const PreparedPage shown = this->page(page);
    std::vector<const PreparedItem *> texts;
    for (const PreparedItem &p : shown.items)
        if (p.kind == PreparedItem::Kind::Text)
            texts.push_back(&p);
    // Top to bottom, then left to right; texts at the same spot keep their stored order. Tops are
    // compared exactly, so a text slightly higher comes first even if it stands further right.
    std::stable_sort(texts.begin(), texts.end(), [](const PreparedItem *a, const PreparedItem *b) {
        if (a->rect.top() != b->rect.top())
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    for (const PreparedItem *p : texts)
        out << p->text;
    return out;
}

} // namespace fb::report
