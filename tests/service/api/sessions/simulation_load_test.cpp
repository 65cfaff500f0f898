/*
 * Loads a scenario file as a simulated machine in place of the driver, then checks that
 * enumeration sees its adapters, that control commands reach it, and that unloading brings the
 * real driver back. A scenario that fails to load must leave a reason in the error string.
 */
#include <gtest/gtest.h>

#include "control_client.h"
#include "os/driver_port.h"
#include "private_root.h"
#include "qbx_adapter_open.h"
#include "qbx_handles.h"

namespace {

// Counts only the calls that announce an adapter, adding to the int behind user, which the caller
// must set to 0 before each enumeration.
QBX_STATUS countAdapters(QBX_STATUS status, QbxAdapterInfo*, void* user) {
  if (status == kQbxEnumAdapter) ++*static_cast<int*>(user);
  return 1;
}

TEST(SimulationLoad, ANamedScenarioReplacesTheDriverUntilUnloaded) {
  testsupport::PrivateRoot root;
  root.writeFile("/etc/machine.scn", "array-adapter mxe0\n  disk 0:0:0\narray-adapter mxe4\n");
  std::string error;
  ASSERT_TRUE(drvport::loadSimulation(root.path("/etc/machine.scn"), error)) << error;
  EXPECT_FALSE(drvport::loadSimulation(root.path("/etc/machine.scn"), error)) << "one simulation at a time";
  int adapters = 0;
  EXPECT_EQ(QbxEnumerateAdaptersMb(nullptr, nullptr, &adapters, countAdapters), QBX_STS_OK);
  EXPECT_EQ(adapters, 2);
  std::string answer;
  EXPECT_TRUE(sim::sendControlCommand(root.path("/tmp/torvane-sim.ctl"), "pull-disk mxe0 0:0:0", answer)) << answer;
  drvport::unloadSimulation();
  adapters = 0;
  EXPECT_EQ(QbxEnumerateAdaptersMb(nullptr, nullptr, &adapters, countAdapters), QBX_STS_NO_SUCH_ADAPTER)
      << "the real driver: no nodes below the private root";
  EXPECT_FALSE(root.exists("/tmp/torvane-sim.ctl"));
}

TEST(SimulationLoad, ABadScenarioKeepsTheDriverAndSaysWhy) {
  testsupport::PrivateRoot root;
  root.writeFile("/etc/bad.scn", "array-adapter mxe0\n  sise=36G\n");
  std::string error;
  EXPECT_FALSE(drvport::loadSimulation(root.path("/etc/bad.scn"), error));
  EXPECT_EQ(error, "line 2: an array adapter has no attribute 'sise'");
  EXPECT_FALSE(drvport::loadSimulation(root.path("/etc/missing.scn"), error));
  EXPECT_NE(error.find("cannot read scenario"), std::string::npos) << error;
}

}  // namespace
