// The task run functions: the command each task type sends, and what a
// refusal announces.
#include <gtest/gtest.h>

#include "eng_commands.h"
#include "eng_jobs.h"
#include "eng_tasks.h"
#include "engine_fixture.h"

namespace {

// Array 0 has a drive line for every member. Array 1 is declared optimal yet lists 0:4:0 and 0:5:0
// as absent, so a verify refused on it is refused for its members and not for its state.
const char kFixture[] =
    "adapter A channels=1\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Broken raid=raid5 state=optimal members=0:3:0 absent=0:4:0,0:5:0\n";

class TaskRuns : public enginetest::EngineTest {
 protected:
  void SetUp() override { start(kFixture); }

  // A task of the type on an array, running as the scheduler hands it over.
  TaskSlot* task(uint8_t type, uint16_t arrayId, uint32_t flags = 0) {
    // The slot starts out bound to the array and running. Tests of tasks that need no array, or
    // that start in another state, change those fields after this returns.
    TaskSlot* t = SchedAllocTask();
    t->type = type;
    t->familySlot = 0;
    t->adapter = 0;
    t->arrayNumber = arrayId;
    t->boundToArray = 1;
    t->flags = flags;
    t->priority = 32;
    t->state = kTaskRunning;
    // The array id is stored in the slot and again in the job arguments, so both agree whichever
    // one the code under test reads.
    bytes::putU16(JobArgumentsOf(t), jobargs::kArrayId, arrayId);
    return t;
  }
};

TEST_F(TaskRuns, EachTypeSendsItsCommand) {
  // The engine families do not offer expansion, battery and device jobs
  // (status 2): those tasks end at once with their message.
  struct Case {
    uint8_t type;
    TaskRunFn run;
    uint16_t command;
    uint32_t refusal;  // 0: accepted
  } cases[] = {
      {1, EngRunRebuildTask, CMD_RECREATE_DRIVE, 0},     {3, EngRunZeroTask, CMD_ZERO_ARRAY, 0},
      {6, EngRunTaskType6, CMD_VERIFY_ARRAY, 0},          {9, EngRunAddArrayTask, CMD_ADD_ARRAY, 0},
      {13, EngRunTaskType13, CMD_EXPAND_CAPACITY, 101},  {15, EngRunTaskType15, CMD_RECONDITION_BATTERY, 175},
      {16, EngRunTaskType16, CMD_SCRUB_DEVICE, 176},     {17, EngRunTaskType17, CMD_HL_FORMAT_DEVICE, 177},
  };
  for (const Case& c : cases) {
    // Both logs are emptied for each case because the checks below compare whole lists and read
    // the first command by position.
    fixturefamily::ClearCommands();
    enginetest::events().clear();
    TaskSlot* t = task(c.type, 0);
    // Tag and index are copied before the run, since a refused task is gone afterwards and its
    // slot can no longer be relied on.
    const uint32_t tag = t->tag;
    const uint8_t index = t->index;
    c.run(t);
    ASSERT_EQ(commandCodes(), (std::vector<uint16_t>{c.command})) << int(c.type);
    const fixturefamily::Command& sent = fixturefamily::Commands()[0];
    // The reference a command carries is the slot index plus one: slot 0 is sent as 1.
    EXPECT_EQ(sent.taskRef, index + 1u) << int(c.type);
    EXPECT_EQ(sent.argument2, 32u) << int(c.type);  // the priority
    if (c.refusal == 0) {
      // Accepted: the task runs on, marked active.
      EXPECT_EQ(SchedFindTaskByTag(tag), t) << int(c.type);
      EXPECT_EQ(+t->state, kTaskRunning);
      EXPECT_EQ(+t->mark, 1u);
      EXPECT_TRUE(enginetest::events().empty()) << int(c.type);
      // An accepted task would keep its slot, so it is given back before the next case. A refused
      // one has already ended itself.
      SchedFreeTask(t);
    } else {
      EXPECT_EQ(SchedFindTaskByTag(tag), nullptr) << int(c.type);
      EXPECT_EQ(messages(), (std::vector<uint32_t>{34, c.refusal})) << int(c.type);
    }
  }
}

TEST_F(TaskRuns, ARefusedVerifyIsAnnouncedAndFinishesTheTask) {
  fixturefamily::SetAnswer(CMD_VERIFY_ARRAY, 10);
  TaskSlot* t = task(6, 0);
  const uint32_t tag = t->tag;
  EngRunTaskType6(t);
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
  EXPECT_EQ(messages(), (std::vector<uint32_t>{34, 57}));  // the job-end announcement first
  // The refusal is the later of the two events, so the last entry is message 57 and not the
  // job-end one.
  const InternalEvent& e = enginetest::events().back();
  EXPECT_EQ(+e.eventType, 10);
  EXPECT_EQ(+e.subKind, 6u);
  EXPECT_EQ(+e.severity, 2);
  EXPECT_STREQ(e.catalog, "TORVN.MSG");
  EXPECT_EQ(textParameter(e, 0), "Data");
  EXPECT_EQ(+enginetest::details().back().eventCode, 42);
}

TEST_F(TaskRuns, AVerifyOfAnArrayWithAnAbsentMemberSendsNothing) {
  struct Case {
    uint32_t flags;
    std::vector<uint32_t> messages;
  } cases[] = {
      {0, {34, 77}},
      {kTaskRunNow, {76}},  // run now: no job-end announcement either
  };
  for (const Case& c : cases) {
    enginetest::events().clear();
    fixturefamily::ClearCommands();
    EngRunTaskType6(task(6, 1, c.flags));
    EXPECT_TRUE(fixturefamily::Commands().empty());
    EXPECT_EQ(messages(), c.messages) << c.flags;
  }
}

TEST_F(TaskRuns, ARebuildRefusedOnAnArrayThatIsGoneNamesItUnknown) {
  fixturefamily::SetAnswer(CMD_RECREATE_DRIVE, 1);
  // The fixture has no array 9, so there is no record to take a name from. The adapter number is
  // still reported.
  TaskSlot* t = task(1, 9);
  EngRunRebuildTask(t);
  EXPECT_EQ(messages(), (std::vector<uint32_t>{34, 56}));
  EXPECT_EQ(textParameter(enginetest::events().back(), 0), "UNKNOWN");
  EXPECT_EQ(+enginetest::details().back().adapter, 0);
}

TEST_F(TaskRuns, SpareTestsRunOnEverySlotAndFinishOnce) {
  fixturefamily::SetAnswer(CMD_TEST_ALL_SPARES, 10);
  TaskSlot* t = task(7, 0, kTaskPeriodic);
  // The helper binds every task to an array; this one concerns the whole adapter, so the binding
  // is cleared.
  t->boundToArray = 0;
  t->period = 3600;
  EngRunTestAllSparesTask(t);
  // The fixture describes a single adapter, so running on every slot comes to one command.
  EXPECT_EQ(fixturefamily::CountOf(CMD_TEST_ALL_SPARES), 1u);
  EXPECT_EQ(+t->state, kTaskWaiting);  // finished: a periodic task waits again
  // The result is 8 and no message 34 appears, although the command was answered with status 10.
  EXPECT_EQ(+t->result, 8);
  EXPECT_EQ(messages(), (std::vector<uint32_t>{54}));
}

TEST_F(TaskRuns, AdministrativeTypesEndThemselves) {
  TaskSlot* once = task(4, 0);
  once->boundToArray = 0;
  const uint32_t tag = once->tag;
  EngEndTaskType4(once);
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
  TaskSlot* periodic = task(5, 0, kTaskPeriodic);
  // A periodic task keeps its slot when it ends, so the pointer can still be read below; the
  // one-time task above has to be looked up by its tag.
  EngEndTaskType5(periodic);
  EXPECT_EQ(+periodic->state, kTaskWaiting);
  EXPECT_EQ(+periodic->result, 8);
}

TEST_F(TaskRuns, TheServicesOwnTasksTakeTheArraysPriorityAndRunAtOnce) {
  // 8 differs from the 32 the helper gives, so finding 8 in the command shows that the array's own
  // value was used.
  CfgFindArray(0, 0, 0)->priority = 8;
  EngMakeArrayTask(6, 0, 0);
  ASSERT_EQ(commandCodes(), (std::vector<uint16_t>{CMD_VERIFY_ARRAY}));
  EXPECT_EQ(fixturefamily::Commands()[0].argument2, 8u);
  EngMakeArrayTask(6, 0, 42);  // no such array: nothing
  EXPECT_EQ(fixturefamily::Commands().size(), 1u);
  EXPECT_EQ(EngMakeRebuildTask(0, 42, 0), 0xc0028u);
}

TEST_F(TaskRuns, ValidationRefusesATaskByTheArraysState) {
  struct Case {
    uint8_t type;
    uint16_t array;
    uint8_t state;
    uint8_t busy;
    uint8_t enable;
    bool exclusive;
    uint32_t status;
  } cases[] = {
      {6, 0, kArrayOptimal, 0, 0, false, 0},
      {6, 0, kArrayDegraded, 0, 0, false, 40},
      {6, 0, kArrayOptimal, 1, 0, false, 40},
      {1, 0, kArrayDegraded, 0, 1, false, 0},
      {1, 0, kArrayOptimal, 0, 1, false, 40},
      {1, 0, kArrayDegraded, 0, 0, false, 37},
      {1, 0, kArrayOptimal, 0, 0, false, 37},  // the last test made decides
      {3, 0, kArrayOffline, 0, 0, false, 16},
      {2, 0, kArrayOptimal, 0, 0, false, 6},
      {6, 9, kArrayOptimal, 0, 0, false, 29},
      {6, 0, kArrayOptimal, 0, 0, true, 22},
  };
  for (const Case& c : cases) {
    // The record changed is array 0 in every case, even where the task names array 9; that case
    // gets 29 because the array is missing, whatever the state.
    ArrayRecord* a = CfgFindArray(0, 0, 0);
    a->state = a->secondState = c.state;
    a->busy = c.busy;
    a->taskExclusion = c.exclusive ? 1 : 0;
    TaskSlot* t = task(c.type, c.array, kTaskRunNow);
    // Validation is tried on a task still being prepared: success must leave this state alone,
    // while a refusal sets 0xff.
    t->state = kTaskPreparing;
    JobArgumentsOf(t)[jobargs::kRebuildEnable] = c.enable;
    FamilyCommandPacket p{};
    p.slot = 0;
    p.taskRef = EngTaskRef(t);
    // Several tests can fail at once and the later one wins: a rebuild of an optimal array with
    // enable 0 fails for its state (40) and for the enable byte (37), and 37 is returned.
    EXPECT_EQ(EngValidateParameters(&p), c.status) << int(c.type) << " " << int(c.state);
    EXPECT_EQ(+t->state, c.status == 0 ? kTaskPreparing : 0xff);
    // A refused task still holds its slot here, so every case frees it.
    SchedFreeTask(t);
  }
  // A zeroed packet has task reference 0, which belongs to no slot because references start at 1.
  FamilyCommandPacket none{};
  EXPECT_EQ(EngValidateParameters(&none), 37u);
}

}  // namespace
