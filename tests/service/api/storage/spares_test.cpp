// Hot spares through QbxFailoverOperation: what the adapter is sent, the
// checks of a removal, the bounds of the caller's count and the spares
// that are missing from the adapter.
#include <gtest/gtest.h>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Disks 2, 3 and 4 start as global spares, 0 and 1 carry the mirror, and 5 is left unused for the
// assignments.
constexpr const char kSpares[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M\n"
    "  disk 0:3:0 size=64M\n  disk 0:4:0 size=64M\n  disk 0:5:0 size=64M\n"
    "  container 1 type=mirror members=0:0:0,0:1:0 size=1M\n"
    "  spare 0:2:0\n  spare 0:3:0\n  spare 0:4:0\n";

// The operation codes of QbxFailoverOperation that the tests use; a code of 6 is refused with 29.
constexpr uint32_t kAssign = 0, kRemove = 1, kList = 2, kAssignGlobal = 3, kListGlobal = 5;

class SparesTest : public StorageTest {
 protected:
  void SetUp() override { open(kSpares); }
  static DeviceAddress disk(uint8_t target) { return DeviceAddress{1, 0, target, 0, 0, 0}; }
  QBX_STATUS failover(const QbxContainerId* id, uint32_t op, uint32_t* count, DeviceAddress* devices) {
    return QbxFailoverOperation(handle_, id, op, count, devices);
  }
};

TEST_F(SparesTest, GlobalAndDedicatedAssignments) {
  QbxContainerId mirror = idOf(1);
  DeviceAddress five = disk(5);
  uint32_t one = 1;
  ASSERT_EQ(failover(nullptr, kAssignGlobal, &one, &five), QBX_STS_OK);
  ASSERT_EQ(failover(&mirror, kAssign, &one, &five), QBX_STS_OK);
  std::vector<sim::SimRequestRecord> assigned = sent(CT_ASSIGN_FAILOVER);
  ASSERT_EQ(assigned.size(), 2u);
  // A global assignment carries 99 where a dedicated one carries the container number, 1 for the
  // mirror.
  EXPECT_EQ(assigned[0].words[2], 99u);
  EXPECT_EQ(assigned[0].words[3], 5u) << "the slice of 0:5:0";
  EXPECT_EQ(assigned[0].words[4], 0u) << "no third parameter for the global spares";
  EXPECT_EQ(assigned[1].words[2], 1u);
  EXPECT_EQ(assigned[1].words[4], 2u);

  // The count goes in as the room in the array and comes back as the number of spares. Disks 2, 3
  // and 4 are left out, as they are spares for no container in particular.
  uint32_t count = 4;
  DeviceAddress listed[4] = {};
  ASSERT_EQ(failover(&mirror, kList, &count, listed), QBX_STS_OK);
  ASSERT_EQ(count, 1u) << "the dedicated spare only";
  EXPECT_EQ(listed[0].target, 5u);

  // Removing a disk that is not the container's spare clears nothing.
  DeviceAddress pair[2] = {disk(5), disk(2)};
  uint32_t two = 2;
  // Disk 5 would be a valid removal, yet nothing is cleared: the whole list is checked before the
  // first command is sent.
  EXPECT_EQ(failover(&mirror, kRemove, &two, pair), 553u);
  EXPECT_TRUE(sent(CT_CLEAR_FAILOVER).empty());
  // The count of one makes the call read only the first entry of the pair, disk 5.
  EXPECT_EQ(failover(&mirror, kRemove, &one, pair), QBX_STS_OK);
  EXPECT_EQ(sent(CT_CLEAR_FAILOVER).size(), 1u);

  // A target of 16 is refused with 12.
  DeviceAddress high{1, 0, 16, 0, 0, 0};
  EXPECT_EQ(failover(nullptr, kAssignGlobal, &one, &high), 12u);
  EXPECT_EQ(failover(nullptr, 6, &one, &five), 29u);
}

TEST_F(SparesTest, TheCallersCountIsBoundedAndAListThatDoesNotFitIsCounted) {
  // There are three global spares. An array of two or none is too small and gives 5, while a null
  // array with the same count is a plain question for the number and succeeds.
  struct Case {
    uint32_t count;
    bool array;
    QBX_STATUS status;
  } cases[] = {{2, true, 5}, {2, false, QBX_STS_OK}, {0, true, 5}, {3, true, QBX_STS_OK}, {100, true, QBX_STS_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The call overwrites the count, so each case works on a copy.
    uint32_t count = c.count;
    DeviceAddress listed[100] = {};
    EXPECT_EQ(failover(nullptr, kListGlobal, &count, c.array ? listed : nullptr), c.status);
    // The full number comes back even when the list is refused, so a caller can make room and ask
    // again.
    EXPECT_EQ(count, 3u);
    // On a refusal the array stays as it was, all zero; otherwise disk 2 comes first.
    EXPECT_EQ(listed[0].target, c.status == QBX_STS_OK && c.array ? 2u : 0u);
  }
  // A count of 0 assigns one disk.
  DeviceAddress two[2] = {disk(5), disk(1)};
  uint32_t zero = 0;
  // Only the assignment of this call may be counted.
  adapter().clearRequests();
  ASSERT_EQ(failover(nullptr, kAssignGlobal, &zero, two), QBX_STS_OK);
  EXPECT_EQ(sent(CT_ASSIGN_FAILOVER).size(), 1u);
}

TEST_F(SparesTest, AMissingHotSpareIsListedLast) {
  // Disk 3 stood between the other two spares before it was pulled; now the present ones, 2 and 4,
  // come first.
  command("pull-disk mxe0 0:3:0");
  uint32_t count = 3;
  DeviceAddress listed[3] = {};
  ASSERT_EQ(failover(nullptr, kListGlobal, &count, listed), QBX_STS_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(listed[0].target, 2u);
  EXPECT_EQ(listed[1].target, 4u);
  EXPECT_EQ(listed[2].target, 3u) << "missing";
  // The missing spare still has a full address with its kind set, so it is not left as a zeroed
  // entry.
  EXPECT_EQ(listed[2].kind, 1u);
}

}  // namespace
}  // namespace apitest
