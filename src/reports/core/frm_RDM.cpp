/*
 * Prints the order and stock-document reports and holds the run routine that all eight reports go
 * through. A print routine hands runReport the template name, the main query, the other queries,
 * their closing order and a function that binds and opens them. runReport opens the queries,
 * attaches them to the report component, loads the template, prepares the pages and gives them to
 * the viewer. Queries and component are shared members, so one run has to end before the next
 * starts.
 */
#include "reports/core/frm_RDM.h"

#include "platform/db/Statement.h"
#include "platform/report/DataSet.h"
#include "platform/ui/Clock.h"
#include "platform/ui/Dialogs.h"
#include "reports/core/ReportViewer.h"
#include "store/frm_DM.h"

#include <QDir>
#include <QFileInfo>

using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;

namespace {

const QString CurrName = QStringLiteral("руб.");

// The literals are decoded as UTF-8 because the works query carries Cyrillic text; the last line
// gets no line feed.
QString joinLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *l : lines)
        out << QString::fromUtf8(l);
    return out.join(u'\n');
}

// The report queries keep no field list of their own: their fields are the
// columns of their SQL, typed by the columns' declared types.
void defineFieldsFromSql(RecordSet &q)
{
    // The statement is prepared only to read its column names and types; no row is fetched from it
    // here.
    fb::Statement st(q.connection(), q.sql());
    for (int c = 0; c < st.columnCount(); ++c) {
        const QString type = st.declaredType(c).toUpper();
        FieldDef f = FieldDef::text(st.columnName(c), 0);
        // The first match wins: BIGINT becomes Integer, while VARCHAR or DATETIME matches nothing
        // and stays the text field made above.
        if (type.contains(u"INT"))
            f.type = FieldType::Integer;
        else if (type.contains(u"BLOB"))
            f.type = FieldType::Blob;
        else if (type.isEmpty() || type.contains(u"REAL") || type.contains(u"FLOA") || type.contains(u"DOUB"))
            f.type = FieldType::Real; // a computed column keeps its text; numbers stay numbers
        q.addField(f);
    }
}

// Closes the report's queries in the routine's order and empties the report
// component, however the routine ends.
class ReportScope {
public:
    ReportScope(fb::report::Report &lrp, const std::vector<RecordSet *> &closeOrder)
        : m_lrp(lrp), m_closeOrder(closeOrder)
    {
    }
    ~ReportScope()
    {
        // The component goes first because its data sets were built over the queries closed below.
        m_lrp.clear();
        for (RecordSet *q : m_closeOrder) {
            // An exception leaving a destructor would end the program, and a try for each query
            // lets the rest close after one fails.
            try {
                q->close();
            } catch (...) {
            }
        }
    }
    ReportScope(const ReportScope &) = delete;
    ReportScope &operator=(const ReportScope &) = delete;

private:
    fb::report::Report &m_lrp;
    // A reference into the caller's Run, which therefore has to outlive this scope.
    const std::vector<RecordSet *> &m_closeOrder;
};

} // namespace

TRDM::TRDM(TDM &dm, fb::Dialogs &dialogs, ReportViewer &viewer, QObject *parent)
    : QObject(parent), qrRpt1(dm.DB, QStringLiteral("qrRpt1")), qrRpt1_1(dm.DB, QStringLiteral("qrRpt1_1")),
      qrRpt2(dm.DB, QStringLiteral("qrRpt2")), qrRpt4(dm.DB, QStringLiteral("qrRpt4")), m_dm(dm), m_dialogs(dialogs),
      m_viewer(&viewer)
{
    setObjectName(QStringLiteral("RDM"));
    qrRpt1.setSql(qrRpt1Sql());
    qrRpt1_1.setSql(qrRpt1_1Sql());
    qrRpt2.setSql(qrRpt2Sql());
    qrRpt4.setSql(qrRpt4Sql());
    for (RecordSet *q : {&qrRpt1, &qrRpt1_1, &qrRpt2, &qrRpt4})
        q->setReadOnly(true);
    // The default period is the month up to today. Qt clamps the day: on 31 March of a common year
    // it starts on 28 February.
    const QDate today = fb::Clock::today();
    setPeriod(today.addMonths(-1), today);
}

TRDM::~TRDM() = default;

QString TRDM::qrRpt1Sql()
{
    // The left joins keep the order when its type or brand has no matching row; that name is then
    // NULL.
    return joinLines({
        "SELECT [Dvc].*,",
        "  [main].[DvcTp].[DvcTpNm],",
        "  [main].[Brnd].[BrndNm]",
        "FROM [main].[Dvc]",
        "  LEFT JOIN [main].[DvcTp] ON [main].[DvcTp].[DvcTpID] = [main].[Dvc].[DvcTp]",
        "  LEFT JOIN [main].[Brnd] ON [main].[Brnd].[BrndID] = [main].[Dvc].[Brnd]",
        "WHERE [main].[Dvc].[DvcID] = :pDvcID",
    });
}

QString TRDM::qrRpt1_1Sql()
{
    return joinLines({"select * from Clnt where slf=1"});
}

// Every line is billed, equal ones included (UNION ALL, no grouping), and only a
// write-off tied to the order is a part used on it: a receipt tied to it is stock
// coming in, which the client does not pay for.
QString TRDM::qrRpt2Sql()
{
    // ORDER BY sorts the whole union, so works come before parts (В precedes З); the order of
    // lines within a group is left to the engine.
    return joinLines({
        "SELECT 'Выполненные работы' AS [Tp],",
        "  [main].[Wrk].[WrkNm] AS [Nm],",
        "  [main].[DvcWrk].[Prc] AS [Prc],",
        "  [main].[DvcWrk].[Qnt] AS [Qn]",
        "FROM [main].[DvcWrk]",
        "  INNER JOIN [main].[Wrk] ON [main].[Wrk].[WrkID] = [main].[DvcWrk].[Wrk]",
        "WHERE [main].[DvcWrk].[Dvc] = :pDvcID",
        "UNION ALL",
        "SELECT 'Замененные детали' AS [Tp],",
        "  [main].[TMC].[TMCNm] AS [Nm],",
        "  [main].[TMCMv].[PrcOut] AS [Prc],",
        "  [main].[TMCMv].[Qnt] AS [Qn]",
        "FROM [main].[TMCDoc]",
        "  INNER JOIN [main].[TMCMv] ON [main].[TMCDoc].[TMCDocID] =",
        "    [main].[TMCMv].[TMCDoc]",
        "  INNER JOIN [main].[TMC] ON [main].[TMC].[TMCID] = [main].[TMCMv].[TMC]",
        "WHERE [main].[TMCDoc].[Dvc] = :pDvcID AND [main].[TMCDoc].[MvTp] = 0",
        "ORDER BY [Tp]",
    });
}

QString TRDM::qrRpt4Sql()
{
    return joinLines({
        "SELECT [main].[TMCDoc].[Dt],",
        "  [main].[TMCDoc].[N],",
        "  [main].[MvTp].[MvTpNm],",
        "  [main].[TMC].[TMCArt],",
        "  [main].[TMC].[TMCNm],",
        "  [main].[TMCMv].[PrcIn],",
        "  [main].[TMCMv].[PrcOut],",
        "  [main].[TMCMv].[Qnt]",
        "FROM [main].[TMCMv]",
        "  INNER JOIN [main].[TMCDoc] ON [main].[TMCDoc].[TMCDocID] =",
        "    [main].[TMCMv].[TMCDoc]",
        "  INNER JOIN [main].[MvTp] ON [main].[MvTp].[MvTpID] = [main].[TMCDoc].[MvTp]",
        "  INNER JOIN [main].[TMC] ON [main].[TMC].[TMCID] = [main].[TMCMv].[TMC]",
        "WHERE [main].[TMCDoc].[TMCDocID] = :pTMCDocID",
        "ORDER BY [main].[TMC].[TMCNm]",
    });
}

QString TRDM::templateFile(int report)
{
    return QStringLiteral("fbrp%1.lrf").arg(report);
}

// The text is expected to end with a line feed: "a\nb\n" becomes "a, b, " and is cut to "a, b",
// whereas "a\nb" would lose its last letter. Empty text stays empty, as chop stops at the start.
QString TRDM::CmplText(const QVariant &cmpl)
{
    QString s = TDM::VarToText(cmpl);
    s.replace(u'\n', QStringLiteral(", "));
    s.chop(2);
    return s;
}

void TRDM::setPeriod(const QDate &first, const QDate &last)
{
    m_fdt = first;
    m_ldt = last;
}

// Returns false for a name it does not know and then leaves the value untouched. Reports 5 to 7
// use it as it is, and report 8 falls back on it.
bool TRDM::Rpt1_GetValue(const QString &name, QVariant &value) const
{
    if (name == u"vCmpl") {
        // Only reports 1 to 3 have the repair open; elsewhere the list is empty.
        value = CmplText(qrRpt1.isOpen() ? qrRpt1.value(QStringLiteral("Cmpl")) : QVariant());
        return true;
    }
    if (name == u"vCurrName") {
        value = CurrName;
        return true;
    }
    if (name == u"vFDt") {
        value = m_fdt;
        return true;
    }
    // This is the last day itself, as a reader expects it, not the following day that the queries
    // get as their bound.
    if (name == u"vLDt") {
        value = m_ldt;
        return true;
    }
    return false;
}

// Gives an invalid variant when the order list is closed or empty. The callers do not stop on that
// and still run the report.
QVariant TRDM::currentDvcID() const
{
    const RecordSet &q = m_dm.qrDvc;
    return q.isOpen() && !q.isEmpty() ? q.value(QStringLiteral("DvcID")) : QVariant();
}

void TRDM::openQuery(RecordSet &q)
{
    // The fields are defined at the first opening and kept for later ones, so a change to the
    // query's columns after that would not be picked up.
    if (q.fieldCount() == 0)
        defineFieldsFromSql(q);
    q.open();
}

void TRDM::PrintRpt1()
{
    const QVariant dvcId = currentDvcID();
    // The key is captured by reference, which holds because runReport calls the function before it
    // returns.
    runReport({templateFile(1), &qrRpt1, {&qrRpt1_1}, {&qrRpt1_1, &qrRpt1}, [&] {
                   qrRpt1.setParam(QStringLiteral("pDvcID"), dvcId);
                   openQuery(qrRpt1);
                   openQuery(qrRpt1_1);
               }});
}

void TRDM::PrintRpt2()
{
    const QVariant dvcId = currentDvcID();
    // The billed lines drive this report, so qrRpt2 is the main set; the order itself is open
    // beside it, which also lets vCmpl be answered.
    runReport({templateFile(2), &qrRpt2, {&qrRpt1, &qrRpt1_1}, {&qrRpt2, &qrRpt1, &qrRpt1_1}, [&] {
                   qrRpt1.setParam(QStringLiteral("pDvcID"), dvcId);
                   openQuery(qrRpt1);
                   openQuery(qrRpt1_1);
                   qrRpt2.setParam(QStringLiteral("pDvcID"), dvcId);
                   openQuery(qrRpt2);
               }});
}

void TRDM::PrintRpt3()
{
    const QVariant dvcId = currentDvcID();
    // Same queries and closing order as the works act; only the template differs.
    runReport({templateFile(3), &qrRpt2, {&qrRpt1, &qrRpt1_1}, {&qrRpt2, &qrRpt1, &qrRpt1_1}, [&] {
                   qrRpt1.setParam(QStringLiteral("pDvcID"), dvcId);
                   openQuery(qrRpt1);
                   openQuery(qrRpt1_1);
                   qrRpt2.setParam(QStringLiteral("pDvcID"), dvcId);
                   openQuery(qrRpt2);
               }});
}

void TRDM::PrintRpt4()
{
    const RecordSet &docs = m_dm.qrTMCDocLst;
    // With the list closed there is no document to print, so nothing is run. An open but empty
    // list goes on with an invalid id.
    if (!docs.isOpen()) {
        m_dialogs.messageBox(fb::MsgKind::Information, QStringLiteral("Перейдите на вкладку <Склад>."),
                             fb::MsgButtons::Ok);
        return;
    }
    const QVariant docId = docs.isEmpty() ? QVariant() : docs.value(QStringLiteral("TMCDocID"));
    // The document's own header comes from the list, so a document without lines
    // still prints its number, date and kind.
    runReport({templateFile(4), &qrRpt4, {&qrRpt1_1, &m_dm.qrTMCDocLst}, {&qrRpt4, &qrRpt1_1}, [&] {
                   openQuery(qrRpt1_1);
                   qrRpt4.setParam(QStringLiteral("pTMCDocID"), docId);
                   openQuery(qrRpt4);
               }});
}

void TRDM::runReport(const Run &run, const fb::report::ValueHandler &values)
{
    // Cleared first, so a run that stops early does not leave the previous report's warnings
    // behind.
    m_lastWarnings.clear();
    // Made before anything is opened, so a failure in run.open() also closes the queries and
    // empties the component.
    const ReportScope scope(lrp, run.closeOrder);
    lrp.clear();
    run.open();
    // Each data set is registered under its query's name, the name a template has to use to reach
    // it.
    lrp.setMainDataSet(run.main->name(), std::make_shared<fb::report::RecordSetData>(*run.main));
    for (RecordSet *q : run.others)
        lrp.addDataSet(q->name(), std::make_shared<fb::report::RecordSetData>(*q));
    if (values)
        lrp.setValueHandler(values);
    else
        lrp.setValueHandler([this](const QString &name, QVariant &value) { return Rpt1_GetValue(name, value); });
    // By now the data sets and the value handler are in place for prepare(). loadTemplate has
    // already told the user about a failure.
    if (!loadTemplate(run.templ))
        return;
    // The sink may receive pages while they are laid out, so a viewer can hold some of them even
    // when preparation then fails.
    if (!lrp.prepare(m_viewer->pageSink())) {
        m_dialogs.messageBox(fb::MsgKind::Warning, lrp.errorString(), fb::MsgButtons::Ok);
        return;
    }
    for (const fb::report::ReportMessage &w : lrp.warnings())
        m_lastWarnings << w.toString();
    // The call returns when the user is done, so the queries stay open and the pages stay in the
    // component until then; the scope clears both afterwards.
    m_viewer->preview(lrp.prepared());
}

// The template is opened by its bare name in the working folder (or the folder
// set for it); a missing or broken file is said with the file and the folder.
bool TRDM::loadTemplate(const QString &file)
{
    const QString path = m_templateDir.isEmpty() ? file : QDir(m_templateDir).filePath(file);
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Checked before loading so that a missing file gets its own message; a folder of that name
    // counts as missing too.
    if (!QFileInfo(path).isFile()) {
        m_dialogs.messageBox(fb::MsgKind::Warning,
                             QStringLiteral("Не найден шаблон отчета «%1» в папке «%2».").arg(file, folder),
                             fb::MsgButtons::Ok);
        return false;
    }
    if (lrp.loadFromFile(path))
        return true;
    // The three texts go in with one arg() call, so a "%1" inside a file or folder name is not
    // taken for a placeholder.
    m_dialogs.messageBox(fb::MsgKind::Warning,
                         QStringLiteral("Не удалось загрузить шаблон отчета «%1» из папки «%2».\n%3")
                             .arg(file, folder, lrp.errorString()),
                         fb::MsgButtons::Ok);
    return false;
}
