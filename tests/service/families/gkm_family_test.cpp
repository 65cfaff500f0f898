// The controller-API family against a simulated adapter: initialisation,
// discovery into the configuration records, the command handlers, and the
// adapter's events turned into records, tasks and messages.
#include "gkm_fixture.h"

#include <sstream>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "component_record.h"
#include "enclosure_manager.h"
#include "eng_jobs.h"
#include "eng_publication.h"
#include "gkm_events.h"
#include "gkm_operations.h"
#include "qbx_adapter_control.h"
#include "qbx_events.h"
#include "service_status.h"
#include "service_config.h"

namespace {

using gkmtest::GkmFamilyTest;
using gkmtest::seen;

// Packed device id of bus 0, target t.
constexpr uint32_t disk(uint32_t target) { return target; }

TEST_F(GkmFamilyTest, DiscoveryFillsTheRecordsOfTheAdapterItsDisksAndItsArray) {
  ASSERT_EQ(FamilyPresentCount(), 1);
  ASSERT_EQ(record()->state, kSlotPresent);
  EXPECT_EQ(record()->familyId, kGkmFamilyId);
  ASSERT_EQ(record()->adapterCount, 1);
  const AdapterRecord* ad = adapterRecord();
  ASSERT_NE(ad, nullptr);
  EXPECT_STREQ(ad->name, "mxe0");
  EXPECT_EQ(ad->present, 1);
  // The levels a creation builds, with their most members.
  EXPECT_EQ(ad->raidCapabilities, 0x33u);
  EXPECT_EQ(std::vector<int>(ad->maxMembers, ad->maxMembers + 9), (std::vector<int>{0, 0, 0, 32, 0, 0, 32, 16, 0}));
  ASSERT_EQ(ad->channels.size(), 2u);
  int disks = 0;
  for (const ChannelBlock& c : ad->channels)
    for (const auto& t : c.devices)
      for (const DeviceRecord& d : t) disks += d.bytes[devfield::kPresent] != 0 ? 1 : 0;
  EXPECT_EQ(disks, 4);
  const DeviceRecord* d = EngDeviceRecord(slot(), 0, 0, 1, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bytes[devfield::kFlags] & 0x01, 0x01) << "a member";
  EXPECT_EQ(EngDeviceRecord(slot(), 0, 0, 3, 0)->bytes[devfield::kFlags] & 0x01, 0) << "not a member";
  ASSERT_EQ(record()->arrayCount, 1);
  const ArrayRecord* a = array(0);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "data");
  EXPECT_EQ(a->raidKind, kRaidParity);
  EXPECT_EQ(a->state, kArrayOptimal);
  EXPECT_EQ(a->memberCount, 3);
}

TEST_F(GkmFamilyTest, TheControllerRecordCarriesTheAdaptersMemory) {
  const struct {
    const char* adapterLine;
    uint32_t memoryKib;
  } cases[] = {
      {"array-adapter mxe0 channels=2\n", 65536},
      {"array-adapter mxe0 channels=2 memory-kib=262144\n", 262144},
  };
  for (const auto& c : cases) {
    TearDown();
    start(std::string(c.adapterLine) + "  disk 0:0:0 size=36G serial=A0\n");
    ASSERT_NE(adapterRecord(), nullptr) << c.adapterLine;
    EXPECT_EQ(adapterRecord()->cacheKb, c.memoryKib) << c.adapterLine;
    const uint32_t handle = EngAdapterObjectHandle(slot(), 0);
    ASSERT_NE(handle, 0u) << c.adapterLine;
    ComponentRecord info{};
    info.stamp = svcstatus::kAnyStamp;
    ASSERT_EQ(ObjGetPhysicalObjectInfo(handle, &info, sizeof info), 0u) << c.adapterLine;
    EXPECT_EQ(bytes::getU32(&info, adapterinfo::kCacheKb), c.memoryKib) << c.adapterLine;
  }
}

TEST_F(GkmFamilyTest, WithoutAnAdapterTheSlotStaysAbsentAndItsCommandsAnswer7) {
  TearDown();
  start("", false);
  EXPECT_EQ(FamilyPresentCount(), 0);
  EXPECT_EQ(GkmAdapterCount(), 0u);
  for (uint16_t code : {CMD_START_PROCESSES, CMD_DISCOVER}) {
    auto p = std::make_unique<FamilyCommandPacket>();
    p->code = code;
    kTalmetFamilyRow.commands[code](p.get());
    EXPECT_EQ(p->status, 7u) << code;
  }
}

TEST_F(GkmFamilyTest, CodesWithoutAHandlerAnswer2AndTheEmptyOneLeavesTheStatus) {
  for (uint16_t code : {6, 14, 15, 16, 17, 19, 20, 21, 23, 25, 28, 31, 34, 35, 36, 37, 38, 40, 41, 42, 43, 48, 49,
                        51, 57, 58, 59, 60, 69}) {
    EXPECT_EQ(send(code), 2u) << code;
  }
  auto p = packet(CMD_STATISTICS_COLLECTION_TOGGLE);
  p->status = 77;
  EXPECT_EQ(send(*p), 77u);
}

TEST_F(GkmFamilyTest, OperationsOutsideTheTableTouchNothing) {
  adapter().clearRequests();
  for (uint32_t op : {0u, 12u, 13u, 21u, 25u, 47u, 48u, 49u, 55u, 56u, 100u, 0xffffffffu}) {
    EXPECT_EQ(GkmRun(slot(), 0, op), 2u) << op;
  }
  EXPECT_TRUE(adapter().requests().empty());
}

// Each adapter event as the API reports it, and the family's message for
// it; the busy section of every event path is balanced.
TEST_F(GkmFamilyTest, EventBitsAndSubCodesBecomeMessages) {
  struct Case {
    const char* words;   // adapter event, type first
    uint32_t message;    // 0: nothing is published
    uint16_t eventClass;
  };
  const Case kCases[] = {
      {"5 1", 95, 14},               // device failed
      {"13 0 1 21", 114, 14},        // enclosure slot kind 0
      {"13 0 1 25", 117, 14},        // enclosure slot kind 4
      {"7 0 5", 8, 1},               // container sub-code 2: rebuild finished
      {"12 0", 11, 1},               // sub-code 19
      {"7 0 3", 0, 0},               // sub-code 0: nothing
      {"9", 2, 6},                   // paused
      {"10", 36, 6},                 // resumed
      {"19 2", 118, 5},              // partner online
      {"19 1", 119, 5},              // partner offline
      {"22 0 8 0 0 0 16", 88, 3},    // status flags: fault
      {"22 0 64 0 0 0 32", 134, 3},  // status flags: cache fault
      {"23 65537 2 256", 140, 6},    // extended, a device's error
      {"2", 0, 0},                   // a bit the family does not handle
      {"17", 0, 0},
  };
  for (const Case& c : kCases) {
    seen().clear();
    const int busy = busyCount();
    raise(c.words);
    EXPECT_EQ(busyCount(), busy) << c.words;
    if (c.message == 0) {
      bool any = false;
      for (const auto& e : seen()) any = any || (e.catalog == "GKM.MSG" && e.message != 14);
      EXPECT_FALSE(any) << c.words;
    } else {
      EXPECT_TRUE(sawMessage(c.message, c.eventClass)) << c.words;
    }
  }
}

// The adapter announces a disk it lost: a failed member's array reads
// degraded after the family's poll (device failed, array degraded, the
// records read again); a pulled member's array, which the adapter no
// longer reports, is announced gone.
TEST_F(GkmFamilyTest, ALostDiskIsAnnouncedAndItsArrayFollows) {
  const struct {
    const char* change;
    std::vector<uint32_t> messages;
    bool arrayListed;
  } cases[] = {
      {"fail-disk mxe0 0:1:0", {95, 20, 14}, true},
      {"pull-disk mxe0 0:2:0", {95, 23, 14}, false},
  };
  for (const auto& c : cases) {
    TearDown();
    start(gkmtest::kRaid5);
    command(c.change);
    poll();
    for (uint32_t message : c.messages) EXPECT_TRUE(sawMessage(message)) << c.change << ": message " << message;
    ASSERT_EQ(array(0) != nullptr, c.arrayListed) << c.change;
    if (c.arrayListed) {
      EXPECT_EQ(array(0)->state, kArrayDegraded) << c.change;
      size_t missing = 0;
      for (const MemberEntry& m : array(0)->members) missing += m.state == kMemberMissing ? 1 : 0;
      EXPECT_EQ(missing, 1u) << c.change;
    }
  }
}

TEST_F(GkmFamilyTest, AResumeAndAPartnerChangeRediscoverTheSlot) {
  raise("10");
  EXPECT_TRUE(sawMessage(14, 5));
  EXPECT_EQ(record()->arrayCount, 1) << "the records were rebuilt";
}

// A rebuild the adapter starts becomes a running task of type 1; its end
// finishes the task with the message of a completed rebuild.
TEST_F(GkmFamilyTest, ARebuildOfTheAdapterRunsAsATaskUntilItEnds) {
  command("start-job mxe0 5 description=106 object=0 rate=0 announce=yes");
  poll();
  const uint32_t tag = SchedFindRunningTask(kGkmTaskRebuild, slot(), 0, 0);
  ASSERT_NE(tag, 0u);
  EXPECT_TRUE(sawMessage(10, 0));
  EXPECT_EQ(array(0)->utility, kGkmTaskRebuild);
  seen().clear();
  command("finish-job mxe0 5");
  poll();
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
  EXPECT_TRUE(sawMessage(64, 1));
  EXPECT_EQ(array(0)->utility, 0);
}

TEST_F(GkmFamilyTest, APriorityChangeOfARunningUtilityIsAnnounced) {
  command("start-job mxe0 5 description=106 object=0 rate=0 announce=yes");
  poll();
  TaskSlot* t = SchedFindTaskByTag(SchedFindRunningTask(kGkmTaskRebuild, slot(), 0, 0));
  ASSERT_NE(t, nullptr);
  struct Case {
    uint8_t priority;
    uint32_t message;
  };
  for (Case c : {Case{8, 127}, {32, 128}, {64, 129}}) {
    seen().clear();
    t->priority = c.priority;
    command("raise-aif mxe0 3 0 2097152 0");  // the report of a container's new priority
    poll();
    EXPECT_TRUE(sawMessage(c.message, 8)) << int(c.priority);
    EXPECT_EQ(array(0)->priority, c.priority);
  }
}

TEST_F(GkmFamilyTest, AScrubOfADiskRunsAsADeviceTask) {
  auto p = packet(CMD_SCRUB_DEVICE);
  uint8_t* args = JobArgumentsOf(p.get()) + jobargs::kDeviceAddress;
  args[0] = 0, args[1] = 0, args[2] = 3, args[3] = 0;
  EXPECT_EQ(send(*p), 0u);
  poll();
  const uint32_t word = JobDeviceWord(0, 0, 3, 0);
  const uint32_t tag = SchedFindRunningDeviceTask(kGkmTaskScrub, slot(), word);
  EXPECT_NE(tag, 0u);
  EXPECT_TRUE(sawMessage(50, 0));
  ASSERT_FALSE(adapter().jobs().empty());
  std::string error;
  ASSERT_TRUE(adapter().finishJob(adapter().jobs().back().id, error)) << error;
  poll();
  EXPECT_EQ(SchedFindRunningDeviceTask(kGkmTaskScrub, slot(), word), 0u);
  EXPECT_TRUE(sawMessage(51, 1));
}

// Identify: the adapter flashes the disk's light while the follow-up task
// renews the request every second; a stop ends both.
TEST_F(GkmFamilyTest, IdentifyStartsRenewsAndStops) {
  clk::FakeClockGuard clock;
  const DeviceRecord* d = EngDeviceRecord(slot(), 0, 0, 1, 0);
  ASSERT_EQ(send(*blink(d)), 0u);
  EXPECT_TRUE(adapter().identifying(disk(1)));
  EXPECT_EQ(GkmIdentifies().count, 1);
  EXPECT_NE(d->bytes[devfield::kBits] & 0x80, 0);
  const uint32_t asked = adapter().identifyRequests();
  clock.clock().advance(2000);  // a one-second task runs once its second is over
  RunDueTasks();
  EXPECT_GT(adapter().identifyRequests(), asked) << "renewed by the follow-up task";

  auto stop = blink(nullptr);
  ASSERT_EQ(send(*stop), 0u);
  EXPECT_FALSE(adapter().identifying(disk(1)));
  EXPECT_EQ(GkmIdentifies().count, 0);
  EXPECT_EQ(d->bytes[devfield::kBits] & 0x80, 0);
  // A stop with nothing identified asks the adapter nothing.
  const uint32_t after = adapter().identifyRequests();
  ASSERT_EQ(send(*stop), 0u);
  EXPECT_EQ(adapter().identifyRequests(), after);
}

TEST_F(GkmFamilyTest, ADiskThatGoesAwayWhileIdentifiedLeavesTheTable) {
  clk::FakeClockGuard clock;
  ASSERT_EQ(send(*blink(EngDeviceRecord(slot(), 0, 0, 3, 0))), 0u);
  command("pull-disk mxe0 0:3:0");
  seen().clear();
  clock.clock().advance(2000);  // a one-second task runs once its second is over
  RunDueTasks();
  EXPECT_EQ(GkmIdentifies().count, 0);
  bool location = false;
  for (const auto& e : seen()) location = location || (e.code == 64 && !e.posted);
  EXPECT_TRUE(location) << "a device-location event for the enclosure manager";
}

TEST_F(GkmFamilyTest, TheIdentifyTableHoldsSixtyFourDisks) {
  TearDown();
  std::ostringstream scenario;
  scenario << "array-adapter mxe0 channels=5\n";
  for (int i = 0; i < 65; ++i) scenario << "  disk " << i / 16 << ":" << i % 16 << ":0 size=1G\n";
  start(scenario.str());
  for (int i = 0; i < 65; ++i) {
    const DeviceRecord* d = EngDeviceRecord(slot(), 0, static_cast<uint8_t>(i / 16), static_cast<uint8_t>(i % 16), 0);
    ASSERT_NE(d, nullptr) << i;
    EXPECT_EQ(send(*blink(d)), i < 64 ? 0u : 4u) << i;
  }
  EXPECT_EQ(GkmIdentifies().count, 64);
}

// The spare test reads each member through the device path: a disk that
// answers nothing fails it.
TEST_F(GkmFamilyTest, ASilentMemberFailsTheSpareTest) {
  TearDown();
  std::string scenario = gkmtest::kRaid5;
  scenario.replace(scenario.find("serial=A1"), 9, "serial=A1 silent=yes");
  start(scenario);
  auto p = packet(CMD_TEST_ALL_SPARES);
  EXPECT_EQ(send(*p), 0u);
  EXPECT_EQ(p->arguments[40], 1) << "drives were tested";
  EXPECT_EQ(bytes::getU16(p->arguments, 42), 1u) << "one failure";
  EXPECT_TRUE(sawMessage(90, 4));
  EXPECT_GE(adapter().readsOf(disk(0)), 1u);
}

}  // namespace

namespace {

// A pause answers at once; the adapter stays paused for the seconds asked
// for and is resumed at most five seconds later when it has not resumed by
// itself. A pause longer than the adapter takes sends nothing.
TEST_F(GkmFamilyTest, APauseEndsAfterItsSecondsWithoutHoldingTheService) {
  clk::FakeClockGuard clock;
  constexpr uint32_t kPauseIo = 65, kReleaseIo = 66;
  adapter().clearRequests();
  auto tooLong = packet(CMD_PAUSE_RESUME_IO);
  tooLong->argument1 = kQbxPauseLimitSeconds + 1;
  EXPECT_EQ(send(*tooLong), 1u);
  EXPECT_TRUE(adapter().requests().empty());

  auto p = packet(CMD_PAUSE_RESUME_IO);
  p->argument1 = 3;
  const int64_t before = clk::monotonicMilliseconds();
  EXPECT_EQ(send(*p), 0u);
  EXPECT_LT(clk::monotonicMilliseconds() - before, 1000) << "the handler does not wait";
  EXPECT_EQ(adapter().containerCommands(kPauseIo).size(), 1u);
  EXPECT_TRUE(sawMessage(2, 6));
  EXPECT_EQ(adapterRecord()->channels[0].busy, 1);
  for (int second = 1; second <= 4; ++second) {
    clock.clock().advance(1000);
    RunDueTasks();
  }
  EXPECT_TRUE(adapter().containerCommands(kReleaseIo).empty()) << "still within the grace seconds";
  for (int second = 5; second <= 10; ++second) {
    clock.clock().advance(1000);
    RunDueTasks();
  }
  EXPECT_EQ(adapter().containerCommands(kReleaseIo).size(), 1u);
  EXPECT_EQ(adapterRecord()->channels[0].busy, 0);
  seen().clear();
  poll();
  EXPECT_TRUE(sawMessage(36, 6)) << "the adapter's resume event";
}

}  // namespace

namespace {

// The enclosure manager reads the adapter's processors through the family's
// pass-through, each by the index the adapter gives it, and again after a
// processor before it went away; the adapter's enclosure event reads them at
// once, and a change becomes an enclosure event of the service.
TEST_F(GkmFamilyTest, TheEnclosureManagerReachesTheAdaptersProcessors) {
  TearDown();
  start(std::string(gkmtest::kRaid5) +
        "  disk 1:5:0 enclosure=encA\n"
        "  disk 1:6:0 enclosure=encB\n"
        "enclosure encA vendor=ALPHA\n  fan 0\n"
        "enclosure encB vendor=OMEGA\n  fan 0\n  fan 1\n");
  EXPECT_TRUE(EncNotificationRegistered(kGkmFamilyId, kEnclosureSafTe));
  struct Manager {
    Manager() { StartEnclosureManager(); }
    ~Manager() { StopEnclosureManager(); }
  } manager;
  const uint32_t a = EngDeviceObjectHandle(kObjEnclosure, slot(), 0, 1, 5, 0);
  const uint32_t b = EngDeviceObjectHandle(kObjEnclosure, slot(), 0, 1, 6, 0);
  ASSERT_EQ(EncIdentifyStatus(a), 0u);
  ASSERT_EQ(EncIdentifyStatus(b), 0u);
  EXPECT_STREQ(EncDeviceOfObject(a)->vendor, "ALPHA");
  EXPECT_STREQ(EncDeviceOfObject(b)->vendor, "OMEGA");
  EXPECT_EQ(EncDeviceOfObject(b)->targetHandle, 1u);
  EXPECT_NE(EncPollingTaskTag(b), 0u);

  auto heard = [](uint32_t message) {
    for (const auto& e : seen())
      if (e.eventClass == 13 && e.catalog == "TORVN.MSG" && e.message == message) return true;
    return false;
  };
  command("enclosure encB fan 1 status=failed");
  seen().clear();
  raise("13 0 0 1");  // the adapter's enclosure event
  EXPECT_TRUE(heard(202)) << "the failed fan";
  EXPECT_EQ(EncStateOf(b), kEncStateFault);

  // encA goes: encB is the adapter's processor 0 now.
  command("pull-disk mxe0 1:5:0");
  FamilyDiscoverAll();
  EncRescan();
  EXPECT_EQ(EncDeviceOfObject(a), nullptr);
  ASSERT_NE(EncDeviceOfObject(b), nullptr);
  EXPECT_EQ(EncDeviceOfObject(b)->targetHandle, 0u);
  command("enclosure encB fan 1 status=operational");
  seen().clear();
  raise("13 0 0 1");
  EXPECT_TRUE(heard(201)) << "the fan works again";
  EXPECT_EQ(EncStateOf(b), kEncStateGood);

  // An adapter that does not say how many processors it has keeps the
  // enclosure as it is, binding and polling task.
  const uint32_t task = EncPollingTaskTag(b);
  command("fail mxe0 ct=65536 vm-status=16 count=1");
  EncRescan();
  ASSERT_NE(EncDeviceOfObject(b), nullptr);
  EXPECT_EQ(EncDeviceOfObject(b)->targetHandle, 0u);
  EXPECT_EQ(EncIdentifyStatus(b), 0u);
  EXPECT_EQ(EncPollingTaskTag(b), task);
}

}  // namespace
