#include "platform/dataset/Money.h"

#include <cmath>
#include <limits>

namespace fb {

namespace {

// A product of two amounts needs more than 64 bits.
__extension__ typedef __int128 Int128;

// Divides by `d` (> 0), rounding half to even.
int64_t divRoundHalfEven(Int128 n, int64_t d)
{
    Int128 q = n / d;
    Int128 r = n % d;
    if (r < 0) {
        r = -r;
    }
    const Int128 twice = r * 2;
    if (twice > d || (twice == d && (q % 2 != 0)))
        q += (n < 0) ? -1 : 1;
    // Past the range an amount stays at its end rather than wrapping round.
    if (q > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (q < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return int64_t(q);
}

// More whole units than any amount holds; digits past it change nothing.
constexpr Int128 MaxWhole = Int128(std::numeric_limits<int64_t>::max() / Money::Scale) + 1;

} // namespace

Money Money::fromDouble(double v, bool *ok)
{
    // Converting a double outside int64 is undefined: an amount that cannot be held
    // becomes the nearest one that can, and NaN becomes 0; `ok` tells the caller.
    bool good = true;
    int64_t raw = 0;
    const double scaled = std::nearbyint(v * double(Scale)); // default rounding mode: half to even
    if (std::isnan(scaled))
        good = false;
    else if (scaled >= 0x1p63)
        good = false, raw = std::numeric_limits<int64_t>::max();
    else if (scaled < -0x1p63)
        good = false, raw = std::numeric_limits<int64_t>::min();
    else
        raw = int64_t(scaled);
    if (ok)
        *ok = good;
    return fromRaw(raw);
}

Money Money::fromString(const QString &text, bool *ok)
{
    QString t = text.trimmed();
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool good = false;
    Money m;
    if (!t.isEmpty()) {
        bool neg = false;
        qsizetype i = 0;
        if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
            neg = t[0] == QLatin1Char('-');
            i = 1;
        }
        Int128 whole = 0;
        int64_t frac = 0;
        int fracDigits = 0;
        bool digits = false, point = false, bad = false;
        int roundDigit = -1;
        bool stickyAfter = false;
        for (; i < t.size(); ++i) {
            const QChar c = t[i];
            if (c == QLatin1Char('.') && !point) {
                point = true;
            } else if (c.isDigit()) {
                digits = true;
                const int d = c.digitValue();
                if (!point) {
                    // Held below a bound far past any amount, so a long run of digits cannot
                    // overflow; the range check below refuses it.
                    whole = std::min<Int128>(whole * 10 + d, MaxWhole);
                } else if (fracDigits < 4) {
                    frac = frac * 10 + d;
                    ++fracDigits;
                } else if (roundDigit < 0) {
                    roundDigit = d;
                } else if (d != 0) {
                    stickyAfter = true;
                }
            } else {
                bad = true;
                break;
            }
        }
        bool tooLarge = false;
        if (digits && !bad) {
            while (fracDigits < 4) {
                frac *= 10;
                ++fracDigits;
            }
            Int128 raw = whole * Scale + frac;
            // More than four decimals: round half to even on the fifth.
            if (roundDigit > 5 || (roundDigit == 5 && (stickyAfter || raw % 2 != 0)))
                ++raw;
            if (neg)
                raw = -raw;
            tooLarge = raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min();
            if (!tooLarge) {
                m = fromRaw(int64_t(raw));
                good = true;
            }
        }
        if (!good && !tooLarge) {
            // Exponent forms and the like: fall back to the double reading, refusing
            // what no amount can hold.
            bool dok = false;
            const double d = t.toDouble(&dok);
            if (dok)
                m = fromDouble(d, &good);
        }
    }
    if (ok)
        *ok = good;
    return good ? m : Money();
}

Money Money::fromVariant(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return {};
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>();
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return fromRaw(v.toLongLong() * Scale);
    case QMetaType::Double:
    case QMetaType::Float:
        return fromDouble(v.toDouble());
    default:
        return fromString(v.toString());
    }
}

Money Money::operator*(Money o) const
{
    const Int128 p = Int128(m_raw) * Int128(o.m_raw);
    return fromRaw(divRoundHalfEven(p, Scale));
}

QString Money::toText(int decimals) const
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 4)
        decimals = 4;
    int64_t div = 1;
    for (int i = decimals; i < 4; ++i)
        div *= 10;
    // Round half away from zero for display, as a printed amount is read.
    int64_t r = m_raw;
    const bool neg = r < 0;
    uint64_t a = neg ? uint64_t(-(r + 1)) + 1 : uint64_t(r);
    a = (a + uint64_t(div / 2)) / uint64_t(div);
    uint64_t p10 = 1;
    for (int i = 0; i < decimals; ++i)
        p10 *= 10;
    const uint64_t whole = a / p10;
    const uint64_t frac = a % p10;
    QString w = QString::number(whole);
    for (qsizetype i = w.size() - 3; i > 0; i -= 3)
        w.insert(i, QLatin1Char(' '));
    QString out = (neg && a != 0) ? QStringLiteral("-") + w : w;
    if (decimals > 0)
        out += QLatin1Char('.') + QString::number(frac).rightJustified(decimals, QLatin1Char('0'));
    return out;
}

QString Money::toPlain() const
{
    const bool neg = m_raw < 0;
    const uint64_t a = neg ? uint64_t(-(m_raw + 1)) + 1 : uint64_t(m_raw);
    QString out = QString::number(a / Scale);
    uint64_t frac = a % Scale;
    if (frac) {
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        out += QLatin1Char('.') + f;
    }
    return neg ? QStringLiteral("-") + out : out;
}

} // namespace fb
