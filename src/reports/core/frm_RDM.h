#pragma once

#include "platform/dataset/RecordSet.h"
#include "platform/report/Report.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <functional>
#include <initializer_list>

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
    // "fbrpN.lrf", the bare name report N's template is opened by.
    static QString templateFile(int report);
    // The completeness list as the templates print it (vCmpl): every line feed
    // becomes ", " and the last two characters go; carriage returns stay.
    static QString CmplText(const QVariant &cmpl);

    // The folder the templates are read from; empty: the working folder.
    void setTemplateDir(const QString &dir) { m_templateDir = dir; }
    const QString &templateDir() const { return m_templateDir; }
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

    // The variables the templates of reports 1 to 7 may use beyond their data.
    bool Rpt1_GetValue(const QString &name, QVariant &value) const;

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
    void runReport(const Run &run);
    bool loadTemplate(const QString &file);
    void openQuery(fb::RecordSet &q);
    QVariant currentDvcID() const;

    TDM &m_dm;
    fb::Dialogs &m_dialogs;
    ReportViewer *m_viewer;
    QString m_templateDir;
    QDate m_fdt, m_ldt;
    QStringList m_lastWarnings;
};
