// A simulated adapter opened read-write for the tests of the storage
// layer, with the container commands it was sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "storage/ct_storage.h"

namespace apitest {

class StorageTest : public SessionTest {
 protected:
  void SetUp() override {}

  // Starts the machine and opens its adapter mxe0.
  void open(const std::string& scenario, uint32_t mode = QBX_ACC_READ_WRITE) {
    start(scenario);
    QbxDisableAifThreads();
    ASSERT_EQ(openAdapter("mxe0", mode, &handle_), QBX_STS_OK);
    context_ = QbxLookupHandle(handle_);
    ASSERT_NE(context_, nullptr);
  }

  void TearDown() override {
    if (handle_ != 0) QbxCloseAdapter(handle_);
    handle_ = 0;
    SessionTest::TearDown();
  }

  sim::ArrayAdapter& adapter(const char* name = "mxe0") { return *port_->machine().adapterByName(name); }

  // Container commands of one code sent since the log was last cleared.
  std::vector<sim::SimRequestRecord> sent(uint32_t code) { return adapter().containerCommands(code); }

  uint32_t handle_ = 0;
  QBXAPI_CONTEXT* context_ = nullptr;
};

}  // namespace apitest
