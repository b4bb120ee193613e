#pragma once

#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QFile>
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

    // `report` gives the fonts and pictures the pages refer to; it must outlive the writer.
    bool open(const QString &path, const PreparedReport &report, QString *error);
    void addPage(const PreparedPage &page);
    // The same for a run of pages, drawn on several threads; they are written in order.
    void addPages(const std::vector<PreparedPage> &pages);
    // Pages `first` to `last` - 1 of the report, unpacked on several threads too.
    void addReportPages(int first, int last);
    // Writes the fonts, the page tree and the cross-reference table.
    bool finish(QString *error);

private:
    struct FontUse; // a FontSpec of the report as written: face, size, what must be imitated
    int newObject();
    void beginObject(int obj);
    void write(const QByteArray &bytes);
    void writeStream(int obj, const QByteArray &data, const QByteArray &extraDict = {});
    const FontUse &fontUse(int font);
    QByteArray content(const PreparedPage &page) const;
    void writePage(QSizeF sizeMm, int content);
    int imageObject(int image);
    void flush();

    QFile m_file;
    const PreparedReport *m_report = nullptr;
    QByteArray m_buf;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets; // per object (index = number - 1), -1 until written
    std::vector<int> m_pageObjects;
    std::vector<std::unique_ptr<PdfFont>> m_faces;
    std::vector<std::unique_ptr<FontUse>> m_fontUses; // per report font, null until used
    std::vector<int> m_images;                        // per report image: its object, 0 until written
    int m_pagesObj = 0, m_resourcesObj = 0;
    bool m_failed = false;
};

} // namespace fb::report
