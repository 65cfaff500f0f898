// TaskSlot: one of the scheduler's 64 task slots. The slot in memory and the
// record of "torvn.sch" share this layout (22,080 bytes, little-endian).
//
//   off   size  field
//     0    2    check bytes (a blank slot in memory holds u32 0x5A5A here)
//     2    2    zero in the file
//     4    1    TaskState
//     5    1    slot index 0..63
//     6    6    reserved
//    12    1    TaskType 1..63
//    13    1    reserved
//    14    2    second array number (the array a job was made from)
//    16    1    verify flag
//    17    7    reserved
//    24    4    tag
//    28    1    family slot
//    29    1    adapter index
//    30    2    array number
//    32    4    period, seconds
//    36    4    flags (TaskFlag)
//    40    1    priority: 8 high, 32 medium, 64 low
//    41    1    result: 8 when the task's command has finished; the low
//               byte of a refused command's status
//    42    6    reserved
//    48    4    next run time, seconds since the epoch
//    52    4    last start time
//    56    8    reserved
//    64    4    generation stamp
//    68    1    weekday 0..6 (Sunday 0)
//    69    1    day of the month 1..31
//    70    2    reserved
//    72    4    calendar time: seconds after local midnight, or an absolute
//               time for the flags 0x40000 and 0x80000
//    76    4    requester word of the client that made the task
//    80    4    second requester word
//    84    4    submission word
//    88 21968   the family command packet the task sends; its last eight
//               bytes do not fit before the binding word and are not kept
// 22056    4    bound to an array: 0 no, 1 yes
// 22060    4    reported: the end of the task has been announced
// 22064    4    mark word set by the back-ends, cleared on load
// 22068    4    array identity word
// 22072    8    reserved
#pragma once

#include <cstddef>
#include <cstdint>

#include "family_command_packet.h"

constexpr size_t kTaskSlotBytes = 22080;
constexpr int kTaskSlotCount = 64;
constexpr size_t kTaskPacketBytes = 21968;

enum TaskState : uint8_t {
  kTaskFree = 0,
  kTaskPreparing = 2,
  kTaskWaiting = 3,
  kTaskDue = 4,
  kTaskRunning = 5,
  kTaskHeld = 6,
  kTaskCalendarWait = 7,
  kTaskStartRefused = 0xff,  // its start failed: the scheduler drops it
};

enum TaskFlag : uint32_t {
  kTaskDaily = 0x10,
  kTaskWeekly = 0x20,
  kTaskCalendar = 0x40,
  kTaskPeriodic = 0x80,
  kTaskRunNow = 0x800,
  kTaskNotStored = 0x8000,
  kTaskMonthly = 0x20000,
  kTaskAtTimePeriodic = 0x40000,
  kTaskAtTimeCalendar = 0x80000,
  kTaskOnWeekday = 0x100000,
  kTaskOnMonthDay = 0x200000,
};

#pragma pack(push, 1)
struct TaskSlot {
  uint8_t check[2];
  uint8_t zero2[2];
  uint8_t state;
  uint8_t index;
  uint8_t reserved6[6];
  uint8_t type;
  uint8_t reserved13;
  uint16_t secondArray;
  uint8_t verifyFlag;
  uint8_t reserved17[7];
  uint32_t tag;
  uint8_t familySlot;
  uint8_t adapter;
  uint16_t arrayNumber;
  uint32_t period;
  uint32_t flags;
  uint8_t priority;
  uint8_t result;
  uint8_t reserved42[6];
  uint32_t nextRun;
  uint32_t lastStart;
  uint8_t reserved56[8];
  uint32_t stamp;
  uint8_t weekday;
  uint8_t monthDay;
  uint8_t reserved70[2];
  uint32_t calendarTime;
  uint32_t requester;
  uint32_t requester2;
  uint32_t submission;
  uint8_t packet[kTaskPacketBytes];
  uint32_t boundToArray;
  uint32_t reported;
  uint32_t mark;
  uint32_t arrayIdentity;
  uint8_t reserved22072[8];
};
#pragma pack(pop)

static_assert(sizeof(TaskSlot) == kTaskSlotBytes, "TaskSlot is 22,080 bytes");
static_assert(offsetof(TaskSlot, state) == 4, "task slot layout");
static_assert(offsetof(TaskSlot, index) == 5, "task slot layout");
static_assert(offsetof(TaskSlot, type) == 12, "task slot layout");
static_assert(offsetof(TaskSlot, secondArray) == 14, "task slot layout");
static_assert(offsetof(TaskSlot, verifyFlag) == 16, "task slot layout");
static_assert(offsetof(TaskSlot, priority) == 40, "task slot layout");
static_assert(offsetof(TaskSlot, requester) == 76, "task slot layout");
static_assert(offsetof(TaskSlot, submission) == 84, "task slot layout");
static_assert(offsetof(TaskSlot, reported) == 22060, "task slot layout");
static_assert(offsetof(TaskSlot, tag) == 24, "task slot layout");
static_assert(offsetof(TaskSlot, familySlot) == 28, "task slot layout");
static_assert(offsetof(TaskSlot, arrayNumber) == 30, "task slot layout");
static_assert(offsetof(TaskSlot, period) == 32, "task slot layout");
static_assert(offsetof(TaskSlot, flags) == 36, "task slot layout");
static_assert(offsetof(TaskSlot, result) == 41, "task slot layout");
static_assert(offsetof(TaskSlot, nextRun) == 48, "task slot layout");
static_assert(offsetof(TaskSlot, lastStart) == 52, "task slot layout");
static_assert(offsetof(TaskSlot, stamp) == 64, "task slot layout");
static_assert(offsetof(TaskSlot, weekday) == 68, "task slot layout");
static_assert(offsetof(TaskSlot, monthDay) == 69, "task slot layout");
static_assert(offsetof(TaskSlot, calendarTime) == 72, "task slot layout");
static_assert(offsetof(TaskSlot, packet) == 88, "task slot layout");
static_assert(offsetof(TaskSlot, boundToArray) == 22056, "task slot layout");
static_assert(offsetof(TaskSlot, mark) == 22064, "task slot layout");
static_assert(offsetof(TaskSlot, arrayIdentity) == 22068, "task slot layout");

// The device address word of a device task (packet offset 32).
constexpr size_t kTaskDeviceWordOffset = 88 + 32;
