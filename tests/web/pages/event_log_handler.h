// A back end for the event-log view's tests: it records what the view
// asked (the position, filter and command of each read, the clears) and
// gives the page the test sets.
#pragma once

#include <functional>
#include <vector>

#include "kest-model.h"
#include "model_fixture.h"

namespace pagestest {

// What the view asked the back end, and a page the test gives it.
class EventLogHandler_C : public modeltest::TestHandler_C {
 public:
  struct Call {
    uint32_t start;
    KEST_EVENT_FILTER filter;
    KEST_EVENT_CMD command;
  };
  uint32_t GetEventLog(KestSystem_C* system, Language_C, KEST_EVENT_FILTER filter, KEST_EVENT_CMD command) override {
    calls.push_back({system->EventLogPage().start, filter, command});
    if (fill) fill(system->EventLogPage());
    return 0;
  }
  uint32_t ClrEventLog(KestSystem_C*) override {
    ++clears;
    return 0;
  }
  std::vector<Call> calls;
  std::function<void(KestEventLogPage_S&)> fill;
  int clears = 0;
};

}  // namespace pagestest
