#pragma once

#include "reports/core/ReportViewer.h"

namespace fb {
class Dialogs;
}

// The program's viewer: the preview window, modal over the window the report
// was asked from, where the user prints or saves it.
class PreviewViewer : public ReportViewer {
public:
    explicit PreviewViewer(fb::Dialogs &dialogs) : m_dialogs(dialogs) {}
    void preview(const fb::report::PreparedReport &report) override;

private:
    fb::Dialogs &m_dialogs;
};
