#pragma once

namespace fb {

// Registers the pictures compiled into the gui library. The application calls
// it once at start, before any window or icon is made; a static library's
// resources are not registered by themselves.
void initResources();

} // namespace fb
