// The test application as a module of the web-server host: the framework's
// module record and glue with the test application as the one application
// object, its upload files in the installation's temporary directory.
#include "system_paths.h"
#include "test_application.h"

namespace {

kesttest::TestApplication_C app(syspath::resolve("/opt/velmora/kest/tmp/"));

}  // namespace
