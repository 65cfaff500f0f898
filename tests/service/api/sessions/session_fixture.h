// An API session test: a private root, a simulated machine installed as
// the driver port, and a fresh handle table, trace and catalog.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "os/driver_port.h"
#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "os/qbux_adapterlock.h"
#include "private_root.h"
#include "qbx_adapter_open.h"
#include "qbx_handles.h"
#include "qbx_msg_catalog.h"
#include "sim_port.h"

namespace apitest {

constexpr uint32_t kAppBuild = 5698;

// Two adapters: mxe0 with a supplement and a shared bus, mxe1 plain.
constexpr const char kTwoAdapters[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes type-name=\"Sim Quad\" supplement-word7=0x77\n"
    "  capabilities=0x6000 channels=4 pci-bus=5 pci-slot=7\n"
    "  disk 0:0:0 size=36G\n"
    "array-adapter mxe1 cluster-mode=2 cluster-enable=1\n";

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { start(kTwoAdapters); }

  void start(const std::string& scenario) {
    qbos_ResetTrace();
    QbxFreeAllHandles();
    QbxMsgCatalogFree();
    port_ = std::make_unique<sim::SimPort>();
    std::string error;
    ASSERT_TRUE(port_->start(scenario, false, error)) << error;
    drvport::install(port_.get());
    // The clustered adapter of the scenarios opens here as on a host OS
    // that runs clusters.
    QbxAllowClusterOnAnyHostOs();
  }

  void TearDown() override {
    QbxResetProcessSwitches();
    drvport::install(nullptr);
    port_.reset();
    QbxFreeAllHandles();
    qbos_ResetTrace();
  }

  // Runs a control command on the machine; the test fails when it does.
  void command(const std::string& line) {
    std::string reply;
    ASSERT_TRUE(port_->machine().command(line, reply)) << line << ": " << reply;
  }

  static std::string statusText(QBX_STATUS status) {
    char text[kQbxStatusTextBytes] = {0};
    QbxGetStatusText(status, text);
    return text;
  }

  testsupport::PrivateRoot root_;
  std::unique_ptr<sim::SimPort> port_;
};

// Opens a local adapter by its multibyte name.
inline QBX_STATUS openAdapter(const char* name, uint32_t mode, uint32_t* handle) {
  return QbxOpenAdapterMb(name, nullptr, kAppBuild, mode, handle, nullptr);
}

}  // namespace apitest
