// The program's own file of a prepared report (".fbp"): the pages as laid out, so
// that a saved report opens again without the store. Everything read back is
// checked, since the file may come from anywhere.
#include "platform/report/ReportExport.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace fb::report {

namespace {

// QDataStream writes big-endian by default, so the file begins with these four letters in reading
// order.
constexpr quint32 kMagic = 0x46425052; // "FBPR"
constexpr quint16 kVersion = 1;
constexpr int kMostPages = 1000000;
constexpr int kMostItems = 1000000; // on one page

QString u8(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

// Writes the fields in the order readPrepared() takes them, each list preceded by its count; a
// change here needs the same change there and a new kVersion. `data` is not stored.
bool writePrepared(const PreparedReport &report, const QString &path, QString *error)
{
    // QSaveFile writes to a temporary file and puts it in place of `path` at commit(), so a failed
    // save leaves an earlier file as it was.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        QDataStream out(&f);
        // Fixes how Qt types such as QString, QColor and QImage are encoded, whatever Qt the
        // program is built with; the reader must set the same version.
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << report.title << quint32(report.fonts.size());
        for (const FontSpec &s : report.fonts)
            out << s.families << s.sizePt << s.bold << s.italic << s.underline;
        out << quint32(report.images.size());
        for (const QImage &i : report.images)
            out << i;
        out << quint32(report.pageCount());
        for (int n = 0; n < report.pageCount(); ++n) {
            // Unpacked one page at a time to keep memory low. If the page count is set, page() has
            // already put it in place of its mark, so the file holds the finished text.
            const PreparedPage page = report.page(n);
            out << page.sizeMm << quint32(page.items.size());
            for (const PreparedItem &it : page.items)
                out << quint8(it.kind) << it.rect << it.text << qint32(it.font) << qint32(it.align) << it.color
                    << it.fill << it.penMm << qint32(it.image) << qint32(it.band) << qint32(it.cell);
        }
        if (out.status() == QDataStream::Ok && f.commit())
            return true;
    }
    if (error)
        *error = u8("Не удалось записать файл %1: %2").arg(QFileInfo(path).absoluteFilePath(), f.errorString());
    return false;
}

// Builds the report in a local and hands it over at the very end, so on failure the caller's
// `report` is unchanged.
bool readPrepared(const QString &path, PreparedReport &report, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = u8("Не удалось открыть отчет %1: %2").arg(QFileInfo(path).absoluteFilePath(), why);
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    QDataStream in(&f);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic)
        return fail(u8("это не сохраненный отчет программы"));
    if (version != kVersion)
        return fail(u8("отчет сохранен другой версией программы"));
    const QString broken = u8("файл поврежден");
    PreparedReport r;
    quint32 fonts = 0;
    in >> r.title >> fonts;
    // The limit is checked before the loop, so a damaged count cannot drive it. A short read also
    // stops the loop, because the stream keeps its error status until it is reset.
    if (fonts > 1000)
        return fail(broken);
    for (quint32 i = 0; i < fonts && in.status() == QDataStream::Ok; ++i) {
        FontSpec s;
        in >> s.families >> s.sizePt >> s.bold >> s.italic >> s.underline;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(s.sizePt > 0 && s.sizePt < 1000))
            return fail(broken);
        r.fonts.push_back(s);
    }
    quint32 images = 0;
    in >> images;
    if (images > 10000)
        return fail(broken);
    for (quint32 i = 0; i < images && in.status() == QDataStream::Ok; ++i) {
        QImage img;
        in >> img;
        r.images.push_back(img);
    }
    quint32 pages = 0;
    in >> pages;
    if (pages > quint32(kMostPages))
        return fail(broken);
    for (quint32 n = 0; n < pages && in.status() == QDataStream::Ok; ++n) {
        PreparedPage page;
        quint32 items = 0;
        in >> page.sizeMm >> items;
        if (items > quint32(kMostItems) || !(page.sizeMm.width() > 0 && page.sizeMm.width() < 10000) ||
            !(page.sizeMm.height() > 0 && page.sizeMm.height() < 10000))
            return fail(broken);
        for (quint32 i = 0; i < items && in.status() == QDataStream::Ok; ++i) {
            PreparedItem it;
            quint8 kind = 0;
            qint32 font = 0, align = 0, image = 0, band = 0, cell = 0;
            in >> kind >> it.rect >> it.text >> font >> align >> it.color >> it.fill >> it.penMm >> image >> band >>
                cell;
            // The raw number is checked before the cast, with Image as the last enumerator. `font`
            // matters for Text alone, since other kinds carry an index even when there are no
            // fonts. With two pictures `image` may be -1, 0 or 1, but an Image item needs 0 or 1.
            if (kind > quint8(PreparedItem::Kind::Image) ||
                (PreparedItem::Kind(kind) == PreparedItem::Kind::Text &&
                 (font < 0 || font >= qint32(r.fonts.size()))) ||
                image < -1 || image >= qint32(r.images.size()) ||
                (PreparedItem::Kind(kind) == PreparedItem::Kind::Image && image < 0))
                return fail(broken);
            it.kind = PreparedItem::Kind(kind);
            it.font = font;
            it.align = align;
            it.image = image;
            it.band = band;
            it.cell = cell;
            page.items.push_back(std::move(it));
        }
        r.appendPage(page);
    }
    // Bytes left over after the last page count as damage just as missing ones do.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return fail(broken);
    report = std::move(r);
    return true;
}

} // namespace fb::report
