#pragma once

#include <QObject>
#include <QTimer>

namespace fb {

class Connection;

// Notices that another seat has written to the store: every period it asks the
// connection for its change counter (one cheap question to the engine, no table is
// read) and tells when it moved since the last look.
class ChangeWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultPeriodMs = 1000;

    explicit ChangeWatcher(const Connection &conn, QObject *parent = nullptr);

    void setPeriod(int ms) { m_timer.setInterval(ms); }
    int period() const { return m_timer.interval(); }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

    // One look, as the timer takes it: othersWrote() when another connection has
    // committed since the last look, then polled() in any case. Nothing while the
    // connection is closed or inside a unit of work of its own.
    void poll();
    // Takes the counter as it is now as read: called right after connecting, before the
    // sets are read, so that a write between the two is not missed.
    void rebase();

Q_SIGNALS:
    void othersWrote();
    // After every look: listeners that wait for the user to stop editing try again here.
    void polled();

private:
    const Connection &m_conn;
    QTimer m_timer;
    quint64 m_generation = 0; // of the connection the counter was read on
    quint64 m_counter = 0;
    bool m_known = false;
};

} // namespace fb
