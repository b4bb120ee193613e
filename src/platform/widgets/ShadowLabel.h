#pragma once

#include <QColor>
#include <QLabel>

namespace fb {

// A plain-text label drawn with a shadow: the text is painted once shifted by
// the shadow offset in the shadow colour, then in place in the text colour.
class ShadowLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(int shadowOffset READ shadowOffset WRITE setShadowOffset)

public:
    explicit ShadowLabel(QWidget *parent = nullptr);
    explicit ShadowLabel(const QString &text, QWidget *parent = nullptr);

    // An invalid colour means the palette's button-shadow colour.
    QColor shadowColor() const;
    void setShadowColor(const QColor &color);
    int shadowOffset() const { return m_offset; }
    void setShadowOffset(int offset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_shadow;
    int m_offset = 1;
};

} // namespace fb
