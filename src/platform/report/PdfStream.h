#pragma once

#include "platform/report/PdfWriter.h"

#include <memory>

namespace fb::report {

// A report written to PDF while it is laid out: pages handed over as they are done are
// written by a thread of its own, so that the file is ready soon after the last page.
class PdfStream {
public:
    PdfStream();
    ~PdfStream();
    PdfStream(const PdfStream &) = delete;
    PdfStream &operator=(const PdfStream &) = delete;

    bool open(const QString &path, const QString &title, QString *error);
    // For Report::prepare's PageReady: `report` so far, `pages` of it done.
    void pagesReady(const PreparedReport &report, int pages);
    // After preparing: the pages not yet handed over, then the end of the file.
    bool finish(const PreparedReport &report, QString *error);
    // Stops without finishing (the report failed); the file is left incomplete for the caller to remove.
    void abandon();

private:
    struct Queue;
    void hand(const PreparedReport &report, int upTo);
    PdfWriter m_writer;
    std::unique_ptr<Queue> m_queue;
    int m_handed = 0;
};

} // namespace fb::report
