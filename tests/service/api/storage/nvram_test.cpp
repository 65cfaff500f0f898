// NVRAM operations against the simulated adapter, and the container cache
// handling of the status query.
#include <gtest/gtest.h>

#include "os/driver_records.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Containers 1 and 2 are cached and share one disk; container 3 has no cache and is there to be
// skipped by the flushing.
constexpr const char kNvram[] =
    "array-adapter mxe0 nvram-first=11 nvram-second=22\n  disk 0:0:0 size=64M\n"
    "  container 1 members=0:0:0 size=1M\n  container 2 members=0:0:0 size=1M\n  container 3 cached=no\n";

class NvramTest : public StorageTest {
 protected:
  // Counts the FIBs with command 300 since the last clearRequests. The command field is
  // little-endian in the recorded header and is converted before the compare.
  uint32_t nvramFibs() {
    uint32_t n = 0;
    for (const auto& r : adapter().requests()) n += r.request == qbx::QBXCTL_SENDFIB && le16toh(r.header.command) == 300;
    return n;
  }
};

TEST_F(NvramTest, TheQueryIsAReadAndMapsStateAndKind) {
  open(kNvram, QBX_ACC_READ_ONLY);
  // States 0, 1 and 3 pass through and 9 becomes 4. Battery kinds 1, 2 and 3 turn into 2, 3 and 1,
  // and the unknown 7 into 0.
  struct Case {
    uint32_t state, kind, recordState, recordKind;
  } cases[] = {{0, 1, 0, 2}, {3, 2, 3, 3}, {9, 3, 4, 1}, {1, 7, 1, 0}};
  for (const Case& c : cases) {
    command("set mxe0 nvram-state=" + std::to_string(c.state) + " battery-kind=" + std::to_string(c.kind));
    uint32_t record[5] = {};
    ASSERT_EQ(QbxNvram(handle_, 0, record), QBX_STS_OK);
    EXPECT_EQ(record[0], c.recordState) << c.state;
    EXPECT_EQ(record[1], c.recordKind) << c.kind;
    EXPECT_EQ(record[2], 11u);
    EXPECT_EQ(record[3], 22u);
  }
  adapter().clearRequests();
  uint32_t record[5] = {};
  EXPECT_EQ(QbxNvram(handle_, 1, record), QBX_STS_NEEDS_READ_WRITE);
  EXPECT_EQ(QbxNvram(handle_, 2, record), QBX_STS_NEEDS_READ_WRITE);
  EXPECT_TRUE(adapter().requests().empty()) << "nothing sent for a refused operation";
  // An operation number that does not exist has its own status, even on a read-only handle.
  EXPECT_EQ(QbxNvram(handle_, 4, record), 92u);
}

TEST_F(NvramTest, TheQueryWritesEachCacheBeforeDroppingIt) {
  open(kNvram);
  adapter().clearRequests();
  uint32_t record[5] = {};
  ASSERT_EQ(QbxNvram(handle_, 0, record), QBX_STS_OK);
  std::vector<std::string> order;
  // In these requests word 0 is the command, word 1 the container operation and word 2 the
  // container number. Other traffic is skipped.
  for (const auto& r : adapter().requests()) {
    if (r.words[0] != VM_ContainerConfig) continue;
    if (r.words[1] == CT_FLUSH_CACHE) order.push_back("flush " + std::to_string(r.words[2]));
    if (r.words[1] == CT_TOSS_CACHE) order.push_back("toss " + std::to_string(r.words[2]));
  }
  // Each cache must be written out before it is dropped, or the data held only there would be
  // lost.
  EXPECT_EQ(order, (std::vector<std::string>{"flush 1", "toss 1", "flush 2", "toss 2"}))
      << "container 3 has no cache";
  EXPECT_EQ(nvramFibs(), 1u);
}

TEST_F(NvramTest, ReconditionAndTheOtherAdapters) {
  open(std::string("array-adapter mxe0 capabilities=0x200\n") + "array-adapter mxe1\n");
  uint32_t record[5] = {};
  adapter().clearRequests();
  // The capabilities of mxe0 rule the operation out, and that is decided before a FIB is sent, as
  // the count below shows.
  EXPECT_EQ(QbxNvram(handle_, 2, record), 602u) << "reconditioning by hand only";
  EXPECT_EQ(nvramFibs(), 0u);
  uint32_t other = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &other), QBX_STS_OK);
  EXPECT_EQ(QbxNvram(other, 2, record), QBX_STS_OK);
  EXPECT_EQ(adapter("mxe1").reconditions(), 1u);
  command("set mxe1 recondition=refused");
  EXPECT_EQ(QbxNvram(other, 2, record), 167u);
  // The index counts from the adapter behind the handle, so 0 means mxe1 here although mxe0 is
  // open too.
  EXPECT_EQ(QbxNvramOnAdapter(other, 0, 0, record), QBX_STS_OK) << "index 0 is the adapter itself";
  EXPECT_EQ(QbxNvramOnAdapter(other, 1, 0, record), QBX_STS_NO_SUCH_ADAPTER);
  QbxCloseAdapter(other);
}

TEST_F(NvramTest, ZeroingAContainer) {
  open(kNvram);
  QbxContainerId id;
  QbxMakeContainerId(*context_, &id, 1);
  adapter().clearRequests();
  ASSERT_EQ(QbxZeroContainer(handle_, &id), QBX_STS_OK);
  ASSERT_EQ(sent(CT_ZERO_CONTAINER_SPACE).size(), 1u);
  EXPECT_EQ(sent(CT_ZERO_CONTAINER_SPACE)[0].words[3], 64u);
  EXPECT_EQ(QbxHostContainerOp(handle_, &id, 0), QBX_STS_NOT_ON_THIS_OS);
  // The scenario has no container 9, so an id can be made for it but the zeroing is refused.
  QbxMakeContainerId(*context_, &id, 9);
  EXPECT_EQ(QbxZeroContainer(handle_, &id), 11u);
}

}  // namespace
}  // namespace apitest
