/*
 * Draws the designer's toolbar icons in code, so no image files are needed. Four functions map
 * icon names to small painting functions, and painters() joins them into one table built on first
 * use. designerIcon() looks a name up and has draw() run its painter at several sizes, normal and
 * faded. The painting functions work on a 20 by 20 grid and know nothing of the real size, which
 * draw() sets by scaling.
 */
#include "platform/report/designer/DesignerIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace fb::report {

namespace {

// The shared colours: dark outlines, blue accents and a near-white paper fill. Colours that serve
// a single motif are written where they are used.
const QColor kInk(0x37, 0x41, 0x4d);
const QColor kBlue(0x2f, 0x6f, 0xc4);
const QColor kPaper(0xfb, 0xfc, 0xfd);

using Draw = std::function<void(QPainter &)>;

// A sheet with its top right corner folded. The fold takes 4 units, so the rectangle must be
// larger than that both ways: for QRectF(4, 2, 12, 16) the cut runs from (12, 2) to (16, 6). Pen
// and brush stay changed afterwards.
void page(QPainter &p, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPath(path);
    // The two inner edges of the fold, which make the cut corner read as turned paper.
    p.drawLine(QPointF(r.right() - 4, r.top()), QPointF(r.right() - 4, r.top() + 4));
    p.drawLine(QPointF(r.right() - 4, r.top() + 4), QPointF(r.right(), r.top() + 4));
}

// Undo and redo are one shape mirrored about x = 10 by the sign of s. To the left the curve runs
// from x = 16 to 5 with the tip at 2; to the right it runs from 4 to 15 with the tip at 18.
void arrow(QPainter &p, bool left)
{
    QPainterPath path;
    const double s = left ? 1 : -1;
    path.moveTo(10 + s * 6, 15);
    path.cubicTo(10 + s * 6, 8, 10 - s * 1, 6, 10 - s * 5, 8);
    p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
    // With a brush set, drawPath() would also fill the area under the curve.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    QPolygonF head;
    // The base lies at 3 units from the middle and the curve ends at 5, so the head covers the
    // round end of the stroke.
    head << QPointF(10 - s * 8, 8) << QPointF(10 - s * 3, 4) << QPointF(10 - s * 3, 12);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
}

// Draws solid bars and, unless the guide is null, the line they are aligned to. Without a guide it
// returns with no pen set, so a caller that goes on drawing lines must set its own.
void bars(QPainter &p, const std::vector<QRectF> &rs, QLineF guide)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    for (const QRectF &r : rs)
        p.drawRect(r);
    if (guide.isNull())
        return;
    p.setPen(QPen(kInk, 1.5));
    p.drawLine(guide);
}

void textLines(QPainter &p, int align)
{
    p.setPen(QPen(kInk, 1.6));
    const double widths[] = {14, 9, 12, 8};
    for (int i = 0; i < 4; ++i) {
        const double w = widths[i];
        const double x = align == 0 ? 3 : (align == 1 ? 10 - w / 2 : 17 - w);
        p.drawLine(QPointF(x, 4.5 + i * 3.8), QPointF(x + w, 4.5 + i * 3.8));
    }
}

void letter(QPainter &p, const QString &s, bool bold, bool italic, bool underline)
{
    QFont f(QStringLiteral("DejaVu Serif"));
    // Pixels here are grid units that the painter scales, so the letter keeps its share of the
    // icon at every size, whatever the screen's DPI.
    f.setPixelSize(15);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, s);
}

// The minus stroke is common to both zoom icons; a positive sign adds the upright stroke that
// makes it a plus.
void magnifier(QPainter &p, int sign)
{
    p.setPen(QPen(kInk, 1.8));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
    p.setPen(QPen(kInk, 2.6, Qt::SolidLine, Qt::RoundCap));
    // The handle starts about 5.9 units from the lens centre, within the thickness of the rim, so
    // no gap shows between them.
    p.drawLine(QPointF(12.2, 12.2), QPointF(17, 17));
    p.setPen(QPen(kBlue, 1.6));
    p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
    if (sign > 0)
        p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
}

// The file and edit commands.
QHash<QString, Draw> fileIcons()
{
    // These keys are what designerIcon() is called with, so renaming one here means renaming it at
    // its callers.
    return {
        {QStringLiteral("new"), [](QPainter &p) { page(p, QRectF(4, 2, 12, 16)); }},
        {QStringLiteral("open"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(0xf2, 0xc7, 0x5c));
             p.drawPolygon(QPolygonF(
                 {QPointF(2, 5), QPointF(7, 5), QPointF(9, 7), QPointF(17, 7), QPointF(17, 16), QPointF(2, 16)}));
             // The lighter front flap is drawn over the back and shares its bottom edge from 2 to
             // 17, while its top leans right to 19, which makes the folder look open.
             p.setBrush(QColor(0xf8, 0xdc, 0x8c));
             p.drawPolygon(QPolygonF({QPointF(4, 9), QPointF(19, 9), QPointF(17, 16), QPointF(2, 16)}));
         }},
        {QStringLiteral("save"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kBlue);
             p.drawRoundedRect(QRectF(3, 3, 14, 14), 1.5, 1.5);
             // Two paper-coloured areas on the blue body, the shutter at the top and the label at
             // the bottom, turn the square into a floppy disk.
             p.setBrush(kPaper);
             p.drawRect(QRectF(6, 3, 8, 5));
             p.drawRect(QRectF(5.5, 11, 9, 6));
         }},
        {QStringLiteral("undo"), [](QPainter &p) { arrow(p, true); }},
        {QStringLiteral("redo"), [](QPainter &p) { arrow(p, false); }},
        {QStringLiteral("cut"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.5));
             p.drawLine(QPointF(6, 2), QPointF(13, 12));
             p.drawLine(QPointF(14, 2), QPointF(7, 12));
             // The finger rings stay hollow, so the brush is cleared before they are drawn; the
             // blades cross above them at x = 10.
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kBlue, 1.8));
             p.drawEllipse(QPointF(6, 15), 2.8, 2.8);
             p.drawEllipse(QPointF(14, 15), 2.8, 2.8);
         }},
        {QStringLiteral("copy"),
         [](QPainter &p) {
             // The order makes the stack: the second sheet is filled with opaque paper and hides
             // the corner of the first.
             page(p, QRectF(2, 2, 10, 12));
             page(p, QRectF(8, 6, 10, 12));
         }},
        {QStringLiteral("paste"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(0xc9, 0x9a, 0x5b));
             p.drawRoundedRect(QRectF(3, 3, 12, 15), 1.5, 1.5);
             p.setBrush(kPaper);
             p.drawRect(QRectF(6, 2, 6, 3));
             // Drawn last so that the sheet lies on top of the clipboard.
             page(p, QRectF(9, 8, 9, 11));
         }},
        {QStringLiteral("delete"),
         [](QPainter &p) {
             p.setPen(QPen(QColor(0xc8, 0x3a, 0x32), 2.6, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(5, 5), QPointF(15, 15));
             p.drawLine(QPointF(15, 5), QPointF(5, 15));
         }},
    };
}

// The drawing tools.
QHash<QString, Draw> toolIcons()
{
    return {
        {QStringLiteral("select"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(Qt::white);
             // An arrow pointer outlined in one closed polygon, with its tip at (5, 2) and the
             // tail ending at (11, 18) and (13, 17).
             p.drawPolygon(QPolygonF({QPointF(5, 2), QPointF(5, 16), QPointF(8.5, 12.5), QPointF(11, 18),
                                      QPointF(13, 17), QPointF(10.5, 11.5), QPointF(15, 11.5)}));
         }},
        {QStringLiteral("text"),
         [](QPainter &p) {
             QFont f(QStringLiteral("DejaVu Sans"));
             f.setPixelSize(16);
             f.setBold(true);
             p.setFont(f);
             p.setPen(kInk);
             p.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("A"));
         }},
        {QStringLiteral("line"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(3, 17), QPointF(17, 3));
         }},
        {QStringLiteral("rect"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.6));
             p.setBrush(QColor(0xdb, 0xe7, 0xf6));
             p.drawRect(QRectF(3, 5, 14, 10));
         }},
        {QStringLiteral("qr"),
         [](QPainter &p) {
             // Three finder squares and a few modules, as a QR code looks from afar.
             p.setPen(Qt::NoPen);
             // Each finder is built from stacked squares of 5, 3 and 1 units, dark, white and
             // dark, each inset by one more unit. The layers must be painted in this order, or a
             // larger square would cover the smaller ones.
             p.setBrush(kInk);
             for (const QPointF at : {QPointF(3, 3), QPointF(12, 3), QPointF(3, 12)}) {
                 p.drawRect(QRectF(at, QSizeF(5, 5)));
             }
             for (const QPointF at : {QPointF(12, 12), QPointF(15, 15), QPointF(12, 15), QPointF(15, 10)})
                 p.drawRect(QRectF(at, QSizeF(2, 2)));
             p.setBrush(Qt::white);
             for (const QPointF at : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13)})
                 p.drawRect(QRectF(at, QSizeF(3, 3)));
             p.setBrush(kInk);
             for (const QPointF at : {QPointF(5, 5), QPointF(14, 5), QPointF(5, 14)})
                 p.drawRect(QRectF(at, QSizeF(1, 1)));
         }},
        {QStringLiteral("image"),
         [](QPainter &p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(0xd8, 0xec, 0xfb));
             p.drawRect(QRectF(2, 4, 16, 12));
             // Only the frame has an outline; the hills and the sun are plain shapes, so the pen
             // is switched off after it.
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x4c, 0x9a, 0x4f));
             p.drawPolygon(
                 QPolygonF({QPointF(3, 15), QPointF(8, 9), QPointF(12, 13), QPointF(14, 11), QPointF(17, 15)}));
             p.setBrush(QColor(0xf2, 0xb8, 0x2c));
             p.drawEllipse(QPointF(14, 7.5), 1.8, 1.8);
         }},
    };
}

// The bands and the arranging of items.
QHash<QString, Draw> bandIcons()
{
    return {
        {QStringLiteral("bandAdd"),
         [](QPainter &p) {
             bars(p, {QRectF(2, 3, 13, 3), QRectF(2, 8, 13, 3)}, QLineF());
             // bars() has left the painter without a pen, so the plus would not show without this
             // one.
             p.setPen(QPen(QColor(0x2e, 0x8b, 0x3e), 2.2));
             p.drawLine(QPointF(14, 12), QPointF(14, 19));
             p.drawLine(QPointF(10.5, 15.5), QPointF(17.5, 15.5));
         }},
        {QStringLiteral("bandDelete"),
         [](QPainter &p) {
             // The same two bands as in bandAdd, with a red minus where that icon has its green
             // plus.
             bars(p, {QRectF(2, 3, 13, 3), QRectF(2, 8, 13, 3)}, QLineF());
             p.setPen(QPen(QColor(0xc8, 0x3a, 0x32), 2.2));
             p.drawLine(QPointF(10.5, 15.5), QPointF(17.5, 15.5));
         }},
        {QStringLiteral("up"),
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawPolygon(QPolygonF({QPointF(10, 3), QPointF(17, 11), QPointF(13, 11), QPointF(13, 17), QPointF(7, 17),
                                      QPointF(7, 11), QPointF(3, 11)}));
         }},
        {QStringLiteral("down"),
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             // The "up" arrow mirrored top to bottom, each y replaced by 20 - y: the tip at 3
             // becomes 17 and the shoulders at 11 become 9.
             p.drawPolygon(QPolygonF({QPointF(10, 17), QPointF(17, 9), QPointF(13, 9), QPointF(13, 3), QPointF(7, 3),
                                      QPointF(7, 9), QPointF(3, 9)}));
         }},
        {QStringLiteral("alignLeft"),
         [](QPainter &p) {
             // The bars start at 4 and the guide, 1.5 wide around x = 3, ends at 3.75, so a thin
             // gap stays between them. The other three align icons keep the same distance on their
             // own side.
             bars(p, {QRectF(4, 4, 12, 4), QRectF(4, 11, 7, 4)}, QLineF(3, 2, 3, 18));
         }},
        {QStringLiteral("alignRight"),
         [](QPainter &p) {
             bars(p, {QRectF(4, 4, 12, 4), QRectF(9, 11, 7, 4)}, QLineF(17, 2, 17, 18));
         }},
        {QStringLiteral("alignTop"),
         [](QPainter &p) {
             bars(p, {QRectF(4, 4, 4, 12), QRectF(11, 4, 4, 7)}, QLineF(2, 3, 18, 3));
         }},
        {QStringLiteral("alignBottom"),
         [](QPainter &p) {
             bars(p, {QRectF(4, 4, 4, 12), QRectF(11, 9, 4, 7)}, QLineF(2, 17, 18, 17));
         }},
        {QStringLiteral("sameWidth"),
         [](QPainter &p) {
             // Equal bars and no guide, since these commands change sizes and not positions.
             bars(p, {QRectF(4, 4, 12, 4), QRectF(4, 12, 12, 4)}, QLineF());
         }},
        {QStringLiteral("sameHeight"),
         [](QPainter &p) {
             bars(p, {QRectF(4, 4, 4, 12), QRectF(12, 4, 4, 12)}, QLineF());
         }},
    };
}

// The zoom, the preview and the text's font and alignment.
QHash<QString, Draw> viewIcons()
{
    return {
        {QStringLiteral("zoomIn"), [](QPainter &p) { magnifier(p, 1); }},
        {QStringLiteral("zoomOut"), [](QPainter &p) { magnifier(p, -1); }},
        {QStringLiteral("preview"),
         [](QPainter &p) {
             // The sheet comes first, so the lens covers its lower right part.
             page(p, QRectF(2, 1, 12, 16));
             p.setPen(QPen(kInk, 1.6));
             p.setBrush(QColor(0xdb, 0xe7, 0xf6));
             p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
             p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(14.8, 14.8), QPointF(18, 18));
         }},
        {QStringLiteral("bold"), [](QPainter &p) { letter(p, QStringLiteral("Ж"), true, false, false); }},
        {QStringLiteral("italic"), [](QPainter &p) { letter(p, QStringLiteral("К"), false, true, false); }},
        {QStringLiteral("underline"), [](QPainter &p) { letter(p, QStringLiteral("Ч"), false, false, true); }},
        {QStringLiteral("textLeft"), [](QPainter &p) { textLines(p, 0); }},
        {QStringLiteral("textCenter"), [](QPainter &p) { textLines(p, 1); }},
        {QStringLiteral("textRight"), [](QPainter &p) { textLines(p, 2); }},
    };
}

const QHash<QString, Draw> &painters()
{
    // Built once, on the first call, and kept until the program ends, so references into it stay
    // good. insert() lets a later set replace an equal name, so names must differ across the four
    // sets.
    static const QHash<QString, Draw> all = [] {
        QHash<QString, Draw> icons = fileIcons();
        icons.insert(toolIcons());
        icons.insert(bandIcons());
        icons.insert(viewIcons());
        return icons;
    }();
    return all;
}

QPixmap draw(const Draw &d, int size, bool disabled)
{
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 20 unit grid to the pixmap: at 32 pixels the factor is 1.6 and a pen of 1.2 becomes
    // 1.92 pixels. The divisor must be floating point, as whole division would give 0 for 16 and 1
    // for 24.
    p.scale(size / 20.0, size / 20.0);
    if (disabled)
        p.setOpacity(0.35);
    d(p);
    return pm;
}

} // namespace

QIcon designerIcon(const QString &name)
{
    const auto it = painters().constFind(name);
    // An unknown or misspelt name gives a null icon and no error, so the button simply has no
    // picture.
    if (it == painters().constEnd())
        return {};
    QIcon icon;
    // Each size is painted anew instead of being scaled from one picture, which keeps thin strokes
    // clear. A call paints eight pixmaps and caches nothing, so an icon is better kept than asked
    // for repeatedly.
    for (int size : {16, 20, 24, 32}) {
        icon.addPixmap(draw(*it, size, false), QIcon::Normal);
        icon.addPixmap(draw(*it, size, true), QIcon::Disabled);
    }
    return icon;
}

} // namespace fb::report
