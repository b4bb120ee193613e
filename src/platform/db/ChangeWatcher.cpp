#include "platform/db/ChangeWatcher.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

namespace fb {

ChangeWatcher::ChangeWatcher(const Connection &conn, QObject *parent) : QObject(parent), m_conn(conn)
{
    m_timer.setInterval(DefaultPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &ChangeWatcher::poll);
}

void ChangeWatcher::poll()
{
    if (!m_conn.isConnected() || m_conn.inTransaction())
        return;
    quint64 counter = 0;
    try {
        counter = m_conn.othersChangeCounter();
    } catch (const DbError &) {
        return; // the store is busy or gone for a moment: the next look tells
    }
    // A new connection starts a counter of its own: what it reads first is no news
    // (its sets were read through it after it connected).
    const bool news = m_known && m_generation == m_conn.generation() && counter != m_counter;
    m_known = true;
    m_generation = m_conn.generation();
    m_counter = counter;
    if (news)
        Q_EMIT othersWrote();
    Q_EMIT polled();
}

void ChangeWatcher::rebase()
{
    m_known = false;
    if (!m_conn.isConnected())
        return;
    try {
        m_counter = m_conn.othersChangeCounter();
        m_generation = m_conn.generation();
        m_known = true;
    } catch (const DbError &) {
    }
}

} // namespace fb
