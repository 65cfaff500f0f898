// An opened simulated adapter for the tests of events, jobs, adapter
// control and container exposure.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "clock.h"
#include "qbx_events.h"

namespace apitest {

// One adapter with disks and containers, and a second one.
constexpr const char kEventMachine[] =
    "array-adapter mxe0 channels=2 capabilities=0x2800 scsi-host=2\n"
    "  disk 0:0:0 size=36G\n"
    "  disk 0:1:0 size=18G\n"
    "  disk 1:2:0 size=9G\n"
    "  container 0 members=0:0:0\n"
    "  container 3 uid=0x4444\n"
    "  container 24\n"
    "array-adapter mxe1\n";

class AdapterTest : public SessionTest {
 protected:
  void SetUp() override {
    start(kEventMachine);
    // These tests run on the fake clock, on which a polling AIF thread
    // would never rest: they read the adapter's AIFs themselves.
    QbxDisableAifThreads();
    openWith(QBX_ACC_READ_WRITE);
  }

  void TearDown() override {
    if (handle_ != 0) QbxCloseAdapter(handle_);
    handle_ = 0;
    SessionTest::TearDown();
  }

  void openWith(uint32_t mode) {
    ASSERT_EQ(openAdapter("mxe0", mode, &handle_), QBX_STS_OK);
    context_ = QbxLookupHandle(handle_);
    ASSERT_NE(context_, nullptr);
  }

  sim::ArrayAdapter& adapter() { return *port_->machine().adapterByName("mxe0"); }

  // The id of the adapter as the API records it.
  uint32_t adapterId() const { return context_->adapterId(); }
  std::vector<uint32_t> containerId(uint32_t number) const {
    uint32_t uid = number == 3 ? 0x4444 : 0x1000 + number;
    return {number, uid, adapterId()};
  }
  // A device address as three words: kind 0, bus/target/LUN, node.
  std::vector<uint32_t> deviceAddress(uint32_t bus, uint32_t target, uint32_t lun) const {
    return {0, bus | target << 8 | lun << 16, adapterId()};
  }

  uint32_t handle_ = 0;
  QBXAPI_CONTEXT* context_ = nullptr;
};

// One event of the next-event call.
struct NextEvent {
  QBX_STATUS status = 0;
  uint32_t bit = 0;
  uint32_t record[kQbxApiEventRecordWords] = {};
};

inline NextEvent nextEvent(uint32_t handle, uint32_t size = kQbxNextEventBytes) {
  uint8_t buffer[kQbxNextEventBytes + 8] = {};
  NextEvent e;
  e.status = QbxGetNextEvent(handle, size, buffer);
  std::memcpy(&e.bit, buffer, 4);
  std::memcpy(e.record, buffer + 8, sizeof e.record);
  return e;
}

}  // namespace apitest
