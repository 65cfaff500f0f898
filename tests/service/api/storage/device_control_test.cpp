// What the open reads of the storage side, and the device-control path
// with its versioned queries.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Opens simulated adapters with different settings and compares what the open and the
// device-control queries deliver with those settings. The tests read the results straight from
// context_ or from raw information blocks, whose fields are looked at through the QbxDeviceInfo
// and QbxBusInfo helpers. Each test opens its own scenario, as the fixture adds nothing to the
// base class.
class DeviceControlTest : public StorageTest {};

TEST_F(DeviceControlTest, TheOpenReadsTheStorageFacts) {
  open("array-adapter mxe0 capabilities=0x800 scsi-method=9 oem-id=3 container-slots=32 host-containers=16\n"
       "  channels=3 max-targets=8\n");
  EXPECT_EQ(context_->scsiMethod, 9u);
  EXPECT_EQ(context_->systemInfo.oemId, 3u);
  EXPECT_EQ(context_->systemInfo.alarmState, 1u) << "the option block enables the alarm";
  EXPECT_EQ(context_->systemInfo.busCount, 3u);
  // max-targets and container-slots are counts, while these fields hold the highest number: 8
  // gives 7 and 32 gives 31. The container limit stays a count.
  EXPECT_EQ(context_->storage.highestTargetId, 7u);
  EXPECT_EQ(context_->storage.highestContainer, 31u);
  EXPECT_EQ(QbxContainerLimit(*context_), 16u);
  EXPECT_EQ(context_->adapterId(), adapter().nodeId());
  struct Case {
    DeviceAddress address;
    int32_t id;
  } cases[] = {
      {{0, 2, 7, 1, 0, 0}, 2 << 7 | 1 << 4 | 7},
      {{2, 0, 3, 0, 0, 0}, 3},
      {{1, 0, 3, 0, 0, 0}, -1},  // class 1 has no packed id
      {{0, 0, 8, 0, 0, 0}, -1},  // above the highest target
  };
  for (const Case& c : cases) EXPECT_EQ(CT_DeviceAddressToId(context_, &c.address), c.id);
}

TEST_F(DeviceControlTest, OlderFirmwareAnswersTheFirstLayouts) {
  open("array-adapter mxe0 device-info=1\n  disk 0:1:0 size=1M vendor=ACME\n");
  uint8_t info[kDeviceInfoBytes];
  ASSERT_EQ(QbxReadDeviceInformation(context_, 1, info), QBX_STS_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "ACME");
  EXPECT_TRUE(QbxDeviceInfoHasField(info, kDiWide));
  // The first layout lacks the speed, so a reader has to ask for the field before using it.
  EXPECT_FALSE(QbxDeviceInfoHasField(info, kDiSpeed));
  EXPECT_EQ(QbxDeviceInfoClass(info), 0u);
  uint8_t bus[kBusInfoBytes];
  ASSERT_EQ(CT_GetBusInfo(context_, bus), QBX_STS_OK);
  EXPECT_FALSE(QbxBusInfoHasField(bus, kBusInfoVersion + 4));
  EXPECT_EQ(CT_GetBusInfo(context_, nullptr), QBX_STS_BAD_PARAMETER);
}

TEST_F(DeviceControlTest, ADataBlockOfMoreThan456BytesIsNotSent) {
  open("array-adapter mxe0\n  disk 0:0:0 size=1M\n");
  // One byte over the limit; the same buffer is sent further down with its length given as 456.
  uint8_t block[457] = {};
  adapter().clearRequests();
  EXPECT_EQ(CT_SendScsiCommand(context_, 0, kDcBusInfoV1, block, 457, false), 71u);
  EXPECT_TRUE(adapter().requests().empty());
  EXPECT_EQ(CT_SendScsiCommand(context_, 0, kDcBusInfoV1, block, 456, false), QBX_STS_OK);
  EXPECT_EQ(CT_SendScsiCommand(context_, 0, 0x4444, block, 4, false), 72u) << "a control the adapter refuses";
  EXPECT_EQ(QbxCatchStatus([&] { return CT_SendScsiCommand(context_, 0, 0x4444, block, 4, true); }), 72u);
}

}  // namespace
}  // namespace apitest
