#pragma once

#include "platform/report/PreparedReport.h"
#include "reports/core/ReportViewer.h"
#include "reports/core/frm_RDM.h"

#include <QStringList>
#include <functional>

// Keeps what each report routine handed to the preview: its pages' text, and
// which of the report data module's queries were open at that moment.
class RecordingViewer : public ReportViewer {
public:
    struct Shown {
        QString title;
        int pages = 0;
        QString text;     // every page's lines, one a line
        QStringList open; // the module's queries open while the preview was up
    };

    void preview(const fb::report::PreparedReport &report) override
    {
        Shown s;
        s.title = report.title;
        s.pages = report.pageCount();
        for (int p = 0; p < report.pageCount(); ++p)
            s.text += report.pageText(p).join(u'\n') + u'\n';
        if (rdm)
            for (const fb::RecordSet *q : {&rdm->qrRpt1, &rdm->qrRpt1_1, &rdm->qrRpt2, &rdm->qrRpt4})
                if (q->isOpen())
                    s.open << q->name();
        shown.push_back(s);
        if (onPreview)
            onPreview();
    }

    const TRDM *rdm = nullptr;
    std::vector<Shown> shown;
    std::function<void()> onPreview;
};

// Every query of the module closed and no template loaded: the state between two reports.
inline bool rdmIdle(const TRDM &rdm)
{
    return !rdm.qrRpt1.isOpen() && !rdm.qrRpt1_1.isOpen() && !rdm.qrRpt2.isOpen() && !rdm.qrRpt4.isOpen() &&
           !rdm.lrp.isLoaded();
}
