#pragma once

#include <QByteArray>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace fb::report {

// One TrueType face as a PDF embeds it: glyphs looked up by character, the glyphs
// used so far, and at the end the face cut down to those glyphs (glyph numbers
// kept, so the text needs no second encoding), its widths and the map from glyphs
// back to text.
class PdfFont {
public:
    // False when the face has no TrueType outlines to embed.
    bool load(const QRawFont &raw);
    const QRawFont &raw() const { return m_raw; }

    // The glyph of a character (0 when the face has none), marked as used.
    uint16_t glyph(char32_t c);
    // The glyph of a character glyph() has seen; only reads, so threads may share it.
    uint16_t knownGlyph(char32_t c) const
    {
        return c < m_table.size() ? uint16_t(std::max(0, m_table[c])) : m_more.value(c, 0);
    }
    // Advance of a glyph in font units.
    int advance(uint16_t gid) const;
    int unitsPerEm() const { return m_upem; }

    QByteArray postScriptName() const;
    // The face with only the used glyphs (and the parts they are built of) left in.
    QByteArray subset() const;
    // The CIDFont's /W array of the used glyphs, in thousandths of the em.
    QByteArray widths() const;
    // A ToUnicode CMap of the used glyphs.
    QByteArray toUnicode() const;
    // FontDescriptor entries (bounding box, ascent, descent, flags), in thousandths of the em.
    QByteArray descriptor() const;

private:
    QByteArray table(const char *tag) const { return m_raw.fontTable(tag); }
    uint16_t lookup(char32_t c) const;
    void glyphRange(int g, uint32_t &from, uint32_t &to) const;
    std::vector<bool> keptGlyphs() const;

    QRawFont m_raw;
    QByteArray m_head, m_hhea, m_maxp, m_hmtx, m_loca, m_glyf;
    int m_upem = 1000, m_numGlyphs = 0, m_hMetrics = 0;
    bool m_longLoca = false;
    std::vector<int32_t> m_table;     // characters below 0x800: glyph, -1 until looked up
    QHash<char32_t, uint16_t> m_more; // the others
    std::vector<char32_t> m_text;     // per glyph: the character it was first used for, 0 when unused
};

} // namespace fb::report
