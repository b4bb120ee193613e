#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

namespace fb {

// Every stored date-time is read as local time. Without TZ the C library looks at
// /etc/localtime again for each one, which costs more than reading the row; naming the
// same file in TZ makes it read the zone once. Call before anything reads a date.
inline void readLocalTimeZoneOnce()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

} // namespace fb
