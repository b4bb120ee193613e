// The report data module over real stores and the shipped templates, with the
// preview replaced by a recorder.
#include "DmFixture.h"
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

struct RdmFixture {
    explicit RdmFixture(bool withDemo) : fx(QString(), withDemo), rdm(*fx.dm, fx.dialogs, viewer)
    {
        viewer.rdm = &rdm;
        rdm.setTemplateDir(QStringLiteral(FIXBENCH_TEMPLATES));
    }
    DmFixture fx;
    RecordingViewer viewer;
    TRDM rdm;
};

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
    void report4NeedsTheWarehouseTab();
    void brokenTemplate_data();
    void brokenTemplate();
};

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
    QTest::addColumn<QVariant>("value");
    QTest::newRow("currency") << u"vCurrName"_s << true << QVariant(u"руб."_s);
    QTest::newRow("first date") << u"vFDt"_s << true << QVariant(QDate(2026, 2, 28));
    QTest::newRow("last date, as chosen") << u"vLDt"_s << true << QVariant(QDate(2026, 3, 31));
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
    QVariant v = u"as it was"_s;
    QCOMPARE(f.rdm.Rpt1_GetValue(name, v), known);
    QCOMPARE(v, value);
}

void TestRdm::reportsOnDemo_data()
{
    QTest::addColumn<int>("report");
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
    if (report == 4) {
        f.fx.dm->qrTMCDocLst.open();
        QVERIFY(f.fx.dm->qrTMCDocLst.locate(u"TMCDocID"_s, DemoDocument));
    }
    print(f.rdm, report);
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
    QCOMPARE(f.viewer.shown[0].pages, 1);
    QVERIFY(f.viewer.shown[0].text.contains(u"АКТ ПРИЕМКИ"_s));
    QVERIFY(f.fx.dialogs.shown().empty());
    QVERIFY(rdmIdle(f.rdm));
}

void TestRdm::report2Then3ShowTheSameLines()
{
    RdmFixture f(true);
    QVERIFY(f.fx.dm->qrDvc.locate(u"DvcID"_s, DemoOrder));
    f.rdm.PrintRpt2();
    f.rdm.PrintRpt3();
    QCOMPARE(f.viewer.shown.size(), size_t(2));
    const QStringList lines =
        f.fx.store
            .scalar(u"SELECT group_concat(Nm, '|') FROM (SELECT w.WrkNm AS Nm FROM DvcWrk d JOIN Wrk w ON "
                    "w.WrkID = d.Wrk WHERE d.Dvc = %1 UNION SELECT t.TMCNm FROM TMCDoc c JOIN TMCMv m ON "
                    "m.TMCDoc = c.TMCDocID JOIN TMC t ON t.TMCID = m.TMC WHERE c.Dvc = %1)"_s.arg(DemoOrder))
            .split(u'|');
    QCOMPARE(lines.size(), 5);
    for (const QString &line : lines + QStringList{u"Выполненные работы"_s, u"Замененные детали"_s}) {
        QVERIFY2(f.viewer.shown[0].text.contains(line), qPrintable(line));
        QVERIFY2(f.viewer.shown[1].text.contains(line), qPrintable(line));
    }
}

void TestRdm::report4NeedsTheWarehouseTab()
{
    RdmFixture f(true);
    QVERIFY(!f.fx.dm->qrTMCDocLst.isOpen());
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
    QTest::addColumn<QStringList>("said");
    QTest::newRow("missing") << QByteArray() << QStringList{u"Не найден шаблон отчета «fbrp1.lrf» в папке"_s};
    QTest::newRow("not XML") << QByteArray("<report>\n<band kind=\"title\" height=\"5\">\n</report>\n")
                             << QStringList{u"Не удалось загрузить шаблон отчета «fbrp1.lrf» из папки"_s, u"строка"_s};
    QTest::newRow("bad expression")
        << QByteArray("<report>\n<band kind=\"title\" height=\"5\">\n"
                      "<text x=\"0\" y=\"0\" width=\"50\" height=\"5\">${ClntNm +}</text>\n</band>\n</report>\n")
        << QStringList{u"Не удалось загрузить шаблон отчета «fbrp1.lrf» из папки"_s, u"строка 3"_s};
}

// The user is told which file was looked for where; the queries are closed again.
void TestRdm::brokenTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, said);
    QTemporaryDir dir;
    if (!content.isEmpty()) {
        QFile file(dir.filePath(u"fbrp1.lrf"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    RdmFixture f(true);
    f.rdm.setTemplateDir(dir.path());
    f.fx.dialogs.expect(fb::MsgResult::Ok, said[0]);
    f.rdm.PrintRpt1();
    QVERIFY(f.fx.dialogs.problems().isEmpty());
    QCOMPARE(f.fx.dialogs.shown().size(), size_t(1));
    const QString text = f.fx.dialogs.shown()[0].text;
    for (const QString &part : said)
        QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(QDir(dir.path()).absolutePath())), qPrintable(text));
    QVERIFY(f.viewer.shown.empty());
    QVERIFY(rdmIdle(f.rdm));
}

QTEST_MAIN(TestRdm)
#include "tst_rdm.moc"
