#pragma once

#include "platform/ui/DesktopShell.h"

namespace fb {

// Opens links through QDesktopServices.
class QtDesktopShell : public DesktopShell {
public:
    bool openUrl(const QUrl &url, QString &reason) override;
};

} // namespace fb
