#pragma once

#include "platform/report/Report.h"

// Where a report routine hands its prepared pages: the preview window in the
// program, a file writer in the command-line printer, a recorder in tests. It
// returns when the user is done with the report.
class ReportViewer {
public:
    virtual ~ReportViewer() = default;
    virtual void preview(const fb::report::PreparedReport &report) = 0;
    // Told each page as it is laid out, before preview(): a file writer starts early.
    virtual fb::report::PageReady pageSink() { return {}; }
};
