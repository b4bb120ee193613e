#pragma once

#include "platform/dataset/RecordSet.h"
#include "platform/report/Report.h"
#include "store/LoginState.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace fb {
class Dialogs;
}
class TDM;
class ReportViewer;

// The report data module: the report component, one read-only query per report
// on the data module's connection, and a routine per report that binds the
// queries to the current order or document, prepares the template and hands the
// pages to the viewer. Between two reports every query is closed and no
// template is loaded.
class TRDM : public QObject {
    Q_OBJECT
public:
    TRDM(TDM &dm, fb::Dialogs &dialogs, ReportViewer &viewer, QObject *parent = nullptr);
    ~TRDM() override;

    static QString qrRpt1Sql();
    static QString qrRpt1_1Sql();
    static QString qrRpt2Sql();
    static QString qrRpt4Sql();
    static QString qrRpt5Sql();
    static QString qrRpt6Sql();
    static QString qrRpt7Sql();
    // As stored: line 30 holds the status ids "1,4", line 34 the technician ids "1,4,5,6".
    static QString qrRpt8Sql();
    // Report 8's SQL with line 30 and line 34 replaced by the id lists.
    static QString qrRpt8SqlFor(const QString &sql, const std::vector<int32_t> &statuses,
                                const std::vector<int32_t> &masters);
    // The ids as the SQL holds them: decimal integers joined by ", ".
    static QString IdList(const std::vector<int32_t> &ids);
    // pFDt and pLDt of the period reports: the first day, and the day after the last, as "YYYY-MM-DD".
    static QString PeriodFirst(const QDate &first);
    static QString PeriodEnd(const QDate &last);
    // "fbrpN.lrf", the bare name report N's template is opened by.
    static QString templateFile(int report);
    // The completeness list as the templates print it (vCmpl): every line feed
    // becomes ", " and the last two characters go; carriage returns stay.
    static QString CmplText(const QVariant &cmpl);

    // The folder the templates are read from; empty: the working folder.
    void setTemplateDir(const QString &dir) { m_templateDir = dir; }
    // The period of the period reports, as the print dialog holds it.
    void setPeriod(const QDate &first, const QDate &last);
    QDate firstDate() const { return m_fdt; }
    QDate lastDate() const { return m_ldt; }
    // Sends the next reports elsewhere (the command-line printer, tests).
    void setViewer(ReportViewer &viewer) { m_viewer = &viewer; }

    void PrintRpt1(); // intake act of the current order
    void PrintRpt2(); // works act of the current order
    void PrintRpt3(); // warranty card of the current order
    void PrintRpt4(); // receipt copy of the stock document chosen on the warehouse tab
    void PrintRpt5(); // stock on hand (StockReport)
    void PrintRpt6(); // stock turnover for the period (TurnoverReport)
    void PrintRpt7(); // devices received in the period (PeriodReport)
    void PrintRpt8(); // repairs by chosen technicians and statuses in the period (MastersReport)

    // Offers the records of a book for ticking: the multi-select dialog in the
    // program, a script in tests and the command-line printer. Fills the ticked
    // keys and their names joined by ", " and returns 1 for OK, 2 otherwise.
    using SelectRecords = std::function<int(fb::RecordSet &set, const QString &keyField, const QString &displayField,
                                            const QString &caption, std::vector<int32_t> &keys, QString &names)>;
    void setSelectRecords(SelectRecords select) { m_selectRecords = std::move(select); }

    // The variables the templates of reports 1 to 7 may use beyond their data.
    bool Rpt1_GetValue(const QString &name, QVariant &value) const;
    // Report 8's variables: those of the period and the chosen technicians' and statuses' names.
    bool Rpt8_GetValue(const QString &name, QVariant &value) const;

    // Names the last report could not resolve, and other remarks of the engine.
    const QStringList &lastWarnings() const { return m_lastWarnings; }

    fb::report::Report lrp;
    fb::RecordSet qrRpt1;
    fb::RecordSet qrRpt1_1;
    fb::RecordSet qrRpt2;
    fb::RecordSet qrRpt4;

private:
    struct Run {
        QString templ;
        fb::RecordSet *main = nullptr;
        std::vector<fb::RecordSet *> others;     // open besides the main query, reachable by name
        std::vector<fb::RecordSet *> closeOrder; // closed afterwards, in this order
        std::function<void()> open;              // binds and opens the queries
    };
    // `values` answers the report's variables; Rpt1_GetValue when empty.
    void runReport(const Run &run, const fb::report::ValueHandler &values = {});
    bool loadTemplate(const QString &file);
    void openQuery(fb::RecordSet &q);
    QVariant currentDvcID() const;

    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    ReportViewer *m_viewer;
    QString m_templateDir;
    QDate m_fdt, m_ldt;
    QStringList m_lastWarnings;

    // ----- reports 5 to 8 (frm_RDM_Period.cpp)
    bool permitted(LoginState::Permission permission);
    void setPeriodParams(fb::RecordSet &q);
    void runPeriodReport(int report, fb::RecordSet &q);
    bool setupPeriodReports();
    static fb::Connection &connectionOf(TDM &dm);

    SelectRecords m_selectRecords;
    QString m_mstrNames, m_stsNames;

public:
    // Declared after the data module they read, so they are made after it.
    fb::RecordSet qrRpt5{connectionOf(m_dm), QStringLiteral("qrRpt5")};
    fb::RecordSet qrRpt6{connectionOf(m_dm), QStringLiteral("qrRpt6")};
    fb::RecordSet qrRpt7{connectionOf(m_dm), QStringLiteral("qrRpt7")};
    fb::RecordSet qrRpt8{connectionOf(m_dm), QStringLiteral("qrRpt8")};

private:
    // Gives the four queries their SQL, fields and rules as the module is made.
    bool m_periodReady = setupPeriodReports();
};
