#pragma once

#include <QDate>
#include <QDateTime>

namespace fb {

// Today's date and the time of day for the whole program: every rule, report and
// window asks here, never QDate/QDateTime directly, so a test can fix the day it runs on.
class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }
};

// While one lives, Clock answers `at` (tests only; scopes nest).
class FixedClock {
public:
    explicit FixedClock(const QDateTime &at);
    ~FixedClock();
    FixedClock(const FixedClock &) = delete;
    FixedClock &operator=(const FixedClock &) = delete;

private:
    QDateTime m_previous;
};

} // namespace fb
