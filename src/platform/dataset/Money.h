#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <limits>

namespace fb {

// A fixed-point amount with four decimals, held in an int64 (value * 10000).
class Money {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromRaw(int64_t raw)
    {
        Money m;
        m.m_raw = raw;
        return m;
    }
    // Nearest four-decimal amount, half to even. Beyond the range of an amount (about
    // ±922 trillion) it gives the nearest end of the range, NaN gives 0, and `ok` is false.
    static Money fromDouble(double v, bool *ok = nullptr);
    // "12.5", "-0,0125", "1 234.50"; text that is no amount, or one out of range, is refused.
    static Money fromString(const QString &text, bool *ok = nullptr);
    // NULL and unreadable text give 0; a real out of range is held as fromDouble holds it.
    static Money fromVariant(const QVariant &v);

    int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    // "1 234.50": two decimals, a blank between thousands.
    QString toText(int decimals = 2) const;
    // Shortest exact form with a point: "0.9999", "150.5", "21".
    QString toPlain() const;

    // Sums and products past the range stay at its end rather than wrapping round.
    Money operator+(Money o) const
    {
        int64_t r;
        if (__builtin_add_overflow(m_raw, o.m_raw, &r))
            r = o.m_raw > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return fromRaw(r);
    }
    Money operator-(Money o) const
    {
        int64_t r;
        if (__builtin_sub_overflow(m_raw, o.m_raw, &r))
            r = o.m_raw < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        return fromRaw(r);
    }
    Money &operator+=(Money o) { return *this = *this + o; }
    Money &operator-=(Money o) { return *this = *this - o; }
    // Exact product rounded to four decimals, a half going to the even neighbour.
    Money operator*(Money o) const;
    auto operator<=>(const Money &) const = default;

private:
    int64_t m_raw = 0;
};

} // namespace fb

Q_DECLARE_METATYPE(fb::Money)
