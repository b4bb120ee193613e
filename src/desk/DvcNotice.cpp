/*
 * Builds the notice link in two stages. text() joins the fixed words with the escaped fields and
 * leaves letters beyond ASCII readable; url() then turns those letters into percent-encoded UTF-8
 * and parses the result. The order matters: url() copies ASCII untouched, so the fields must have
 * been escaped before they reach it.
 */
#include "desk/DvcNotice.h"

#include <QDate>

namespace DvcNotice {

namespace {

// Characters a mailto: field value may hold as they are: the unreserved ones and the
// delimiters the form leaves free. Everything else of ASCII is percent-encoded.
bool keptAsIs(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    // The literal's closing zero is part of the loop's range; testing k first keeps a null
    // character in a field from matching it.
    for (const char16_t k : u"-._~!$'()*+,;:@")
        if (k && c == k)
            return true;
    return false;
}

QString percent(unsigned byte)
{
    // Two digits, padded with zero: 10 gives "%0A" and 38 gives "%26".
    return QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString escapeField(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (const QChar ch : field) {
        // Works on UTF-16 units: both halves of a surrogate pair are above 0x80, so they pass
        // through together.
        const char16_t c = ch.unicode();
        if (c >= 0x80 || keptAsIs(c))
            out += ch;
        else
            out += percent(c);
    }
    return out;
}

QString text(const Fields &f, const QList<StatusLine> &statuses)
{
    const QString B = escapeField(f.brnd);
    const QString M = escapeField(f.mdl);
    QString t = QStringLiteral("mailto:") + escapeField(f.eml) + QStringLiteral("?subject=Ремонт ") + B +
                QStringLiteral(" ") + M + QStringLiteral("&Body=Уважаемый ") + escapeField(f.clnt) +
                QStringLiteral("!%0D%0AУведомляем Вас о ходе ремонта аппарата ") + escapeField(f.tp) +
                QStringLiteral(" ") + B + QStringLiteral(" ") + M + QStringLiteral(":%0D%0A");
    // Lines follow the caller's order; the date needs no escaping, as its format yields only
    // digits and dots.
    for (const StatusLine &s : statuses)
        t += s.dt.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ") + escapeField(s.sts) +
             QStringLiteral("%0D%0A");
    // The fields hold no blank any more: only the fixed words' blanks are left.
    t.replace(QLatin1Char(' '), QStringLiteral("%20"));
    return t;
}

QUrl url(const QString &text)
{
    QByteArray encoded;
    const QByteArray utf8 = text.toUtf8();
    encoded.reserve(utf8.size() * 2);
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // A "%" is ASCII and is copied, so "%26" is not encoded twice, while "Р", bytes D0 A0,
        // becomes "%D0%A0".
        if (b < 0x80)
            encoded += c;
        else
            encoded += percent(b).toLatin1();
    }
    // Strict parsing yields an invalid QUrl for a malformed link instead of quietly repairing it.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QString systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#else
    return QStringLiteral("Система");
#endif
}

} // namespace DvcNotice
