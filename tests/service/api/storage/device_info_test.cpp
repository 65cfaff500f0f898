// Storage device information of simulated devices: the walk, the fields
// of disks and processors, and what older firmware answers.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr const char kDevices[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=64M vendor=ACME model=\"Disk 64\" revision=2.10\n"
    "  disk 0:1:0 size=64M signature=0\n"
    "  disk 0:2:0 size=64M capacity-fails=yes\n"
    "  disk 0:3:0 size=64M slice-type=7\n"
    "  disk 0:4:0 type=3 managed=no inquiry=SAF-TE vendor=ENCL\n"
    "  disk 0:5:1 type=3 managed=no inquiry=PPCMGR\n"
    "  disk 0:5:2 type=3 managed=no\n"
    "  disk 0:6:0 type=14 managed=no\n"
    "  disk 1:0:0 size=64M\n"
    "  container 1 members=0:0:0 size=1M\n";

class DeviceInfoTest : public StorageTest {
 protected:
  StorageDeviceInfo read(uint8_t bus, uint8_t target, uint8_t lun, QBX_STATUS expected = QBX_STS_OK) {
    DeviceAddress a{0, bus, target, lun, 0, context_->adapterId()};
    StorageDeviceInfo info{};
    EXPECT_EQ(QbxGetStorageDeviceInfo(handle_, 0, &a, &info), expected);
    return info;
  }

  // The walk from the first device: each one's bus:target:lun (at most
  // 20), and the status that ended it.
  std::vector<std::string> walk(QBX_STATUS* end) {
    std::vector<std::string> seen;
    StorageDeviceInfo info;
    QBX_STATUS status = QbxGetStorageDeviceInfo(handle_, 1, nullptr, &info);
    while (status == QBX_STS_OK && seen.size() < 20) {
      seen.push_back(std::to_string(info.address.bus) + ":" + std::to_string(info.address.target) + ":" +
                     std::to_string(info.address.lun));
      DeviceAddress from = info.address;
      status = QbxGetStorageDeviceInfo(handle_, 1, &from, &info);
    }
    *end = status;
    return seen;
  }
};

TEST_F(DeviceInfoTest, TheFieldsOfEachKindOfDevice) {
  open(kDevices);
  struct Case {
    uint8_t target, lun;
    uint32_t use, init, kind, type, managed;
  } cases[] = {
      {0, 0, 0, 1, 0, 0, 1},  // an initialised disk
      {1, 0, 0, 0, 0, 0, 1},  // a disk without the controller's signature
      {2, 0, 2, 3, 0, 0, 1},  // a disk whose capacity is unknown
      {3, 0, 3, 5, 0, 0, 1},  // slice state 7
      {4, 0, 2, 0, 2, 3, 0},  // a SAF-TE processor
      {5, 1, 2, 0, 3, 3, 0},  // a processor manager by its inquiry data
      {6, 0, 2, 0, 3, 3, 0},  // a processor manager by its type, reported as 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target));
    StorageDeviceInfo info = read(0, c.target, c.lun);
    EXPECT_EQ(info.address.target, c.target);
    EXPECT_EQ(info.address.nodeId, context_->adapterId());
    EXPECT_EQ(info.containerUse, c.use);
    EXPECT_EQ(info.initState, c.init);
    EXPECT_EQ(info.enclosureKind, c.kind);
    EXPECT_EQ(info.peripheral, c.type);
    EXPECT_EQ(info.managed, c.managed);
  }
  StorageDeviceInfo disk = read(0, 0, 0);
  EXPECT_EQ(std::string(disk.vendor, 4), "ACME");
  EXPECT_EQ(std::string(disk.revision, 4), "2.10");
  EXPECT_EQ(disk.capacityLow, 64u * 2048);
  EXPECT_EQ(disk.sliceWord6, 64u * 2048 - 128) << "the slice behind the controller's first 128 sectors";
  EXPECT_EQ(disk.speed, 80u);
  EXPECT_EQ(disk.mode, 6u);
  EXPECT_EQ(disk.partitionCount, 0u);
  EXPECT_EQ(disk.membershipCount, 0u);
  EXPECT_EQ(read(0, 2, 0).capacityLow, 0u);
  read(0, 9, 0, 72);  // no such device: its information query fails
  DeviceAddress farBus{0, 3, 0, 0, 0, 0};
  StorageDeviceInfo info;
  EXPECT_EQ(QbxGetStorageDeviceInfo(handle_, 0, &farBus, &info), 36u);
  EXPECT_EQ(QbxGetStorageDeviceInfo(handle_, 0, nullptr, &info), QBX_STS_BAD_PARAMETER);
}

TEST_F(DeviceInfoTest, TheWalkSkipsTheFurtherLunsOfAProcessorManager) {
  open(kDevices);
  QBX_STATUS status = 0;
  std::vector<std::string> seen = walk(&status);
  EXPECT_EQ(status, 10u);
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0:0", "0:1:0", "0:2:0", "0:3:0", "0:4:0", "0:6:0", "1:0:0"}))
      << "0:5:1 is a processor manager at LUN 1: the walk goes on after 0:5:7, past 0:5:2";
}

// An adapter whose device list comes back to a device it gave: the walk
// ends, whether the device repeated is one it answers with or one it
// passes over (a disk of a shared bus in a walk of the private ones).
TEST_F(DeviceInfoTest, AWalkThatMeetsADeviceAgainEnds) {
  const struct {
    const char* what;
    const char* scenario;
    std::vector<std::string> walk;
  } cases[] = {
      {"an answered device", "array-adapter mxe0\n  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M repeats=yes\n",
       {"0:0:0", "0:1:0"}},
      {"a device passed over",
       "array-adapter mxe0 capabilities=0x6000\n  disk 0:0:0 size=64M\n  disk 1:1:0 size=64M repeats=yes\n",
       {"0:0:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.scenario);
    QBX_STATUS status = 0;
    EXPECT_EQ(walk(&status), c.walk);
    EXPECT_EQ(status, 10u);
    TearDown();
  }
}

// A device of the cluster partner is read through the partner in the
// cluster's bus numbering (mxe0's bus 0 is the partner's 1 and the
// reverse), and comes back in this adapter's numbering.
TEST_F(DeviceInfoTest, APartnersDeviceIsReadInTheClustersNumbering) {
  open("array-adapter mxe0 node-id=0x11 channels=3 bus-map=1,0,255\n"
       "array-adapter mxe1 node-id=0x22 channels=2\n"
       "  disk 0:2:0 size=64M vendor=BUS0\n  disk 1:2:0 size=64M vendor=BUS1\n");
  uint32_t partner = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &partner), QBX_STS_OK);
  context_->adapterList[1] = QbxAdapterListEntry{partner, 0x22, 0};
  context_->adapterListCount = 2;
  const struct {
    uint8_t bus;
    QBX_STATUS status;
    const char* vendor;
  } rows[] = {{1, QBX_STS_OK, "BUS0"}, {0, QBX_STS_OK, "BUS1"}, {2, 433, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE("local bus " + std::to_string(r.bus));
    DeviceAddress a{0, r.bus, 2, 0, 0, 0x22};
    StorageDeviceInfo info{};
    ASSERT_EQ(QbxGetStorageDeviceInfo(handle_, 0, &a, &info), r.status);
    if (r.status != QBX_STS_OK) continue;
    EXPECT_EQ(std::string(info.vendor, 4), r.vendor);
    EXPECT_EQ(info.address.bus, r.bus) << "in this adapter's numbering";
    EXPECT_EQ(info.address.target, 2u);
    EXPECT_EQ(info.address.nodeId, 0x22u);
  }
  context_->adapterListCount = 1;
  QbxCloseAdapter(partner);
}

TEST_F(DeviceInfoTest, OlderFirmwareComputesTheModeFromTheSpeed) {
  open("array-adapter mxe0 device-info=1\n  disk 0:0:0 size=64M\n");
  StorageDeviceInfo info = read(0, 0, 0);
  EXPECT_EQ(info.address.kind, 0u) << "no class code in the older layout";
  EXPECT_EQ(info.speed, 80u) << "base 40, doubled on a wide bus";
  EXPECT_EQ(info.mode, 7u) << "above 60 MB/s";
  EXPECT_EQ(info.initState, 1u);
}

}  // namespace
}  // namespace apitest
