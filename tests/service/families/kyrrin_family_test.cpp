// The engine-process family inside the service core, against a real
// qvreng: initialisation and the event logger's settings, discovery into
// the configuration records, the event poll with its events and tasks,
// stamp changes, commands, and an engine that dies.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "config_records.h"
#include "eng_jobs.h"
#include "eng_operations.h"
#include "eng_publication.h"
#include "engine_operation_block.h"
#include "engine_process.h"
#include "event_bus.h"
#include "family_table.h"
#include "kyrrin_events.h"
#include "kyrrin_family.h"
#include "object_manager.h"
#include "operation_dispatch.h"
#include "qvr_commands.h"
#include "qvr_engine_io.h"
#include "scheduler.h"
#include "service_event_record.h"

namespace {

using testsupport::EngineProcess;
using testsupport::PrivateRoot;

// The tests lean on these numbers: stamp 7 becomes 8 after one bump, two controllers double the
// per-controller counts, and job=expand on "busy" gives the running task that discovery has to
// find. Disk addresses read channel:target:lun. A change here has to be carried into the expected
// values of the tests that use this scenario.
constexpr const char kScenario[] =
    "engine stamp=7\n"
    "  controller ctl0 channels=2 priority=50\n"
    "    disk 0:0:0 size=36G serial=D0\n"
    "    disk 0:1:0 size=36G\n"
    "    disk 1:2:0 spare=yes\n"
    "    array data raid=1 members=0:0:0,0:1:0 size=36G\n"
    "    array busy raid=1 job=expand\n"
    "  controller ctl1 channels=1\n"
    "    disk 0:0:0\n";

// Holds its own copies of the event's strings and detail, so a test can look at them long after
// the callback has returned.
struct Seen {
  uint16_t eventClass;
  uint32_t message;
  std::string source;
  std::string catalog;
  InternalEventDetail detail;
  std::string text;  // the first parameter's text, when it is one
};

// The bus callback is a plain function without access to the fixture, so the list it fills is a
// static reached through this function. It outlives the single test, which is why SetUp clears it.
std::vector<Seen>& seen() {
  static std::vector<Seen> events;
  return events;
}

// A parameter starts with its kind at byte 0 and a word at byte 4. For a text parameter that word
// is the offset of the string inside the parameter area, so it is checked against the area's size
// before it is used as an address. Other kinds leave the text empty.
uint32_t collect(EventBusSubscriber* slot) {
  const InternalEvent& e = slot->event;
  std::string text;
  const uint32_t at = bytes::getU32(e.parameters, 4);
  if (e.parameterCount > 0 && bytes::getU32(e.parameters, 0) == kParamText && at < sizeof e.parameters) {
    text = reinterpret_cast<const char*>(e.parameters) + at;
  }
  seen().push_back({e.eventType, e.messageNumber, e.source, e.catalog, slot->detail, text});
  return 0;
}

class KyrrinFamily : public ::testing::Test {
 protected:
  // The order matters. The old connection, records and bus are dropped first, and the engine has
  // to be running before StartFamilies looks for it. The subscriber is in place before discovery,
  // so a test that later finds seen() empty also shows that start and discovery published nothing.
  void SetUp() override {
    QvrConnectionReset();
    KyrrinReset();
    CfgFreeAll();
    EventBusReset();
    seen().clear();
    EventBusSubscriber s;
    s.classFilter = kEventClassAll;
    s.tag = EvtNewTag();
    s.callback = collect;
    EventBusSubscribe(s);
    testsupport::makeDirs(root_.path("/srv"));
    ASSERT_EQ(SchedOpenTaskDatabase(root_.path("/srv/"), nullptr), 0u);
    // Two sections carry the same key. Just the one under [Event Logger] may be capped; the 9
    // minutes under [General] and the remark behind the semicolon have to survive.
    root_.writeFile("/qvr/qvrelog.ini", "[General]\nPoll Delay=9 min\n[Event Logger]\nPoll Delay = 5 min 0 sec ; every five\n");
    // QVRPATH gets two folders: the private one with the settings file first, then the folder of
    // the engine program, which is QVRENG_PATH cut at its last slash.
    std::string engineFolder = QVRENG_PATH;
    engineFolder = engineFolder.substr(0, engineFolder.rfind('/'));
    setenv("QVRPATH", (root_.path("/qvr") + ":" + engineFolder).c_str(), 1);
    engine_.scenario(scenario());
    ASSERT_TRUE(engine_.start());
    StartFamilies();
    ASSERT_EQ(FamilyPresentCount(), 1);
    FamilyDiscoverAll();
  }
  // The families are shut down first, while the engine object still exists, since gtest destroys
  // the fixture's members after TearDown. The scheduler's database and the records are closed
  // after the families.
  void TearDown() override {
    FamilyShutdownAll();
    ResetFamilies();
    SchedCloseTaskDatabase();
    EventBusReset();
    CfgFreeAll();
    unsetenv("QVRPATH");
  }

  // The command's result comes back in the packet itself, so the status is read from it after the
  // call. taskRef counts from 1, with 0 for no task.
  uint32_t send(uint16_t code, uint32_t argument1 = 0, uint8_t adapter = 0, uint32_t taskRef = 0) {
    auto p = packet(code, adapter);
    p->argument1 = argument1;
    p->taskRef = taskRef;
    FamilyCommand(p.get());
    return p->status;
  }
  // A command on an array: its id at packet byte 40, as the engine
  // operations send it.
  uint32_t sendArray(uint16_t code, uint16_t arrayId) {
    auto p = packet(code, 0);
    // One byte of the id is stored, so an id passed here has to be below 256. The absent array the
    // tests ask for, 200, fits.
    p->requestBlock[0] = static_cast<uint8_t>(arrayId);
    FamilyCommand(p.get());
    return p->status;
  }
  // Returns ownership of the packet, so a caller can fill in more fields before sending it and
  // read the reply out of the same packet afterwards.
  std::unique_ptr<FamilyCommandPacket> packet(uint16_t code, uint8_t adapter) {
    auto p = std::make_unique<FamilyCommandPacket>();
    p->code = code;
    p->slot = KyrrinSlot();
    p->adapter = adapter;
    return p;
  }
  // SetUp calls this on the finished object, so an override in a derived fixture decides which
  // controllers and disks its tests get.
  virtual const char* scenario() const { return kScenario; }
  void poll() { send(CMD_GET_DRIVER_EVENT); }
  // Walks the slot's arrays by position and returns the first of that name, or null. The null is
  // used as a result too: it shows that a deleted or refused array is not in the records.
  const ArrayRecord* array(const char* name) {
    FamilySlotRecord* s = CfgSlot(KyrrinSlot());
    for (uint16_t i = 0; i < s->arrayCount; ++i) {
      if (std::string(CfgGetArraySlot(KyrrinSlot(), i)->name) == name) return CfgGetArraySlot(KyrrinSlot(), i);
    }
    return nullptr;
  }

  PrivateRoot root_;
  EngineProcess engine_{root_};
};

TEST_F(KyrrinFamily, DiscoversTheEnginesControllersIntoTheRecords) {
  FamilySlotRecord* slot = CfgSlot(KyrrinSlot());
  EXPECT_EQ(slot->state, kSlotPresent);
  EXPECT_EQ(slot->familyId, 11);
  EXPECT_STREQ(FamilyCatalogName(KyrrinSlot()), "KYRRIN.MSG");
  EXPECT_STREQ(FamilyInterfaceName(KyrrinSlot()), "QVRI2O");
  ASSERT_EQ(slot->adapterCount, 2);
  EXPECT_STREQ(CfgGetAdapter(KyrrinSlot(), 0)->name, "I2O-0");
  EXPECT_STREQ(CfgGetAdapter(KyrrinSlot(), 1)->name, "I2O-1");
  EXPECT_EQ(CfgGetAdapter(KyrrinSlot(), 0)->channels.size(), 2u);
  EXPECT_NE(EngDeviceRecord(KyrrinSlot(), 0, 1, 2, 0), nullptr);
  EXPECT_NE(EngDeviceRecord(KyrrinSlot(), 1, 0, 0, 0), nullptr);
  // ctl0 does have a disk at 0:1:0, so this shows that devices are looked up per controller and
  // not across the whole slot.
  EXPECT_EQ(EngDeviceRecord(KyrrinSlot(), 1, 0, 1, 0), nullptr);
  EXPECT_EQ(slot->arrayCount, 2);
  const ArrayRecord* data = array("data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->members.size(), 2u);
  EXPECT_EQ(data->state, kArrayOptimal);
  EXPECT_EQ(data->raidKind, kRaidMirror);
  // The expanding array's job shows as a running expand task.
  const ArrayRecord* busy = array("busy");
  ASSERT_NE(busy, nullptr);
  // 13 is the type of an expansion task, the same number that the expand job of the operations
  // test submits.
  EXPECT_NE(SchedFindRunningTask(13, KyrrinSlot(), 0, busy->arrayId), 0u);
  // The logger's poll delay was capped, the logger paused and resumed once.
  EXPECT_EQ(root_.readFile("/qvr/qvrelog.ini"),
            "[General]\nPoll Delay=9 min\n[Event Logger]\nPoll Delay = 0 min 15 sec ; every five\n");
  EXPECT_EQ(engine_.received(kQvrCmdLoggerPause), 1);
  EXPECT_EQ(engine_.received(kQvrCmdLoggerResume), 1);
  // Starting adds the two periodic tasks.
  uint16_t before = SchedUsedCount();
  // SetUp discovers but does not call this function, so the other tests run without the periodic
  // tasks and the log is read when they call poll() themselves.
  FamilyStartAll();
  EXPECT_EQ(SchedUsedCount(), before + 2);
}

// The logger's settings file is rewritten whole: the value is looked for in
// its first 5,120 bytes, and only the value changes, wherever the file
// ends; a file too large to hold is left as it is.
TEST_F(KyrrinFamily, TheLoggerSettingsAreNeverCut) {
  const std::string line = "[Event Logger]\nPoll Delay = 5 min 0 sec ; every five\n";
  const std::string tail = std::string(8000, '#') + "\n[Other]\nKey=kept\n";
  // A value that runs over the 5,120th byte.
  const std::string pad(5120 - std::string("[Event Logger]\nPoll Delay = 5 min 0").size(), '\n');
  // The padding is 5,085 line feeds: 5,120 less the 35 characters up to "5 min 0". The read
  // therefore ends just behind that last digit, and " sec" lies outside it. In the third case 2 <<
  // 20 bytes of filler make the file too large, so before and after are the same text.
  const struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"a long file", line + tail, "[Event Logger]\nPoll Delay = 0 min 15 sec ; every five\n" + tail},
      {"a value over the read", pad + line + tail, pad + "[Event Logger]\nPoll Delay = 0 min 15 sec ; every five\n" + tail},
      {"a file too large", line + std::string(2 << 20, '#'), line + std::string(2 << 20, '#')},
  };
  for (const auto& c : cases) {
    root_.writeFile("/qvr/qvrelog.ini", c.before);
    // The return value tells whether the file was rewritten, so the expected answer follows from
    // whether the case's two texts differ.
    EXPECT_EQ(KyrrinCapPollDelay(), c.before != c.after) << c.what;
    const std::string now = root_.readFile("/qvr/qvrelog.ini");
    EXPECT_EQ(now.size(), c.after.size()) << c.what;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which can be over
    // two mebibytes long; the size check before it gives the useful number.
    EXPECT_TRUE(now == c.after) << c.what;
  }
}

TEST_F(KyrrinFamily, ARebuildInTheLogIsOneEventAndATaskUntilItEnds) {
  const uint16_t id = array("data")->arrayId;
  // Polling an untouched log first proves that discovery left nothing to report, so the counts
  // below start from zero.
  poll();
  EXPECT_TRUE(seen().empty());
  ASSERT_EQ(engine_.control("array-state ctl0 data rebuild"), "ok\n");
  poll();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].eventClass, 0);
  EXPECT_EQ(seen()[0].message, 72u);
  EXPECT_EQ(seen()[0].source, "QVRI2O");
  EXPECT_EQ(seen()[0].catalog, "KYRRIN.MSG");
  EXPECT_EQ(seen()[0].detail.array, id);
  // Type 1 is the rebuild task. The event carries the tag of the task it started in its detail
  // word, which ties the start event, the task and the later end event together.
  uint32_t tag = SchedFindRunningTask(1, KyrrinSlot(), 0, id);
  EXPECT_NE(tag, 0u);
  EXPECT_EQ(seen()[0].detail.detailWord, tag);
  poll();
  EXPECT_EQ(seen().size(), 1u);  // each entry once
  ASSERT_EQ(engine_.control("array-state ctl0 data done"), "ok\n");
  poll();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].eventClass, 1);
  EXPECT_EQ(seen()[1].message, 45u);
  // The end event still names the same tag although the task is gone by the time the poll returns,
  // as the two lookups below show. The tag must therefore be taken before the task is freed.
  EXPECT_EQ(seen()[1].detail.detailWord, tag);
  EXPECT_EQ(SchedFindRunningTask(1, KyrrinSlot(), 0, id), 0u);
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
}

TEST_F(KyrrinFamily, AStampChangeComesFirstAndRepublishes) {
  int discoveries = engine_.received(kQvrCmdListControllers);
  // The entry is logged before the stamp moves, yet the poll has to announce the stamp (message
  // 328) ahead of the entry (message 2). The order of the two events is thus the poll's own and
  // not the order in time.
  ASSERT_EQ(engine_.control("log ctl0 2 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("bump-stamp"), "stamp 8\nok\n");
  poll();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].message, 328u);
  EXPECT_EQ(seen()[0].detail.eventCode, 48);
  EXPECT_EQ(seen()[1].message, 2u);
  // A growing count of list commands shows that the controllers were really read again and not
  // just announced. The poll that follows must stay silent, which proves that stamp 8 was
  // remembered.
  EXPECT_GT(engine_.received(kQvrCmdListControllers), discoveries);
  poll();
  EXPECT_EQ(seen().size(), 2u);
}

TEST_F(KyrrinFamily, WalkEdges) {
  // The engine takes entry data as hex digits, two to a byte, so this is an entry of 200 bytes.
  std::string longData(2 * 200, '0');
  // End entries only: nothing to say, and the read is closed.
  ASSERT_EQ(engine_.control("log ctl0 0 flags=15 data=00000000"), "ok\n");
  int ends = engine_.received(kQvrCmdLogEnd);
  poll();
  EXPECT_TRUE(seen().empty());
  EXPECT_GT(engine_.received(kQvrCmdLogEnd), ends);
  // A long type-29 entry is translated; any other long entry is passed
  // over, and the entries behind it still come.
  ASSERT_EQ(engine_.control("log ctl0 29 data=" + longData), "ok\n");
  ASSERT_EQ(engine_.control("log ctl0 2 data=" + longData), "ok\n");
  ASSERT_EQ(engine_.control("log ctl0 2 data=00000000"), "ok\n");
  poll();
  // Three entries went in and two events come out: the long type 29 gives message 1 and the short
  // type 2 gives message 2. The long type 2 between them is dropped without ending the walk.
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].message, 1u);
  EXPECT_EQ(seen()[1].message, 2u);
  // Entries of types 1 and 15 give nothing.
  ASSERT_EQ(engine_.control("log ctl1 1 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("log ctl1 15 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("log ctl1 16 data=00000000"), "ok\n");
  poll();
  // The count goes from two to three because just the type-16 entry speaks; it comes from ctl1, so
  // the event names adapter 1.
  ASSERT_EQ(seen().size(), 3u);
  EXPECT_EQ(seen()[2].message, 160u);
  EXPECT_EQ(seen()[2].detail.adapter, 1);
  poll();
  EXPECT_EQ(seen().size(), 3u) << "nothing comes twice";
}

// A type-67 entry (the controller's battery or cache) is announced and the
// controller's information read again into its adapter record.
TEST_F(KyrrinFamily, ABatteryEntryReadsTheControllerAgain) {
  // The pointer is fetched before the poll and read again after it, so the test also requires the
  // adapter record to be updated in place. A reading that replaced the record would leave this
  // pointer dangling.
  const AdapterRecord* r = CfgGetAdapter(KyrrinSlot(), 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->batteryState, 0);
  EXPECT_EQ(r->cacheKb, 0u);
  // This changes the engine's values alone and logs nothing by itself; the type-67 entry on the
  // next line is what makes the poll fetch them.
  ASSERT_EQ(engine_.control("controller ctl0 battery=2 cache-kib=131072"), "ok\n");
  ASSERT_EQ(engine_.control("log ctl0 67 data=0000000002000000"), "ok\n");
  poll();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].message, 261u);
  EXPECT_EQ(seen()[0].detail.eventCode, 78);
  EXPECT_EQ(r->batteryState, 2);
  EXPECT_EQ(r->cacheKb, 131072u);
  EXPECT_EQ(KyrrinSnapshot().adapters[0].info.battery, 2);
}

// A poll takes a bounded share of each controller's log and closes the
// read at what it took: a long log comes over several polls, none lost and
// none twice; a log that never runs dry and a stamp that moves at every
// check end the pass instead of holding it.
TEST_F(KyrrinFamily, APollTakesABoundedShareOfTheLog) {
  // Commands for the engine, followed by the number of events each successive poll must give. The
  // phases share one engine, so a misbehaviour switched on in one lasts until a later command ends
  // it.
  struct Phase {
    const char* what;
    std::vector<std::string> commands;
    std::vector<size_t> eventsPerPoll;
    uint32_t message;  // of every event
  };
  const std::vector<std::string> hundred(100, "log ctl0 2 data=00000000");
  const size_t share = kKyrrinLogEntriesPerPass, adapters = 2;
  // The long log lies on ctl0 alone: 100 entries come as one share, then the rest, then nothing.
  // That holds while the share is from 50 to 100; a smaller one would need more polls in the list.
  // An endless log fills the share of both controllers at every poll. The last phase first
  // switches the endless log off, so that stamp events are all that is left.
  const Phase phases[] = {
      {"a long log", hundred, {share, 100 - share, 0}, 2},
      {"an endless log", {"misbehave endless-log"}, {adapters * share, adapters * share}, 2},
      {"a moving stamp", {"misbehave none", "misbehave moving-stamp"},
       {adapters * kKyrrinRepublishesPerPass, adapters * kKyrrinRepublishesPerPass}, 328},
  };
  for (const Phase& phase : phases) {
    for (const std::string& command : phase.commands) ASSERT_EQ(engine_.control(command), "ok\n") << command;
    for (size_t round = 0; round < phase.eventsPerPoll.size(); ++round) {
      seen().clear();
      const int ends = engine_.received(kQvrCmdLogEnd);
      poll();
      EXPECT_EQ(seen().size(), phase.eventsPerPoll[round]) << phase.what << ", poll " << round;
      for (const Seen& e : seen()) EXPECT_EQ(e.message, phase.message) << phase.what;
      // Two closes per poll are one for each controller. They are due even in a round that finds
      // no entries and in one cut short by its bound.
      EXPECT_EQ(engine_.received(kQvrCmdLogEnd), ends + 2) << phase.what << ": every read is closed";
    }
  }
}

// One reply that fails while the configuration is read again (a
// controller's information answered with an error once) takes no
// controller away; the next poll, or a rescan, reads it again.
TEST_F(KyrrinFamily, OneFailedReplyTakesNoControllerAway) {
  // The whole failure is played twice, once for each way of recovering: the ordinary poll and the
  // explicit rescan.
  for (uint16_t then : {uint16_t{CMD_GET_DRIVER_EVENT}, uint16_t{CMD_SCAN_FOR_NEW_DEVICES}}) {
    // count=1 spoils a single reply. The reading asked for next therefore fails, while the one
    // after it meets a healthy engine.
    ASSERT_EQ(engine_.control("fault command=70 kind=status value=1 count=1"), "ok\n");
    EXPECT_EQ(send(CMD_GET_CONTROLLER_INFO), 10u) << then;
    EXPECT_EQ(CfgSlot(KyrrinSlot())->adapterCount, 2) << then;
    EXPECT_EQ(CfgSlot(KyrrinSlot())->arrayCount, 2) << then;
    EXPECT_EQ(KyrrinSnapshot().adapters.size(), 2u) << then;
    // Counted after the failed reading, so any growth belongs to the recovery command alone.
    const int infos = engine_.received(kQvrCmdObjectInfo);
    send(then);
    EXPECT_GT(engine_.received(kQvrCmdObjectInfo), infos) << then << " reads the configuration again";
    EXPECT_EQ(CfgSlot(KyrrinSlot())->adapterCount, 2) << then;
    ASSERT_NE(array("data"), nullptr) << then;
  }
}

// An engine that stops answering (stopped, but still there) holds the
// family for one bounded wait: later polls and commands do not wait for
// it, its controllers stay, and a poll after it answers again takes it back.
TEST_F(KyrrinFamily, AStoppedEngineIsGivenUpAndTakenBack) {
  // A stopped process still exists, so nothing but the missing answer shows that it is out of
  // service. That makes this case different from the killed engine further down, and it is why a
  // wait is needed at all.
  ASSERT_EQ(kill(engine_.pid(), SIGSTOP), 0);
  int64_t started = clk::monotonicMilliseconds();
  poll();
  // The first poll may use up one full command wait; the extra second is slack for a busy machine.
  EXPECT_LT(clk::monotonicMilliseconds() - started, kQvrCommandWaitMs + 1000);
  started = clk::monotonicMilliseconds();
  // Fifteen commands run here against one limit of 500 milliseconds in total, so the family has to
  // remember that it gave the engine up instead of trying it anew each time. Status 10 is the
  // answer meanwhile, and the records stay usable, as the lookup of "busy" needs them.
  for (int i = 0; i < 5; ++i) {
    poll();
    EXPECT_EQ(sendArray(CMD_GET_PERCENT_COMPLETE, array("busy")->arrayId), 10u);
    EXPECT_EQ(send(CMD_SCAN_FOR_NEW_DEVICES), 10u);
  }
  EXPECT_LT(clk::monotonicMilliseconds() - started, 500) << "nothing waits for a given-up engine";
  EXPECT_EQ(CfgSlot(KyrrinSlot())->adapterCount, 2);
  ASSERT_EQ(kill(engine_.pid(), SIGCONT), 0);
  ASSERT_EQ(engine_.control("log ctl0 2 data=00000000"), "ok\n");
  // Taking the engine back may need more than one poll, so the test repeats it for up to five
  // seconds and stops at the first event. Exactly one event is allowed: the outage and the return
  // are not announced themselves.
  const int64_t deadline = clk::monotonicMilliseconds() + 5000;
  while (seen().empty() && clk::monotonicMilliseconds() < deadline) {
    poll();
    clk::sleepMilliseconds(20);
  }
  ASSERT_EQ(seen().size(), 1u) << "the engine is taken back";
  EXPECT_EQ(seen()[0].message, 2u);
  EXPECT_EQ(sendArray(CMD_GET_PERCENT_COMPLETE, array("busy")->arrayId), 0u);
}

TEST_F(KyrrinFamily, CommandsCheckTheirTargetsAndReachTheEngine) {
  const uint16_t data = array("data")->arrayId, busy = array("busy")->arrayId;
  // Each row sends one command code with an array id and a first argument, and names the status
  // that must come back. Both fields are filled in for every code, whether or not it uses them.
  // 0x40014 is the answer for an array id that is not in the records, here 200.
  struct {
    uint16_t code;
    uint16_t array;     // at byte 40
    uint32_t argument;  // the first argument word
    uint32_t status;
  } cases[] = {
      {8, busy, 0, 53},        // deleting a busy array
      {8, 200, 0, 0x40014},    // no such array
      {6, 0, 0, 6},            // not offered by the engine
      {10, 0, 0, 71},
      {22, 0, 0, 64},
      {67, 0, 0, 67},
      {68, 0, 0, 37},          // no task
      {29, data, 0, 2},        // no utility runs
      {30, busy, 0, 0},
      {66, 0, 1, 49},          // no partner controller
      {66, 0, 0, 2},
      {9, 0, 0, 2},            // no members
      {47, data, 0, 0},        // an idle array
      {47, 200, 0, 0x40014},   // no such array
  };
  for (const auto& c : cases) {
    auto p = packet(c.code, 0);
    p->requestBlock[0] = static_cast<uint8_t>(c.array);
    p->argument1 = c.argument;
    FamilyCommand(p.get());
    EXPECT_EQ(p->status, c.status) << c.code;
  }
  // A task bound to an array that is gone is refused.
  TaskSlot* task = SchedAllocTask();
  ASSERT_NE(task, nullptr);
  task->familySlot = KyrrinSlot();
  // No array of the scenario has this number. It is written straight into the task, so the
  // one-byte limit of a request's array id does not apply.
  task->arrayNumber = 700;
  task->boundToArray = 1;
  // The reference is the slot's index plus one, so slot 0 is sent as 1 and stays distinct from no
  // task, which gave 37 in the table. The refusal is also noted in the task's state, and the slot
  // is still the test's to free.
  EXPECT_EQ(send(68, 0, 0, task->index + 1u), 29u);
  EXPECT_EQ(task->state, kTaskStartRefused);
  SchedFreeTask(task);
  // Verify starts on the engine; its log entry gives a verify task.
  EXPECT_EQ(sendArray(5, data), 0u);
  // The array's state changes with the command itself, before any poll, while the task appears
  // once the poll has read the engine's log.
  EXPECT_EQ(array("data")->state, 6);
  poll();
  EXPECT_NE(SchedFindRunningTask(6, KyrrinSlot(), 0, data), 0u);
  // Deleting the idle array removes it from the records.
  ASSERT_EQ(engine_.control("array-state ctl0 data done"), "ok\n");
  poll();
  EXPECT_EQ(sendArray(8, array("data")->arrayId), 0u);
  EXPECT_EQ(array("data"), nullptr);
  EXPECT_EQ(send(45), 0u);
  EXPECT_EQ(seen().back().message, 320u);
}

TEST_F(KyrrinFamily, ADeadEngineFailsItsCommandsWithStatus10) {
  engine_.stop(SIGKILL);
  EXPECT_EQ(send(24), 10u);
  // One layer below the family, the connection reports the loss in its own code, kQvrEngineGone;
  // the family's callers see 10.
  QvrEngine().request();
  EXPECT_EQ(QvrEngine().Send(kQvrCmdStamp, 0), kQvrEngineGone);
  poll();  // nothing to read, nothing published
  EXPECT_TRUE(seen().empty());
}

// An initialisation that fails (an engine of another id than 4, or one
// without controllers) leaves the family absent and keeps nothing of the
// exchange: no handle, no shared segment.
TEST(KyrrinInit, AFailedInitialisationKeepsNothingOfTheEngine) {
  const struct {
    const char* what;
    const char* scenario;
  } cases[] = {
      {"another engine id", "engine id=5\n  controller ctl0\n    disk 0:0:0\n"},
      {"no controllers", "engine stamp=1\n"},
  };
  // This is a plain TEST because the fixture's SetUp insists on one present family. Each case
  // therefore does its own resets and gets a root and an engine of its own.
  for (const auto& c : cases) {
    QvrConnectionReset();
    KyrrinReset();
    CfgFreeAll();
    // Segments this process already holds are noted first, and the later checks compare against
    // that set instead of expecting none.
    const std::set<int> earlier = EngineProcess::segmentsMadeBy(getpid());
    PrivateRoot root;
    EngineProcess engine(root);
    const std::string program = EngineProcess::install(root, "/qvr");
    setenv("QVRPATH", root.path("/qvr").c_str(), 1);
    engine.scenario(c.scenario);
    ASSERT_TRUE(engine.start()) << c.what;
    StartFamilies();
    EXPECT_EQ(FamilyPresentCount(), 0) << c.what;
    EXPECT_EQ(QvrEngine().handle(), 0u) << c.what;
    EXPECT_EQ(QvrConnectionSnapshot().segment, -1) << c.what;
    EXPECT_EQ(EngineProcess::segmentsMadeBy(getpid()), earlier) << c.what;
    // One open and one close show that the refusal came after the handle was opened, so there
    // really was something to give back. The shutdown below must find nothing left to release.
    EXPECT_EQ(engine.received(kQvrCmdOpenHandle), 1) << c.what;
    EXPECT_EQ(engine.received(kQvrCmdCloseHandle), 1) << c.what << ": the handle is closed once";
    FamilyShutdownAll();
    ResetFamilies();
    EXPECT_EQ(EngineProcess::segmentsMadeBy(getpid()), earlier) << c.what << ", after the shutdown";
    unsetenv("QVRPATH");
  }
}

// Arrays made, changed and grown, the pass-through and the fail-back, on a
// controller with a partner, free disks, a pool spare and a failed array.
constexpr const char kArrays[] =
    "engine stamp=7\n"
    "  controller ctl0 channels=2 partner=yes battery=1 cache-kib=65536 cache-flags=0x4000\n"
    "    disk 0:0:0 size=36G\n"
    "    disk 0:1:0 size=36G\n"
    "    disk 0:2:0 size=36G\n"
    "    disk 0:3:0 size=36G vendor=ACME product=Free\n"
    "    disk 0:4:0 size=36G\n"
    "    disk 0:5:0 size=36G\n"
    "    disk 1:0:0 size=18G\n"
    "    disk 1:1:0 size=18G\n"
    "    disk 1:2:0 size=18G\n"
    "    disk 1:4:0 spare=yes\n"
    "    array data raid=5 members=0:0:0,0:1:0,0:2:0 size=72G\n"
    "    array gone raid=0 members=1:0:0,1:1:0 size=36G status=5\n"
    "  controller ctl1\n"
    "    disk 0:0:0\n";

struct Member {
  uint8_t channel, target, lun;
};

// The structure starts zeroed, so a test sets just the fields it is about, such as sizeMb or
// stripeKb. A member is four bytes: channel, target, lun and a zero. The list must fit the fixed
// members array, as the loop does not check it.
ArrayCreateData createData(uint8_t raidKind, const char* name, std::vector<Member> members) {
  ArrayCreateData d{};
  d.raidKind = raidKind;
  d.memberCount = static_cast<uint8_t>(members.size());
  std::snprintf(d.name, sizeof d.name, "%s", name);
  for (size_t i = 0; i < members.size(); ++i) d.members[i] = {{members[i].channel, members[i].target, members[i].lun, 0}};
  return d;
}

// Prints the bytes in memory order. A number therefore shows its low byte first on a little-endian
// machine: 0x12 as four bytes becomes "12000000", the form the expected engine requests are
// written in.
std::string hexOf(const void* data, size_t size) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<const uint8_t*>(data)[i]);
    out += two;
  }
  return out;
}
std::string hexOf(uint32_t v) { return hexOf(&v, sizeof v); }

class KyrrinArrays : public KyrrinFamily {
 protected:
  // The object manager is started before the base fixture runs its discovery, and the engine
  // service after it, when the family is present. TearDown undoes this from the other end: the
  // family first, then the operation table, then the object manager.
  void SetUp() override {
    EngPublicationReset();
    ASSERT_EQ(ObjManagerStart(), 0);
    KyrrinFamily::SetUp();
    EngServiceStart();  // the operation table and the task run functions
  }
  void TearDown() override {
    KyrrinFamily::TearDown();
    OperationTableInstall(nullptr);
    ObjManagerStop();
    EngPublicationReset();
  }
  const char* scenario() const override { return kArrays; }

  uint32_t sendCreate(uint16_t code, const ArrayCreateData& d) {
    auto p = packet(code, 0);
    // A create command carries its description in the packet's arguments, unlike the commands on
    // an existing array, which name it in the request block.
    std::memcpy(p->arguments, &d, sizeof d);
    FamilyCommand(p.get());
    return p->status;
  }
  // The identity word of an array's record is the tag the engine knows it by, so it can be
  // compared with what the engine received. A missing array gives 0.
  uint32_t arrayTag(const char* name) {
    const ArrayRecord* a = array(name);
    return a != nullptr ? a->identityWord : 0;
  }
  // Looks in the family's own snapshot, on controller 0 alone, and gives 0 for a device that is
  // not there.
  uint32_t deviceTag(uint8_t channel, uint8_t target, uint8_t lun) {
    const QvrDeviceInfo* d = QvrSnapshotFindDevice(KyrrinSnapshot(), 0, channel, target, lun);
    return d != nullptr ? d->tag : 0;
  }
  uint32_t controllerTag() { return KyrrinSnapshot().adapters.at(0).info.tag; }
  // What the engine received last for a command.
  std::string sent(uint32_t tag, const std::string& request = "") {
    // Builds the text form in which the engine reports a received command: tag 0x12 with request
    // "0500" becomes "tag=0x12 request=0500". Sixteen characters hold the longest tag, which needs
    // ten and the closing zero.
    char t[16];
    std::snprintf(t, sizeof t, "0x%x", tag);
    return std::string("tag=") + t + " request=" + request;
  }
  // The extended array the engine named itself.
  const ArrayRecord* extended() {
    FamilySlotRecord* s = CfgSlot(KyrrinSlot());
    for (uint16_t i = 0; i < s->arrayCount; ++i) {
      const ArrayRecord* a = CfgGetArraySlot(KyrrinSlot(), i);
      // A volume that is itself part of another array is hidden, so the second condition passes
      // over it.
      if (a->raidKind == kRaidVolume && a->subKind != kSubKindHidden) return a;
    }
    return nullptr;
  }
  int arraysOnEngine() {
    // Asks the engine and not the records, so a leftover on the engine's side shows too. The
    // search for "arrays=" starts at ctl0's entry, and the 7 skips that word to reach the number.
    std::string list = engine_.control("list");
    size_t at = list.find("controller ctl0 ");
    at = list.find("arrays=", at);
    return std::atoi(list.c_str() + at + 7);
  }
};

TEST_F(KyrrinArrays, AnArrayIsMadeOfFreeDevices) {
  const int engineArrays = arraysOnEngine();
  EXPECT_EQ(sendCreate(CMD_ADD_ARRAY, createData(kRaidMirror, "mirror", {{0, 3, 0}, {0, 4, 0}})), 0u);
  const ArrayRecord* made = array("mirror");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->raidKind, kRaidMirror);
  EXPECT_EQ(made->members.size(), 2u);
  // Two 36G disks in a mirror give the room of one: 36 << 10 is 36,864 MB. The 64 below is the
  // default stripe size, as the request left it at zero.
  EXPECT_EQ(made->capacityMb, 36u << 10);
  EXPECT_EQ(made->stripeKb, 64u);
  EXPECT_EQ(arraysOnEngine(), engineArrays + 1);
  // Making an array takes five different engine commands, each sent once; the engine is new for
  // this test, so the counts start at zero.
  for (uint32_t command : {kQvrCmdAdd, kQvrCmdUsableSize, kQvrCmdSetProperty, kQvrCmdCommit, kQvrCmdPresent}) {
    EXPECT_EQ(engine_.received(command), 1) << command;
  }
  // Twelve fixed bytes are followed by the members' tags in the order the request named them. The
  // devices are thus already translated from addresses to engine tags.
  EXPECT_EQ(engine_.last(kQvrCmdAdd), sent(controllerTag(), "0100010200000000" "00000000" + hexOf(deviceTag(0, 3, 0)) +
                                                             hexOf(deviceTag(0, 4, 0))));
  ASSERT_FALSE(seen().empty());
  EXPECT_EQ(seen().back().eventClass, 5);
  EXPECT_EQ(seen().back().message, 322u);
  EXPECT_EQ(seen().back().catalog, "KYRRIN.MSG");
  EXPECT_EQ(seen().back().text, "mirror");
  EXPECT_EQ(seen().back().detail.array, made->arrayId);
}

TEST_F(KyrrinArrays, AnArrayTheEngineCannotMakeIsRefusedAndLeavesNothing) {
  const int engineArrays = arraysOnEngine();
  // Apart from the field under test each request is built from free disks and a usable name, so
  // the status can be traced to a single cause.
  struct Case {
    const char* what;
    ArrayCreateData data;
    uint32_t status;
  } cases[] = {
      {"no members", createData(kRaidMirror, "x", {}), 2},
      {"a RAID kind the engine does not make", createData(kRaidParityStripe, "x", {{0, 3, 0}, {0, 4, 0}}), 6},
      {"a mirror of three", createData(kRaidMirror, "x", {{0, 3, 0}, {0, 4, 0}, {0, 5, 0}}), 17},
      {"a name that is not text", createData(kRaidMirror, "\x01x", {{0, 3, 0}, {0, 4, 0}}), 24},
      {"a name longer than the engine's", createData(kRaidMirror, "a-name-of-sixteen", {{0, 3, 0}, {0, 4, 0}}), 24},
      {"the name of another array", createData(kRaidMirror, "data", {{0, 3, 0}, {0, 4, 0}}), 27},
      {"a device that is not there", createData(kRaidMirror, "x", {{0, 3, 0}, {0, 9, 0}}), 36},
      {"a member of an array", createData(kRaidMirror, "x", {{0, 3, 0}, {0, 0, 0}}), 39},
      {"a pool spare", createData(kRaidMirror, "x", {{0, 3, 0}, {1, 4, 0}}), 39},
      {"a device named twice", createData(kRaidMirror, "x", {{0, 3, 0}, {0, 3, 0}}), 61},
  };
  for (Case& c : cases) EXPECT_EQ(sendCreate(CMD_ADD_ARRAY, c.data), c.status) << c.what;
  ArrayCreateData stripe = createData(kRaidMirror, "x", {{0, 3, 0}, {0, 4, 0}});
  stripe.stripeKb = 100;
  EXPECT_EQ(sendCreate(CMD_ADD_ARRAY, stripe), 31u);
  EXPECT_EQ(engine_.received(kQvrCmdAdd), 0);  // all refused before the engine
  // More than the members hold: the engine's new array is taken away again.
  ArrayCreateData large = createData(kRaidMirror, "x", {{0, 3, 0}, {0, 4, 0}});
  // One megabyte more than the 36,864 the mirror can hold. This can be told after the engine has
  // made the array, so the refusal has to delete it again, and no commit may have been sent.
  large.sizeMb = (36u << 10) + 1;
  EXPECT_EQ(sendCreate(CMD_ADD_ARRAY, large), 30u);
  EXPECT_EQ(engine_.received(kQvrCmdDeleteObject), 1);
  EXPECT_EQ(engine_.received(kQvrCmdCommit), 0);
  EXPECT_EQ(arraysOnEngine(), engineArrays);
  EXPECT_EQ(array("x"), nullptr);
}

TEST_F(KyrrinArrays, AnExtendedArrayHidesItsParts) {
  ASSERT_EQ(sendCreate(CMD_ADD_ARRAY, createData(kRaidMirror, "mirror", {{0, 3, 0}, {0, 4, 0}})), 0u);
  const uint16_t data = array("data")->arrayId, mirror = array("mirror")->arrayId, gone = array("gone")->arrayId;
  // An extended array reuses the member entries for something else: the first two bytes hold the
  // id of an array instead of a channel and a target.
  auto of = [](std::vector<uint16_t> ids, const char* name = "both") {
    ArrayCreateData d{};
    d.raidKind = kRaidVolume;
    d.memberCount = static_cast<uint8_t>(ids.size());
    std::snprintf(d.name, sizeof d.name, "%s", name);
    for (size_t i = 0; i < ids.size(); ++i) bytes::putU16(d.members[i].bytes, 0, ids[i]);
    return d;
  };
  // 64 is what a mirror gets by default, but an extended array takes no stripe size at all, so the
  // same value is refused here with 31.
  ArrayCreateData striped = of({data, mirror});
  striped.stripeKb = 64;
  ArrayCreateData mirrored = of({data, mirror});
  mirrored.raidKind = kRaidMirror;
  struct Case {
    const char* what;
    ArrayCreateData data;
    uint32_t status;
  } before[] = {
      {"one member", of({data}), 17},
      {"not a spanned kind", mirrored, 6},
      {"a stripe size", striped, 31},
      {"an array that is not there", of({data, 200}), 29},
      {"an array named twice", of({data, data}), 61},
      {"the name of another array", of({data, mirror}, "gone"), 32},
  };
  for (Case& c : before) EXPECT_EQ(sendCreate(CMD_ADD_EXT_ARRAY, c.data), c.status) << c.what;
  ASSERT_EQ(sendCreate(CMD_ADD_EXT_ARRAY, of({data, mirror})), 0u);
  EXPECT_EQ(seen().back().message, 323u);
  EXPECT_EQ(seen().back().text, "both");
  const ArrayRecord* both = array("both");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->raidKind, kRaidVolume);
  // Three devices from "data" and two from "mirror". The capacities add up in the same way: 73,728
  // and 36,864 MB make 110,592.
  EXPECT_EQ(both->members.size(), 5u);  // the devices of both parts
  EXPECT_EQ(both->capacityMb, (72u << 10) + (36u << 10));
  // The parts stay in the records under their names and are merely marked hidden. That mark does
  // not make them free: using "data" in a second extended array gives 28, while an id that does
  // not exist gave 29.
  EXPECT_EQ(array("data")->subKind, kSubKindHidden);
  EXPECT_EQ(array("mirror")->subKind, kSubKindHidden);
  EXPECT_EQ(sendCreate(CMD_ADD_EXT_ARRAY, of({array("data")->arrayId, gone}, "more")), 28u);  // already a part
}

TEST_F(KyrrinArrays, AFailedArrayComesBackOnline) {
  ASSERT_EQ(array("gone")->state, kArrayOffline);
  EXPECT_EQ(sendArray(CMD_ARRAY_CHANGE_18, array("data")->arrayId), 23u);  // nothing to change
  EXPECT_EQ(sendArray(CMD_ARRAY_CHANGE_18, 200), 0x40014u);
  // Both refusals above were settled from the records, so the engine has not seen an action yet.
  EXPECT_EQ(engine_.received(kQvrCmdObjectAction), 0);
  EXPECT_EQ(sendArray(CMD_ARRAY_CHANGE_18, array("gone")->arrayId), 0u);
  EXPECT_EQ(array("gone")->state, kArrayOptimal);
  EXPECT_EQ(seen().back().message, 326u);
  EXPECT_EQ(seen().back().text, "gone");
}

TEST_F(KyrrinArrays, PassThroughRunsTheClientsCommandWithTheServicesTimeOut) {
  // Builds an INQUIRY for 36 bytes on channel 0 and asks for a time-out of 5 seconds. The whole
  // packet is returned because the reply is written into the same fields the request used.
  auto inquiry = [this](uint8_t target, uint8_t cdbLength) {
    auto p = packet(CMD_SCSI_PASS_THROUGH, 0);
    p->requestBlock[2] = target;
    bytes::putU8(p.get(), packetfield::kCdbLength, cdbLength);
    const uint8_t cdb[] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kCdb, cdb, sizeof cdb);
    bytes::putU32(p.get(), packetfield::kDataLength, 36);
    bytes::putU16(p.get(), packetfield::kTimeout, 5);
    FamilyCommand(p.get());
    return p;
  };
  EXPECT_EQ(inquiry(9, 6)->status, 36u);  // no such device
  EXPECT_EQ(inquiry(3, 0)->status, 2u);   // no command
  auto p = inquiry(3, 6);
  ASSERT_EQ(p->status, 0u);
  EXPECT_EQ(p->requestBlock[4], 0);  // GOOD
  EXPECT_EQ(bytes::getU16(p->requestBlock, 6), 36);
  // The reply's data starts at byte 8 of the block, and INQUIRY data has the vendor name at its
  // own byte 8, so ACME stands at 16.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->requestBlock) + 8 + 8, 4), "ACME");
  EXPECT_EQ(bytes::getU32(p.get(), packetfield::kDataLength), 36u);
  EXPECT_EQ(bytes::getU16(p.get(), packetfield::kTimeout), 60);
  // The engine ran it with 60 seconds, whatever the client asked.
  EXPECT_EQ(engine_.last(kQvrCmdPassThrough), sent(deviceTag(0, 3, 0), "06120000002400000000000000003c002400"));
}

TEST_F(KyrrinArrays, FailBackGoesOutAtOnceOrASecondLater) {
  EXPECT_EQ(send(CMD_HA_CONTROL, 4, 1), 49u);  // ctl1 has no partner
  for (uint32_t operation : {1u, 2u, 3u}) EXPECT_EQ(send(CMD_HA_CONTROL, operation), 0u) << operation;
  for (uint32_t command : {kQvrCmdHaEnable, kQvrCmdHaDisable, kQvrCmdHaFailBack}) {
    EXPECT_EQ(engine_.received(command), 1) << command;
  }
  const uint16_t used = SchedUsedCount();
  const int64_t marked = clk::monotonicMilliseconds();
  // Operation 4 does not send the fail-back itself but leaves a task for it. The engine's count
  // therefore stays at the one from the loop above, and the scheduler has one task more.
  EXPECT_EQ(send(CMD_HA_CONTROL, 4), 0u);
  EXPECT_EQ(engine_.received(kQvrCmdHaFailBack), 1);  // not yet
  EXPECT_EQ(SchedUsedCount(), used + 1);
  // Nothing runs the scheduler in this test, so due tasks are driven by hand until the second
  // fail-back arrives or four seconds have gone by. The clock was read before the command, so the
  // measured time covers the whole delay.
  while (engine_.received(kQvrCmdHaFailBack) == 1 && clk::monotonicMilliseconds() - marked < 4000) {
    RunDueTasks();
    clk::sleepMilliseconds(50);
  }
  EXPECT_EQ(engine_.received(kQvrCmdHaFailBack), 2);
  EXPECT_GT(clk::monotonicMilliseconds() - marked, 1000);
  EXPECT_EQ(SchedUsedCount(), used);  // no mark left: the task ended itself
}

// Each engine operation that reaches the family, from its block to what
// the engine received; run in turn, as each changes what the next finds.
TEST_F(KyrrinArrays, OperationsReachTheEngineWithTheirArguments) {
  const uint8_t slot = KyrrinSlot();
  // The generation stamp is read anew for each block, because the rows before it may have changed
  // the configuration.
  auto block = [slot](uint16_t operation, uint16_t arrayId = 0) {
    EngineOperationBlock b{};
    b.operation = operation;
    b.familySlot = slot;
    b.arrayId = arrayId;
    b.stamp = ObjGenerationStamp();
    return b;
  };
  // The argument is bound to the block for the length of this call. The block is passed by value
  // and handed back, so a row reads its status and task tag from the result.
  auto run = [](EngineOperationBlock b, void* argument) {
    EngArgumentBinding bind(&b, argument);
    OperationDispatch(&b);
    return b;
  };
  // A job's arguments begin with the array id in two bytes, and the bytes a row lists follow from
  // byte 2.
  auto job = [&](uint8_t type, uint16_t arrayId, std::vector<uint8_t> arguments) {
    JobDescription d{};
    d.type = type;
    d.priority = 32;
    d.flags = 0x840;  // at once
    bytes::putU16(d.arguments, 0, arrayId);
    for (size_t i = 0; i < arguments.size(); ++i) d.arguments[2 + i] = arguments[i];
    return run(block(kOpSubmitJob), &d);
  };
  // These carry results from one row to the next. The cache row that writes changes the settings
  // the reading row fetched, and the priority, percent and abort rows need the tag the verify row
  // stored. Moving or dropping a row can break those after it.
  uint8_t word[8] = {};
  uint8_t cache[kCacheSettingsBytes] = {};
  uint32_t verifyTag = 0, extendedTag = 0;
  // expected is a function and not a text because it has to be worked out after run: the tag of
  // "mirror", for example, does not exist until its row has made the array.
  struct Row {
    const char* what;
    std::function<uint32_t()> run;  // the block's status
    uint32_t command;
    std::function<std::string()> expected;
  };
  const Row rows[] = {
      {"rescan", [&] { return run(block(kOpRescanAdapter), nullptr).status; }, kQvrCmdRescan,
       [&] { return sent(0); }},
      {"pool spare off",
       [&] {
         EngDeviceAddress at{slot, 0, 1, 4, 0};
         return run(block(kOpPoolSpare12), &at).status;
       },
       kQvrCmdDeleteObject, [&] { return sent(deviceTag(1, 4, 0)); }},
      {"pool spare on",
       [&] {
         EngDeviceAddress at{slot, 0, 1, 4, 0};
         // The spare taken away by the row above is put back, as the later spare test sends its
         // action to this same disk.
         return run(block(kOpPoolSpare13), &at).status;
       },
       kQvrCmdAdd, [&] { return sent(deviceTag(1, 4, 0)); }},
      {"array change", [&] { return run(block(kOpArrayChange, array("gone")->arrayId), nullptr).status; },
       kQvrCmdObjectAction, [&] { return sent(arrayTag("gone"), "0500"); }},
      {"pass-through",
       [&] {
         uint8_t area[340] = {};
         // The area corresponds to the packet from byte 40 on, so each packet offset is reduced by
         // 40. No time-out is set here, and the request still carries 3c00, the service's 60
         // seconds.
         area[2] = 3;  // target, on channel 0
         area[packetfield::kCdbLength - 40] = 6;
         area[packetfield::kCdb - 40] = 0x12;
         area[packetfield::kCdb - 40 + 4] = 36;
         area[packetfield::kDataLength - 40] = 36;
         EngineOperationBlock b = run(block(kOpPassThrough), area);
         return b.status == 0 && area[4] == 0 && bytes::getU16(area, 6) == 36 ? 0u : 1u;
       },
       kQvrCmdPassThrough, [&] { return sent(deviceTag(0, 3, 0), "06120000002400000000000000003c002400"); }},
      {"cache read",
       [&] {
         EngineOperationBlock b = block(kOpGetCacheInfo, array("data")->arrayId);
         // The flag word says what kind of object the id names. The 65,536 expected at byte 8 is
         // the cache-kib value of the scenario.
         b.flagWord = kObjArray;
         b = run(b, cache);
         return b.status == 0 && bytes::getU32(cache, 0) == 1 && bytes::getU32(cache, 4) == kCacheWriteThrough &&
                        bytes::getU32(cache, 8) == 65536
                    ? 0u
                    : 1u;
       },
       kQvrCmdCacheGet, [&] { return sent(arrayTag("data")); }},
      {"cache write-back",
       [&] {
         EngineOperationBlock b = block(kOpSetCacheInfo, array("data")->arrayId);
         b.flagWord = kObjArray;
         bytes::putU32(cache, 4, kCacheWriteBack);
         return run(b, cache).status;
       },
       kQvrCmdCacheSet, [&] { return sent(arrayTag("data"), "00200000"); }},
      {"fail-over on",
       [&] {
         EngineOperationBlock b = block(kOpHaControl);
         b.argumentWord = 1;
         return run(b, word).status;
       },
       kQvrCmdHaEnable, [&] { return sent(controllerTag()); }},
      {"add an array",
       [&] {
         AddArrayJobDescription add{};
         add.job.type = 9;
         add.job.priority = 32;
         add.job.flags = 0x840;
         // The description is longer than a plain job, so it states its own full size. The job
         // runs at once, which is why the number of used tasks must be unchanged when the call
         // returns.
         add.job.descriptionBytes = sizeof add;
         add.create = createData(kRaidMirror, "mirror", {{0, 3, 0}, {0, 4, 0}});
         const uint16_t used = SchedUsedCount();
         uint32_t status = run(block(kOpSubmitJob), &add).status;
         return status == 0 && array("mirror") != nullptr && SchedUsedCount() == used ? 0u : 1u;
       },
       kQvrCmdAdd,
       [&] {
         return sent(controllerTag(), "0100010200000000" "00000000" + hexOf(deviceTag(0, 3, 0)) +
                                          hexOf(deviceTag(0, 4, 0)));
       }},
      {"add an extended array",
       [&] {
         uint8_t request[16] = {};
         request[4] = 2;
         // Members of an extended array are named by object handles here, two of them from byte 8
         // on, with their number in byte 4. The engine is sent the arrays' own tags where a plain
         // array has those of its disks.
         bytes::putU32(request, 8, EngArrayObjectHandle(kObjArray, slot, 0, array("mirror")->arrayId));
         bytes::putU32(request, 12, EngArrayObjectHandle(kObjArray, slot, 0, array("gone")->arrayId));
         return run(block(kOpAddExtArray), request).status;
       },
       kQvrCmdAdd,
       [&] {
         return sent(controllerTag(), "0200ff0200000000" "00000000" + hexOf(arrayTag("mirror")) + hexOf(arrayTag("gone")));
       }},
      {"delete the extended array",
       [&] {
         const ArrayRecord* ext = extended();
         // The tag is saved before the deletion, since the record it is read from is gone when the
         // expected text is built.
         extendedTag = ext->identityWord;
         return run(block(kOpDeleteArray, ext->arrayId), nullptr).status;
       },
       kQvrCmdDeleteObject, [&] { return sent(extendedTag); }},
      {"verify with repair",
       [&] {
         EngineOperationBlock b = job(6, array("data")->arrayId, {0, 1});
         verifyTag = b.taskTag;
         return b.status;
       },
       kQvrCmdVerifyFix, [&] { return sent(arrayTag("data")); }},
      {"change the running job's priority",
       [&] {
         // The block names the task and no array, but the priority is set on the controller's tag
         // and not on that of the array being verified.
         EngineOperationBlock b = block(kOpChangePriority);
         b.taskTag = verifyTag;
         word[4] = 8;
         return run(b, word).status;
       },
       kQvrCmdSetProperty, [&] { return sent(controllerTag(), "02005a00"); }},
      {"percent done",
       [&] {
         EngineOperationBlock b = block(kOpPercentComplete);
         b.taskTag = verifyTag;
         // Starting from 99 makes sure that the 0 was written by the operation and is not the
         // value the variable began with.
         uint32_t percent = 99;
         return run(b, &percent).status == 0 && percent == 0 ? 0u : 1u;
       },
       kQvrCmdObjectAction, [&] { return sent(arrayTag("data"), "0300"); }},
      {"abort",
       [&] {
         // As with the percentage, the array is not given: the tag of the task has to lead to it,
         // and the action goes to the tag of "data".
         EngineOperationBlock b = block(kOpAbortTask);
         b.taskTag = verifyTag;
         return run(b, nullptr).status;
       },
       kQvrCmdObjectAction, [&] { return sent(arrayTag("data"), "0200"); }},
      {"test the spares", [&] { return job(7, 0, {}).status; }, kQvrCmdObjectAction,
       [&] { return sent(deviceTag(1, 4, 0), "0100"); }},
      {"expand",
       [&] {
         // The handle of the free disk 1:2:0 is laid out low byte first in argument bytes 4 to 7,
         // and the engine must get that disk's tag in its place.
         const uint32_t device = EngDeviceObjectHandle(kObjDevice, slot, 0, 1, 2, 0);
         return job(13, array("gone")->arrayId, {1, 0, uint8_t(device), uint8_t(device >> 8), uint8_t(device >> 16),
                                                  uint8_t(device >> 24)})
             .status;
       },
       kQvrCmdExpand, [&] { return sent(arrayTag("gone"), "01000000" + hexOf(deviceTag(1, 2, 0))); }},
      {"battery", [&] { return job(15, 0, {}).status; }, kQvrCmdBattery, [&] { return sent(controllerTag()); }},
      {"blink",
       [&] {
         EngineOperationBlock b = block(kOpBlinkDevices);
         b.flagWord = 9;  // one device
         b.channel = 0;
         b.target = 5;
         return run(b, word).status;
       },
       kQvrCmdObjectAction, [&] { return sent(deviceTag(0, 5, 0), "0400"); }},
      {"alias",
       [&] {
         char name[33] = "renamed";
         // The expected tag is looked up under the new name, so the records must already show it.
         // The seven characters and nine zero bytes fill a name field of sixteen.
         return run(block(kOpChangeAlias, array("data")->arrayId), name).status;
       },
       kQvrCmdSetProperty, [&] { return sent(arrayTag("renamed"), "0100" + hexOf("renamed", 7) + std::string(18, '0')); }},
  };
  for (const Row& row : rows) {
    // Rows share engine commands, and an operation may send one more than once, so the count just
    // has to grow and the last request received is compared.
    const int before = engine_.received(row.command);
    EXPECT_EQ(row.run(), 0u) << row.what;
    EXPECT_GT(engine_.received(row.command), before) << row.what;
    EXPECT_EQ(engine_.last(row.command), row.expected()) << row.what;
  }
}

}  // namespace
