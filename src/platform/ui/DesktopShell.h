#pragma once

#include <QString>
#include <QUrl>

namespace fb {

// Hands a link (a web address, a mailto:) to the desktop's own program for it.
// Windows receive it in their constructors, so a test can put in one that fails.
class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // Opens `url`. On failure returns false and puts the desktop's reason in `reason`.
    virtual bool openUrl(const QUrl &url, QString &reason) = 0;
};

} // namespace fb
