#pragma once

#include "platform/db/Engine.h"

namespace fb {

// The embedded store: one SQLite file.
std::unique_ptr<Engine> makeSqliteEngine();

} // namespace fb
