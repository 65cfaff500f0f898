// A fresh service state for one test: a private root whose "/srv/" folder is
// the start directory, every state module reset before and after, UTC as the
// local time zone and a fake clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "clock.h"
#include "config_records.h"
#include "event_bus.h"
#include "message_catalog.h"
#include "object_manager.h"
#include "operation_dispatch.h"
#include "private_root.h"
#include "scheduler.h"
#include "service_events.h"
#include "service_log.h"

namespace statetest {

inline void resetState() {
  EventQueueStop();
  EventQueueSetClientSignal(nullptr);
  EventQueueSetLocator({[](uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0u; },
                        [](uint8_t, uint8_t, uint8_t) { return 0u; }, [](uint8_t, uint8_t) { return 0u; }});
  EventBusReset();
  ObjManagerStop();
  ObjSetGenerationStamp(0);
  ObjSetServiceView(ObjServiceView{});
  SchedCloseTaskDatabase();
  FreeMessageCatalogs();
  CfgFreeAll();
  OperationTableInstall(nullptr);
}

class StateTest : public ::testing::Test {
 protected:
  StateTest() : clock_(1700000000) {
    setenv("TZ", "UTC", 1);
    tzset();
    testsupport::makeDirs(dir());
    resetState();
    ServiceLogConfigure(dir(), "testhost", kDefaultLogMaxBytes);
  }
  ~StateTest() override { resetState(); }

  std::string dir() const { return root_.path("/srv/"); }
  std::string file(const std::string& name) const { return dir() + name; }
  clk::FakeClock& clock() { return clock_.clock(); }

  testsupport::PrivateRoot root_;
  clk::FakeClockGuard clock_;
};

}  // namespace statetest
