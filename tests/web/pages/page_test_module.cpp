// libkest with the page test back end behind every session, for the tests
// that drive the application through the web-server host.
#include "kest.h"
#include "page_handler.h"

namespace {

struct UseTestBackEnd_S {
  UseTestBackEnd_S() { KestSession_C::SetHandlerFactory(pagestest::MakePageHandler); }
} useTestBackEnd;

}  // namespace
