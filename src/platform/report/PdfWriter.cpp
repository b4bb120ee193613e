#include "platform/report/PdfWriter.h"

#include "platform/report/PdfFont.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace fb::report {

namespace {

constexpr double kPt = 72.0 / 25.4; // points in a millimetre
// Pages are many and alike; the quickest deflate already takes most of their size away.
constexpr int kCompression = 1;
// Pages are drawn and packed by this many threads at most.
constexpr size_t kMostThreads = 8;

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// A number as PDF writes it, to a thousandth, without a trailing zero.
void num(QByteArray &out, double v)
{
    long long t = std::llround(v * 1000.0);
    if (t < 0) {
        out += '-';
        t = -t;
    }
    char buf[32];
    int n = 0;
    long long whole = t / 1000;
    int frac = int(t % 1000);
    char digits[24];
    int d = 0;
    do {
        digits[d++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (d > 0)
        buf[n++] = digits[--d];
    if (frac) {
        buf[n++] = '.';
        buf[n++] = char('0' + frac / 100);
        frac %= 100;
        if (frac) {
            buf[n++] = char('0' + frac / 10);
            frac %= 10;
            if (frac)
                buf[n++] = char('0' + frac);
        }
    }
    out.append(buf, n);
    out += ' ';
}

// A whole number and a blank.
void integer(QByteArray &out, long long v)
{
    char buf[24];
    int n = 0;
    const bool negative = v < 0;
    unsigned long long m = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        buf[n++] = char('0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (negative)
        out += '-';
    while (n > 0)
        out += buf[--n];
    out += ' ';
}

void color(QByteArray &out, const QColor &c, const char *op)
{
    num(out, c.redF());
    num(out, c.greenF());
    num(out, c.blueF());
    out += op;
    out += '\n';
}

QByteArray textString(const QString &s)
{
    // UTF-16 with its byte order mark: what a PDF reader shows Cyrillic from.
    QByteArray out = "<FEFF";
    static const char hex[] = "0123456789ABCDEF";
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(u >> shift) & 0xF];
    }
    return out + '>';
}

QByteArray deflate(const QByteArray &data)
{
    return qCompress(data, kCompression).mid(4); // without Qt's length prefix: a zlib stream
}

// Runs `job` for 0 .. n-1 on a few threads; returns when all are done.
void parallelFor(size_t n, const std::function<void(size_t)> &job)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < n; i = next++)
            job(i);
    };
    const size_t threads = std::min({n, size_t(std::max(1u, std::thread::hardware_concurrency())), kMostThreads});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
}

// The glyphs of `text` in `face` as hex, into `glyphs`; returns their advance in font units.
int glyphRun(const PdfFont &face, const QString &text, QByteArray &glyphs)
{
    static const char hex[] = "0123456789ABCDEF";
    glyphs.resize(0);
    int units = 0;
    const qsizetype n = text.size();
    const QChar *s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t ch = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        const uint16_t g = face.knownGlyph(ch);
        units += face.advance(g);
        const char h4[4] = {hex[g >> 12], hex[(g >> 8) & 0xF], hex[(g >> 4) & 0xF], hex[g & 0xF]};
        glyphs.append(h4, 4);
    }
    return units;
}

} // namespace

void PdfWriter::addPages(const PreparedReport &source, int first, int last)
{
    // Fonts and pictures only ever grow while a report is laid out: their numbers stay.
    m_report = &source;
    if (m_fontUses.size() < source.fonts.size())
        m_fontUses.resize(source.fonts.size());
    if (m_images.size() < source.images.size())
        m_images.resize(source.images.size(), 0);
    std::vector<PreparedPage> pages(size_t(std::max(0, last - first)));
    parallelFor(pages.size(), [&](size_t i) { pages[i] = source.page(first + int(i)); });
    writePages(pages);
    m_report = nullptr;
}

struct PdfWriter::FontUse {
    int face = -1;
    double sizePt = 10;   // as the PDF sets it
    double pixelMm = 3.5; // the em in millimetres
    double ascentMm = 3;  // from the top of the line to the baseline
    double underlineMm = 0, underlineWidthMm = 0;
    bool underline = false;
    bool fakeBold = false, fakeItalic = false; // the face lacks the weight or slant asked for
};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;

int PdfWriter::newObject()
{
    m_offsets.push_back(-1);
    return int(m_offsets.size());
}

void PdfWriter::beginObject(int obj)
{
    m_offsets[size_t(obj - 1)] = m_written + m_buf.size();
    m_buf += QByteArray::number(obj) + " 0 obj\n";
}

void PdfWriter::write(const QByteArray &bytes)
{
    m_buf += bytes;
    if (m_buf.size() > (1 << 20))
        flush();
}

void PdfWriter::flush()
{
    if (m_buf.isEmpty())
        return;
    if (m_file.write(m_buf) != m_buf.size())
        m_failed = true;
    m_written += m_buf.size();
    m_buf.clear();
}

void PdfWriter::writeStream(int obj, const QByteArray &data, const QByteArray &extraDict)
{
    const QByteArray packed = deflate(data);
    beginObject(obj);
    m_buf += "<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode " + extraDict + ">>\nstream\n";
    m_buf += packed;
    write("\nendstream\nendobj\n");
}

bool PdfWriter::open(const QString &path, const QString &title, QString *error)
{
    m_title = title;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = u8("Не удалось записать файл %1.").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    // Binary bytes in the comment tell transfer programs the file is not text.
    m_buf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    newObject(); // 1: catalogue
    m_pagesObj = newObject();
    m_resourcesObj = newObject();
    newObject(); // 4: document information
    return true;
}

const PdfWriter::FontUse &PdfWriter::fontUse(int font)
{
    std::unique_ptr<FontUse> &use = m_fontUses[size_t(font)];
    if (use)
        return *use;
    use = std::make_unique<FontUse>();
    const FontSpec &wanted = m_report->fonts[size_t(font)];
    const QFont qf = layoutFont(wanted);
    const QFontMetricsF fm(qf);
    // The layout measures in hundredths of a millimetre.
    use->pixelMm = qf.pixelSize() / 100.0;
    use->sizePt = use->pixelMm * kPt;
    use->ascentMm = fm.ascent() / 100.0;
    use->underline = wanted.underline;
    use->underlineMm = fm.underlinePos() / 100.0;
    use->underlineWidthMm = std::max(0.05, fm.lineWidth() / 100.0);
    QRawFont raw = QRawFont::fromFont(qf);
    auto faceOf = [this](const QRawFont &r) {
        const QString key = r.familyName() + u'|' + r.styleName();
        for (size_t i = 0; i < m_faces.size(); ++i)
            if (m_faces[i]->raw().familyName() + u'|' + m_faces[i]->raw().styleName() == key)
                return int(i);
        auto face = std::make_unique<PdfFont>();
        if (!face->load(r))
            return -1;
        m_faces.push_back(std::move(face));
        return int(m_faces.size() - 1);
    };
    use->face = faceOf(raw);
    if (use->face < 0) { // no TrueType outlines: DejaVu Sans, which the program ships with, stands in
        QFont fallback = qf;
        fallback.setFamilies({QStringLiteral("DejaVu Sans")});
        raw = QRawFont::fromFont(fallback);
        use->face = faceOf(raw);
    }
    use->fakeBold = wanted.bold && raw.weight() < QFont::DemiBold;
    use->fakeItalic = wanted.italic && raw.style() == QFont::StyleNormal;
    return *use;
}

int PdfWriter::imageObject(int image)
{
    int &obj = m_images[size_t(image)];
    if (obj)
        return obj;
    const QImage src = m_report->images[size_t(image)];
    obj = newObject();
    const QImage rgb = src.convertToFormat(QImage::Format_RGB888);
    QByteArray pixels;
    pixels.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    QByteArray dict = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(rgb.width()) + " /Height " +
                      QByteArray::number(rgb.height()) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true ";
    if (src.hasAlphaChannel()) {
        const QImage argb = src.convertToFormat(QImage::Format_ARGB32);
        QByteArray alpha;
        alpha.reserve(qsizetype(argb.width()) * argb.height());
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                alpha += char(qAlpha(line[x]));
        }
        const int mask = newObject();
        writeStream(mask, alpha,
                    "/Type /XObject /Subtype /Image /Width " + QByteArray::number(argb.width()) + " /Height " +
                        QByteArray::number(argb.height()) + " /ColorSpace /DeviceGray /BitsPerComponent 8 ");
        dict += "/SMask " + QByteArray::number(mask) + " 0 R ";
    }
    writeStream(obj, pixels, dict);
    return obj;
}

void PdfWriter::useGlyphs(const PreparedItem &p)
{
    const FontUse &f = fontUse(p.font);
    if (f.face < 0)
        return;
    PdfFont &face = *m_faces[size_t(f.face)];
    const qsizetype n = p.text.size();
    const QChar *s = p.text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t ch = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        face.glyph(ch);
    }
}

void PdfWriter::writePages(const std::vector<PreparedPage> &pages)
{
    // What pages share is settled first, in order: fonts, the glyphs they use, pictures,
    // and the page counts not known yet, each drawn later in an object of its own.
    std::vector<QHash<int, int>> later(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        const PreparedPage &page = pages[k];
        for (int item = 0; item < int(page.items.size()); ++item) {
            const PreparedItem &p = page.items[size_t(item)];
            if (p.kind == PreparedItem::Kind::Image && p.image >= 0 && p.image < int(m_report->images.size()) &&
                !m_report->images[size_t(p.image)].isNull()) {
                imageObject(p.image);
            } else if (p.kind == PreparedItem::Kind::Text && p.font >= 0 && p.font < int(m_fontUses.size())) {
                useGlyphs(p);
                if (p.text.contains(QChar(PagesMark))) {
                    const int obj = newObject();
                    later[k].insert(item, obj);
                    m_later.push_back({obj, p});
                }
            }
        }
    }
    // Then each page's drawing is written out and packed on its own, several at once.
    std::vector<QByteArray> streams(pages.size());
    parallelFor(pages.size(), [&](size_t i) { streams[i] = deflate(content(pages[i], later[i])); });
    for (size_t i = 0; i < pages.size(); ++i) {
        const int obj = newObject();
        beginObject(obj);
        m_buf += "<< /Length " + QByteArray::number(streams[i].size()) + " /Filter /FlateDecode >>\nstream\n";
        m_buf += streams[i];
        write("\nendstream\nendobj\n");
        writePage(pages[i].sizeMm, obj);
    }
}

QByteArray PdfWriter::content(const PreparedPage &page, const QHash<int, int> &later) const
{
    QByteArray c;
    c.reserve(48 * 1024);
    // The page is drawn in hundredths of a millimetre from its top left corner, as the
    // layout measures: whole numbers, short to write and to pack.
    c += "0 J 0 j " + QByteArray::number(kPt / 100, 'f', 9) + " 0 0 " + QByteArray::number(-kPt / 100, 'f', 9) + " 0 " +
         QByteArray::number(page.sizeMm.height() * kPt, 'f', 3) + " cm\n";
    draw(c, page.items, &later);
    return c;
}

// What a content stream has set so far, so that colours, the pen and the font are
// written only when they change.
struct PdfWriter::DrawState {
    explicit DrawState(QByteArray &out) : c(out) {}

    QByteArray &c;
    QColor stroke = Qt::black, fill = Qt::black;
    double lineWidth = -1;
    int renderMode = 0;
    int curFont = -1;
    double curSize = -1;
    QByteArray glyphs; // a line's glyphs, before its position is known

    // A length in hundredths of a millimetre, as the page is drawn.
    void u(double mm) { integer(c, std::llround(mm * 100)); }

    void setStroke(const QColor &col, double penMm)
    {
        if (col.rgb() != stroke.rgb()) {
            color(c, col, "RG");
            stroke = col;
        }
        if (penMm != lineWidth) {
            num(c, penMm * 100);
            c += "w\n";
            lineWidth = penMm;
        }
    }

    void setFill(const QColor &col)
    {
        if (col.rgb() != fill.rgb()) {
            color(c, col, "rg");
            fill = col;
        }
    }

    void line(const PreparedItem &p)
    {
        if (p.penMm <= 0)
            return;
        setStroke(p.color, p.penMm);
        u(p.rect.left());
        u(p.rect.top());
        c += "m ";
        u(p.rect.right());
        u(p.rect.bottom());
        c += "l S\n";
    }

    void rect(const PreparedItem &p)
    {
        const bool filled = p.fill.isValid();
        const bool framed = p.penMm > 0;
        if (!filled && !framed)
            return;
        if (filled)
            setFill(p.fill);
        if (framed)
            setStroke(p.color, p.penMm);
        const QRectF r = p.rect.normalized();
        u(r.left());
        u(r.top());
        u(r.width());
        u(r.height());
        c += filled && framed ? "re B\n" : filled ? "re f\n" : "re S\n";
    }

    // Font, size and rendering mode belong to the graphics state: set when they change.
    void setFont(const FontUse &f)
    {
        if (f.face != curFont || f.pixelMm != curSize) {
            c += "/F" + QByteArray::number(f.face) + ' ';
            num(c, f.pixelMm * 100);
            c += "Tf ";
            curFont = f.face;
            curSize = f.pixelMm;
        }
        if (int(f.fakeBold) * 2 != renderMode) {
            renderMode = f.fakeBold ? 2 : 0;
            c += renderMode ? "2 Tr " : "0 Tr ";
        }
    }

    // The text's colour, and the pen of a made-up bold, go before its text object at `at`.
    void setTextColours(const QColor &col, const FontUse &f, qsizetype at)
    {
        if (!f.fakeBold && col.rgb() == fill.rgb())
            return;
        QByteArray state;
        if (col.rgb() != fill.rgb()) {
            color(state, col, "rg");
            fill = col;
        }
        if (f.fakeBold && (col.rgb() != stroke.rgb() || lineWidth != f.pixelMm * 0.03)) {
            color(state, col, "RG");
            num(state, f.pixelMm * 3);
            state += "w\n";
            stroke = col;
            lineWidth = f.pixelMm * 0.03;
        }
        c.insert(at, state);
    }
};

void PdfWriter::draw(QByteArray &c, const std::vector<PreparedItem> &items, const QHash<int, int> *later) const
{
    DrawState st(c);
    for (int item = 0; item < int(items.size()); ++item) {
        const PreparedItem &p = items[size_t(item)];
        if (later) {
            const auto it = later->constFind(item);
            if (it != later->constEnd()) {
                c += "/Tx" + QByteArray::number(*it) + " Do\n";
                continue;
            }
        }
        switch (p.kind) {
        case PreparedItem::Kind::Line:
            st.line(p);
            break;
        case PreparedItem::Kind::Rect:
            st.rect(p);
            break;
        case PreparedItem::Kind::Image:
            drawImage(st, p);
            break;
        case PreparedItem::Kind::Text:
            drawText(st, p);
            break;
        }
    }
}

void PdfWriter::drawImage(DrawState &st, const PreparedItem &p) const
{
    if (p.image < 0 || p.image >= int(m_report->images.size()))
        return;
    const QImage &img = m_report->images[size_t(p.image)];
    if (img.isNull())
        return;
    QSizeF s = img.size();
    s.scale(p.rect.size(), Qt::KeepAspectRatio);
    const QRectF r(p.rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
    const int obj = m_images[size_t(p.image)];
    // An image fills the unit square upwards: flipped back, its top row at the top.
    st.c += "q ";
    st.u(r.width());
    st.c += "0 0 ";
    st.u(-r.height());
    st.u(r.left());
    st.u(r.bottom());
    st.c += "cm /Im" + QByteArray::number(obj) + " Do Q\n";
}

void PdfWriter::drawText(DrawState &st, const PreparedItem &p) const
{
    if (p.font < 0 || p.font >= int(m_fontUses.size()) || p.text.isEmpty())
        return;
    const FontUse &f = *m_fontUses[size_t(p.font)];
    if (f.face < 0)
        return;
    const PdfFont &face = *m_faces[size_t(f.face)];
    QByteArray &c = st.c;
    const qsizetype at = c.size();
    c += "BT ";
    st.setFont(f);
    c += f.fakeItalic ? "1 0 0.2 -1 " : "1 0 0 -1 ";
    // The position needs the line's width: the glyphs go to a scratch buffer first.
    const int units = glyphRun(face, p.text, st.glyphs);
    const double widthMm = units * f.pixelMm / face.unitsPerEm();
    double left = p.rect.left();
    if (p.align & Qt::AlignRight)
        left = p.rect.right() - widthMm;
    else if (p.align & Qt::AlignHCenter)
        left = p.rect.left() + (p.rect.width() - widthMm) / 2;
    const double base = p.rect.top() + f.ascentMm;
    st.u(left);
    st.u(base);
    c += "Tm <";
    c += st.glyphs;
    c += "> Tj ET\n";
    st.setTextColours(p.color, f, at);
    if (f.underline) {
        st.u(left);
        st.u(base + f.underlineMm - f.underlineWidthMm / 2);
        st.u(widthMm);
        st.u(f.underlineWidthMm);
        c += "re f\n";
    }
}

void PdfWriter::writePage(QSizeF sizeMm, int content)
{
    const int obj = newObject();
    beginObject(obj);
    QByteArray dict = "<< /Type /Page /Parent " + QByteArray::number(m_pagesObj) + " 0 R /MediaBox [0 0 ";
    num(dict, sizeMm.width() * kPt);
    num(dict, sizeMm.height() * kPt);
    dict += "] /Resources " + QByteArray::number(m_resourcesObj) + " 0 R /Contents " + QByteArray::number(content) +
            " 0 R >>\nendobj\n";
    write(dict);
    m_pageObjects.push_back(obj);
}

// A face cut down to the glyphs used, with its descriptor, widths and map back to
// Unicode; returns the font's object.
int PdfWriter::writeFont(const PdfFont &face)
{
    const QByteArray subset = face.subset();
    // A subset's name starts with six capitals of its own, so viewers tell it from the whole face.
    uint h = qHash(subset);
    QByteArray tag;
    for (int k = 0; k < 6; ++k) {
        tag += char('A' + h % 26);
        h /= 26;
    }
    const QByteArray name = '/' + tag + '+' + face.postScriptName();
    const int file = newObject(), descriptor = newObject(), cid = newObject(), unicode = newObject(),
              type0 = newObject();
    writeStream(file, subset, "/Length1 " + QByteArray::number(subset.size()) + ' ');
    beginObject(descriptor);
    write("<< /Type /FontDescriptor /FontName " + name + ' ' + face.descriptor() + " /FontFile2 " +
          QByteArray::number(file) + " 0 R >>\nendobj\n");
    beginObject(cid);
    write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
          QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + face.widths() + " >>\nendobj\n");
    writeStream(unicode, face.toUnicode());
    beginObject(type0);
    write("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H /DescendantFonts [" +
          QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(unicode) + " 0 R >>\nendobj\n");
    return type0;
}

bool PdfWriter::finish(const QString &pagesText, QString *error)
{
    // The page counts, now that they are known.
    for (Later &l : m_later)
        l.item.text.replace(QChar(PagesMark), pagesText);
    for (const Later &l : m_later)
        useGlyphs(l.item);
    QByteArray forms;
    for (const Later &l : m_later) {
        QByteArray c;
        draw(c, {l.item}, nullptr);
        writeStream(l.obj, c,
                    "/Type /XObject /Subtype /Form /BBox [-1000000 -1000000 1000000 1000000] /Resources " +
                        QByteArray::number(m_resourcesObj) + " 0 R ");
        forms += "/Tx" + QByteArray::number(l.obj) + ' ' + QByteArray::number(l.obj) + " 0 R ";
    }
    // Fonts last: only now is it known which glyphs the pages use.
    QByteArray fonts;
    for (size_t i = 0; i < m_faces.size(); ++i)
        fonts += "/F" + QByteArray::number(qulonglong(i)) + ' ' + QByteArray::number(writeFont(*m_faces[i])) + " 0 R ";
    QByteArray images = forms;
    for (const int obj : m_images)
        if (obj)
            images += "/Im" + QByteArray::number(obj) + ' ' + QByteArray::number(obj) + " 0 R ";
    beginObject(m_resourcesObj);
    write("<< /ProcSet [/PDF /Text /ImageC] /Font << " + fonts + ">> /XObject << " + images + ">> >>\nendobj\n");

    QByteArray kids;
    for (const int p : m_pageObjects)
        kids += QByteArray::number(p) + " 0 R ";
    beginObject(m_pagesObj);
    write("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(qulonglong(m_pageObjects.size())) +
          " >>\nendobj\n");
    beginObject(1);
    write("<< /Type /Catalog /Pages " + QByteArray::number(m_pagesObj) + " 0 R >>\nendobj\n");
    beginObject(4);
    write("<< /Title " + textString(m_title) + " /Creator (Fixbench) /Producer (Fixbench) >>\nendobj\n");

    const qint64 xref = m_written + m_buf.size();
    QByteArray table = "xref\n0 " + QByteArray::number(qulonglong(m_offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qint64 off : m_offsets) {
        table += QByteArray::number(std::max<qint64>(0, off)).rightJustified(10, '0');
        table += off < 0 ? " 00000 f \n" : " 00000 n \n";
    }
    table += "trailer\n<< /Size " + QByteArray::number(qulonglong(m_offsets.size()) + 1) +
             " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(table);
    flush();
    m_file.close();
    if (m_failed || m_file.error() != QFileDevice::NoError) {
        if (error)
            *error = u8("Не удалось записать файл %1.").arg(QFileInfo(m_file.fileName()).absoluteFilePath());
        return false;
    }
    return true;
}

} // namespace fb::report
