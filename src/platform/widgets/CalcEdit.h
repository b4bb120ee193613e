#pragma once

#include "platform/widgets/DBNumberEdit.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace fb {

// A small pocket calculator that drops down from a number box. It works left to right
// as a desk calculator does: "12.5*2+1" is 26. Keys and buttons: 0-9, "." or ",",
// + - * /, "=" or Enter, Backspace, C (Delete too), Escape.
class CalcPopup : public QFrame {
    Q_OBJECT
public:
    explicit CalcPopup(QWidget *parent = nullptr);

    // The button that opens the calculator: a click on it while open only closes it.
    void setDropButton(QWidget *b) { m_dropButton = b; }

    // Starts again from `v`, as if it had just been worked out.
    void start(double v);
    // The text in the calculator's window.
    QString displayText() const;

Q_SIGNALS:
    // "=" worked out a number; `touched` is false when nothing was keyed since start.
    void accepted(double result, bool touched);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void input(QChar c);
    void digit(QChar d);
    void point();
    void backspace();
    void clear();
    void operation(QChar op);
    void equals();
    // Applies the waiting operation to the entry; false on a division by zero.
    bool apply();
    void showError();
    void showState();
    QToolButton *addButton(int row, int col, const QString &text, QChar key, const QString &name,
                           const QString &tip = QString(), int rowSpan = 1, int colSpan = 1);

    QWidget *m_dropButton = nullptr;
    QLabel *m_expr;    // the number kept and the operation waiting for the next one
    QLabel *m_display; // the number being keyed or the last result
    double m_acc = 0;
    QChar m_op;          // + - * / or null
    QString m_entry;     // what the display shows
    bool m_fresh = true; // the next digit starts a new number
    bool m_error = false;
    bool m_touched = false;
};

// The number box with a calculator drop-down: a small button on its right, F4 or
// Alt+Down open the calculator on the box's value; "=" puts the result, rounded to
// the box's decimals, into the box. Everything else is the number box's own.
class CalcEdit : public DBNumberEdit {
    Q_OBJECT
public:
    explicit CalcEdit(QWidget *parent = nullptr);

    // Places a result keeps; money keeps two. A whole-number field keeps none.
    int decimals() const { return m_decimals; }

    QToolButton *dropButton() const { return m_button; }
    CalcPopup *calculator() const { return m_popup; }

public Q_SLOTS:
    void showCalculator();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void takeResult(double result, bool touched);
    void placeButton();

    QToolButton *m_button;
    CalcPopup *m_popup;
    int m_decimals = 2;
};

} // namespace fb
