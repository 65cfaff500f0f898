// The controller-API family's array utilities against a simulated adapter:
// zero, expansion, secondary arrays, exposure, host usage and the write
// cache, each from its command to the change on the adapter and back.
#include "gkm_fixture.h"

#include <cstring>

#include "byte_fields.h"
#include "eng_jobs.h"
#include "engine_operation_block.h"
#include "gkm_events.h"
#include "gkm_operations.h"
#include "os/qbos_trace.h"
#include "qbx_context.h"

namespace {

using gkmtest::GkmFamilyTest;
using gkmtest::seen;

// A RAID-5 over half of three disks, two volumes of one size, two free
// disks.
constexpr const char kArrays[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G serial=A0\n"
    "  disk 0:1:0 size=36G serial=A1\n"
    "  disk 0:2:0 size=36G serial=A2\n"
    "  disk 0:3:0 size=36G serial=A3\n"
    "  disk 0:4:0 size=36G serial=A4\n"
    "  disk 0:5:0 size=36G serial=A5\n"
    "  disk 0:6:0 size=36G serial=A6\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=36G label=data\n"
    "  container 1 type=volume members=0:3:0 size=10G label=left\n"
    "  container 2 type=volume members=0:4:0 size=10G label=right\n";

constexpr uint32_t kZeroJob = 101;     // the adapter's clear of a whole container
constexpr uint32_t kExpandJob = 108;   // the adapter's reconfiguration of a container
constexpr uint32_t kCreateCommand = 179;

class GkmArrayUtilities : public GkmFamilyTest {
 protected:
  void SetUp() override { start(kArrays); }

  std::unique_ptr<FamilyCommandPacket> onArray(uint16_t code, uint16_t id) {
    auto p = packet(code);
    p->requestBlock[0] = static_cast<uint8_t>(id);
    return p;
  }
  const sim::SimJob* jobOn(uint32_t object, uint32_t description) {
    for (const sim::SimJob& j : adapter().jobs())
      if (j.object == object && j.description == description) return &j;
    return nullptr;
  }
  const sim::SimContainer* container(uint32_t number) {
    for (const sim::SimContainer& c : adapter().containers())
      if (c.number == number) return &c;
    return nullptr;
  }
  // The core's creation data of a secondary array over arrays.
  std::unique_ptr<FamilyCommandPacket> secondary(std::initializer_list<uint16_t> arrays, uint8_t raidKind,
                                                 const char* name) {
    auto p = packet(CMD_ADD_EXT_ARRAY);
    ArrayCreateData data{};
    data.raidKind = raidKind;
    data.memberCount = static_cast<uint8_t>(arrays.size());
    std::strcpy(data.name, name);
    uint8_t i = 0;
    for (uint16_t id : arrays) bytes::putU16(data.members[i++].bytes, 0, id);
    std::memcpy(p->arguments, &data, sizeof data);
    return p;
  }
  void finishJob(const sim::SimJob* j) {
    ASSERT_NE(j, nullptr);
    std::string error;
    ASSERT_TRUE(adapter().finishJob(j->id, error)) << error;
    poll();
  }
};

// A zero starts the adapter's clear of the container; the clear's end,
// read by the poll, ends the array's utility with its message.
TEST_F(GkmArrayUtilities, AZeroRunsUntilTheAdaptersClearEnds) {
  ASSERT_EQ(send(*onArray(CMD_ZERO_ARRAY, 1)), 0u);
  EXPECT_EQ(array(1)->utility, kGkmTaskZero);
  const sim::SimJob* clear = jobOn(1, kZeroJob);
  ASSERT_NE(clear, nullptr);
  poll();
  finishJob(clear);
  EXPECT_TRUE(sawMessage(63, 1)) << "the zero completed";
  EXPECT_EQ(array(1)->utility, 0);
  EXPECT_EQ(array(1)->busy, 0);
}

TEST_F(GkmArrayUtilities, AZeroIsRefusedBeforeTheAdapterClearsAnything) {
  struct Case {
    const char* what;
    const char* change;  // a control command first, or none
    uint16_t array;
    bool busy;
    bool paused;  // the adapter's I/O is paused
    uint32_t status;
  };
  const Case kCases[] = {
      {"a container the host holds open", "set-container mxe0 1 locked=yes", 1, false, false, 32},
      {"an array running a utility", nullptr, 1, true, false, 41},
      {"no such array", nullptr, 9, false, false, gkmstatus::kArrayNotFound},
      {"a paused adapter", nullptr, 1, false, true, 12},
  };
  for (const Case& c : kCases) {
    TearDown();
    start(kArrays);
    if (c.change != nullptr) command(c.change);
    if (c.busy) array(c.array)->busy = 1;
    // The API marks an adapter paused when its pause is reported (by the
    // event thread, which these tests do without).
    if (c.paused) QbxLookupHandle(GkmAdapterAt(0)->sharedHandle)->paused = 1;
    EXPECT_EQ(send(*onArray(CMD_ZERO_ARRAY, c.array)), c.status) << c.what;
    EXPECT_EQ(jobOn(c.array, kZeroJob), nullptr) << c.what;
    if (array(c.array) != nullptr) {
      EXPECT_EQ(array(c.array)->utility, 0) << c.what;
    }
  }
}

// The host usage of an array: the adapter's arrays are not held by the
// host on this system; a check of an array that does not exist answers
// that its record is missing, as the engine-process family does.
TEST_F(GkmArrayUtilities, TheHostUsageOfAnArrayIsAnswered) {
  auto p = onArray(CMD_CHECK_PARTITION, 0);
  p->argument1 = 1;
  EXPECT_EQ(send(*p), 0u) << "not in use";
  auto none = onArray(CMD_CHECK_PARTITION, 9);
  EXPECT_EQ(send(*none), 0x40014u);
}

// A secondary array over two arrays, from the creation data the core
// sends: the adapter joins them into a volume set, which the records show
// after a rediscovery.
TEST_F(GkmArrayUtilities, ASecondaryArrayJoinsTwoArraysOnTheAdapter) {
  ASSERT_EQ(send(*secondary({1, 2}, kRaidVolume, "joined")), 0u);
  const sim::SimContainer* set = nullptr;
  for (const sim::SimContainer& c : adapter().containers())
    if (c.name == "joined") set = &c;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->type, "volume");
  ASSERT_EQ(send(CMD_GET_CONTROLLER_INFO), 0u);
  const ArrayRecord* joined = array(static_cast<uint16_t>(set->number));
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined->name, "joined");
  EXPECT_EQ(joined->raidKind, kRaidVolume);
}

TEST_F(GkmArrayUtilities, ASecondaryArrayOfUnknownOrNoArraysIsRefused) {
  const size_t before = adapter().containers().size();
  EXPECT_EQ(send(*secondary({1, 7}, kRaidVolume, "x")), gkmstatus::kArrayNotFound);
  EXPECT_EQ(send(*secondary({}, kRaidVolume, "x")), gkmstatus::kNotSupported);
  EXPECT_EQ(adapter().containers().size(), before);
}

// The adapter cannot grow an existing container: an expansion is refused
// before the adapter is asked, rather than built as a second array on the
// disks' free space.
TEST_F(GkmArrayUtilities, AnExpansionIsRefusedWithoutANewContainer) {
  auto p = onArray(CMD_EXPAND_CAPACITY, 0);
  p->arguments[kGkmExpandCountAt] = 1;
  const DeviceRecord* added = EngDeviceRecord(slot(), 0, 0, 5, 0);
  ASSERT_NE(added, nullptr);
  std::memcpy(p->arguments + kGkmExpandRecordsAt, added->bytes, sizeof added->bytes);
  const size_t before = adapter().containers().size();
  adapter().clearRequests();
  EXPECT_EQ(send(*p), 10u);
  EXPECT_EQ(adapter().containers().size(), before);
  EXPECT_TRUE(adapter().containerCommands(kCreateCommand).empty());
  EXPECT_EQ(array(0)->utility, 0);
  EXPECT_EQ(send(*onArray(CMD_EXPAND_CAPACITY, 9)), gkmstatus::kArrayNotFound);
}

// An expansion the adapter completes shows the host the grown container
// before its end is announced.
TEST_F(GkmArrayUtilities, ACompletedExpansionExposesTheContainer) {
  qbos_SetTraceLevel(4);
  qbos_TraceModuleOn(QBX_TRC_MISC);
  command("start-job mxe0 9 description=108 object=0 rate=0 announce=yes");
  poll();
  EXPECT_EQ(root_.readFile("/tmp/dbg.api").find("qbos_ExposeExtendedContainer"), std::string::npos);
  finishJob(jobOn(0, kExpandJob));
  EXPECT_TRUE(sawMessage(76, 1)) << "the expansion completed";
  EXPECT_NE(root_.readFile("/tmp/dbg.api").find("qbos_ExposeExtendedContainer"), std::string::npos);
  qbos_ResetTrace();
}

// The write cache switched through either command is what the adapter
// reports next, through the settings record and in the array's record,
// also after a rediscovery.
TEST_F(GkmArrayUtilities, TheWriteCacheFollowsEachChange) {
  struct Case {
    bool toggle;  // CMD_CACHE_TOGGLE, else the settings record's set
    uint32_t on;
  };
  for (const Case c : {Case{false, 0}, {false, 1}, {true, 0}, {true, 1}}) {
    auto set = onArray(c.toggle ? CMD_CACHE_TOGGLE : CMD_GET_SET_CACHE_INFO, 0);
    if (c.toggle) {
      set->argument1 = c.on;
    } else {
      set->requestFlags = kCacheRequestSets;
      bytes::putU32(set->arguments, cachefield::kOn, c.on);
    }
    ASSERT_EQ(send(*set), 0u) << c.toggle << c.on;
    EXPECT_EQ(container(0)->cached, c.on != 0) << c.toggle << c.on;
    auto get = onArray(CMD_GET_SET_CACHE_INFO, 0);
    ASSERT_EQ(send(*get), 0u);
    EXPECT_EQ(bytes::getU32(get->arguments, cachefield::kOn), c.on) << c.toggle << c.on;
    EXPECT_EQ(bytes::getU32(get->arguments, cachefield::kMode), c.on != 0 ? kCacheWriteBack : kCacheWriteThrough);
    ASSERT_EQ(send(CMD_GET_CONTROLLER_INFO), 0u);
    EXPECT_EQ(array(0)->writeCache, c.on) << c.toggle << c.on;
  }
  EXPECT_TRUE(container(1)->cached) << "the other arrays keep theirs";
}

}  // namespace
