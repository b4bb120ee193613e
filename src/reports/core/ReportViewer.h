#pragma once

namespace fb::report {
class PreparedReport;
}

// Where a report routine hands its prepared pages: the preview window in the
// program, a file writer in the command-line printer, a recorder in tests. It
// returns when the user is done with the report.
class ReportViewer {
public:
    virtual ~ReportViewer() = default;
    virtual void preview(const fb::report::PreparedReport &report) = 0;
};
