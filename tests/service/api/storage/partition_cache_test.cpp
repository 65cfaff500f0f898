// The partition cache: rebuilt once per configuration change, merged with
// the partner adapter's list, and the container lookups on it.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Adds nothing to StorageTest; it gives these tests a suite name of their own.
class PartitionCacheTest : public StorageTest {};

TEST_F(PartitionCacheTest, ReadersRebuildOnlyAfterAConfigurationChange) {
  open("array-adapter mxe0\n  disk 0:0:0 size=1M\n  container 1 members=0:0:0\n");
  // Opening may already have asked for the list; from here on only the readers count. The log is
  // not cleared again before the second count, so the 2 there includes this first rebuild.
  adapter().clearRequests();
  CT_PartitionSnapshot(context_);
  CT_ContainerHasPartition(context_, 1);
  EXPECT_EQ(sent(CT_GET_PARTITION_LIST).size(), 1u) << "two readers, one rebuild";
  CT_Reconfig(context_, 0);
  // One record only: the container was given no size and fills its disk, so no free piece is
  // listed.
  EXPECT_EQ(CT_PartitionSnapshot(context_).size(), 1u);
  CT_PartitionSnapshot(context_);
  EXPECT_EQ(sent(CT_GET_PARTITION_LIST).size(), 2u) << "the reconfiguration forced one more";
  // The container-id cache was rebuilt with it.
  QbxContainerId id;
  // Cleared so that a lookup of the unique id on the adapter would stand out; the id has to come
  // from what the rebuild stored.
  adapter().clearRequests();
  EXPECT_EQ(QbxMakeContainerId(*context_, &id, 1), QBX_STS_OK);
  EXPECT_EQ(id.uniqueId, 0x1001u);
  EXPECT_TRUE(sent(CT_CID_TO_32BITS_UID).empty()) << "known from the cache";
}

TEST_F(PartitionCacheTest, ContainersAreFoundOnlyOnTheDisksOfASharedDiskSet) {
  open("array-adapter mxe0\n  disk 0:0:0 size=1M\n  disk 0:1:0 size=1M\n"
       "  disk-set alpha serial=0x77 members=0:0:0\n"
       "  container 1 members=0:0:0\n  container 2 members=0:1:0\n");
  // Container 1 lies on the disk of set alpha, container 2 on a disk outside it, and container 3
  // does not exist.
  EXPECT_EQ(CT_ContainerHasPartition(context_, 1), 1u);
  EXPECT_EQ(CT_ContainerHasPartition(context_, 2), 0u) << "outside any disk set";
  EXPECT_EQ(CT_ContainerHasPartition(context_, 3), 0u);
  // The same block is used for both calls on purpose: for container 2 the serial and name left by
  // container 1 must be wiped.
  DiskSetInfo block;
  CT_GetContainerPartitionBlock(context_, 1, &block);
  EXPECT_EQ(block.key.serial, 0x77u);
  EXPECT_EQ(std::string(block.name), "alpha");
  CT_GetContainerPartitionBlock(context_, 2, &block);
  EXPECT_EQ(block.key.serial, 0u);
  EXPECT_EQ(block.memberCount, 0u) << "152 zero bytes";
}

TEST_F(PartitionCacheTest, FreeContainerNumbersFromEitherEnd) {
  open("array-adapter mxe0 container-slots=4\n  disk 0:0:0 size=1M\n  container 1 members=0:0:0\n  container 3\n");
  // Slots 0 to 3 exist and 1 and 3 are taken. The first flag searches from the top and finds 2;
  // without it the search starts at the bottom and finds 0.
  EXPECT_EQ(CT_FindFreeContainerNumber(context_, true, false), 2u);
  EXPECT_EQ(CT_FindFreeContainerNumber(context_, false, false), 0u);
  command("add-container mxe0 0");
  command("add-container mxe0 2");
  // The containers were added directly on the simulated adapter, so the cache must be marked stale
  // or the search would still see 0 and 2 as free.
  CT_MarkConfigChanged(context_);
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
              CT_FindFreeContainerNumber(context_, true, false);
              return QBX_STS_OK;
            }),
            17u);
}

TEST_F(PartitionCacheTest, ThePartnersEntriesComeFirstOnEqualDevicesAndVirtualOnesLast) {
  const char* scenario =
      "array-adapter mxe0\n  disk 0:0:0 size=1M\n  container 1 members=0:0:0 size=256K\n  container 3\n"
      "array-adapter mxe1\n  disk 0:0:0 size=1M\n  container 2 members=0:0:0 size=256K\n  container 4\n";
  open(scenario);
  uint32_t partner = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &partner), QBX_STS_OK);
  // A partner handle in the context is what makes the snapshot merge the lists of both adapters.
  context_->partnerHandle = partner;
  std::vector<std::string> order;
  for (const PartitionRecord& r : CT_PartitionSnapshot(context_)) {
    std::string side = r.ownSide == kOwnSide ? "own " : "partner ";
    order.push_back(side + (r.origin == kOriginFree ? "free" : "c" + std::to_string(r.container)));
  }
  // Both adapters list the device 0:0:0, so the partner's container and free piece come ahead of
  // the own ones. Containers 3 and 4 have no member disk and go to the end, again partner first.
  EXPECT_EQ(order, (std::vector<std::string>{"partner c2", "partner free", "own c1", "own free", "partner c4",
                                             "own c3"}));
  // Taken out of the context before the handle is closed, so that no later rebuild uses a closed
  // handle.
  context_->partnerHandle = 0;
  QbxCloseAdapter(partner);
}

}  // namespace
}  // namespace apitest
