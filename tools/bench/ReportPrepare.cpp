/*
 * Times opening a query and laying out its report to the last page, against the bare engine
 * reading the same SQL. Both reports go through reportPrepare: the works act, with its lines
 * grouped by kind, and a plain list of up to 20,000 repairs. makeActStore builds a separate store
 * file for the act and hangs the added lines on the order with the smallest DvcID.
 * reportPrepareAct picks its order by the same rule, so the two must change together.
 */
#include "ReportPrepare.h"

#include "Bare.h"
#include "Measure.h"
#include "StoreGenerator.h"

#include "platform/dataset/RecordSet.h"
#include "platform/db/Connection.h"
#include "platform/db/Engine.h"
#include "platform/report/Report.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace bench;

namespace {

// The works act's data for one repair, as the report data module reads it.
const char Rpt2Sql[] = "SELECT 'Выполненные работы' AS [Tp],\n"
                       "  [main].[Wrk].[WrkNm] AS [Nm],\n"
                       "  [main].[DvcWrk].[Prc] AS [Prc],\n"
                       "  [main].[DvcWrk].[Qnt] AS [Qn]\n"
                       "FROM [main].[DvcWrk]\n"
                       "  INNER JOIN [main].[Wrk] ON [main].[Wrk].[WrkID] = [main].[DvcWrk].[Wrk]\n"
                       "WHERE [main].[DvcWrk].[Dvc] = :pDvcID\n"
                       "UNION ALL\n"
                       "SELECT 'Замененные детали' AS [Tp],\n"
                       "  [main].[TMC].[TMCNm] AS [Nm],\n"
                       "  [main].[TMCMv].[PrcOut] AS [Prc],\n"
                       "  [main].[TMCMv].[Qnt] AS [Qn]\n"
                       "FROM [main].[TMCDoc]\n"
                       "  INNER JOIN [main].[TMCMv] ON [main].[TMCDoc].[TMCDocID] =\n"
                       "    [main].[TMCMv].[TMCDoc]\n"
                       "  INNER JOIN [main].[TMC] ON [main].[TMC].[TMCID] = [main].[TMCMv].[TMC]\n"
                       "WHERE [main].[TMCDoc].[Dvc] = :pDvcID AND [main].[TMCDoc].[MvTp] = 0\n"
                       "ORDER BY [Tp]";

// A works act: a header, the lines grouped by kind with the group's sum, the total.
const char Rpt2Template[] = R"(<report title="Акт выполненных работ">
  <page width="210" height="297" left="15" top="10" right="10" bottom="10"/>
  <font family="DejaVu Sans" size="9"/>
  <band kind="title" height="12"><text x="0" y="0" width="185" height="8" size="14" bold="1" align="center">Акт выполненных работ</text></band>
  <band kind="columnHeader" height="6">
    <text x="0" y="0" width="10" height="6" bold="1">№</text><text x="10" y="0" width="105" height="6" bold="1">Наименование</text>
    <text x="115" y="0" width="25" height="6" bold="1" align="right">Цена</text><text x="140" y="0" width="15" height="6" bold="1" align="right">Кол.</text>
    <text x="155" y="0" width="30" height="6" bold="1" align="right">Сумма</text><line x1="0" y1="6" x2="185" y2="6"/>
  </band>
  <band kind="groupHeader" height="6" group="tp" condition="Tp"><text x="0" y="0" width="185" height="6" bold="1">${Tp}</text></band>
  <band kind="detail" height="5">
    <text x="0" y="0" width="10" height="5">${ROW}</text><text x="10" y="0" width="105" height="5">${Nm}</text>
    <text x="115" y="0" width="25" height="5" align="right">${Prc|money}</text><text x="140" y="0" width="15" height="5" align="right">${Qn|number(2)}</text>
    <text x="155" y="0" width="30" height="5" align="right">${Prc * Qn|money}</text>
  </band>
  <band kind="groupFooter" height="6" group="tp"><text x="100" y="0" width="85" height="6" bold="1" align="right">Итого: ${sum(Prc * Qn)|money}</text></band>
  <band kind="summary" height="8"><text x="80" y="1" width="105" height="6" bold="1" align="right">Всего: ${sum(Prc * Qn)|money} руб.</text></band>
  <band kind="pageFooter" height="6"><text x="0" y="0" width="185" height="6" align="right">Страница ${PAGE} из ${PAGES}</text></band>
</report>
)";

// The repair list as one long detail report.
const char ListSql[] = "SELECT DvcID, Dt, N, ClntNm, DvcNm, SN FROM Dvc ORDER BY DvcID LIMIT 20000";
// Of the height of 297 the margins take 20 and the column header and page footer 5 each. The 267
// left hold 59 rows of 4.5, so a full 20,000 repairs come to about 339 pages.
const char ListTemplate[] = R"(<report title="Ремонты">
  <page width="210" height="297" left="15" top="10" right="10" bottom="10"/>
  <font family="DejaVu Sans" size="8"/>
  <band kind="columnHeader" height="5">
    <text x="0" y="0" width="20" height="5" bold="1">№</text><text x="20" y="0" width="20" height="5" bold="1">Дата</text>
    <text x="40" y="0" width="60" height="5" bold="1">Клиент</text><text x="100" y="0" width="85" height="5" bold="1">Устройство</text>
  </band>
  <band kind="detail" height="4.5">
    <text x="0" y="0" width="20" height="4.5">${N}</text><text x="20" y="0" width="20" height="4.5">${Dt|date}</text>
    <text x="40" y="0" width="60" height="4.5">${ClntNm}</text><text x="100" y="0" width="85" height="4.5">${DvcNm} ${SN}</text>
  </band>
  <band kind="summary" height="6"><text x="0" y="1" width="185" height="5" bold="1">Всего ремонтов: ${count()}</text></band>
  <band kind="pageFooter" height="5"><text x="0" y="0" width="185" height="5" align="right">${PAGE} / ${PAGES}</text></band>
</report>
)";

// Our side: open the query, prepare the report to its last page. The time to the
// first page is what a preview shown early would make the user wait.
void reportPrepare(const char *name, BareSide &bare, const QString &sql, const QStringList &fields, const QString &tmpl,
                   const std::vector<QVariant> &params)
{
    // The engine is set before the connection is opened. The one connection serves all the runs,
    // so connecting is not part of the time.
    fb::Connection conn;
    conn.setEngine(bare.programEngine());
    conn.setDatabase(bare.store());
    conn.connect();
    fb::RecordSet q(conn, QString::fromLatin1(name));
    q.setSql(sql);
    q.setReadOnly(true);
    // Only the first value is used, under the one name the act's SQL knows; the list passes none
    // and skips this.
    if (!params.empty())
        q.setParam(u"pDvcID"_s, params.front());
    // Prc and Qn must be numbers, because the act's template multiplies and sums them. The other
    // fields, DvcID among them, are read as text.
    for (const QString &f : fields)
        q.addField(f == u"Prc" || f == u"Qn" ? fb::FieldDef::real(f) : fb::FieldDef::text(f, 0));
    fb::report::Report report;
    // The template is parsed once, before any timing, and a faulty one stops the operation here.
    if (!report.loadFromData(tmpl.toUtf8(), QString::fromLatin1(name) + u".lrf"_s))
        throw std::runtime_error(report.errorString().toStdString());
    // Kept outside the timed function so that it holds the least over all runs, whichever run had
    // the best total; the page count is simply the last run's.
    double firstPageMs = std::numeric_limits<double>::infinity();
    int pages = 0;
    const Figures f = measure(
        [&] {
            const auto t0 = Clock::now();
            bool first = true;
            // Closing first makes each run execute the query again instead of using the rows
            // already read.
            q.close();
            q.open();
            // The report gets its data after the query is open and before prepare, which goes
            // through the rows.
            report.setMainDataSet(q.name(), std::make_shared<fb::report::RecordSetData>(q));
            report.prepare([&](const fb::report::PreparedReport &, int) {
                // The callback comes again as more pages are ready, and only its first call
                // counts. The clock started before the query was opened, so a query of 20 ms and a
                // first page laid out in 5 ms give 25 ms.
                if (first)
                    firstPageMs = std::min(firstPageMs, msSince(t0));
                first = false;
            });
            // Read only after prepare has returned, when all the pages exist.
            pages = report.prepared().pageCount();
            return int64_t(q.recordCount());
        },
        [&] { return bare.read(sql, params); });
    print(name, f);
    std::printf("%s pages=%d first_page_ms=%.2f\n", name, pages, firstPageMs);
    std::fflush(stdout);
    q.close();
}

} // namespace

// A store of its own with one repair of 1,000 works and 1,000 parts, so that the
// store under test stays as it was.
QString makeActStore(const QString &schema, const QString &dir)
{
    const QString path = dir + u"/act.sdb"_s;
    // The generated store must hold at least one order: the lines added below go to the one with
    // the smallest id, and on an empty Dvc table that lookup gives NULL.
    StoreGenerator(schema, 1).generate(path);
    fb::Connection c;
    c.setDatabase(path);
    c.connect();
    // One transaction covers all the inserts, so they are committed together and not one by one.
    // Each recursive n counts from 1 to 1,000 and gives ids from 900001 to 901000, which must be
    // free in the generated store. For i = 1 the work costs 101 with a quantity of 2, and the part
    // sells at 21.25. The parts hang on a single document, whose MvTp of 0 and order are what the
    // act's SQL selects by.
    c.exec(
        u"BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO Wrk (WrkID, WrkNm, WrkPrc, UpID, IsFld) "
        "SELECT 900000 + i, 'Работа по замене узла № ' || i, 100 + i % 50, 0, 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO DvcWrk (Dvc, Wrk, Prc, Qnt) SELECT (SELECT min(DvcID) FROM Dvc), 900000 + i, 100 + i % 50, "
        "1 + i % 3 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO TMC (TMCID, TMCArt, TMCNm, UpID, IsFld) SELECT 900000 + i, 'A' || i, 'Деталь ' || i, 0, 0 FROM n;"
        "INSERT INTO TMCDoc (TMCDocID, Dvc, MvTp, Dt, N) VALUES (900000, (SELECT min(DvcID) FROM Dvc), 0, "
        "'2026-01-01 10:00:00', 'P-1');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO TMCMv (TMC, Qnt, PrcIn, PrcOut, TMCDoc) SELECT 900000 + i, 1, 10.5, 20.25 + i, 900000 FROM n;"
        "COMMIT;"_s);
    // The file is left in the given directory, and removing it is up to the caller.
    return path;
}

void reportPrepareAct(BareSide &act)
{
    // With no orders min gives NULL, which becomes 0, and the act would come out without lines.
    const qlonglong order = act.row(u"SELECT min(DvcID) FROM Dvc"_s).value(0).toLongLong();
    // One value is enough although :pDvcID stands twice in the SQL, since SQLite treats a repeated
    // name as one parameter. On a store from makeActStore the query gives at least 2,000 rows,
    // 1,000 of each kind, and its ORDER BY keeps each kind together for the group header and sum.
    reportPrepare("report_prepare_rpt2", act, QString::fromUtf8(Rpt2Sql), {u"Tp"_s, u"Nm"_s, u"Prc"_s, u"Qn"_s},
                  QString::fromUtf8(Rpt2Template), {order});
}

void reportPrepareList(BareSide &bare)
{
    // The fields are named as the SELECT returns them. A store with fewer than 20,000 repairs
    // gives a shorter report, so its times compare only with runs on a store of the same size.
    reportPrepare("report_prepare_list", bare, QString::fromUtf8(ListSql),
                  {u"DvcID"_s, u"Dt"_s, u"N"_s, u"ClntNm"_s, u"DvcNm"_s, u"SN"_s}, QString::fromUtf8(ListTemplate), {});
}
