#include "platform/widgets/QtDesktopShell.h"

#include <QDesktopServices>

namespace fb {

bool QtDesktopShell::openUrl(const QUrl &url, QString &reason)
{
    if (url.isValid() && QDesktopServices::openUrl(url))
        return true;
    // The service says only that it failed, never why.
    reason = QStringLiteral("не удалось открыть адрес средствами рабочего стола");
    return false;
}

} // namespace fb
