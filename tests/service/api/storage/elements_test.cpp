// A container walked down to its disk extents, and disks whose partitions
// are marked dead.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Walks a container down to its disk extents through a callback and marks a disk's partitions
// dead, on one adapter with a mirror and a volume. The walk hands a Heard through as the
// callback's data; hear() records each call there and returns the answer set beforehand, so the
// same callback can listen to the end or stop the walk.
struct Heard {
  std::vector<uint32_t> reasons;
  std::vector<DeviceExtent> elements;
  QBX_STATUS answer = QBX_STS_OK;
};

QBX_STATUS hear(uint32_t reason, uint32_t, const QbxContainerId*, const DeviceExtent* element, void* data) {
  auto* heard = static_cast<Heard*>(data);
  heard->reasons.push_back(reason);
  // The closing call, reason 99, brings no element, so the pointer must be checked. The extent is
  // copied so that it can be examined after the walk.
  if (element != nullptr) heard->elements.push_back(*element);
  return heard->answer;
}

class ElementTest : public StorageTest {
 protected:
  void SetUp() override {
    // On disk 0 the mirror's half takes sectors 128 to 2175 and the volume follows at 2176; the
    // dead-mark test relies on this layout.
    open("array-adapter mxe0\n  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
         "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"
         "  container 2 type=volume members=0:0:0 size=2M\n");
  }
  QBX_STATUS walk(uint32_t number, Heard& heard) {
    QbxContainerId id;
    QbxMakeContainerId(*context_, &id, number);
    return QbxEnumerateContainerElements(handle_, 0, &id, hear, &heard);
  }
};

TEST_F(ElementTest, AMirrorWalksToItsTwoPartitions) {
  Heard heard;
  ASSERT_EQ(walk(1, heard), QBX_STS_OK);
  EXPECT_EQ(heard.reasons, (std::vector<uint32_t>{1, 1, 99}));
  ASSERT_EQ(heard.elements.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(heard.elements[i].device.target, i);
    EXPECT_EQ(heard.elements[i].device.nodeId, context_->adapterId());
    // Extents are in bytes: sector 128 is byte 65536, and 2048 sectors are the 1M asked for.
    EXPECT_EQ(uint64_t{heard.elements[i].start}, 128u * 512);
    EXPECT_EQ(uint64_t{heard.elements[i].length}, 2048u * 512) << "sectors x 512";
  }
}

TEST_F(ElementTest, ACallbackThatStopsAndAConfigurationThatChanges) {
  Heard stopping;
  stopping.answer = 2;
  EXPECT_EQ(walk(1, stopping), QBX_STS_OK) << "the callback's answer is not the entry's";
  EXPECT_EQ(stopping.reasons, (std::vector<uint32_t>{1})) << "no end call after a stop";
  command("fail mxe0 age-after=3");
  Heard changed;
  EXPECT_EQ(walk(1, changed), QBX_STS_CONFIG_CHANGED);
  EXPECT_TRUE(changed.reasons.empty()) << "no callback before the change is seen";
  Heard absent;
  // Asked after the change was reported, this walk gets the status for a missing container, so the
  // earlier change does not stick to later walks.
  EXPECT_EQ(walk(7, absent), 11u);
  uint32_t age = 0;
  EXPECT_EQ(QbxGetConfigAge(handle_, &age), QBX_STS_OK);
  EXPECT_EQ(age, adapter().configAge());
}

TEST_F(ElementTest, PartitionsOfADiskAreMarkedDeadAllOrByRange) {
  auto marks = [&] { return adapter().deadMarks(); };
  // With start and length both 0 the extent covers the whole disk.
  DeviceExtent disk0{{0, 0, 0, 0, 0, 0}, 0, 0};
  ASSERT_EQ(QbxSetDevicePartitionsDead(handle_, 0, &disk0), QBX_STS_OK);
  EXPECT_EQ(marks(), (std::vector<uint32_t>{1, 3})) << "both partitions of the disk, by their table index";
  // One sector at byte 1114112, the first of container 2's partition. The mirror's half ends
  // exactly there, and touching does not count as overlapping.
  DeviceExtent second{{0, 0, 0, 0, 0, 0}, (128 + 2048) * 512ull, 512};
  ASSERT_EQ(QbxSetDevicePartitionsDead(handle_, 0, &second), QBX_STS_OK);
  EXPECT_EQ(marks(), (std::vector<uint32_t>{1, 3, 3})) << "only the partition of container 2 overlaps";
  uint32_t readOnly = 0;
  ASSERT_EQ(openAdapter("mxe0", QBX_ACC_READ_ONLY, &readOnly), QBX_STS_OK);
  EXPECT_EQ(QbxSetDevicePartitionsDead(readOnly, 0, &disk0), QBX_STS_NEEDS_READ_WRITE);
  QbxCloseAdapter(readOnly);
}

}  // namespace
}  // namespace apitest
