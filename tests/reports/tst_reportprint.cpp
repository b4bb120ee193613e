// fixbench-report run as a shop's script runs it, on a demo store.
#include "TestStore.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Starts the real executable as a child process and judges it by its exit code, its output and the
// file it writes. The tests share one store and one output folder, so a test that changes the
// store has to put it back.
class TestReportPrint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void run_data();
    void run();
    void pdfOfTheIntakeAct();
    void qrCodeReadsBack_data();
    void qrCodeReadsBack();
    void serverPrintsWhatTheFilePrints_data();
    void serverPrintsWhatTheFilePrints();

private:
    struct Result {
        // Stays -1 when the tool did not start or crashed, a value that none of the expected codes
        // uses.
        int code = -1;
        QString err; // standard error, then standard output
    };
    // Runs the tool on the test store (the server database in a run on the server), or on
    // the file the store was made from when `onFile`.
    Result runTool(const QStringList &args, const QByteArray &input, const QString &workDir = {}, bool onFile = false);
    static QString pdfText(const QString &pdf);

    std::unique_ptr<TestStore> m_store;
    QString m_services; // the service file naming the server store; empty on the file
    QTemporaryDir m_out;
    QTemporaryDir m_unknownName; // a works act naming a field the data lacks
};

// Qt Test runs this once before the data functions, which matters because run_data already names
// the folders and the template prepared here.
void TestReportPrint::initTestCase()
{
    m_store = std::make_unique<TestStore>(QString(), true);
    m_services = m_store->pointProgramAt(m_out.path());
    // Has to carry the name fbrp2.lrf, the one the tool looks for when report 2 is printed from a
    // given folder.
    QFile unknown(m_unknownName.filePath(u"fbrp2.lrf"_s));
    QVERIFY(unknown.open(QIODevice::WriteOnly));
    unknown.write("<report>\n<band kind=\"title\" height=\"5\">\n"
                  "<text x=\"0\" y=\"0\" width=\"50\" height=\"5\">${NoSuchField}</text>\n</band>\n</report>\n");
}

// Picks the store arguments, starts the tool, feeds it the input and waits up to two minutes.
// Callers pass just the report's own arguments, so the same rows work on the file and on the
// server.
TestReportPrint::Result TestReportPrint::runTool(const QStringList &args, const QByteArray &input,
                                                 const QString &workDir, bool onFile)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    QStringList store{u"--store"_s, m_store->file()};
    if (!onFile && !m_services.isEmpty()) {
        // Starts from the current environment, because setProcessEnvironment replaces the child's
        // whole environment and not just the one variable added here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PGSERVICEFILE"_s, m_services);
        p.setProcessEnvironment(env);
        store = QStringList{u"--service"_s, u"shop"_s};
    }
    p.start(QStringLiteral(FIXBENCH_REPORT_EXE), store + args);
    // An empty Result has code -1 and no text, so a tool that cannot be started fails the caller's
    // check of the exit code.
    if (!p.waitForStarted())
        return {};
    // The password goes in through standard input: "\n" is an empty one and "guess\n" a wrong one.
    // Closing the channel gives the tool an end of input, so it cannot wait for more.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // Both streams are joined, so a row can look for its message without knowing which stream
    // carried it, as with the usage text of --help.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput())};
}

// Exit code 2 goes with arguments that cannot be used, such as half a period or a malformed list.
// Code 1 goes with a run that fails later: login, permission, template, or a record that is not
// found. Rows with an empty inFile also demand that no file is left.
void TestReportPrint::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("fromTemplates"); // run in the templates' folder instead of naming it
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("inFile"); // what the written text holds; empty: no file written
    QTest::addColumn<QString>("said");   // what standard error holds

    // Written as one argument with "=", while other rows pass the option and the folder as two, so
    // both spellings are exercised.
    const QString tdir = u"--templates="_s + QStringLiteral(FIXBENCH_TEMPLATES);
    QTest::newRow("works act as text") << QStringList{u"--user"_s,  u"Admin"_s, u"--report"_s, u"2"_s,
                                                      u"--order"_s, u"283"_s,   tdir}
                                       << QByteArray("\n") << false << 0 << u"9 200.00"_s << QString();
    QTest::newRow("templates from the working folder")
        << QStringList{u"--user"_s, u"Петров"_s, u"--report"_s, u"3"_s, u"--order"_s, u"283"_s} << QByteArray("\n")
        << true << 0 << u"ГАРАНТИЙНЫЙ ТАЛОН"_s << QString();
    QTest::newRow("receipt copy of a document")
        << QStringList{u"--user"_s, u"Admin"_s, u"--report"_s, u"4"_s, u"--document"_s, u"173"_s, tdir}
        << QByteArray("\n") << false << 0 << u"P-283"_s << QString();
    QTest::newRow("wrong password") << QStringList{u"--user"_s,  u"Admin"_s, u"--report"_s, u"1"_s,
                                                   u"--order"_s, u"283"_s,   tdir}
                                    << QByteArray("guess\n") << false << 1 << QString()
                                    << u"Неверное имя пользователя или пароль."_s;
    // Expects the same message as a wrong password, so the answer does not tell which of the two
    // was wrong.
    QTest::newRow("unknown user") << QStringList{u"--user"_s,  u"Nobody"_s, u"--report"_s, u"1"_s,
                                                 u"--order"_s, u"283"_s,    tdir}
                                  << QByteArray("\n") << false << 1 << QString()
                                  << u"Неверное имя пользователя или пароль."_s;
    // The output folder exists but holds no template, so the failure comes from the missing
    // fbrp2.lrf and not from a missing folder.
    QTest::newRow("missing template") << QStringList{u"--user"_s,  u"Admin"_s, u"--report"_s,    u"2"_s,
                                                     u"--order"_s, u"283"_s,   u"--templates"_s, m_out.path()}
                                      << QByteArray("\n") << false << 1 << QString()
                                      << u"Не найден шаблон отчета «fbrp2.lrf» в папке «%1»."_s.arg(m_out.path());
    QTest::newRow("no such order") << QStringList{u"--user"_s,  u"Admin"_s, u"--report"_s, u"1"_s,
                                                  u"--order"_s, u"99999"_s, tdir}
                                   << QByteArray("\n") << false << 1 << QString()
                                   << u"Заказ с кодом 99999 не найден."_s;
    QTest::newRow("order for a document report")
        << QStringList{u"--user"_s, u"Admin"_s, u"--report"_s, u"4"_s, u"--order"_s, u"283"_s, tdir} << QByteArray("\n")
        << false << 2 << QString() << u"--document"_s;
    const QStringList year{u"--from"_s, u"2026-01-01"_s, u"--to"_s, u"2026-12-31"_s, tdir};
    QTest::newRow("stock on hand for the office")
        << (QStringList{u"--user"_s, u"Смирнова"_s, u"--report"_s, u"5"_s} + year) << QByteArray("\n") << false << 0
        << u"НАЛИЧИЕ МАТЕРИАЛОВ НА СКЛАДЕ"_s << QString();
    QTest::newRow("stock on hand without the permission")
        << (QStringList{u"--user"_s, u"Петров"_s, u"--report"_s, u"5"_s} + year) << QByteArray("\n") << false << 1
        << QString() << u"Нет разрешения."_s;
    QTest::newRow("one technician, two statuses")
        << (QStringList{u"--user"_s, u"Кузнецов"_s, u"--report"_s, u"8"_s, u"--masters"_s, u"4"_s, u"--statuses"_s,
                        u"4,5"_s} +
            year)
        << QByteArray("\n") << false << 0 << u"Итого по мастеру Кузнецов: заказов 6"_s << QString();
    // The key list has to be made of integers. Text that would continue an SQL condition is
    // refused as a bad argument with code 2, before any report is made.
    QTest::newRow("ids that are not integers")
        << (QStringList{u"--user"_s, u"Admin"_s, u"--report"_s, u"8"_s, u"--masters"_s, u"4) OR (1=1"_s,
                        u"--statuses"_s, u"4"_s} +
            year)
        << QByteArray("\n") << false << 2 << QString() << u"Неверный список кодов"_s;
    const QStringList period{u"--user"_s, u"Admin"_s, u"--report"_s, u"7"_s, tdir};
    QTest::newRow("period backwards") << (period +
                                          QStringList{u"--from"_s, u"2026-03-31"_s, u"--to"_s, u"2026-03-01"_s})
                                      << QByteArray("\n") << false << 2 << QString() << u"позже его конца"_s;
    QTest::newRow("half a period") << (period + QStringList{u"--from"_s, u"2026-03-01"_s}) << QByteArray("\n") << false
                                   << 2 << QString() << u"двумя датами"_s;
    // The template loads but asks for a field that report 2 does not supply. The tool has to fail
    // and write nothing, and not leave a document with a gap in it.
    QTest::newRow("field the data lacks")
        << QStringList{u"--user"_s,  u"Admin"_s, u"--report"_s,    u"2"_s,
                       u"--order"_s, u"283"_s,   u"--templates"_s, m_unknownName.path()}
        << QByteArray("\n") << false << 1 << QString() << u"Файл не записан"_s;
    QTest::newRow("help") << QStringList{u"--help"_s} << QByteArray() << false << 0 << QString()
                          << u"usage: fixbench-report"_s;
    // Key 4 exists and 99 does not. One unknown key stops the whole report, so the user is not
    // handed a shorter list than the one asked for.
    QTest::newRow("a technician who is not there")
        << (QStringList{u"--user"_s, u"Admin"_s, u"--report"_s, u"8"_s, u"--masters"_s, u"4,99"_s, u"--statuses"_s,
                        u"4"_s} +
            year)
        << QByteArray("\n") << false << 1 << QString() << u"Выбор мастеров: нет записи с кодом 99."_s;
}

void TestReportPrint::run()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, fromTemplates);
    QFETCH(int, code);
    QFETCH(QString, inFile);
    QFETCH(QString, said);
    // The row's tag becomes the file name, for example "help" gives help.txt. With a file per row,
    // the check that nothing was written cannot be upset by what another row wrote.
    const QString out = m_out.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u".txt"_s);
    const Result r = runTool(args + QStringList{u"--text"_s, out}, input,
                             fromTemplates ? QStringLiteral(FIXBENCH_TEMPLATES) : QString());
    QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
    // An empty text is contained in every string, so rows that expect no message pass here
    // whatever the tool printed.
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    if (inFile.isEmpty()) {
        QVERIFY(!QFile::exists(out));
    } else {
        const QString text = TestStore::readFile(out);
        QVERIFY2(text.contains(inFile), qPrintable(text));
    }
}

// What the client takes home is a PDF whose Cyrillic text is real text.
void TestReportPrint::pdfOfTheIntakeAct()
{
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QString pdf = m_out.filePath(u"act.pdf"_s);
    const Result r = runTool({u"--user"_s, u"Admin"_s, u"--report"_s, u"1"_s, u"--order"_s, u"283"_s, u"--templates"_s,
                              QStringLiteral(FIXBENCH_TEMPLATES), u"--pdf"_s, pdf},
                             "\n");
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QProcess p;
    p.start(u"pdftotext"_s, {pdf, u"-"_s});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(text.contains(u"Киселёва Полина Максимовна"_s), qPrintable(text));
    QVERIFY2(text.contains(u"АКТ ПРИЕМКИ УСТРОЙСТВА В РЕМОНТ"_s), qPrintable(text));
}

// The numbers go from plain digits to Cyrillic letters, hyphens and a slash, so the encoding of
// the code is tested and not just its presence.
void TestReportPrint::qrCodeReadsBack_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("number");
    QTest::newRow("intake act, plain number") << u"1"_s << u"283"_s;
    QTest::newRow("intake act, number with letters") << u"1"_s << u"СЦ-2026-00028"_s;
    QTest::newRow("warranty card") << u"3"_s << u"Г-283/1"_s;
}

// The order number on the paper is read back by a scanner from the printed page.
void TestReportPrint::qrCodeReadsBack()
{
    QFETCH(QString, report);
    QFETCH(QString, number);
    if (QStandardPaths::findExecutable(u"pdftoppm"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        QSKIP("pdftoppm (poppler-utils) or zbarimg (zbar-tools) is not installed");
    // Changes order 283 in the shared store. The old number is written back straight after the
    // tool has run and before the first check, because a failed check leaves the function and
    // would skip the repair.
    m_store->exec(u"UPDATE Dvc SET N = '%1' WHERE DvcID = 283"_s.arg(number));
    const QString pdf = m_out.filePath(u"qr.pdf"_s);
    const Result r = runTool({u"--user"_s, u"Admin"_s, u"--report"_s, report, u"--order"_s, u"283"_s, u"--templates"_s,
                              QStringLiteral(FIXBENCH_TEMPLATES), u"--pdf"_s, pdf},
                             "\n");
    m_store->exec(u"UPDATE Dvc SET N = '283' WHERE DvcID = 283"_s);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QProcess ppm;
    // Draws page 1 at 150 dots per inch. With -singlefile no page number is added to the name, so
    // the picture is exactly qr.png, which the scanner opens next.
    ppm.start(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"150"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-singlefile"_s, pdf,
                              m_out.filePath(u"qr"_s)});
    QVERIFY(ppm.waitForFinished(60000) && ppm.exitCode() == 0);
    QProcess scan;
    // --raw leaves out the symbol type that zbarimg otherwise prints before the data. After
    // trimming the final line break, the output has to equal the number, so a second code on the
    // page would fail the test too.
    scan.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, m_out.filePath(u"qr.png"_s)});
    QVERIFY(scan.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(), number);
}

// Gives an empty string when pdftotext cannot run or read the file. The caller therefore has to
// check that it got a real page.
QString TestReportPrint::pdfText(const QString &pdf)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives each report the arguments it needs: an order for 1 to 3, a document for 4, a year for 5 to
// 7, and technicians and statuses as well for 8.
void TestReportPrint::serverPrintsWhatTheFilePrints_data()
{
    QTest::addColumn<QStringList>("args");
    const QStringList year{u"--from"_s, u"2026-01-01"_s, u"--to"_s, u"2026-12-31"_s};
    for (const char *r : {"1", "2", "3"})
        QTest::addRow("report %s", r) << QStringList{u"--report"_s, QString::fromLatin1(r), u"--order"_s, u"283"_s};
    QTest::newRow("report 4") << QStringList{u"--report"_s, u"4"_s, u"--document"_s, u"173"_s};
    for (const char *r : {"5", "6", "7"})
        QTest::addRow("report %s", r) << (QStringList{u"--report"_s, QString::fromLatin1(r)} + year);
    QTest::newRow("report 8") << (QStringList{u"--report"_s, u"8"_s, u"--masters"_s, u"1,2,4"_s, u"--statuses"_s,
                                              u"1,2,3,4,5,6,7"_s} +
                                  year);
}

// The server store was moved from the demo file: every report prints the same text
// from both, line for line (the sort orders and the sums of either engine agree).
void TestReportPrint::serverPrintsWhatTheFilePrints()
{
    QFETCH(QStringList, args);
    if (!TestStore::onServer())
        QSKIP("compares the server with the file: runs in the suite's server instance");
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QStringList common =
        QStringList{u"--user"_s, u"Admin"_s, u"--templates"_s, QStringLiteral(FIXBENCH_TEMPLATES)} + args;
    const QString server = m_out.filePath(u"server.pdf"_s);
    const QString file = m_out.filePath(u"file.pdf"_s);
    const Result s = runTool(common + QStringList{u"--pdf"_s, server}, "\n");
    QVERIFY2(s.code == 0, qPrintable(s.err));
    // Same arguments as the first run. The last parameter alone sends this one to the file even
    // though a service is set.
    const Result f = runTool(common + QStringList{u"--pdf"_s, file}, "\n", {}, true);
    QVERIFY2(f.code == 0, qPrintable(f.err));
    const QStringList fromServer = pdfText(server).split(u'\n');
    const QStringList fromFile = pdfText(file).split(u'\n');
    // Two empty extracts would agree with each other, and an empty text still splits into one
    // line. Asking for more than ten lines rules that out.
    QVERIFY(fromFile.size() > 10);
    // The common lines are compared before the totals, so a failure names the first line that
    // differs and shows both versions. A bare difference in length is caught afterwards.
    for (qsizetype i = 0; i < std::min(fromServer.size(), fromFile.size()); ++i)
        QVERIFY2(fromServer[i] == fromFile[i],
                 qPrintable(u"line %1:\n server: %2\n file:   %3"_s.arg(i + 1).arg(fromServer[i], fromFile[i])));
    QCOMPARE(fromServer.size(), fromFile.size());
}

// The printing happens in the child process, so this test runs without a GUI application and needs
// no display of its own.
QTEST_GUILESS_MAIN(TestReportPrint)
#include "tst_reportprint.moc"
