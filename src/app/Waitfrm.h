#pragma once

// The wait window lives in the platform's widgets now; this name stays until its last
// two users (the backup window and its test) include it from there.
#include "platform/widgets/Waitfrm.h"
