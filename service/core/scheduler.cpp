/*
 * Keeps a fixed table of task slots in memory, decides which are due, runs them through a table of
 * task types and mirrors them into one file. A caller takes a slot with SchedAllocTask, fills it
 * in and hands it to SchedAddTask, which refuses it, runs it at once or leaves it waiting.
 * RunDueTasks first marks due slots and then starts them; SchedFinishTask ends a run by re-arming
 * or freeing the slot. Everything shares the one Scheduler object behind gS, without locks, so
 * calls must stay on one thread. SchedOpenTaskDatabase has to come before any other use of the
 * slots.
 */
#include "scheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "byte_fields.h"
#include "clock.h"
#include "config_records.h"
#include "event_bus.h"
#include "object_manager.h"
#include "service_log.h"
#include "service_status.h"
#include "stored_file.h"

namespace {

constexpr uint32_t kBlankMarker = 0x5A5A;
constexpr int kTypeTableSize = 64;
constexpr uint32_t kWindowSeconds = 300;
constexpr uint32_t kDaySeconds = 86400;
constexpr uint32_t kWeekSeconds = 604800;
constexpr uint32_t kMonthSeconds = 2419200;  // 28 days
constexpr uint32_t kHourSeconds = 3600;
constexpr mode_t kDbMode = 0600;

struct TaskTypeEntry {
  uint8_t type;
  TaskRunFn run;
  TaskCheckFn check;
};

// A slot's position is also its record number in the file. In types, type 0 marks an empty entry
// and lookup is a scan, while engineRun is indexed directly by type. used counts the slots that
// are not free, and interruptAfter is off at -1.
struct Scheduler {
  TaskSlot slots[kTaskSlotCount];
  TaskTypeEntry types[kTypeTableSize];
  TaskRunFn engineRun[kFirstDynamicTaskType];
  uint16_t used = 0;
  uint8_t nextDynamic = kFirstDynamicTaskType;
  std::string path;
  int interruptAfter = -1;
};

Scheduler* gS = new Scheduler();  // 1.4 MB: kept off the static data segment

bool isUsed(const TaskSlot& t) { return t.state != kTaskFree; }
bool isRunning(const TaskSlot& t) { return t.state == kTaskRunning; }
bool hasFlag(const TaskSlot& t, uint32_t f) { return (t.flags & f) != 0; }
bool notStored(const TaskSlot& t) { return t.type >= kFirstDynamicTaskType || hasFlag(t, kTaskNotStored); }
bool runNow(const TaskSlot& t) { return hasFlag(t, kTaskRunNow); }

// Freeing relies on zeroed bytes reading as kTaskFree. The index is put back because the memset
// wipes it and SchedAllocTask later reads it from the free slot.
void blank(TaskSlot* t, uint8_t index) {
  std::memset(t, 0, sizeof *t);
  t->index = index;
  bytes::putU32(t, 0, kBlankMarker);
}

// Looks the function up at run time, so an engine may bind or rebind it after the type table is
// filled. With nothing bound the run does nothing and returns 0.
uint32_t builtinRun(TaskSlot* task) {
  TaskRunFn fn = task->type < kFirstDynamicTaskType ? gS->engineRun[task->type] : nullptr;
  return fn != nullptr ? fn(task) : 0;
}

void fillBuiltinTypes() {
  static const TaskTypeEntry kBuiltin[] = {
      {1, builtinRun, SchedCheckArrayTaskConflict},   {2, builtinRun, SchedCheckRunningTypeConflict},
      {3, builtinRun, SchedCheckArrayTaskConflict},   {4, builtinRun, SchedCheckRunningTypeConflict},
      {5, builtinRun, SchedCheckRunningTypeConflict}, {6, builtinRun, SchedCheckArrayTaskConflict},
      {7, builtinRun, SchedCheckArrayTaskConflict},   {9, builtinRun, SchedCheckRunningTypeConflict},
      {13, builtinRun, SchedCheckRunningTypeConflict}, {15, builtinRun, SchedCheckSameTargetConflict},
      {16, builtinRun, SchedCheckDeviceTaskConflict}, {17, builtinRun, SchedCheckDeviceTaskConflict},
  };
  std::memset(gS->types, 0, sizeof gS->types);
  size_t n = 0;
  for (const TaskTypeEntry& e : kBuiltin) gS->types[n++] = e;
}

const TaskTypeEntry* typeEntry(uint8_t type) {
  for (const TaskTypeEntry& e : gS->types)
    if (e.type == type && type != 0) return &e;
  return nullptr;
}

// The other used slots of the new task's type.
template <typename Fn>
int anyOther(const TaskSlot* task, Fn conflicts) {
  for (const TaskSlot& t : gS->slots) {
    if (&t == task || !isUsed(t) || t.type != task->type) continue;
    if (conflicts(t)) return 1;
  }
  return 0;
}

// Waiting twin: refused unless run now; running twin: refused only with run now.
bool twinConflict(const TaskSlot& other, const TaskSlot& task) {
  return isRunning(other) ? runNow(task) : !runNow(task);
}

std::tm localOf(uint32_t now) { return clk::localTime(static_cast<std::time_t>(now)); }

// Here calendarTime is seconds since local midnight, and both ends are excluded: 7200 matches from
// 02:00:01 to 02:04:59. A due check has to happen inside that window or the day's run is missed.
bool inWindow(const TaskSlot& t, uint32_t now) {
  std::tm lt = localOf(now);
  uint32_t secs = static_cast<uint32_t>(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec);
  return secs > t.calendarTime && secs < t.calendarTime + kWindowSeconds;
}
bool onWeekday(const TaskSlot& t, uint32_t now) { return localOf(now).tm_wday == t.weekday; }
bool onMonthDay(const TaskSlot& t, uint32_t now) { return localOf(now).tm_mday == t.monthDay; }
uint32_t nowSeconds() { return static_cast<uint32_t>(clk::now()); }

void announceOverdueVerify(TaskSlot* t) {
  InternalEvent e{};
  InternalEventDetail d{};
  e.eventType = 10;
  e.subKind = t->type;
  d.familySlot = t->familySlot;
  d.eventCode = 42;
  e.severity = 2;
  e.postFlag = 1;
  EvtSetServiceSource(&e);
  e.messageNumber = kMsgVerifyOverdue;
  const ArrayRecord* a = CfgFindArray(t->familySlot, t->adapter, t->arrayNumber);
  EvtAddTextParameter(&e, a != nullptr ? a->name : "");
  EventBusPublish(e, &d);
}

// calendarTime has two meanings: with kTaskAtTimeCalendar it is an absolute time in seconds, with
// the weekday and month-day flags it is a time of day.
bool calendarDue(const TaskSlot& t, uint32_t now) {
  return (hasFlag(t, kTaskAtTimeCalendar) && now >= t.calendarTime) ||
         (hasFlag(t, kTaskOnWeekday) && onWeekday(t, now) && inWindow(t, now)) ||
         (hasFlag(t, kTaskOnMonthDay) && onMonthDay(t, now) && inWindow(t, now));
}

// A periodic task has two phases. In kTaskCalendarWait its calendar rule picks the first run, and
// a matching kRules row also sets the period; after that run it is kTaskWaiting and only nextRun
// counts.
bool periodicDue(TaskSlot* t, uint32_t now) {
  if (t->state == kTaskCalendarWait) {
    if (hasFlag(*t, kTaskAtTimePeriodic) && now >= t->calendarTime) return true;
    if (hasFlag(*t, kTaskOnWeekday) && onWeekday(*t, now) && inWindow(*t, now)) return true;
    struct Rule {
      uint32_t flag;
      bool (*day)(const TaskSlot&, uint32_t);
      uint32_t period;
    };
    static const Rule kRules[] = {
        {kTaskMonthly, onMonthDay, kMonthSeconds},
        {kTaskWeekly, onWeekday, kWeekSeconds},
        {kTaskDaily, nullptr, kDaySeconds},
    };
    for (const Rule& r : kRules) {
      if (hasFlag(*t, r.flag) && (r.day == nullptr || r.day(*t, now)) && inWindow(*t, now)) {
        t->period = r.period;
        return true;
      }
    }
    return false;
  }
  // Due once its next run time has come: the clock counts whole seconds,
  // and a task that waited for the second after it would run every period
  // plus one second (a 5-second poll every 6 s).
  return t->state == kTaskWaiting && now >= t->nextRun;
}

bool evaluate(TaskSlot* t) {
  // A type 6 task still running when its next run falls due is reported, not started twice. Moving
  // nextRun on by one period keeps the same missed run from being announced on every pass.
  if (isRunning(*t) && t->type == 6 && hasFlag(*t, kTaskPeriodic) && t->nextRun < nowSeconds()) {
    t->nextRun += t->period;
    announceOverdueVerify(t);
  }
  if (t->state == kTaskFree || t->state == kTaskRunning || t->state == kTaskHeld) return false;
  if (runNow(*t)) {
    // A periodic task uses up its run-now request here; left set, the flag would make it due again
    // on each pass. A one-time task keeps the flag, which also keeps it out of the file.
    if (hasFlag(*t, kTaskPeriodic)) t->flags &= ~static_cast<uint32_t>(kTaskRunNow);
    return true;
  }
  if (hasFlag(*t, kTaskCalendar) && calendarDue(*t, nowSeconds())) return true;
  if (!hasFlag(*t, kTaskPeriodic)) return false;
  return periodicDue(t, nowSeconds());
}

// Two running sums modulo 255 over everything after the first four bytes, kept in 1..255 so that
// 255 stands for zero. The check bytes bring both sums back to 255 in TaskRecordVerify. With c0 =
// 10 and c1 = 20, k is 225: adding 225 gives 235 and 255, then adding 20 gives 255 and 255.
void checksumInto(uint8_t* record) {
  uint32_t c0 = 255, c1 = 255;
  for (size_t i = 4; i < kTaskSlotBytes; ++i) {
    c0 += record[i];
    if (c0 > 255) c0 -= 255;
    c1 += c0;
    if (c1 > 255) c1 -= 255;
  }
  int k = 255 - static_cast<int>(c0) - static_cast<int>(c1);
  if (k <= 0) k += 255;
  record[0] = static_cast<uint8_t>(k);
  record[1] = static_cast<uint8_t>(c1);
  record[2] = 0;
  record[3] = 0;
}

// A short write counts as a failure, so a full disk cannot pass for a complete record.
bool writeFull(int fd, const void* buf, size_t n) { return ::write(fd, buf, n) == static_cast<ssize_t>(n); }

std::string tempPath() { return gS->path + ".tmp"; }

// Writes all 64 records into a new file and puts it in place by rename, so a
// save cut short leaves the previous file whole.
uint32_t writeDatabase(bool allBlank) {
  const std::string tmp = tempPath();
  int fd = storedfile::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kDbMode);
  if (fd < 0) return svcstatus::kTaskDbOpen;
  ::fchmod(fd, kDbMode);
  static TaskSlot blankRecord;
  std::memset(&blankRecord, 0, sizeof blankRecord);
  checksumInto(reinterpret_cast<uint8_t*>(&blankRecord));
  bool ok = true;
  for (int n = 0; n < kTaskSlotCount && ok; ++n) {
    // Leaves the partial temporary file behind and reports success, as nobody would hear of a real
    // kill. The counter switches itself off, so one save is affected.
    if (gS->interruptAfter >= 0 && n >= gS->interruptAfter) {
      gS->interruptAfter = -1;
      ::close(fd);
      return svcstatus::kOk;  // the process "died" here: no rename
    }
    TaskSlot& t = gS->slots[n];
    // A slot that must not survive a restart still takes up its record, as blank, because record n
    // always belongs to slot n. Run-now tasks and calendar tasks already under way are left out so
    // that a restart does not load them again.
    bool asBlank = allBlank || !isUsed(t) || notStored(t) || runNow(t) ||
                   (isRunning(t) && hasFlag(t, kTaskCalendar));
    if (asBlank) {
      ok = writeFull(fd, &blankRecord, sizeof blankRecord);
    } else {
      TaskRecordChecksum(&t);
      ok = writeFull(fd, &t, sizeof t);
    }
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at incomplete contents.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), gS->path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return svcstatus::kTaskDbCreate;  // the previous file stays whole
  }
  return svcstatus::kOk;
}

void clearAllSlots() {
  for (int n = 0; n < kTaskSlotCount; ++n) blank(&gS->slots[n], static_cast<uint8_t>(n));
  gS->used = 0;
}

void publishStaleTask(const TaskSlot& t) {
  InternalEvent e{};
  InternalEventDetail d{};
  e.eventType = 8;
  e.subKind = t.type;
  d.eventCode = 34;
  d.detailWord = t.tag;
  e.severity = 3;
  e.postFlag = 1;
  EvtSetServiceSource(&e);
  e.messageNumber = kMsgStaleArrayTask;
  EventBusPublish(e, &d);
}

// Compares the identity word and not the array number, since a discovery may renumber an array
// that still exists.
bool arrayStillThere(const TaskSlot& t) {
  const FamilySlotRecord* s = CfgSlot(t.familySlot);
  if (s == nullptr) return false;
  for (uint32_t i = 0; i < s->arrayCount; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(t.familySlot, i);
    if (a != nullptr && a->adapter == t.adapter && a->identityWord == t.arrayIdentity) return true;
  }
  return false;
}

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}
const char* afterComma(const char* p) {
  p = std::strchr(p, ',');
  return p != nullptr ? skipBlanks(p + 1) : nullptr;
}
// Expects two digits, any one separator and two digits: "02:30" gives 9000, "24:00" is refused.
// The tests run left to right and stop at a terminator, so a short string is not read past its
// end. Text after the minutes is ignored.
bool readTime(const char* p, uint32_t* seconds) {
  if (p == nullptr || !std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1])) ||
      p[2] == '\0' || !std::isdigit(static_cast<unsigned char>(p[3])) || !std::isdigit(static_cast<unsigned char>(p[4])))
    return false;
  uint32_t h = static_cast<uint32_t>((p[0] - '0') * 10 + (p[1] - '0'));
  uint32_t m = static_cast<uint32_t>((p[3] - '0') * 10 + (p[4] - '0'));
  if (h > 23 || m > 59) return false;
  *seconds = h * 3600 + m * 60;
  return true;
}

}  // namespace

void TaskRecordChecksum(TaskSlot* record) { checksumInto(reinterpret_cast<uint8_t*>(record)); }

// Feeds the two check bytes in after the data, in the order r[0], r[1]; swapping them would break
// the match. Bytes 2 and 3 are not covered.
bool TaskRecordVerify(const TaskSlot& record) {
  const uint8_t* r = reinterpret_cast<const uint8_t*>(&record);
  uint32_t c0 = 255, c1 = 255;
  auto step = [&](uint8_t b) {
    c0 += b;
    if (c0 > 255) c0 -= 255;
    c1 += c0;
    if (c1 > 255) c1 -= 255;
  };
  for (size_t i = 4; i < kTaskSlotBytes; ++i) step(r[i]);
  step(r[0]);
  step(r[1]);
  return c0 == 255 && c1 == 255;
}

uint32_t SchedOpenTaskDatabase(const std::string& directory, const char* spareSchedule) {
  gS->path = directory + "torvn.sch";
  // The order matters: blanking gives each slot its index, the load then fills the slots, and the
  // spare test comes last because it needs a free slot and a filled type table. A schedule that
  // cannot be parsed does not fail the start.
  clearAllSlots();
  fillBuiltinTypes();
  gS->nextDynamic = kFirstDynamicTaskType;
  uint32_t status = LoadTaskDatabase();
  if (status != svcstatus::kOk) return status;
  if (spareSchedule != nullptr) ParseTestAllSparesSchedule(spareSchedule);
  return svcstatus::kOk;
}

void SchedCloseTaskDatabase() {
  clearAllSlots();
  std::memset(gS->types, 0, sizeof gS->types);
  std::memset(gS->engineRun, 0, sizeof gS->engineRun);
  gS->nextDynamic = kFirstDynamicTaskType;
  gS->interruptAfter = -1;
}

// Type 0 asks for the next free dynamic number, so the first such call after opening returns 32.
// Numbers 1 to 31 are reserved for the built-in types and refused. Registering an existing type
// again succeeds only with the same two functions; 0 means failure.
uint8_t RegisterTaskType(uint8_t type, TaskRunFn run, TaskCheckFn check) {
  if (run == nullptr || (type >= 1 && type < kFirstDynamicTaskType)) return 0;
  if (type >= kFirstDynamicTaskType) {
    if (const TaskTypeEntry* e = typeEntry(type)) return e->run == run && e->check == check ? type : 0;
  } else {
    if (gS->nextDynamic > kLastTaskType) return 0;
    type = gS->nextDynamic++;
  }
  for (int i = 0; i < kTypeTableSize; ++i) {
    if (gS->types[i].type != 0) continue;
    gS->types[i] = {type, run, check};
    if (i + 1 < kTypeTableSize) gS->types[i + 1] = {0, nullptr, nullptr};
    return type;
  }
  return 0;
}

void SchedSetEngineRunFunction(uint8_t type, TaskRunFn run) {
  if (type < kFirstDynamicTaskType) gS->engineRun[type] = run;
}

// kTaskPreparing claims the slot, so a second allocation cannot return it while the caller is
// filling it in. Returns null when all slots are taken.
TaskSlot* SchedAllocTask() {
  for (TaskSlot& t : gS->slots) {
    if (isUsed(t)) continue;
    uint8_t index = t.index;
    blank(&t, index);
    bytes::putU32(&t, 0, 0);
    t.tag = EvtNewTag();
    t.state = kTaskPreparing;
    ++gS->used;
    return &t;
  }
  return nullptr;
}

// kTaskNoCheck covers both a type without a check function and a check that found a conflict.
uint32_t SchedCheckTaskType(TaskSlot* task) {
  const TaskTypeEntry* e = typeEntry(task->type);
  if (e == nullptr) return svcstatus::kTaskTypeUnknown;
  if (e->check == nullptr || e->check(task) != 0) return svcstatus::kTaskNoCheck;
  return svcstatus::kOk;
}

// On kTaskRefused the slot has already been freed, so the caller must not use the pointer again.
uint32_t SchedAddTask(TaskSlot* task) {
  const ArrayRecord* a = CfgFindArray(task->familySlot, task->adapter, task->arrayNumber);
  if (task->boundToArray == 1) {
    if (a == nullptr) return svcstatus::kNotSupported;
    task->arrayIdentity = a->identityWord;
  }
  if (notStored(*task)) {
    if (runNow(*task)) {
      // This starts every due task, not just the new one, and the new one may already have
      // finished and been freed on return.
      RunDueTasks();
      return svcstatus::kOk;
    }
    if (task->type == kTaskTypeSpareTest && SchedCheckTaskType(task) != svcstatus::kOk) {
      SchedFreeTask(task);
      return svcstatus::kTaskRefused;
    }
    task->state = kTaskCalendarWait;
    return svcstatus::kOk;
  }
  if (SchedCheckTaskType(task) != svcstatus::kOk) {
    SchedFreeTask(task);
    return svcstatus::kTaskRefused;
  }
  if (runNow(*task)) {
    RunDueTasks();
    return svcstatus::kOk;
  }
  task->state = kTaskCalendarWait;
  SaveTaskDatabase(task);
  return svcstatus::kOk;
}

// Freeing a slot twice leaves the count right, because only a used slot lowers it.
void SchedFreeTask(TaskSlot* task) {
  if (task == nullptr) return;
  if (isUsed(*task) && gS->used > 0) --gS->used;
  blank(task, task->index);
}

uint32_t SchedDeleteTask(TaskSlot* task) {
  // The copy is needed twice: the type and flags are gone once the slot is blanked, and a failed
  // write puts the whole task back, tag included.
  const TaskSlot kept = *task;
  SchedFreeTask(task);
  if (notStored(kept)) return svcstatus::kOk;  // the file never held it
  if (writeDatabase(false) == svcstatus::kOk) return svcstatus::kOk;
  // The file still holds the task, so memory keeps it too.
  *task = kept;
  ++gS->used;
  return svcstatus::kTaskDbOpen;
}

// A periodic task stays in its slot and waits for nextRun, which RunDueTasks sets when the run
// starts. A freed slot has type 0 and no flags, so the save below still goes ahead and removes its
// record from the file.
void SchedFinishTask(TaskSlot* task) {
  task->result = 8;
  if (hasFlag(*task, kTaskPeriodic)) task->state = kTaskWaiting;
  else SchedFreeTask(task);
  SaveTaskDatabase(task);
}

void EvaluateDueTasks() {
  for (TaskSlot& t : gS->slots)
    if (evaluate(&t)) t.state = kTaskDue;
}

void RunDueTasks() {
  EvaluateDueTasks();
  // Read once, so tasks started in the same pass count their periods from the same second, however
  // long the earlier ones take.
  const uint32_t now = nowSeconds();
  for (int i = 0; i < kTaskSlotCount; ++i) {
    TaskSlot& t = gS->slots[i];
    if (t.state != kTaskDue) continue;
    // Set before the call: a run function that adds a run-now task comes back into this function,
    // and the slot must no longer look due.
    t.state = kTaskRunning;
    const TaskTypeEntry* e = typeEntry(t.type);
    if (e == nullptr) continue;  // stays running; nothing can end it but a free
    e->run(&t);
    // The run function may have finished and freed the task. The slot's flags are then zero, and
    // both saves are skipped.
    if (hasFlag(t, kTaskCalendar)) SaveTaskDatabase(&t);
    if (hasFlag(t, kTaskPeriodic)) {
      t.lastStart = now;
      // The period counts from the start of the run, not its end: started at 1000 with a period of
      // 5, the task is due again at 1005.
      t.nextRun = now + t.period;
      SaveTaskDatabase(&t);
    }
  }
}

uint32_t SaveTaskDatabase(const TaskSlot* task) {
  // A change to a task the file never holds needs no write; a null task forces one.
  if (task != nullptr && notStored(*task)) return svcstatus::kOk;
  if (gS->path.empty()) return svcstatus::kTaskDbOpen;
  // A failed write is not reported: only a file that cannot be opened.
  uint32_t status = writeDatabase(false);
  return status == svcstatus::kTaskDbOpen ? status : svcstatus::kOk;
}

uint32_t SchedCreateTaskDatabase() {
  struct stat st {};
  // A file with contents is left alone, so a caller that wants a fresh one has to remove the old
  // one first.
  if (::stat(gS->path.c_str(), &st) == 0 && st.st_size > 0) return svcstatus::kOk;
  clearAllSlots();
  return writeDatabase(true);
}

uint32_t LoadTaskDatabase() {
  ::unlink(tempPath().c_str());  // what a cut-short save left behind
  if (storedfile::kindOf(gS->path) == storedfile::Kind::Missing) {
    SchedLogMessage(kMsgTaskDbCreated);
    return SchedCreateTaskDatabase();
  }
  // A FIFO, a folder or a device in its place cannot be read or written.
  int fd = storedfile::open(gS->path, O_RDWR | O_NOFOLLOW);
  if (fd < 0) return svcstatus::kTaskDbOpen;
  gS->used = 0;
  for (int n = 0; n < kTaskSlotCount; ++n) {
    TaskSlot& t = gS->slots[n];
    ssize_t got = ::read(fd, &t, sizeof t);
    // A file ending exactly between two records is accepted: the remaining slots become blank. An
    // empty file thus gives an empty table.
    if (got == 0) {
      blank(&t, static_cast<uint8_t>(n));
      for (int rest = n + 1; rest < kTaskSlotCount; ++rest) blank(&gS->slots[rest], static_cast<uint8_t>(rest));
      break;
    }
    if (got < 0) {
      ::close(fd);
      clearAllSlots();
      return svcstatus::kTaskDbRead;
    }
    // One bad or cut-off record discards the whole file, including the good records before it. The
    // unlink must come before SchedCreateTaskDatabase, which would otherwise keep the damaged
    // file. The start then goes on with an empty table.
    if (got != static_cast<ssize_t>(sizeof t) || !TaskRecordVerify(t)) {
      ::close(fd);
      ::unlink(gS->path.c_str());
      clearAllSlots();
      SchedLogMessage(kMsgTaskDbDamaged);
      SchedCreateTaskDatabase();
      return svcstatus::kOk;
    }
    t.mark = 0;
    if (!isUsed(t)) {
      blank(&t, static_cast<uint8_t>(n));
      continue;
    }
    // The process that was running it is gone, so the task waits for its stored nextRun instead of
    // staying stuck as running.
    if (hasFlag(t, kTaskPeriodic) && isRunning(t)) t.state = kTaskWaiting;
    t.index = static_cast<uint8_t>(n);
    // Tags are handed out anew on each load, so a tag remembered from before a restart does not
    // identify the task.
    t.tag = EvtNewTag();
    ++gS->used;
  }
  ::close(fd);
  return svcstatus::kOk;
}

// index is a cursor: start at 0 and pass it back unchanged. After slot 5 is returned it holds 6,
// after the last slot 64, which ends the walk with -1. Types not named in the switch are passed
// over.
int SchedNextVisibleTask(uint8_t* index, TaskSlot* copy) {
  if (*index > kLastTaskType) return -1;
  for (int i = *index; i < kTaskSlotCount; ++i) {
    const TaskSlot& t = gS->slots[i];
    if (!isUsed(t)) continue;
    bool listed = false;
    switch (t.type) {
      case 1: case 4: case 6: case 7: case 13: case 15: case 16: case 17:
        listed = true;
        break;
      case 3: {
        const AdapterRecord* a = CfgGetAdapter(t.familySlot, t.adapter);
        listed = isRunning(t) || (a != nullptr && (a->listFlags & kAdapterListsZeroTasks) != 0);
        break;
      }
      default:
        break;
    }
    if (!listed) continue;
    std::memcpy(copy, &t, sizeof t);
    *index = static_cast<uint8_t>(i + 1);
    return 0;
  }
  return -1;
}

// When nothing is found, index receives kTaskSlotCount, one past the last slot. Tag 0 is refused
// because the searches that return a tag use it for "none".
TaskSlot* SchedFindTaskByTag(uint32_t tag, uint8_t* index) {
  if (index != nullptr) *index = kTaskSlotCount;
  if (tag == 0) return nullptr;
  for (int i = 0; i < kTaskSlotCount; ++i) {
    if (isUsed(gS->slots[i]) && gS->slots[i].tag == tag) {
      if (index != nullptr) *index = static_cast<uint8_t>(i);
      return &gS->slots[i];
    }
  }
  return nullptr;
}

uint32_t SchedFindRunningTask(uint8_t type, uint8_t familySlot, uint8_t adapter, uint16_t arrayNumber) {
  for (const TaskSlot& t : gS->slots)
    if (isRunning(t) && t.type == type && t.familySlot == familySlot && t.adapter == adapter &&
        t.arrayNumber == arrayNumber)
      return t.tag;
  return 0;
}

uint32_t SchedFindRunningDeviceTask(uint8_t type, uint8_t familySlot, uint32_t deviceWord) {
  if (type != 16 && type != 17) return 0;
  for (const TaskSlot& t : gS->slots) {
    if (!isRunning(t) || t.type != type || t.familySlot != familySlot) continue;
    // The lowest byte is left out of the comparison, so 0x01020300 and 0x01020305 name the same
    // device here.
    if ((bytes::getU32(&t, kTaskDeviceWordOffset) & ~0xffu) == (deviceWord & ~0xffu)) return t.tag;
  }
  return 0;
}

uint32_t SchedFindTaskOfType(uint8_t type, uint8_t familySlot, uint8_t arrayNumber) {
  for (const TaskSlot& t : gS->slots)
    if (isUsed(t) && t.type == type && t.familySlot == familySlot && t.arrayNumber == arrayNumber) return t.tag;
  return 0;
}

TaskSlot* SchedFindArrayTask(uint8_t familySlot, uint8_t adapter, uint32_t identity, uint8_t* index) {
  if (index != nullptr) *index = kTaskSlotCount;
  for (int i = 0; i < kTaskSlotCount; ++i) {
    TaskSlot& t = gS->slots[i];
    if (isUsed(t) && t.boundToArray == 1 && t.familySlot == familySlot && t.adapter == adapter &&
        t.arrayIdentity == identity) {
      if (index != nullptr) *index = static_cast<uint8_t>(i);
      return &t;
    }
  }
  return nullptr;
}

void SchedMarkTaskDue(TaskSlot* task) { task->state = kTaskDue; }

void SchedStampGeneration() {
  const uint32_t stamp = ObjGenerationStamp();
  for (TaskSlot& t : gS->slots)
    if (isUsed(t)) t.stamp = stamp;
}

// A task names its array by the array's id; after a discovery has given the
// array in that slot a new one, the task follows it.
void SchedRelinkArrayTasks(uint8_t familySlot, uint16_t arraySlotIndex) {
  const ArrayRecord* a = CfgGetArraySlot(familySlot, arraySlotIndex);
  if (a == nullptr) return;
  for (TaskSlot& t : gS->slots)
    if (isUsed(t) && t.boundToArray == 1 && t.familySlot == familySlot && t.adapter == a->adapter &&
        t.arrayIdentity == a->identityWord)
      t.arrayNumber = a->arrayId;
}

void SchedDropStaleArrayTasks() {
  for (TaskSlot& t : gS->slots) {
    if (!isUsed(t) || t.boundToArray != 1) continue;
    const FamilySlotRecord* s = CfgSlot(t.familySlot);
    // A discovery that did not read all of the controller is no proof that
    // an array it did not see is gone.
    if (s != nullptr && s->state == kSlotPresent && (s->ready != 1 || s->partial != 0)) continue;
    if (!arrayStillThere(t)) {
      // Published before the free, because the event takes its type and tag from the slot.
      publishStaleTask(t);
      SchedFreeTask(&t);
    }
    // Reached for a freed slot as well: it no longer counts as not stored, so this save is what
    // takes the stale task out of the file.
    t.stamp = ObjGenerationStamp();
    SaveTaskDatabase(&t);
  }
}

void SchedRearmTasks() {
  for (TaskSlot& t : gS->slots) {
    if (!isUsed(t)) continue;
    // With no initialised slot at all, no array can exist for a bound task. Other tasks only get
    // the current stamp.
    if (CfgInitialisedSlotCount() == 0 && t.boundToArray == 1) {
      SchedFreeTask(&t);
      SaveTaskDatabase(&t);
    } else {
      t.stamp = ObjGenerationStamp();
    }
  }
}

// The schedule follows the first comma: "YES, H" runs now and then hourly, "YES, D, 02:30" daily,
// and "YES, W, 3, 02:30" on weekday 3, counted from Sunday as 0. Returns 0 when the task was
// added; bad text frees the slot and returns 1.
int ParseTestAllSparesSchedule(const std::string& value) {
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return 1;
  t->type = kTaskTypeSpareTest;
  const char* p = afterComma(value.c_str());
  char letter = p != nullptr ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : '\0';
  bool ok = true;
  uint32_t seconds = 0;
  switch (letter) {
    case 'D':
      t->flags = kTaskNotStored | kTaskPeriodic | kTaskDaily;
      ok = readTime(afterComma(p), &seconds);
      break;
    case 'H':
      t->flags = kTaskNotStored | kTaskAtTimePeriodic | kTaskRunNow | kTaskPeriodic;
      t->period = kHourSeconds;
      break;
    case 'W': {
      t->flags = kTaskNotStored | kTaskPeriodic | kTaskWeekly;
      const char* q = afterComma(p);
      ok = q != nullptr && std::isdigit(static_cast<unsigned char>(*q)) && *q <= '6';
      if (ok) {
        t->weekday = static_cast<uint8_t>(std::atoi(q));
        // Checking q[1] first keeps q + 2 inside the string. For "3, 02:30" it steps over the
        // digit and the comma.
        ok = q[1] != '\0' && readTime(skipBlanks(q + 2), &seconds);
      }
      break;
    }
    default:
      ok = false;
      break;
  }
  if (!ok) {
    SchedFreeTask(t);
    return 1;
  }
  t->calendarTime = seconds;
  return SchedAddTask(t) == svcstatus::kOk ? 0 : 1;
}

int SchedCheckArrayTaskConflict(TaskSlot* task) {
  switch (task->type) {
    case 3:
      return anyOther(task, [&](const TaskSlot& o) {
        return o.familySlot == task->familySlot && o.arrayNumber == task->arrayNumber;
      });
    case kTaskTypeSpareTest:
      // One spare test at a time: a running one refuses every other; a
      // waiting one refuses all but a run-now request.
      return anyOther(task, [&](const TaskSlot& o) { return isRunning(o) || !runNow(*task); });
    default:
      return anyOther(task, [&](const TaskSlot& o) {
        return o.familySlot == task->familySlot && o.arrayNumber == task->arrayNumber && twinConflict(o, *task);
      });
  }
}

// Waiting tasks do not count here, only running ones. One running task blocks its type everywhere,
// except for type 13, where it blocks only the same adapter.
int SchedCheckRunningTypeConflict(TaskSlot* task) {
  return anyOther(task, [&](const TaskSlot& o) {
    if (!isRunning(o)) return false;
    return task->type != 13 || (o.familySlot == task->familySlot && o.adapter == task->adapter);
  });
}

// Any used slot counts, running or not, so a target holds at most one such task and run-now does
// not get round it.
int SchedCheckSameTargetConflict(TaskSlot* task) {
  return anyOther(task, [&](const TaskSlot& o) { return o.familySlot == task->familySlot && o.adapter == task->adapter; });
}

int SchedCheckDeviceTaskConflict(TaskSlot* task) {
  const uint32_t word = bytes::getU32(task, kTaskDeviceWordOffset);
  return anyOther(task, [&](const TaskSlot& o) {
    return bytes::getU32(&o, kTaskDeviceWordOffset) == word && twinConflict(o, *task);
  });
}

TaskSlot* SchedSlot(int index) { return index >= 0 && index < kTaskSlotCount ? &gS->slots[index] : nullptr; }
uint16_t SchedUsedCount() { return gS->used; }
void SchedInterruptNextSaveAfter(int records) { gS->interruptAfter = records; }
