// Reports 5 to 8 of the report data module over small stores and the demo shop:
// what each one selects, the period it binds, report 8's two questions and the
// permissions asked before anything else.
#include "DmFixture.h"
#include "reports/RdmSelect.h"
#include "reports/RecordingViewer.h"
#include "reports/core/frm_RDM.h"

#include "platform/report/ReportExport.h"

#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

using Ids = QList<int>;

namespace {

// Four materials in one folder: 5 in and 5 out in March, 7 in and 2 out in
// March, 3 in back in January, and 2 out in March with nothing received.
const char *const StockSql = R"(
INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) VALUES
  (100, 'FLD', 'Папка запчастей', 0, 1),
  (101, 'BAL-5', 'Уравненный материал', 100, 0),
  (102, 'ON-7', 'Материал в наличии', 100, 0),
  (103, 'OLD-3', 'Старый приход', 100, 0),
  (104, 'NEG-2', 'Ушедший в минус', 100, 0);
INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES
  (201, NULL, 1, '2026-03-10 10:00:00', 'П-1'),
  (202, NULL, 0, '2026-03-12 10:00:00', 'С-1'),
  (203, NULL, 1, '2026-01-10 10:00:00', 'П-0');
INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) VALUES
  (101, 5, 100, NULL, 201), (101, 5, NULL, 150, 202),
  (102, 7, 50, NULL, 201), (102, 2, NULL, 80, 202),
  (103, 3, 20, NULL, 203),
  (104, 2, NULL, 90, 202);
)";

// Three repairs of March: Петров's in repair (received, then in repair), Смирнова's
// just received, Петров's ready.
const char *const RepairSql = R"(
INSERT INTO Usr (UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (2, 'Петров', '', X'0000'), (3, 'Смирнова', '', X'0000');
INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts, Mstr) VALUES
  (10, '2026-03-02 10:00:00', '10', 'Клиент Десять', 'Модель A', 4, 2),
  (11, '2026-03-04 09:00:00', '11', 'Клиент Одиннадцать', 'Модель B', 1, 3),
  (12, '2026-03-05 12:00:00', '12', 'Клиент Двенадцать', 'Модель C', 5, 2);
INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES
  (10, '2026-03-02 10:00:00', 1), (10, '2026-03-03 11:00:00', 4),
  (11, '2026-03-04 09:00:00', 1),
  (12, '2026-03-05 12:00:00', 1), (12, '2026-03-06 15:00:00', 5);
INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) VALUES (10, NULL, 1200, 1);
)";

// Answers report 8's questions as a person ticking rows of the dialog would:
// the ticked keys and names come back in the book's order, whatever the answer.
struct ScriptedSelection {
    // One scripted reply. In the rows of this test a result of 1 lets report 8 go on and 2 stands
    // for a cancelled question. The ticked keys may be given in any order, since the call operator
    // looks them up row by row.
    struct Answer {
        int result = 1;
        Ids ticked;
    };
    // Used up from the front, one per question, so the technicians' answer has to stand before the
    // statuses' answer. Whatever is left over when the report stops early is ignored.
    std::vector<Answer> answers;
    QStringList asked; // "caption: set name, key field, display field"

    // Stands in for the selection dialog behind setSelectRecords. It logs the question, takes the
    // next answer, then walks the record set and fills keys and names side by side from the rows
    // whose key was ticked.
    int operator()(fb::RecordSet &set, const QString &keyField, const QString &displayField, const QString &caption,
                   std::vector<int32_t> &keys, QString &names)
    {
        asked << u"%1: %2, %3, %4"_s.arg(caption, set.name(), keyField, displayField);
        // A question nobody scripted is logged and then answered like a cancel, with keys and
        // names left as the caller passed them. The surplus entry in asked is what gives it away.
        if (answers.empty())
            return 2;
        // Copied before the erase, because a reference to the front element would no longer be
        // valid after it.
        const Answer a = answers.front();
        answers.erase(answers.begin());
        // The lists are filled even when the result is 2. That lets the cancelled rows of
        // report8_data tell what the module keeps in its names from what it writes into its SQL.
        keys.clear();
        QStringList shown;
        // The set's rows drive the loop and not the answer, so ticked {3, 2} over technicians 2
        // and 3 yields keys 2, 3 and the names "Петров, Смирнова".
        for (int row = 0; row < set.recordCount(); ++row) {
            const int key = set.valueAt(row, set.fieldIndex(keyField)).toInt();
            if (a.ticked.contains(key)) {
                keys.push_back(key);
                shown << set.displayAt(row, set.fieldIndex(displayField));
            }
        }
        names = shown.join(u", "_s);
        return a.result;
    }
};

// Wires the report module to a small or demo store, scripted message boxes, scripted selections
// and a recording viewer. The two lambdas set in the constructor capture this, so an instance has
// to stay where it was built.
struct Fixture {
    Fixture(const QString &sql, bool demo) : fx(sql, demo), rdm(*fx.dm, fx.dialogs, viewer)
    {
        fx.login.applyAdminRule(); // Admin holds every permission
        viewer.rdm = &rdm;
        rdm.setTemplateDir(QStringLiteral(FIXBENCH_TEMPLATES));
        // Forwards to the select member at call time, so a test can assign select.answers after
        // the fixture is built and still have them used.
        rdm.setSelectRecords([this](fb::RecordSet &set, const QString &key, const QString &display,
                                    const QString &caption, std::vector<int32_t> &keys,
                                    QString &names) { return select(set, key, display, caption, keys, names); });
        // What the report's main query holds while it is shown.
        viewer.onPreview = [this] {
            // All four main queries are looked at and the closed ones skipped, so openSets also
            // shows whether more than one was open. This has to happen during the preview, because
            // idle() expects them closed once the print is over.
            for (fb::RecordSet *q : {&rdm.qrRpt5, &rdm.qrRpt6, &rdm.qrRpt7, &rdm.qrRpt8}) {
                if (!q->isOpen())
                    continue;
                openSets << q->name();
                // The material reports are followed by material name, the repair reports by client
                // name. Whether the query has TMCNm decides which of the two is read.
                const int nm = q->fieldIndex(q->hasField(u"TMCNm"_s) ? u"TMCNm"_s : u"ClntNm"_s);
                // A query without this field gives a negative index, and then onHand is left alone
                // while rows still fills.
                const int qnt = q->fieldIndex(u"clcQnt"_s);
                for (int row = 0; row < q->recordCount(); ++row) {
                    rows << q->displayAt(row, nm);
                    if (qnt >= 0)
                        onHand[rows.last()] = q->displayAt(row, qnt);
                }
            }
        };
    }
    // Maps the report number of a data row to the module's method. QFAIL returns from this helper
    // and not from the test that called it, so the test's later lines still run after an unknown
    // number.
    void print(int report)
    {
        switch (report) {
        case 5:
            rdm.PrintRpt5();
            break;
        case 6:
            rdm.PrintRpt6();
            break;
        case 7:
            rdm.PrintRpt7();
            break;
        case 8:
            rdm.PrintRpt8();
            break;
        default:
            QFAIL("no such report");
        }
    }
    // True when a print has left nothing behind: the four main queries are closed and no template
    // stays loaded. The tests ask it last, after refused and cancelled prints as well as finished
    // ones.
    bool idle() const
    {
        return !rdm.qrRpt5.isOpen() && !rdm.qrRpt6.isOpen() && !rdm.qrRpt7.isOpen() && !rdm.qrRpt8.isOpen() &&
               !rdm.lrp.isLoaded();
    }
    // Takes line n of report 8's SQL, counted from 1. A number past the end gives an empty string
    // and not a crash, because value() checks the range.
    QString sqlLine(int n) const { return rdm.qrRpt8.sql().split(u'\n').value(n - 1); }

    // The order of these members matters: rdm is built from fx and viewer, so both have to be
    // declared above it. They are then also destroyed after it.
    DmFixture fx;
    RecordingViewer viewer;
    TRDM rdm;
    ScriptedSelection select;
    QStringList openSets;
    QStringList rows;
    QHash<QString, QString> onHand; // report 5: material -> clcQnt as shown
};

const QDate MarchFirst(2026, 3, 1);
const QDate MarchLast(2026, 3, 31);

} // namespace

class TestRdmPeriod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stock_data();
    void stock();
    void periodParams_data();
    void periodParams();
    void oneDayPeriod_data();
    void oneDayPeriod();
    void report8_data();
    void report8();
    void report8ThroughTheDialog();
    void permissionFirst_data();
    void permissionFirst();
    void pdfOnDemo_data();
    void pdfOnDemo();
    void bigFiguresPrintWhole_data();
    void bigFiguresPrintWhole();
};

// Each material is seen through report 5, which looks at the balance, or report 6, which looks at
// movement in March. For example 101 has 5 - 5 = 0 on hand and is left out of 5, yet it moved
// twice and is listed in 6.
void TestRdmPeriod::stock_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QString>("material");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("onHand"); // report 5's clcQnt, when listed

    QTest::newRow("5 in and 5 out: nothing on hand") << 5 << u"Уравненный материал"_s << false << QString();
    QTest::newRow("5 in and 5 out: moved in the period") << 6 << u"Уравненный материал"_s << true << QString();
    QTest::newRow("7 in and 2 out: 5 on hand") << 5 << u"Материал в наличии"_s << true << u"5.00"_s;
    // Material 103 came in on 10 January, before the period starts. It is still counted as 3.00 on
    // hand by report 5, while report 6 for March leaves it out.
    QTest::newRow("receipts before the period: on hand") << 5 << u"Старый приход"_s << true << u"3.00"_s;
    QTest::newRow("receipts before the period: no turnover") << 6 << u"Старый приход"_s << false << QString();
    QTest::newRow("more out than in: not stock") << 5 << u"Ушедший в минус"_s << false << QString();
    QTest::newRow("more out than in: moved in the period") << 6 << u"Ушедший в минус"_s << true << QString();
    QTest::newRow("a folder is no material") << 5 << u"Папка запчастей"_s << false << QString();
}

void TestRdmPeriod::stock()
{
    QFETCH(int, report);
    QFETCH(QString, material);
    QFETCH(bool, listed);
    QFETCH(QString, onHand);
    // Every data row gets a fixture of its own, so rows, onHand and the viewer's list start empty
    // and hold the result of one print.
    Fixture f(QString::fromUtf8(StockSql), false);
    f.rdm.setPeriod(MarchFirst, MarchLast);
    f.print(report);
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    QCOMPARE(f.rows.contains(material), listed);
    if (!onHand.isEmpty())
        QCOMPARE(f.onHand.value(material), onHand);
    // The same expectation is checked twice: above on the rows of the query, here on the text of
    // the prepared report. A template that dropped a row or its name would pass the first check
    // and fail this one.
    QCOMPARE(f.viewer.shown[0].text.contains(material), listed);
    QVERIFY2(f.rdm.lastWarnings().isEmpty(), qPrintable(f.rdm.lastWarnings().join(u'\n')));
    QVERIFY(f.fx.dialogs.shown().empty());
    QVERIFY(f.idle());
}

// The end is the first day outside the period, so the rows pick days where adding one has to
// carry: 31 December goes into the next year, and 28 February 2028 goes to the 29th and not to 1
// March.
void TestRdmPeriod::periodParams_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("end");
    QTest::newRow("a day in March") << QDate(2026, 3, 5) << u"2026-03-05"_s << u"2026-03-06"_s;
    QTest::newRow("the year's last day") << QDate(2026, 12, 31) << u"2026-12-31"_s << u"2027-01-01"_s;
    QTest::newRow("leap February") << QDate(2028, 2, 28) << u"2028-02-28"_s << u"2028-02-29"_s;
}

// A period of one day binds that day and the next.
void TestRdmPeriod::periodParams()
{
    QFETCH(QDate, day);
    QFETCH(QString, first);
    QFETCH(QString, end);
    QCOMPARE(TRDM::PeriodFirst(day), first);
    QCOMPARE(TRDM::PeriodEnd(day), end);
}

// The stamps sit on both edges of 5 March. With bounds 2026-03-05 and 2026-03-06, the second
// 23:59:59 of the 5th is still inside, which it would not be if the last day itself were the upper
// bound.
void TestRdmPeriod::oneDayPeriod_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<bool>("inPeriod");
    QTest::newRow("the day's first second") << u"2026-03-05 00:00:00"_s << true;
    QTest::newRow("the day's last second") << u"2026-03-05 23:59:59"_s << true;
    QTest::newRow("the day before") << u"2026-03-04 23:59:59"_s << false;
    QTest::newRow("the day after") << u"2026-03-06 08:00:00"_s << false;
}

// Receipts of one day in the turnover of that day, and nothing around it.
void TestRdmPeriod::oneDayPeriod()
{
    QFETCH(QString, stamp);
    QFETCH(bool, inPeriod);
    // The adjacent literals join into one string before arg() runs, so the stamp reaches the '%1'
    // in the second statement. The first INSERT names no columns and therefore relies on the
    // column order of TMC.
    Fixture f(u"INSERT INTO TMC VALUES (1, 'A-1', 'Материал дня', 0, 0);"
              "INSERT INTO TMCDoc (TMCDocID, MvTp, Dt, N) VALUES (1, 1, '%1', 'П-1');"
              "INSERT INTO TMCMv (TMC, Qnt, PrcIn, TMCDoc) VALUES (1, 4, 10, 1);"_s.arg(stamp),
              false);
    f.rdm.setPeriod(QDate(2026, 3, 5), QDate(2026, 3, 5));
    f.print(6);
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    QCOMPARE(f.rows.contains(u"Материал дня"_s), inPeriod);
    // The heading shows the last day as the user chose it, 05.03, and not the bound 06.03 that the
    // query works with.
    QVERIFY(f.viewer.shown[0].text.contains(u"с 05.03.2026 по 05.03.2026"_s));
}

void TestRdmPeriod::report8_data()
{
    QTest::addColumn<Ids>("masters");
    QTest::addColumn<int>("mastersResult");
    QTest::addColumn<Ids>("statuses");
    QTest::addColumn<int>("statusesResult"); // 0: not asked
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("listed"); // empty: no report shown
    QTest::addColumn<QString>("line30");
    QTest::addColumn<QString>("line34");
    QTest::addColumn<QString>("mstrLst");
    QTest::addColumn<QString>("stsLst");

    QTest::newRow("one technician and one status")
        << Ids{2} << 1 << Ids{4} << 1 << QString() << QStringList{u"Клиент Десять"_s} << u"4"_s << u"2"_s << u"Петров"_s
        << u"В ремонте"_s;
    // Ticked out of order on purpose: {3, 2} and {4, 1} have to come out as "2, 3" and "1, 4".
    // Orders 10 and 11 match, while order 12 has status 5 and drops out.
    QTest::newRow("two of each") << Ids{3, 2} << 1 << Ids{4, 1} << 1 << QString()
                                 << QStringList{u"Клиент Десять"_s, u"Клиент Одиннадцать"_s} << u"1, 4"_s << u"2, 3"_s
                                 << u"Петров, Смирнова"_s << u"Принят, В ремонте"_s;
    // The SQL is expected unchanged even though the technicians were accepted, so neither list may
    // be written before both questions have been answered. The names are held separately and stay
    // as each question returned them.
    QTest::newRow("cancelled at the statuses keeps the technicians")
        << Ids{2, 3} << 1 << Ids{4} << 2 << QString() << QStringList{} << u"1,4"_s << u"1,4,5,6"_s
        << u"Петров, Смирнова"_s << u"В ремонте"_s;
    QTest::newRow("cancelled at the technicians") << Ids{2} << 2 << Ids{} << 0 << QString() << QStringList{} << u"1,4"_s
                                                  << u"1,4,5,6"_s << u"Петров"_s << QString();
    // An accepted but empty choice is not a cancel: it brings a message and ends the report. A
    // statusesResult of 0 says that the second question must not come up at all.
    QTest::newRow("no technician ticked") << Ids{} << 1 << Ids{} << 0 << u"Выберите мастеров."_s << QStringList{}
                                          << u"1,4"_s << u"1,4,5,6"_s << QString() << QString();
    QTest::newRow("no status ticked") << Ids{2} << 1 << Ids{} << 1 << u"Выберите статусы."_s << QStringList{}
                                      << u"1,4"_s << u"1,4,5,6"_s << u"Петров"_s << QString();
}

void TestRdmPeriod::report8()
{
    QFETCH(Ids, masters);
    QFETCH(int, mastersResult);
    QFETCH(Ids, statuses);
    QFETCH(int, statusesResult);
    QFETCH(QString, said);
    QFETCH(QStringList, listed);
    QFETCH(QString, line30);
    QFETCH(QString, line34);
    QFETCH(QString, mstrLst);
    QFETCH(QString, stsLst);

    Fixture f(QString::fromUtf8(RepairSql), false);
    f.rdm.setPeriod(MarchFirst, MarchLast);
    // Both answers are supplied in every case. If the report stops after the technicians, the
    // second stays unused, and the comparison of asked below shows that the question was not put.
    f.select.answers = {{mastersResult, masters}, {statusesResult, statuses}};
    if (!said.isEmpty())
        f.fx.dialogs.expect(fb::MsgResult::Ok, said);
    f.print(8);

    QStringList asked{u"Выбор мастеров: tbUsr, UsrID, UsrNm"_s};
    if (statusesResult)
        asked << u"Выбор статусов: tbDvcSts, StsID, StsNm"_s;
    QCOMPARE(f.select.asked, asked);
    QVERIFY2(f.fx.dialogs.problems().isEmpty(), qPrintable(f.fx.dialogs.problems().join(u'\n')));
    QCOMPARE(f.fx.dialogs.shown().size(), size_t(said.isEmpty() ? 0 : 1));
    if (!said.isEmpty())
        QCOMPARE(f.fx.dialogs.shown()[0].kind, fb::MsgKind::Information);
    QCOMPARE(f.viewer.shown.size(), size_t(listed.isEmpty() ? 0 : 1));
    QCOMPARE(f.rows, listed);
    QCOMPARE(f.sqlLine(30), line30);
    QCOMPARE(f.sqlLine(34), line34);
    QCOMPARE(f.rdm.qrRpt8.sql().count(u'\n'), 36);

    // The name lists are read the way the template reads them, through Rpt8_GetValue. They are
    // asked for even when nothing was printed, because they are kept after a cancel.
    QVariant v;
    QVERIFY(f.rdm.Rpt8_GetValue(u"vMstrLst"_s, v));
    QCOMPARE(v.toString(), mstrLst);
    QVERIFY(f.rdm.Rpt8_GetValue(u"vStsLst"_s, v));
    QCOMPARE(v.toString(), stsLst);
    if (!listed.isEmpty()) {
        const QString &text = f.viewer.shown[0].text;
        for (const QString &part : {mstrLst, stsLst, u"с 01.03.2026 по 31.03.2026"_s})
            QVERIFY2(text.contains(part), qPrintable(part + u" not in\n"_s + text));
        QVERIFY2(f.rdm.lastWarnings().isEmpty(), qPrintable(f.rdm.lastWarnings().join(u'\n')));
    }
    QVERIFY(f.idle());
}

// The program's own dialog asks both questions: a person moves to a row with the
// arrow keys, ticks it with the space bar and presses "Ok".
void TestRdmPeriod::report8ThroughTheDialog()
{
    Fixture f(QString::fromUtf8(RepairSql), false);
    f.rdm.setPeriod(MarchFirst, MarchLast);
    TfrmSelRecInHB dialog;
    f.rdm.setSelectRecords(selectRecordsIn(dialog));
    QStringList toTick{u"Петров"_s, u"В ремонте"_s};
    QStringList captions;
    // PrintRpt8 does not return until both questions are answered, so the clicks have to come from
    // inside it. The timer fires in the event loop that runs while the dialog is open.
    QTimer person;
    person.setInterval(10);
    connect(&person, &QTimer::timeout, &dialog, [&] {
        // The timer also ticks before the dialog shows and between the two questions, when there
        // is nothing to press. Once both texts are used up, further ticks do nothing.
        if (!dialog.isVisible() || toTick.isEmpty())
            return;
        captions << dialog.windowTitle();
        auto *list = dialog.findChild<QListWidget *>(u"clbPayType"_s);
        const QString want = toTick.takeFirst();
        // Moves down until the wanted text is current. The count bounds the loop, so a text that
        // is not in the list ends it after one pass instead of hanging the test.
        for (int i = 0; i < list->count() && list->currentItem()->text() != want; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Space);
        QTest::mouseClick(dialog.findChild<QPushButton *>(u"BitBtn1"_s), Qt::LeftButton);
    });
    person.start();
    f.rdm.PrintRpt8();
    person.stop();
    QCOMPARE(captions, (QStringList{u"Выбор мастеров"_s, u"Выбор статусов"_s}));
    QCOMPARE(f.viewer.shown.size(), size_t(1));
    QCOMPARE(f.rows, QStringList{u"Клиент Десять"_s});
    QCOMPARE(f.sqlLine(30), u"4"_s);
    QCOMPARE(f.sqlLine(34), u"2"_s);
    QVERIFY(f.fx.dialogs.shown().empty());
    QVERIFY(f.idle());
}

// Report n needs permission bit n - 2. For report 5 that is bit 3: the refused row gets 0x7F
// without 0x08, which is 0x77, and the granted row gets 0x08 alone. Together they show that this
// bit decides and no other.
void TestRdmPeriod::permissionFirst_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<int>("prm");
    QTest::addColumn<bool>("granted");
    for (int report = 5; report <= 8; ++report) {
        const int prm = report - 2;
        QTest::addRow("report %d without permission %d", report, prm) << report << (0x7F & ~(1 << prm)) << false;
        QTest::addRow("report %d with only permission %d", report, prm) << report << (1 << prm) << true;
    }
}

// Without its permission a report says so before it asks or opens anything.
void TestRdmPeriod::permissionFirst()
{
    QFETCH(int, report);
    QFETCH(int, prm);
    QFETCH(bool, granted);
    Fixture f(QString::fromUtf8(RepairSql), false);
    // The fixture has just logged in Admin with every permission. Both the name and the permission
    // byte are replaced before the print, so that the byte from the data row is what gets checked.
    f.fx.login.CurUsrNm = u"Петров"_s;
    f.fx.login.CurUsrPrm.SetByte(0, uint8_t(prm));
    // Report 8 is cancelled at its first question, which is enough to prove that it got past the
    // permission. That is why it shows no report below while the other three show one.
    f.select.answers = {{2, {}}};
    if (!granted)
        f.fx.dialogs.expect(fb::MsgResult::Ok, u"Нет разрешения."_s);
    f.print(report);
    QVERIFY2(f.fx.dialogs.problems().isEmpty(), qPrintable(f.fx.dialogs.problems().join(u'\n')));
    if (granted) {
        QVERIFY(f.fx.dialogs.shown().empty());
        QCOMPARE(f.viewer.shown.size(), size_t(report == 8 ? 0 : 1));
        QCOMPARE(f.select.asked.size(), report == 8 ? 1 : 0);
    } else {
        QCOMPARE(f.fx.dialogs.shown().size(), size_t(1));
        QCOMPARE(f.fx.dialogs.shown()[0].text, u"Нет разрешения."_s);
        QCOMPARE(f.fx.dialogs.shown()[0].kind, fb::MsgKind::Information);
        QVERIFY(f.viewer.shown.empty());
        QVERIFY(f.select.asked.isEmpty());
        QVERIFY(f.openSets.isEmpty());
    }
    QVERIFY(f.idle());
}

// Texts each PDF has to hold. The "%1" in report 7's total is filled in by the test, because that
// number is counted in the store at run time.
void TestRdmPeriod::pdfOnDemo_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<QStringList>("shows");
    QTest::newRow("5 stock on hand") << 5
                                     << QStringList{u"НАЛИЧИЕ МАТЕРИАЛОВ НА СКЛАДЕ"_s, u"Кабель SATA 3.0, 0.5 м"_s,
                                                    u"Всего наименований в наличии: 62"_s};
    QTest::newRow("6 turnover") << 6
                                << QStringList{u"ОБОРОТ ПО СКЛАДУ ЗА ПЕРИОД"_s, u"с 01.01.2026 по 31.12.2026"_s,
                                               u"Накопитель SSD 240 ГБ"_s, u"Итого за период:"_s};
    QTest::newRow("7 received") << 7
                                << QStringList{u"ПРИНЯТЫЕ В РЕМОНТ ЗА ПЕРИОД"_s, u"Статус: Принят"_s,
                                               u"Киселёва Полина Максимовна"_s, u"Принято устройств за период: %1"_s};
    QTest::newRow("8 by technician") << 8
                                     << QStringList{u"РЕМОНТЫ ПО МАСТЕРАМ И СТАТУСАМ"_s, u"В ремонте, Готово"_s,
                                                    u"Статус: Готово"_s, u"Итого по мастеру Кузнецов: заказов 6"_s};
}

// What the owner files is a PDF whose Cyrillic text is real text.
void TestRdmPeriod::pdfOnDemo()
{
    QFETCH(int, report);
    QFETCH(QStringList, shows);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"report.pdf"_s);
    Fixture f(QString(), true);
    f.rdm.setPeriod(QDate(2026, 1, 1), QDate(2026, 12, 31));
    // Technician 4 with statuses 4 and 5. Report 8 alone asks for them; the other reports leave
    // the answers untouched.
    f.select.answers = {{1, {4}}, {1, {4, 5}}};
    // Replaces the recording viewer for this print, so rows and openSets stay empty here. The
    // export runs inside preview, while the prepared report is at hand, and written stays false if
    // preview is not reached.
    struct PdfWriter : ReportViewer {
        QString path;
        bool written = false;
        void preview(const fb::report::PreparedReport &r) override { written = fb::report::exportPdf(r, path); }
    } writer;
    writer.path = pdf;
    f.rdm.setViewer(writer);
    f.print(report);
    QVERIFY(writer.written);
    QVERIFY2(f.rdm.lastWarnings().isEmpty(), qPrintable(f.rdm.lastWarnings().join(u'\n')));
    QProcess p;
    // The "-" sends the text to standard output, and -layout keeps cells of one printed row on one
    // line, so a label and its figure can be matched as a single string.
    p.start(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The demo shop's orders are dated back from today: the year holds as many as the store says.
    const QString received =
        f.fx.store.scalar(u"SELECT count(*) FROM Dvc WHERE Dt >= '2026-01-01' AND Dt < '2027-01-01'"_s);
    for (const QString &part : shows) {
        // arg() is applied just to texts that have a placeholder, since Qt prints a warning when
        // there is none to replace.
        const QString t = part.contains(u"%1"_s) ? part.arg(received) : part;
        QVERIFY2(text.contains(t), qPrintable(t + u" not in the PDF"_s));
    }
}

void TestRdmPeriod::bigFiguresPrintWhole_data()
{
    QTest::addColumn<int>("report");
    QTest::newRow("7 received") << 7;
    QTest::newRow("8 by technician") << 8;
}

// A year of a big shop: every sum is printed whole, on one line, in its cell.
void TestRdmPeriod::bigFiguresPrintWhole()
{
    QFETCH(int, report);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // One order that both reports select: received in March, technician 2, status 4. Its long
    // client name and eight-digit sums are there to strain the width of the cells.
    Fixture f(
        u"INSERT INTO Usr (UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (2, 'Петров', '', X'0000');"
        "INSERT INTO Dvc (DvcID, Dt, N, ClntNm, DvcNm, LSts, Mstr) VALUES "
        "(10, '2026-03-02 10:00:00', 'СЦ-2026-00028', 'Константинопольская Анастасия Вениаминовна', "
        "'Модель A', 4, 2);"
        "INSERT INTO DvcStsHst (Dvc, Dt, Sts) VALUES (10, '2026-03-02 10:00:00', 1), (10, '2026-03-03 11:00:00', 4);"
        "INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) VALUES (10, NULL, 12345678.9, 10), (10, NULL, 7007645.5, 1);"_s,
        false);
    f.rdm.setPeriod(MarchFirst, MarchLast);
    f.select.answers = {{1, {2}}, {1, {4}}};
    QTemporaryDir dir;
    struct PdfWriter : ReportViewer {
        QString path;
        bool written = false;
        void preview(const fb::report::PreparedReport &r) override { written = fb::report::exportPdf(r, path); }
    } writer;
    writer.path = dir.filePath(u"report.pdf"_s);
    f.rdm.setViewer(writer);
    f.print(report);
    QVERIFY(writer.written);
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, writer.path, u"-"_s});
    QVERIFY(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // 123 456 789.00 + 7 007 645.50: the order's works, its total and every total below it.
    QVERIFY2(text.count(u"130 464 434.50"_s) >= 2, qPrintable(text));
    // A sum too wide for its cell would be broken at a space, leaving "130 464" at the end of a
    // line or "434.50" at the start of one. Both signs of a break are looked for.
    QVERIFY2(!text.contains(u"130 464\n"_s) && !text.contains(u"\n434.50"_s), qPrintable(text));
}

// The full application object is needed here because one test opens a real dialog with widgets.
QTEST_MAIN(TestRdmPeriod)
#include "tst_rdmperiod.moc"
