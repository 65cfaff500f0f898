// Containers with missing members: a container the adapter stops
// reporting after a disk is pulled is rebuilt from its surviving
// partitions; the second builder names the missing members' disks from the
// table of expected disks.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

constexpr const char kRaid5[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M\n"
    "  container 1 type=raid5 members=0:0:0,0:1:0,0:2:0 size=2M\n"
    "  container 2 type=volume members=0:0:0 size=1M\n";

class PhantomTest : public StorageTest {};

TEST_F(PhantomTest, APulledDiskLeavesAContainerRebuiltFromItsPartitions) {
  open(kRaid5);
  command("pull-disk mxe0 0:1:0");
  std::vector<uint8_t> info;
  EXPECT_EQ(infoOf(1, info), 11u) << "the adapter no longer reports it";

  QbxContainerId id = idOf(1);
  info.assign(kQbxContainerInfoBytes, 0);
  ASSERT_EQ(QbxGetContainerPartitions(handle_, &id, info.data(), kQbxContainerInfoBytes), QBX_STS_OK);
  EXPECT_EQ(headOf(info).id.containerNumber, 1u);
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_RAID5));
  ASSERT_EQ(headOf(info).members, 3u);
  EXPECT_EQ(memberOf(info, 0).device.target, 0u);
  EXPECT_EQ(uint64_t{memberOf(info, 1).start}, 0u) << "the missing member";
  EXPECT_EQ(memberOf(info, 2).device.target, 2u);
  EXPECT_EQ(uint64_t{memberOf(info, 2).length}, 1u << 20);
  EXPECT_EQ(headOf(info).related[0].containerNumber, 0xFFFFFFFFu);

  ASSERT_EQ(CT_GetPhantomContainer2(context_, 1, info.data(), kQbxContainerInfoBytes), 1u);
  DeviceExtent missing = memberOf(info, 1);
  EXPECT_EQ(missing.device.kind, 1u);
  EXPECT_EQ(missing.device.target, 1u) << "from the table of expected disks";
  EXPECT_EQ(missing.device.bus, 0u);

  // A reported container goes its usual way; one without partitions is
  // not there.
  id = idOf(2);
  ASSERT_EQ(QbxGetContainerPartitions(handle_, &id, info.data(), kQbxContainerInfoBytes), QBX_STS_OK);
  EXPECT_EQ(headOf(info).members, 1u);
  id = idOf(9);
  EXPECT_EQ(QbxGetContainerPartitions(handle_, &id, info.data(), kQbxContainerInfoBytes), 11u);
  EXPECT_EQ(CT_GetPhantomContainer(context_, 9, info.data(), kQbxContainerInfoBytes), 0u);
}

TEST_F(PhantomTest, AnUnknownCookieKeepsTheMissingMembersAddressUnknown) {
  // The table names container 3 and its members: the missing one without
  // a device (cookie 0xFFFF), then the two present ones.
  open(
      "array-adapter mxe0\n"
      "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
      "  container 3 type=raid5 members=0:0:0,0:1:0 missing=1 size=2M\n"
      "  ppi none second=3 group=4 missing=no\n"
      "  ppi none second=3\n  ppi 0:0:0 second=3 missing=no\n  ppi 0:1:0 second=3 missing=no\n");
  std::vector<uint8_t> info(kQbxContainerInfoBytes);
  ASSERT_EQ(CT_GetPhantomContainer2(context_, 3, info.data(), kQbxContainerInfoBytes), 1u);
  ASSERT_EQ(headOf(info).members, 3u);
  DeviceExtent missing = memberOf(info, 0);
  EXPECT_EQ(missing.device.kind, 1u);
  EXPECT_EQ(missing.device.bus, 0xFFu);
  EXPECT_EQ(missing.device.target, 0xFFu);
  EXPECT_EQ(missing.device.lun, 0xFFu);
  EXPECT_EQ(memberOf(info, 1).device.target, 0u);

  // The members a record holds: whole extents after the head only.
  for (uint32_t size : {504u, 551u, 552u, 580u}) {
    std::vector<uint8_t> small(size);
    ASSERT_EQ(CT_GetPhantomContainer(context_, 3, small.data(), size), 1u);
    EXPECT_EQ(headOf(small).members, (size - 496) / 28) << size;
  }
}

// A configuration event that arrives while a phantom is rebuilt makes the
// member lookups rebuild the partition cache; the rebuild goes on with
// what it had read.
using PhantomEventTest = ConfigEventTest;

TEST_F(PhantomEventTest, AConfigurationEventDuringTheRebuildLeavesItWhole) {
  openWithEvents(kRaid5);
  ConfigEventPort& port = *events_;
  // The last member goes: the event comes with the first member's
  // lookups, the second's rebuild the cache, the third is read after it.
  command("pull-disk mxe0 0:2:0");
  CT_PartitionSnapshot(context_);
  QbxContainerId id = idOf(1);
  std::vector<uint8_t> info(kQbxContainerInfoBytes, 0);
  port.armed = true;
  ASSERT_EQ(QbxGetContainerPartitions(handle_, &id, info.data(), kQbxContainerInfoBytes), QBX_STS_OK);
  EXPECT_TRUE(port.raised.load()) << "the event came during the rebuild";
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_RAID5));
  ASSERT_EQ(headOf(info).members, 3u);
  EXPECT_EQ(memberOf(info, 0).device.target, 0u);
  EXPECT_EQ(memberOf(info, 1).device.target, 1u);
  EXPECT_EQ(uint64_t{memberOf(info, 1).length}, 1u << 20);
  EXPECT_EQ(uint64_t{memberOf(info, 2).start}, 0u) << "the missing member";
}

}  // namespace
}  // namespace apitest
