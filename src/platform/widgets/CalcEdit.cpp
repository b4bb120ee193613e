/*
 * Gives a number box a drop-down desk calculator and does its arithmetic. Button clicks and typed
 * characters meet in CalcPopup::input, which passes them to a handler that changes the shared
 * state (m_acc, m_op, m_entry, m_fresh, m_error); showState then redraws the two lines.
 * Calculation happens in apply, which folds the entry into m_acc, so signs work strictly left to
 * right. CalcEdit::showCalculator must call start before the popup shows, and equals answers
 * through accepted to takeResult. The sum runs in double and is rounded to the box's places only
 * when written.
 */
#include "platform/widgets/CalcEdit.h"

#include "platform/dataset/Money.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace fb {

namespace {

const QString ErrorText = QStringLiteral("Ошибка");
// Stands for the Backspace key and the "←" button alike, so that both take the same way through
// input().
constexpr QChar BackspaceKey = QChar(0x08);
constexpr int MaxDigits = 15;
// Past this a double no longer holds every cent, and an amount no longer fits.
constexpr double Largest = 1e14;
constexpr int ButtonW = 32, ButtonH = 26, ButtonGap = 3;

// "25", "0.5", "3.3333333333": no exponent, no trailing zeros, no more digits than a
// double holds.
QString numberText(double v)
{
    // Zero has no logarithm, so it must leave before log10 below.
    if (v == 0)
        return QStringLiteral("0");
    // Digits before the point, with a number below 1 counted as one for its "0". 12.5 has log10 of
    // about 1.1, which gives 2 and leaves 13 places after the point.
    const int whole = std::abs(v) < 1 ? 1 : int(std::floor(std::log10(std::abs(v)))) + 1;
    QString t = QString::number(v, 'f', std::max(0, MaxDigits - whole));
    if (t.contains(QLatin1Char('.'))) {
        // Zeros are dropped only behind a point; without that check "100" would turn into "1".
        while (t.endsWith(QLatin1Char('0')))
            t.chop(1);
        if (t.endsWith(QLatin1Char('.')))
            t.chop(1);
    }
    // A tiny negative number rounds to "-0.000…", which the trimming leaves as "-0".
    return t == QStringLiteral("-0") ? QStringLiteral("0") : t;
}

// Only for showing: m_op keeps the plain character, which is what apply() switches on.
QString opSign(QChar op)
{
    switch (op.unicode()) {
    case '*':
        return QStringLiteral("×");
    case '/':
        return QStringLiteral("÷");
    case '-':
        return QStringLiteral("−");
    default:
        return QString(op);
    }
}

// `v` to `decimals` places (0..4), a half away from zero, as an amount is rounded.
Money roundedAmount(double v, int decimals)
{
    // Works in whole raw units, taken as four decimal places, so that the rounding itself is
    // exact. With 2 decimals the step is 100: 1.235 is raw 12350, plus half a step 12400, which
    // stays 12400, or 1.24. With 4 decimals the step is 1 and the half is 0, so nothing changes.
    const int64_t raw = Money::fromDouble(v).raw();
    int64_t step = 1;
    for (int i = std::clamp(decimals, 0, 4); i < 4; ++i)
        step *= 10;
    const int64_t half = step / 2;
    // Integer division cuts toward zero, so a negative amount is rounded as a positive one and
    // negated: -1.235 gives -1.24.
    const int64_t r = raw >= 0 ? (raw + half) / step * step : -((-raw + half) / step * step);
    return Money::fromRaw(r);
}

} // namespace

CalcPopup::CalcPopup(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("calcPopup"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);

    auto *screen = new QFrame(this);
    screen->setObjectName(QStringLiteral("calcScreen"));
    screen->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    screen->setBackgroundRole(QPalette::Base);
    screen->setAutoFillBackground(true);
    m_expr = new QLabel(screen);
    m_expr->setObjectName(QStringLiteral("calcExpr"));
    m_expr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_expr->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_expr->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_expr->setFont(small);
    m_display = new QLabel(screen);
    m_display->setObjectName(QStringLiteral("calcDisplay"));
    m_display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont big = m_display->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    m_display->setFont(big);
    // A long number is cut on the left rather than widening the calculator.
    m_display->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *screenLayout = new QVBoxLayout(screen);
    screenLayout->setContentsMargins(4, 1, 4, 1);
    screenLayout->setSpacing(0);
    screenLayout->addWidget(m_expr);
    screenLayout->addWidget(m_display);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(ButtonGap);
    grid->addWidget(screen, 0, 0, 1, 4);
    addButton(1, 0, QStringLiteral("C"), QLatin1Char('C'), QStringLiteral("calcBtClear"),
              QStringLiteral("Сбросить (C, Del)"));
    addButton(1, 1, QStringLiteral("←"), BackspaceKey, QStringLiteral("calcBtBack"),
              QStringLiteral("Стереть последнюю цифру (Backspace)"));
    addButton(1, 2, opSign(QLatin1Char('/')), QLatin1Char('/'), QStringLiteral("calcBtDiv"),
              QStringLiteral("Разделить"));
    addButton(1, 3, opSign(QLatin1Char('*')), QLatin1Char('*'), QStringLiteral("calcBtMul"),
              QStringLiteral("Умножить"));
    // Laid out like a numeric keypad with 7 8 9 on top. Index 3, the "4", lands in row 3, column
    // 0.
    const char *digits = "789456123";
    for (int i = 0; i < 9; ++i) {
        const QChar d = QLatin1Char(digits[i]);
        addButton(2 + i / 3, i % 3, QString(d), d, QStringLiteral("calcBt") + d);
    }
    addButton(2, 3, opSign(QLatin1Char('-')), QLatin1Char('-'), QStringLiteral("calcBtSub"), QStringLiteral("Вычесть"));
    addButton(3, 3, QStringLiteral("+"), QLatin1Char('+'), QStringLiteral("calcBtAdd"), QStringLiteral("Сложить"));
    addButton(4, 3, QStringLiteral("="), QLatin1Char('='), QStringLiteral("calcBtEq"),
              QStringLiteral("Результат в поле (Enter)"), 2, 1);
    addButton(5, 0, QStringLiteral("0"), QLatin1Char('0'), QStringLiteral("calcBt0"), QString(), 1, 2);
    addButton(5, 2, QStringLiteral("."), QLatin1Char('.'), QStringLiteral("calcBtPoint"));
    // Has to come after both labels exist, since start() draws the state into them.
    start(0);
}

// The grid must already be the popup's layout, because it is fetched by an unchecked cast. The
// button only sends its key to input(), so a click does just what typing that character does.
QToolButton *CalcPopup::addButton(int row, int col, const QString &text, QChar key, const QString &name,
                                  const QString &tip, int rowSpan, int colSpan)
{
    auto *b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus); // the keys stay with the calculator itself
    // A button over several cells also covers the gaps between them: "=" is 2 * 26 + 3 = 55 high
    // and "0" is 2 * 32 + 3 = 67 wide.
    b->setFixedSize(ButtonW * colSpan + ButtonGap * (colSpan - 1), ButtonH * rowSpan + ButtonGap * (rowSpan - 1));
    connect(b, &QToolButton::clicked, this, [this, key] { input(key); });
    static_cast<QGridLayout *>(layout())->addWidget(b, row, col, rowSpan, colSpan);
    return b;
}

// With m_fresh set, a digit replaces the value while a sign goes on from it: opened on 12.5, the
// keys "*2=" give 25.
void CalcPopup::start(double v)
{
    m_acc = 0;
    m_op = QChar();
    m_entry = numberText(v);
    m_fresh = true;
    m_error = false;
    m_touched = false;
    showState();
}

QString CalcPopup::displayText() const
{
    return m_display->text();
}

void CalcPopup::keyPressEvent(QKeyEvent *e)
{
    // Keys of the numeric pad carry a modifier of their own, which must not make them differ from
    // the main ones.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    // Closing this way emits nothing, so the box keeps its value.
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        equals();
        return;
    case Qt::Key_Backspace:
        input(BackspaceKey);
        return;
    case Qt::Key_Delete:
        input(QLatin1Char('C'));
        return;
    case Qt::Key_F4:
        close();
        return;
    case Qt::Key_Up:
        if (mods == Qt::AltModifier) {
            close();
            return;
        }
        break;
    default:
        break;
    }
    const QString t = e->text();
    // Shift is let through because "+" and "*" may need it; shortcuts with Ctrl, Alt or Meta are
    // not input.
    if (t.size() == 1 && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QChar c = t.at(0);
        // C on a Russian keyboard is the key of "С".
        if (c == QChar(0x0421) || c == QChar(0x0441))
            c = QLatin1Char('C');
        input(c);
        return;
    }
    QFrame::keyPressEvent(e);
}

void CalcPopup::mousePressEvent(QMouseEvent *e)
{
    // The click that closes the calculator is otherwise passed on to what lies under it,
    // and the box's button would open it again at once.
    if (m_dropButton && m_dropButton->rect().contains(m_dropButton->mapFromGlobal(e->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(e);
}

void CalcPopup::showEvent(QShowEvent *e)
{
    // Takes back what mousePressEvent may have set at the last closing, so that each opening
    // starts with the normal replay of the click.
    setAttribute(Qt::WA_NoMouseReplay, false);
    QFrame::showEvent(e);
}

// A character outside Latin-1 converts to 0 and ends in the last branch. m_touched is set only
// after the handler has run, so equals() can still see whether anything was keyed before it.
void CalcPopup::input(QChar c)
{
    const char k = c.toLatin1();
    if (k >= '0' && k <= '9')
        digit(c);
    else if (k == '.' || k == ',')
        point();
    else if (k == '+' || k == '-' || k == '*' || k == '/')
        operation(c);
    else if (k == '=')
        equals();
    else if (k == 'c' || k == 'C')
        clear();
    else if (c == BackspaceKey)
        backspace();
    else
        return; // any other key means nothing here
    m_touched = true;
    showState();
}

void CalcPopup::digit(QChar d)
{
    if (m_error)
        clear();
    if (m_fresh) {
        m_entry = QStringLiteral("0");
        m_fresh = false;
    }
    // Counts digits without the point, so "0.25" counts as three. Past the limit further digits
    // are ignored, as a double could not hold them.
    int digits = 0;
    for (const QChar ch : m_entry)
        digits += ch.isDigit();
    if (digits >= MaxDigits)
        return;
    // A lone zero is replaced, so "0" and "7" make "7", while "0." and "7" make "0.7".
    if (m_entry == QStringLiteral("0"))
        m_entry = d;
    else
        m_entry += d;
}

void CalcPopup::point()
{
    if (m_error)
        clear();
    // A number may begin with the point: ".5" is kept as "0.5". A second point in the same number
    // is ignored.
    if (m_fresh) {
        m_entry = QStringLiteral("0.");
        m_fresh = false;
        return;
    }
    if (!m_entry.contains(QLatin1Char('.')))
        m_entry += QLatin1Char('.');
}

void CalcPopup::backspace()
{
    if (m_error) {
        clear();
        return;
    }
    if (m_fresh)
        return; // a result is not taken apart digit by digit
    m_entry.chop(1);
    if (m_entry.isEmpty() || m_entry == QStringLiteral("-"))
        m_entry = QStringLiteral("0");
}

// Leaves m_touched alone: clearing counts as keying, so "C" and then "=" writes 0 into the box.
void CalcPopup::clear()
{
    m_acc = 0;
    m_op = QChar();
    m_entry = QStringLiteral("0");
    m_fresh = true;
    m_error = false;
}

void CalcPopup::operation(QChar op)
{
    // After an error a sign is ignored; a digit, the point, Backspace or C starts afresh.
    if (m_error)
        return;
    // A second sign in a row only changes its mind about the first.
    if (!m_op.isNull() && m_fresh) {
        m_op = op;
        return;
    }
    // Works out the waiting operation before taking the new one. In "12.5*2+1" the "+" first makes
    // 25, and "=" then adds 1 to get 26. It has to precede the assignment, because apply() empties
    // m_op.
    if (!apply())
        return;
    m_op = op;
}

// With no operation waiting, the entry itself becomes m_acc. It also fails, with the error shown,
// when the result is not finite or reaches Largest. On failure m_acc and m_entry stay as they
// were.
bool CalcPopup::apply()
{
    const double x = m_entry.toDouble();
    double r = x;
    switch (m_op.toLatin1()) {
    case '+':
        r = m_acc + x;
        break;
    case '-':
        r = m_acc - x;
        break;
    case '*':
        r = m_acc * x;
        break;
    case '/':
        if (x == 0) {
            showError();
            return false;
        }
        r = m_acc / x;
        break;
    default:
        break;
    }
    if (!std::isfinite(r) || std::abs(r) >= Largest) {
        showError();
        return false;
    }
    // m_acc keeps the full double while the entry gets the shortened text, so a chain such as
    // 10/3*3 continues from the unshortened quotient.
    m_acc = r;
    m_op = QChar();
    m_entry = numberText(r);
    m_fresh = true;
    return true;
}

void CalcPopup::equals()
{
    if (m_error)
        return;
    // Read before it is set, since the receiver must know whether anything was keyed ahead of "=".
    const bool touched = m_touched;
    m_touched = true;
    if (!apply()) {
        // Enter comes here without passing through input(), so the error has to be drawn here.
        showState();
        return;
    }
    showState();
    Q_EMIT accepted(m_acc, touched);
}

void CalcPopup::showError()
{
    m_error = true;
    m_op = QChar();
    m_fresh = true;
}

void CalcPopup::showState()
{
    if (m_error) {
        m_expr->setText(QStringLiteral(" "));
        m_display->setText(ErrorText);
        return;
    }
    m_expr->setText(m_op.isNull() ? QStringLiteral(" ") : numberText(m_acc) + QLatin1Char(' ') + opSign(m_op));
    m_display->setText(m_entry);
}

CalcEdit::CalcEdit(QWidget *parent)
    : DBNumberEdit(parent), m_button(new QToolButton(this)), m_popup(new CalcPopup(this))
{
    m_button->setObjectName(QStringLiteral("btCalc"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setToolTip(QStringLiteral("Калькулятор (F4)"));
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    connect(m_button, &QToolButton::clicked, this, &CalcEdit::showCalculator);
    m_popup->hide();
    m_popup->setDropButton(m_button);
    connect(m_popup, &CalcPopup::accepted, this, &CalcEdit::takeResult);
    placeButton();
}

void CalcEdit::placeButton()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int w = 16;
    m_button->setGeometry(width() - frame - w, frame, w, height() - 2 * frame);
    // Keeps the text from running under the button.
    setTextMargins(0, 0, w, 0);
}

void CalcEdit::resizeEvent(QResizeEvent *e)
{
    DBNumberEdit::resizeEvent(e);
    placeButton();
}

void CalcEdit::keyPressEvent(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_F4 && mods == Qt::NoModifier) || (e->key() == Qt::Key_Down && mods == Qt::AltModifier)) {
        showCalculator();
        e->accept();
        return;
    }
    DBNumberEdit::keyPressEvent(e);
}

void CalcEdit::hideEvent(QHideEvent *e)
{
    // The calculator is a window of its own: it does not go away with the box by itself.
    m_popup->hide();
    DBNumberEdit::hideEvent(e);
}

void CalcEdit::changeEvent(QEvent *e)
{
    DBNumberEdit::changeEvent(e);
    if (e->type() == QEvent::ReadOnlyChange || e->type() == QEvent::EnabledChange) {
        m_button->setEnabled(isEnabled() && !isReadOnly());
        // An open calculator could otherwise still write into a box that no longer takes changes.
        if (!m_button->isEnabled())
            m_popup->hide();
    }
}

void CalcEdit::showCalculator()
{
    if (isReadOnly() || !isEnabled())
        return;
    finishEditing(); // typed text counts as the box's value
    const QVariant v = value();
    m_popup->start(v.isNull() || !v.isValid() ? 0.0 : Money::fromVariant(v).toDouble());
    // The size must be settled first, as the placing below uses the popup's height and width.
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        // bottom() is the last row inside the area, hence the + 1. With a last row of 1079, a
        // popup 200 high still fits at y = 880; at 881 it goes above the box.
        if (at.y() + m_popup->height() > avail.bottom() + 1)
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        at.setX(qBound(avail.left(), at.x(), avail.right() + 1 - m_popup->width()));
    }
    m_popup->move(at);
    m_popup->show();
    m_popup->setFocus(Qt::PopupFocusReason);
}

void CalcEdit::takeResult(double result, bool touched)
{
    m_popup->close();
    // Opened and closed with "=" at once: a price of four decimals stays as it was.
    if (!touched)
        return;
    // A whole-number field gets an integer, so 2.5 is written as 3. Other fields, or a box without
    // one, get the box's decimals: 3.3333 becomes 3.33.
    const FieldDef *f = m_link->field();
    if (f && f->type == FieldType::Integer)
        writeValue(QVariant(qint64(roundedAmount(result, 0).raw() / Money::Scale)));
    else
        writeValue(roundedAmount(result, m_decimals).toDouble());
    selectAll();
}

} // namespace fb
