#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPainter;

namespace fb::report {

class DataSet;

// A font as the template names it; the painter picks the first installed
// family of `families` (DejaVu Sans first, so Cyrillic always has glyphs).
struct FontSpec {
    QString families = QStringLiteral("DejaVu Sans");
    double sizePt = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const FontSpec &) const = default;
};

// One laid-out thing on a page. Geometry is in millimetres from the page's
// top left corner. A text element is exactly one line: wrapping was done while
// laying out, so every device shows the same lines and no line is ever split.
struct PreparedItem {
    enum class Kind { Text, Line, Rect, Image };
    Kind kind = Kind::Text;
    QRectF rect;              // a line runs from rect.topLeft() to rect.bottomRight()
    QString text;             // Text: the line's text
    int font = 0;             // Text: index into PreparedReport::fonts
    int align = 0;            // Text: Qt::Alignment flags (horizontal) of the line in rect
    QColor color = Qt::black; // text and pen colour
    QColor fill;              // Rect: invalid means no fill
    double penMm = 0.2;       // Line and Rect border; 0 means no border
    int image = -1;           // Image: index into PreparedReport::images
    int band = -1;            // the printed band this came from, counted through the report
    int cell = -1;            // the template item it came from within that band (lines of one text share it)
};

struct PreparedPage {
    QSizeF sizeMm{210, 297};
    std::vector<PreparedItem> items;
};

// Stands in a text for ${PAGES} until the last page is done (a private-use letter).
inline constexpr char16_t PagesMark = 0xE000;

// A report laid out into pages: what the preview shows, the printer prints and
// the exporters write. It holds no reference to the template; `data` is the main
// data set it was prepared from, for the CSV export, and reads as long as the
// report's sets stay open (null in a report read back from a file).
//
// Pages are kept packed (a few dozen bytes an item instead of a few hundred), so a
// report of many thousand pages fits in memory; page() unpacks one.
class PreparedReport {
public:
    QString title;
    std::vector<FontSpec> fonts;
    std::vector<QImage> images;
    std::shared_ptr<const DataSet> data;

    int pageCount() const { return int(m_pages.size()); }
    bool isEmpty() const { return m_pages.empty(); }
    QSizeF pageSize(int page) const;
    // Page `page` (0-based) as laid out; a plain ${PAGES} shows the count once it is set.
    PreparedPage page(int page) const;
    void appendPage(const PreparedPage &page);
    // The same an item at a time, as the layout puts them: a page is open from
    // beginPage() to endPage(), and counts once it is ended.
    void beginPage(QSizeF sizeMm);
    void addItem(const PreparedItem &item);
    void endPage();
    // What a plain ${PAGES} shows, set when the last page is done.
    void setPagesText(const QString &text) { m_pagesText = text; }
    const QString &pagesText() const { return m_pagesText; }
    // Pages `first` to `last` - 1 with the fonts and pictures so far, as a report of their
    // own: what another thread may read while this one is still being laid out.
    PreparedReport copyPages(int first, int last) const;

    // The text lines of one page, top to bottom, left to right (for find).
    QStringList pageText(int page) const;

private:
    struct Packed {
        QSizeF sizeMm;
        QByteArray data;
        int items = 0;
    };
    std::vector<Packed> m_pages;
    Packed m_open;            // the page between beginPage() and endPage()
    qsizetype m_openUsed = 0; // bytes of m_open.data written
    QString m_pagesText;
};

// Paints page `page` on any painter (screen, printer, PDF, image) so that the
// whole page fills `target`, given in the painter's logical coordinates.
void paintPage(QPainter &painter, const PreparedReport &report, int page, const QRectF &target);

// The font of a text element as the painter uses it, with its pixel size in
// hundredths of a millimetre (the unit the layout measures in).
QFont layoutFont(const FontSpec &fontSpec);

} // namespace fb::report
