// Reports 5 to 8 of the report data module: stock on hand, stock turnover,
// devices received and repairs by technician and status. Each is behind one
// permission; the last three read the print dialog's period.
#include "reports/core/frm_RDM.h"

#include "platform/dataset/Money.h"
#include "platform/ui/Dialogs.h"
#include "reports/core/ReportViewer.h"
#include "store/frm_DM.h"

using fb::FieldDef;
using fb::FieldType;
using fb::RecordSet;

namespace {

// The lines of report 8's SQL that hold its id lists, counted from 0.
constexpr int Rpt8StatusLine = 29;
// Both numbers are positions in qrRpt8Sql's list of literals, where each literal is one line.
// Adding or removing a literal above them shifts the id lists, and qrRpt8SqlFor would then
// overwrite other SQL.
constexpr int Rpt8MasterLine = 33;

QString joinLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *l : lines)
        out << QString::fromUtf8(l);
    return out.join(u'\n');
}

// What a sum reads as: NULL is nothing, text and reals become exact amounts.
fb::Money amount(const fb::RowView &row, const char *field)
{
    return TDM::VarToMoney(row.value(QString::fromLatin1(field)));
}

// The columns of [Dvc].* and the names joined to them, as reports 7 and 8 read them.
void addRepairFields(RecordSet &q)
{
    const auto text = [](const char *n) { return FieldDef::text(QString::fromLatin1(n), 0); };
    const auto integer = [](const char *n) { return FieldDef::integer(QString::fromLatin1(n)); };
    const auto memo = [](const char *n) { return FieldDef::memo(QString::fromLatin1(n)); };
    // The two sums are left out here: setupPeriodReports adds them as money for both reports, and
    // StsID for report 8 alone.
    q.addField(integer("DvcID"));
    q.addField(FieldDef::dateTime(QStringLiteral("Dt")));
    for (const char *n : {"N", "ClntNm", "ClntTel", "ClntAdr", "ClntEml", "SN", "DvcNm"})
        q.addField(text(n));
    q.addField(memo("DmgNm"));
    q.addField(memo("Nts"));
    for (const char *n : {"LSts", "Wrnt", "DvcTp", "Brnd"})
        q.addField(integer(n));
    q.addField(memo("Cmpl"));
    q.addField(integer("Mstr"));
    q.addField(FieldDef::dateTime(QStringLiteral("_Dt")));
    for (const char *n : {"_Usr", "DvcTpNm", "BrndNm", "UsrNm", "StsNm"})
        q.addField(text(n));
}

} // namespace

// The header only declares TDM, so its member initializers cannot reach DB themselves; they call
// this function, compiled where the type is complete.
fb::Connection &TRDM::connectionOf(TDM &dm)
{
    return dm.DB;
}

QString TRDM::qrRpt5Sql()
{
    // Receipts (MvTp 1) and write-offs (MvTp 0) are summed in separate subqueries over all time.
    // Joining both to the material at once would multiply them: receipts of 5 and 5 with three
    // write-offs of 1 make six rows, giving 30 and 6 instead of 10 and 3. A material without
    // movements of a kind gets NULL for that sum.
    return joinLines({
        "SELECT [main].[TMC].[TMCID],",
        "  [main].[TMC].[TMCArt],",
        "  [main].[TMC].[TMCNm],",
        "  (SELECT Sum([MvIn].[Qnt]) AS [QntIn]",
        "  FROM [main].[TMCMv] [MvIn] INNER JOIN [main].[TMCDoc] [DocIn]",
        "      ON [DocIn].[TMCDocID] = [MvIn].[TMCDoc]",
        "  WHERE [MvIn].[TMC] = [main].[TMC].[TMCID] AND [DocIn].[MvTp] = 1) AS [QntIn],",
        "  (SELECT Sum([MvOut].[Qnt]) AS [QntOut]",
        "  FROM [main].[TMCMv] [MvOut] INNER JOIN [main].[TMCDoc] [DocOut]",
        "      ON [DocOut].[TMCDocID] = [MvOut].[TMCDoc]",
        "  WHERE [MvOut].[TMC] = [main].[TMC].[TMCID] AND [DocOut].[MvTp] =",
        "    0) AS [QntOut]",
        "FROM [main].[TMC]",
        "WHERE [main].[TMC].[IsFld] = 0",
    });
}

QString TRDM::qrRpt6Sql()
{
    // Built like the stock query, but each of the four subqueries repeats the period condition, so
    // a change to it has to be made four times. The amounts multiply price and quantity line by
    // line before summing, with PrcIn for receipts and PrcOut for write-offs. The outer aliases
    // are the ones that count: AmIn is called QntIn inside its subquery, and setupPeriodReports
    // defines its fields by the outer names.
    return joinLines({
        "SELECT [main].[TMC].[TMCID],",
        "  [main].[TMC].[TMCArt],",
        "  [main].[TMC].[TMCNm],",
        "  (SELECT Sum([MvIn].[Qnt]) AS [QntIn]",
        "  FROM [main].[TMCMv] [MvIn] INNER JOIN [main].[TMCDoc] [DocIn]",
        "      ON [DocIn].[TMCDocID] = [MvIn].[TMCDoc]",
        "  WHERE [MvIn].[TMC] = [main].[TMC].[TMCID] AND [DocIn].[MvTp] = 1 AND",
        "    [DocIn].[Dt] BETWEEN :pFDt AND :pLDt) AS [QntIn],",
        "  (SELECT Sum([MvOut].[Qnt]) AS [QntOut]",
        "  FROM [main].[TMCMv] [MvOut] INNER JOIN [main].[TMCDoc] [DocOut]",
        "      ON [DocOut].[TMCDocID] = [MvOut].[TMCDoc]",
        "  WHERE [MvOut].[TMC] = [main].[TMC].[TMCID] AND [DocOut].[MvTp] = 0 AND",
        "    [DocOut].[Dt] BETWEEN :pFDt AND :pLDt) AS [QntOut],",
        "  (SELECT Sum(([MvIn].[PrcIn] * [MvIn].[Qnt])) AS [QntIn]",
        "  FROM [main].[TMCMv] [MvIn] INNER JOIN [main].[TMCDoc] [DocIn]",
        "      ON [DocIn].[TMCDocID] = [MvIn].[TMCDoc]",
        "  WHERE [MvIn].[TMC] = [main].[TMC].[TMCID] AND [DocIn].[MvTp] = 1 AND",
        "    [DocIn].[Dt] BETWEEN :pFDt AND :pLDt) AS [AmIn],",
        "  (SELECT Sum(([MvOut].[Qnt] * [MvOut].[PrcOut])) AS [AmntOut]",
        "  FROM [main].[TMCMv] [MvOut] INNER JOIN [main].[TMCDoc] [DocOut]",
        "      ON [DocOut].[TMCDocID] = [MvOut].[TMCDoc]",
        "  WHERE [MvOut].[TMC] = [main].[TMC].[TMCID] AND [DocOut].[MvTp] = 0 AND",
        "    [DocOut].[Dt] BETWEEN :pFDt AND :pLDt) AS [AmOut]",
        "FROM [main].[TMC]",
        "WHERE [main].[TMC].[IsFld] = 0",
    });
}

// The parts of an order are its write-offs alone, as in the works act.
QString TRDM::qrRpt7Sql()
{
    // An order is chosen by its own date and shown with the status stored in it (LSts), whereas
    // report 8 takes the status from the history. The sums are subqueries, so several parts or
    // works do not repeat the order, and the left joins keep one that has no technician, type or
    // brand.
    return joinLines({
        "SELECT [Dvc].*,",
        "  [main].[DvcTp].[DvcTpNm],",
        "  [main].[Brnd].[BrndNm],",
        "  [main].[Usr].[UsrNm],",
        "  (SELECT Sum([main].[TMCMv].[Qnt] * [main].[TMCMv].[PrcOut])",
        "  FROM [main].[TMC] INNER JOIN [main].[TMCMv] ON [main].[TMC].[TMCID] =",
        "      [main].[TMCMv].[TMC] INNER JOIN [main].[TMCDoc]",
        "      ON [main].[TMCDoc].[TMCDocID] = [main].[TMCMv].[TMCDoc]",
        "  WHERE [main].[TMCDoc].[Dvc] = [main].[Dvc].[DvcID] AND [main].[TMCDoc].[MvTp] = 0) AS [TMC],",
        "  (SELECT Sum([main].[DvcWrk].[Qnt] * [main].[DvcWrk].[Prc])",
        "  FROM [main].[DvcWrk]",
        "  WHERE [main].[DvcWrk].[Dvc] = [main].[Dvc].[DvcID]) AS [Wrk],",
        "  [main].[DvcSts].[StsNm]",
        "FROM [main].[Dvc]",
        "  LEFT JOIN [main].[DvcTp] ON [main].[DvcTp].[DvcTpID] = [main].[Dvc].[DvcTp]",
        "  LEFT JOIN [main].[Brnd] ON [main].[Brnd].[BrndID] = [main].[Dvc].[Brnd]",
        "  LEFT JOIN [main].[Usr] ON [main].[Dvc].[Mstr] = [main].[Usr].[UsrID]",
        "  LEFT JOIN [main].[DvcSts] ON [main].[Dvc].[LSts] = [main].[DvcSts].[StsID]",
        "WHERE [main].[Dvc].[Dt] BETWEEN :pFDt AND :pLDt",
        "ORDER BY [main].[Dvc].[LSts],",
        // Orders taken in the same second in the order they came, on either engine.
        "  [main].[Dvc].[Dt], [main].[Dvc].[DvcID]",
    });
}

QString TRDM::qrRpt8Sql()
{
    // Takes each order's latest status entry within the period, not its latest of all. With status
    // 1 on the 3rd, 4 on the 20th and 2 in the next month, a report for the first month sees
    // status 4. The conditions on history, status and technician undo the effect of those left
    // joins: an order with no entry in the period or no technician drops out. Two entries sharing
    // the latest time would both match and could list the order twice.
    return joinLines({
        "SELECT [Dvc].*,",
        "  [main].[DvcTp].[DvcTpNm],",
        "  [main].[Brnd].[BrndNm],",
        "  [main].[Usr].[UsrNm],",
        "  (SELECT Sum([main].[TMCMv].[Qnt] * [main].[TMCMv].[PrcOut])",
        "  FROM [main].[TMC] INNER JOIN [main].[TMCMv] ON [main].[TMC].[TMCID] =",
        "      [main].[TMCMv].[TMC] INNER JOIN [main].[TMCDoc]",
        "      ON [main].[TMCDoc].[TMCDocID] = [main].[TMCMv].[TMCDoc]",
        "  WHERE [main].[TMCDoc].[Dvc] = [main].[Dvc].[DvcID] AND [main].[TMCDoc].[MvTp] = 0) AS [TMC],",
        "  (SELECT Sum([main].[DvcWrk].[Qnt] * [main].[DvcWrk].[Prc])",
        "  FROM [main].[DvcWrk]",
        "  WHERE [main].[DvcWrk].[Dvc] = [main].[Dvc].[DvcID]) AS [Wrk],",
        "  [main].[DvcSts].[StsNm],",
        "  [main].[DvcSts].[StsID]",
        "FROM [main].[Dvc]",
        "  LEFT JOIN [main].[DvcTp] ON [main].[DvcTp].[DvcTpID] = [main].[Dvc].[DvcTp]",
        "  LEFT JOIN [main].[Brnd] ON [main].[Brnd].[BrndID] = [main].[Dvc].[Brnd]",
        "  LEFT JOIN [main].[Usr] ON [main].[Dvc].[Mstr] = [main].[Usr].[UsrID]",
        "  LEFT JOIN [main].[DvcStsHst] ON [main].[Dvc].[DvcID] =",
        "    [main].[DvcStsHst].[Dvc]",
        "  LEFT JOIN [main].[DvcSts] ON [main].[DvcSts].[StsID] =",
        "    [main].[DvcStsHst].[Sts]",
        "WHERE [main].[Dvc].[Dt] BETWEEN :pFDt AND :pLDt AND",
        "  [main].[DvcStsHst].[Dt] = (SELECT Max([main].[DvcStsHst].[Dt])",
        "  FROM [main].[DvcStsHst]",
        "  WHERE [main].[DvcStsHst].[Dvc] = [main].[Dvc].[DvcID] AND",
        "    [main].[DvcStsHst].[Dt] BETWEEN :pFDt AND :pLDt) AND",
        "  [main].[DvcSts].[StsID] IN ",
        "(",
        "1,4",
        ") ",
        "AND [main].[Dvc].[Mstr] IN ",
        "(",
        "1,4,5,6",
        ")",
        "ORDER BY [main].[Usr].[UsrNm],",
        // Orders of one technician and status in the order they came, on either engine
        // (on the line of the last key, so that the id lists keep their lines).
        "  [main].[DvcSts].[StsNm], [main].[Dvc].[DvcID]",
    });
}

// The ids 1 and 4 give "1, 4"; an empty vector gives an empty string, so the caller checks that
// something was chosen before building the SQL.
QString TRDM::IdList(const std::vector<int32_t> &ids)
{
    QStringList out;
    for (const int32_t id : ids)
        out << QString::number(id);
    return out.join(u", ");
}

QString TRDM::qrRpt8SqlFor(const QString &sql, const std::vector<int32_t> &statuses,
                           const std::vector<int32_t> &masters)
{
    QStringList lines = sql.split(u'\n');
    // The status line lies above the technician line, so this one test covers both indexes.
    // Shorter SQL comes back unchanged.
    if (lines.size() > Rpt8MasterLine) {
        // The line is replaced whole and the brackets stand on lines of their own. An id list has
        // no line feed, so the line count stays the same and the result can be passed in again
        // with other ids.
        lines[Rpt8StatusLine] = IdList(statuses);
        lines[Rpt8MasterLine] = IdList(masters);
    }
    return lines.join(u'\n');
}

QString TRDM::PeriodFirst(const QDate &first)
{
    // Year, month and day with leading zeros make text comparison follow date order, which the
    // BETWEEN conditions need.
    return first.toString(QStringLiteral("yyyy-MM-dd"));
}

// Stored times of the last day sort after the day itself, hence the next day.
QString TRDM::PeriodEnd(const QDate &last)
{
    // For a period ending on 31 January the bound is 1 February: a time of 18:40 on the 31st sorts
    // below it, but would sort above a bound of "01-31". addDays carries over month and year ends.
    return last.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
}

// Runs from the initializer of m_periodReady, the last member declared, so the four queries
// already exist; moving that member above them would use them before they are made. The
// constructor's body runs only afterwards. The result is always true and serves to give the member
// a value.
bool TRDM::setupPeriodReports()
{
    qrRpt5.setSql(qrRpt5Sql());
    // Not a column of the SQL: onCalcFields below fills it for a row, and the filter then reads
    // it.
    qrRpt5.addField(FieldDef::calculated(QStringLiteral("clcQnt"), FieldType::Real)).asMoney();
    qrRpt5.addField(FieldDef::integer(QStringLiteral("TMCID")));
    qrRpt5.addField(FieldDef::text(QStringLiteral("TMCArt"), 0));
    qrRpt5.addField(FieldDef::text(QStringLiteral("TMCNm"), 0));
    // The sums stay numbers: turning each into text only to read it back costs more
    // than the query itself on a big store. Text in the column still reads as a number.
    qrRpt5.addField(FieldDef::real(QStringLiteral("QntIn")));
    qrRpt5.addField(FieldDef::real(QStringLiteral("QntOut")));
    qrRpt5.onCalcFields = [](fb::RowView &row) {
        // Subtracting as Money keeps the balance exact. Receipts of 10 with a NULL write-off sum
        // give 10.
        row.setValue(QStringLiteral("clcQnt"), QVariant::fromValue(amount(row, "QntIn") - amount(row, "QntOut")));
    };
    // Only what is on hand: nothing left, or less than nothing, is not stock. The
    // row's calculated balance is worked out before the filter sees it.
    qrRpt5.onFilterRecord = [](const fb::RowView &row) {
        return row.value(QStringLiteral("clcQnt")).value<fb::Money>() > fb::Money();
    };
    qrRpt5.setFiltered(true);

    qrRpt6.setSql(qrRpt6Sql());
    qrRpt6.addField(FieldDef::integer(QStringLiteral("TMCID")));
    qrRpt6.addField(FieldDef::text(QStringLiteral("TMCArt"), 0));
    qrRpt6.addField(FieldDef::text(QStringLiteral("TMCNm"), 0));
    // These names have to match the outer aliases of the SQL, and the same list is repeated in the
    // filter below.
    for (const char *n : {"QntIn", "QntOut", "AmIn", "AmOut"})
        qrRpt6.addField(FieldDef::money_(QString::fromLatin1(n)));
    // Only materials that moved in the period.
    qrRpt6.onFilterRecord = [](const fb::RowView &row) {
        // One sum other than zero is enough, negative ones included. A receipt at price 0 stays
        // because of its quantity, though its amount is zero.
        for (const char *n : {"QntIn", "QntOut", "AmIn", "AmOut"})
            if (amount(row, n) != fb::Money())
                return true;
        return false;
    };
    qrRpt6.setFiltered(true);

    qrRpt7.setSql(qrRpt7Sql());
    addRepairFields(qrRpt7);
    // Wrk and TMC here are the sums of works and parts for the order, under the aliases given in
    // the SQL.
    qrRpt7.addField(FieldDef::money_(QStringLiteral("Wrk")));
    qrRpt7.addField(FieldDef::money_(QStringLiteral("TMC")));

    // The SQL starts with the id lists it is stored with; PrintRpt8 puts the chosen ones in before
    // it opens the query.
    qrRpt8.setSql(qrRpt8Sql());
    addRepairFields(qrRpt8);
    qrRpt8.addField(FieldDef::integer(QStringLiteral("StsID")));
    qrRpt8.addField(FieldDef::money_(QStringLiteral("TMC")));
    qrRpt8.addField(FieldDef::money_(QStringLiteral("Wrk")));

    for (RecordSet *q : {&qrRpt5, &qrRpt6, &qrRpt7, &qrRpt8})
        q->setReadOnly(true);
    return true;
}

// Tells the user about a refusal itself, so the print routines just return.
bool TRDM::permitted(LoginState::Permission permission)
{
    if (m_dm.login().has(permission))
        return true;
    m_dialogs.messageBox(fb::MsgKind::Information, QStringLiteral("Нет разрешения."), fb::MsgButtons::Ok);
    return false;
}

// Reads the period at the moment of printing, so a setPeriod call affects the next run. It has to
// come before the query is opened.
void TRDM::setPeriodParams(RecordSet &q)
{
    q.setParam(QStringLiteral("pFDt"), PeriodFirst(m_fdt));
    q.setParam(QStringLiteral("pLDt"), PeriodEnd(m_ldt));
}

void TRDM::PrintRpt5()
{
    if (!permitted(LoginState::Permission::StockReport))
        return;
    // Stock is counted over all movements, so there is no period to bind, and the fields were
    // already defined by setupPeriodReports.
    runReport({templateFile(5), &qrRpt5, {}, {&qrRpt5}, [this] { qrRpt5.open(); }});
}

void TRDM::PrintRpt6()
{
    if (permitted(LoginState::Permission::TurnoverReport))
        runPeriodReport(6, qrRpt6);
}

void TRDM::PrintRpt7()
{
    if (permitted(LoginState::Permission::PeriodReport))
        runPeriodReport(7, qrRpt7);
}

void TRDM::runPeriodReport(int report, RecordSet &q)
{
    // The query is captured by reference; it is a member of this object, so it outlives the run.
    runReport({templateFile(report), &q, {}, {&q}, [this, &q] {
                   setPeriodParams(q);
                   q.open();
               }});
}

// Asks for technicians, then for statuses, and touches the SQL only when both answers are in, so
// leaving at either step keeps the query as it was.
void TRDM::PrintRpt8()
{
    if (!permitted(LoginState::Permission::MastersReport))
        return;
    // The names are kept whatever the answer: they are the last choice made.
    std::vector<int32_t> masters;
    // Without a selection function the report ends here with no message, so setSelectRecords has
    // to be called before this report can run. Any answer but 1 (OK) ends it the same way.
    if (!m_selectRecords || m_selectRecords(m_dm.tbUsr, QStringLiteral("UsrID"), QStringLiteral("UsrNm"),
                                            QStringLiteral("Выбор мастеров"), masters, m_mstrNames) != 1)
        return;
    // OK with nothing ticked leaves no names; stopping here keeps an empty id list out of the SQL.
    if (m_mstrNames.isEmpty()) {
        m_dialogs.messageBox(fb::MsgKind::Information, QStringLiteral("Выберите мастеров."), fb::MsgButtons::Ok);
        return;
    }
    std::vector<int32_t> statuses;
    // The function needs no second test for being set, since the first selection has already
    // passed it.
    if (m_selectRecords(m_dm.tbDvcSts, QStringLiteral("StsID"), QStringLiteral("StsNm"),
                        QStringLiteral("Выбор статусов"), statuses, m_stsNames) != 1)
        return;
    if (m_stsNames.isEmpty()) {
        m_dialogs.messageBox(fb::MsgKind::Information, QStringLiteral("Выберите статусы."), fb::MsgButtons::Ok);
        return;
    }
    // The lists are the program's own integers; nothing typed reaches the SQL.
    qrRpt8.close();
    // Works on the query's present SQL, which may still hold the previous choice. As both id lines
    // are overwritten whole, the result does not depend on what was there.
    qrRpt8.setSql(qrRpt8SqlFor(qrRpt8.sql(), statuses, masters));
    // The only run that passes its own value handler, because its template needs the chosen names
    // as well.
    runReport({templateFile(8),
               &qrRpt8,
               {},
               {&qrRpt8},
               [this] {
                   setPeriodParams(qrRpt8);
                   qrRpt8.open();
               }},
              [this](const QString &name, QVariant &value) { return Rpt8_GetValue(name, value); });
}

// Answers the two lists of names itself and leaves the currency and the period to Rpt1_GetValue.
// The test for vCmpl has to stand before that call, since Rpt1_GetValue accepts the name even with
// the repair query closed and would report it as known.
bool TRDM::Rpt8_GetValue(const QString &name, QVariant &value) const
{
    if (name == u"vStsLst") {
        value = m_stsNames;
        return true;
    }
    if (name == u"vMstrLst") {
        value = m_mstrNames;
        return true;
    }
    // vCmpl belongs to the order reports: report 8 leaves it unknown.
    if (name == u"vCmpl")
        return false;
    return Rpt1_GetValue(name, value);
}
