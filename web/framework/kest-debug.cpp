#include "kest-debug.h"

// Built at load time, after the installation statics it reads (those carry
// the earliest initialisation priority).
DebugStream_C odebug(0, DebugStream_C::KEST_MODULE, false);
