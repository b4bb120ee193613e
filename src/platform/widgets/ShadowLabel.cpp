/*
 * Paints a label's text itself, first the shifted shadow and then the text over it. The offset
 * ties painting and layout together: both size hints grow by it, and paintEvent keeps the same
 * strip free at the right and bottom.
 */
#include "platform/widgets/ShadowLabel.h"

#include <QPainter>

namespace fb {

ShadowLabel::ShadowLabel(QWidget *parent) : QLabel(parent)
{
    // Markup is shown literally, in keeping with paintEvent, which draws the raw string.
    setTextFormat(Qt::PlainText);
}

ShadowLabel::ShadowLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QColor ShadowLabel::shadowColor() const
{
    return m_shadow.isValid() ? m_shadow : palette().color(QPalette::Dark);
}

void ShadowLabel::setShadowColor(const QColor &color)
{
    m_shadow = color;
    update();
}

void ShadowLabel::setShadowOffset(int offset)
{
    m_offset = qMax(0, offset);
    // The size hints include the offset, so the layout has to ask for them again.
    updateGeometry();
    update();
}

QSize ShadowLabel::sizeHint() const
{
    return QLabel::sizeHint() + QSize(m_offset, m_offset);
}

QSize ShadowLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(m_offset, m_offset);
}

void ShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    QRect r = contentsRect().adjusted(margin(), margin(), -margin() - m_offset, -margin() - m_offset);
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    p.setFont(font());
    if (m_offset > 0) {
        p.setPen(shadowColor());
        p.drawText(r.translated(m_offset, m_offset), flags, text());
    }
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawText(r, flags, text());
}

} // namespace fb
