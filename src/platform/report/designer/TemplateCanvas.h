#pragma once

#include "platform/report/designer/DesignDoc.h"
#include "platform/report/designer/DesignRender.h"

#include <QWidget>

namespace fb::report {

// The sheet being designed: the bands one under the other, each under a strip
// with its name, drawn by the report engine. Items are placed, selected, moved
// and resized with the mouse and the arrow keys, on a one-millimetre grid.
class TemplateCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Tool { Select, Text, Line, Rect, Qr };

    TemplateCanvas(DesignDoc &doc, QWidget *parent = nullptr);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);

    // Pixels per millimetre at the current zoom.
    double scale() const;
    // Where a band's body (its millimetre 0,0) is, in this widget's pixels.
    QRectF bandBody(int band) const;
    QRectF bandStrip(int band) const;
    // The item's box in this widget's pixels.
    QRectF itemRect(ItemRef r) const;
    // Left edge of the printable width, in pixels.
    double bodyLeft() const;
    int bandCount() const { return int(shown().bands.size()); }

    QSize sizeHint() const override;

Q_SIGNALS:
    void toolFinished();
    void itemActivated();     // double click on an item: its text is wanted
    void layoutChanged();     // sizes or zoom changed: rulers follow
    void zoomStep(int steps); // Ctrl and the wheel: larger (positive) or smaller

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    enum class Drag { None, Rubber, Move, Resize, BandEdge, Create };

    const Template &shown() const { return m_drag == Drag::None ? m_doc.templ() : m_preview; }
    void relayout();
    int bandAtY(double y, bool *onStrip, bool *onEdge) const;
    ItemRef itemAt(int band, QPointF px) const;
    int handleAt(QPointF px) const;
    std::vector<QPointF> handles(ItemRef r) const;
    QPointF toMm(int band, QPointF px) const;
    void paintItemFrames(QPainter &p, int band);
    void paintSelection(QPainter &p);
    void updateCursor(QPointF px);
    void dragTo(QPointF px);
    void finishDrag(QPointF px, Qt::KeyboardModifiers mods);
    void nudge(double dx, double dy, bool resize);

    DesignDoc &m_doc;
    DesignRender m_render;
    double m_zoom = 1.0;
    Tool m_tool = Tool::Select;

    Drag m_drag = Drag::None;
    Template m_preview; // the model while a drag is under way
    int m_dragBand = -1;
    int m_handle = -1;
    QPointF m_pressPx;
    QPointF m_pressMm;
    QRectF m_rubber; // pixels
    bool m_dragMoved = false;
};

} // namespace fb::report
