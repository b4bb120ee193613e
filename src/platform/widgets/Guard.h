#pragma once

#include "platform/ui/Dialogs.h"

#include <functional>

namespace fb {

// Runs a window handler's work so that no exception crosses a Qt slot:
// an engine error is shown with the engine's text, a rule's silent abort is
// ignored, and a refused store ends the event loop with exit code 0.
// Returns true when the work ran to its end.
bool guard(Dialogs &dialogs, const std::function<void()> &work);

// The same where no dialogs are at hand: a failure is logged, never thrown on.
bool guardQuietly(const std::function<void()> &work);

} // namespace fb
