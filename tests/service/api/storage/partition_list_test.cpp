// The sorted partition list built from simulated adapters: one scenario
// per case, the list as one line of "origin start+sectors container".
#include <gtest/gtest.h>

#include <sstream>

#include "clock.h"

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Writes each record as its origin, "start+sectors" and, unless the record is free space, its
// container. Origin 3, start 128, 1000 sectors and container 1 give "BTH 128+1000 c1". An origin
// above 8 prints "?" instead of reading past the table.
std::string summary(const std::vector<PartitionRecord>& records) {
  static const char* const kOrigins[] = {"?", "MEM", "DSK", "BTH", "VIR", "SPC", "SUS", "DED", "DSP"};
  std::ostringstream out;
  for (const PartitionRecord& r : records) {
    // The stream position is still 0 for the first record, so the separator stands only between
    // entries and an empty list gives an empty string.
    if (out.tellp() > 0) out << "; ";
    out << (r.origin <= 8 ? kOrigins[r.origin] : "?") << " " << r.start << "+" << r.sectors;
    if (!PartitionIsFree(r)) out << " c" << r.container;
  }
  return out.str();
}

// A 1 MiB disk: 2048 sectors, usable from sector 128 to its end (1920).
std::string machine(const std::string& disk, const std::string& objects) {
  // The disk text joins the options of the one disk line, while the objects start on a line of
  // their own and must bring their own line ends.
  return "array-adapter mxe0 config-age=5\n  disk 0:0:0 size=1M " + disk + "\n" + objects;
}

class PartitionListTest : public StorageTest {
 protected:
  // Leaves the adapter open, so a caller that lists a second scenario has to tear the first down.
  // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  std::string listOf(const std::string& scenario) {
    open(scenario);
    std::vector<PartitionRecord> records;
    EXPECT_EQ(QbxGetSortedPartitionList(handle_, &records), QBX_STS_OK);
    for (const PartitionRecord& r : records) {
      // A virtual entry stands for a container without disk space (0+0), so no device id is asked
      // of it.
      if (r.origin != kOriginVirtual) {
        EXPECT_NE(r.deviceId, kNoDeviceId) << "the device id of the slice";
      }
      EXPECT_EQ(r.ownSide, kOwnSide);
    }
    return summary(records);
  }
};

TEST_F(PartitionListTest, PartitionsAndFreeSpaceOfOneDisk) {
  // In the lists, partitions and free space add up to the disk: 1000 sectors from 128 end at 1128
  // and leave 2048 - 1128 = 920; 500 sectors end at 628 and leave 1420. Partitions that share a
  // start overlap, and the free space then begins after the longer one.
  struct Case {
    const char* what;
    std::string scenario;
    const char* list;
  } cases[] = {
      {"a bare disk", machine("", ""), "SPC 128+1920"},
      {"in the configuration and on the disk",
       machine("", "  partition 0:0:0 start=128 sectors=1000 container=1\n"), "BTH 128+1000 c1; SPC 1128+920"},
      {"in the configuration only",
       machine("", "  partition 0:0:0 start=128 sectors=1000 container=1 in=adapter\n"),
       "MEM 128+1000 c1; SPC 1128+920"},
      {"two at one start with other sizes",
       machine("", "  partition 0:0:0 start=128 sectors=1000 container=1 in=adapter\n"
                   "  partition 0:0:0 start=128 sectors=500 container=1 in=disk\n"),
       "MEM 128+500 c1; SPC 628+1420"},
      {"a disk entry newer than the configuration",
       machine("", "  partition 0:0:0 start=128 sectors=1000 container=1 in=disk age=9\n"), "SPC 128+1920"},
      {"a disk without a valid table",
       machine("signature=0", "  partition 0:0:0 start=128 sectors=1000 container=1 in=adapter\n"),
       "DED 128+1000 c1; DSP 1128+920"},
      {"a bare disk without a valid table", machine("signature=0", ""), ""},
      {"free space an overhanging partition shortens",
       machine("", "  partition 0:0:0 start=128 sectors=1000 container=1 flags=0x81 in=adapter\n"
                   "  partition 0:0:0 start=128 sectors=100 container=2 flags=0x81 in=adapter\n"),
       "MEM 128+1000 c1; MEM 128+100 c2; SPC 1128+920"},
      {"free space a partition covers",
       machine("", "  partition 0:0:0 start=128 sectors=1920 container=1 flags=0x81 in=adapter\n"
                   "  partition 0:0:0 start=128 sectors=100 container=2 flags=0x81 in=adapter\n"),
       "MEM 128+1920 c1; MEM 128+100 c2"},
      {"a container without disk space", machine("", "  container 5\n"), "SPC 128+1920; VIR 0+0 c5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listOf(c.scenario), c.list);
    // Closes this case's adapter before the next one opens. It also sets the handle to 0, so the
    // fixture's own TearDown after the last case does not close it twice.
    TearDown();
  }
}

TEST_F(PartitionListTest, TwoConfiguredPartitionsAtOnePlaceAreWaitedForFiveTimes) {
  // The elapsed time is compared exactly below, which a real clock would not allow.
  clk::FakeClockGuard clock;
  open(machine("", "  partition 0:0:0 start=128 sectors=1000 container=1 in=adapter\n"
                   "  partition 0:0:0 start=128 sectors=1000 container=2 in=adapter\n"));
  // The open may read the configuration age too; clearing the log leaves only the reads of the
  // list call in the count of six.
  adapter().clearRequests();
  int64_t before = clk::monotonicMilliseconds();
  std::vector<PartitionRecord> records;
  ASSERT_EQ(QbxGetSortedPartitionList(handle_, &records), QBX_STS_OK);
  EXPECT_EQ(clk::monotonicMilliseconds() - before, 5 * 200);
  EXPECT_EQ(sent(CT_READ_CONFIG_AGE).size(), 6u) << "the first build and five more";
  // When the waits are used up the list still succeeds, with one entry at sector 128: container 1
  // stays and container 2 is left out.
  EXPECT_EQ(summary(records), "BTH 128+1000 c1; SPC 1128+920");
}

TEST_F(PartitionListTest, ContainersOfTheScenarioAreMadeOfPartitions) {
  // 512K are 1024 sectors, so each member ends at 128 + 1024 = 1152. The 1M disk has 2048 - 1152 =
  // 896 sectors left, the 2M disk 4096 - 1152 = 2944.
  EXPECT_EQ(listOf("array-adapter mxe0\n  disk 0:0:0 size=1M\n  disk 0:1:0 size=2M\n"
                   "  container 1 type=mirror members=0:0:0,0:1:0 size=512K\n"),
            "BTH 128+1024 c1; SPC 1152+896; BTH 128+1024 c1; SPC 1152+2944");
}

}  // namespace
}  // namespace apitest
