/*
 * Writes a PDF on a background thread while the report is still being laid out. The laying-out
 * side cuts off finished pages in batches and queues them; the thread takes them in order and
 * passes them to m_writer. Between open() and the join in finish() or abandon(), only that thread
 * touches m_writer. m_handed belongs to the calling side and has no lock, so the public methods
 * must not run concurrently.
 */
#include "platform/report/PdfStream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace fb::report {

namespace {
// Pages handed to the writing thread at a time: enough to keep its helpers busy.
constexpr int kStreamBatch = 32;
} // namespace

// The mutex guards the parts and the closing fields. `ok` and `error` are set by the thread and
// read only after it is joined.
struct PdfStream::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<PreparedReport>> parts;
    bool closed = false;
    // The end of the file is written by the same thread: the fonts it read belong to it.
    bool finish = false;
    QString title, pagesText, error;
    bool ok = false;
    std::thread thread;
};

PdfStream::PdfStream() = default;

PdfStream::~PdfStream()
{
    // Destroying a std::thread that is still joinable ends the program, so a running one is joined
    // here. After finish() this does nothing.
    abandon();
}

bool PdfStream::open(const QString &path, const QString &title, QString *error)
{
    if (!m_writer.open(path, title, error))
        return false;
    m_queue = std::make_unique<Queue>();
    m_handed = 0;
    m_queue->thread = std::thread([this] {
        Queue &q = *m_queue;
        for (;;) {
            std::shared_ptr<PreparedReport> part;
            {
                std::unique_lock lock(q.mutex);
                q.wake.wait(lock, [&] { return q.closed || !q.parts.empty(); });
                // Closing does not cut the queue short: the thread gets here only once the parts
                // are used up, so the file's end follows the last page.
                if (q.parts.empty()) {
                    if (q.finish) {
                        m_writer.setTitle(q.title);
                        q.ok = m_writer.finish(q.pagesText, &q.error);
                    }
                    return;
                }
                part = std::move(q.parts.front());
                q.parts.pop_front();
            }
            // Runs without the lock, so new batches can be queued during the slow writing.
            m_writer.addPages(*part, 0, part->pageCount());
        }
    });
    return true;
}

void PdfStream::hand(const PreparedReport &report, int upTo)
{
    if (!m_queue || upTo <= m_handed)
        return;
    // The part holds pages m_handed up to but not including upTo, which is why the thread counts
    // its pages from 0.
    auto part = std::make_shared<PreparedReport>(report.copyPages(m_handed, upTo));
    m_handed = upTo;
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->parts.push_back(std::move(part));
    }
    m_queue->wake.notify_one();
}

void PdfStream::pagesReady(const PreparedReport &report, int pages)
{
    // With 32 pages ready the first batch goes out; at 50 the 18 new ones wait, and at 64 they go.
    if (pages - m_handed >= kStreamBatch)
        hand(report, pages);
}

bool PdfStream::finish(const PreparedReport &report, QString *error)
{
    if (!m_queue)
        return false;
    // The remaining pages must be queued before `closed` is set, or the thread could stop without
    // them.
    hand(report, report.pageCount());
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        m_queue->finish = true;
        m_queue->title = report.title;
        m_queue->pagesText = report.pagesText();
    }
    m_queue->wake.notify_one();
    m_queue->thread.join();
    const bool ok = m_queue->ok;
    if (!ok && error)
        *error = m_queue->error;
    m_queue.reset();
    return ok;
}

void PdfStream::abandon()
{
    if (!m_queue)
        return;
    {
        const std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        // Drops waiting batches; one already being written is completed. `finish` stays false, so
        // no file end is written.
        m_queue->parts.clear();
    }
    m_queue->wake.notify_one();
    m_queue->thread.join();
    m_queue.reset();
}

} // namespace fb::report
