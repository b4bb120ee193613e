#include "platform/ui/Clock.h"

namespace fb {

namespace {
// The one time a FixedClock sets; invalid means the real clock.
QDateTime &fixedAt()
{
    static QDateTime at;
    return at;
}
} // namespace

QDateTime Clock::now()
{
    const QDateTime &at = fixedAt();
    return at.isValid() ? at : QDateTime::currentDateTime();
}

FixedClock::FixedClock(const QDateTime &at) : m_previous(fixedAt())
{
    fixedAt() = at;
}

FixedClock::~FixedClock()
{
    fixedAt() = m_previous;
}

} // namespace fb
