// The web application's debug log (module 1, "kest.log"). Writers insert
// texts and line ends directly or use printf with a message type.
#pragma once

#include "debug-stream.h"

extern DebugStream_C odebug;
