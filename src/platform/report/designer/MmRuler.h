#pragma once

#include <QWidget>

namespace fb::report {

class TemplateCanvas;

// A ruler in millimetres beside the canvas. The horizontal one counts from the
// left edge of the printable width; the vertical one starts again at the top of
// every band, as item positions are given within their band.
class MmRuler : public QWidget {
    Q_OBJECT
public:
    MmRuler(Qt::Orientation orientation, TemplateCanvas *canvas, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintScale(class QPainter &p, double zeroPx, double fromPx, double toPx);

    Qt::Orientation m_orientation;
    TemplateCanvas *m_canvas;
};

} // namespace fb::report
