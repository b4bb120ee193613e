// The report data module over real stores and the shipped templates, with the
// preview replaced by a recorder.
#include "DmFixture.h"
#include "platform/dataset/Money.h"
#include "reports/RecordingViewer.h"
#include "reports/core/frm_RDM.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Order 283 of the demo shop has both works and replaced parts; document 173 is its write-off.
constexpr int DemoOrder = 283;
constexpr int DemoDocument = 173;

// Members are built in the order they are declared, so `rdm` comes last, when the data module and
// the viewer it refers to exist, and is destroyed first. The viewer keeps a pointer to `rdm`
// inside the same object, so a fixture must stay where it was built.
struct RdmFixture {
    explicit RdmFixture(bool withDemo, const QString &sql = {}) : fx(sql, withDemo), rdm(*fx.dm, fx.dialogs, viewer)
    {
        // Has to wait for the constructor's body, since the viewer is built before the module.
        viewer.rdm = &rdm;
        rdm.setTemplateDir(QStringLiteral(FIXBENCH_TEMPLATES));
    }
    DmFixture fx;
    RecordingViewer viewer;
    TRDM rdm;
};

// QFAIL marks the test as failed but returns only from this helper, so the caller goes on to its
// next check.
void print(TRDM &rdm, int report)
{
    switch (report) {
    case 1:
        rdm.PrintRpt1();
        break;
    case 2:
        rdm.PrintRpt2();
        break;
    case 3:
        rdm.PrintRpt3();
        break;
    case 4:
        rdm.PrintRpt4();
        break;
    default:
        QFAIL("no such report");
    }
}

} // namespace

// Each test that needs the module builds its own RdmFixture on the stack, so no orders, documents
// or recorded reports pass from one to the next.
class TestRdm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cmplText_data();
    void cmplText();
    void variables_data();
    void variables();
    void reportsOnDemo_data();
    void reportsOnDemo();
    void emptyListGivesAnEmptyReport();
    void report2Then3ShowTheSameLines();
    void partsBilledAreWriteOffsEveryLine();
    void report4NeedsTheWarehouseTab();
    void report4Header_data();
    void report4Header();
    void emptyShopDetailsPrintNothing_data();
    void emptyShopDetailsPrintNothing();
    void brokenTemplate_data();
    void brokenTemplate();
};

// The expected texts follow one rule: each line feed becomes a comma and a space, then the last
// two characters are cut. "a\nb\n" turns into "a, b, " and ends as "a, b". Without the final line
// feed the cut takes real text: "a\nb" gives "a," and a lone "a" gives nothing. Carriage returns
// are not touched.
void TestRdm::cmplText_data()
{
    QTest::addColumn<QVariant>("cmpl");
    QTest::addColumn<QString>("text");
    QTest::newRow("two items each ending in a line feed") << QVariant(u"a\nb\n"_s) << u"a, b"_s;
    QTest::newRow("last item without its line feed") << QVariant(u"a\nb"_s) << u"a,"_s;
    QTest::newRow("empty") << QVariant(QString()) << QString();
    QTest::newRow("NULL") << QVariant() << QString();
    QTest::newRow("stored form keeps the carriage returns")
        << QVariant(u"Зарядное устройство\r\nКабель USB\r\nЧехол\r\n"_s)
        << u"Зарядное устройство\r, Кабель USB\r, Чехол\r"_s;
    QTest::newRow("one letter") << QVariant(u"a"_s) << QString();
}

void TestRdm::cmplText()
{
    QFETCH(QVariant, cmpl);
    QFETCH(QString, text);
    QCOMPARE(TRDM::CmplText(cmpl), text);
}

void TestRdm::variables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    // For a known name this is the value handed out; for an unknown one it is the marker the test
    // put in beforehand.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("currency") << u"vCurrName"_s << true << QVariant(u"руб."_s);
    QTest::newRow("first date") << u"vFDt"_s << true << QVariant(QDate(2026, 2, 28));
    QTest::newRow("last date, as chosen") << u"vLDt"_s << true << QVariant(QDate(2026, 3, 31));
    // The name is known even while no query is open, and then gives an empty text instead of
    // leaving the variable alone.
    QTest::newRow("completeness with no repair open") << u"vCmpl"_s << true << QVariant(QString());
    QTest::newRow("letter case matters") << u"vcurrname"_s << false << QVariant(u"as it was"_s);
    QTest::newRow("unknown name left alone") << u"vNoSuch"_s << false << QVariant(u"as it was"_s);
}

void TestRdm::variables()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(QVariant, value);
    RdmFixture f(false);
    f.rdm.setPeriod(QDate(2026, 2, 28), QDate(2026, 3, 31));
    // A marker rather than an empty variable, so that a value set to empty differs from one left
    // untouched.
    QVariant v = u"as it was"_s;
    QCOMPARE(f.rdm.Rpt1_GetValue(name, v), known);
    // Comparing variants compares their types too, so the dates have to arrive as QDate, not as
    // formatted text.
    QCOMPARE(v, value);
}

void TestRdm::reportsOnDemo_data()
{
    QTest::addColumn<int>("report");
    // The queries open at the moment the preview is called, in the order the recorder lists them.
    // The receipt copy does without qrRpt1, as it prints a document and not an order.
    QTest::addColumn<QStringList>("openWhileShown");
    QTest::addColumn<QStringList>("shows");
    const QStringList order = {u"Киселёва Полина Максимовна"_s, u"ООО «Ремонт-Сервис»"_s, u"283"_s};
    QTest::newRow("1 intake act") << 1 << QStringList{u"qrRpt1"_s, u"qrRpt1_1"_s}
                                  << (order + QStringList{u"АКТ ПРИЕМКИ"_s, u"PH0BA96FC4"_s, u"Протекает"_s});
    QTest::newRow("2 works act") << 2 << QStringList{u"qrRpt1"_s, u"qrRpt1_1"_s, u"qrRpt2"_s}
                                 << (order + QStringList{u"АКТ ВЫПОЛНЕННЫХ РАБОТ"_s, u"9 200.00"_s, u"руб."_s});
    QTest::newRow("3 warranty card") << 3 << QStringList{u"qrRpt1"_s, u"qrRpt1_1"_s, u"qrRpt2"_s}
                                     << (order + QStringList{u"ГАРАНТИЙНЫЙ ТАЛОН"_s, u"1 мес."_s});
    QTest::newRow("4 receipt copy") << 4 << QStringList{u"qrRpt1_1"_s, u"qrRpt4"_s}
                                    << QStringList{u"КОПИЯ ЧЕКА"_s, u"P-283"_s, u"Термоблок для кофемашины"_s,
                                                   u"7 600.00"_s, u"ООО «Ремонт-Сервис»"_s};
}

// Each routine opens its queries, fills its template without a name left
// unknown, and leaves everything closed.
void TestRdm::reportsOnDemo()
{
    QFETCH(int, report);
    QFETCH(QStringList, openWhileShown);
    QFETCH(QStringList, shows);
    RdmFixture f(true);
    QVERIFY(f.fx.dm->qrDvc.locate(u"DvcID"_s, DemoOrder));
    // The fourth report prints the current row of the document list, which is not open by default,
    // so it is opened and positioned first.
    if (report == 4) {
        f.fx.dm->qrTMCDocLst.open();
        QVERIFY(f.fx.dm->qrTMCDocLst.locate(u"TMCDocID"_s, DemoDocument));
    }
    print(f.rdm, report);
    // Checked before the first element is taken, which would not exist if the report had failed.
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    const RecordingViewer::Shown &s = f.viewer.shown[0];
    QCOMPARE(s.open, openWhileShown);
    for (const QString &t : shows)
        QVERIFY2(s.text.contains(t), qPrintable(t + u" not in\n"_s + s.text));
    QVERIFY2(f.rdm.lastWarnings().isEmpty(), qPrintable(f.rdm.lastWarnings().join(u'\n')));
    QVERIFY(rdmIdle(f.rdm));
    QVERIFY(f.fx.dialogs.shown().empty());
}

void TestRdm::emptyListGivesAnEmptyReport()
{
    RdmFixture f(false);
    QVERIFY(f.fx.dm->qrDvc.isEmpty());
    f.rdm.PrintRpt1();
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    // With no current order the act still comes out as one page with its heading, and the user
    // gets no message.
    QCOMPARE(f.viewer.shown[0].pages, 1);
    QVERIFY(f.viewer.shown[0].text.contains(u"АКТ ПРИЕМКИ"_s));
    QVERIFY(f.fx.dialogs.shown().empty());
    QVERIFY(rdmIdle(f.rdm));
}

void TestRdm::report2Then3ShowTheSameLines()
{
    RdmFixture f(true);
    QVERIFY(f.fx.dm->qrDvc.locate(u"DvcID"_s, DemoOrder));
    // Both run on one module without a reset between them, so the second has to open again the
    // queries the first one closed.
    f.rdm.PrintRpt2();
    f.rdm.PrintRpt3();
    QCOMPARE(f.viewer.shown.size(), size_t(2));
    // The names of the order's works and parts, read straight from the store as one text joined
    // with bars. UNION drops repeated names, which is enough here, where only the presence of each
    // name is checked.
    const QStringList lines =
        f.fx.store
            .scalar(u"SELECT group_concat(Nm, '|') FROM (SELECT w.WrkNm AS Nm FROM DvcWrk d JOIN Wrk w ON "
                    "w.WrkID = d.Wrk WHERE d.Dvc = %1 UNION SELECT t.TMCNm FROM TMCDoc c JOIN TMCMv m ON "
                    "m.TMCDoc = c.TMCDocID JOIN TMC t ON t.TMCID = m.TMC WHERE c.Dvc = %1)"_s.arg(DemoOrder))
            .split(u'|');
    // Guards the loop below: an empty result would split into one empty string, and every text
    // contains that, so the checks would pass without proving anything.
    QCOMPARE(lines.size(), 5);
    for (const QString &line : lines + QStringList{u"Выполненные работы"_s, u"Замененные детали"_s}) {
        QVERIFY2(f.viewer.shown[0].text.contains(line), qPrintable(line));
        QVERIFY2(f.viewer.shown[1].text.contains(line), qPrintable(line));
    }
}

// A receipt tied to the order is the shop's own delivery, not a part used on the
// repair, and two equal lines are two lines the client pays for: the works act,
// the warranty card and the period report bill the write-offs, every line.
void TestRdm::partsBilledAreWriteOffsEveryLine()
{
    RdmFixture f(true);
    const QString order = QString::number(DemoOrder);
    // Adds a receipt tied to the order, 2 pieces at 11000, so billing it would raise the total by
    // 22000. Then it copies the first work line and the first write-off line, which makes pairs of
    // equal lines that a query merging duplicates would count once.
    f.fx.store.exec(
        u"INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES (9001, 'RCV', 'Поставка на склад', 0, 0);"
        "INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES (9001, %1, 1, '2026-03-01 10:00:00', 'ПН-1');"
        "INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES (9001, 2, 100, 11000, 9001);"
        "INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) SELECT Dvc, Wrk, Prc, Qnt FROM DvcWrk WHERE Dvc = %1 "
        "  ORDER BY DvcWrkID LIMIT 1;"
        "INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) SELECT TMC, Qnt, PrcIn, PrcOut, TMCDoc "
        "  FROM TMCMv WHERE TMCDoc = %2 ORDER BY TMCMvID LIMIT 1;"_s.arg(order)
            .arg(DemoDocument));
    // The expected bill, worked out apart from the reports. UNION ALL keeps equal lines, and MvTp
    // = 0 leaves the receipt out. %1 is the expression to select, so the same query gives first
    // the number of lines and then their sum.
    const QString billed = u"SELECT %1 FROM (SELECT Prc * Qnt AS c FROM DvcWrk WHERE Dvc = %2 UNION ALL "
                           "SELECT m.PrcOut * m.Qnt FROM TMCMv m JOIN TMCDoc d ON d.TMCDocID = m.TMCDoc "
                           "WHERE d.Dvc = %2 AND d.MvTp = 0)"_s;
    const QString lines = f.fx.store.scalar(billed.arg(u"count(*)"_s, order));
    // Formatted through Money so that the sum can be looked up in the report's text as it is
    // printed.
    const QString total = fb::Money::fromDouble(f.fx.store.scalar(billed.arg(u"sum(c)"_s, order)).toDouble()).toText();

    QVERIFY(f.fx.dm->qrDvc.locate(u"DvcID"_s, DemoOrder));
    f.rdm.PrintRpt2();
    f.rdm.PrintRpt3();
    QCOMPARE(f.viewer.shown.size(), size_t(2));
    for (const auto &shown : f.viewer.shown)
        QVERIFY2(!shown.text.contains(u"Поставка на склад"_s), qPrintable(shown.text));
    const QString act = f.viewer.shown[0].text;
    // Number and sum are checked as one phrase, since a lone figure could turn up elsewhere in the
    // act.
    QVERIFY2(act.contains(u"Всего по акту: %1 поз. на сумму %2 руб."_s.arg(lines, total)),
             qPrintable(lines + u" / "_s + total + u"\n"_s + act));

    // The period report sums the same write-offs for the order.
    f.fx.login.applyAdminRule();
    // The order's own day, with the time cut off, serves as both ends of the period, so a period
    // of a single day has to include it.
    const QDate day =
        QDate::fromString(f.fx.store.scalar(u"SELECT date(Dt) FROM Dvc WHERE DvcID = %1"_s.arg(order)), Qt::ISODate);
    f.rdm.setPeriod(day, day);
    QString partsOfOrder;
    // The rows are read while the preview is up, because the module closes its queries before the
    // print routine returns.
    f.viewer.onPreview = [&] {
        fb::RecordSet &q = f.rdm.qrRpt7;
        for (int row = 0; row < q.recordCount(); ++row)
            if (q.valueAt(row, q.fieldIndex(u"DvcID"_s)).toInt() == DemoOrder)
                partsOfOrder = fb::Money::fromVariant(q.valueAt(row, q.fieldIndex(u"TMC"_s))).toText();
    };
    f.rdm.PrintRpt7();
    const QString writeOffs =
        fb::Money::fromDouble(
            f.fx.store
                .scalar(u"SELECT sum(m.PrcOut * m.Qnt) FROM TMCMv m JOIN TMCDoc d ON d.TMCDocID = m.TMCDoc "
                        "WHERE d.Dvc = %1 AND d.MvTp = 0"_s.arg(order))
                .toDouble())
            .toText();
    // If the order had no row in the report, the text would still be empty and the comparison
    // would fail.
    QCOMPARE(partsOfOrder, writeOffs);
}

void TestRdm::report4NeedsTheWarehouseTab()
{
    RdmFixture f(true);
    // The precondition: a new data module leaves the document list closed until something opens
    // it.
    QVERIFY(!f.fx.dm->qrTMCDocLst.isOpen());
    // Announced before the call, so that the fixture has an answer ready when the message comes
    // up.
    f.fx.dialogs.expect(fb::MsgResult::Ok, u"Перейдите на вкладку <Склад>."_s);
    f.rdm.PrintRpt4();
    QCOMPARE(f.fx.dialogs.shown().size(), size_t(1));
    QCOMPARE(f.fx.dialogs.shown()[0].kind, fb::MsgKind::Information);
    QVERIFY(f.fx.dialogs.problems().isEmpty());
    QVERIFY(f.viewer.shown.empty());
    QVERIFY(rdmIdle(f.rdm));
}

void TestRdm::brokenTemplate_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    // All parts must be found in the message; the first is also the text the dialog fixture is
    // told to expect.
    QTest::addColumn<QStringList>("said");
    QTest::newRow("missing") << QByteArray() << QStringList{u"Не найден шаблон отчета «fbrp1.lrf» в папке"_s};
    // The band is never closed, so the parser stops at the end tag of the report.
    QTest::newRow("not XML") << QByteArray("<report>\n<band kind=\"title\" height=\"5\">\n</report>\n")
                             << QStringList{u"Не удалось загрузить шаблон отчета «fbrp1.lrf» из папки"_s, u"строка"_s};
    // The unfinished expression stands in the third line of the template, after the report and
    // band tags, and the message has to give that line number.
    QTest::newRow("bad expression")
        << QByteArray("<report>\n<band kind=\"title\" height=\"5\">\n"
                      "<text x=\"0\" y=\"0\" width=\"50\" height=\"5\">${ClntNm +}</text>\n</band>\n</report>\n")
        << QStringList{u"Не удалось загрузить шаблон отчета «fbrp1.lrf» из папки"_s, u"строка 3"_s};
    // The entity points at a file on disk. Loading has to stop with a message that names the
    // entity, and no report is shown.
    QTest::newRow("external entity")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE report [<!ENTITY host SYSTEM \"file:///etc/hostname\">]>\n"
                      "<report>\n<band kind=\"title\" height=\"5\">\n"
                      "<text x=\"0\" y=\"0\" width=\"50\" height=\"5\">&host;</text>\n</band>\n</report>\n")
        << QStringList{u"Не удалось загрузить шаблон отчета «fbrp1.lrf» из папки"_s, u"внешний объект XML «host»"_s};
}

// The user is told which file was looked for where; the queries are closed again.
void TestRdm::brokenTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    if (!content.isEmpty()) {
        // The file object lives only in this block, so it is closed and its content written out
        // before the report reads it.
        QFile file(dir.filePath(u"fbrp1.lrf"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    RdmFixture f(true);
    // Replaces the shipped templates' folder set by the fixture with the temporary one.
    f.rdm.setTemplateDir(dir.path());
    f.fx.dialogs.expect(fb::MsgResult::Ok, said[0]);
    f.rdm.PrintRpt1();
    QVERIFY(f.fx.dialogs.problems().isEmpty());
    QCOMPARE(f.fx.dialogs.shown().size(), size_t(1));
    const QString text = f.fx.dialogs.shown()[0].text;
    for (const QString &part : said)
        QVERIFY2(text.contains(part), qPrintable(text));
    // The message must give the folder as a full path with the separators of the platform, so the
    // user can find it.
    QVERIFY2(text.contains(QDir::toNativeSeparators(QDir(dir.path()).absolutePath())), qPrintable(text));
    QVERIFY(f.viewer.shown.empty());
    QVERIFY(rdmIdle(f.rdm));
}

void TestRdm::report4Header_data()
{
    // Goes into MvTp: 1 makes a receipt into stock, 0 a write-off, and the heading of the report
    // depends on it.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("shows");
    QTest::addColumn<QStringList>("hides");
    QTest::newRow("receipt without lines")
        << 1 << u"ПН-77"_s
        << QStringList{u"ПРИХОДНАЯ НАКЛАДНАЯ"_s, u"№ ПН-77 от 01.03.2026"_s, u"Операция: Оприходование"_s, u"Принял"_s}
        << QStringList{u"КОПИЯ ЧЕКА"_s, u"Спасибо"_s};
    // With a NULL number the number sign must go as well, leaving only the date.
    QTest::newRow("write-off without a number")
        << 0 << QString()
        << QStringList{u"КОПИЯ ЧЕКА"_s, u"от 01.03.2026"_s, u"Операция: Списание"_s,
                       u"Спасибо, что обратились к нам!"_s}
        << QStringList{u"№ "_s, u"ПРИХОДНАЯ"_s};
}

// The header is the document's own, lines or none, and a delivery from a supplier
// is no customer's receipt.
void TestRdm::report4Header()
{
    QFETCH(int, kind);
    QFETCH(QString, number);
    QFETCH(QStringList, shows);
    QFETCH(QStringList, hides);
    RdmFixture f(false);
    // The document gets no lines in TMCMv, so the header has to come from the document itself. The
    // number is either quoted or the bare word NULL, since a quoted NULL would be stored as text.
    f.fx.store.exec(
        u"INSERT INTO TMCDoc (TMCDocID, MvTp, Dt, N) VALUES (5, %1, '2026-03-01 10:00:00', %2)"_s.arg(kind).arg(
            number.isEmpty() ? u"NULL"_s : u"'%1'"_s.arg(number)));
    f.fx.dm->qrTMCDocLst.open();
    QVERIFY(f.fx.dm->qrTMCDocLst.locate(u"TMCDocID"_s, 5));
    f.rdm.PrintRpt4();
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    const QString text = f.viewer.shown[0].text;
    for (const QString &t : shows)
        QVERIFY2(text.contains(t), qPrintable(t + u" not in\n"_s + text));
    for (const QString &t : hides)
        QVERIFY2(!text.contains(t), qPrintable(t + u" in\n"_s + text));
    QVERIFY2(f.rdm.lastWarnings().isEmpty(), qPrintable(f.rdm.lastWarnings().join(u'\n')));
}

void TestRdm::emptyShopDetailsPrintNothing_data()
{
    QTest::addColumn<int>("report");
    // Gives the rows "report 1" to "report 4", the numbers print() accepts.
    for (int r = 1; r <= 4; ++r)
        QTest::addRow("report %d", r) << r;
}

// A new shop's details are NULL until filled: no label prints without its value.
void TestRdm::emptyShopDetailsPrintNothing()
{
    QFETCH(int, report);
    // One order and one document, so that each of the four reports has a row to print: the first
    // three take the order, the fourth the document. The shop's details are not filled in.
    RdmFixture f(false, u"INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts) VALUES (1, '2026-03-01 10:00:00', '1', "
                        "'Клиент', 'Модель', 1);"
                        "INSERT INTO TMCDoc (TMCDocID, MvTp, Dt, N) VALUES (1, 0, '2026-03-01 10:00:00', 'С-1');"_s);
    QVERIFY(f.fx.dm->qrDvc.locate(u"DvcID"_s, 1));
    f.fx.dm->qrTMCDocLst.open();
    QVERIFY(f.fx.dm->qrTMCDocLst.locate(u"TMCDocID"_s, 1));
    print(f.rdm, report);
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    const QString text = f.viewer.shown[0].text;
    // Labels that introduce a shop detail; each has to vanish together with its missing value.
    for (const QString &label : {u"ИНН"_s, u"ОГРН"_s, u"Тел.:"_s, u"Эл. почта:"_s, u", тел."_s})
        QVERIFY2(!text.contains(label), qPrintable(label + u" in\n"_s + text));
}

QTEST_MAIN(TestRdm)
#include "tst_rdm.moc"
