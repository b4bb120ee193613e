/*
 * Converts report templates between XML bytes and the Template model. Reading is one forward pass
 * in which Reader goes from the root to bands to items, all its methods sharing one stream
 * position and one error slot. The first failure fills that slot and stops the loops, and
 * readTemplate hands the model over only when the slot stayed empty. Writing walks the model in a
 * fixed order, and many attributes are left out when they equal the value the reader would assume.
 * The defaults on the two sides therefore have to agree, and the report font has to precede the
 * bands that inherit it.
 */
#include "platform/report/Template.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

namespace fb::report {

namespace {

struct KindName {
    BandKind kind;
    const char *name;
};
// Serves both directions: readBand looks up a kind by name and bandKindName a name by kind. A
// BandKind without an entry here would be written as "detail", and its name would be refused on
// reading.
constexpr KindName kBandKinds[] = {{BandKind::Title, "title"},
                                   {BandKind::PageHeader, "pageHeader"},
                                   {BandKind::ColumnHeader, "columnHeader"},
                                   {BandKind::GroupHeader, "groupHeader"},
                                   {BandKind::Detail, "detail"},
                                   {BandKind::GroupFooter, "groupFooter"},
                                   {BandKind::Summary, "summary"},
                                   {BandKind::PageFooter, "pageFooter"}};

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Millimetres to three decimals, without trailing noughts, so a value reads back as it was written.
QString num(double v)
{
    // The fixed format always has a decimal point, and the loop stops there, so noughts of the
    // whole part survive: 12.5 goes "12.500" to "12.5", and 100 goes "100.000" to "100." to "100".
    QString s = QString::number(v, 'f', 3);
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    // A tiny negative value such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
    if (s == u"-0")
        s = QStringLiteral("0");
    return s;
}

// Reads one template per instance, since the stream is not rewound. Each read method for an
// element is entered with the stream on its start tag and, unless something failed, leaves it on
// the matching end tag; the loops over children rely on this to find the next sibling. Attributes
// belong to the current start tag, so they must be fetched before the stream moves on.
class Reader {
public:
    Reader(const QByteArray &xml, const QString &file) : m_xml(xml), m_file(file) {}

    bool read(Template &t, ReportMessage *error)
    {
        // Starts from the model's defaults, which missing attributes then keep. After a failure t
        // may be half filled.
        t = Template();
        bool seenRoot = false;
        // atEnd() is also true after an XML error, so malformed input ends the loop; the error
        // itself is picked up below.
        while (!m_xml.atEnd() && m_error.isEmpty()) {
            m_xml.readNext();
            // An external entity would be dropped from the text without a word (the
            // reader never fetches one): a template that names one is refused instead.
            if (m_xml.isDTD()) {
                // Only entities with a system or public identifier are refused; one whose value is
                // given inside the file has neither and passes.
                for (const QXmlStreamEntityDeclaration &e : m_xml.entityDeclarations()) {
                    if (!e.systemId().isEmpty() || !e.publicId().isEmpty()) {
                        fail(u8("шаблон ссылается на внешний объект XML «%1», такие шаблоны не загружаются")
                                 .arg(e.name().toString()));
                        // Leaves only the inner loop; the outer one stops because m_error is now
                        // set.
                        break;
                    }
                }
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            // readReport consumes everything inside the root, so a start element seen here stands
            // at the top level and must be the one report element.
            if (seenRoot || m_xml.name() != u"report") {
                fail(u8("ожидался элемент <report>, а не <%1>").arg(m_xml.name().toString()));
                break;
            }
            seenRoot = true;
            readReport(t);
        }
        // A message already recorded wins over the parser's. The parser's error is tested before
        // the missing root, so an empty or broken file is reported as bad XML.
        if (m_error.isEmpty() && m_xml.hasError())
            fail(u8("файл не является правильным XML: %1").arg(m_xml.errorString()));
        else if (m_error.isEmpty() && !seenRoot)
            fail(u8("в файле нет элемента <report>"));
        if (!m_error.isEmpty()) {
            if (error)
                *error = {m_file, m_line, m_error};
            return false;
        }
        return true;
    }

private:
    // Keeps the first failure only, because the helpers return a default and parsing runs on for a
    // while, which may raise follow-up errors. The line is where the stream stands at the time of
    // the call, so fail has to be called before reading further.
    void fail(const QString &text)
    {
        if (!m_error.isEmpty())
            return;
        m_error = text;
        m_line = int(m_xml.lineNumber());
        // A line of 0 in ReportMessage means "not tied to a line", so at least 1 is reported.
        if (m_line <= 0)
            m_line = 1;
    }

    // The default applies only when the attribute is missing; one that is present but empty comes
    // back empty. So version="" is refused, while number, flag and color treat empty as missing.
    QString attr(const char *name, const QString &def = {}) const
    {
        const auto a = m_xml.attributes();
        return a.hasAttribute(QLatin1String(name)) ? a.value(QLatin1String(name)).toString() : def;
    }
    // Accepts a dot as the decimal sign whatever the locale: "1.5" is read, "1,5" is refused. A
    // bad value records a failure and returns the default, so callers can go on computing with a
    // finite number.
    double number(const char *name, double def)
    {
        const QString s = attr(name);
        if (s.isEmpty())
            return def;
        bool ok = false;
        const double v = s.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < -10000 || v > 10000) {
            fail(u8("неверное число в атрибуте %1: «%2»").arg(QLatin1String(name), s));
            return def;
        }
        return v;
    }
    bool flag(const char *name, bool def)
    {
        const QString s = attr(name);
        if (s.isEmpty())
            return def;
        if (s == u"1" || s == u"true")
            return true;
        if (s == u"0" || s == u"false")
            return false;
        fail(u8("атрибут %1 должен быть 0 или 1, а не «%2»").arg(QLatin1String(name), s));
        return def;
    }
    // Takes the forms QColor knows, "#f0f0f0" as well as names like "red". After a failure the
    // returned colour is invalid.
    QColor color(const char *name, const QColor &def)
    {
        const QString s = attr(name);
        if (s.isEmpty())
            return def;
        const QColor c = QColor::fromString(s);
        if (!c.isValid())
            fail(u8("неверный цвет в атрибуте %1: «%2»").arg(QLatin1String(name), s));
        return c;
    }
    // f comes in holding the inherited font, and each missing attribute leaves its part alone. An
    // explicit bold="0" therefore switches off a bold that was inherited.
    void readFont(FontSpec &f)
    {
        f.families = attr("family", f.families);
        f.sizePt = number("size", f.sizePt);
        if (f.sizePt < 1 || f.sizePt > 200)
            fail(u8("размер шрифта должен быть от 1 до 200"));
        f.bold = flag("bold", f.bold);
        f.italic = flag("italic", f.italic);
        f.underline = flag("underline", f.underline);
    }

    // Children are handled in file order. Text items copy the report font at the moment they are
    // read, so a font element affects only the bands that come after it.
    void readReport(Template &t)
    {
        t.title = attr("title");
        const QString version = attr("version", QStringLiteral("1"));
        if (version != u"1") {
            fail(u8("версия шаблона %1 не поддерживается").arg(version));
            return;
        }
        // Turns false at the report's end tag and also on an XML error, which read() then reports.
        while (m_error.isEmpty() && m_xml.readNextStartElement()) {
            const auto name = m_xml.name();
            if (name == u"page") {
                PageSetup &p = t.page;
                p.widthMm = number("width", p.widthMm);
                p.heightMm = number("height", p.heightMm);
                p.leftMm = number("left", p.leftMm);
                p.topMm = number("top", p.topMm);
                p.rightMm = number("right", p.rightMm);
                p.bottomMm = number("bottom", p.bottomMm);
                const QString o = attr("orientation", QStringLiteral("portrait"));
                if (o != u"portrait" && o != u"landscape")
                    fail(u8("ориентация должна быть portrait или landscape"));
                // Only recorded: width and height are not swapped, so a landscape A4 has to come
                // with width 297.
                p.landscape = o == u"landscape";
                // The margins must leave more than 10 mm in each direction: on a sheet 100 mm
                // wide, 45 + 45 is refused and 45 + 44 passes.
                if (p.widthMm < 20 || p.heightMm < 20 || p.leftMm < 0 || p.topMm < 0 || p.rightMm < 0 ||
                    p.bottomMm < 0 || p.leftMm + p.rightMm >= p.widthMm - 10 || p.topMm + p.bottomMm >= p.heightMm - 10)
                    fail(u8("размеры страницы или поля неверны"));
                // Moves to the end tag, ignoring any children, so the loop finds the next sibling.
                m_xml.skipCurrentElement();
            } else if (name == u"font") {
                readFont(t.font);
                m_xml.skipCurrentElement();
            } else if (name == u"band") {
                t.bands.push_back(readBand(t));
            } else {
                // The unknown element is not skipped, as the failure ends the loop.
                fail(u8("неизвестный элемент <%1>").arg(name.toString()));
            }
        }
    }

    TemplateBand readBand(const Template &t)
    {
        TemplateBand b;
        // Taken before the items are read, since they move the stream further down the file.
        b.line = int(m_xml.lineNumber());
        const QString kind = attr("kind");
        bool known = false;
        // When no name matches, the kind stays Detail and the failure below is recorded.
        for (const auto &k : kBandKinds) {
            if (kind == QLatin1String(k.name)) {
                b.kind = k.kind;
                known = true;
            }
        }
        if (!known)
            fail(u8("неизвестный вид полосы «%1»").arg(kind));
        b.heightMm = number("height", b.heightMm);
        if (b.heightMm < 0 || b.heightMm > 1000)
            fail(u8("неверная высота полосы"));
        b.dataSet = attr("dataset");
        b.group = attr("group");
        b.condition = attr("condition");
        b.newPage = flag("newPage", false);
        // A condition of blanks alone counts as missing. Its syntax is not looked at here.
        if (b.kind == BandKind::GroupHeader && b.condition.trimmed().isEmpty())
            fail(u8("у заголовка группы нет условия (condition)"));
        while (m_error.isEmpty() && m_xml.readNextStartElement())
            b.items.push_back(readItem(t));
        return b;
    }

    // The template is needed only for the report font that text items inherit.
    TemplateItem readItem(const Template &t)
    {
        TemplateItem it;
        it.line = int(m_xml.lineNumber());
        // A view into the stream's current token, good only until the stream moves, so each branch
        // compares it before reading on.
        const auto name = m_xml.name();
        if (name == u"line") {
            it.kind = TemplateItem::Kind::Line;
            // Built from two corners, so a line drawn right to left or upwards has a negative
            // width or height. That is legal for lines, which is why they return before the check
            // on negative sizes.
            it.rect = QRectF(QPointF(number("x1", 0), number("y1", 0)), QPointF(number("x2", 0), number("y2", 0)));
            it.penMm = number("pen", it.penMm);
            it.color = color("color", it.color);
            m_xml.skipCurrentElement();
            return it;
        }
        if (name == u"qr") {
            it.kind = TemplateItem::Kind::Qr;
            const double size = number("size", 20);
            if (size <= 0 || size > 1000)
                fail(u8("неверный размер QR-кода"));
            // One size serves as width and height, which keeps the box square.
            it.rect = QRectF(number("x", 0), number("y", 0), size, size);
            it.color = color("color", it.color);
            // Reading the text leaves the stream on the end tag, so no skipCurrentElement is
            // needed. It is left out after a failure, since the loops are about to stop.
            if (m_error.isEmpty())
                it.text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (m_xml.hasError())
                fail(u8("в тексте не может быть вложенных элементов"));
            return it;
        }
        // Shared by rectangles, pictures and texts; without width and height the box is 10 by 5
        // mm.
        it.rect = QRectF(number("x", 0), number("y", 0), number("width", 10), number("height", 5));
        if (it.rect.width() < 0 || it.rect.height() < 0)
            fail(u8("ширина и высота не могут быть отрицательными"));
        if (name == u"rect") {
            it.kind = TemplateItem::Kind::Rect;
            it.penMm = number("pen", it.penMm);
            it.color = color("color", it.color);
            it.fill = color("fill", QColor());
            m_xml.skipCurrentElement();
        } else if (name == u"image") {
            it.kind = TemplateItem::Kind::Image;
            const QString data = m_xml.readElementText();
            // Strict decoding returns an empty array on a bad character, so an empty result from
            // data that is not blank means the decoding failed. An empty image element is accepted
            // and leaves the picture empty.
            it.image = QByteArray::fromBase64(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (it.image.isEmpty() && !data.trimmed().isEmpty()) {
                // Line breaks inside the base64 are allowed; anything else is not.
                QString compact = data;
                compact.remove(QRegularExpression(QStringLiteral("\\s")));
                it.image = QByteArray::fromBase64(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (it.image.isEmpty())
                    fail(u8("картинка не в base64"));
            }
        } else if (name == u"text") {
            it.kind = TemplateItem::Kind::Text;
            // The copy comes first and the item's attributes are laid over it: a report font of 10
            // pt and an item with only bold="1" give 10 pt bold.
            it.font = t.font;
            readFont(it.font);
            const QString align = attr("align", QStringLiteral("left"));
            if (align == u"left")
                it.align = Qt::AlignLeft;
            else if (align == u"center")
                it.align = Qt::AlignHCenter;
            else if (align == u"right")
                it.align = Qt::AlignRight;
            else
                fail(u8("выравнивание должно быть left, center или right"));
            it.wrap = flag("wrap", true);
            it.border = flag("border", false);
            it.penMm = number("pen", it.penMm);
            it.color = color("color", it.color);
            it.fill = color("fill", QColor());
            // Comes after all the attributes, because reading the text moves the stream off the
            // start tag that holds them.
            if (m_error.isEmpty())
                it.text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            if (m_xml.hasError())
                fail(u8("в тексте не может быть вложенных элементов"));
        } else {
            fail(u8("неизвестный элемент <%1>").arg(name.toString()));
        }
        return it;
    }

    QXmlStreamReader m_xml;
    QString m_file;
    // Empty means no failure so far; the loops and the final result all test this.
    QString m_error;
    int m_line = 0;
};

// Counterpart of readFont: writes only what differs from base. With a bold base and a plain item
// it writes bold="0", without which the item would turn bold when read back.
void writeFontAttrs(QXmlStreamWriter &w, const FontSpec &f, const FontSpec &base)
{
    if (f.families != base.families)
        w.writeAttribute(QStringLiteral("family"), f.families);
    if (f.sizePt != base.sizePt)
        w.writeAttribute(QStringLiteral("size"), num(f.sizePt));
    if (f.bold != base.bold)
        w.writeAttribute(QStringLiteral("bold"), f.bold ? QStringLiteral("1") : QStringLiteral("0"));
    if (f.italic != base.italic)
        w.writeAttribute(QStringLiteral("italic"), f.italic ? QStringLiteral("1") : QStringLiteral("0"));
    if (f.underline != base.underline)
        w.writeAttribute(QStringLiteral("underline"), f.underline ? QStringLiteral("1") : QStringLiteral("0"));
}

// An opaque colour gives "#rrggbb", any other "#aarrggbb"; color() in Reader understands both, so
// transparency survives a round trip.
QString colorText(const QColor &c)
{
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// The XML writer accepts attributes only between an element's start and its content, so box() and
// pen() are called right after the element is opened and before any characters.
void writeItem(QXmlStreamWriter &w, const TemplateItem &it, const Template &t)
{
    auto box = [&] {
        w.writeAttribute(QStringLiteral("x"), num(it.rect.x()));
        w.writeAttribute(QStringLiteral("y"), num(it.rect.y()));
        w.writeAttribute(QStringLiteral("width"), num(it.rect.width()));
        w.writeAttribute(QStringLiteral("height"), num(it.rect.height()));
    };
    // Compares with a fresh TemplateItem, the same source from which readItem takes its defaults,
    // so a left-out attribute reads back as the same value.
    auto pen = [&] {
        if (it.penMm != TemplateItem().penMm)
            w.writeAttribute(QStringLiteral("pen"), num(it.penMm));
        if (it.color != QColor(Qt::black))
            w.writeAttribute(QStringLiteral("color"), colorText(it.color));
    };
    switch (it.kind) {
    case TemplateItem::Kind::Line:
        w.writeEmptyElement(QStringLiteral("line"));
        w.writeAttribute(QStringLiteral("x1"), num(it.rect.left()));
        w.writeAttribute(QStringLiteral("y1"), num(it.rect.top()));
        // For a QRectF, right() and bottom() are exactly the second corner, so a line with a
        // negative width keeps its direction.
        w.writeAttribute(QStringLiteral("x2"), num(it.rect.right()));
        w.writeAttribute(QStringLiteral("y2"), num(it.rect.bottom()));
        pen();
        break;
    case TemplateItem::Kind::Rect:
        w.writeEmptyElement(QStringLiteral("rect"));
        box();
        pen();
        if (it.fill.isValid())
            w.writeAttribute(QStringLiteral("fill"), colorText(it.fill));
        break;
    case TemplateItem::Kind::Image:
        w.writeStartElement(QStringLiteral("image"));
        box();
        w.writeCharacters(QString::fromLatin1(it.image.toBase64()));
        w.writeEndElement();
        break;
    case TemplateItem::Kind::Qr:
        w.writeStartElement(QStringLiteral("qr"));
        w.writeAttribute(QStringLiteral("x"), num(it.rect.x()));
        w.writeAttribute(QStringLiteral("y"), num(it.rect.y()));
        // The format has a single size, so a box that is not square shrinks to its shorter side:
        // 30 by 20 is written as 20.
        w.writeAttribute(QStringLiteral("size"), num(std::min(it.rect.width(), it.rect.height())));
        if (it.color != QColor(Qt::black))
            w.writeAttribute(QStringLiteral("color"), colorText(it.color));
        w.writeCharacters(it.text);
        w.writeEndElement();
        break;
    case TemplateItem::Kind::Text:
        w.writeStartElement(QStringLiteral("text"));
        box();
        writeFontAttrs(w, it.font, t.font);
        // Left is what readItem assumes without the attribute, so it is not written; wrap and
        // border below follow the same rule.
        if (it.align & Qt::AlignHCenter)
            w.writeAttribute(QStringLiteral("align"), QStringLiteral("center"));
        else if (it.align & Qt::AlignRight)
            w.writeAttribute(QStringLiteral("align"), QStringLiteral("right"));
        if (!it.wrap)
            w.writeAttribute(QStringLiteral("wrap"), QStringLiteral("0"));
        if (it.border)
            w.writeAttribute(QStringLiteral("border"), QStringLiteral("1"));
        pen();
        if (it.fill.isValid())
            w.writeAttribute(QStringLiteral("fill"), colorText(it.fill));
        // The writer escapes markup characters, so text holding "<" or "&" reads back unchanged.
        w.writeCharacters(it.text);
        w.writeEndElement();
        break;
    }
}

} // namespace

const char *bandKindName(BandKind kind)
{
    for (const auto &k : kBandKinds)
        if (k.kind == kind)
            return k.name;
    // Reached only by a value missing from the table.
    return "detail";
}

bool readTemplate(const QByteArray &xml, const QString &fileName, Template &out, ReportMessage *error)
{
    Reader r(xml, fileName);
    // Parsed into a local first, so a failed read leaves the caller's out untouched.
    Template t;
    if (!r.read(t, error))
        return false;
    out = std::move(t);
    return true;
}

QByteArray writeTemplate(const Template &t)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    if (!t.title.isEmpty())
        w.writeAttribute(QStringLiteral("title"), t.title);

    // The page is written in full, even where it equals the defaults.
    const PageSetup &p = t.page;
    w.writeEmptyElement(QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("width"), num(p.widthMm));
    w.writeAttribute(QStringLiteral("height"), num(p.heightMm));
    w.writeAttribute(QStringLiteral("left"), num(p.leftMm));
    w.writeAttribute(QStringLiteral("top"), num(p.topMm));
    w.writeAttribute(QStringLiteral("right"), num(p.rightMm));
    w.writeAttribute(QStringLiteral("bottom"), num(p.bottomMm));
    w.writeAttribute(QStringLiteral("orientation"),
                     p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));

    // Must stand before the bands, whose text items write only their differences from this font
    // and inherit it as they are read.
    w.writeEmptyElement(QStringLiteral("font"));
    w.writeAttribute(QStringLiteral("family"), t.font.families);
    w.writeAttribute(QStringLiteral("size"), num(t.font.sizePt));
    // Family and size are already written above. The base repeats them so that they compare equal,
    // leaving only bold, italic or underline to be added when switched on.
    writeFontAttrs(w, t.font, FontSpec{t.font.families, t.font.sizePt, false, false, false});

    for (const TemplateBand &b : t.bands) {
        w.writeStartElement(QStringLiteral("band"));
        w.writeAttribute(QStringLiteral("kind"), QLatin1String(bandKindName(b.kind)));
        w.writeAttribute(QStringLiteral("height"), num(b.heightMm));
        // Empty names and a false newPage are left out, as readBand gives the same values when the
        // attributes are missing.
        if (!b.dataSet.isEmpty())
            w.writeAttribute(QStringLiteral("dataset"), b.dataSet);
        if (!b.group.isEmpty())
            w.writeAttribute(QStringLiteral("group"), b.group);
        if (!b.condition.isEmpty())
            w.writeAttribute(QStringLiteral("condition"), b.condition);
        if (b.newPage)
            w.writeAttribute(QStringLiteral("newPage"), QStringLiteral("1"));
        for (const TemplateItem &it : b.items)
            writeItem(w, it, t);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace fb::report
