/*
 * Shows a report template as a sheet of stacked bands and lets the user edit it with mouse and
 * keys. Positions are stored in millimetres relative to the item's band, and the geometry methods
 * turn them into widget pixels through scale(). A left press chooses a drag mode, dragTo() works
 * on m_preview or m_rubber, and finishDrag() hands the result to the document as one change or a
 * new selection. The document's signals come back to relayout() or update(), and layoutChanged
 * tells listeners that sizes have moved. Handle numbers are shared by handles(), dragTo() and
 * updateCursor(), so their order must agree.
 */
#include "platform/report/designer/TemplateCanvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

namespace fb::report {

namespace {

// These are screen pixels and do not grow with the zoom; only lengths taken from the template are
// multiplied by scale().
constexpr double kGap = 24;   // grey round the sheet
constexpr double kStrip = 18; // a band's name strip
// Half the side of a handle's square, so it is drawn 7 px wide.
constexpr double kHandle = 3.5;
constexpr double kGrab = 5; // how near the pointer must come to a handle, edge or line
// Horizontal plus vertical pointer travel, in pixels, needed before a press counts as a drag.
constexpr double kDragStart = 3;

// The grid is one whole millimetre. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double snap(double mm)
{
    return std::round(mm);
}

QPointF snap(QPointF mm)
{
    return {snap(mm.x()), snap(mm.y())};
}

// Projects p onto the line through a and b and clamps the foot to the segment, so beyond an end
// the distance is to that end. For p (5, 3) and a segment from (0, 0) to (10, 0), t is 0.5 and the
// result 3. A segment of zero length would divide by zero, so it is treated as the point a.
double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

QString stripText(const TemplateBand &b)
{
    QString s = bandKindTitle(b.kind);
    QStringList extra;
    if (b.kind == BandKind::GroupHeader && !b.condition.isEmpty())
        extra << QStringLiteral("условие %1").arg(b.condition);
    if (!b.dataSet.isEmpty())
        extra << QStringLiteral("набор %1").arg(b.dataSet);
    if (!extra.isEmpty())
        s += QStringLiteral(": ") + extra.join(QStringLiteral(", "));
    return s;
}

} // namespace

// Mouse tracking is on because updateCursor() must run while no button is held. The opaque
// attribute stops Qt clearing the background first, which obliges paintEvent() to fill the whole
// widget. A template change can alter sizes and needs relayout(); a selection change only needs a
// repaint.
TemplateCanvas::TemplateCanvas(DesignDoc &doc, QWidget *parent) : QWidget(parent), m_doc(doc)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_doc, &DesignDoc::templateChanged, this, &TemplateCanvas::relayout);
    connect(&m_doc, &DesignDoc::selectionChanged, this, qOverload<>(&TemplateCanvas::update));
    relayout();
}

// An unchanged zoom returns early, so it causes no resize and no layoutChanged signal.
void TemplateCanvas::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.25, 4.0);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    relayout();
}

void TemplateCanvas::setTool(Tool tool)
{
    m_tool = tool;
    setCursor(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

// Pixels per millimetre. At 96 dpi and zoom 1 this is 96 / 25.4, about 3.78.
double TemplateCanvas::scale() const
{
    return m_zoom * logicalDpiX() / 25.4;
}

double TemplateCanvas::bodyLeft() const
{
    return kGap + shown().page.leftMm * scale();
}

// Adds up the strips and bodies above the band. With 4 px per mm, a 10 mm top margin and a first
// band of 20 mm, strip 0 starts at 24 + 40 = 64 and strip 1 at 64 + 18 + 80 = 162. An index equal
// to the band count is allowed and gives the place just below the last band, which sizeHint()
// relies on.
QRectF TemplateCanvas::bandStrip(int band) const
{
    const Template &t = shown();
    const double s = scale();
    double y = kGap + t.page.topMm * s;
    for (int i = 0; i < band && i < int(t.bands.size()); ++i)
        y += kStrip + t.bands[size_t(i)].heightMm * s;
    const double w = (t.page.widthMm - t.page.leftMm - t.page.rightMm) * s;
    return {bodyLeft(), y, w, kStrip};
}

// The body hangs directly under its strip. An index out of range gives a body of zero height
// instead of reading past the list.
QRectF TemplateCanvas::bandBody(int band) const
{
    const QRectF strip = bandStrip(band);
    const double h = band >= 0 && band < int(shown().bands.size()) ? shown().bands[size_t(band)].heightMm : 0;
    return {strip.left(), strip.bottom(), strip.width(), h * scale()};
}

// The result is not normalized: a line drawn leftwards or upwards keeps a negative width or
// height, because its corners are its start and end. Callers that need a plain box normalize it
// themselves. A reference outside the template gives a null rectangle.
QRectF TemplateCanvas::itemRect(ItemRef r) const
{
    const Template &t = shown();
    if (r.band < 0 || r.band >= int(t.bands.size()) || r.item < 0 ||
        r.item >= int(t.bands[size_t(r.band)].items.size()))
        return {};
    const QRectF mm = t.bands[size_t(r.band)].items[size_t(r.item)].rect;
    const QRectF body = bandBody(r.band);
    const double s = scale();
    return QRectF(body.left() + mm.left() * s, body.top() + mm.top() * s, mm.width() * s, mm.height() * s);
}

QSize TemplateCanvas::sizeHint() const
{
    const Template &t = shown();
    const double s = scale();
    // The name strips take room that the page height does not include, so the bands can reach
    // below the nominal sheet. The canvas then grows to hold them.
    const double contentBottom = bandStrip(int(t.bands.size())).top() + t.page.bottomMm * s;
    const double sheetBottom = std::max(kGap + t.page.heightMm * s, contentBottom);
    return QSize(int(std::ceil(t.page.widthMm * s + 2 * kGap)), int(std::ceil(sheetBottom + kGap)));
}

// The size is set before the signal goes out, so listeners that measure the canvas in response
// find the new layout.
void TemplateCanvas::relayout()
{
    setFixedSize(sizeHint());
    update();
    Q_EMIT layoutChanged();
}

// Inverse of the mapping in itemRect(). The result is not clamped: a point above or left of the
// body is negative, and one below it exceeds the band's height.
QPointF TemplateCanvas::toMm(int band, QPointF px) const
{
    const QRectF body = bandBody(band);
    return (px - body.topLeft()) / scale();
}

int TemplateCanvas::bandAtY(double y, bool *onStrip, bool *onEdge) const
{
    *onStrip = *onEdge = false;
    const int n = int(shown().bands.size());
    // Edges get their own pass, before strips and bodies. The 3 px zone round a bottom edge
    // overlaps both the body above and the next band's strip, which would otherwise claim the
    // pointer first.
    for (int b = 0; b < n; ++b) {
        const QRectF body = bandBody(b);
        if (std::abs(y - body.bottom()) <= 3) {
            *onEdge = true;
            return b;
        }
    }
    for (int b = 0; b < n; ++b) {
        const QRectF strip = bandStrip(b), body = bandBody(b);
        if (y >= strip.top() && y < strip.bottom()) {
            *onStrip = true;
            return b;
        }
        if (y >= body.top() && y < body.bottom())
            return b;
    }
    // Above the first strip or below the last body there is no band. The x position plays no part,
    // so the grey area beside a band still counts as that band.
    return -1;
}

ItemRef TemplateCanvas::itemAt(int band, QPointF px) const
{
    if (band < 0 || band >= int(shown().bands.size()))
        return {};
    const auto &items = shown().bands[size_t(band)].items;
    // Goes from the last item back, so of overlapping items the later one is hit. A line is judged
    // by distance to its segment, since the box of a slanting line is mostly empty; other kinds
    // use their box widened by 2 px.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const QRectF r = itemRect({band, i});
        if (items[size_t(i)].kind == TemplateItem::Kind::Line) {
            if (distanceToSegment(px, r.topLeft(), r.bottomRight()) <= kGrab)
                return {band, i};
        } else if (r.normalized().adjusted(-2, -2, 2, 2).contains(px)) {
            return {band, i};
        }
    }
    return {};
}

// For boxes the handles run clockwise from the top left: 0 top left, 2 top right, 4 bottom right,
// 6 bottom left, with the side middles at odd numbers. A line has two, 0 at its start and 1 at its
// end, taken before normalizing so that they keep their meaning whichever way it points. An
// unknown item has none.
std::vector<QPointF> TemplateCanvas::handles(ItemRef r) const
{
    const TemplateItem *it = m_doc.item(r);
    if (!it)
        return {};
    const QRectF px = itemRect(r);
    if (it->kind == TemplateItem::Kind::Line)
        return {px.topLeft(), px.bottomRight()};
    const QRectF n = px.normalized();
    const double cx = n.center().x(), cy = n.center().y();
    return {n.topLeft(),     {cx, n.top()},    n.topRight(),   {n.right(), cy},
            n.bottomRight(), {cx, n.bottom()}, n.bottomLeft(), {n.left(), cy}};
}

// Handles answer only when exactly one item is selected, so the selection's front is the item
// being resized.
int TemplateCanvas::handleAt(QPointF px) const
{
    if (m_doc.selection().size() != 1)
        return -1;
    const auto hs = handles(m_doc.selection().front());
    for (int i = 0; i < int(hs.size()); ++i)
        if (std::abs(px.x() - hs[size_t(i)].x()) <= kGrab && std::abs(px.y() - hs[size_t(i)].y()) <= kGrab)
            return i;
    return -1;
}

// ----- painting

void TemplateCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x8c, 0x93, 0x9b));
    const Template &t = shown();
    const double s = scale();
    // The sheet's height comes from the widget, not from the page, so the white area also covers
    // bands that run past the page height.
    const QRectF sheet(kGap, kGap, t.page.widthMm * s, height() - 2 * kGap);
    p.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(sheet, Qt::white);

    // Margins, as thin guides across the sheet.
    QPen guide(QColor(0xc8, 0xd0, 0xd8), 1, Qt::DashLine);
    p.setPen(guide);
    const double left = bodyLeft(), right = left + (t.page.widthMm - t.page.leftMm - t.page.rightMm) * s;
    p.drawLine(QPointF(left, sheet.top()), QPointF(left, sheet.bottom()));
    p.drawLine(QPointF(right, sheet.top()), QPointF(right, sheet.bottom()));

    QFont stripFont = font();
    stripFont.setPixelSize(11);
    for (int b = 0; b < int(t.bands.size()); ++b) {
        const TemplateBand &band = t.bands[size_t(b)];
        const QRectF strip = bandStrip(b), body = bandBody(b);
        const bool current = b == m_doc.currentBand();
        p.fillRect(strip, current ? QColor(0xbf, 0xd4, 0xee) : QColor(0xe4, 0xe9, 0xef));
        p.setPen(current ? QColor(0x1d, 0x4f, 0x91) : QColor(0x4a, 0x55, 0x62));
        p.setFont(stripFont);
        p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, stripText(band));
        // Item frames go over the rendered band, and its bottom edge over both. The selection
        // waits until every band is done, so a lower band cannot paint over the marks of an item
        // that sticks out of its own.
        m_render.paintBand(p, band, t.page.widthMm - t.page.leftMm - t.page.rightMm, body);
        paintItemFrames(p, b);
        p.setPen(QPen(QColor(0x9a, 0xa6, 0xb4), 1, Qt::DotLine));
        p.drawLine(body.bottomLeft(), body.bottomRight());
    }
    paintSelection(p);
    if (m_drag == Drag::Rubber || m_drag == Drag::Create) {
        p.setPen(QPen(QColor(0x2a, 0x6c, 0xd0), 1, m_drag == Drag::Create ? Qt::DashLine : Qt::SolidLine));
        p.setBrush(m_drag == Drag::Rubber ? QColor(0x2a, 0x6c, 0xd0, 40) : QColor(Qt::transparent));
        p.drawRect(m_rubber);
    }
}

void TemplateCanvas::paintItemFrames(QPainter &p, int band)
{
    // Texts and pictures show their boxes, so an empty text can still be found.
    const auto &items = shown().bands[size_t(band)].items;
    // drawRect() fills with the current brush, so it is cleared here to leave the rendered items
    // visible inside their frames.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < int(items.size()); ++i) {
        const TemplateItem &it = items[size_t(i)];
        const QRectF r = itemRect({band, i}).normalized();
        if (it.kind == TemplateItem::Kind::Image && it.image.isEmpty()) {
            p.setPen(QPen(QColor(0x9a, 0xa6, 0xb4), 1, Qt::DashLine));
            p.drawRect(r);
            p.drawLine(r.topLeft(), r.bottomRight());
            p.drawLine(r.bottomLeft(), r.topRight());
        } else if (it.kind == TemplateItem::Kind::Text || it.kind == TemplateItem::Kind::Image ||
                   it.kind == TemplateItem::Kind::Qr) {
            p.setPen(QPen(QColor(0xb8, 0xc2, 0xcc), 1, Qt::DotLine));
            p.drawRect(r);
        }
    }
}

void TemplateCanvas::paintSelection(QPainter &p)
{
    const QColor blue(0x2a, 0x6c, 0xd0);
    const bool single = m_doc.selection().size() == 1;
    for (ItemRef r : m_doc.selection()) {
        const TemplateItem *it = m_doc.item(r);
        if (!it)
            continue;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(blue, 1, single ? Qt::SolidLine : Qt::DashLine));
        if (it->kind != TemplateItem::Kind::Line)
            p.drawRect(itemRect(r).normalized());
        // In a multiple selection boxes get just a dashed frame. Lines have no frame, so their end
        // handles are still drawn, as the only mark that they are selected.
        if (!single && it->kind != TemplateItem::Kind::Line)
            continue;
        p.setPen(QPen(blue, 1));
        p.setBrush(Qt::white);
        for (QPointF h : handles(r))
            p.drawRect(QRectF(h.x() - kHandle, h.y() - kHandle, 2 * kHandle, 2 * kHandle));
    }
}

// ----- mouse

void TemplateCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    m_pressPx = pos;
    m_dragMoved = false;
    // Each drag starts from a fresh copy of the document's template; the document itself stays
    // untouched until finishDrag().
    m_preview = m_doc.templ();
    bool onStrip = false, onEdge = false;
    const int b = bandAtY(pos.y(), &onStrip, &onEdge);
    // Tested before the tool, so a band edge can be dragged even while a drawing tool is chosen.
    if (onEdge) {
        m_drag = Drag::BandEdge;
        m_dragBand = b;
        return;
    }
    if (b < 0) {
        if (!shift)
            m_doc.setSelection({});
        return;
    }
    if (onStrip) {
        m_doc.setSelection({});
        m_doc.setCurrentBand(b);
        return;
    }
    m_dragBand = b;
    if (m_tool != Tool::Select) {
        m_drag = Drag::Create;
        m_pressMm = snap(toMm(b, pos));
        m_rubber = QRectF(pos, pos);
        return;
    }
    // Handles come before items, because they lie on the item's own border and a hit on the item
    // would start a move instead.
    m_handle = handleAt(pos);
    if (m_handle >= 0) {
        m_drag = Drag::Resize;
        return;
    }
    const ItemRef hit = itemAt(b, pos);
    if (hit.item >= 0) {
        std::vector<ItemRef> sel = m_doc.selection();
        const auto at = std::find(sel.begin(), sel.end(), hit);
        // Shift toggles the item under the pointer. Taking it out returns with no drag begun, so
        // the remaining items do not move. Without Shift, pressing an item that is already
        // selected keeps the whole selection, which lets a group be dragged by any of its members.
        if (shift) {
            if (at != sel.end()) {
                sel.erase(at);
                m_doc.setSelection(sel);
                return;
            }
            sel.push_back(hit);
        } else if (at == sel.end()) {
            sel = {hit};
        }
        m_doc.setSelection(sel);
        m_drag = Drag::Move;
        // The pressed item's top left corner is the anchor that dragTo() snaps to the grid.
        m_pressMm = m_doc.item(hit)->rect.normalized().topLeft();
        return;
    }
    if (!shift)
        m_doc.setSelection({});
    m_doc.setCurrentBand(b);
    m_drag = Drag::Rubber;
    m_rubber = QRectF(pos, pos);
}

void TemplateCanvas::mouseMoveEvent(QMouseEvent *event)
{
    // Without a drag, or once the left button is up, movement only changes the cursor.
    if (m_drag == Drag::None || !(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->position());
        return;
    }
    dragTo(event->position());
}

void TemplateCanvas::dragTo(QPointF pos)
{
    const double s = scale();
    const QPointF d = (pos - m_pressPx) / s;
    // The threshold applies only until the drag has begun. After that small distances count too,
    // so an item can be brought back to where it started.
    if (!m_dragMoved && (pos - m_pressPx).manhattanLength() < kDragStart)
        return;
    switch (m_drag) {
    case Drag::Move: {
        // The item under the pointer lands on the grid; the others keep their distance to it.
        const QPointF delta = snap(m_pressMm + d) - m_pressMm;
        // The preview is rebuilt from the document on every move, because delta is measured from
        // the press and would otherwise add up. With the anchor at 10.4 and 3.3 mm of travel, 13.7
        // snaps to 14, so delta is 3.6 for every selected item.
        m_preview = m_doc.templ();
        for (ItemRef r : m_doc.selection())
            m_preview.bands[size_t(r.band)].items[size_t(r.item)].rect.translate(delta);
        m_dragMoved = true;
        break;
    }
    case Drag::Resize: {
        const ItemRef r = m_doc.selection().front();
        TemplateItem &it = m_preview.bands[size_t(r.band)].items[size_t(r.item)];
        const QPointF m = snap(toMm(r.band, pos));
        if (it.kind == TemplateItem::Kind::Line) {
            if (m_handle == 0)
                it.rect.setTopLeft(m);
            else
                it.rect.setBottomRight(m);
        } else {
            // The box is taken from the document, not the preview, so the sides that are not
            // dragged stay at their original places. Each dragged side stops 1 mm short of the
            // opposite one: with the right side at 50, pulling the left one to 60 leaves it at 49,
            // and the box cannot turn inside out.
            const QRectF o = m_doc.item(r)->rect.normalized();
            double l = o.left(), t = o.top(), rr = o.right(), bb = o.bottom();
            if (m_handle == 0 || m_handle == 6 || m_handle == 7)
                l = std::min(m.x(), rr - 1);
            if (m_handle >= 2 && m_handle <= 4)
                rr = std::max(m.x(), l + 1);
            if (m_handle <= 2)
                t = std::min(m.y(), bb - 1);
            if (m_handle >= 4 && m_handle <= 6)
                bb = std::max(m.y(), t + 1);
            it.rect = QRectF(QPointF(l, t), QPointF(rr, bb));
            if (it.kind == TemplateItem::Kind::Qr) {
                // A QR code stays square: the larger side wins, the corner opposite the handle stays.
                const double side = std::max(it.rect.width(), it.rect.height());
                const bool fromLeft = m_handle == 0 || m_handle == 6 || m_handle == 7;
                const bool fromTop = m_handle <= 2;
                // Dragging handle 4 of a code to 30 by 20 mm gives 30 by 30 with the top left
                // corner fixed; handle 0 measures back from the right and bottom sides instead.
                it.rect = QRectF(fromLeft ? rr - side : l, fromTop ? bb - side : t, side, side);
            }
        }
        m_dragMoved = true;
        break;
    }
    case Drag::BandEdge: {
        // A body's top depends only on the bands above it, so it stays still while this height
        // changes. The height goes in whole millimetres and not below 2.
        const double h = std::max(2.0, snap((pos.y() - bandBody(m_dragBand).top()) / s));
        m_preview.bands[size_t(m_dragBand)].heightMm = h;
        m_dragMoved = true;
        // The widget is resized during the drag, so the sheet and the rulers follow the edge
        // before anything is committed.
        setFixedSize(sizeHint());
        Q_EMIT layoutChanged();
        break;
    }
    case Drag::Rubber:
        m_rubber = QRectF(m_pressPx, pos).normalized();
        m_dragMoved = true;
        break;
    case Drag::Create: {
        const QRectF body = bandBody(m_dragBand);
        const QPointF end = snap(toMm(m_dragBand, pos));
        // The outline is built from the snapped corners, so it shows the size on the millimetre
        // grid, not the raw pointer path.
        m_rubber = QRectF(body.topLeft() + m_pressMm * s, body.topLeft() + end * s).normalized();
        m_dragMoved = true;
        break;
    }
    case Drag::None:
        break;
    }
    update();
}

void TemplateCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::None)
        return;
    dragTo(event->position()); // the release may come where no move was reported
    finishDrag(event->position(), event->modifiers());
}

void TemplateCanvas::finishDrag(QPointF pos, Qt::KeyboardModifiers mods)
{
    const Drag drag = m_drag;
    // Cleared before the document is touched, so code reached through its signals no longer finds
    // a drag under way. The switch works on the saved copy.
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Move:
        // A move can snap back to its starting place; comparing the written templates then avoids
        // a change that alters nothing.
        if (m_dragMoved && writeTemplate(m_preview) != writeTemplate(m_doc.templ()))
            m_doc.change(m_preview, QStringLiteral("Перемещение"));
        break;
    case Drag::Resize:
        if (m_dragMoved)
            m_doc.change(m_preview, QStringLiteral("Изменение размера"));
        break;
    case Drag::BandEdge:
        if (m_dragMoved &&
            m_preview.bands[size_t(m_dragBand)].heightMm != m_doc.templ().bands[size_t(m_dragBand)].heightMm) {
            // A full state is passed so that the resized band also becomes the current one in the
            // same change.
            DesignDoc::State st = m_doc.state();
            st.t = m_preview;
            st.band = m_dragBand;
            m_doc.change(st, QStringLiteral("Высота полосы"));
        }
        break;
    case Drag::Rubber: {
        std::vector<ItemRef> sel;
        if (mods & Qt::ShiftModifier)
            sel = m_doc.selection();
        // Only items of the band where the press began can be caught, even if the rectangle
        // reaches into others; touching is enough.
        const auto &items = m_doc.templ().bands[size_t(m_dragBand)].items;
        for (int i = 0; i < int(items.size()); ++i)
            if (m_rubber.intersects(itemRect({m_dragBand, i}).normalized().adjusted(-0.5, -0.5, 0.5, 0.5)))
                sel.push_back({m_dragBand, i});
        m_doc.setSelection(sel);
        break;
    }
    case Drag::Create: {
        QPointF end = snap(toMm(m_dragBand, pos));
        QRectF r = QRectF(m_pressMm, end).normalized();
        TemplateItem it;
        it.font = m_doc.templ().font;
        if (m_tool == Tool::Line) {
            it.kind = TemplateItem::Kind::Line;
            // A click or a drag that snaps to no length gives a level line of 40 mm.
            if (!m_dragMoved || (end - m_pressMm).manhattanLength() < 1)
                end = m_pressMm + QPointF(40, 0);
            it.rect = QRectF(m_pressMm, end);
        } else if (m_tool == Tool::Qr) {
            // Square whatever was dragged; the order number is what the shop's papers carry.
            it.kind = TemplateItem::Kind::Qr;
            // A side under 5 mm, which includes a plain click, becomes 20 mm.
            const double side = std::max(r.width(), r.height());
            it.rect = QRectF(m_pressMm, QSizeF(side < 5 ? 20 : side, side < 5 ? 20 : side));
            it.text = QStringLiteral("${N}");
        } else {
            it.kind = m_tool == Tool::Text ? TemplateItem::Kind::Text : TemplateItem::Kind::Rect;
            // Too small to be meant as a size, so a default is used: 50 by 6 mm for a text, 30 by
            // 15 mm for a rectangle.
            if (r.width() < 1 || r.height() < 1)
                r = QRectF(m_pressMm, m_tool == Tool::Text ? QSizeF(50, 6) : QSizeF(30, 15));
            it.rect = r;
            if (m_tool == Tool::Text)
                it.text = QStringLiteral("Текст");
        }
        // The new item, its selection and the current band travel in one state. The item is
        // appended, so its index is the last one.
        DesignDoc::State st = m_doc.state();
        auto &items = st.t.bands[size_t(m_dragBand)].items;
        items.push_back(it);
        st.sel = {{m_dragBand, int(items.size()) - 1}};
        st.band = m_dragBand;
        m_doc.change(st, QStringLiteral("Новый объект"));
        // The tool serves for one object. It is reset only here, since the code above still reads
        // m_tool to choose the kind.
        setTool(Tool::Select);
        Q_EMIT toolFinished();
        break;
    }
    case Drag::None:
        break;
    }
    // Needed even when nothing was changed: a band edge drag has resized the widget, and the
    // rubber outline must be painted away.
    relayout();
}

void TemplateCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Replaces the default handler, which would treat the second click as another press; no drag
    // starts here. Outside the bands b is -1, which itemAt() answers with no hit.
    bool onStrip = false, onEdge = false;
    const int b = bandAtY(event->position().y(), &onStrip, &onEdge);
    if (!onStrip && !onEdge && itemAt(b, event->position()).item >= 0)
        Q_EMIT itemActivated();
}

void TemplateCanvas::updateCursor(QPointF px)
{
    if (m_tool != Tool::Select) {
        setCursor(Qt::CrossCursor);
        return;
    }
    // Indexed by the handle numbers of handles(), clockwise from the top left. A line's two ends
    // can go any way, so they get a cross.
    static const Qt::CursorShape rectCursors[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const int h = handleAt(px);
    if (h >= 0) {
        // No null check is needed: handleAt() finds a handle only if the selected item exists.
        const TemplateItem *it = m_doc.item(m_doc.selection().front());
        setCursor(it->kind == TemplateItem::Kind::Line ? Qt::CrossCursor : rectCursors[h]);
        return;
    }
    bool onStrip = false, onEdge = false;
    const int b = bandAtY(px.y(), &onStrip, &onEdge);
    if (onEdge)
        setCursor(Qt::SplitVCursor);
    else if (b >= 0 && !onStrip && itemAt(b, px).item >= 0)
        setCursor(Qt::SizeAllCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void TemplateCanvas::wheelEvent(QWheelEvent *event)
{
    // The zoom is not changed here; the signal carries just the direction, 1 or -1. Accepting the
    // event keeps an enclosing scroll area from scrolling as well.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        QWidget::wheelEvent(event); // the scroll area scrolls
        return;
    }
    Q_EMIT zoomStep(event->angleDelta().y() > 0 ? 1 : -1);
    event->accept();
}

// ----- keys

void TemplateCanvas::keyPressEvent(QKeyEvent *event)
{
    // Arrows move the selection by 1 mm, and with Shift they change its size. Other keys go to the
    // base class and skip the accept() below.
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        nudge(-1, 0, resize);
        break;
    case Qt::Key_Right:
        nudge(1, 0, resize);
        break;
    case Qt::Key_Up:
        nudge(0, -1, resize);
        break;
    case Qt::Key_Down:
        nudge(0, 1, resize);
        break;
    case Qt::Key_Escape:
        // Escape here drops the tool or the selection; it never closes the designer.
        if (m_tool != Tool::Select) {
            setTool(Tool::Select);
            Q_EMIT toolFinished();
        } else {
            m_doc.setSelection({});
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Applies one step to a copy of the template and commits all selected items as a single change.
// The result is snapped, so an item at 10.4 moved right lands on 11, not 11.4.
void TemplateCanvas::nudge(double dx, double dy, bool resize)
{
    if (m_doc.selection().empty())
        return;
    Template t = m_doc.templ();
    for (ItemRef r : m_doc.selection()) {
        QRectF &rect = t.bands[size_t(r.band)].items[size_t(r.item)].rect;
        if (resize) {
            const bool line = t.bands[size_t(r.band)].items[size_t(r.item)].kind == TemplateItem::Kind::Line;
            // Moves the right and bottom sides while the top left corner stays. Both sides are
            // snapped, even the one whose step is 0.
            rect.setRight(snap(rect.right() + dx));
            rect.setBottom(snap(rect.bottom() + dy));
            // Boxes keep at least 1 mm each way. Lines are exempt, because zero or negative sizes
            // are how level, upright and backward lines are stored.
            if (!line) {
                rect.setWidth(std::max(1.0, rect.width()));
                rect.setHeight(std::max(1.0, rect.height()));
            }
            if (t.bands[size_t(r.band)].items[size_t(r.item)].kind == TemplateItem::Kind::Qr)
                dx != 0 ? rect.setHeight(rect.width()) : rect.setWidth(rect.height());
        } else {
            const QPointF to = snap(rect.topLeft() + QPointF(dx, dy));
            rect.moveTopLeft(to);
        }
    }
    m_doc.change(t, resize ? QStringLiteral("Изменение размера") : QStringLiteral("Перемещение"));
}

} // namespace fb::report
