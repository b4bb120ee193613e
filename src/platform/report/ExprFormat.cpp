/*
 * Turns values into display text, and reads format names and dates from text. A format name passes
 * through parseFormat into a ValueFormat, whose kind then leads formatValue to numberText,
 * dateText or unformattedText. Exact numbers with up to four decimals end in moneyText, which
 * works on the raw integer, while reals go through Qt's own conversion. Dates pass through
 * asStamp, which brings QDate, QDateTime and two text layouts to one Stamp. A value that can't be
 * read as its format asks falls back to its plain toString text. The functions keep no state
 * between calls.
 */
#include "platform/report/ExprValues.h"
#include "platform/report/Expression.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>

// The formats of text holes (money, number(n), date, datetime) and reading dates.

namespace fb::report {

using namespace detail;

namespace {

// Reads exactly `n` decimal digits from `at`, so "05" gives 5. The result is -1 when the text is
// too short or has a sign or blank there, which keeps a failed read apart from a real zero.
int digits(const QString &s, qsizetype at, int n)
{
    if (at + n > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = s[at + i];
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

namespace detail {

Stamp asStamp(const QVariant &v)
{
    Stamp st;
    if (v.typeId() == QMetaType::QDate) {
        st.date = v.toDate();
        return st;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        st.date = dt.date();
        st.time = dt.time();
        st.hasTime = true;
        return st;
    }
    if (!isTextType(v))
        return st;
    const QString s = v.toString().trimmed();
    qsizetype rest = 0;
    // The separators tell the two layouts apart: 2024-03-05 has its year at 0, month at 5 and day
    // at 8; 05.03.2024 has the day at 0, month at 3 and year at 6. `rest` marks where a time may
    // follow.
    if (s.size() >= 10 && s[4] == u'-' && s[7] == u'-') {
        st.date = QDate(digits(s, 0, 4), digits(s, 5, 2), digits(s, 8, 2));
        rest = 10;
    } else if (s.size() >= 10 && s[2] == u'.' && s[5] == u'.') {
        st.date = QDate(digits(s, 6, 4), digits(s, 3, 2), digits(s, 0, 2));
        rest = 10;
    }
    if (!st.date.isValid())
        return Stamp();
    // A bare date must leave here, before s[rest] is read, since that needs an eleventh character.
    if (rest == s.size())
        return st;
    // " hh:mm" or "Thh:mm", seconds optional; anything else is not a date.
    if ((s[rest] != u' ' && s[rest] != u'T') || s.size() < rest + 6 || s[rest + 3] != u':')
        return Stamp();
    const int h = digits(s, rest + 1, 2), m = digits(s, rest + 4, 2);
    // Past the date either six characters are taken, as in " 14:30" with the seconds at 0, or
    // nine, as in " 14:30:15". A zone or a fraction after them rejects the whole text; the tail is
    // not dropped.
    int sec = 0;
    if (s.size() == rest + 9 && s[rest + 6] == u':')
        sec = digits(s, rest + 7, 2);
    else if (s.size() != rest + 6)
        return Stamp();
    st.time = QTime(h, m, sec);
    if (h < 0 || m < 0 || sec < 0 || !st.time.isValid())
        return Stamp();
    st.hasTime = true;
    return st;
}

QString plainText(const QVariant &v)
{
    return formatValue(v, ValueFormat());
}

} // namespace detail

namespace {

// A short text written digit by digit into a fixed buffer: dates are formatted
// once a cell, and building them from QString::number would allocate for each part.
struct ShortText {
    // Callers must keep within the 48 characters. A date with its time takes 22 even with a
    // ten-digit year.
    char16_t buf[48];
    int n = 0;
    void put(char16_t c) { buf[n++] = c; }
    // `v` with leading noughts up to `width` digits; false (writing nothing) for a negative.
    bool padded(int v, int width)
    {
        if (v < 0)
            return false;
        char16_t digitsOf[12];
        int k = 0;
        // Digits come out lowest first and are written back in reverse: 7 at width 2 gives "07".
        // The body runs at least once, so 0 still yields a digit.
        do {
            digitsOf[k++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v > 0);
        for (int i = k; i < width; ++i)
            put(u'0');
        while (k > 0)
            put(digitsOf[--k]);
        return true;
    }
    QString text() const { return QString(reinterpret_cast<const QChar *>(buf), n); }
};

QString two(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// An amount as Money::toText writes it (rounded half away from zero, a blank
// between thousands when `grouped`), built in one buffer: amounts are printed
// in every row of a bill, and toText builds several strings for each.
QString moneyText(Money m, int decimals, bool grouped)
{
    decimals = std::clamp(decimals, 0, 4);
    // The raw amount counts ten-thousandths. `div` removes the places not shown and `p10` splits
    // whole from fraction: with two decimals both are 100, so raw 12345678 rounds to 123457 and
    // reads 1 234.57 when grouped.
    uint64_t div = 1, p10 = 1;
    for (int i = decimals; i < 4; ++i)
        div *= 10;
    for (int i = 0; i < decimals; ++i)
        p10 *= 10;
    const int64_t r = m.raw();
    const bool neg = r < 0;
    // Negating the lowest int64 would overflow, so 1 is added before the sign change and again
    // afterwards, in unsigned.
    uint64_t a = neg ? uint64_t(-(r + 1)) + 1 : uint64_t(r);
    a = (a + div / 2) / div;
    uint64_t whole = a / p10, frac = a % p10;
    char16_t buf[48];
    int n = sizeof(buf) / sizeof(buf[0]);
    for (int i = 0; i < decimals; ++i, frac /= 10)
        buf[--n] = char16_t(u'0' + frac % 10);
    if (decimals > 0)
        buf[--n] = u'.';
    int digitsOut = 0;
    do {
        if (grouped && digitsOut > 0 && digitsOut % 3 == 0)
            buf[--n] = u' ';
        buf[--n] = char16_t(u'0' + whole % 10);
        whole /= 10;
        ++digitsOut;
    } while (whole > 0);
    // Tested after rounding: raw -49 at two decimals becomes 0 and prints 0.00 without a minus.
    if (neg && a != 0)
        buf[--n] = u'-';
    return QString(reinterpret_cast<const QChar *>(buf + n), qsizetype(sizeof(buf) / sizeof(buf[0])) - n);
}

} // namespace

bool parseFormat(const QString &text, ValueFormat &out)
{
    const QString f = text.trimmed().toLower();
    // On false `out` may be half filled and is not to be used: number(12) has set both fields by
    // the time its range is refused.
    out = ValueFormat();
    if (f == u"money") {
        out.kind = ValueFormat::Kind::Money;
        out.decimals = 2;
        return true;
    }
    if (f == u"date") {
        out.kind = ValueFormat::Kind::Date;
        return true;
    }
    if (f == u"datetime") {
        out.kind = ValueFormat::Kind::DateTime;
        return true;
    }
    if (f.startsWith(u"number")) {
        QString rest = f.mid(6).trimmed();
        out.kind = ValueFormat::Kind::Number;
        if (rest.isEmpty())
            return true;
        if (!rest.startsWith(u'(') || !rest.endsWith(u')'))
            return false;
        bool ok = false;
        out.decimals = rest.mid(1, rest.size() - 2).trimmed().toInt(&ok);
        return ok && out.decimals >= 0 && out.decimals <= 10;
    }
    return false;
}

namespace {

// A number as `format` shows it: an amount with its thousands apart, or so many decimals.
QString numberText(const QVariant &v, const ValueFormat &format)
{
    const Num n = toNum(v);
    if (n.kind == NumKind::None)
        return v.toString();
    if (format.kind == ValueFormat::Kind::Money && n.kind != NumKind::Real)
        return moneyText(n.toMoney(), 2, true);
    // moneyText stops at four decimals, so a longer fraction goes through a double even for an
    // exact number.
    if (n.kind == NumKind::Real || format.decimals > 4) {
        QString s = QString::number(n.toDouble(), 'f', format.decimals);
        if (format.kind == ValueFormat::Kind::Money) {
            const qsizetype dot = s.indexOf(u'.');
            // Blanks go in from right to left, so the places still to come don't shift. In
            // -1234567.89 the point is at 8 and blanks go in at 5 and 2, giving -1 234 567.89; the
            // limit of 1 keeps a blank from following the minus.
            for (qsizetype i = (dot < 0 ? s.size() : dot) - 3; i > (s.startsWith(u'-') ? 1 : 0); i -= 3)
                s.insert(i, u' ');
        }
        return s;
    }
    return moneyText(n.toMoney(), format.decimals, false);
}

// A date, or a date and time, as dd.MM.yyyy hh:mm.
QString dateText(const QVariant &v, const ValueFormat &format)
{
    const Stamp st = asStamp(v);
    if (!st.isValid())
        return v.toString();
    int y = 0, m = 0, d = 0;
    st.date.getDate(&y, &m, &d);
    const bool withTime = format.kind == ValueFormat::Kind::DateTime;
    const int h = st.hasTime ? st.time.hour() : 0, min = st.hasTime ? st.time.minute() : 0;
    ShortText t;
    if (y >= 0) {
        t.padded(d, 2);
        t.put(u'.');
        t.padded(m, 2);
        t.put(u'.');
        t.padded(y, 4);
        if (withTime) {
            t.put(u' ');
            t.padded(h, 2);
            t.put(u':');
            t.padded(min, 2);
        }
        return t.text();
    }
    QString out = two(d) + u'.' + two(m) + u'.' + QString::number(y).rightJustified(4, u'0');
    if (withTime)
        out += u' ' + two(h) + u':' + two(min);
    return out;
}

// A value without a format, as its type reads best.
QString unformattedText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // An amount keeps four decimals in an int64 and so ends near 9.2e14; the bound stays below
        // that. A double is shown as an amount only if it survives the round trip: 0.5 does, a
        // third doesn't and gets 15 significant digits.
        bool ok = std::isfinite(d) && std::fabs(d) < 9e14;
        const Money m = ok ? Money::fromDouble(d, &ok) : Money();
        if (ok && m.toDouble() == d)
            return m.toPlain();
        return QString::number(d, 'g', 15);
    }
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>().toPlain();
    return v.toString();
}

} // namespace

QString formatValue(const QVariant &v, const ValueFormat &format)
{
    // Most cells are text shown as it is.
    if (format.kind == ValueFormat::Kind::None && v.metaType() == QMetaType::fromType<QString>())
        return *static_cast<const QString *>(v.constData());
    // Comes before the formats, so a null is an empty text under money or number too, and not a
    // zero.
    if (v.isNull())
        return {};
    switch (format.kind) {
    case ValueFormat::Kind::Money:
    case ValueFormat::Kind::Number:
        return numberText(v, format);
    case ValueFormat::Kind::Date:
    case ValueFormat::Kind::DateTime:
        return dateText(v, format);
    case ValueFormat::Kind::None:
        break;
    }
    return unformattedText(v);
}

} // namespace fb::report
