#pragma once

// What the parts of the record set share and nobody else needs.

#include "platform/dataset/RecordSet.h"

#include <QString>
#include <QVariant>

namespace fb::detail {

inline QString quoteIdent(const QString &id)
{
    QString q = id;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Counts changes of any record set, so a kept calculated row knows it may be stale.
quint64 dataGeneration();

inline bool isNullish(const QVariant &v)
{
    return v.isNull() || !v.isValid();
}

// Emits aboutToReset now and reset when the scope ends, however it ends, so a
// model bracketing the change is never left inside it.
class ResetScope {
public:
    explicit ResetScope(RecordSet &set) : m_set(set) { Q_EMIT m_set.aboutToReset(); }
    ~ResetScope() { Q_EMIT m_set.reset(); }
    ResetScope(const ResetScope &) = delete;
    ResetScope &operator=(const ResetScope &) = delete;

private:
    RecordSet &m_set;
};

} // namespace fb::detail
