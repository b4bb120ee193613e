/*
 * Walks the text one code point at a time, adding up UTF-8 bytes, and keeps what stands before the
 * first one that would pass the limit.
 */
#include "platform/dataset/CutUtf8.h"

namespace fb {

namespace {

int utf8Length(char32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

} // namespace

QString cutUtf8(const QString &text, int bytes)
{
    if (bytes <= 0)
        return {};
    // Fast path: every UTF-16 unit gives at most 3 bytes.
    if (qsizetype(text.size()) * 3 <= bytes)
        return text;
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar ch = text.at(i);
        qsizetype units = 1;
        char32_t cp = ch.unicode();
        // A surrogate pair is one character of two units and 4 bytes; a lone half counts as 3
        // bytes.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(ch, text.at(i + 1));
            units = 2;
        }
        const int len = utf8Length(cp);
        // "aя" cut to 2 bytes: 1 + 2 > 2, so only "a" stays.
        if (used + len > bytes)
            break;
        used += len;
        i += units;
    }
    return text.left(i);
}

} // namespace fb
