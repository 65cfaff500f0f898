// The operation layer of the controller-API family: the family's command
// handlers never call the controller API themselves; they fill a
// GkmOperationBlock and run one of 54 numbered operations. Each operation
// opens what it needs through the API, makes one or a few API calls, turns
// the API's status into a family status (MapApiStatus) and closes what it
// opened. Also the per-adapter module table (the adapter list with its
// handles and container records) and the small converters. Main thread
// only; nothing is thrown out of this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qbx_context.h"
#include "qbx_status.h"

// The block an operation runs on, built zeroed on the caller's stack. It
// never leaves the process, so its argument is a plain pointer.
struct GkmOperationBlock {
  uint8_t slot;          // family slot of the family's row
  uint8_t adapter;       // index into the adapter list (and the AdapterRecord index)
  uint16_t arrayIdShort; // container number of the operations that name one by 16 bits
  uint32_t arrayId;      // container number of the operations that look the array up
  uint32_t operation;    // 1..54
  uint32_t status;       // result: a family status, 2 for an operation without work
  void* argument;        // device record, array record, task slot, request record, out word
  uint32_t second;       // second argument where one is needed
};

// Operation numbers. Those the table does not list (12, 13, 21, 25, 47, 48,
// 49 and 55) answer 2 and touch nothing.
enum GkmOperationCode : uint32_t {
  kGkmOpEnumerate = 1,
  kGkmOpOpenShared = 2,
  kGkmOpOpenShared3 = 3,
  kGkmOpCloseShared = 4,
  kGkmOpVerify = 5,
  kGkmOpCreate = 6,
  kGkmOpDelete = 7,
  kGkmOpRemoveDedicatedSpare = 8,
  kGkmOpRemoveGlobalSpare = 9,
  kGkmOpAssignDedicatedSpare = 10,
  kGkmOpAssignGlobalSpare = 11,
  kGkmOpRediscover = 14,
  kGkmOpIdentify = 15,
  kGkmOpStopIdentify = 16,
  kGkmOpTestDrive = 17,
  kGkmOpSetCache = 18,
  kGkmOpReadCache = 19,
  kGkmOpCacheStatistics = 20,
  kGkmOpExpand = 22,
  kGkmOpJobProgress = 23,
  kGkmOpAbortJob = 24,
  kGkmOpPause = 26,
  kGkmOpResume = 27,
  kGkmOpResumeAlways = 28,
  kGkmOpBattery = 29,
  kGkmOpRecondition = 30,
  kGkmOpZero = 31,
  kGkmOpPriority = 32,
  kGkmOpEvents = 33,
  kGkmOpEnclosure = 34,
  kGkmOpPausedState = 35,
  kGkmOpConfigAge = 36,
  kGkmOpArrayInfo = 37,
  kGkmOpReadArrays = 38,
  kGkmOpReadMembers = 39,
  kGkmOpMemberStates = 40,
  kGkmOpArrayJobs = 41,
  kGkmOpRename = 42,
  kGkmOpWriteCache = 43,
  kGkmOpPartitionsDead = 44,
  kGkmOpExpose = 45,
  kGkmOpOsUsage = 46,
  kGkmOpAddSecondary = 50,
  kGkmOpInitDevice = 51,
  kGkmOpDeviceControl = 52,
  kGkmOpPrepareDevice = 53,
  kGkmOpAlarm = 54,
};
constexpr uint32_t kGkmLastOperation = 54;
constexpr uint32_t kGkmOperationEntries = 56;

// Family statuses of the operations (beside MapApiStatus's).
namespace gkmstatus {
constexpr uint32_t kOk = 0;
constexpr uint32_t kNotSupported = 2;
constexpr uint32_t kFailed = 10;            // a query failed, or no job
constexpr uint32_t kStillPaused = 12;       // the configuration age stayed paused
constexpr uint32_t kNoMemory = 17;
constexpr uint32_t kSpareAssignment = 50;
constexpr uint32_t kNotASpare = 60;
constexpr uint32_t kArrayNotFound = 0x40014;
constexpr uint32_t kNoCreateType = 0x40019;
}  // namespace gkmstatus

// The family slot of the family's row (kNoFamilySlot until an adapter was
// found); every event of the family names it.
uint8_t GkmFamilySlot();
void GkmSetFamilySlot(uint8_t slot);

// The family's id in the controller-family table.
constexpr uint8_t kGkmFamilyId = 9;

// ---- the adapter list -------------------------------------------------------

// Adapters of one slot, and the shared-handle words of the handle cache.
constexpr size_t kGkmMaxAdapters = 13;
constexpr size_t kGkmHandleCacheWords = 16;
constexpr size_t kGkmAdapterNameBytes = 17;  // the API's device name, NUL included
// Container records read for one adapter (the container list).
constexpr size_t kGkmMaxContainers = 64;

struct GkmContainer {
  uint32_t number = 0;
  std::vector<uint8_t> record;  // the container information record as the API filled it
};

struct GkmAdapterEntry {
  uint8_t index = 0;                        // selects the handle-cache word
  char name[kGkmAdapterNameBytes] = {};     // given to the API's open
  char typeName[kGkmAdapterNameBytes + 1] = {};  // the adapter's type, as enumerated
  uint32_t clustered = 0;                   // 1: the adapter is a cluster node
  uint32_t memoryKib = 0;                   // the adapter's memory, as enumerated
  uint32_t readWriteHandle = 0;             // open for one operation only
  uint32_t sharedHandle = 0;                // kept between operations
  // The read-write handle of a pause, kept until the resume: the API opens
  // no adapter whose I/O is paused.
  uint32_t pauseHandle = 0;
  std::vector<GkmContainer> containers;     // bounded at kGkmMaxContainers
  uint32_t configAge = 0;                   // last age read by operation 36
  // What discovery and the adapter's events keep of the adapter.
  uint32_t nodeId = 0;                      // written into the device addresses
  uint32_t pauseLimitSeconds = 0;           // longest pause the adapter takes
  uint8_t failoverConfigured = 0;           // a failover partner is configured
  uint8_t state = 0;                        // adapter state of the status-flag events
  uint16_t counters[2] = {};                // two counters of the status-flag events
  uint32_t statusValue = 0;
};

struct GkmAdapterList {
  uint32_t count = 0;
  GkmAdapterEntry entries[kGkmMaxAdapters];
};

GkmAdapterList& GkmAdapters();
// The entry of an adapter index; null beyond the count.
GkmAdapterEntry* GkmAdapterAt(uint8_t adapter);

// ---- operation arguments ---------------------------------------------------

// One entry of the identify table, the argument of operations 15 and 16
// (and, with the same location, of the device operations 17, 44, 51-53).
#pragma pack(push, 1)
struct GkmIdentifyEntry {
  uint16_t active;   // 1 active, 0 free
  uint8_t adapter;
  uint8_t channel;
  uint8_t target;
  uint8_t lun;
  uint16_t kind;     // always 2
  uint8_t remainder[52];
};
#pragma pack(pop)
static_assert(sizeof(GkmIdentifyEntry) == 60, "identify entry is 60 bytes");
constexpr uint16_t kGkmIdentifyKind = 2;
// Seconds the adapter keeps identifying a disk after each request; the
// follow-up task renews it every second.
constexpr uint32_t kGkmIdentifySeconds = 5;

// The job of operations 23 and 24: a device's (the location) or the
// block's array's.
struct GkmJobTarget {
  bool device = false;
  uint8_t channel = 0, target = 0, lun = 0;
  uint32_t percent = 0;  // out (23): progress in percent
};

// The enclosure pass-through of operation 34: the 368-byte request record
// and the data buffer of the transfers that move one.
struct EnclosureMgtRequest;
struct GkmEnclosureCall {
  EnclosureMgtRequest* request = nullptr;
  void* buffer = nullptr;
  uint32_t bufferBytes = 0;
};

// A new array of operation 6: its level code, its member disks and the
// disks that become its spares (CMD_ADD_ARRAY builds one from the creation
// data of an add-array job).
constexpr size_t kGkmCreateMembers = 32;
constexpr size_t kGkmCreateSpares = 8;
#pragma pack(push, 1)
struct GkmCreateRequest {
  uint8_t level;        // array level code (GkmLevelToCreateType)
  uint8_t memberCount;
  uint8_t spareCount;
  uint8_t reserved3;
  uint32_t chunkKb;     // 0: the adapter's default
  char name[16];
  GkmIdentifyEntry members[kGkmCreateMembers];
  GkmIdentifyEntry spares[kGkmCreateSpares];
};
// A secondary array of operation 50 (the argument area of
// CMD_ADD_EXT_ARRAY): arrays of the adapter joined by a level.
constexpr size_t kGkmSecondarySources = 16;
struct GkmSecondaryRequest {
  uint8_t level;
  uint8_t count;
  uint8_t spareCount;
  uint8_t reserved3;
  uint32_t chunkKb;
  char name[16];
  uint16_t containers[kGkmSecondarySources];
  GkmIdentifyEntry spares[kGkmCreateSpares];
};
#pragma pack(pop)
static_assert(sizeof(GkmCreateRequest) <= 21596 - 40, "a create request fits the packet's argument area");
// An expansion's arguments (the job arguments of its task): the count of
// new members at byte 2, their device records from byte 68.
constexpr size_t kGkmExpandCountAt = 2;
constexpr size_t kGkmExpandRecordsAt = 68;
constexpr size_t kGkmExpandMembers = 32;

// The alarm of operation 54: 1 enable, 2 disable, 3 read (state out), 4
// set it sounding.
struct GkmAlarmCall {
  uint32_t operation = 0;
  uint32_t state = 0;
};
// AdapterRecord::alarmBits as the adapter's record publishes them: the
// adapter has an alarm (it answered the read), and the alarm is enabled.
constexpr uint8_t kGkmAlarmPresentBit = 0x01;
constexpr uint8_t kGkmAlarmEnabledBit = 0x02;

// Device-record byte set when the disk's enclosure slot reported on it.
constexpr size_t kGkmEnclosureReported = 216;

// The battery block of operation 29 (60 bytes; the API fills 40).
constexpr size_t kGkmBatteryBytes = 60;
constexpr size_t kGkmBatteryFilledBytes = 40;

// The job list of operation 41: the first 36 bytes of each job record.
constexpr size_t kGkmJobListMax = 16;
struct GkmJobList {
  uint32_t count = 0;
  uint32_t records[kGkmJobListMax][9] = {};
};

// ---- the operations ------------------------------------------------------------

// Runs the operation of the block's number; any number outside 1..54
// writes 2 and does nothing else.
void GkmOperation(GkmOperationBlock* block);

// A one-field block run at once: the operation's status.
uint32_t GkmRun(uint8_t slot, uint8_t adapter, uint32_t operation, uint32_t arrayId = 0, void* argument = nullptr,
                uint32_t second = 0);

// Opens the adapter of an entry: mode 1 read-write into its read-write
// handle, any other mode shared (taken from the handle cache when it holds
// one). True when the API answered 1 or 418; the API's status goes out.
bool GkmOpenAdapter(GkmAdapterEntry& entry, uint32_t mode, QBX_STATUS* apiStatus);
// Closes the read-write handle; an entry without one counts as closed.
bool GkmCloseAdapter(GkmAdapterEntry& entry);
// The shared-handle cache and its first-open flag (for tests).
const uint32_t* GkmHandleCache();

// The family status of an API status; a critical event for 134 and a
// warning (message 89) for every status the map does not list.
uint32_t MapApiStatus(QBX_STATUS apiStatus);

bool GkmAdapterIsPaused(uint8_t slot, uint8_t adapter);
void GkmMarkChannelsPaused(uint8_t slot, uint8_t adapter);
void GkmClearChannelsPaused(uint8_t slot, uint8_t adapter);
// Whether the family's own pause of the adapter holds (operation 26 until
// 27 or 28, or the adapter's resume event); the release closes the pause's
// handle once the adapter resumed by itself.
bool GkmPauseHeld(uint8_t adapter);
void GkmReleasePause(uint8_t adapter);

// Family shutdown: both handles of every adapter closed.
void GkmCloseAllAdapters(uint8_t slot);
// Start of a rediscovery: shared handles, container lists and the count
// forgotten without closing anything.
void GkmForgetAdapters();
void GkmFreeContainerLists();
void GkmFreeAdapterContainers(uint8_t adapter);
// The record of a container of an adapter (the head of the information
// record): a top-level container, or the container that holds it as a
// member; null when none.
const uint8_t* GkmFindContainer(uint8_t adapter, uint32_t number);
// The id of a container as its record holds it; false when none.
bool GkmContainerId(uint8_t adapter, uint32_t number, QbxContainerId* id);

// Everything forgotten and the handle cache armed again (process start,
// tests).
void GkmOperationsReset();

// ---- converters -------------------------------------------------------------------

// Task priority byte (8, 32, 64) to the API's delay value.
uint32_t GkmPriorityToApi(uint32_t priority);
// The API's priority value to the task priority byte.
uint8_t GkmChunkCode(uint32_t value);
// Array level code to the API's create type; 22 when there is none.
uint32_t GkmLevelToCreateType(uint32_t level);
constexpr uint32_t kGkmNoCreateType = 22;
// API container type to the array level code; 255 for an unknown type.
uint8_t GkmContainerTypeToLevel(uint32_t type);
// Level and sub-level of a container record's type and sub-type words;
// sub-levels only for sub-types 13..27 of records that are not members.
void GkmLevelsOf(uint32_t type, uint32_t subType, bool member, uint8_t* level, uint8_t* subLevel);
// Whether a container type is one the family manages as an array.
bool GkmIsArrayType(uint32_t type);
// A stored date (year since 1900, month 1-12, day, hour, minute, second)
// as a time; 0 when it is not a valid time.
uint32_t GkmDateToTime(const uint8_t date[6]);
