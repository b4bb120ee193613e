/*
 * Turns a prepared report into PDF, plain text, HTML or CSV. Control starts in exportTo: PDF and
 * the program's own format write their files themselves, while the other three are built whole in
 * memory, encoded as UTF-8 and saved in one go. Text and HTML walk the report page by page and
 * place items by their millimetre rectangles. CSV prefers the attached data set and falls back to
 * the printed text, regrouped by band and cell. The caller can get the format from the file
 * extension through formatForFile.
 */
#include "platform/report/ReportExport.h"

#include "platform/dataset/Money.h"
#include "platform/report/DataSet.h"
#include "platform/report/PdfWriter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <climits>
#include <cmath>

namespace fb::report {

namespace {

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

// Returns pointers into page.items, so the page must outlive the result and its items must not be
// added to or removed meanwhile.
std::vector<const PreparedItem *> textsOf(const PreparedPage &page)
{
    std::vector<const PreparedItem *> t;
    for (const PreparedItem &p : page.items)
        if (p.kind == PreparedItem::Kind::Text)
            t.push_back(&p);
    return t;
}

// QString::number ignores the user's locale, so the decimal sign is the dot CSS needs: 7.5 gives
// "7.50mm".
QString mm(double v)
{
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

// Gives "#rrggbb"; any transparency of the colour is dropped.
QString cssColor(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

bool exportPdf(const PreparedReport &report, const QString &path, QString *error)
{
    PdfWriter writer;
    if (!writer.open(path, report.title, error))
        return false;
    // A few dozen pages at a time: drawn together, without holding the whole report unpacked.
    constexpr int batch = 64;
    // The end of one batch is the start of the next: 150 pages go as 0 to 64, 64 to 128 and 128 to
    // 150. A report without pages skips the loop.
    for (int first = 0; first < report.pageCount(); first += batch)
        writer.addPages(report, first, std::min(report.pageCount(), first + batch));
    return writer.finish(report.pagesText(), error);
}

QString toPlainText(const PreparedReport &report)
{
    // About the width of a character of 10 pt type, so columns land where they stand on paper.
    constexpr double charMm = 2.0;
    QStringList pages;
    for (int pageNo = 0; pageNo < report.pageCount(); ++pageNo) {
        // Kept as a named local because texts and row hold pointers into it until the page is
        // finished.
        const PreparedPage page = report.page(pageNo);
        auto texts = textsOf(page);
        // Stable, so items with equal tops keep the order they have on the page.
        std::stable_sort(texts.begin(), texts.end(),
                         [](const PreparedItem *a, const PreparedItem *b) { return a->rect.top() < b->rect.top(); });
        QStringList lines;
        size_t i = 0;
        while (i < texts.size()) {
            // One printed row: items whose tops lie within a millimetre of the first.
            const double top = texts[i]->rect.top();
            std::vector<const PreparedItem *> row;
            // The distance is measured from the row's first item, not from the previous one: tops
            // 10.0, 10.6 and 11.2 give a row of two and then a new row. The first item always
            // passes the test, so the outer loop moves on.
            while (i < texts.size() && texts[i]->rect.top() < top + 1.0)
                row.push_back(texts[i++]);
            std::stable_sort(row.begin(), row.end(), [](const PreparedItem *a, const PreparedItem *b) {
                return a->rect.left() < b->rect.left();
            });
            QString line;
            for (const PreparedItem *p : row) {
                // The column comes from the edge that the alignment holds fixed. A left edge at 30
                // mm starts at column 15; five characters ending at 60 mm start at 30 - 5 = 25;
                // seven characters centred on 50 mm start at 25 - 3 = 22.
                int col = int(std::lround(p->rect.left() / charMm));
                if (p->align & Qt::AlignRight)
                    col = int(std::lround(p->rect.right() / charMm)) - int(p->text.size());
                else if (p->align & Qt::AlignHCenter)
                    col = int(std::lround(p->rect.center().x() / charMm)) - int(p->text.size() / 2);
                // Text that would overlap its neighbour is pushed right, with at least one blank
                // between them, rather than written over it. On an empty line the minimum is 0,
                // which also catches a negative column from a long right-aligned or centred text.
                const int minCol = int(line.size()) + (line.isEmpty() ? 0 : 1);
                col = std::max(col, minCol);
                // The count cannot be negative, since col was just raised to at least the line's
                // length.
                line += QString(col - int(line.size()), u' ');
                line += p->text;
            }
            lines << line;
        }
        // The left margin is the paper's, not the text's.
        int indent = INT_MAX;
        // Finds the smallest indent among the lines that hold something other than blanks; a blank
        // line must not pull it down.
        for (const QString &l : lines) {
            int k = 0;
            while (k < l.size() && l[k] == u' ')
                ++k;
            if (k < l.size())
                indent = std::min(indent, k);
        }
        // No line had visible text, so there is nothing to strip.
        if (indent == INT_MAX)
            indent = 0;
        // A blank line may be shorter than the indent; mid() then gives an empty string.
        for (QString &l : lines)
            l = l.mid(indent);
        // Each page ends in a line break and the form feed stands only between pages, so a page
        // without text still counts as one.
        pages << lines.join(u'\n') + u'\n';
    }
    return pages.join(u'\f');
}

// Appends to one string: the style sheet, then a block per page holding first the drawing and then
// the pictures and texts. The order matters, because positioned elements that come later are
// painted over earlier ones.
QString toHtml(const PreparedReport &report)
{
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
         report.title.toHtmlEscaped() + QStringLiteral("</title>\n<style>\n") +
         QStringLiteral("body { background: #808080; margin: 0; padding: 5mm 0; }\n"
                        ".page { position: relative; background: #fff; margin: 0 auto 5mm auto; overflow: hidden; }\n"
                        ".page span { position: absolute; white-space: pre; line-height: 1; }\n"
                        ".page svg, .page img { position: absolute; }\n"
                        "@media print { body { background: none; padding: 0; } .page { margin: 0; "
                        "page-break-after: always; } }\n</style>\n</head>\n<body>\n");
    for (int pageNo = 0; pageNo < report.pageCount(); ++pageNo) {
        const PreparedPage page = report.page(pageNo);
        const QSizeF s = page.sizeMm;
        h += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n").arg(mm(s.width()), mm(s.height()));
        // Lines and frames on one drawing in millimetres, under the text.
        h += QStringLiteral("<svg style=\"left:0;top:0\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 %4\">\n")
                 .arg(mm(s.width()), mm(s.height()), QString::number(s.width()), QString::number(s.height()));
        for (const PreparedItem &p : page.items) {
            // A pen of zero or less means no outline, so a rectangle can be a fill alone.
            const QString stroke = p.penMm > 0 ? QStringLiteral("stroke=\"%1\" stroke-width=\"%2\"")
                                                     .arg(cssColor(p.color), QString::number(p.penMm))
                                               : QStringLiteral("stroke=\"none\"");
            if (p.kind == PreparedItem::Kind::Line)
                h += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" %5/>\n")
                         .arg(p.rect.left())
                         .arg(p.rect.top())
                         .arg(p.rect.right())
                         .arg(p.rect.bottom())
                         .arg(stroke);
            else if (p.kind == PreparedItem::Kind::Rect)
                h += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\" %6/>\n")
                         .arg(p.rect.left())
                         .arg(p.rect.top())
                         .arg(p.rect.width())
                         .arg(p.rect.height())
                         .arg(p.fill.isValid() ? cssColor(p.fill) : QStringLiteral("none"))
                         .arg(stroke);
        }
        h += QStringLiteral("</svg>\n");
        // Second pass over the same items, for what lies above the drawing. Pictures and texts
        // keep their relative order.
        for (const PreparedItem &p : page.items) {
            // An image index outside the report's list leaves the picture out.
            if (p.kind == PreparedItem::Kind::Image && p.image >= 0 && p.image < int(report.images.size())) {
                // The picture is encoded to PNG in memory and put into the page as base64, so the
                // HTML needs no files beside it.
                QByteArray png;
                QBuffer buf(&png);
                buf.open(QIODevice::WriteOnly);
                report.images[size_t(p.image)].save(&buf, "PNG");
                h += QStringLiteral("<img style=\"left:%1;top:%2;width:%3;height:%4;object-fit:contain\" "
                                    "src=\"data:image/png;base64,%5\" alt=\"\">\n")
                         .arg(mm(p.rect.left()), mm(p.rect.top()), mm(p.rect.width()), mm(p.rect.height()),
                              QString::fromLatin1(png.toBase64()));
            } else if (p.kind == PreparedItem::Kind::Text) {
                // An index outside the font list falls back to a default FontSpec instead of
                // reading past the end.
                const FontSpec f =
                    p.font >= 0 && p.font < int(report.fonts.size()) ? report.fonts[size_t(p.font)] : FontSpec();
                // The families are escaped because a double quote in them would end the style
                // attribute.
                QString style = QStringLiteral("left:%1;top:%2;width:%3;font-family:%4,'DejaVu Sans',sans-serif;"
                                               "font-size:%5pt")
                                    .arg(mm(p.rect.left()), mm(p.rect.top()), mm(p.rect.width()),
                                         f.families.toHtmlEscaped(), QString::number(f.sizePt));
                if (f.bold)
                    style += QStringLiteral(";font-weight:bold");
                if (f.italic)
                    style += QStringLiteral(";font-style:italic");
                if (f.underline)
                    style += QStringLiteral(";text-decoration:underline");
                // Left alignment is what the browser does anyway, so it is not written; the same
                // goes for black text below.
                if (p.align & Qt::AlignRight)
                    style += QStringLiteral(";text-align:right");
                else if (p.align & Qt::AlignHCenter)
                    style += QStringLiteral(";text-align:center");
                if (p.color != QColor(Qt::black))
                    style += QStringLiteral(";color:") + cssColor(p.color);
                // Both values go into one arg() call, which replaces the markers in a single pass.
                // With two chained calls, a "%2" inside the style would be taken for a marker.
                h += QStringLiteral("<span style=\"%1\">%2</span>\n").arg(style, p.text.toHtmlEscaped());
            }
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</body>\n</html>\n");
    return h;
}

namespace {

// RFC 4180: a field holding the separator, a quote or a line break is quoted, its quotes doubled.
QString csvField(const QString &s)
{
    // For example, 5" pipe becomes "5"" pipe". The replacement works on a copy because s is const.
    if (s.contains(u';') || s.contains(u'"') || s.contains(u'\n') || s.contains(u'\r'))
        return u'"' + QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return s;
}

// A value as stored: numbers with a dot and no grouping, dates in ISO form, NULL empty.
QString storedText(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest digits that read back as the same double: 0.1 stays "0.1". The 'f' form
        // keeps exponents out of large values.
        return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        break;
    }
    // The id of a type registered with Qt's meta-type system is given at run time, so it cannot be
    // a case label above.
    if (v.typeId() == qMetaTypeId<Money>())
        return v.value<Money>().toPlain();
    return v.toString();
}

// Builds a header row of field names and then a line per data row, each ended by CR LF. Without
// rows the header stands alone.
QString csvFromData(const DataSet &data)
{
    const QStringList fields = data.fieldNames();
    QString out;
    QStringList row;
    for (const QString &f : fields)
        row << csvField(f);
    out += row.join(u';') + QStringLiteral("\r\n");
    for (int r = 0; r < data.rowCount(); ++r) {
        row.clear();
        for (int f = 0; f < fields.size(); ++f) {
            QString text;
            // The data set's own text for the cell comes first; only when textValue returns false
            // is the stored value converted.
            if (!data.textValue(r, f, text))
                text = storedText(data.value(r, f));
            row << csvField(text);
        }
        out += row.join(u';') + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace

QString toCsv(const PreparedReport &report)
{
    if (report.data)
        return csvFromData(*report.data);
    // A report read back from a file has no data: its printed cells are all there is.
    struct Cell {
        double left = 0;
        QString text;
    };
    // Rows in the order the bands were printed; a band cut over two pages stays one row.
    std::vector<int> order;
    // Keyed by band number, then by cell number, and kept across pages, which is what joins a cut
    // band. A QMap iterates by key, so the printed order has to be held separately in order.
    QMap<int, QMap<int, Cell>> rows;
    for (int pageNo = 0; pageNo < report.pageCount(); ++pageNo) {
        const PreparedPage page = report.page(pageNo);
        for (const PreparedItem &p : page.items) {
            if (p.kind != PreparedItem::Kind::Text)
                continue;
            // Must come before rows[p.band] below, which creates the entry and would make every
            // band look already seen.
            if (!rows.contains(p.band))
                order.push_back(p.band);
            auto &cells = rows[p.band];
            // Further pieces of the same cell are joined with a blank, "Long" and "name" giving
            // "Long name"; the cell keeps the left edge of its first piece.
            auto it = cells.find(p.cell);
            if (it == cells.end())
                cells.insert(p.cell, Cell{p.rect.left(), p.text});
            else
                it->text += u' ' + p.text;
        }
    }
    // Unlike csvField, this also quotes a field with a blank at either end.
    auto quote = [](const QString &s) {
        if (s.contains(u';') || s.contains(u'"') || s.contains(u'\n') || s.startsWith(u' ') || s.endsWith(u' '))
            return u'"' + QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        return s;
    };
    QString out;
    for (int band : order) {
        std::vector<Cell> cells;
        for (const Cell &c : rows[band])
            cells.push_back(c);
        // Fields follow their place on paper, not their cell numbers; cells with equal left edges
        // stay in cell number order, as the map delivered them.
        std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.left < b.left; });
        QStringList fields;
        for (const Cell &c : cells)
            fields << quote(c.text);
        out += fields.join(u';') + QStringLiteral("\r\n");
    }
    return out;
}

ExportFormat formatForFile(const QString &path, bool *known)
{
    // Only the part after the last dot counts, in any case: "a.b.TXT" gives "txt".
    const QString ext = QFileInfo(path).suffix().toLower();
    if (known)
        *known = true;
    if (ext == u"txt")
        return ExportFormat::Text;
    if (ext == u"html" || ext == u"htm")
        return ExportFormat::Html;
    if (ext == u"csv")
        return ExportFormat::Csv;
    if (ext == u"fbp")
        return ExportFormat::Prepared;
    // Reached by "pdf" and by everything unrecognised; both return Pdf, and only known tells them
    // apart.
    if (known)
        *known = ext == u"pdf";
    return ExportFormat::Pdf;
}

bool exportTo(const PreparedReport &report, ExportFormat format, const QString &path, QString *error)
{
    // These two formats write to the path themselves and report their own errors, so they leave
    // before the shared saving code.
    if (format == ExportFormat::Pdf)
        return exportPdf(report, path, error);
    if (format == ExportFormat::Prepared)
        return writePrepared(report, path, error);
    QByteArray bytes;
    switch (format) {
    case ExportFormat::Text:
        bytes = toPlainText(report).toUtf8();
        break;
    case ExportFormat::Html:
        bytes = toHtml(report).toUtf8();
        break;
    // Only Csv arrives here, as Pdf and Prepared have already returned.
    default:
        // The mark lets spreadsheets read the Cyrillic text as UTF-8.
        bytes = QByteArray("\xEF\xBB\xBF") + toCsv(report).toUtf8();
        break;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an existing file at the path as it was.
    QSaveFile f(path);
    // The steps run in this order and stop at the first failure; a short write counts as one, and
    // commit is then not reached.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = u8("Не удалось записать файл %1: %2").arg(QFileInfo(path).absoluteFilePath(), f.errorString());
        return false;
    }
    return true;
}

} // namespace fb::report
