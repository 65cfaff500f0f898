// EngineOperationBlock: the 92-byte block a request handler fills and runs
// through OperationDispatch. Zeroed by the caller before it fills it.
//
//  off size field
//    0   2  operation code 0..37
//    2   2  flag word of the operation (object kind, check flags)
//    4   1  family slot
//    5   1  adapter index
//    6   2  array id; its low byte is the channel for channel operations
//    8   4  requester word
//   12   4  second requester word
//   16   4  result status (ServiceStatus)
//   20   4  task tag: input of task operations, output of job submission
//   24  52  location and argument bytes of the handlers: 24 channel,
//           25 target, 26 LUN, 28 argument word, 32.. small argument block
//   76   4  submission word
//   80   4  task-list cursor (slot index) of get-next-job
//   84   4  configuration generation stamp the client last saw
//   88   4  argument reference: an EngArgument binding on input, a result
//           binding on output
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EngineOperationBlock {
  uint16_t operation;
  uint16_t flagWord;
  uint8_t familySlot;
  uint8_t adapter;
  uint16_t arrayId;
  uint32_t requester;
  uint32_t requester2;
  uint32_t status;
  uint32_t taskTag;
  uint8_t channel;
  uint8_t target;
  uint8_t lun;
  uint8_t reserved27;
  uint32_t argumentWord;
  uint8_t argumentBlock[44];
  uint32_t submission;
  uint32_t cursor;
  uint32_t stamp;
  uint32_t argumentRef;
};
#pragma pack(pop)

static_assert(sizeof(EngineOperationBlock) == 92, "EngineOperationBlock is 92 bytes");
static_assert(offsetof(EngineOperationBlock, familySlot) == 4, "operation block layout");
static_assert(offsetof(EngineOperationBlock, arrayId) == 6, "operation block layout");
static_assert(offsetof(EngineOperationBlock, status) == 16, "operation block layout");
static_assert(offsetof(EngineOperationBlock, taskTag) == 20, "operation block layout");
static_assert(offsetof(EngineOperationBlock, channel) == 24, "operation block layout");
static_assert(offsetof(EngineOperationBlock, argumentWord) == 28, "operation block layout");
static_assert(offsetof(EngineOperationBlock, submission) == 76, "operation block layout");
static_assert(offsetof(EngineOperationBlock, cursor) == 80, "operation block layout");
static_assert(offsetof(EngineOperationBlock, stamp) == 84, "operation block layout");
static_assert(offsetof(EngineOperationBlock, argumentRef) == 88, "operation block layout");

// Engine operation numbers the request handlers use.
enum EngineOperation : uint16_t {
  kOpBad = 0,
  kOpSubmitJob = 1,
  kOpChangePriority = 3,
  kOpDeleteTask = 4,
  kOpAbortTask = 5,
  kOpGetTask = 6,
  kOpNextTask = 7,
  kOpRescanAdapter = 8,
  kOpSubmitJobList = 9,
  kOpDeleteArray = 11,
  kOpChangeUnitNumber = 12,
  kOpArrayChange = 13,
  kOpDedicatedSpare11 = 14,
  kOpDedicatedSpare10 = 15,
  kOpPoolSpare13 = 16,
  kOpPoolSpare12 = 17,
  kOpChangeAlias = 19,
  kOpBlinkDevices = 20,
  kOpPauseChannel = 21,
  kOpPercentComplete = 22,
  kOpReadStamp = 23,
  kOpDownDrive = 26,
  kOpCheckPartition = 27,
  kOpPassThrough = 28,
  kOpGetCacheInfo = 29,
  kOpSetCacheInfo = 30,
  kOpCacheToggle = 31,
  kOpCacheStatistics = 32,
  kOpProfilerStatistics = 33,
  kOpSetCacheBias = 34,
  kOpAddExtArray = 35,
  kOpInitDevice = 36,
  kOpHaControl = 37,
  kEngineOperationCount = 38,
};

// Job description: the argument of job submission (operations 1 and 9),
// built by the request handler from the client's request (byte-packed).
//
//  off size field
//    0   4  the request's first job word, as the client sent it
//    4   1  job type (TaskType)
//    5   1  priority: 8 high, 32 medium, 64 low
//    6   1  reserved
//    7   4  task flags (the scheduler's TaskFlag bits); their second byte,
//           at 8, is the flag byte: 0x08 (flags 0x800) submits without
//           announcement, and a spare test only when spares exist
//   11   2  location bytes
//   13   4  period in seconds
//   17   1  reserved
//   18   4  bytes of the whole description: 0 for a plain one, the size of
//           AddArrayJobDescription when creation data follows (type 9)
//   22   4  reserved
//   26  36  schedule: 26 weekday, 27 day of the month, 28 u32 calendar time
//   62   2  reserved
//   64  68  the job type's arguments (u16 array id first; eng_jobs.h)
#pragma pack(push, 1)
struct JobDescription {
  uint32_t clientWord;
  uint8_t type;
  uint8_t priority;
  uint8_t reserved6;
  uint32_t flags;
  uint8_t location[2];
  uint32_t period;
  uint8_t reserved17;
  uint32_t descriptionBytes;
  uint8_t reserved22[4];
  uint8_t weekday;
  uint8_t monthDay;
  uint32_t calendarTime;
  uint8_t reserved32[32];
  uint8_t arguments[68];
};
#pragma pack(pop)
static_assert(sizeof(JobDescription) == 132, "job description is 132 bytes");
static_assert(offsetof(JobDescription, type) == 4, "job description layout");
static_assert(offsetof(JobDescription, flags) == 7, "job description layout");
static_assert(offsetof(JobDescription, period) == 13, "job description layout");
static_assert(offsetof(JobDescription, weekday) == 26, "job description layout");
static_assert(offsetof(JobDescription, calendarTime) == 28, "job description layout");
static_assert(offsetof(JobDescription, descriptionBytes) == 18, "job description layout");
static_assert(offsetof(JobDescription, arguments) == 64, "job description layout");

// Creation data of a new array: what an add-array job (type 9) carries in
// its task's argument area, and what CMD_ADD_ARRAY and CMD_ADD_EXT_ARRAY
// read at the packet's argument area (byte-packed).
//
//  off size field
//    0   1  RAID kind (RaidKind of the array records)
//    1   1  member count
//    2   2  stripe size in KiB, 0: the controller's default
//    4   4  size in MiB, 0: all the members hold
//    8  32  name, NUL-padded; empty: the controller names the array
//   40 128  members, 4 bytes each: channel, target, LUN, 0 of a device; or
//           the u16 array id of a member array (extended arrays)
constexpr size_t kArrayCreateMaxMembers = 32;
#pragma pack(push, 1)
struct ArrayCreateMember {
  uint8_t bytes[4];
};
struct ArrayCreateData {
  uint8_t raidKind;
  uint8_t memberCount;
  uint16_t stripeKb;
  uint32_t sizeMb;
  char name[32];
  ArrayCreateMember members[kArrayCreateMaxMembers];
};

// The argument of job submission for an add-array job: its description
// (descriptionBytes = the size of this record), then its creation data.
struct AddArrayJobDescription {
  JobDescription job;
  ArrayCreateData create;
};
#pragma pack(pop)
static_assert(sizeof(ArrayCreateData) == 168, "creation data is 168 bytes");
static_assert(offsetof(ArrayCreateData, name) == 8, "creation data layout");
static_assert(offsetof(ArrayCreateData, members) == 40, "creation data layout");
static_assert(offsetof(AddArrayJobDescription, create) == sizeof(JobDescription), "add-array job layout");

// Cache settings of one object: what operations 29 and 30 read and write
// at their argument, carried in CMD_GET_SET_CACHE_INFO's argument area.
//
//  off size field
//    0   4  1 while the write cache is on, else 0
//    4   4  write mode: 1 write-through, 2 write-back
//    8   4  cache size in KiB (answered, never written)
//   12  52  reserved, zero
constexpr size_t kCacheSettingsBytes = 64;
namespace cachefield {
constexpr size_t kOn = 0;
constexpr size_t kMode = 4;
constexpr size_t kSizeKib = 8;
}  // namespace cachefield
constexpr uint32_t kCacheWriteThrough = 1;
constexpr uint32_t kCacheWriteBack = 2;
// Request-flags bit of CMD_GET_SET_CACHE_INFO: the packet writes the
// settings (operation 30); clear, it reads them (operation 29).
constexpr uint8_t kCacheRequestSets = 0x01;
