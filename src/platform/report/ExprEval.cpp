/*
 * Computes the value of a parsed expression tree and gathers row values into aggregates.
 * evaluate() walks the tree recursively, asking the context for names and finished aggregates,
 * while an Accumulator takes values through add() and gives its total in result(). Both rest on
 * toNum(), which sorts a value into whole number, exact amount, real or no number, and on
 * compareValues(), which orders two values of any type. Blanks travel as null variants, and the
 * operations differ in how they treat them.
 */
#include "platform/report/ExprValues.h"
#include "platform/report/Expression.h"

#include <cmath>
#include <cstdint>

// Evaluating a parsed expression, and the aggregates' accumulators.

namespace fb::report {

using namespace detail;

namespace detail {

// Null and anything that can't be read as a number come back as kind None, which callers must test
// before using the result.
Num toNum(const QVariant &v)
{
    Num n;
    if (v.isNull())
        return n;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::Bool:
        n.kind = NumKind::Int;
        n.i = v.toLongLong();
        return n;
    // An unsigned 64-bit value may not fit the signed whole-number field, so it is carried as a
    // real.
    case QMetaType::ULongLong:
        n.kind = NumKind::Real;
        n.d = v.toDouble();
        return n;
    case QMetaType::Double:
    case QMetaType::Float: {
        // Amounts read from the store come as reals; they are summed as exact amounts.
        const double d = v.toDouble();
        // Infinities, NaN and magnitudes of 9e14 or more stay reals, as does a value
        // Money::fromDouble() refuses through ok.
        bool ok = std::isfinite(d) && std::fabs(d) < 9e14;
        if (ok) {
            n.kind = NumKind::Dec;
            n.m = Money::fromDouble(d, &ok);
        }
        if (!ok) {
            n.kind = NumKind::Real;
            n.d = d;
        }
        return n;
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<Money>()) {
        n.kind = NumKind::Dec;
        n.m = v.value<Money>();
        return n;
    }
    // Whole numbers are tried first: "12" becomes Int, "12.50" goes through the double branch and
    // becomes Dec, and "abc" stays None. The decimal mark is a point whatever the locale, so
    // "12,50" is no number.
    if (isTextType(v)) {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const qlonglong i = s.toLongLong(&ok);
        if (ok) {
            n.kind = NumKind::Int;
            n.i = i;
            return n;
        }
        const double d = s.toDouble(&ok);
        if (ok)
            return toNum(QVariant(d));
    }
    return n;
}

} // namespace detail

namespace {

using Op = ExprNode::Op;

bool isEmptyText(const QVariant &v)
{
    return !v.isNull() && isTextType(v) &&
           (v.typeId() == QMetaType::QString ? v.toString().isEmpty() : v.toByteArray().isEmpty());
}

QVariant fromNum(const Num &n)
{
    switch (n.kind) {
    case NumKind::Int:
        return QVariant(qlonglong(n.i));
    case NumKind::Dec:
        return QVariant::fromValue(n.m);
    case NumKind::Real:
        return QVariant(n.d);
    case NumKind::None:
        break;
    }
    return {};
}

bool isNumeric(const QVariant &v)
{
    return !v.isNull() && toNum(v).kind != NumKind::None;
}

// Returns null when neither side is a number. Otherwise the result takes the wider kind of the two
// operands, except in division, which has its own rules.
QVariant arith(Op op, const QVariant &va, const QVariant &vb)
{
    Num a = toNum(va), b = toNum(vb);
    if (a.kind == NumKind::None && b.kind == NumKind::None)
        return {};
    // A blank value counts as nought, so a missing quantity makes a sum of 0, not a hole.
    if (a.kind == NumKind::None)
        a.kind = NumKind::Int;
    if (b.kind == NumKind::None)
        b.kind = NumKind::Int;
    // Dividing by zero gives null, not an error. Two whole numbers that divide evenly stay whole,
    // so 6 / 3 is 2; the rest give a real, so 7 / 2 is 3.5, and amounts divide as reals too.
    if (op == Op::Div) {
        const double db = b.toDouble();
        if (db == 0)
            return {};
        if (a.kind == NumKind::Int && b.kind == NumKind::Int && a.i % b.i == 0)
            return QVariant(qlonglong(a.i / b.i));
        return QVariant(a.toDouble() / db);
    }
    // Relies on the kinds being declared in the order Int, Dec, Real: 2 + 1.50 is worked out as an
    // amount, and an operand of kind Real makes the result real.
    const NumKind k = std::max(a.kind, b.kind);
    Num r;
    r.kind = k;
    if (k == NumKind::Int) {
        bool over = false;
        switch (op) {
        case Op::Add:
            over = __builtin_add_overflow(a.i, b.i, &r.i);
            break;
        case Op::Sub:
            over = __builtin_sub_overflow(a.i, b.i, &r.i);
            break;
        default:
            over = __builtin_mul_overflow(a.i, b.i, &r.i);
            break;
        }
        if (!over)
            return fromNum(r);
        // A whole-number result that doesn't fit 64 bits is worked out again in reals, giving up
        // exactness instead of wrapping round.
        r.kind = NumKind::Real;
        r.d = op == Op::Add   ? double(a.i) + double(b.i)
              : op == Op::Sub ? double(a.i) - double(b.i)
                              : double(a.i) * double(b.i);
        return fromNum(r);
    }
    if (k == NumKind::Dec) {
        const Money x = a.toMoney(), y = b.toMoney();
        r.m = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
        return fromNum(r);
    }
    const double x = a.toDouble(), y = b.toDouble();
    r.d = op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
    return fromNum(r);
}

} // namespace

// Text is tested before numbers, so the text "0" is true while the number 0 is false. Null and
// empty text are false; a value that is neither text nor a number, such as a date, is true.
bool isTruthy(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isTextType(v))
        return !v.toString().isEmpty();
    const Num n = toNum(v);
    switch (n.kind) {
    case NumKind::Int:
        return n.i != 0;
    case NumKind::Dec:
        return n.m.raw() != 0;
    case NumKind::Real:
        return n.d != 0;
    case NumKind::None:
        break;
    }
    return true;
}

// Returns -1, 0 or 1. Null sorts before any value and equals another null.
int compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    const bool textA = isTextType(a), textB = isTextType(b);
    // Two texts are compared as text even when both look like numbers, so "10" sorts before "9".
    // With a number on one side, the text "10" is read as 10 and is greater than 9.
    if (!(textA && textB) && isNumeric(a) && isNumeric(b)) {
        const Num x = toNum(a), y = toNum(b);
        // Whole numbers and amounts are compared as Money, away from binary rounding; one real
        // operand moves the comparison to doubles.
        if (x.kind != NumKind::Real && y.kind != NumKind::Real) {
            const Money mx = x.toMoney(), my = y.toMoney();
            return mx < my ? -1 : mx > my ? 1 : 0;
        }
        const double dx = x.toDouble(), dy = y.toDouble();
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }
    // Tried when at least one side is not text. Unless both sides can be read as a valid stamp,
    // the comparison falls back to plain text.
    if (!textA || !textB) {
        const Stamp x = asStamp(a), y = asStamp(b);
        if (x.isValid() && y.isValid())
            return x.compare(y);
    }
    const int c = QString::compare(plainText(a), plainText(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

QVariant evaluate(const ExprNode &n, EvalContext &ctx)
{
    switch (n.op) {
    case Op::Const:
        return n.value;
    case Op::Name:
        return ctx.nameValue(n);
    case Op::Aggregate:
        return ctx.aggregateValue(n);
    // Negation is 0 minus the value, so a blank or non-numeric operand gives 0, not null.
    case Op::Neg:
        return arith(Op::Sub, QVariant(qlonglong(0)), evaluate(*n.args[0], ctx));
    case Op::Not:
        return !isTruthy(evaluate(*n.args[0], ctx));
    case Op::And:
        // The right side is not evaluated when the left one settles the answer, here and in Or; If
        // likewise evaluates just the branch it takes. The result of And and Or is a bool, not an
        // operand.
        return isTruthy(evaluate(*n.args[0], ctx)) && isTruthy(evaluate(*n.args[1], ctx));
    case Op::Or:
        return isTruthy(evaluate(*n.args[0], ctx)) || isTruthy(evaluate(*n.args[1], ctx));
    case Op::If:
        return isTruthy(evaluate(*n.args[0], ctx)) ? evaluate(*n.args[1], ctx) : evaluate(*n.args[2], ctx);
    // Joins as text whatever the operand types, where "+" would add two numbers.
    case Op::Concat:
        return plainText(evaluate(*n.args[0], ctx)) + plainText(evaluate(*n.args[1], ctx));
    // Both sides are evaluated once and then inspected. The text "5" + 2 is 7, "A" + 2 is joined
    // as text, and empty text + 2 is 2, since empty text counts as nought.
    case Op::Add: {
        const QVariant a = evaluate(*n.args[0], ctx), b = evaluate(*n.args[1], ctx);
        // "+" joins text when either side is text that is not a number.
        if ((isTextType(a) && !isNumeric(a) && !a.toString().isEmpty()) ||
            (isTextType(b) && !isNumeric(b) && !b.toString().isEmpty()))
            return plainText(a) + plainText(b);
        return arith(Op::Add, a, b);
    }
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
        return arith(n.op, evaluate(*n.args[0], ctx), evaluate(*n.args[1], ctx));
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        QVariant a = evaluate(*n.args[0], ctx), b = evaluate(*n.args[1], ctx);
        // To whoever writes a template a field never filled and a field cleared are
        // both empty: `Tel <> ''` hides the label for either.
        if (a.isNull() && isEmptyText(b))
            a = b;
        else if (b.isNull() && isEmptyText(a))
            b = a;
        // A null left on one side now faces a real value, so the two are simply unequal. The
        // ordering operators go on to compareValues(), where null is lowest, so null < 0 holds.
        if (a.isNull() != b.isNull() && (n.op == Op::Eq || n.op == Op::Ne))
            return n.op == Op::Ne;
        const int c = compareValues(a, b);
        switch (n.op) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Le:
            return c <= 0;
        case Op::Gt:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    }
    return {};
}

// m_rows counts each call and m_count the values that took part. Whole, exact and real sums run
// side by side, because the kind of the total isn't known until the last value is in.
void Accumulator::add(const QVariant &v)
{
    ++m_rows;
    if (v.isNull())
        return;
    ++m_count;
    switch (m_agg) {
    case ExprNode::Agg::Count:
        return;
    case ExprNode::Agg::Min:
    case ExprNode::Agg::Max: {
        // The first value that isn't null becomes the best; later ones replace it when strictly
        // better, so among equals the earliest stays.
        if (m_best.isNull()) {
            m_best = v;
            return;
        }
        const int c = compareValues(v, m_best);
        if ((m_agg == ExprNode::Agg::Min && c < 0) || (m_agg == ExprNode::Agg::Max && c > 0))
            m_best = v;
        return;
    }
    default:
        break;
    }
    const Num n = toNum(v);
    switch (n.kind) {
    case NumKind::Int:
        // On overflow the whole sum is no longer usable, so the flag makes result() take
        // m_doubleSum, which has been following along from the start.
        if (__builtin_add_overflow(m_intSum, n.i, &m_intSum))
            m_anyDouble = true;
        m_doubleSum += double(n.i);
        break;
    case NumKind::Dec:
        m_anyDecimal = true;
        m_moneySum = (Money::fromRaw(m_moneySum) + n.m).raw();
        m_doubleSum += n.m.toDouble();
        break;
    case NumKind::Real:
        m_anyDouble = true;
        m_doubleSum += n.d;
        break;
    case NumKind::None:
        --m_count; // text that is no number does not take part
        break;
    }
}

// One real makes the total real; otherwise one amount makes it an amount, with the whole sum
// scaled to Money's raw units and added. Values 2 and 1.50 sit in separate sums and come out as
// 3.50.
QVariant Accumulator::result() const
{
    switch (m_agg) {
    case ExprNode::Agg::Count:
        return QVariant(qlonglong(m_count));
    case ExprNode::Agg::Min:
    case ExprNode::Agg::Max:
        return m_best;
    default:
        break;
    }
    QVariant sum;
    if (m_anyDouble)
        sum = m_doubleSum;
    else if (m_anyDecimal)
        sum = QVariant::fromValue(Money::fromRaw(m_moneySum) + Money::fromRaw(m_intSum * Money::Scale));
    else
        sum = qlonglong(m_intSum);
    // A sum over no values is 0, while the mean below is null, as there is nothing to divide by.
    if (m_agg == ExprNode::Agg::Sum)
        return m_count == 0 ? QVariant(qlonglong(0)) : sum;
    if (m_count == 0)
        return {};
    if (m_anyDouble)
        return m_doubleSum / double(m_count);
    // The mean divides by the values that took part, so 10, blank and 20 give 15. Whole numbers
    // are averaged as an amount: 1 and 2 give 1.50.
    const Money total = m_anyDecimal ? sum.value<Money>() : Money::fromRaw(m_intSum * Money::Scale);
    return QVariant::fromValue(Money::fromDouble(total.toDouble() / double(m_count)));
}

} // namespace fb::report
