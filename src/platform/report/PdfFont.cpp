/*
 * Reads a TrueType face's tables through QRawFont and produces the pieces a PDF needs to embed it:
 * a reduced font file, a width array, a character map and descriptor entries. load() must succeed
 * before the rest is used, since it sizes the lookup arrays and checks the tables. After that
 * glyph() turns characters into glyph numbers and records in m_text which glyphs were used and for
 * which character. subset(), widths() and toUnicode() all read m_text, so they describe the same
 * set of glyphs only when called after the last glyph() call.
 */
#include "platform/report/PdfFont.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <map>

namespace fb::report {

namespace {

// Characters below this bound index m_table directly, the others go through the m_more hash.
// load() sizes m_table by it, which is what makes the unchecked index in glyph() valid.
constexpr char32_t kTableChars = 0x800;

// Reads past the end yield 0, so the table parsers below need no length test before each field.
// `at` must not be negative.
uint16_t u16(const QByteArray &t, qsizetype at)
{
    return at + 2 <= t.size() ? qFromBigEndian<quint16>(t.constData() + at) : 0;
}

uint32_t u32(const QByteArray &t, qsizetype at)
{
    return at + 4 <= t.size() ? qFromBigEndian<quint32>(t.constData() + at) : 0;
}

// Unlike u16(), the put functions check no bounds: the caller guarantees that the bytes exist.
void putU16(QByteArray &t, qsizetype at, uint16_t v)
{
    qToBigEndian<quint16>(v, t.data() + at);
}

void putU32(QByteArray &t, qsizetype at, uint32_t v)
{
    qToBigEndian<quint32>(v, t.data() + at);
}

void appendU16(QByteArray &out, uint16_t v)
{
    char b[2];
    qToBigEndian<quint16>(v, b);
    out.append(b, 2);
}

void appendU32(QByteArray &out, uint32_t v)
{
    char b[4];
    qToBigEndian<quint32>(v, b);
    out.append(b, 4);
}

// Sums big-endian 32-bit words, wrapping on overflow. A short tail counts as if padded with zeros,
// matching the padding fontFile() writes: the bytes 00 00 00 01 02 give 1 + 0x02000000.
uint32_t checksum(const QByteArray &t)
{
    uint32_t sum = 0;
    const qsizetype whole = t.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += u32(t, i);
    if (whole < t.size()) {
        char last[4] = {0, 0, 0, 0};
        std::memcpy(last, t.constData() + whole, size_t(t.size() - whole));
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

QByteArray hex4(uint32_t v)
{
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}

// Characters above U+FFFF come out as a surrogate pair, so U+1F600 gives D83DDE00.
QByteArray utf16Hex(char32_t c)
{
    const QString s = QString::fromUcs4(&c, 1);
    QByteArray out;
    for (const QChar ch : s)
        out += hex4(ch.unicode());
    return out;
}

// A TrueType file of `tables` (sorted by tag, as the table directory wants them),
// its checksum adjustment set.
QByteArray fontFile(const std::map<QByteArray, QByteArray> &tables)
{
    // The header's search fields derive from the largest power of two not above the table count.
    // For 9 tables pow2 is 8 and log2 is 3, giving 128, 3 and 144 - 128 = 16.
    const int n = int(tables.size());
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= n) {
        pow2 *= 2;
        ++log2;
    }
    QByteArray out;
    appendU32(out, 0x00010000);
    appendU16(out, uint16_t(n));
    appendU16(out, uint16_t(pow2 * 16));
    appendU16(out, uint16_t(log2));
    appendU16(out, uint16_t(n * 16 - pow2 * 16));
    // Table data starts after the 12-byte header and one 16-byte entry per table, at 156 for 9
    // tables.
    uint32_t offset = uint32_t(12 + 16 * n);
    qsizetype headAt = 0;
    for (const auto &[tag, data] : tables) {
        out.append(tag);
        appendU32(out, checksum(data));
        appendU32(out, offset);
        appendU32(out, uint32_t(data.size()));
        if (tag == "head")
            headAt = offset;
        // Offsets advance by the padded size while the directory holds the real one. The loop
        // below must pad in the same way and order, or the entries point at the wrong bytes.
        offset += uint32_t((data.size() + 3) / 4 * 4);
    }
    for (const auto &[tag, data] : tables) {
        out.append(data);
        while (out.size() % 4)
            out.append('\0');
    }
    // The sum has to run over the finished file with the adjustment field still zero, which
    // subset() sees to. The argument is computed before the field is overwritten.
    putU32(out, headAt + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

} // namespace

bool PdfFont::load(const QRawFont &raw)
{
    m_raw = raw;
    m_head = table("head");
    m_hhea = table("hhea");
    m_maxp = table("maxp");
    m_hmtx = table("hmtx");
    m_loca = table("loca");
    m_glyf = table("glyf");
    // These sizes cover the fixed offsets used later: up to byte 52 in head, 36 in hhea and 6 in
    // maxp. subset() also relies on this when it patches head.
    if (m_head.size() < 54 || m_hhea.size() < 36 || m_maxp.size() < 6 || m_hmtx.isEmpty() || m_loca.isEmpty() ||
        m_glyf.isEmpty())
        return false;
    // The lower bounds guard later arithmetic: m_upem is a divisor, and advance() subtracts 1 from
    // m_hMetrics.
    m_upem = std::max<int>(16, u16(m_head, 18));
    m_longLoca = u16(m_head, 50) != 0;
    m_numGlyphs = u16(m_maxp, 4);
    m_hMetrics = std::max<int>(1, u16(m_hhea, 34));
    // A glyph ends where the next one starts, so loca needs one entry more than there are glyphs:
    // 100 glyphs take 202 bytes in the short form, 404 in the long.
    if (m_loca.size() < (m_numGlyphs + 1) * (m_longLoca ? 4 : 2))
        return false;
    m_table.assign(kTableChars, -1);
    m_text.assign(size_t(m_numGlyphs), 0);
    return true;
}

uint16_t PdfFont::lookup(char32_t c) const
{
    QChar pair[2];
    int n = 0;
    if (c > 0xFFFF) {
        pair[0] = QChar::highSurrogate(c);
        pair[1] = QChar::lowSurrogate(c);
        n = 2;
    } else {
        pair[0] = QChar(char16_t(c));
        n = 1;
    }
    quint32 glyphs[2] = {0, 0};
    // On input this is the room in `glyphs`, on output the number of glyphs found.
    int count = 2;
    if (!m_raw.glyphIndexesForChars(pair, n, glyphs, &count) || count < 1)
        return 0;
    // A number outside the face's glyph count becomes 0, so results can index m_text and the
    // kept-glyph flags.
    return glyphs[0] < uint32_t(m_numGlyphs) ? uint16_t(glyphs[0]) : 0;
}

uint16_t PdfFont::glyph(char32_t c)
{
    uint16_t g;
    if (c < kTableChars) {
        int32_t &slot = m_table[c];
        // A result of 0 is cached as well, so a character the face lacks is looked up only once.
        if (slot < 0)
            slot = lookup(c);
        g = uint16_t(slot);
    } else {
        auto it = m_more.constFind(c);
        if (it == m_more.constEnd())
            it = m_more.insert(c, lookup(c));
        g = *it;
    }
    // Several characters may share a glyph; the first one stays, and toUnicode() maps the glyph
    // back to that one.
    if (g < m_text.size() && m_text[g] == 0)
        m_text[g] = c;
    return g;
}

int PdfFont::advance(uint16_t gid) const
{
    // Glyphs beyond the last full metric share its advance. With 3 metrics, glyph 10 reads record
    // 2, at byte 8; each record is an advance followed by a side bearing.
    const int i = std::min<int>(gid, m_hMetrics - 1);
    return u16(m_hmtx, qsizetype(i) * 4);
}

QByteArray PdfFont::postScriptName() const
{
    QByteArray name;
    // The "name" table's PostScript name is what viewers show; fall back to the family and style.
    const QByteArray t = table("name");
    const int count = u16(t, 2), strings = u16(t, 4);
    for (int i = 0; i < count && name.isEmpty(); ++i) {
        const qsizetype rec = 6 + qsizetype(i) * 12;
        const int platform = u16(t, rec), nameId = u16(t, rec + 6), len = u16(t, rec + 8), off = u16(t, rec + 10);
        // Name 6 is the PostScript name. Records reaching beyond the table are passed over.
        if (nameId != 6 || strings + off + len > t.size())
            continue;
        const QByteArray raw = t.mid(strings + off, len);
        if (platform == 1) {
            name = raw;
        } else if (platform == 3 || platform == 0) {
            // These platforms store big-endian UTF-16; taking the low byte of each unit is enough
            // for the ASCII characters kept below.
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                name += raw[k + 1];
        }
    }
    if (name.isEmpty())
        name = (m_raw.familyName() + m_raw.styleName()).toLatin1();
    // The result goes into a PDF name unescaped, so only letters, digits and hyphens stay.
    QByteArray clean;
    for (const char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            clean += c;
    return clean.isEmpty() ? QByteArray("Font") : clean;
}

// Where glyph `g` lies in the glyf table; an empty range when the face says nothing sound.
void PdfFont::glyphRange(int g, uint32_t &from, uint32_t &to) const
{
    if (m_longLoca) {
        from = u32(m_loca, qsizetype(g) * 4);
        to = u32(m_loca, qsizetype(g + 1) * 4);
    } else {
        // Short loca entries hold half the offset: a stored 50 means byte 100.
        from = uint32_t(u16(m_loca, qsizetype(g) * 2)) * 2;
        to = uint32_t(u16(m_loca, qsizetype(g + 1) * 2)) * 2;
    }
    if (to > uint32_t(m_glyf.size()) || from > to)
        from = to = 0;
}

// The used glyphs and, for a composite glyph, the glyphs it is put together from.
std::vector<bool> PdfFont::keptGlyphs() const
{
    std::vector<bool> keep(size_t(m_numGlyphs), false);
    std::vector<int> todo;
    keep[0] = true; // .notdef
    todo.push_back(0);
    for (size_t g = 0; g < m_text.size(); ++g)
        if (m_text[g] != 0 && !keep[g]) {
            // Marking before queueing puts each glyph on the list at most once, so composites that
            // refer to each other still end the loop.
            keep[g] = true;
            todo.push_back(int(g));
        }
    while (!todo.empty()) {
        const int g = todo.back();
        todo.pop_back();
        uint32_t from, to;
        glyphRange(g, from, to);
        // A glyph starts with a 10-byte header whose first field is the contour count; a negative
        // count marks a composite.
        if (to - from < 10 || qint16(u16(m_glyf, from)) >= 0)
            continue;
        qsizetype p = from + 10;
        for (int guard = 0; guard < 1000; ++guard) {
            const uint16_t flags = u16(m_glyf, p), component = u16(m_glyf, p + 2);
            if (component < m_numGlyphs && !keep[component]) {
                keep[component] = true;
                todo.push_back(component);
            }
            // A component record has no fixed length: flags and number take 4 bytes, the arguments
            // 4 or 2, and a scale adds 2, 4 or 8. Flags 0x0029 thus advance by 4 + 4 + 2 = 10, and
            // bit 0x0020 says another record follows.
            p += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                p += 2;
            else if (flags & 0x0040)
                p += 4;
            else if (flags & 0x0080)
                p += 8;
            if (!(flags & 0x0020) || p >= qsizetype(to))
                break;
        }
    }
    return keep;
}

QByteArray PdfFont::subset() const
{
    const std::vector<bool> keep = keptGlyphs();
    QByteArray glyf, loca;
    glyf.reserve(m_glyf.size() / 8);
    loca.reserve((m_numGlyphs + 1) * 4);
    for (int g = 0; g < m_numGlyphs; ++g) {
        // Every glyph gets an entry, and a dropped one is empty because the next offset equals its
        // own. If glyph 0 has 50 bytes, 1 is dropped and 2 is kept, the offsets are 0, 52, 52.
        // Numbering is thus unchanged, and maxp, hhea and hmtx can be copied as they are.
        appendU32(loca, uint32_t(glyf.size()));
        if (!keep[size_t(g)])
            continue;
        uint32_t from, to;
        glyphRange(g, from, to);
        glyf.append(m_glyf.constData() + from, to - from);
        while (glyf.size() % 4)
            glyf.append('\0');
    }
    appendU32(loca, uint32_t(glyf.size()));

    QByteArray head = m_head;
    putU32(head, 8, 0);  // checkSumAdjustment, set below
    putU16(head, 50, 1); // long offsets in the new loca
    std::map<QByteArray, QByteArray> tables = {{"head", head},   {"hhea", m_hhea}, {"maxp", m_maxp},
                                               {"hmtx", m_hmtx}, {"loca", loca},   {"glyf", glyf}};
    // The hinting programs, where the face has them, keep glyphs as the face meant them on small sizes.
    for (const char *tag : {"cvt ", "fpgm", "prep"}) {
        const QByteArray t = table(tag);
        if (!t.isEmpty())
            tables.emplace(QByteArray(tag), t);
    }
    return fontFile(tables);
}

QByteArray PdfFont::widths() const
{
    QByteArray out = "[";
    int run = -1; // the first glyph of the open run of consecutive glyphs
    // Consecutive used glyphs share one bracket. Glyphs 3, 4 and 7 with widths 500, 600 and 250
    // give 3 [500 600 ] and 7 [250 ]. Components kept only for composites get no entry, as the
    // text never shows them.
    for (int g = 0; g < int(m_text.size()); ++g) {
        const bool used = m_text[size_t(g)] != 0;
        if (used && run < 0) {
            run = g;
            out += QByteArray::number(g) + " [";
        }
        if (used)
            out += QByteArray::number(qRound(advance(uint16_t(g)) * 1000.0 / m_upem)) + ' ';
        if (!used && run >= 0) {
            out += "]\n";
            run = -1;
        }
    }
    if (run >= 0)
        out += "]";
    return out + "]";
}

QByteArray PdfFont::toUnicode() const
{
    QByteArray body;
    std::vector<int> used;
    for (int g = 0; g < int(m_text.size()); ++g)
        if (m_text[size_t(g)] != 0)
            used.push_back(g);
    // A bfchar block may hold at most 100 entries, so 250 glyphs make blocks of 100, 100 and 50.
    for (size_t i = 0; i < used.size(); i += 100) {
        const size_t end = std::min(used.size(), i + 100);
        body += QByteArray::number(qulonglong(end - i)) + " beginbfchar\n";
        for (size_t k = i; k < end; ++k)
            body += '<' + hex4(uint32_t(used[k])) + "> <" + utf16Hex(m_text[size_t(used[k])]) + ">\n";
        body += "endbfchar\n";
    }
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
           body + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QByteArray PdfFont::descriptor() const
{
    auto em = [this](int v) { return QByteArray::number(qRound(v * 1000.0 / m_upem)); };
    // These fields are signed. In a 2048-unit em a descent of -430 becomes -210; read unsigned it
    // would be a huge positive number.
    const int xMin = qint16(u16(m_head, 36)), yMin = qint16(u16(m_head, 38)), xMax = qint16(u16(m_head, 40)),
              yMax = qint16(u16(m_head, 42));
    const int ascent = qint16(u16(m_hhea, 4)), descent = qint16(u16(m_hhea, 6));
    const bool italic = m_raw.style() != QFont::StyleNormal;
    const bool bold = m_raw.weight() >= QFont::DemiBold;
    // Flags: nonsymbolic (32), italic (64).
    return "/Flags " + QByteArray::number(32 | (italic ? 64 : 0)) + " /FontBBox [" + em(xMin) + ' ' + em(yMin) + ' ' +
           em(xMax) + ' ' + em(yMax) + "] /ItalicAngle " + (italic ? "-12" : "0") + " /Ascent " + em(ascent) +
           " /Descent " + em(descent) + " /CapHeight " + em(ascent) + " /StemV " + (bold ? "120" : "80");
}

} // namespace fb::report
