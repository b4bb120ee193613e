#pragma once

#include <QSpinBox>

// The picker's quantity box: whole pieces only. A key it cannot take (a decimal
// point, a letter, a digit past the largest quantity) is refused aloud, never
// dropped in silence, so "1.5" does not quietly become 15.
class TMCQntBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

Q_SIGNALS:
    // A typed key was refused (the box has beeped).
    void refused();

protected:
    void keyPressEvent(QKeyEvent *e) override;
};
