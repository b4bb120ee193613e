/*
 * Paints a millimetre scale from geometry it asks the canvas for. paintEvent() maps the canvas
 * origin into ruler pixels and then calls paintScale(), once for the horizontal ruler or once per
 * visible band body for the vertical one. No zoom or offset is stored here, so each repaint reads
 * them afresh, and the canvas's layoutChanged signal triggers one.
 */
#include "platform/report/designer/MmRuler.h"

#include "platform/report/designer/TemplateCanvas.h"

#include <QPainter>
#include <cmath>

namespace fb::report {

namespace {
constexpr int kThickness = 22;
}

MmRuler::MmRuler(Qt::Orientation orientation, TemplateCanvas *canvas, QWidget *parent)
    : QWidget(parent), m_orientation(orientation), m_canvas(canvas)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(kThickness);
    else
        setFixedWidth(kThickness);
    connect(canvas, &TemplateCanvas::layoutChanged, this, qOverload<>(&MmRuler::update));
}

QSize MmRuler::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(200, kThickness) : QSize(kThickness, 200);
}

void MmRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window).lighter(104));
    p.setPen(palette().color(QPalette::Mid));
    if (m_orientation == Qt::Horizontal)
        p.drawLine(0, height() - 1, width(), height() - 1);
    else
        p.drawLine(width() - 1, 0, width() - 1, height());
    // Canvas pixels to this ruler's pixels: the canvas scrolls under it.
    const QPoint off = mapFromGlobal(m_canvas->mapToGlobal(QPoint(0, 0)));
    if (m_orientation == Qt::Horizontal) {
        const double zero = off.x() + m_canvas->bodyLeft();
        // Strip 0 is used for its width alone, which is the printable width; it is valid even when
        // the template has no bands.
        const QRectF body = m_canvas->bandStrip(0);
        paintScale(p, zero, zero, zero + body.width());
        return;
    }
    for (int b = 0; b < m_canvas->bandCount(); ++b) {
        const QRectF body = m_canvas->bandBody(b);
        const double top = off.y() + body.top();
        if (top > height() || top + body.height() < 0)
            continue;
        paintScale(p, top, top, top + body.height());
    }
}

void MmRuler::paintScale(QPainter &p, double zeroPx, double fromPx, double toPx)
{
    const double s = m_canvas->scale();
    const bool hor = m_orientation == Qt::Horizontal;
    const int extent = hor ? width() : height();
    const int thick = hor ? height() : width();
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    p.fillRect(hor ? QRectF(fromPx, 0, toPx - fromPx, thick - 1) : QRectF(0, fromPx, thick - 1, toPx - fromPx),
               palette().color(QPalette::Base));
    const QColor ink = palette().color(QPalette::Text);
    // The small addend keeps the final tick: 190 mm may come back from the division as
    // 189.9999999, which floor would cut to 189.
    const int last = int(std::floor((toPx - zeroPx) / s + 1e-6));
    // Every millimetre at a large zoom, every other one when they would crowd.
    const int step = s >= 3 ? 1 : 2;
    for (int mm = 0; mm <= last; mm += step) {
        const double at = zeroPx + mm * s;
        if (at < -1 || at > extent + 1)
            continue;
        // With the 22 px thickness, ticks are 18 px at tens, 11 px at fives and 5 px elsewhere. At
        // a step of 2 the odd fives (5, 15, 25) are not visited, so the middle length does not
        // appear.
        const int len = mm % 10 == 0 ? thick - 4 : (mm % 5 == 0 ? thick / 2 : thick / 4);
        p.setPen(ink);
        if (hor)
            p.drawLine(QPointF(at, thick - 1), QPointF(at, thick - 1 - len));
        else
            p.drawLine(QPointF(thick - 1, at), QPointF(thick - 1 - len, at));
        if (mm % 10 == 0 && mm > 0) {
            const QString label = QString::number(mm);
            if (hor)
                p.drawText(QPointF(at + 2, 10), label);
            else
                p.drawText(QRectF(1, at + 1, thick - 6, 11), Qt::AlignLeft | Qt::AlignTop, label);
        }
    }
}

} // namespace fb::report
