#pragma once

#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace fb::report {

class PdfFont;

// Writes a prepared report as PDF a page at a time, straight to the file: text as
// text operators in the font the layout measured with, lines and frames as paths.
// Each font face is embedded once, cut down to the glyphs the pages use, with a map
// back to Unicode so the text stays selectable and searchable. Pages look as
// paintPage() paints them.
class PdfWriter {
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    bool open(const QString &path, const QString &title, QString *error);
    void setTitle(const QString &title) { m_title = title; }
    // Pages `first` to `last` - 1 of `source`, drawn on several threads and written in
    // order. `source` may be a part of a report still being laid out (copyPages()): a
    // ${PAGES} not filled in yet is drawn once finish() knows it.
    void addPages(const PreparedReport &source, int first, int last);
    // Writes the page counts, the fonts, the page tree and the cross-reference table.
    bool finish(const QString &pagesText, QString *error);

private:
    struct FontUse; // a FontSpec of the report as written: face, size, what must be imitated
    struct Later {  // a text showing the page count, drawn at the end
        int obj = 0;
        PreparedItem item;
    };
    int newObject();
    void beginObject(int obj);
    void write(const QByteArray &bytes);
    void writeStream(int obj, const QByteArray &data, const QByteArray &extraDict = {});
    const FontUse &fontUse(int font);
    void useGlyphs(const PreparedItem &text);
    int imageObject(int image);
    void writePages(const std::vector<PreparedPage> &pages);
    QByteArray content(const PreparedPage &page, const QHash<int, int> &later) const;
    void draw(QByteArray &out, const std::vector<PreparedItem> &items, const QHash<int, int> *later) const;
    struct DrawState; // what a content stream has set so far
    void drawImage(DrawState &st, const PreparedItem &p) const;
    void drawText(DrawState &st, const PreparedItem &p) const;
    void writePage(QSizeF sizeMm, int content);
    int writeFont(const PdfFont &face);
    void flush();

    QFile m_file;
    QString m_title;
    const PreparedReport *m_report = nullptr; // while its pages are added
    QByteArray m_buf;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets; // per object (index = number - 1), -1 until written
    std::vector<int> m_pageObjects;
    std::vector<std::unique_ptr<PdfFont>> m_faces;
    std::vector<std::unique_ptr<FontUse>> m_fontUses; // per report font, null until used
    std::vector<int> m_images;                        // per report image: its object, 0 until written
    std::vector<Later> m_later;
    int m_pagesObj = 0, m_resourcesObj = 0;
    bool m_failed = false;
};

} // namespace fb::report
