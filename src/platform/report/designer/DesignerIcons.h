#pragma once

#include <QIcon>

namespace fb::report {

// The designer's tool pictures, drawn here so they match each other and need no files.
// Names: new, open, save, undo, redo, cut, copy, paste, delete, select, text, line,
// rect, image, bandAdd, bandDelete, up, down, alignLeft, alignRight, alignTop,
// alignBottom, sameWidth, sameHeight, zoomIn, zoomOut, preview, bold, italic,
// underline, textLeft, textCenter, textRight.
QIcon designerIcon(const QString &name);

} // namespace fb::report
