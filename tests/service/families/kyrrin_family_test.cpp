// The engine-process family inside the service core, against a real
// qvreng: initialisation and the event logger's settings, discovery into
// the configuration records, the event poll with its events and tasks,
// stamp changes, commands, and an engine that dies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config_records.h"
#include "engine_process.h"
#include "event_bus.h"
#include "family_table.h"
#include "kyrrin_family.h"
#include "object_manager.h"
#include "qvr_commands.h"
#include "qvr_engine_io.h"
#include "scheduler.h"

namespace {

using testsupport::EngineProcess;
using testsupport::PrivateRoot;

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

struct Seen {
  uint16_t eventClass;
  uint32_t message;
  std::string source;
  std::string catalog;
  InternalEventDetail detail;
};

std::vector<Seen>& seen() {
  static std::vector<Seen> events;
  return events;
}

uint32_t collect(EventBusSubscriber* slot) {
  seen().push_back({slot->event.eventType, slot->event.messageNumber, slot->event.source, slot->event.catalog,
                    slot->detail});
  return 0;
}

class KyrrinFamily : public ::testing::Test {
 protected:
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
    root_.writeFile("/qvr/qvrelog.ini", "[General]\nPoll Delay=9 min\n[Event Logger]\nPoll Delay = 5 min 0 sec ; every five\n");
    std::string engineFolder = QVRENG_PATH;
    engineFolder = engineFolder.substr(0, engineFolder.rfind('/'));
    setenv("QVRPATH", (root_.path("/qvr") + ":" + engineFolder).c_str(), 1);
    engine_.scenario(kScenario);
    ASSERT_TRUE(engine_.start());
    StartFamilies();
    ASSERT_EQ(FamilyPresentCount(), 1);
    FamilyDiscoverAll();
  }
  void TearDown() override {
    FamilyShutdownAll();
    ResetFamilies();
    SchedCloseTaskDatabase();
    EventBusReset();
    CfgFreeAll();
    unsetenv("QVRPATH");
  }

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
    p->requestBlock[0] = static_cast<uint8_t>(arrayId);
    FamilyCommand(p.get());
    return p->status;
  }
  std::unique_ptr<FamilyCommandPacket> packet(uint16_t code, uint8_t adapter) {
    auto p = std::make_unique<FamilyCommandPacket>();
    p->code = code;
    p->slot = KyrrinSlot();
    p->adapter = adapter;
    return p;
  }
  void poll() { send(CMD_GET_DRIVER_EVENT); }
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
  EXPECT_NE(SchedFindRunningTask(13, KyrrinSlot(), 0, busy->arrayId), 0u);
  // The logger's poll delay was capped, the logger paused and resumed once.
  EXPECT_EQ(root_.readFile("/qvr/qvrelog.ini"),
            "[General]\nPoll Delay=9 min\n[Event Logger]\nPoll Delay = 0 min 15 sec ; every five\n");
  EXPECT_EQ(engine_.received(kQvrCmdLoggerPause), 1);
  EXPECT_EQ(engine_.received(kQvrCmdLoggerResume), 1);
  // Starting adds the two periodic tasks.
  uint16_t before = SchedUsedCount();
  FamilyStartAll();
  EXPECT_EQ(SchedUsedCount(), before + 2);
}

TEST_F(KyrrinFamily, ARebuildInTheLogIsOneEventAndATaskUntilItEnds) {
  const uint16_t id = array("data")->arrayId;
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
  EXPECT_EQ(seen()[1].detail.detailWord, tag);
  EXPECT_EQ(SchedFindRunningTask(1, KyrrinSlot(), 0, id), 0u);
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
}

TEST_F(KyrrinFamily, AStampChangeComesFirstAndRepublishes) {
  int discoveries = engine_.received(kQvrCmdListControllers);
  ASSERT_EQ(engine_.control("log ctl0 2 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("bump-stamp"), "stamp 8\nok\n");
  poll();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].message, 328u);
  EXPECT_EQ(seen()[0].detail.eventCode, 48);
  EXPECT_EQ(seen()[1].message, 2u);
  EXPECT_GT(engine_.received(kQvrCmdListControllers), discoveries);
  poll();
  EXPECT_EQ(seen().size(), 2u);
}

TEST_F(KyrrinFamily, WalkEdges) {
  std::string longData(2 * 200, '0');
  // End entries only: nothing to say, and the read is closed.
  ASSERT_EQ(engine_.control("log ctl0 0 flags=15 data=00000000"), "ok\n");
  int ends = engine_.received(kQvrCmdLogEnd);
  poll();
  EXPECT_TRUE(seen().empty());
  EXPECT_GT(engine_.received(kQvrCmdLogEnd), ends);
  // A long type-29 entry is translated; any other long entry ends the walk.
  ASSERT_EQ(engine_.control("log ctl0 29 data=" + longData), "ok\n");
  ASSERT_EQ(engine_.control("log ctl0 2 data=" + longData), "ok\n");
  ASSERT_EQ(engine_.control("log ctl0 2 data=00000000"), "ok\n");
  poll();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].message, 1u);
  // Entries of types 1 and 15 give nothing.
  ASSERT_EQ(engine_.control("log ctl1 1 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("log ctl1 15 data=00000000"), "ok\n");
  ASSERT_EQ(engine_.control("log ctl1 16 data=00000000"), "ok\n");
  poll();
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[1].message, 160u);
  EXPECT_EQ(seen()[1].detail.adapter, 1);
}

TEST_F(KyrrinFamily, CommandsCheckTheirTargetsAndReachTheEngine) {
  const uint16_t data = array("data")->arrayId, busy = array("busy")->arrayId;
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
  task->arrayNumber = 700;
  task->boundToArray = 1;
  EXPECT_EQ(send(68, 0, 0, task->index + 1u), 29u);
  EXPECT_EQ(task->state, kTaskStartRefused);
  SchedFreeTask(task);
  // Verify starts on the engine; its log entry gives a verify task.
  EXPECT_EQ(sendArray(5, data), 0u);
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
  QvrEngine().request();
  EXPECT_EQ(QvrEngine().Send(kQvrCmdStamp, 0), kQvrEngineGone);
  poll();  // nothing to read, nothing published
  EXPECT_TRUE(seen().empty());
}

}  // namespace
