// A band laid out on its own: its texts measured and wrapped, the items below a grown
// text moved down, and the whole turned into prepared items relative to its top.

#include "platform/report/LayoutEngine.h"

#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <qrencode.h>

namespace fb::report::detail {

namespace {

// Advances of the characters most texts are made of (Latin, Cyrillic) sit in a
// table; the rest in a hash. kShaped marks a character QTextLayout must measure.
constexpr size_t kTableChars = 0x800;
constexpr double kUnknown = -1, kShaped = -2, kBreakChar = -3;

double advanceOf(Metrics &m, QChar c)
{
    if (c == u'\n' || c == u'\r')
        return kBreakChar;
    if (c.isSurrogate() || c.isMark())
        return kShaped;
    return m.fm.horizontalAdvance(c);
}

// The width of a line from its characters' advances; kNeedsLayout when a character
// needs shaping (outside the basic plane, combining marks), so QTextLayout must measure;
// kHasBreak when the text holds a line break.
constexpr double kNeedsLayout = -1, kHasBreak = -2;
double quickWidth(Metrics &m, QStringView s)
{
    double *const table = m.table.data();
    double w = 0;
    bool shaped = false;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < kTableChars && table[u] >= 0) { // known, ordinary: the common case
            w += table[u];
            continue;
        }
        double a;
        if (u < kTableChars) {
            if (table[u] == kUnknown)
                table[u] = advanceOf(m, c);
            a = table[u];
        } else {
            auto it = m.advance.constFind(u);
            if (it == m.advance.constEnd())
                it = m.advance.insert(u, advanceOf(m, c));
            a = *it;
        }
        if (a == kBreakChar)
            return kHasBreak;
        if (a < 0) {
            shaped = true; // still looking for a break
            continue;
        }
        w += a;
    }
    return shaped ? kNeedsLayout : w;
}

bool hasBreak(const QString &text)
{
    for (const QChar c : text)
        if (c == u'\n' || c == u'\r')
            return true;
    return false;
}

double paragraphWidth(Metrics &m, const QString &p, bool wrapWords)
{
    return wrapWords && !p.isEmpty() ? quickWidth(m, p) : 0; // unused when not wrapping
}

// Read through a const view: a non-const back() would copy a shared string on every cell.
QString withoutTrailingSpace(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1].isSpace())
        --n;
    return n == s.size() ? s : s.left(n);
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// Breaks a paragraph of plain characters (their advances all in the table) into lines
// as QTextLayout would, without shaping: after blanks, after a hyphen inside a word,
// and inside a word only when the word alone is wider than the line. Blanks at a
// line's end hang beyond it.
void breakLines(const QString &p, Metrics &m, double room, QStringList &out)
{
    const qsizetype n = p.size();
    const QChar *s = p.constData();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype start = pos;
        qsizetype lastBreak = -1, end = n;
        double w = 0;
        for (qsizetype i = start; i < n; ++i) {
            const QChar c = s[i];
            const double a = quickWidth(m, QStringView(s + i, 1));
            if (c.isSpace()) {
                w += a;
                lastBreak = i + 1;
                continue;
            }
            if (w + a > room + kEps && i > start) {
                end = lastBreak > start ? lastBreak : i;
                break;
            }
            w += a;
            if (c == u'-' && i > start && i + 1 < n && isWordChar(s[i - 1]) && isWordChar(s[i + 1]))
                lastBreak = i + 1;
        }
        // A line never starts with the blanks that ended the previous one.
        qsizetype next = end;
        while (next < n && s[next].isSpace() && next > start)
            ++next;
        out << withoutTrailingSpace(p.mid(start, end - start));
        pos = next;
    }
}

// `quick` is the paragraph's quickWidth.
void wrapParagraph(const QString &p, double quick, Metrics &m, double widthMm, bool wrapWords, QStringList &out)
{
    if (!wrapWords || p.isEmpty()) {
        out << p;
        return;
    }
    // Most cells fit on one line; only those that do not are broken by QTextLayout.
    if (quick >= 0 && quick <= widthMm * kUnitsPerMm) {
        out << withoutTrailingSpace(p);
        return;
    }
    if (quick >= 0) {
        breakLines(p, m, widthMm * kUnitsPerMm, out);
        return;
    }
    const QFont &font = m.font;
    QTextLayout tl(p, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    tl.setTextOption(opt);
    tl.beginLayout();
    for (;;) {
        QTextLine line = tl.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, widthMm * kUnitsPerMm));
        out << withoutTrailingSpace(p.mid(line.textStart(), line.textLength()));
    }
    tl.endLayout();
}

// A figure: an amount, a count, a date or a phone number. It is read as a whole,
// so it is never broken over two lines.
bool isFigure(const QString &text)
{
    bool digit = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = true;
        else if (u != u' ' && u != u'.' && u != u',' && u != u'-' && u != u'+' && u != u'%' && u != 0x00A0 &&
                 u != u'(' && u != u')')
            return false;
    }
    return digit;
}

// A QR code of `text` as filled squares in `box`: the dark modules of each row joined
// into runs, and a run that repeats in the rows below into one rectangle, so that a
// viewer draws few shapes and no seams show between them.
void qrSquares(const QString &text, const QRectF &box, const PreparedItem &proto, std::vector<PreparedItem> &out)
{
    const double side = std::min(box.width(), box.height());
    if (text.isEmpty() || side <= 0)
        return;
    const QByteArray utf8 = text.toUtf8();
    QRinput *input = QRinput_new2(0, QR_ECLEVEL_M);
    if (!input)
        return;
    // Beyond ASCII the code says it holds UTF-8 (ECI 26), or readers take Cyrillic for Japanese.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    QRcode *code = nullptr;
    if ((ascii || QRinput_appendECIheader(input, 26) == 0) &&
        QRinput_append(input, QR_MODE_8, int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData())) ==
            0)
        code = QRcode_encodeInput(input);
    QRinput_free(input);
    if (!code)
        return;
    const int n = code->width;
    const double module = side / n;
    auto dark = [&](int x, int y) { return (code->data[size_t(y) * size_t(n) + size_t(x)] & 1) != 0; };
    std::vector<bool> done(size_t(n) * size_t(n), false);
    PreparedItem sq = proto;
    sq.kind = PreparedItem::Kind::Rect;
    sq.fill = proto.color;
    sq.penMm = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n;) {
            if (!dark(x, y) || done[size_t(y) * size_t(n) + size_t(x)]) {
                ++x;
                continue;
            }
            int w = 1;
            while (x + w < n && dark(x + w, y) && !done[size_t(y) * size_t(n) + size_t(x + w)])
                ++w;
            // The same run in the rows below, with dark modules just beyond neither end.
            auto sameRun = [&](int row) {
                for (int k = 0; k < w; ++k)
                    if (!dark(x + k, row) || done[size_t(row) * size_t(n) + size_t(x + k)])
                        return false;
                return (x == 0 || !dark(x - 1, row)) && (x + w == n || !dark(x + w, row));
            };
            int h = 1;
            while (y + h < n && sameRun(y + h))
                ++h;
            for (int r = y; r < y + h; ++r)
                for (int k = 0; k < w; ++k)
                    done[size_t(r) * size_t(n) + size_t(x + k)] = true;
            sq.rect = QRectF(box.left() + x * module, box.top() + y * module, w * module, h * module);
            out.push_back(sq);
            x += w;
        }
    }
    QRcode_free(code);
}

} // namespace

int LayoutEngine::fontIndex(const FontSpec &fontSpec)
{
    for (size_t i = 0; i < m_target->fonts.size(); ++i)
        if (m_target->fonts[i] == fontSpec)
            return int(i);
    m_target->fonts.push_back(fontSpec);
    return int(m_target->fonts.size() - 1);
}

Metrics &LayoutEngine::metrics(int font)
{
    while (m_metrics.size() <= size_t(font)) {
        const QFont f = layoutFont(m_target->fonts[m_metrics.size()]);
        const QFontMetricsF fm(f);
        m_metrics.push_back({f, fm.lineSpacing() / kUnitsPerMm, fm, std::vector<double>(kTableChars, kUnknown), {}});
    }
    return m_metrics[size_t(font)];
}

void LayoutEngine::wrap(const QString &text, Metrics &m, double widthMm, bool wrapWords, QStringList &out)
{
    out.clear();
    if (text.isEmpty())
        return;
    // Most cells have no line break: measured once, not split into paragraphs.
    const double quick = wrapWords ? quickWidth(m, text) : hasBreak(text) ? kHasBreak : 0;
    if (quick != kHasBreak) {
        wrapParagraph(text, quick, m, widthMm, wrapWords, out);
        return;
    }
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.remove(u'\r'); // a lone CR (a CR LF list joined by its LFs) breaks nothing
    if (t.isEmpty())
        return;
    const QStringList paragraphs = t.split(u'\n');
    for (const QString &p : paragraphs)
        wrapParagraph(p, paragraphWidth(m, p, wrapWords), m, widthMm, wrapWords, out);
}

QString LayoutEngine::pieceText(const TextPiece &p)
{
    if (!p.expr)
        return p.literal;
    if (!m_pagesCounted && isPlainPages(p) && p.expr->bind == ExprNode::Bind::Builtin) {
        m_pagesMarked = true;
        return QString(QChar(PagesMark));
    }
    // Most holes are a field shown as it is stored: read as text, it needs no QVariant.
    if (p.format.kind == ValueFormat::Kind::None && p.expr->op == ExprNode::Op::Name &&
        p.expr->bind == ExprNode::Bind::Field) {
        QString text;
        const int row = fieldRow(*p.expr);
        if (row >= 0 && m_in.sets[size_t(p.expr->bindSet)].set->textValue(row, p.expr->bindField, text))
            return text;
    }
    return formatValue(evaluate(*p.expr, *this), p.format);
}

QString LayoutEngine::itemText(const CompiledItem &ci)
{
    if (ci.pieces.size() == 1) // a text that is one hole needs no joining
        return pieceText(ci.pieces.front());
    QVarLengthArray<QString, 8> parts;
    qsizetype size = 0;
    for (const TextPiece &p : ci.pieces) {
        parts.push_back(pieceText(p));
        size += parts.back().size();
    }
    QString s;
    s.reserve(size);
    for (const QString &part : parts)
        s += part;
    return s;
}

// The lines of a text item; a text without holes is the same every time and is wrapped once.
// `figure` tells that the text is one figure, kept on one line.
void LayoutEngine::itemLines(const CompiledItem &ci, size_t slot, Metrics &m, double widthMm, QStringList &out,
                             bool &figure)
{
    figure = false;
    if (!ci.constant) {
        QString text = itemText(ci);
        if (isFigure(text)) {
            figure = true;
            out.clear();
            out << std::move(text);
            return;
        }
        wrap(text, m, widthMm, ci.src->wrap, out);
        return;
    }
    std::optional<QStringList> &cached = m_constLines[slot];
    if (!cached) {
        cached.emplace();
        wrap(itemText(ci), m, widthMm, ci.src->wrap, *cached);
    }
    out = *cached;
}

// A line that may not wrap and is wider than its cell never runs over its
// neighbour: a figure is printed smaller until it fits, as printed forms do; other
// text is printed up to a quarter smaller and then cut with an ellipsis.
void LayoutEngine::fitLine(QString &text, int &lineFont, double widthMm, bool figure)
{
    const double room = std::max(0.0, widthMm) * kUnitsPerMm;
    auto widthOf = [this](int font, const QString &line) {
        Metrics &m = metrics(font);
        const double w = quickWidth(m, line);
        return w >= 0 ? w : m.fm.horizontalAdvance(line);
    };
    const double w = widthOf(lineFont, text);
    if (w <= room + kEps || room <= 0)
        return;
    FontSpec shrunk = m_target->fonts[size_t(lineFont)];
    const double full = shrunk.sizePt;
    const double floorPt = figure ? 1.0 : std::max(1.0, full * 0.75);
    shrunk.sizePt = std::max(floorPt, std::floor(full * room / w * 10) / 10);
    int font = fontIndex(shrunk);
    // Widths do not scale exactly with the size (hinting): step down until it fits.
    while (widthOf(font, text) > room + kEps && shrunk.sizePt > floorPt) {
        shrunk.sizePt = std::max(floorPt, shrunk.sizePt - 0.1);
        font = fontIndex(shrunk);
    }
    lineFont = font;
    if (!figure && widthOf(font, text) > room + kEps)
        text = metrics(font).fm.elidedText(text, Qt::ElideRight, room);
}

// ----- a band laid out on its own

Instance LayoutEngine::layoutBand(int bandIndex)
{
    const CompiledBand &cb = m_in.compiled.bands[size_t(bandIndex)];
    m_aggKey = -1;
    if (m_level[size_t(bandIndex)] >= 0 && m_section)
        m_aggKey = m_groupStart[size_t(m_level[size_t(bandIndex)])];
    const int bandId = m_bandCounter++;
    const bool anyGrowth = measureItems(bandIndex);
    const double bandGrowth = anyGrowth ? shiftItems(cb) : 0;
    Instance inst;
    inst.height = cb.src->heightMm + bandGrowth;
    inst.items.reserve(cb.items.size());
    prepareItems(cb, bandId, bandGrowth, inst);
    return inst;
}

// Measures the band's items into m_laid; true when a wrapped text grows.
bool LayoutEngine::measureItems(int bandIndex)
{
    const CompiledBand &cb = m_in.compiled.bands[size_t(bandIndex)];
    const size_t n = cb.items.size();
    // Scratch kept between bands, so that a band's lines cost no allocation.
    if (m_laid.size() < n)
        m_laid.resize(n);
    const size_t firstSlot = m_itemSlot[size_t(bandIndex)];
    bool anyGrowth = false;
    for (size_t i = 0; i < n; ++i) {
        const CompiledItem &ci = cb.items[i];
        Laid &laid = m_laid[i];
        laid.height = ci.src->rect.height();
        laid.growth = laid.shift = 0;
        laid.font = 0;
        laid.lines.clear();
        if (ci.src->kind == TemplateItem::Kind::Text && measureText(ci, firstSlot + i, laid))
            anyGrowth = true;
    }
    return anyGrowth;
}

// A text's font and lines; true when it wraps onto more lines than its box holds and grows.
bool LayoutEngine::measureText(const CompiledItem &ci, size_t slot, Laid &laid)
{
    const TemplateItem &it = *ci.src;
    m_curLine = it.line;
    int &font = m_itemFont[slot];
    if (font < 0)
        font = fontIndex(it.font);
    laid.font = font;
    Metrics &m = metrics(laid.font);
    const double pad = it.border ? kPadMm : 0;
    bool figure = false;
    const double avail = it.rect.width() - 2 * pad;
    itemLines(ci, slot, m, avail, laid.lines, figure);
    if (laid.lines.size() == 1 && (figure || !it.wrap)) {
        fitLine(laid.lines.first(), laid.font, avail, figure);
    } else if (it.wrap) {
        const double need = laid.lines.size() * m.lineMm + 2 * pad;
        if (need > laid.height + kEps) {
            laid.growth = need - laid.height;
            laid.height = need;
            return true;
        }
    }
    return false;
}

// Items below a grown item move down with it; returns how much the band grows.
double LayoutEngine::shiftItems(const CompiledBand &cb)
{
    const size_t n = cb.items.size();
    std::vector<Laid> &laid = m_laid;
    for (size_t i = 0; i < n; ++i) {
        const QRectF &ri = cb.items[i].src->rect;
        const double top = std::min(ri.top(), ri.bottom());
        for (size_t j = 0; j < n; ++j) {
            if (j == i || laid[j].growth <= 0)
                continue;
            const QRectF &rj = cb.items[j].src->rect;
            if (rj.top() + rj.height() <= top + kEps && rj.top() < top)
                laid[i].shift = std::max(laid[i].shift, laid[j].shift + laid[j].growth);
        }
    }
    // Shifts may chain; a second round settles items below items that moved.
    double bandGrowth = 0;
    for (size_t i = 0; i < n; ++i) {
        const QRectF &ri = cb.items[i].src->rect;
        const double top = std::min(ri.top(), ri.bottom());
        for (size_t j = 0; j < n; ++j) {
            const QRectF &rj = cb.items[j].src->rect;
            if (j != i && laid[j].growth + laid[j].shift > 0 && rj.top() + rj.height() <= top + kEps && rj.top() < top)
                laid[i].shift = std::max(laid[i].shift, laid[j].shift + laid[j].growth);
        }
        bandGrowth = std::max(bandGrowth, laid[i].shift + laid[i].growth);
    }
    return bandGrowth;
}

// The measured items as prepared items of the band, each moved down by its shift.
void LayoutEngine::prepareItems(const CompiledBand &cb, int bandId, double bandGrowth, Instance &inst)
{
    const double heightMm = cb.src->heightMm;
    const double left = m_t.page.leftMm;
    for (size_t i = 0; i < cb.items.size(); ++i) {
        const CompiledItem &ci = cb.items[i];
        const TemplateItem &it = *ci.src;
        Laid &laid = m_laid[i];
        // Lines and frames that reach the band's bottom edge stretch with it (table rulings).
        const bool toBottom =
            it.kind != TemplateItem::Kind::Text && std::max(it.rect.top(), it.rect.bottom()) >= heightMm - kEps;
        PreparedItem p;
        p.band = bandId;
        p.cell = int(i);
        p.color = it.color;
        p.penMm = it.penMm;
        switch (it.kind) {
        case TemplateItem::Kind::Line:
            prepareLine(it, toBottom, laid.shift, bandGrowth, p, inst);
            break;
        case TemplateItem::Kind::Rect:
        case TemplateItem::Kind::Image:
            p.kind = it.kind == TemplateItem::Kind::Rect ? PreparedItem::Kind::Rect : PreparedItem::Kind::Image;
            p.fill = it.fill;
            p.rect = it.rect.translated(left, laid.shift);
            if (toBottom && it.kind == TemplateItem::Kind::Rect)
                p.rect.setBottom(p.rect.bottom() + bandGrowth - laid.shift);
            if (p.kind == PreparedItem::Kind::Image)
                p.image = imageIndex(ci.image);
            inst.items.push_back(p);
            break;
        case TemplateItem::Kind::Qr:
            m_curLine = it.line;
            qrSquares(itemText(ci), it.rect.translated(left, laid.shift), p, inst.items);
            inst.whole.push_back(it.rect.translated(left, laid.shift));
            break;
        case TemplateItem::Kind::Text:
            prepareText(it, laid, p, inst);
            break;
        }
    }
}

void LayoutEngine::prepareLine(const TemplateItem &it, bool toBottom, double shift, double bandGrowth, PreparedItem &p,
                               Instance &inst) const
{
    const double left = m_t.page.leftMm;
    p.kind = PreparedItem::Kind::Line;
    QPointF a = it.rect.topLeft(), z = it.rect.bottomRight();
    a += QPointF(left, shift);
    z += QPointF(left, shift);
    if (toBottom) {
        // A rule along the bottom moves down level; a ruling down to it stretches.
        const double more = bandGrowth - shift;
        if (qAbs(a.y() - z.y()) < kEps) {
            a.ry() += more;
            z.ry() += more;
        } else if (a.y() > z.y()) {
            a.ry() += more;
        } else {
            z.ry() += more;
        }
    }
    p.rect = QRectF(a, z);
    inst.items.push_back(p);
}

// A text's frame or fill, then a prepared item for each of its lines but the empty ones.
void LayoutEngine::prepareText(const TemplateItem &it, Laid &laid, PreparedItem &p, Instance &inst)
{
    QRectF box = it.rect.translated(m_t.page.leftMm, laid.shift);
    box.setHeight(laid.height);
    if (it.border || it.fill.isValid()) {
        PreparedItem frame = p;
        frame.kind = PreparedItem::Kind::Rect;
        frame.rect = box;
        frame.fill = it.fill;
        frame.penMm = it.border ? it.penMm : 0;
        inst.items.push_back(frame);
    }
    const double pad = it.border ? kPadMm : 0;
    const double lineMm = metrics(laid.font).lineMm;
    p.kind = PreparedItem::Kind::Text;
    p.font = laid.font;
    p.align = it.align;
    for (qsizetype k = 0; k < laid.lines.size(); ++k) {
        p.text = std::move(laid.lines[k]); // the lines are scratch
        p.rect = QRectF(box.left() + pad, box.top() + pad + double(k) * lineMm, box.width() - 2 * pad, lineMm);
        if (!p.text.isEmpty())
            inst.items.push_back(p);
    }
}

int LayoutEngine::imageIndex(int compiledImage)
{
    if (compiledImage < 0)
        return -1;
    auto it = m_imageMap.constFind(compiledImage);
    if (it != m_imageMap.constEnd())
        return *it;
    m_target->images.push_back(m_in.compiled.images[size_t(compiledImage)]);
    const int idx = int(m_target->images.size() - 1);
    m_imageMap.insert(compiledImage, idx);
    return idx;
}

} // namespace fb::report::detail
