// The validator's rule table is the test table: each rule is tripped on a
// simulated container set up for it and refuses with its status.
#include <gtest/gtest.h>

#include <map>

#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// One machine with a container for each rule.
constexpr const char kContainers[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  disk 0:2:0 size=64M\n  disk 0:3:0 size=64M\n"
    "  disk-set held serial=0x51 members=0:1:0 attached=no\n"
    "  disk-set ours serial=0x52 members=0:2:0\n"
    "  container 1 type=volume members=0:0:0 size=1M\n"
    "  container 2 type=volume members=0:1:0 size=1M\n"
    "  container 3 type=mirror members=0:0:0 size=1M locked=yes\n"
    "  container 4 type=volume members=0:2:0 size=1M\n"
    "  container 5 type=volume members=0:0:0 size=1M flags=0x10000000\n"
    "  container 6 type=volume members=0:0:0 size=1M flags=0x80\n"
    "  container 7 type=volume members=0:0:0 size=1M flags=0x80000000\n"
    "  container 8 type=snapshot snapshot-of=1 snapshot-from=8\n"
    "  container 9 type=raid5 members=0:0:0,0:3:0 size=2M\n"
    "  container 10 type=pass-through members=0:3:0 size=1M\n"
    "  container 11 type=volume members=0:3:0 size=1M member-word=1\n"
    "  container 12 type=stripe members=0:0:0,0:3:0 size=2M\n"
    // 13: a volume over the mirror 14, whose first member names 13 as its stripe.
    "  container 13 type=volume\n"
    "  partition none container=14 member-of=13\n"
    "  container 14 type=mirror\n"
    "  partition 0:3:0 start=40000 sectors=100 container=14 kind=mirror secondary=13 secondary-kind=stripe\n"
    // 15: a volume whose member partition carries no member flag and names container 2.
    "  container 15 type=volume\n"
    "  partition 0:3:0 start=50000 sectors=100 container=15 entry=0 related=2\n"
    "  container 16 type=volume members=0:0:0 size=1M\n"
    "  job 1 description=106 object=16\n"
    "  container 17 type=volume members=0:0:0 size=1M\n"
    "  job 2 description=101 object=17\n";

// The arguments of one validator call that makes a certain rule refuse. In the table below only
// the trip for 547 needs a usage value; the others work through the container and the flags.
struct Trip {
  uint32_t container;
  uint32_t flags;
  uint32_t usage;
};

class PreCheckTest : public StorageTest {
 protected:
  // The flag starts as true, so a false seen by the caller was written by the validator.
  QBX_STATUS check(const Trip& t, bool* exists = nullptr) {
    bool present = true;
    QBX_STATUS status = PCK_ValidateContainerOperation(context_, t.container, t.flags, t.usage, &present);
    if (exists != nullptr) *exists = present;
    return status;
  }
};

// The loop runs over the rules of the validator itself, not over the trips. A rule added there
// without a trip or an untrippable entry here therefore fails the test.
TEST_F(PreCheckTest, EveryRuleRefusesWithItsStatusInTableOrder) {
  open(kContainers);
  // The word belongs to the context, so it can be set only after the open has looked the context
  // up.
  context_->storage.referenceWord = 1;  // container 1 has one member
  // Rules that cannot trip on this system: the OS usage values and the
  // cluster-state list come from host services it does not run, and no
  // container carries usage 11 here.
  const std::map<uint32_t, const char*> untrippable = {
      {531, "OS usage"}, {529, "OS usage"}, {530, "OS usage"}, {532, "OS usage"},
      {386, "cluster state"}, {420, "usage 11"}};
  // Keyed by the refusal status, which has to be unique: a map drops a second entry with the same
  // key without a word. The containers are set up in the scenario to match: 145 uses container 16,
  // the object of job 1 with description 106, and 205 uses container 17, the object of job 2 with
  // description 101. Containers 30, 40 and 64 are not in the scenario.
  const std::map<QBX_STATUS, Trip> trips = {
      {41, {64, 0, 0}},           {173, {30, 0x400, 0}},       {315, {2, 0x800000, 0}},
      {145, {16, 0x40, 0}},       {205, {17, 0x40000, 0}},     {93, {3, 0x20000, 0}},
      {11, {40, 0, 0}},           {153, {1, 0x100, 0}},        {175, {1, 0x800, 0}},
      {143, {5, 0x10, 0}},        {144, {1, 0x20, 0}},         {406, {6, 0x10000000, 0}},
      {151, {3, 0x80, 0}},        {185, {1, 0x8000, 0}},       {186, {8, 0x4000, 0}},
      {223, {9, 0x100000, 0}},    {356, {10, 0x1000000, 0}},   {42, {7, 0x40000000, 0}},
      {547, {3, 0, 0x10}},        {107, {13, 0x4, 0}},         {141, {1, 0x2, 0}},
      {405, {15, 0x8000000, 0}},  {142, {11, 0x8, 0}},         {172, {13, 0x200, 0}},
      {103, {1, 0x1000, 0}},      {180, {12, 0x2000, 0}},      {212, {15, 0x80000, 0}},
      {508, {4, 0x80000000, 0}},
  };
  uint32_t count = 0;
  const PckRule* rules = PCK_Rules(&count);
  uint32_t tripped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PckRule& rule = rules[i];
    SCOPED_TRACE(rule.what);
    // Rules are matched by refusal status, so the skip covers any rule that refuses with one of
    // the listed values.
    if (untrippable.count(rule.refusal) != 0) continue;
    auto trip = trips.find(rule.refusal);
    // This has to be ASSERT: going on without a trip would dereference the end iterator.
    ASSERT_NE(trip, trips.end()) << "no case for " << rule.refusal;
    bool exists = true;
    EXPECT_EQ(check(trip->second, &exists), rule.refusal);
    // A rule marked absent must also report the container as not there; the other rules refuse a
    // container that exists.
    EXPECT_EQ(exists, !rule.absent);
    ++tripped;
  }
  // Finds a trip that no longer belongs to any rule: it would leave the count of tripped rules
  // below the size of the map.
  EXPECT_EQ(tripped, trips.size());
  // Two rules tripped at once: the earlier one of the table refuses.
  EXPECT_EQ(check({3, 0x80 | 0x20000, 0}), 93u);
  // The trips for 41 and 11 refuse with no flags at all, so this shows that an existing container
  // gets through when no flag asks for more.
  EXPECT_EQ(check({1, 0, 0}), QBX_STS_OK);
  // Four flags go in with one call, each the flag of another trip above (107, 142, 103 and 508).
  // On the stripe container 12 the status that comes out is 103.
  EXPECT_EQ(check({12, 0x4 | 0x8 | 0x1000 | 0x80000000, 0}), 103u);
}

TEST_F(PreCheckTest, AbsentContainersAndSnapshots) {
  open(kContainers);
  bool exists = true;
  EXPECT_EQ(check({40, 0x100, 0}, &exists), 11u) << "the 0x100 rule passes, the container is absent";
  EXPECT_FALSE(exists);
  // This call tells whether the container is there instead of giving a status: 0 for container 40,
  // which check() refuses with 11, and 1 for container 1, which the same flag refuses with 153.
  EXPECT_EQ(PCK_CheckContainerOperation(context_, 40, 0x100, 0, true), 0u) << "absent";
  EXPECT_EQ(PCK_CheckContainerOperation(context_, 1, 0x100, 0, true), 1u) << "refused, and it exists";
  // The snapshot 8 is judged through container 1 (the other one, first)
  // and itself, with the flags of each.
  EXPECT_EQ(check({8, 0x1000, 0}), 103u) << "container 1 is no mirror";
  // Has to run before the job below is started: the same call passes here, so the later 145 comes
  // from the job alone.
  EXPECT_EQ(check({8, 0x40, 0}), QBX_STS_OK);
  std::string reply;
  // The same description as job 1 on container 16, but aimed at container 1. The snapshot 8 has no
  // job of its own.
  command("start-job mxe0 9 description=106 object=1");
  EXPECT_EQ(check({8, 0x40, 0}), 145u) << "a job on the container it stands for";
  EXPECT_EQ(check({8, 0x4, 0}), 107u);
}

TEST_F(PreCheckTest, CompanionChecks) {
  open("array-adapter mxe0 channels=2 container-slots=32\n  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n"
       "  container 1 members=0:0:0 size=1M\n  job 3 description=3 object=0\n");
  // Only 16384 with 1 MiB passes. The refused ones are zero, half of 16384, one and a half times
  // 16384 (no power of two), 2 MiB in a size of 4 MiB, and 65536 with 100000, which is no multiple
  // of it.
  struct Chunk {
    uint32_t chunk;
    uint64_t size;
    QBX_STATUS status;
  } chunks[] = {{16384, 1 << 20, QBX_STS_OK}, {0, 1 << 20, 26}, {8192, 1 << 20, 26},
                {24576, 1 << 20, 26},        {2u << 20, 4u << 20, 26}, {65536, 100000, 26}};
  for (const Chunk& c : chunks) {
    // The chunk check returns nothing; a refusal leaves it as a status that QbxCatchStatus hands
    // back. The OK is reached only when the check returns normally.
    EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
                PCK_ValidateChunkSize(context_, c.chunk, c.size);
                return QBX_STS_OK;
              }),
              c.status)
        << c.chunk;
  }
  // Job 3 has object 0, the id of disk 0:0:0, so device 0 is busy. With true as the last argument
  // the answer is the return value.
  EXPECT_EQ(PCK_CheckDeviceJobs(context_, 0, 1, true), 1u);
  EXPECT_EQ(PCK_CheckDeviceJobs(context_, 0, 0, true), 0u) << "only with flag bit 0";
  // With false as the last argument the same busy device is refused with a status instead of a
  // returned 1.
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS { return PCK_CheckDeviceJobs(context_, 0, 1, false); }), 270u);
  // Device id 16 is not the object of the job, so the flag alone does not refuse it.
  EXPECT_EQ(PCK_CheckDeviceJobs(context_, 1 << 4, 1, true), 0u);
  // Bus 5 does not exist on an adapter opened with two channels.
  DeviceAddress far{0, 5, 0, 0, 0, 0};
  EXPECT_EQ(QbxCatchStatus([&]() -> QBX_STATUS {
              PCK_CheckDeviceOwnership(context_, 1, &far, 1);
              return QBX_STS_OK;
            }),
            36u);
}

TEST_F(PreCheckTest, ExtentsOfANewContainer) {
  open("array-adapter mxe0\n  disk 0:0:0 size=64M\n  disk 0:1:0 size=64M\n  container 1 members=0:0:0 size=1M\n");
  // 1 MiB is 2048 sectors, so the first free byte is 2176 * 512 = 1114112, which is 17 * 65536.
  const uint64_t free0 = (128 + 2048) * 512ull;  // container 1 holds sectors 128 to 2176 of disk 0:0:0
  const DeviceAddress d0{0, 0, 0, 0, 0, 0}, d1{0, 0, 1, 0, 0, 0};
  auto status = [&](std::vector<DeviceExtent> extents, bool allowSmall = false) {
    return QbxCatchStatus([&]() -> QBX_STATUS {
      PCK_ValidateCreateExtents(context_, extents.data(), static_cast<uint32_t>(extents.size()), allowSmall);
      return QBX_STS_OK;
    });
  };
  const uint64_t mib = 1 << 20;
  // The first start is moved up to a 64 KiB boundary after container 1. As free0 is already on
  // one, the sum gives the next: 18 * 65536 = 1179648. Disk 0:1:0 is empty, so its extent can
  // start at 128 KiB.
  EXPECT_EQ(status({{d0, free0 + 0x10000 - free0 % 0x10000, mib}, {d1, 65536 * 2, mib}}), QBX_STS_OK);
  // Byte 197120 is sector 385, which also lies inside container 1, so the alignment is judged
  // before the overlap with existing partitions.
  EXPECT_EQ(status({{d0, 65536 * 3 + 512, mib}}), 147u) << "not on a 64 KiB boundary";
  // Byte 131072 is sector 256, between 128 and 2176.
  EXPECT_EQ(status({{d0, 65536 * 2, mib}}), 148u) << "inside container 1";
  EXPECT_EQ(status({{d1, 65536 * 2, 128 * mib}}), 149u) << "past the free space";
  // The first extent runs for 2 MiB and the second starts 1 MiB into it.
  EXPECT_EQ(status({{d1, 65536 * 2, 2 * mib}, {d1, 65536 * 2 + mib, mib}}), 150u) << "overlapping extents";
  EXPECT_EQ(status({{d1, 65536 * 2, 65536}}), 146u) << "smaller than the smallest container";
  // The same extent as before, so its size was the only thing refused.
  EXPECT_EQ(status({{d1, 65536 * 2, 65536}}, true), QBX_STS_OK);
  std::vector<DeviceExtent> many;
  // The starts are 16 * 64 KiB = 1 MiB apart, just the length of an extent. The eleven touch
  // without overlapping and fit on the 64 MiB disk, which leaves their number as the only reason
  // to refuse.
  for (uint64_t i = 0; i < 11; ++i) many.push_back({d1, 65536 * (2 + 16 * i), mib});
  EXPECT_EQ(status(many), 581u) << "more partitions on one disk than a third of the slots";
}

}  // namespace
}  // namespace apitest
