// The service's scheduled jobs: submitting, listing, reading, aborting,
// deleting, re-prioritizing and rescheduling them, their progress, and the
// tasks of the model made from the job list.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "byte_fields.h"
#include "channel.h"
#include "clock.h"
#include "controller.h"
#include "device.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "managed-object.h"
#include "tvm-attachments.h"
#include "tvm-connection.h"

namespace {

using bytes::getU16;
using bytes::getU32;
using bytes::putU16;
using bytes::putU32;

using namespace zelp;
// The member indices are 4 bytes each and sit between the arguments and the count field, so this
// is how many fit before they would run into the count.
constexpr size_t kMaxJobMembers = (jobreq::kCount - jobreq::kArguments) / 4;
constexpr uint8_t kRunning = 5;
// A changing configuration makes the walk start again, a few times at most.
constexpr int kMaxJobWalks = 3;

constexpr uint32_t kDaySeconds = 86400;
constexpr uint32_t kWeekSeconds = 604800;

// Indexed by the job type byte, 0 to 17. The listing checks type < 18 before it reads here, so a
// new entry needs that bound raised too.
const char* const kTypeNames[] = {
    "            ", "RECONSTRUCT ", "FORMAT      ", "INITIALIZE  ", "FORCESPARE  ", "CONVERT     ",
    "VERIFY      ", "TEST SPARES ", "MSG_POLL    ", "CREATE_ARRAY", "DELETE      ", "PAUSE_WDOG  ",
    "BLINK_WDOG  ", "EXPAND CAP. ", "RESUME EXP  ", "RECON BATT  ", "SCRUB DEV   ", "FORMAT DEV  ",
};
// Indexed by job status. Entry 9 is the blank that loadActivitiesOnce uses for a status above 8.
const char* const kStatusTexts[] = {
    "               ", "               ", "               ", "IN WAIT QUEUE  ", "READY          ",
    "RUNNING        ", "IN WAIT QUEUE  ", "IN WAIT QUEUE  ", "COMPLETE       ", "               ",
};
const char* const kScheduleTexts[] = {"         ", "IMMEDIATE", "RUN ONCE ", "HOURLY   ",
                                      "DAILY    ", "WEEKLY   ", "MONTHLY  ", "CUSTOM   "};
// Indexed by priority / 8: priority 8 gives entry 1 (HIGH), 32 gives entry 4 (MEDIUM) and 64 gives
// entry 8 (LOW).
const char* const kPriorityTexts[] = {"       ", "HIGH   ", "       ", "       ", "MEDIUM ",
                                      "       ", "       ", "       ", "LOW    "};
constexpr const char kBlankPriority[] = "       ";

// Schedule kinds, by the first bit of the schedule word found.
struct ScheduleBit {
  uint32_t bit;
  int kind;
};
// The order decides when several bits are set: a word of 0x810 holds both 0x800 and 0x10 and gives
// kind 1, not 4. The kinds index kScheduleTexts.
const ScheduleBit kScheduleBits[] = {{0x800, 1}, {0x40, 2}, {0x8, 3}, {0x10, 4}, {0x20, 5}, {0x20000, 6}, {0x40000, 7}};
constexpr int kDaily = 4;
constexpr int kWeekly = 5;

// Selects which component query finds the job's owner, and whether logical devices or the devices
// on channels are searched. None puts the task on the system without a query.
enum class Side { None, Logical, Physical };

// What a job type becomes in the model.
struct JobKind {
  uint32_t text;        // the task's text resource
  Side side;
  const char* name;     // the owner's name when the job has none
  bool abort;           // on the system and logical devices
  bool priorityChange;
};

// Maps a job type to its task text, the side its owner is on and the rights of the task. The job
// record is needed as well because types 6 and 16 choose their text by a flag in it. A type
// without a case, such as 4, gets text 0 and the name UNKNOWN and ends up on the system.
JobKind kindOf(uint8_t type, const uint8_t* job) {
  switch (type) {
    case 1: return {402, Side::Logical, nullptr, true, true};
    case 3: return {403, Side::Logical, nullptr, true, true};
    case 6: return {job[jobrec::kRepairFlag] == 0 ? 400u : 404u, Side::Logical, nullptr, true, true};
    case 16: return {getU16(job, jobrec::kScrubFlag) == 0 ? 500u : 501u, Side::Physical, nullptr, true, true};
    case 17: return {502, Side::Physical, nullptr, true, true};
    case 2: return {503, Side::Physical, nullptr, true, true};
    case 13: return {406, Side::Logical, nullptr, false, true};
    case 7: return {1, Side::None, "       ", false, false};
    case 15: return {100, Side::None, nullptr, true, true};
    default: return {0, Side::None, "UNKNOWN", true, true};
  }
}

// Returns 0 when no known bit is set, which selects the blank schedule text.
int scheduleKind(uint32_t word) {
  for (const ScheduleBit& b : kScheduleBits) {
    if ((word & b.bit) != 0) return b.kind;
  }
  return 0;
}

// When a job starts next, from its time of day (and weekday).
uint32_t nextStart(const uint8_t* job, int kind) {
  const std::time_t now = clk::now();
  const std::tm local = clk::localTime(now);
  // Seconds since local midnight, leaving out the seconds of the current minute: 10:00:45 gives
  // 36000.
  const int64_t d = local.tm_hour * 3600 + local.tm_min * 60;
  // Signed 64-bit values keep the differences below from wrapping when the start time is earlier
  // than the present time.
  const int64_t t = getU32(job, jobrec::kTimeOfDay);
  // Both branches give today's occurrence of the time of day, which may already be past. At 10:00
  // with a start of 09:00, d is 36000 and t is 32400, so next is an hour ago; for a daily job the
  // next line adds 86400 and makes it tomorrow at 09:00.
  int64_t next = d < t ? now + (t - d) : now - (d - t);
  if (kind == kDaily && d >= t) next += kDaySeconds;
  // Moves today's occurrence to the job's weekday. With today 3 and day 1 it adds 7 - (3 - 1) = 5
  // days; with day 5 it adds 2. On the same weekday a whole week is added once the time has come,
  // otherwise the start stays today.
  if (kind == kWeekly) {
    const int today = local.tm_wday, day = job[jobrec::kWeekday];
    if (day == today && t <= d) next += kWeekSeconds;
    else if (day > today) next += static_cast<int64_t>(day - today) * kDaySeconds;
    else if (day < today) next += static_cast<int64_t>(7 - (today - day)) * kDaySeconds;
  }
  return static_cast<uint32_t>(next);
}

// Only 8 and 64 are told apart; any other value, 0 and 32 included, becomes medium.
KEST_TASK_PRIORITY taskPriority(uint8_t priority) {
  if (priority == 8) return KEST_PRIORITY_HIGH;
  if (priority == 64) return KEST_PRIORITY_LOW;
  return KEST_PRIORITY_MEDIUM;
}

// Rights are only taken away here: a true flag leaves the task as its constructor made it.
void applyRights(KestTask_C* task, const JobKind& k) {
  if (!k.abort) task->ClrCanAbort();
  if (!k.priorityChange) task->ClrCanChangePriority();
}

}  // namespace

// Completes and sends the request in m_jobRequest. Callers must write their type's arguments into
// that buffer first, because this fills in only the common fields and does not clear the rest. A
// startTime of 0 means start now, and the start field is then left untouched.
bool TVMConnection::submitJob(uint8_t type, uint8_t priority, uint32_t target, uint32_t startTime) {
  m_jobRequest[jobreq::kType] = type;
  m_jobRequest[jobreq::kPriority] = priority;
  putU32(m_jobRequest, jobreq::kSchedule, startTime == 0 ? jobreq::kStartNow : jobreq::kStartAtTime);
  if (startTime != 0) putU32(m_jobRequest, jobreq::kStart, startTime);
  putU32(m_jobRequest, jobreq::kStamp, m_timestamp.stamp);
  putU32(m_jobRequest, jobreq::kTarget, target);
  return traced("tvmSubmitJob", [&] { return tvmSubmitJob(m_socket, kTvmService, m_jobRequest); });
}

bool TVMConnection::Reconstruct(uint32_t arrayId, uint32_t memberCount, const uint32_t* members, uint8_t priority,
                                uint32_t startTime) {
  // The array is read only to learn whether the service knows it under the current stamp; the
  // record itself is not used. When the read fails, no job is submitted.
  uint8_t record[kTvmComponentBytes] = {};
  uint32_t size = sizeof record;
  putU32(record, 6, m_timestamp.stamp);
  if (!traced("tvmGetLogicalComponent",
              [&] { return tvmGetLogicalComponent(m_socket, kTvmService, arrayId, record, &size); })) {
    return false;
  }
  // Indices past the limit are dropped, so the copy below stays inside the arguments area. The
  // count sent is the reduced one.
  if (memberCount > kMaxJobMembers) memberCount = kMaxJobMembers;
  for (uint32_t i = 0; i < memberCount; ++i) {
    odebug << "member index: " << members[i] << std::endl;
    putU32(m_jobRequest, jobreq::kArguments + 4 * i, members[i]);
  }
  putU16(m_jobRequest, jobreq::kCount, static_cast<uint16_t>(memberCount));
  odebug << "reconstruct, drive count = " << memberCount << std::endl;
  return submitJob(1, priority, arrayId, startTime);
}

// The member count and list are accepted but ignored: the request carries only the target and a
// single argument byte.
bool TVMConnection::ZeroInit(uint32_t target, uint32_t, const uint32_t*, uint8_t priority, uint32_t startTime) {
  m_jobRequest[jobreq::kArguments] = 1;
  return submitJob(3, priority, target, startTime);
}

bool TVMConnection::Verify(uint32_t target, uint32_t, const uint32_t*, uint8_t priority, uint8_t repair,
                           uint32_t startTime) {
  // Both argument bytes are written on every call because the request buffer is shared with the
  // other job types and may still hold their arguments.
  m_jobRequest[jobreq::kArguments] = 0;
  m_jobRequest[jobreq::kArguments + 1] = repair;
  return submitJob(6, priority, target, startTime);
}

bool TVMConnection::Scrub(uint32_t target, uint8_t priority, uint16_t flag, uint32_t startTime) {
  odebug << "scrub" << std::endl;
  putU16(m_jobRequest, jobreq::kArguments, flag);
  return submitJob(16, priority, target, startTime);
}

bool TVMConnection::HighLevelFormat(uint32_t target, uint16_t flag, uint8_t priority, uint32_t startTime) {
  putU16(m_jobRequest, jobreq::kArguments, flag);
  return submitJob(17, priority, target, startTime);
}

bool TVMConnection::ReconditionBattery(uint32_t controllerId) {
  // Priority 0x20 is 32, which the listing shows as MEDIUM, and the start time 0 makes the job
  // start at once.
  if (!submitJob(15, 0x20, controllerId, 0)) return false;
  odebug << "Recalibrate Battery" << std::endl;
  return true;
}

// Reads the service's jobs into m_jobTable and returns how many there are. Each entry is both
// request and answer: it goes out with the cursor and stamp and comes back holding a job and the
// cursor for the next call.
uint32_t TVMConnection::walkJobs() {
  uint8_t cursor = 0;
  uint32_t count = 0;
  for (; count < kTvmJobTableSize; ++count) {
    uint8_t* entry = m_jobTable[count];
    // Clearing comes before the cursor and stamp are set; the other way round it would wipe them
    // from the request.
    std::memset(entry, 0, kTvmJobBytes);
    entry[jobrec::kCursor] = cursor;
    putU32(entry, jobrec::kStamp, m_timestamp.stamp);
    // Any nonzero status ends the walk. The entry it was meant for is not counted.
    if (tvmGetNextJob(m_socket, kTvmService, entry) != 0) break;
    cursor = entry[jobrec::kCursor];
  }
  // A service with more than the table holds shows the first ones; the
  // entry after the last is cleared.
  if (count < kTvmJobTableSize) std::memset(m_jobTable[count], 0, kTvmJobBytes);
  return count;
}

// Walks the service again on each call and so overwrites m_jobTable; pointers into the table then
// see the new jobs.
uint32_t TVMConnection::TaskCount() { return walkJobs(); }

bool TVMConnection::GetTask(uint8_t tag) {
  // m_job carries the tag and stamp out and holds the job afterwards, so it is valid only until
  // the next call.
  std::memset(m_job, 0, sizeof m_job);
  putU32(m_job, jobrec::kTag, tag);
  putU32(m_job, jobrec::kStamp, m_timestamp.stamp);
  return traced("tvmGetJob", [&] { return tvmGetJob(m_socket, kTvmService, m_job); });
}

bool TVMConnection::AbortTask(uint32_t tag) {
  return traced("tvmAbortJob", [&] { return tvmAbortJob(m_socket, kTvmService, tag); });
}

bool TVMConnection::DeleteTask(uint32_t tag) {
  return traced("tvmDeleteJob", [&] { return tvmDeleteJob(m_socket, kTvmService, tag); });
}

bool TVMConnection::ChangePriority(uint32_t tag, uint8_t priority) {
  // The tag takes the first four bytes and the priority the fifth; the last three stay zero.
  uint8_t record[8] = {};
  putU32(record, 0, tag);
  record[4] = priority;
  return traced("tvmChangePriority", [&] { return tvmChangePriority(m_socket, kTvmService, record); });
}

bool TVMConnection::ModifySchedule(uint32_t tag, const _UISCHEDSTRUCT& schedule) {
  return traced("tvmModifySched", [&] { return tvmModifySched(m_socket, kTvmService, tag, &schedule); });
}

// Returns -1 when the query fails, so callers must check for it before using the value as a
// percentage. The service writes the percentage into the second half of the record that carried
// the tag.
int32_t TVMConnection::GetPercentComplete(uint32_t tag) {
  uint8_t record[8] = {};
  putU32(record, 0, tag);
  if (!traced("tvmPercentComplete", [&] { return tvmPercentComplete(m_socket, kTvmService, record); })) return -1;
  return static_cast<int32_t>(getU32(record, 4));
}

bool TVMConnection::LoadActivities(KestSystem_C* system) {
  odebug << "ACTIVITIES LIST:" << std::endl;
  for (int walk = 0; walk < kMaxJobWalks; ++walk) {
    // Reset for each walk, so that only a stale stamp met in this walk leads to another one.
    bool stampChanged = false;
    if (!loadActivitiesOnce(system, stampChanged)) return false;
    if (!stampChanged) return true;
    // The configuration moved on under the walk: take the new stamp and
    // walk again, a few times at most.
    GetTimestamp();
  }
  // Reached when the last permitted walk also met a stale stamp; that is not reported as a
  // failure.
  return true;
}

// Fills the job table, then for each job finds the owner's name, logs one line, makes the task and
// sets its progress. A stale stamp is only noted in stampChanged; the remaining jobs are still
// handled.
bool TVMConnection::loadActivitiesOnce(KestSystem_C* system, bool& stampChanged) {
  const uint32_t count = walkJobs();
  for (uint32_t j = 0; j < count; ++j) {
    const uint8_t* job = m_jobTable[j];
    const uint8_t type = job[jobrec::kType];
    const uint8_t priority = job[jobrec::kPriority];
    // Keeps the index inside kStatusTexts: a status of 200 becomes 9, the blank last entry.
    const uint8_t status = job[jobrec::kStatus] > 8 ? 9 : job[jobrec::kStatus];
    const int kind = scheduleKind(getU32(job, jobrec::kSchedule));
    const uint32_t next = nextStart(job, kind);
    // A job that repeats shows its next start (a weekly one as well as a
    // daily one: its time of day alone would read as a moment long past).
    const uint32_t startTime = kind == kDaily || kind == kWeekly ? next : getU32(job, jobrec::kTimeOfDay);
    const JobKind k = kindOf(type, job);

    // The job's owner and its name.
    const uint32_t target = getU32(job, jobrec::kTarget);
    std::string ownerName = k.name != nullptr ? k.name : "UNKNOWN";
    bool ownerFound = false;
    if (k.side != Side::None) {
      uint8_t record[kTvmComponentBytes] = {};
      uint32_t size = sizeof record;
      putU32(record, 6, m_timestamp.stamp);
      const uint32_t s = k.side == Side::Logical
                             ? tvmGetLogicalComponent(m_socket, kTvmService, target, record, &size)
                             : tvmGetPhysicalComponent(m_socket, kTvmService, target, record, &size);
      // The owner counts as not found in this case, so the job's task goes on the system.
      if (s == kTvmStaleStamp) stampChanged = true;
      Outcome(s);
      if (s == 0) {
        ownerFound = true;
        // Holds 32 bytes of name and a terminator. Only 32 are copied, so the last byte stays zero
        // even when the name fills its field.
        char name[33] = {};
        std::memcpy(name, record + 10, sizeof name - 1);
        ownerName = name;
      }
    }
    // Types 7 and 3 show no priority. For the others the quotient must stay below the nine table
    // entries: 64 / 8 = 8 is the last valid one, while 80 / 8 = 10 gives the blank.
    const char* priorityText =
        type == 7 || type == 3 ? kBlankPriority : (priority / 8 < 9 ? kPriorityTexts[priority / 8] : kBlankPriority);
    char line[160];
    std::snprintf(line, sizeof line, "%-11s %-16s %-15s %-10s %-6s", type < 18 ? kTypeNames[type] : "",
                  ownerName.c_str(), kStatusTexts[status], kScheduleTexts[kind], priorityText);
    odebug << line << std::endl;

    // The task, on its owner when the model has it, else on the system.
    const KEST_TASK_T taskType = static_cast<KEST_TASK_T>(k.text);
    const KEST_TASK_PRIORITY taskPrio = taskPriority(priority);
    KestTask_C* made = nullptr;
    // Also taken when the owner's query failed, so that the job still appears in the model.
    if (k.side == Side::None || !ownerFound) {
      made = new KestTask_C(system, taskType, taskPrio, startTime);
      applyRights(made, k);
      system->AddTask(made, true);
    } else {
      // The search goes on after a match, so each controller that has the device gets a task of
      // its own on it.
      for (uint32_t ci = 0; ci < system->Controllers().NumEntries(); ++ci) {
        KestController_C* c = system->Controllers()[ci];
        KestDevice_C* owner = nullptr;
        bool expand = false;
        if (k.side == Side::Logical) {
          for (uint32_t i = 0; i < c->LogDevices().NumEntries() && owner == nullptr; ++i) {
            KestDevice_C* d = c->LogDevices()[i];
            const KestTVMDevInfo_C* info = TVMDevInfo(d);
            if (info == nullptr) continue;
            if (info->logicalIndex == target) owner = d;
            else if (info->migrationRole == KestTVMDevInfo_C::kTargetLayout && info->extendedIndex == target) {
              // The target can also be the extended index of a device in the target layout role.
              // Its task is then shown with text 406, the one kindOf gives type 13, whatever the
              // job's type.
              owner = d;
              expand = true;
            }
          }
        } else {
          for (uint32_t hi = 0; hi < c->Channels().NumEntries() && owner == nullptr; ++hi) {
            KestChannel_C* h = c->Channels()[hi];
            for (uint32_t i = 0; i < h->Devices().NumEntries() && owner == nullptr; ++i) {
              const KestTVMDevInfo_C* info = TVMDevInfo(h->Devices()[i]);
              if (info != nullptr && info->physicalHandle == target) owner = h->Devices()[i];
            }
          }
        }
        // When no controller has the device, made stays null and the job appears only in the log.
        if (owner == nullptr) continue;
        KestTask_C* task = new KestTask_C(owner, expand ? static_cast<KEST_TASK_T>(406) : taskType, taskPrio,
                                          startTime);
        // Physical tasks need no call: the physical kinds in kindOf have both rights set.
        if (k.side == Side::Logical) applyRights(task, k);
        // Takes the abort right away beyond what kindOf says: for an expansion, and for a type 1
        // job on a RAID 5 device whose controller is a container.
        if (expand || (k.text == 402 && owner->LogicalType() == KEST_RAID5 && c->IsContainer())) task->ClrCanAbort();
        owner->AddTask(task, true);
        // Only the first task made gets the job information and progress below. It is used after
        // AddTask, so AddTask must not destroy it.
        if (made == nullptr) made = task;
      }
    }
    if (made != nullptr) {
      KestTVMTaskInfo_C* info = new KestTVMTaskInfo_C();
      info->walkCursor = job[jobrec::kCursor];
      // The same tag is sent to the service below to ask for progress.
      info->jobTag = getU32(job, jobrec::kTag);
      info->progress = 1;
      made->Attach(info);
    }

    // Progress of a running job; a job without a start time is done.
    if (status == kRunning) {
      uint8_t record[8] = {};
      putU32(record, 0, getU32(job, jobrec::kTag));
      // A failed query is passed over: the task keeps the progress it was made with and the loop
      // goes on.
      if (tvmPercentComplete(m_socket, kTvmService, record) == 0) {
        const uint32_t percent = getU32(record, 4);
        if (percent > 99) odebug << "Job Done" << std::endl;
        odebug << line << " Job Percent=" << percent << std::endl;
        if (made != nullptr) made->SetProgress(percent);
      }
    } else if (made != nullptr && startTime == 0) {
      // Daily and weekly jobs have a computed start time, so in practice this concerns the other
      // kinds, whose stored start is used as it stands.
      made->SetProgress(KestTask_C::kFinished);
    }
  }
  return true;
}
