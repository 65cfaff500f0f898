// The module's static objects, made when the web server loads the library
// and destroyed in the reverse order when it unloads it: the module's log
// first, then the one application object, which logs to it.
#include "debug-stream.h"
#include "kest.h"
#include "mod_kest.h"

DebugStream_C odebug(1, DebugStream_C::KEST_MODULE, false);

namespace {

KestApplication_C app(&odebug);

// The host finds the module record by name; this reference links it in.
__attribute__((used)) const module* const kModuleRecord = &kest_module;

}  // namespace
