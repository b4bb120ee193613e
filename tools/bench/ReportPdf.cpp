/*
 * Times report 7 from query to finished PDF against the bare engine reading the report's SQL,
 * keeping the best of three rounds. PdfViewer is the viewer given to the report module: its page
 * sink writes pages while the layout goes on, and preview completes the file, so one PrintRpt7
 * call covers reading, layout and writing.
 */
#include "ReportPdf.h"

#include "Bare.h"
#include "Measure.h"
#include "platform/report/PdfStream.h"
#include "platform/report/PreparedReport.h"
#include "reports/core/ReportViewer.h"
#include "reports/core/frm_RDM.h"
#include "store/frm_DM.h"

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

using bench::Clock;
using bench::msSince;

// Writes the report to a PDF file as the command-line printer does: while it is laid
// out, finished after the last page.
class PdfViewer : public ReportViewer {
public:
    explicit PdfViewer(QString path) : m_path(std::move(path)) {}
    fb::report::PageReady pageSink() override
    {
        // Each print gets a new stream on the same path, since preview drops the old one.
        m_stream = std::make_unique<fb::report::PdfStream>();
        QString error;
        if (!m_stream->open(m_path, QString(), &error))
            throw std::runtime_error("report_pdf: " + error.toStdString());
        // The callback uses this viewer's stream, so the viewer must outlive the layout and the
        // stream must stay until preview.
        return [this](const fb::report::PreparedReport &report, int done) { m_stream->pagesReady(report, done); };
    }
    void preview(const fb::report::PreparedReport &report) override
    {
        pages = report.pageCount();
        const auto t0 = Clock::now();
        QString error;
        if (!m_stream || !m_stream->finish(report, &error))
            throw std::runtime_error("report_pdf: " + error.toStdString());
        // Dropping the stream before the time is taken counts its cleanup in the tail.
        m_stream.reset();
        tailMs = msSince(t0);
    }
    QString m_path;
    int pages = 0;
    double tailMs = 0; // from the last page laid out to the file complete
    std::unique_ptr<fb::report::PdfStream> m_stream;
};

} // namespace

void reportPdf(TDM &dm, BareSide &bare, const QString &templates, const QDate &first, const QDate &last)
{
    constexpr int runs = 3;
    // The directory is deleted with this object, so the file's size is read before the function
    // ends.
    QTemporaryDir dir;
    PdfViewer pdf(dir.filePath(QStringLiteral("rpt7.pdf")));
    TRDM rdm(dm, dm.dialogs(), pdf);
    rdm.setTemplateDir(templates);
    rdm.setPeriod(first, last);
    const QString sql = TRDM::qrRpt7Sql();
    const NamedParams params = {{u"pFDt"_s, TRDM::PeriodFirst(first)}, {u"pLDt"_s, TRDM::PeriodEnd(last)}};
    double ours = std::numeric_limits<double>::infinity(), engine = ours, tail = ours;
    int64_t rows = 0;
    uint64_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        // The side that goes first changes, so that neither always finds the cache warm.
        for (int side = 0; side < 2; ++side) {
            const auto t0 = Clock::now();
            // Ours goes first in runs 0 and 2, the engine in run 1.
            if ((side + run) % 2 == 0) {
                rdm.PrintRpt7();
                ours = std::min(ours, msSince(t0));
                // The least tail is kept apart from the least total and may come from another run.
                tail = std::min(tail, pdf.tailMs);
            } else {
                const EngineRead e = bare.read(sql, {}, params);
                engine = std::min(engine, msSince(t0));
                rows = e.rows;
                sink += e.checksum;
            }
        }
    }
    std::printf("report_pdf rows=%lld ours_ms=%.2f engine_ms=%.2f ratio=%.2f\n", (long long)rows, ours, engine,
                ours / engine);
    // The page count is the last print's. The check is the last digit of the checksums added over
    // all the engine's reads, which keeps the values read in use.
    std::printf("report_pdf pages=%d pdf_tail_ms=%.2f file_mb=%.1f check=%llu\n", pdf.pages, tail,
                double(QFileInfo(pdf.m_path).size()) / (1024.0 * 1024.0), (unsigned long long)(sink % 10));
    std::fflush(stdout);
}
