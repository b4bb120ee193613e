#pragma once

#include "platform/report/designer/DesignDoc.h"

#include <QByteArray>

namespace fb::report {

// Edits on a template and its selection that several commands share. Each
// takes the state as it is and returns it changed; the caller makes it one undo step.

enum class AlignHow { Left, Right, Top, Bottom, SameWidth, SameHeight, SameSize };

// Lines up the selected items with the first of them.
DesignDoc::State alignItems(DesignDoc::State s, AlignHow how);
DesignDoc::State deleteItems(DesignDoc::State s);
// The selected items as template bytes (one band), for the clipboard.
QByteArray copyItems(const DesignDoc::State &s);
// Adds the items of `bytes` to the current band and selects them; false when the bytes hold none.
bool pasteItems(DesignDoc::State &s, const QByteArray &bytes);

DesignDoc::State addBand(DesignDoc::State s, BandKind kind);
DesignDoc::State removeBand(DesignDoc::State s);
DesignDoc::State moveBand(DesignDoc::State s, int by);

// The MIME type the designer puts items on the clipboard as.
inline constexpr char kItemsMime[] = "application/x-fixbench-report-items";

} // namespace fb::report
