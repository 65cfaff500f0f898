// A simulated adapter opened read-write for the tests of the storage
// layer, with the container commands it was sent.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "clock.h"
#include "fib_record.h"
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

// The simulated machine's port, which raises a configuration event on the
// adapter (an adapter-initiated FIB, taken by the adapter's AIF thread)
// once, after the first disk-set query of a device since it was armed, and
// waits until the API has heard of it.
class ConfigEventPort : public drvport::DriverPort {
 public:
  ConfigEventPort(sim::SimPort& inner, QBXAPI_CONTEXT*& context) : inner_(inner), context_(context) {}
  std::atomic<bool> armed{false}, raised{false};

  int ioctl(int fd, uint32_t code, void* arg, void* data) override {
    bool query = code == qbx::QBXCTL_SENDFIB && qbx::fibCommand(*static_cast<qbx::QbxFib*>(arg)) == qbx::ClusterCommand &&
                 qbx::fibWord(*static_cast<qbx::QbxFib*>(arg), 0) == qbx::DS_CMD_GET_DEVICE_DISKSET;
    int result = inner_.ioctl(fd, code, arg, data);
    if (query && armed.exchange(false)) {
      uint32_t before = context_->configChanges.load();
      std::string reply;
      inner_.machine().command("raise-event mxe0 3", reply);
      int64_t start = clk::monotonicMilliseconds();
      while (context_->configChanges.load() == before && clk::monotonicMilliseconds() - start < 10000)
        clk::sleepMilliseconds(5);
      raised = context_->configChanges.load() != before;
    }
    return result;
  }
  int open(const std::string& path, int flags) override { return inner_.open(path, flags); }
  int close(int fd) override { return inner_.close(fd); }
  int readFile(const std::string& path, std::string& content) override { return inner_.readFile(path, content); }
  int writeFile(const std::string& path, const std::string& content) override {
    return inner_.writeFile(path, content);
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return inner_.listDirectory(path, names);
  }
  int makeNode(const std::string& path, uint32_t mode, uint64_t device) override {
    return inner_.makeNode(path, mode, device);
  }
  int stat(const std::string& path, drvport::NodeStatus& status) override { return inner_.stat(path, status); }

 private:
  sim::SimPort& inner_;
  QBXAPI_CONTEXT*& context_;
};

// A storage test whose adapter runs its AIF thread, behind the port above.
class ConfigEventTest : public StorageTest {
 protected:
  void openWithEvents(const std::string& scenario) {
    start(scenario);
    events_ = std::make_unique<ConfigEventPort>(*port_, context_);
    drvport::install(events_.get());
    ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_WRITE, &handle_), QBX_STS_OK);
    context_ = QbxLookupHandle(handle_);
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(context_->aif.started.load(), 1u);
  }

  // The handle closes (and its AIF thread ends) before the port goes.
  std::unique_ptr<ConfigEventPort> events_;
};

}  // namespace apitest
