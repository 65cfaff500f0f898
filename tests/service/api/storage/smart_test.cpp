// SMART settings of simulated disks: mode page 0x1C and its changeable
// values, the test and request with their API report, and the walk.
#include <gtest/gtest.h>

#include "../events/event_fixture.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// One disk for each outcome: 0:0:0 can be tested, 0:1:0 is refused for its reporting method, and
// 0:2:0 has no SMART support because the controller does not manage it.
constexpr const char kDisks[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=1M smart-status=3\n"
    "  disk 0:1:0 size=1M mrie=4\n"
    "  disk 0:2:0 size=1M managed=no\n";

class SmartTest : public StorageTest {
 protected:
  void SetUp() override { open(kDisks); }
  // Reads the adapter id from the context, so it works only once the adapter is open.
  DeviceAddress disk(uint8_t target) const { return DeviceAddress{0, 0, target, 0, 0, context_->adapterId()}; }
};

TEST_F(SmartTest, TheInformationalExceptionsPageOfADisk) {
  // Only the mode senses of the query below may be in the log when the pages are collected.
  adapter().clearRequests();
  QbxSmartInfo info;
  DeviceAddress d = disk(0);
  ASSERT_EQ(QbxGetDeviceSmartInfo(handle_, 0, &d, &info), QBX_STS_OK);
  EXPECT_EQ(info.supported, 1u);
  EXPECT_EQ(info.address.target, 0u);
  EXPECT_EQ(info.mrie, 6u);
  EXPECT_EQ(info.status, 3u);
  EXPECT_EQ(info.intervalTimer, 3600u);
  for (uint32_t changeable : info.changeable) EXPECT_EQ(changeable, 1u);
  std::vector<uint32_t> pages;
  for (const auto& r : adapter().requests()) {
    // The low byte holds the SCSI page code in bits 0 to 5 and the page control in bits 6 and 7:
    // 0x5C is 0x40 + 0x1C, page 0x1C with its changeable values.
    if (r.words[0] == kDeviceControlClass && r.words[4] == kDcModeSense) pages.push_back(r.words[5] & 0xFF);
  }
  EXPECT_EQ(pages, (std::vector<uint32_t>{0x1C, 0x5C})) << "current, then changeable values";
  d = disk(2);
  // A disk without support is no error: the call succeeds and says so in the record.
  ASSERT_EQ(QbxGetDeviceSmartInfo(handle_, 0, &d, &info), QBX_STS_OK);
  EXPECT_EQ(info.supported, 0u) << "not a disk the controller manages";
}

TEST_F(SmartTest, TheTestIsRefusedWithoutSupportOrReportingAndReportedOtherwise) {
  ASSERT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);  // opens the event channel
  DeviceAddress noSmart = disk(2), mrie4 = disk(1), good = disk(0);
  EXPECT_EQ(QbxTestDeviceSmart(handle_, &noSmart), 383u);
  EXPECT_EQ(QbxTestDeviceSmart(handle_, &mrie4), 468u);
  // Both refusals come before anything is sent, so the adapter has run no test yet.
  EXPECT_EQ(adapter().smartTests(), 0u);
  ASSERT_EQ(QbxTestDeviceSmart(handle_, &good), QBX_STS_OK);
  EXPECT_EQ(adapter().smartTests(), 1u);
  NextEvent e = nextEvent(handle_);
  ASSERT_EQ(e.status, QBX_STS_OK);
  EXPECT_EQ(e.bit, 0x100000u);
  DeviceAddress reported;
  // The event record begins with the address of the tested device.
  std::memcpy(&reported, e.record, sizeof reported);
  EXPECT_EQ(reported.target, 0u);
  EXPECT_EQ(reported.nodeId, context_->adapterId());
  EXPECT_EQ(e.record[5], 5u);
  ASSERT_EQ(QbxRequestDeviceSmart(handle_, &good), QBX_STS_OK);
  EXPECT_EQ(adapter().smartRequests(), 1u);
  // A request is reported with the same event bit as a test.
  EXPECT_EQ(nextEvent(handle_).bit, 0x100000u);
}

TEST_F(SmartTest, WalkAndBusChecks) {
  QbxSmartInfo info;
  std::vector<uint32_t> targets;
  // With the flag 1 the call looks for the next device: null starts the walk, and after that the
  // address last returned continues it. With the flag 0 the address names the device itself, so
  // null is refused below.
  QBX_STATUS status = QbxGetDeviceSmartInfo(handle_, 1, nullptr, &info);
  // The bound of eight ends a walk that would go round for ever; the status would then still be OK
  // and fail the check after the loop.
  while (status == QBX_STS_OK && targets.size() < 8) {
    targets.push_back(info.address.target);
    // A copy, because the call writes its answer into the same record the address comes from.
    DeviceAddress from = info.address;
    status = QbxGetDeviceSmartInfo(handle_, 1, &from, &info);
  }
  EXPECT_EQ(status, 10u) << "no more devices";
  // The walk includes disk 2 although it has no SMART support.
  EXPECT_EQ(targets, (std::vector<uint32_t>{0, 1, 2}));
  DeviceAddress farBus{0, 5, 0, 0, 0, 0};
  EXPECT_EQ(QbxGetDeviceSmartInfo(handle_, 0, &farBus, &info), 36u);
  EXPECT_EQ(QbxGetDeviceSmartInfo(handle_, 0, nullptr, &info), QBX_STS_BAD_PARAMETER);
  DeviceAddress absent = disk(9);
  EXPECT_EQ(QbxGetDeviceSmartInfo(handle_, 0, &absent, &info), 12u);
  EXPECT_EQ(info.address.target, 9u) << "the address is kept";
}

// Has no SetUp of its own, so the test can open another scenario than the three disks above.
class SmartWalkTest : public StorageTest {};

// The walk passes over the disks of the shared bus; one that names itself
// as the next device ends it instead of holding it for ever.
TEST_F(SmartWalkTest, AWalkThatMeetsADeviceAgainEnds) {
  // Disk 1:1:0 names itself as the device after it, so a walk that just followed the answers would
  // not get past it.
  open("array-adapter mxe0 capabilities=0x6000\n  disk 0:0:0 size=1M\n  disk 1:1:0 size=1M repeats=yes\n");
  QbxSmartInfo info;
  ASSERT_EQ(QbxGetDeviceSmartInfo(handle_, 1, nullptr, &info), QBX_STS_OK);
  EXPECT_EQ(info.address.target, 0u);
  DeviceAddress from = info.address;
  // One call steps from 0:0:0 over the disk of bus 1 and ends with 10, no more devices.
  EXPECT_EQ(QbxGetDeviceSmartInfo(handle_, 1, &from, &info), 10u);
}

}  // namespace
}  // namespace apitest
