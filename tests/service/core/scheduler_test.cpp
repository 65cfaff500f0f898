#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "request_handlers.h"
#include "service_status.h"
#include "state_fixture.h"
#include "test_family.h"

namespace {

using statetest::StateTest;

constexpr size_t kFileBytes = 64 * kTaskSlotBytes;

int gRuns = 0;
bool gFinish = true;
uint32_t runAndMaybeFinish(TaskSlot* t) {
  ++gRuns;
  if (gFinish) SchedFinishTask(t);
  return 0;
}

class Scheduler : public StateTest {
 protected:
  Scheduler() {
    gRuns = 0;
    gFinish = true;
    OpenServiceLog();
  }
  uint32_t open(const char* spares = nullptr) {
    SchedSetEngineRunFunction(kTaskTypeSpareTest, runAndMaybeFinish);
    SchedSetEngineRunFunction(1, runAndMaybeFinish);
    return SchedOpenTaskDatabase(dir(), spares);
  }
  TaskSlot* add(uint8_t type, uint32_t flags, uint16_t array = 5, uint32_t* status = nullptr) {
    TaskSlot* t = SchedAllocTask();
    t->type = type;
    t->flags = flags;
    t->arrayNumber = array;
    uint32_t s = SchedAddTask(t);
    if (status != nullptr) *status = s;
    return s == 0 ? t : nullptr;
  }
  std::string db() { return root_.readFile("/srv/torvn.sch"); }
  bool loggedMessage(uint32_t number) {
    for (uint32_t n = 1; n <= ServiceLogRecordCount(); ++n) {
      UISERVERLOG r{};
      if (ReadServiceLogRecord(kLogByNumber, n, &r) == 0 && r.messageNumber == number) return true;
    }
    return false;
  }
  // 2023-11-14 is a Tuesday; 00:00 UTC is 1699920000.
  static constexpr std::time_t kTuesdayMidnight = 1699920000;
};

TEST_F(Scheduler, NewDatabaseHoldsSixtyFourBlankRecordsThatVerify) {
  ASSERT_EQ(open(), 0u);
  EXPECT_TRUE(loggedMessage(kMsgTaskDbCreated));
  std::string raw = db();
  ASSERT_EQ(raw.size(), kFileBytes);
  for (int n = 0; n < 64; ++n) {
    TaskSlot rec;
    std::memcpy(&rec, raw.data() + n * kTaskSlotBytes, sizeof rec);
    EXPECT_TRUE(TaskRecordVerify(rec)) << n;
    EXPECT_EQ(+rec.zero2[0] | +rec.zero2[1], 0) << n;
    EXPECT_EQ(SchedSlot(n)->index, n);
    EXPECT_EQ(bytes::getU32(SchedSlot(n), 0), 0x5A5Au);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file("torvn.sch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Scheduler, ChecksumCatchesEveryByteOfTheRecord) {
  TaskSlot rec;
  std::memset(&rec, 0, sizeof rec);
  rec.state = kTaskWaiting;
  rec.tag = 77;
  TaskRecordChecksum(&rec);
  EXPECT_TRUE(TaskRecordVerify(rec));
  for (size_t at : {size_t{0}, size_t{1}, size_t{4}, size_t{100}, kTaskSlotBytes - 1}) {
    TaskSlot bad = rec;
    reinterpret_cast<uint8_t*>(&bad)[at] ^= 0x40;
    EXPECT_FALSE(TaskRecordVerify(bad)) << at;
  }
}

TEST_F(Scheduler, StoredTaskComesBackAfterARestart) {
  ASSERT_EQ(open(), 0u);
  testfamily::Install();
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->flags = kTaskPeriodic;
  t->period = 600;
  t->arrayNumber = testfamily::kArrayId;
  t->boundToArray = 1;
  t->state = kTaskPreparing;
  ASSERT_EQ(SchedAddTask(t), 0u);
  EXPECT_EQ(+t->arrayIdentity, 0xA5A5u);
  const uint32_t oldTag = t->tag;
  const int index = t->index;
  t->state = kTaskRunning;  // saved while running
  t->mark = 1;
  ASSERT_EQ(SaveTaskDatabase(t), 0u);
  SchedCloseTaskDatabase();
  ASSERT_EQ(open(), 0u);
  TaskSlot* back = SchedSlot(index);
  EXPECT_EQ(+back->type, 1);
  EXPECT_EQ(+back->state, kTaskWaiting);  // a periodic running task waits again
  EXPECT_EQ(+back->mark, 0u);
  EXPECT_NE(+back->tag, oldTag);  // a new tag at every start
  EXPECT_EQ(SchedUsedCount(), 1u);
}

TEST_F(Scheduler, FlippedByteEmptiesTheTasksWithMessage72) {
  ASSERT_EQ(open(), 0u);
  for (int i = 0; i < 8; ++i) add(1, 0, static_cast<uint16_t>(i));
  SchedCloseTaskDatabase();
  std::string raw = db();
  raw[5 * kTaskSlotBytes + 200] ^= 1;
  root_.writeFile("/srv/torvn.sch", raw);
  ASSERT_EQ(open(), 0u);
  EXPECT_EQ(SchedUsedCount(), 0u);
  for (int n = 0; n < 64; ++n) EXPECT_EQ(SchedSlot(n)->state, kTaskFree);
  EXPECT_TRUE(loggedMessage(kMsgTaskDbDamaged));
  EXPECT_EQ(db().size(), kFileBytes);  // started again, blank
}

TEST_F(Scheduler, ShortFileLoadsTheRecordsItHas) {
  ASSERT_EQ(open(), 0u);
  add(1, 0, 1);
  add(1, 0, 2);
  SchedCloseTaskDatabase();
  root_.writeFile("/srv/torvn.sch", db().substr(0, 3 * kTaskSlotBytes));
  ASSERT_EQ(open(), 0u);
  EXPECT_EQ(SchedUsedCount(), 2u);
  EXPECT_EQ(SchedSlot(5)->state, kTaskFree);
}

TEST_F(Scheduler, KilledSaveLeavesTheOldFileWhole) {
  ASSERT_EQ(open(), 0u);
  add(1, 0, 1);
  const std::string before = db();
  SchedInterruptNextSaveAfter(10);  // dies after ten records of the new file
  add(1, 0, 2);
  EXPECT_EQ(db(), before);
  EXPECT_TRUE(root_.exists("/srv/torvn.sch.tmp"));
  SchedCloseTaskDatabase();
  ASSERT_EQ(open(), 0u);
  EXPECT_EQ(SchedUsedCount(), 1u);
  EXPECT_FALSE(root_.exists("/srv/torvn.sch.tmp"));
  add(1, 0, 2);  // a whole save puts the new file in place
  SchedCloseTaskDatabase();
  ASSERT_EQ(open(), 0u);
  EXPECT_EQ(SchedUsedCount(), 2u);
}

TEST_F(Scheduler, UnreadableOrUnwritableDatabase) {
  testsupport::makeDirs(file("torvn.sch"));  // cannot be opened for reading and writing
  EXPECT_EQ(open(), svcstatus::kTaskDbOpen);
  EXPECT_EQ(SchedOpenTaskDatabase(dir() + "missing/", nullptr), svcstatus::kTaskDbOpen);  // cannot be created
}

// The delete-job request against a database that cannot be rewritten: the
// answer, memory and the file agree that the job is still there.
TEST_F(Scheduler, ADeletionThatCannotBeSavedKeepsTheJob) {
  ASSERT_EQ(open(), 0u);
  TaskSlot* t = add(1, 0, 5);
  ASSERT_NE(t, nullptr);
  const uint32_t tag = t->tag;
  const std::string before = db();
  testsupport::makeDirs(file("torvn.sch.tmp"));  // the new file cannot be written
  uint8_t rec[kRequestRecordBytes] = {};
  bytes::putU32(rec, 36, tag);
  EXPECT_EQ(FindStateRequestHandler(21)(rec), svcstatus::kTaskDbOpen);
  EXPECT_NE(SchedFindTaskByTag(tag), nullptr);
  EXPECT_EQ(SchedUsedCount(), 1u);
  EXPECT_EQ(db(), before);
  ASSERT_EQ(::rmdir(file("torvn.sch.tmp").c_str()), 0);
  EXPECT_EQ(FindStateRequestHandler(21)(rec), 0u);
  EXPECT_EQ(SchedFindTaskByTag(tag), nullptr);
  SchedCloseTaskDatabase();
  ASSERT_EQ(open(), 0u);
  EXPECT_EQ(SchedUsedCount(), 0u);
}

// A FIFO, a folder or a device in place of the file: refused at once.
TEST_F(Scheduler, OnlyARegularFileIsTakenForTheDatabase) {
  for (mode_t kind : {S_IFIFO, S_IFCHR}) {
    const std::string path = file("torvn.sch");
    if (::mknod(path.c_str(), kind | 0600, kind == S_IFCHR ? makedev(1, 3) : 0) != 0) continue;
    EXPECT_EQ(open(), svcstatus::kTaskDbOpen) << kind;
    SchedCloseTaskDatabase();
    ::unlink(path.c_str());
  }
}

TEST_F(Scheduler, AllocationAndTypes) {
  ASSERT_EQ(open(), 0u);
  for (int i = 0; i < 64; ++i) ASSERT_NE(SchedAllocTask(), nullptr);
  EXPECT_EQ(SchedAllocTask(), nullptr);
  EXPECT_EQ(RegisterTaskType(5, runAndMaybeFinish, nullptr), 0);
  EXPECT_EQ(RegisterTaskType(0, nullptr, nullptr), 0);
  EXPECT_EQ(RegisterTaskType(0, runAndMaybeFinish, nullptr), 32);
  EXPECT_EQ(RegisterTaskType(40, runAndMaybeFinish, SchedCheckRunningTypeConflict), 40);
  EXPECT_EQ(RegisterTaskType(40, runAndMaybeFinish, SchedCheckRunningTypeConflict), 40);
  EXPECT_EQ(RegisterTaskType(40, runAndMaybeFinish, nullptr), 0);
  EXPECT_EQ(RegisterTaskType(0, runAndMaybeFinish, nullptr), 33);
  uint8_t index = 64;
  TaskSlot copy;
  EXPECT_EQ(SchedNextVisibleTask(&index, &copy), -1);
  uint8_t none = 0;
  EXPECT_EQ(SchedFindTaskByTag(0, &none), nullptr);
  EXPECT_EQ(none, 64);
}

TEST_F(Scheduler, AddRefusals) {
  ASSERT_EQ(open(), 0u);
  uint32_t status = 0;
  add(8, 0, 5, &status);  // no such type
  EXPECT_EQ(status, svcstatus::kTaskRefused);
  EXPECT_EQ(SchedUsedCount(), 0u);
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->boundToArray = 1;
  t->arrayNumber = 77;  // no such array
  EXPECT_EQ(SchedAddTask(t), svcstatus::kNotSupported);
  EXPECT_EQ(+t->state, kTaskPreparing);  // left for the caller
}

TEST_F(Scheduler, ConflictRules) {
  ASSERT_EQ(open(), 0u);
  struct Case {
    uint8_t type;
    bool firstRunning;
    bool secondRunNow;
    uint16_t secondArray;
    uint32_t expected;
  } cases[] = {
      {1, false, false, 5, svcstatus::kTaskRefused},  // rebuild while the first waits
      {1, true, false, 5, 0},                          // ... accepted while it runs
      {1, false, true, 5, 0},                          // run now while the first waits
      {1, true, true, 5, svcstatus::kTaskRefused},     // run now while it runs
      {1, false, false, 6, 0},                         // another array
      {3, true, false, 5, svcstatus::kTaskRefused},    // zero: any state
      {3, false, false, 6, 0},
      {2, true, false, 9, svcstatus::kTaskRefused},    // one running task of the type
      {2, false, false, 9, 0},
      {15, false, false, 9, svcstatus::kTaskRefused},  // same slot and adapter
      {16, false, false, 9, svcstatus::kTaskRefused},  // same device word, first waiting
      {16, true, false, 9, 0},
      {7, true, false, 9, svcstatus::kTaskRefused},    // spare test: a running one refuses all
      {7, true, true, 9, svcstatus::kTaskRefused},
      {7, false, false, 9, svcstatus::kTaskRefused},   // a waiting one all but run now
      {7, false, true, 9, 0},
  };
  for (const Case& c : cases) {
    SchedCloseTaskDatabase();
    ::unlink(file("torvn.sch").c_str());
    ASSERT_EQ(open(), 0u);
    TaskSlot* first = add(c.type, 0, 5);
    ASSERT_NE(first, nullptr) << int(c.type);
    if (c.firstRunning) first->state = kTaskRunning;
    TaskSlot* second = SchedAllocTask();
    second->type = c.type;
    second->arrayNumber = c.secondArray;
    if (c.secondRunNow) second->flags = kTaskRunNow;
    EXPECT_EQ(SchedAddTask(second), c.expected)
        << int(c.type) << " running " << c.firstRunning << " now " << c.secondRunNow << " array " << c.secondArray;
  }
}

TEST_F(Scheduler, SpareTestWindowsOnTheFakeClock) {
  struct Case {
    const char* schedule;
    std::time_t at;
    bool fires;
  } cases[] = {
      {"YES, D, 02:00", kTuesdayMidnight + 2 * 3600 - 1, false},
      {"YES, D, 02:00", kTuesdayMidnight + 2 * 3600, false},  // the window opens after 02:00:00
      {"YES, D, 02:00", kTuesdayMidnight + 2 * 3600 + 1, true},
      {"YES, D, 02:00", kTuesdayMidnight + 2 * 3600 + 299, true},
      {"YES, D, 02:00", kTuesdayMidnight + 2 * 3600 + 300, false},
      {"YES, W, 2, 03:30", kTuesdayMidnight + 3 * 3600 + 1800 + 60, true},  // Tuesday
      {"YES, W, 3, 03:30", kTuesdayMidnight + 3 * 3600 + 1800 + 60, false},
      {"YES, W, 2, 03:30", kTuesdayMidnight + 86400 * 7 + 3 * 3600 + 1800 + 60, true},
      {"yes,d,23:59", kTuesdayMidnight + 86400 - 30, true},
      {"YES, H", kTuesdayMidnight + 777, true},  // runs as soon as the database is open
  };
  for (const Case& c : cases) {
    SchedCloseTaskDatabase();
    clock().set(c.at);
    gRuns = 0;
    ASSERT_EQ(open(c.schedule), 0u) << c.schedule;
    RunDueTasks();
    EXPECT_EQ(gRuns, c.fires ? 1 : 0) << c.schedule << " at " << (c.at - kTuesdayMidnight);
  }
}

TEST_F(Scheduler, MonthlyWindow) {
  ASSERT_EQ(open(), 0u);
  TaskSlot* t = SchedAllocTask();
  t->type = kTaskTypeSpareTest;
  t->flags = kTaskNotStored | kTaskPeriodic | kTaskMonthly;
  t->monthDay = 15;
  t->calendarTime = 3600;
  ASSERT_EQ(SchedAddTask(t), 0u);
  clock().set(kTuesdayMidnight + 3600 + 10);  // the 14th
  RunDueTasks();
  EXPECT_EQ(gRuns, 0);
  clock().set(kTuesdayMidnight + 86400 + 3600 + 10);  // the 15th
  RunDueTasks();
  EXPECT_EQ(gRuns, 1);
  EXPECT_EQ(+t->period, 2419200u);
}

TEST_F(Scheduler, CalendarRules) {
  struct Case {
    uint32_t flags;
    uint32_t calendarTime;
    uint8_t weekday, monthDay;
    std::time_t at;
    bool fires;
  } cases[] = {
      {kTaskAtTimeCalendar, kTuesdayMidnight + 60, 0, 0, kTuesdayMidnight + 59, false},
      {kTaskAtTimeCalendar, kTuesdayMidnight + 60, 0, 0, kTuesdayMidnight + 60, true},
      {kTaskOnWeekday, 600, 2, 0, kTuesdayMidnight + 601, true},
      {kTaskOnWeekday, 600, 3, 0, kTuesdayMidnight + 601, false},
      {kTaskOnWeekday, 600, 2, 0, kTuesdayMidnight + 900, false},  // past the window
      {kTaskOnMonthDay, 600, 0, 14, kTuesdayMidnight + 700, true},
      {kTaskOnMonthDay, 600, 0, 15, kTuesdayMidnight + 700, false},
  };
  for (const Case& c : cases) {
    SchedCloseTaskDatabase();
    ::unlink(file("torvn.sch").c_str());
    ASSERT_EQ(open(), 0u);
    gRuns = 0;
    gFinish = false;
    TaskSlot* t = SchedAllocTask();
    t->type = 1;
    t->flags = kTaskCalendar | c.flags;
    t->calendarTime = c.calendarTime;
    t->weekday = c.weekday;
    t->monthDay = c.monthDay;
    ASSERT_EQ(SchedAddTask(t), 0u);
    clock().set(c.at);
    RunDueTasks();
    EXPECT_EQ(gRuns, c.fires ? 1 : 0) << std::hex << c.flags << std::dec << " at " << (c.at - kTuesdayMidnight);
    if (c.fires) {
      // While it runs, a calendar task is stored blank.
      TaskSlot rec;
      std::memcpy(&rec, db().data() + t->index * kTaskSlotBytes, sizeof rec);
      EXPECT_EQ(+rec.type, 0);
    }
  }
}

TEST_F(Scheduler, HourlySpareTestRunsAgainAfterItsPeriod) {
  clock().set(kTuesdayMidnight);
  ASSERT_EQ(open("YES, H"), 0u);
  EXPECT_EQ(gRuns, 1);
  TaskSlot* t = SchedSlot(0);
  EXPECT_EQ(+t->type, kTaskTypeSpareTest);
  EXPECT_EQ(+t->state, kTaskWaiting);
  clock().advance(3599 * 1000);
  RunDueTasks();
  EXPECT_EQ(gRuns, 1);
  clock().advance(2 * 1000);
  RunDueTasks();
  EXPECT_EQ(gRuns, 2);
  // Never written to the file.
  std::string raw = db();
  TaskSlot rec;
  std::memcpy(&rec, raw.data(), sizeof rec);
  EXPECT_EQ(+rec.type, 0);
}

// A periodic task runs once its period has passed since its last start,
// not a second later: over a minute a 5-second task runs twelve times, each
// five seconds after the one before, and an hourly one at 3,600 s.
TEST_F(Scheduler, APeriodicTaskRunsEveryPeriod) {
  clock().set(kTuesdayMidnight);
  ASSERT_EQ(open(), 0u);
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->flags = kTaskPeriodic | kTaskRunNow;
  t->period = 5;
  ASSERT_EQ(SchedAddTask(t), 0u);
  ASSERT_EQ(gRuns, 1);
  std::vector<int> runAt;
  for (int second = 1; second <= 60; ++second) {
    clock().advance(1000);
    const int before = gRuns;
    RunDueTasks();
    if (gRuns != before) runAt.push_back(second);
  }
  EXPECT_EQ(runAt, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));

  SchedFreeTask(t);
  SaveTaskDatabase(nullptr);
  SchedCloseTaskDatabase();
  gRuns = 0;
  ASSERT_EQ(open("YES, H"), 0u);
  ASSERT_EQ(gRuns, 1);
  clock().advance(3599 * 1000);
  RunDueTasks();
  EXPECT_EQ(gRuns, 1);
  clock().advance(1000);
  RunDueTasks();
  EXPECT_EQ(gRuns, 2);
}

TEST_F(Scheduler, UnfinishedPeriodicTaskWaitsForItsEnd) {
  clock().set(kTuesdayMidnight);
  gFinish = false;
  ASSERT_EQ(open("YES, H"), 0u);
  EXPECT_EQ(SchedSlot(0)->state, kTaskRunning);
  clock().advance(7200 * 1000);
  RunDueTasks();
  EXPECT_EQ(gRuns, 1);  // still running: not started twice
  SchedFinishTask(SchedSlot(0));
  RunDueTasks();
  EXPECT_EQ(gRuns, 2);
}

TEST_F(Scheduler, BadSpareSchedulesMakeNoTask) {
  for (const char* bad : {"YES", "YES, X", "YES, D, 2:00", "YES, D, 25:00", "YES, W, 9, 02:00", "YES, W"}) {
    SchedCloseTaskDatabase();
    ASSERT_EQ(open(bad), 0u);
    EXPECT_EQ(SchedUsedCount(), 0u) << bad;
  }
}

std::vector<uint32_t> gBusMessages;
uint32_t busListener(EventBusSubscriber* s) {
  gBusMessages.push_back(+s->event.messageNumber);
  return 0;
}

TEST_F(Scheduler, StaleArrayTasksAreAnnouncedAndDropped) {
  ASSERT_EQ(open(), 0u);
  testfamily::Install();
  EventBusSubscriber s;
  s.classFilter = 8;
  s.tag = EvtNewTag();
  s.callback = busListener;
  EventBusSubscribe(s);
  gBusMessages.clear();
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->arrayNumber = testfamily::kArrayId;
  t->boundToArray = 1;
  ASSERT_EQ(SchedAddTask(t), 0u);
  SchedDropStaleArrayTasks();
  EXPECT_EQ(SchedUsedCount(), 1u);  // the array is still there
  CfgGetArraySlot(testfamily::kSlot, 0)->identityWord = 1;  // now it is another array
  SchedDropStaleArrayTasks();
  EXPECT_EQ(SchedUsedCount(), 0u);
  EXPECT_EQ(gBusMessages, (std::vector<uint32_t>{kMsgStaleArrayTask}));
}

TEST_F(Scheduler, RearmWithoutFamiliesDropsArrayTasks) {
  ASSERT_EQ(open(), 0u);
  testfamily::Install();
  TaskSlot* t = SchedAllocTask();
  t->type = 1;
  t->arrayNumber = testfamily::kArrayId;
  t->boundToArray = 1;
  ASSERT_EQ(SchedAddTask(t), 0u);
  add(2, 0, 9);
  ObjNewGeneration();
  SchedRearmTasks();
  EXPECT_EQ(SchedUsedCount(), 2u);
  EXPECT_EQ(+t->stamp, ObjGenerationStamp());
  CfgSetInitialisedSlotCount(0);
  SchedRearmTasks();
  EXPECT_EQ(SchedUsedCount(), 1u);
}

TEST_F(Scheduler, VisibleTasksForTheJobList) {
  ASSERT_EQ(open(), 0u);
  testfamily::Install();
  add(2, 0, 1);   // not listed
  add(1, 0, 2);   // listed
  add(3, 0, 3);   // zero task: listed only while running or when the adapter says so
  std::vector<int> listed;
  auto list = [&] {
    listed.clear();
    uint8_t index = 0;
    TaskSlot copy;
    while (SchedNextVisibleTask(&index, &copy) == 0) listed.push_back(copy.type);
  };
  list();
  EXPECT_EQ(listed, (std::vector<int>{1}));
  CfgGetAdapter(0, 0)->listFlags = kAdapterListsZeroTasks;
  list();
  EXPECT_EQ(listed, (std::vector<int>{1, 3}));
}

}  // namespace
