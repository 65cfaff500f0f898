// A simulated adapter opened read-write for the tests of the storage
// layer, with the container commands it was sent.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "os/driver_records.h"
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

  // The codes of the container commands sent, in order.
  std::vector<uint32_t> sentCodes() {
    std::vector<uint32_t> codes;
    for (const sim::SimRequestRecord& r : adapter().requests()) {
      if (r.request == qbx::QBXCTL_SENDFIB && qbx::fibCommand(qbx::QbxFib{r.header, {}}) == qbx::ContainerCommand &&
          r.words[0] == qbx::VM_ContainerConfig)
        codes.push_back(r.words[1]);
    }
    return codes;
  }

  // Whether the codes were sent in this order (others in between).
  bool sentInOrder(const std::vector<uint32_t>& wanted) {
    size_t at = 0;
    for (uint32_t code : sentCodes()) {
      if (at < wanted.size() && code == wanted[at]) ++at;
    }
    return at == wanted.size();
  }

  QbxContainerId idOf(uint32_t number) {
    QbxContainerId id;
    QbxMakeContainerId(*context_, &id, number);
    return id;
  }

  // The container information record (4088 bytes), or its status.
  QBX_STATUS infoOf(uint32_t number, std::vector<uint8_t>& buffer) {
    buffer.assign(kQbxContainerInfoBytes, 0);
    QbxContainerId id = idOf(number);
    return QbxGetContainerInfo(handle_, 0, &id, buffer.data(), kQbxContainerInfoBytes);
  }
  static const ContainerInfoHead& headOf(const std::vector<uint8_t>& b) {
    return *reinterpret_cast<const ContainerInfoHead*>(b.data());
  }
  static DeviceExtent memberOf(const std::vector<uint8_t>& b, size_t i) {
    DeviceExtent e;
    std::memcpy(&e, b.data() + sizeof(ContainerInfoHead) + i * sizeof e, sizeof e);
    return e;
  }

  std::string captured() const { return root_.exists("/proc/scsi/scsi") ? root_.readFile("/proc/scsi/scsi") : ""; }

  uint32_t handle_ = 0;
  QBXAPI_CONTEXT* context_ = nullptr;
};

}  // namespace apitest
