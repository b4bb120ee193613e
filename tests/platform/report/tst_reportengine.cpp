/*
 * Checks the report engine from template XML through laid out pages to text, HTML, CSV and PDF. A
 * typical test builds a template with templateXml(), band() and text(), loads it into a Report,
 * hands over data sets and perhaps a value handler, calls prepare(), and then looks at the items
 * or texts of prepared(). Template coordinates are millimetres inside the band, while those of
 * prepared items are millimetres from the edge of the paper, so the 10 mm margin shows up in the
 * expected numbers. The template reader and writer and the page storage are also tested directly,
 * without a Report. The PDF test reads its output back with outside programs and is skipped where
 * pdftotext is missing.
 */
#include "TestStore.h"
#include "platform/dataset/Money.h"
#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/report/Report.h"
#include "platform/report/ReportExport.h"
#include "platform/report/Template.h"

#include <QFontMetricsF>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace fb::report;

namespace {

// A template from its bands; the page is A4 with 10 mm margins (190 x 277 mm to write on).
QByteArray templateXml(const QString &bands, const QString &title = u"Проба"_s)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\" title=\"%1\">\n"
            "  <page width=\"210\" height=\"297\" left=\"10\" top=\"10\" right=\"10\" bottom=\"10\"/>\n"
            "  <font family=\"DejaVu Sans\" size=\"10\"/>\n%2</report>\n"_s)
        .arg(title, bands)
        .toUtf8();
}

// Makes one text item. The content is escaped, so it may hold quotes, < or &, while extra is put
// in as ready attributes and must be valid XML itself.
QString text(double x, double y, double w, double h, const QString &content, const QString &extra = {})
{
    // The numbers are written with a dot whatever the locale is, as arg() does without the L flag.
    // Extra and content are filled together last, so a percent sign followed by a digit in the
    // content is not taken for a place to fill.
    return u"<text x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5>%6</text>"_s.arg(x).arg(y).arg(w).arg(h).arg(
        extra.isEmpty() ? QString() : u" "_s + extra, content.toHtmlEscaped());
}

// Wraps ready item markup in a band. The items are not escaped and start on the line after the
// band's tag, which gives the line numbers 5 and 6 for a first band.
QString band(const QString &kind, double height, const QString &items, const QString &attrs = {})
{
    return u"  <band kind=\"%1\" height=\"%2\"%3>\n    %4\n  </band>\n"_s.arg(kind).arg(height).arg(
        attrs.isEmpty() ? QString() : u" "_s + attrs, items);
}

// Makes n rows of test data with numbered names, one price and quantities that run 1, 2, 3, 1 and
// so on. The first n / 2 rows are of one kind and the rest of the other: lines(10) gives five and
// five, while lines(1) gives a single row of the second kind, since 1 / 2 is 0.
std::shared_ptr<TableData> lines(int n)
{
    std::vector<QVariantList> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({i < n / 2 ? u"Выполненные работы"_s : u"Замененные детали"_s, u"Позиция %1"_s.arg(i + 1),
                        100.25, double(i % 3 + 1)});
    return std::make_shared<TableData>(QStringList{u"Tp"_s, u"Nm"_s, u"Prc"_s, u"Qn"_s}, std::move(rows));
}

// The text items of a page with their top in millimetres.
QList<QPair<double, QString>> textsOf(const PreparedReport &r, int page)
{
    // Pages count from 0. The tops include the page margin, so an item at y 0 of the first band is
    // listed at 10.
    QList<QPair<double, QString>> out;
    for (const PreparedItem &p : r.page(page).items)
        if (p.kind == PreparedItem::Kind::Text)
            out.append({p.rect.top(), p.text});
    return out;
}

// The page's text is a list, and contains() on a list matches a whole entry: "Стр. 1 из 4" is
// found only if one printed text is exactly that.
bool pageHas(const PreparedReport &r, int page, const QString &t)
{
    return r.pageText(page).contains(t);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data first fills the table
// of rows for the test it is named after. The class has no fields, so tests pass nothing to each
// other and any of them can be run alone.
class TestReportEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenTemplate_data();
    void brokenTemplate();
    void missingTemplate();
    void writeReadsBack();
    void names_data();
    void names();
    void bandGrows();
    void repeatedBandsPrintInFull();
    void pageBreaks_data();
    void pageBreaks();
    void qrCodeKeptWhole();
    void tallBandSplitsBetweenLines();
    void storedPagesKeepEveryItem();
    void groupSums();
    void emptyData();
    void exports();
    void csvIsTheData();
    void narrowCells_data();
    void narrowCells();
    void summaryAloneKeepsTheCaptions();
    void pdfFromStore();
};

void TestReportEngine::brokenTemplate_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("not XML") << QByteArray("<report>\n<band kind=\"title\">\n</report>\n") << 3
                             << u"не является правильным XML"_s;
    QTest::newRow("not a template") << QByteArray("<html>\n</html>\n") << 1 << u"ожидался элемент <report>"_s;
    QTest::newRow("empty file") << QByteArray() << 1 << u"не является правильным XML"_s;
    QTest::newRow("unknown band") << templateXml(band(u"middle"_s, 5, {})) << 5 << u"неизвестный вид полосы «middle»"_s;
    QTest::newRow("unknown item") << templateXml(band(u"title"_s, 5, u"<script/>"_s)) << 6
                                  << u"неизвестный элемент <script>"_s;
    // A decimal comma must be refused with the attribute's name, not read as 1 or 15.
    QTest::newRow("bad number") << templateXml(band(u"title"_s, 5, u"<line x1=\"1\" y1=\"0\" x2=\"1,5\" y2=\"0\"/>"_s))
                                << 6 << u"неверное число в атрибуте x2"_s;
    QTest::newRow("group without condition") << templateXml(band(u"groupHeader"_s, 5, {})) << 5 << u"нет условия"_s;
    QTest::newRow("bad group condition") << templateXml(band(u"groupHeader"_s, 5, {}, u"condition=\"Tp +\""_s)) << 5
                                         << u"ошибка в условии группы"_s;
    // A footer belongs to a header by its group name, and no band here declares group g.
    QTest::newRow("footer of no group") << templateXml(band(u"groupFooter"_s, 5, {}, u"group=\"g\""_s)) << 5
                                        << u"нет заголовка группы"_s;
    QTest::newRow("picture that is none")
        << templateXml(band(u"title"_s, 5, u"<image x=\"0\" y=\"0\" width=\"5\" height=\"5\">aGVsbG8=</image>"_s)) << 6
        << u"картинку не удалось прочитать"_s;
    // The left and right margins add up to 120 mm on a page 100 mm wide, so nothing is left to
    // write on.
    QTest::newRow("margins wider than the page")
        << QByteArray("<report>\n<page width=\"100\" left=\"60\" right=\"60\"/>\n</report>") << 2 << u"поля неверны"_s;
}

// Goes through a real file, because the error must carry the file's name as well as the line. Only
// the bare name is expected, without the directory.
void TestReportEngine::brokenTemplate()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fbrp1.lrf"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(xml);
    // Closing writes out the buffered bytes. Without it the report could read an empty or cut file
    // and fail for another reason.
    f.close();
    Report r;
    QVERIFY(!r.loadFromFile(path));
    QVERIFY(!r.isLoaded());
    QCOMPARE(r.error().file, u"fbrp1.lrf"_s);
    QCOMPARE(r.error().line, line);
    QVERIFY2(r.error().text.contains(message), qPrintable(r.errorString()));
    // The full message begins with file and line, so the user can find the place in the template.
    QVERIFY(r.errorString().startsWith(u"fbrp1.lrf, строка %1: "_s.arg(line)));
}

void TestReportEngine::missingTemplate()
{
    QTemporaryDir dir;
    Report r;
    // A good template is loaded first, so the failed load below has something to clear. It also
    // shows that a template without any bands is accepted.
    QVERIFY(r.loadFromData(templateXml({}), u"old.lrf"_s));
    QVERIFY(!r.loadFromFile(dir.filePath(u"fbrp2.lrf"_s)));
    QVERIFY2(!r.isLoaded(), "a failed load leaves no template behind");
    QCOMPARE(r.error().file, u"fbrp2.lrf"_s);
    // For a missing file the message also names the directory, so the reader sees where the
    // template was looked for.
    QVERIFY2(r.errorString().contains(u"не найден"_s) && r.errorString().contains(dir.path()),
             qPrintable(r.errorString()));
    // Preparing with no template loaded must report failure by its return value.
    QVERIFY(!r.prepare());
}

// Takes a template with every kind of item used in this suite through read, write and read again,
// then checks the second copy property by property.
void TestReportEngine::writeReadsBack()
{
    // Builds a small PNG in memory: the buffer writes straight into b, so the bytes are there once
    // save() returns. Base64 has no characters that XML would need escaped, so the result goes
    // into the template as it is.
    const QString png = QString::fromLatin1([] {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b.toBase64();
    }());
    const QByteArray xml = templateXml(
        band(u"title"_s, 20.5,
             text(0, 0, 190, 8, u"Акт № ${N}\nвторая строка"_s, u"size=\"14\" bold=\"1\" align=\"center\""_s) +
                 u"<line x1=\"0\" y1=\"9\" x2=\"190\" y2=\"9\" pen=\"0.5\"/>"
                 "<rect x=\"0\" y=\"10\" width=\"30\" height=\"10\" fill=\"#eeeeee\"/>"
                 "<image x=\"160\" y=\"0\" width=\"30\" height=\"20\">"_s +
                 png +
                 u"</image><qr x=\"120\" y=\"1\" size=\"18.5\" color=\"#203080\">№ ${N} &amp; ${Dt|date}</qr>"_s) +
        band(u"groupHeader"_s, 6, text(0, 0, 100, 6, u"${Tp}"_s, u"border=\"1\""_s),
             u"dataset=\"qrRpt2\" group=\"g\" condition=\"Tp\" newPage=\"1\""_s) +
        band(u"detail"_s, 6, text(0, 0, 100, 6, u"${Nm}"_s, u"wrap=\"0\" italic=\"1\""_s), u"dataset=\"qrRpt2\""_s));
    Template t;
    ReportMessage err;
    QVERIFY2(readTemplate(xml, u"a.lrf"_s, t, &err), qPrintable(err.toString()));
    const QByteArray written = writeTemplate(t);
    Template again;
    QVERIFY2(readTemplate(written, u"b.lrf"_s, again, &err), qPrintable(err.toString()));
    // The first writing is compared with the second, not with the XML above, because a hand-made
    // template may differ from the writer's own spacing and order of attributes. From the first
    // writing on, the text must no longer change.
    QCOMPARE(writeTemplate(again), written); // open and save without a change gives the same file
    QCOMPARE(again.bands.size(), size_t(3));
    QCOMPARE(again.bands[0].heightMm, 20.5);
    QCOMPARE(again.bands[0].items[0].text, u"Акт № ${N}\nвторая строка"_s);
    QVERIFY(again.bands[0].items[0].font.bold);
    // Items keep their order in the band: text, line, rectangle, picture, QR code, so the
    // rectangle is item 2.
    QCOMPARE(again.bands[0].items[2].fill, QColor(u"#eeeeee"_s));
    QVERIFY(!again.bands[0].items[3].image.isEmpty());
    const TemplateItem &qr = again.bands[0].items[4];
    QCOMPARE(qr.kind, TemplateItem::Kind::Qr);
    // A QR code has one size attribute, and the reader turns it into a square: 18.5 gives a width
    // and height of 18.5.
    QCOMPARE(qr.rect, QRectF(120, 1, 18.5, 18.5));
    // The template holds &amp;amp; in escaped form, and the reader must give back the plain
    // character.
    QCOMPARE(qr.text, u"№ ${N} & ${Dt|date}"_s);
    QCOMPARE(qr.color, QColor(u"#203080"_s));
    QCOMPARE(again.bands[1].condition, u"Tp"_s);
    QVERIFY(again.bands[1].newPage);
    QVERIFY(!again.bands[2].items[0].wrap);
}

// The rows follow the order in which a name is looked up: the band's own set, the main set, the
// other sets, and the value handler at the end. A row with an empty warning must cause no warning
// at all.
void TestReportEngine::names_data()
{
    QTest::addColumn<QString>("expr");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("warning");
    // Nm exists both in the band's set and in the main set, and the band's own value wins. The
    // rows with a set's name or the alias main reach the other one.
    QTest::newRow("band's own set first") << u"${Nm}"_s << u"Позиция 1"_s << QString();
    QTest::newRow("then the main set") << u"${DvcID}"_s << u"42"_s << QString();
    QTest::newRow("then the other sets") << u"${ClntNm}"_s << u"ООО «Ромашка»"_s << QString();
    QTest::newRow("qualified name") << u"${qrRpt1.Nm}"_s << u"Телефон"_s << QString();
    QTest::newRow("main by its alias") << u"${main.Nm}"_s << u"Телефон"_s << QString();
    // Both counts are 1, as the single row fits one page.
    QTest::newRow("built-in") << u"${PAGE} из ${PAGES}"_s << u"1 из 1"_s << QString();
    QTest::newRow("today") << u"${TODAY|date}"_s << QDate::currentDate().toString(u"dd.MM.yyyy"_s) << QString();
    QTest::newRow("value handler") << u"${vCurrName}"_s << u"руб."_s << QString();
    // A list stored with CR LF and joined by lines ends each entry with a lone CR.
    QTest::newRow("lone carriage returns print as nothing") << u"${vCmpl}"_s << u"Зарядка, Чехол"_s << QString();
    // The text prints as two separate pieces, and the test joins the pieces of a page with a
    // space, hence the space between the words.
    QTest::newRow("CR LF breaks the line") << u"${vTwoLines}"_s << u"Первая Вторая"_s << QString();
    // The brackets show that the name printed as nothing, not that the whole text is missing.
    QTest::newRow("handler is asked by exact name") << u"[${VCURRNAME}]"_s << u"[]"_s << u"«VCURRNAME»"_s;
    QTest::newRow("unknown prints blank") << u"[${vNothing}]"_s << u"[]"_s << u"неизвестное имя «vNothing»"_s;
    QTest::newRow("unknown field of a set") << u"[${qrRpt1.Nothing}]"_s << u"[]"_s << u"«qrRpt1.Nothing»"_s;
}

void TestReportEngine::names()
{
    QFETCH(QString, expr);
    QFETCH(QString, printed);
    QFETCH(QString, warning);
    Report r;
    QVERIFY2(
        r.loadFromData(templateXml(u"\n"_s + band(u"detail"_s, 6, text(0, 0, 190, 6, expr), u"dataset=\"qrRpt2\""_s)),
                       u"names.lrf"_s),
        qPrintable(r.errorString()));
    r.setMainDataSet(u"qrRpt1"_s, std::make_shared<TableData>(QStringList{u"DvcID"_s, u"Nm"_s},
                                                              std::vector<QVariantList>{{42, u"Телефон"_s}}));
    // One row in the band's set means the expression is printed once, so the page text is just the
    // expected value.
    r.addDataSet(u"qrRpt2"_s, lines(1));
    r.addDataSet(u"qrRpt1_1"_s, std::make_shared<TableData>(QStringList{u"ClntNm"_s},
                                                            std::vector<QVariantList>{{u"ООО «Ромашка»"_s}}));
    int asked = 0;
    // The return value tells whether the handler knows the name. On false the name stays unknown,
    // prints blank and gets its warning. The counter shows whether the handler was asked at all.
    r.setValueHandler([&](const QString &name, QVariant &v) {
        ++asked;
        if (name == u"vCmpl")
            v = u"Зарядка\r, Чехол\r"_s;
        else if (name == u"vTwoLines")
            v = u"Первая\r\nВторая"_s;
        else if (name == u"vCurrName")
            v = u"руб."_s;
        else
            return false;
        return true;
    });
    QVERIFY(r.prepare());
    QCOMPARE(r.prepared().pageText(0).join(u' '), printed);
    if (warning.isEmpty()) {
        QVERIFY(r.warnings().empty());
    } else {
        // An unknown name is reported once, not once for each time it is evaluated.
        QCOMPARE(r.warnings().size(), size_t(1));
        QVERIFY2(r.warnings()[0].toString().contains(warning), qPrintable(r.warnings()[0].toString()));
        QCOMPARE(r.warnings()[0].line, 7); // the line of the text item
    }
    // The handler must be asked only for names that no set and no built-in has. That covers the
    // names starting with v, the one in capitals and the unknown field, which reaches the handler
    // although it names its set.
    QCOMPARE(asked > 0, expr.contains(u"${v"_s) || expr.contains(u"VCUR"_s) || expr.contains(u"Nothing"_s));
}

void TestReportEngine::bandGrows()
{
    // A long text wraps, its band grows, and what lies below it moves down with it.
    const QString longText = QString(u"слово "_s).repeated(60);
    Report r;
    // The title has a text beside the long one, a text under it at y 6, and a vertical line as
    // high as the band, from 0 to 10. In the summary a level line lies on the band's lower edge,
    // at y 5 of 5.
    QVERIFY(r.loadFromData(templateXml(band(u"title"_s, 10,
                                            text(0, 0, 60, 5, u"${Long}"_s) + text(100, 0, 60, 5, u"справа"_s) +
                                                text(0, 6, 60, 4, u"под текстом"_s) +
                                                u"<line x1=\"70\" y1=\"0\" x2=\"70\" y2=\"10\"/>"_s) +
                                       band(u"summary"_s, 5,
                                            text(0, 0, 60, 5, u"итог"_s) + text(70, 0, 60, 6, u"${Long}"_s) +
                                                u"<line x1=\"0\" y1=\"5\" x2=\"160\" y2=\"5\"/>"_s)),
                           u"grow.lrf"_s));
    r.setValueHandler([&](const QString &name, QVariant &v) {
        v = longText;
        return name == u"Long";
    });
    QVERIFY(r.prepare());
    const auto items = textsOf(r.prepared(), 0);
    QList<double> wrapped;
    // Below zero means not seen yet. A text that never prints therefore keeps -1 and fails the
    // comparisons further down.
    double right = -1, below = -1, summary = -1;
    for (const auto &[top, t] : items) {
        // Both bands print the long text. The items come band by band with the summary's short
        // text ahead of its long one, so once that short text is seen, no more lines are
        // collected.
        if (t.startsWith(u"слово"_s) && summary < 0) // the title's, not the summary's
            wrapped << top;
        else if (t == u"справа")
            right = top;
        else if (t == u"под текстом")
            below = top;
        else if (t == u"итог")
            summary = top;
    }
    QVERIFY2(wrapped.size() > 5, "the long text is wrapped into many lines");
    // The top margin of 10 plus y 0: growing downwards must not shift what stands beside the text.
    QCOMPARE(right, 10.0); // beside the text: stays
    const double lastLine = wrapped.back();
    QVERIFY2(below > lastLine, "the item under the text moves below its last line");
    QVERIFY(summary > below);
    // The vertical ruling reaching the band's bottom stretches with the band; the
    // rule along the bottom moves down with it and stays level.
    int lines = 0;
    for (const PreparedItem &p : r.prepared().page(0).items) {
        if (p.kind != PreparedItem::Kind::Line)
            continue;
        ++lines;
        // The end points of a line may be stored in either order, so the lower one is found with
        // max(). It must lie at or under the moved text, whose height made the band grow.
        QVERIFY(std::max(p.rect.top(), p.rect.bottom()) >= below);
        // Only the level line has different left and right ends. If just one of its ends moved
        // down, it would come out slanted.
        if (p.rect.left() != p.rect.right())
            QCOMPARE(p.rect.top(), p.rect.bottom());
    }
    QCOMPARE(lines, 2);
}

void TestReportEngine::repeatedBandsPrintInFull()
{
    // A fixed text is wrapped once and a text's font looked up once a pass: every copy
    // of the band, on every page and after the pass that counts pages for a sum of
    // PAGES, prints all its lines in its own font.
    const QString fixed = QString(u"постоянный текст "_s).repeated(8).trimmed();
    Report r;
    // The sum in the footer needs the page count as a number, so a sign to be replaced later is
    // not enough and the pages have to be counted first.
    QVERIFY(r.loadFromData(
        templateXml(band(u"detail"_s, 12, text(0, 0, 40, 4, fixed, u"bold=\"1\""_s) + text(50, 0, 100, 4, u"${Nm}"_s)) +
                    band(u"pageFooter"_s, 6, text(0, 0, 190, 6, u"из ${PAGES + 0}"_s))),
        u"fixed.lrf"_s));
    r.setMainDataSet(u"qrRpt2"_s, lines(60));
    QVERIFY(r.prepare());
    const PreparedReport &p = r.prepared();
    QVERIFY(p.pageCount() > 1);
    // Band numbers do not repeat from page to page, so sixty rows must give sixty keys, and the
    // lines of two copies never mix under one key.
    QMap<int, QStringList> fixedLines; // by printed band
    for (int i = 0; i < p.pageCount(); ++i) {
        QVERIFY(pageHas(p, i, u"из %1"_s.arg(p.pageCount())));
        for (const PreparedItem &it : p.page(i).items) {
            if (it.kind != PreparedItem::Kind::Text || it.text.startsWith(u"из"_s))
                continue;
            QVERIFY(it.font >= 0 && it.font < int(p.fonts.size()));
            // Cell 0 is the fixed text, the only bold one, and cell 1 is the name. A font kept
            // from the wrong text would show here as a mismatch.
            QCOMPARE(p.fonts[size_t(it.font)].bold, it.cell == 0);
            if (it.cell == 0)
                fixedLines[it.band] << it.text;
        }
    }
    QCOMPARE(fixedLines.size(), 60);
    // The text must really wrap, or the comparison below would say nothing about lines that went
    // missing.
    QVERIFY(fixedLines.first().size() > 1);
    for (const QStringList &l : std::as_const(fixedLines))
        QCOMPARE(l.join(u' '), fixed);
}

void TestReportEngine::pageBreaks_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("detailHeight");
    // The first page has room for 242 mm of rows: 40 rows of 6 mm, so 20 stay on one page and 150
    // do not. At 7.3 mm only 33 fit and about 1 mm is left over, so the cut does not fall on an
    // exact edge.
    QTest::newRow("one page") << 20 << 6.0;
    QTest::newRow("several pages") << 150 << 6.0;
    QTest::newRow("rows that do not divide the page") << 90 << 7.3;
}

// A band taller than a page is cut between its lines, never through a QR code.
void TestReportEngine::qrCodeKeptWhole()
{
    // The code runs from 265 to 295 mm of the band, while a page has 277 mm to write on, so an
    // even cut would go through it. The texts beside it, one every 6 mm down to 360, offer places
    // to cut between lines.
    QString items = u"<qr x=\"0\" y=\"265\" size=\"30\">${Nm}</qr>"_s;
    for (int i = 0; i < 60; ++i)
        items += text(40, i * 6, 100, 6, u"Строка %1"_s.arg(i + 1));
    Report r;
    QVERIFY(r.loadFromData(templateXml(band(u"detail"_s, 360, items)), u"qr.lrf"_s));
    r.setMainDataSet(u"qrRpt2"_s, lines(1));
    QVERIFY(r.prepare());
    const PreparedReport &p = r.prepared();
    QCOMPARE(p.pageCount(), 2);
    // The code is drawn as filled rectangles, and nothing else in this template has a fill, so
    // counting them tells on which page it landed. None may be on the first page, and the second
    // must have many.
    int squares[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        for (const PreparedItem &it : p.page(i).items)
            if (it.kind == PreparedItem::Kind::Rect && it.fill.isValid())
                ++squares[i];
    QCOMPARE(squares[0], 0);
    QVERIFY(squares[1] > 20);
}

// Lays out rows with every repeating band present and checks on each page what must be there, what
// must not, and that the rows keep clear of the margin and the footer.
void TestReportEngine::pageBreaks()
{
    QFETCH(int, rows);
    QFETCH(double, detailHeight);
    Report r;
    QVERIFY(r.loadFromData(
        templateXml(band(u"title"_s, 15, text(0, 0, 190, 10, u"Заголовок"_s)) +
                    band(u"pageHeader"_s, 6, text(0, 0, 190, 6, u"Верх страницы"_s)) +
                    band(u"columnHeader"_s, 6, text(0, 0, 100, 6, u"Наименование"_s)) +
                    band(u"detail"_s, detailHeight, text(0, 0, 100, detailHeight, u"${ROW}. ${Nm}"_s)) +
                    band(u"pageFooter"_s, 8, text(0, 0, 190, 8, u"Стр. ${PAGE} из ${PAGES}"_s, u"align=\"right\""_s))),
        u"pages.lrf"_s));
    r.setMainDataSet(u"qrRpt2"_s, lines(rows));
    QVERIFY(r.prepare());
    const PreparedReport &p = r.prepared();
    // The height of 277 less title 15, page header 6, column header 6 and footer 8 leaves 242 mm.
    const double capacity = 277 - 15 - 6 - 6 - 8; // the first page's room for detail rows
    // The small addition keeps rounding from losing a row that fits exactly. The comparisons of
    // edges below allow the same 0.001 mm.
    const int firstPageRows = int((capacity + 0.001) / detailHeight);
    QVERIFY(p.pageCount() >= 1);
    QCOMPARE(p.pageCount() > 1, rows > firstPageRows);
    int seen = 0;
    for (int i = 0; i < p.pageCount(); ++i) {
        QVERIFY2(pageHas(p, i, u"Наименование"_s), "the column header is repeated on every page");
        // The title prints once, on the first page only, unlike the two headers.
        QCOMPARE(pageHas(p, i, u"Заголовок"_s), i == 0);
        QVERIFY(pageHas(p, i, u"Верх страницы"_s));
        QVERIFY(pageHas(p, i, u"Стр. %1 из %2"_s.arg(i + 1).arg(p.pageCount())));
        for (const PreparedItem &it : p.page(i).items) {
            QVERIFY2(it.rect.bottom() <= 297 - 10 + 0.001, "nothing runs into the bottom margin");
            if (it.kind == PreparedItem::Kind::Text && it.text.contains(u"Позиция"_s)) {
                // Rows must end 8 mm higher than other items may, at 279 mm, because the footer
                // takes the last 8 mm above the margin.
                QVERIFY2(it.rect.bottom() <= 297 - 10 - 8 + 0.001, "no row runs into the page footer");
                // The row number and the number in the name are both the running count, which goes
                // on from page to page. A row that was lost, doubled or out of order breaks the
                // match at once.
                QCOMPARE(it.text, u"%1. Позиция %1"_s.arg(++seen));
            }
        }
    }
    QCOMPARE(seen, rows);
}

void TestReportEngine::storedPagesKeepEveryItem()
{
    // Pages are stored packed: every property of every kind of item comes back.
    PreparedPage page;
    page.sizeMm = QSizeF(297, 210);
    PreparedItem text;
    text.rect = QRectF(10.25, 20.5, 100, 4.75);
    // The mark is a single character that stands for the page count until the count is known.
    text.text = u"Страница 1 из "_s + QChar(PagesMark);
    text.font = 2;
    text.align = Qt::AlignRight;
    text.color = QColor(0x12, 0x34, 0x56);
    text.band = 7;
    text.cell = 3;
    PreparedItem frame;
    frame.kind = PreparedItem::Kind::Rect;
    frame.rect = QRectF(5, 5, 287, 200);
    frame.fill = QColor(0xEE, 0xEE, 0xEE);
    frame.penMm = 0.5;
    PreparedItem rule;
    rule.kind = PreparedItem::Kind::Line;
    // The right end lies left of the left end, so the width is negative. It must come back like
    // that and not be put in order.
    rule.rect = QRectF(QPointF(10, 30), QPointF(0, 30)); // drawn right to left
    rule.penMm = 0;
    PreparedItem picture;
    picture.kind = PreparedItem::Kind::Image;
    picture.rect = QRectF(200, 10, 40, 20);
    picture.image = 1;
    // The opposite case to the others: with nothing set, every default has to come back as a
    // default.
    PreparedItem blank; // an empty text with every default
    page.items = {text, frame, rule, picture, blank};

    PreparedReport r;
    r.appendPage(page);
    // Reads the page back and compares it item by item. The argument is the text that must stand
    // in place of the page mark.
    const auto check = [&](const QString &pages) {
        const PreparedPage back = r.page(0);
        QCOMPARE(back.sizeMm, page.sizeMm);
        QCOMPARE(back.items.size(), page.items.size());
        for (size_t i = 0; i < page.items.size(); ++i) {
            const PreparedItem &a = page.items[i], &b = back.items[i];
            QCOMPARE(int(b.kind), int(a.kind));
            // Coordinates may be rounded a little in storage, up to 1e-4 mm, whereas the page
            // size, the pen and the indexes must match exactly.
            QVERIFY(qAbs(b.rect.left() - a.rect.left()) < 1e-4 && qAbs(b.rect.top() - a.rect.top()) < 1e-4);
            QVERIFY(qAbs(b.rect.right() - a.rect.right()) < 1e-4 && qAbs(b.rect.bottom() - a.rect.bottom()) < 1e-4);
            QCOMPARE(b.text, QString(a.text).replace(QChar(PagesMark), pages));
            QCOMPARE(b.font, a.font);
            QCOMPARE(b.align, a.align);
            QCOMPARE(b.color, a.color);
            QCOMPARE(b.fill, a.fill);
            QCOMPARE(b.penMm, a.penMm);
            QCOMPARE(b.image, a.image);
            QCOMPARE(b.band, a.band);
            QCOMPARE(b.cell, a.cell);
        }
    };
    // Replacing the mark with itself changes nothing, so this call expects the text exactly as it
    // was put in.
    check(QString(QChar(PagesMark))); // while preparing, the count is not known yet
    // Set after the page was stored, the count must still appear in it, since the mark is replaced
    // in what page() returns.
    r.setPagesText(u"12"_s);
    check(u"12"_s);
}

void TestReportEngine::tallBandSplitsBetweenLines()
{
    // A text of 200 numbered lines cannot fit one page: it goes on over the next
    // pages, cut only between lines, its frame continued, the page footer kept clear.
    QStringList numbered;
    // Numbered lines let the test see the exact order, and a line lost or printed twice at a page
    // break.
    for (int i = 1; i <= 200; ++i)
        numbered << u"строка %1"_s.arg(i);
    Report r;
    // The summary is declared 10 mm high and grows with its text far past a page. Its border is
    // the only frame in the template.
    QVERIFY(r.loadFromData(templateXml(band(u"title"_s, 20, text(0, 0, 190, 20, u"Заголовок"_s)) +
                                       band(u"summary"_s, 10, text(0, 0, 190, 10, u"${Notes}"_s, u"border=\"1\""_s)) +
                                       band(u"pageFooter"_s, 8, text(0, 0, 190, 8, u"${PAGE}"_s))),
                           u"tall.lrf"_s));
    r.setValueHandler([&](const QString &name, QVariant &v) {
        v = numbered.join(u'\n');
        return name == u"Notes";
    });
    QVERIFY(r.prepare());
    const PreparedReport &p = r.prepared();
    QVERIFY(p.pageCount() >= 3);
    QStringList seen;
    for (int i = 0; i < p.pageCount(); ++i) {
        int frames = 0;
        for (const PreparedItem &it : p.page(i).items) {
            // Each page carries one piece of the frame, and it must end above the footer, at 279
            // mm or higher. Two pieces on a page, or none, mean the frame was not continued
            // properly.
            if (it.kind == PreparedItem::Kind::Rect) {
                ++frames;
                QVERIFY(it.rect.bottom() <= 297 - 10 - 8 + 0.001);
            }
            if (it.kind != PreparedItem::Kind::Text || !it.text.startsWith(u"строка"_s))
                continue;
            QVERIFY2(it.rect.top() >= 10 - 0.001 && it.rect.bottom() <= 297 - 10 - 8 + 0.001,
                     qPrintable(u"%1 crosses the page's edge on page %2"_s.arg(it.text).arg(i + 1)));
            seen << it.text;
        }
        QCOMPARE(frames, 1);
        QVERIFY(pageHas(p, i, QString::number(i + 1)));
    }
    // Equal lists mean that every line was printed once and in order across all page breaks.
    QCOMPARE(seen, numbered);
}

void TestReportEngine::groupSums()
{
    Report r;
    QVERIFY(r.loadFromData(
        templateXml(band(u"groupHeader"_s, 6, text(0, 0, 190, 6, u"${Tp}: ${count()} поз. на ${sum(Prc * Qn)|money}"_s),
                         u"group=\"kind\" condition=\"Tp\""_s) +
                    band(u"detail"_s, 6, text(0, 0, 100, 6, u"${ROW}. ${Nm}"_s)) +
                    band(u"groupFooter"_s, 6, text(0, 0, 190, 6, u"Итого по группе: ${sum(Prc * Qn)|money}"_s),
                         u"group=\"kind\""_s) +
                    band(u"summary"_s, 6, text(0, 0, 190, 6, u"Всего: ${sum(Prc * Qn)|money} ${vCurrName}"_s))),
        u"groups.lrf"_s));
    // Rows 1..5 are works, 6..10 parts; quantities 1,2,3,1,2 and 3,1,2,3,1 at 100.25.
    r.setMainDataSet(u"qrRpt2"_s, lines(10));
    r.setValueHandler([](const QString &name, QVariant &v) {
        v = u"руб."_s;
        return name == u"vCurrName";
    });
    QVERIFY(r.prepare());
    const QStringList t = r.prepared().pageText(0);
    // The quantities add up to 9 and 10, so the sums are 9 * 100.25 = 902.25 and 10 * 100.25 =
    // 1002.50, in all 1904.75. Row numbers begin again at 1 in the second group, where the sixth
    // row prints as "1. Позиция 6".
    const QStringList expected{u"Выполненные работы: 5 поз. на 902.25"_s,
                               u"1. Позиция 1"_s,
                               u"2. Позиция 2"_s,
                               u"3. Позиция 3"_s,
                               u"4. Позиция 4"_s,
                               u"5. Позиция 5"_s,
                               u"Итого по группе: 902.25"_s,
                               u"Замененные детали: 5 поз. на 1 002.50"_s,
                               u"1. Позиция 6"_s,
                               u"2. Позиция 7"_s,
                               u"3. Позиция 8"_s,
                               u"4. Позиция 9"_s,
                               u"5. Позиция 10"_s,
                               u"Итого по группе: 1 002.50"_s,
                               u"Всего: 1 904.75 руб."_s};
    QCOMPARE(t, expected);
    QVERIFY(r.warnings().empty());
}

void TestReportEngine::emptyData()
{
    Report r;
    QVERIFY(r.loadFromData(templateXml(band(u"title"_s, 10, text(0, 0, 190, 10, u"Акт № ${N}"_s)) +
                                       band(u"detail"_s, 6, text(0, 0, 100, 6, u"${Nm}"_s)) +
                                       band(u"summary"_s, 6, text(0, 0, 190, 6, u"Всего: ${sum(Prc)|money}"_s))),
                           u"empty.lrf"_s));
    // The set has its columns but no rows, so the names are known and only the values are missing.
    r.setMainDataSet(u"qrRpt1"_s,
                     std::make_shared<TableData>(QStringList{u"N"_s, u"Nm"_s, u"Prc"_s}, std::vector<QVariantList>{}));
    QVERIFY(r.prepare());
    QCOMPARE(r.prepared().pageCount(), 1);
    // Title and summary still print on one page, and the detail band does not. The number is
    // blank, the space before it is gone from the end of the text, and a sum over no rows is 0.00.
    QCOMPARE(r.prepared().pageText(0), (QStringList{u"Акт №"_s, u"Всего: 0.00"_s}));
}

// The CSV is the data the report was made from, whatever the layout did with it:
// a narrow cell that wraps "SO-DIMM" or groups an amount changes nothing there.
void TestReportEngine::csvIsTheData()
{
    Report r;
    QVERIFY(r.loadFromData(templateXml(band(u"detail"_s, 6,
                                            text(0, 0, 8, 6, u"${Nm}"_s) + text(10, 0, 12, 6, u"${Prc|money}"_s) +
                                                text(30, 0, 20, 6, u"${Dt|date}"_s))),
                           u"x.lrf"_s));
    // Qn and Nts are in the data but not in the template, and both must still be in the CSV. The
    // third row mixes null values, an empty text and an amount given in raw units, where 15005000
    // stands for 1500.5.
    r.setMainDataSet(
        u"qrRpt2"_s,
        std::make_shared<TableData>(
            QStringList{u"Nm"_s, u"Prc"_s, u"Qn"_s, u"Dt"_s, u"Nts"_s},
            std::vector<QVariantList>{
                {u"SO-DIMM"_s, 12345678.9, qlonglong(1000), u"2026-03-31 14:05:00"_s, QVariant()},
                {u"Плата; \"новая\""_s, 0.1, qlonglong(2), QVariant(QDate(2026, 1, 2)), u"две\nстроки"_s},
                {QVariant(), QVariant::fromValue(fb::Money::fromRaw(15005000)), QVariant(), QVariant(), u""_s}}));
    QVERIFY(r.prepare());
    // Amounts come without grouping and dates in ISO form. A field with a semicolon, a quote or a
    // line break is quoted and its quotes are doubled. Null and empty text both give an empty
    // field, and each record ends with CR LF while a break inside a field stays as it was.
    QCOMPARE(toCsv(r.prepared()), u"Nm;Prc;Qn;Dt;Nts\r\n"
                                  "SO-DIMM;12345678.9;1000;2026-03-31 14:05:00;\r\n"
                                  "\"Плата; \"\"новая\"\"\";0.1;2;2026-01-02;\"две\nстроки\"\r\n"
                                  ";1500.5;;;\r\n"_s);
}

// Widths are in millimetres. The last column tells whether the text must come out in a smaller
// font than the cell beside it.
void TestReportEngine::narrowCells_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QString>("printed"); // empty: the value whole; else how it ends, or "wrapped"
    QTest::addColumn<bool>("smaller");
    // The amount has spaces, where a wrapping cell could break it like words, and it must still
    // stay on one line.
    QTest::newRow("big amount in a wrapping cell") << u"12 345 678.90"_s << 18.0 << true << QString() << true;
    QTest::newRow("line number 1000") << u"1000"_s << 5.0 << true << QString() << true;
    QTest::newRow("total in a one-line cell") << u"130 464 450.00"_s << 20.0 << false << QString() << true;
    // The case for comparison: an amount with enough room keeps its size.
    QTest::newRow("amount that fits") << u"7 500.50"_s << 30.0 << true << QString() << false;
    // Making the font smaller comes first and cutting second, so a text that ends with an ellipsis
    // is in a smaller font too.
    QTest::newRow("long name cut") << u"Константинопольская Анастасия Вениаминовна"_s << 30.0 << false << u"…"_s
                                   << true;
    QTest::newRow("words still wrap") << u"Замена дисплейного модуля в сборе"_s << 30.0 << true << u"wrapped"_s
                                      << false;
}

// A figure is never broken over lines nor printed over its neighbour: it gets
// smaller until it fits; a one-line text is cut with an ellipsis.
void TestReportEngine::narrowCells()
{
    QFETCH(QString, value);
    QFETCH(double, width);
    QFETCH(bool, wrap);
    QFETCH(QString, printed);
    QFETCH(bool, smaller);
    Report r;
    // The second text starts exactly where the cell ends, so anything too wide would print over
    // it. Its short word needs no shrinking, which makes its font the measure of the normal size.
    // Wrapping is the default and is only switched off by an attribute.
    QVERIFY(r.loadFromData(templateXml(band(u"detail"_s, 6,
                                            text(0, 0, width, 6, u"${V}"_s, wrap ? QString() : u"wrap=\"0\""_s) +
                                                text(width, 0, 20, 6, u"сосед"_s))),
                           u"x.lrf"_s));
    r.setMainDataSet(u"d"_s, std::make_shared<TableData>(QStringList{u"V"_s}, std::vector<QVariantList>{{value}}));
    QVERIFY(r.prepare());
    const PreparedReport &p = r.prepared();
    std::vector<PreparedItem> cell;
    PreparedItem neighbour;
    for (const PreparedItem &it : p.page(0).items) {
        if (it.kind == PreparedItem::Kind::Text && it.text == u"сосед"_s)
            neighbour = it;
        else if (it.kind == PreparedItem::Kind::Text)
            cell.push_back(it);
    }
    // For words it is enough that they spread over several pieces. The checks of size and width
    // below apply to a single piece.
    if (printed == u"wrapped"_s) {
        QVERIFY(cell.size() > 1);
        return;
    }
    QCOMPARE(cell.size(), size_t(1));
    if (printed.isEmpty())
        QCOMPARE(cell[0].text, value);
    else
        QVERIFY2(cell[0].text.endsWith(printed) && cell[0].text.size() < value.size(), qPrintable(cell[0].text));
    QCOMPARE(p.fonts[size_t(cell[0].font)].sizePt < p.fonts[size_t(neighbour.font)].sizePt, smaller);
    // The layout font measures in hundredths of a millimetre, so a width of 18 mm is compared with
    // 1800. The allowance of 0.5 is 0.005 mm.
    const QFontMetricsF fm(layoutFont(p.fonts[size_t(cell[0].font)]));
    QVERIFY2(fm.horizontalAdvance(cell[0].text) <= width * 100 + 0.5,
             qPrintable(u"%1 wide in %2"_s.arg(fm.horizontalAdvance(cell[0].text) / 100).arg(width)));
}

// 27 lines of 10 mm under a 6 mm caption fill the first page: the total goes over
// to the second one, under the captions again.
void TestReportEngine::summaryAloneKeepsTheCaptions()
{
    Report r;
    QVERIFY(r.loadFromData(templateXml(band(u"columnHeader"_s, 6, text(0, 0, 50, 6, u"Сумма"_s)) +
                                       band(u"detail"_s, 10, text(0, 0, 50, 6, u"${Prc}"_s)) +
                                       band(u"summary"_s, 10, text(0, 0, 50, 6, u"Итого ${sum(Prc)}"_s))),
                           u"x.lrf"_s));
    // The captions and the rows take 6 + 27 * 10 = 276 of the 277 mm, so a summary of 10 mm cannot
    // follow on the same page. Each row is worth 1, so the total equals the number of rows.
    std::vector<QVariantList> rows(27, QVariantList{qlonglong(1)});
    r.setMainDataSet(u"d"_s, std::make_shared<TableData>(QStringList{u"Prc"_s}, std::move(rows)));
    QVERIFY(r.prepare());
    QCOMPARE(r.prepared().pageCount(), 2);
    // The second page has only the captions and the total: no row is moved over to go with it.
    QCOMPARE(r.prepared().pageText(1), (QStringList{u"Сумма"_s, u"Итого 27"_s}));
}

void TestReportEngine::exports()
{
    Report r;
    QVERIFY(r.loadFromData(
        templateXml(
            band(u"columnHeader"_s, 6,
                 text(0, 0, 100, 6, u"Наименование"_s) + text(100, 0, 40, 6, u"Сумма"_s, u"align=\"right\""_s)) +
            band(u"detail"_s, 6,
                 text(0, 0, 100, 6, u"${Nm}"_s) + text(100, 0, 40, 6, u"${Prc * Qn|money}"_s, u"align=\"right\""_s))),
        u"x.lrf"_s));
    r.setMainDataSet(u"qrRpt2"_s,
                     std::make_shared<TableData>(
                         QStringList{u"Nm"_s, u"Prc"_s, u"Qn"_s},
                         std::vector<QVariantList>{{u"Плата; \"новая\""_s, 1500.0, 2.0}, {u"Винт <М2>"_s, 3.5, 10.0}}));
    QVERIFY(r.prepare());
    const QString txt = toPlainText(r.prepared());
    const QStringList lines = txt.split(u'\n');
    QVERIFY(lines[0].startsWith(u"Наименование"_s));
    QVERIFY(lines[1].startsWith(u"Плата; \"новая\""_s));
    // Right-aligned amounts end in the same column.
    QCOMPARE(lines[1].size(), lines[2].size());
    QVERIFY(lines[1].endsWith(u"3 000.00"_s) && lines[2].endsWith(u"35.00"_s));
    const QString html = toHtml(r.prepared());
    // Characters that mean something in HTML must be escaped, or the name in angle brackets would
    // be read as a tag.
    QVERIFY(html.contains(u"Винт &lt;М2&gt;"_s));
    QVERIFY(html.contains(u"<meta charset=\"utf-8\">"_s));

    QTemporaryDir dir;
    // The format is chosen from the file name alone, so this also checks that each of the three
    // endings is known.
    for (const QString &name : {u"a.txt"_s, u"a.html"_s, u"a.csv"_s}) {
        QString err;
        QVERIFY2(exportTo(r.prepared(), formatForFile(name), dir.filePath(name), &err), qPrintable(err));
        QVERIFY(QFileInfo(dir.filePath(name)).size() > 0);
    }
    QString err;
    // Missing directories are not created. The export fails by its return value, and the message
    // names the path.
    QVERIFY(!exportTo(r.prepared(), ExportFormat::Text, dir.filePath(u"no/such/dir/a.txt"_s), &err));
    QVERIFY2(err.contains(u"no/such/dir"_s), qPrintable(err));
}

void TestReportEngine::pdfFromStore()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // The client is given number 2 here. The list printed below also holds a name that is neither
    // in this statement nor in the template, so it comes from a row the store has already.
    TestStore store(u"INSERT INTO Clnt (ClntID, Nm, slf) VALUES (2, 'Иванова Мария Петровна', 0);"_s);
    fb::Connection db;
    db.setDatabase(store.path());
    db.connect();
    fb::RecordSet qrClnt(db, u"qrClnt"_s);
    qrClnt.setSql(u"SELECT Nm, slf FROM Clnt ORDER BY ClntID"_s);
    qrClnt.setReadOnly(true);
    qrClnt.addField(fb::FieldDef::text(u"Nm"_s, 0));
    qrClnt.addField(fb::FieldDef::integer(u"slf"_s));
    qrClnt.open();

    Report r;
    QVERIFY(r.loadFromData(
        templateXml(band(u"title"_s, 10, text(0, 0, 190, 10, u"Клиенты мастерской"_s, u"size=\"16\" bold=\"1\""_s)) +
                    band(u"detail"_s, 6, text(0, 0, 190, 6, u"${Nm}"_s))),
        u"clients.lrf"_s));
    // The report takes its rows from an open record set here, not from a table made by the test,
    // so the way from database to page is covered as a whole.
    r.setMainDataSet(u"qrClnt"_s, std::make_shared<RecordSetData>(qrClnt));
    QVERIFY(r.prepare());
    QCOMPARE(qrClnt.recNo(), 1); // the report reads the rows without moving the set

    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"clients.pdf"_s);
    QString err;
    QVERIFY2(exportPdf(r.prepared(), pdf, &err), qPrintable(err));
    QProcess p;
    // The last argument, a dash, makes pdftotext write to standard output, where the test can read
    // it without a second file.
    p.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains(u"Иванова Мария Петровна"_s), qPrintable(out));
    QVERIFY(out.contains(u"Клиенты мастерской"_s));
    QVERIFY(out.contains(u"Наша мастерская"_s));

    // This check needs one more program and is left out when it is missing, without skipping the
    // test.
    if (!QStandardPaths::findExecutable(u"pdffonts"_s).isEmpty()) {
        QProcess f;
        f.start(u"pdffonts"_s, {pdf});
        QVERIFY(f.waitForFinished(60000));
        const QString fonts = QString::fromUtf8(f.readAllStandardOutput());
        QVERIFY2(fonts.contains(u"DejaVuSans"_s), qPrintable(fonts));
        // Searching inside the line matters, because the name of an embedded subset has a prefix
        // before it. The heading and other fonts are passed over.
        for (const QString &line : fonts.split(u'\n'))
            if (line.contains(u"DejaVu"_s))
                QVERIFY2(line.contains(u" yes "_s), qPrintable(u"not embedded: "_s + line));
    }
}

// The tests measure fonts and draw pictures, so they need a GUI application object, which
// QTEST_MAIN makes when Qt Gui or Widgets is linked. The moc file is included after it because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
