// Creating containers on simulated disks: the configuration engine's
// commands and what follows them, the checks before anything is built,
// and stripe sets over containers.
#include <gtest/gtest.h>

#include <algorithm>

#include "clock.h"
#include "qbx_jobs.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// Builds containers on simulated disks and checks the result from several sides: the commands
// sent, the partitions and container information read back, and the lines captured from the host.
// Primary containers go through create(), which takes the regions that extents() lays out, or
// through QbxCreateContainer for whole disks; sets over existing containers go through
// CT_GenerateSecondary. SetUp only installs the fake clock, so each test has to open its own
// scenario before it uses handle_ or context_. Bare disks serve the primary containers, ready-made
// volumes the sets.
constexpr const char kDisks[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M\n  disk 0:3:0 size=64M\n";

constexpr uint64_t kMiB = 1u << 20;

class CreateTest : public StorageTest {
 protected:
  void SetUp() override { clk::install(&clock_); }
  // The base class tears down while the fake clock is still installed. The clock is a member of
  // this fixture, so it has to be taken out before the fixture is destroyed.
  void TearDown() override {
    StorageTest::TearDown();
    clk::install(nullptr);
  }

  // 8 MiB from the start of each of the first disks.
  std::vector<DeviceExtent> extents(uint32_t count, uint64_t bytes = 8 * kMiB) {
    std::vector<DeviceExtent> out;
    for (uint32_t t = 0; t < count; ++t) {
      // Extent t lies on target t and starts at byte 65536, behind the first 128 sectors. With
      // kDisks, count can be 4 at most, since the targets end at 3.
      out.push_back(DeviceExtent{DeviceAddress{0, 0, static_cast<uint8_t>(t), 0, 0, 0}, 128 * 512, bytes});
    }
    return out;
  }
  // A caller that has no use for the new container's id leaves result null, and a local id takes
  // it.
  QBX_STATUS create(uint32_t type, const std::vector<DeviceExtent>& e, uint32_t chunk = 0, const char* name = nullptr,
                    QbxContainerId* result = nullptr) {
    QbxContainerId ignored;
    return QbxCreatePrimaryContainer(handle_, result != nullptr ? result : &ignored, type, name,
                                     static_cast<uint32_t>(e.size()), e.data(), chunk, nullptr);
  }
  std::vector<PartitionRecord> sorted() {
    std::vector<PartitionRecord> records;
    // EXPECT and not ASSERT: a fatal assertion needs a function that returns void. After a failure
    // the caller still gets whatever the list holds.
    EXPECT_EQ(QbxGetSortedPartitionList(handle_, &records), QBX_STS_OK);
    return records;
  }
  static uint64_t freeSectors(const std::vector<PartitionRecord>& records) {
    uint64_t sectors = 0;
    for (const PartitionRecord& r : records) sectors += PartitionIsFree(r) ? r.sectors : 0;
    return sectors;
  }

  clk::FakeClock clock_;
};

TEST_F(CreateTest, ARaid5OverThreeExtentsIsBuiltNamedClearedExposedAndScrubbed) {
  open(kDisks);
  uint32_t ageBefore = 0, ageAfter = 0;
  ASSERT_EQ(QbxGetConfigAge(handle_, &ageBefore), QBX_STS_OK);
  // Taken before the build, so that only the difference counts and the test need not know how much
  // of the disks was free.
  uint64_t freeBefore = freeSectors(sorted());
  adapter().clearRequests();

  QbxContainerId result{};
  ASSERT_EQ(create(4, extents(3), 0, "data", &result), QBX_STS_OK);
  EXPECT_EQ(result.containerNumber, 0u) << "the lowest free number";
  EXPECT_TRUE(sentInOrder({CT_CREATE_CONTAINER, CT_RECONFIG, CT_WRITE_NAME, CT_ZERO_CONTAINER_SPACE, CT_SCRUB}));
  ASSERT_EQ(sent(CT_CREATE_CONTAINER).size(), 1u);
  EXPECT_EQ(sent(CT_CREATE_CONTAINER)[0].words[3], 4u) << "the RAID-5 kind";

  std::vector<PartitionRecord> after = sorted();
  size_t built = std::count_if(after.begin(), after.end(), [](const PartitionRecord& r) {
    // Container 0 is a real number here, so a zero in the container field cannot tell a free
    // record from a used one; PartitionIsFree has to decide.
    return !PartitionIsFree(r) && r.container == 0 && r.kind == kPartKindRaid5;
  });
  EXPECT_EQ(built, 3u);
  // Each extent of 8 MiB is 16384 sectors, so 49152 sectors leave the free space: the parity share
  // is taken from the disks as well.
  EXPECT_EQ(freeBefore - freeSectors(after), 3 * 8 * kMiB / 512);
  EXPECT_NE(captured().find("scsi add-single-device"), std::string::npos) << captured();

  uint32_t count = 0;
  uint32_t records[9 * 4] = {};
  ASSERT_EQ(QbxGetJobList(handle_, nullptr, &result, &count, records, sizeof records), QBX_STS_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(records[1], 9u) << "the scrub with repair runs as the container's verify";
  ASSERT_EQ(QbxGetConfigAge(handle_, &ageAfter), QBX_STS_OK);
  // Only a change is required, not a larger value.
  EXPECT_NE(ageAfter, ageBefore);

  std::vector<uint8_t> info;
  ASSERT_EQ(infoOf(0, info), QBX_STS_OK);
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_RAID5));
  // One extent's worth of the three goes to parity, which leaves 16 MiB of the 24 for data.
  EXPECT_EQ(uint64_t{headOf(info).size}, 2 * 8 * kMiB);
  EXPECT_EQ(std::string(headOf(info).label), "data");
}

TEST_F(CreateTest, ChecksBeforeTheEngineRuns) {
  open(kDisks);
  // Each row breaks one rule: 211 for too few RAID-5 members, 26 for a chunk outside the accepted
  // sizes, 22 for a type that cannot be created. The chunks 16 and 16384 are accepted in the next
  // test.
  struct Case {
    const char* what;
    uint32_t type;
    uint32_t extents;
    uint32_t chunk;
    QBX_STATUS status;
  } cases[] = {
      {"RAID-5 of two", 4, 2, 0, 211},       {"RAID-5 of two, no follow-up", 7, 2, 0, 211},
      {"chunk 8", 2, 2, 8, 26},              {"chunk 4096", 2, 2, 4096, 26},
      {"an unlisted type", 5, 2, 0, 22},     {"beyond the types", 34, 2, 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adapter().clearRequests();
    EXPECT_EQ(create(c.type, extents(c.extents), c.chunk), c.status);
    EXPECT_TRUE(sent(CT_CREATE_CONTAINER).empty());
  }
  EXPECT_TRUE(adapter().containers().empty());

  // More partitions than a container or the adapter holds.
  command("set mxe0 partition-capacity=2");
  // Both limits are now 2, but they are checked one after the other. Three extents stop at the
  // first with 24; two pass it, as 2 is not more than 2, and get 89 from a later one.
  context_->storage.partitionsPerContainer = 2;
  EXPECT_EQ(create(2, extents(3)), 24u);
  EXPECT_EQ(create(2, extents(2)), 89u) << "exactly the maximum passes the first limit";
}

TEST_F(CreateTest, ChunkSizesInKibibytesOrBytesAndNumbersFromTheTop) {
  open(kDisks);
  QbxContainerId a{}, b{}, top{};
  ASSERT_EQ(create(2, extents(2, 4 * kMiB), 16, nullptr, &a), QBX_STS_OK);
  std::vector<DeviceExtent> further = extents(2, 4 * kMiB);
  // Moves the second pair to where the first one ends, so that the two stripe sets do not claim
  // the same sectors.
  for (DeviceExtent& e : further) e.start += 4 * kMiB;
  ASSERT_EQ(create(2, further, 16384, nullptr, &b), QBX_STS_OK);
  ASSERT_EQ(sent(CT_CREATE_CONTAINER).size(), 2u);
  EXPECT_EQ(sent(CT_CREATE_CONTAINER)[0].words[4], 32u) << "16 KiB in sectors";
  // 16384 was taken as bytes and 16 as KiB; both come to 16384 / 512 = 32 sectors.
  EXPECT_EQ(sent(CT_CREATE_CONTAINER)[1].words[4], 32u);
  EXPECT_EQ(b.containerNumber, 1u);

  std::vector<DeviceExtent> last = extents(1, 4 * kMiB);
  // Target 3 is the one disk that neither stripe set uses nor a default extent of this size would
  // hit, as extents(1) starts at target 0.
  last[0].device.target = 3;
  ASSERT_EQ(create(28, last, 0, nullptr, &top), QBX_STS_OK);
  EXPECT_EQ(top.containerNumber, 63u) << "the highest number";
  EXPECT_EQ(captured().find("add-single-device 0 0 63"), std::string::npos) << "a hidden number is not exposed";
}

TEST_F(CreateTest, WholeDevicesAndTheChunkOfTypesWithoutOne) {
  open(kDisks);
  DeviceAddress disks[2] = {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
  QbxContainerId result{};
  // A volume takes no chunk size, so 64 is refused with 577; the same call with 0 goes through.
  EXPECT_EQ(QbxCreateContainer(handle_, &result, 3, 2, disks, 64, 0, 0, 0), 577u);
  ASSERT_EQ(QbxCreateContainer(handle_, &result, 3, 2, disks, 0, 0, 0, 0), QBX_STS_OK);
  std::vector<uint8_t> info;
  ASSERT_EQ(infoOf(result.containerNumber, info), QBX_STS_OK);
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_VOLUME));
  // Each disk gives 67108864 - 65536 = 67043328 bytes, and a volume adds its members up without
  // any loss to parity.
  EXPECT_EQ(uint64_t{headOf(info).size}, 2 * (64 * kMiB - 128 * 512)) << "both disks whole, after their first 128 sectors";
}

// The sizes serve the cases below: 0 and 1 are equal and can be striped, 2 is smaller and cannot
// join them, and 2 with 3 makes a volume set of 6 MiB.
constexpr const char kTwoVolumes[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
    "  container 0 type=volume members=0:0:0 size=4M\n"
    "  container 1 type=volume members=0:1:0 size=4M\n"
    "  container 2 type=volume members=0:1:0 size=2M\n"
    "  container 3 type=volume members=0:0:0 size=4M\n";

TEST_F(CreateTest, AStripeSetHidesItsMembersAndIsExposed) {
  open(kTwoVolumes);
  QbxContainerId sources[2] = {idOf(0), idOf(1)}, uneven[2] = {idOf(0), idOf(2)};
  QbxContainerId result{};
  EXPECT_EQ(CT_GenerateSecondary(handle_, &result, 2, nullptr, 2, uneven, 0), 25u) << "sizes differ";
  EXPECT_EQ(CT_GenerateSecondary(handle_, &result, 2, nullptr, 0, sources, 0), 474u);

  ASSERT_EQ(CT_GenerateSecondary(handle_, &result, 2, "set", 2, sources, 0), QBX_STS_OK);
  EXPECT_EQ(result.containerNumber, 0u) << "the lowest number the members left";
  std::string lines = captured();
  EXPECT_NE(lines.find("remove-single-device 0 0 0 0"), std::string::npos) << lines;
  EXPECT_NE(lines.find("remove-single-device 0 0 1 0"), std::string::npos) << lines;
  EXPECT_NE(lines.rfind("add-single-device"), std::string::npos) << lines;
  // The two sources were renumbered from the top down, which is what set number 0 free for the
  // set. Their new numbers lie at or above the container limit, so they are hidden.
  for (uint32_t hidden : {63u, 62u}) {
    std::vector<uint8_t> info;
    EXPECT_EQ(infoOf(hidden, info), QBX_STS_OK) << "a member at " << hidden;
    EXPECT_GE(hidden, QbxContainerLimit(*context_));
  }
  std::vector<uint8_t> info;
  ASSERT_EQ(infoOf(0, info), QBX_STS_OK);
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_STRIPE));
  EXPECT_EQ(headOf(info).members, 2u);
  // Two members of 4 MiB each; striping keeps no parity.
  EXPECT_EQ(uint64_t{headOf(info).size}, 8 * kMiB);

  // A volume set over containers of different sizes; not over containers
  // of different types.
  QbxContainerId set{};
  // The ids are looked up anew: number 0 now belongs to the stripe set and no longer to the 4 MiB
  // volume that sources[0] named.
  QbxContainerId mixed[2] = {idOf(2), idOf(0)}, rest[2] = {idOf(2), idOf(3)};
  EXPECT_EQ(CT_GenerateSecondary(handle_, &set, 3, nullptr, 2, mixed, 0), 421u) << "a stripe set is not a volume";
  // Unequal members are fine for type 3, which joins them end to end: 2 MiB + 4 MiB. The same
  // inequality was refused with 25 for type 2.
  ASSERT_EQ(CT_GenerateSecondary(handle_, &set, 3, nullptr, 2, rest, 0), QBX_STS_OK);
  ASSERT_EQ(infoOf(set.containerNumber, info), QBX_STS_OK);
  EXPECT_EQ(headOf(info).type, static_cast<uint32_t>(QBX_CT_VOLUME));
  EXPECT_EQ(uint64_t{headOf(info).size}, 6 * kMiB);
}

}  // namespace
}  // namespace apitest
