// The page test application as a module of the web-server host.
#include "mod_kest.h"
#include "pages_test_app.h"

namespace {

pagestest::TestApplication_C app;

// The host finds the module record by name; this reference links it in.
__attribute__((used)) const module* const kModuleRecord = &kest_module;

}  // namespace
