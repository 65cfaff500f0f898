// Client operations of torvn's local IPC: one per request code the service
// serves for its clients (52 in all: 1, 2, 6-9, 12-29, 32, 34-60; code 19
// among them, which the service answers as not served). Each takes the
// client's access level first and its own arguments after it, builds one
// request record (level, next sequence number, code, payload size 1920,
// status 1, the arguments at their record offsets) and sends it.
//
// Results: when the reply's status is 0 the operation copies the results
// back into its out-arguments and returns 0; otherwise it returns the
// reply's status (or 0xe0001 / 0xe0002 from the transport, 0xe0001 when
// not connected, 0x70001 when no record could be allocated) and leaves the
// out-arguments as they were. IpcCheckVersion alone copies the service's
// version pair from every reply, so a mismatch can be reported.
//
// Arguments named "stamp" carry the configuration stamp the client last
// fetched (0xffffffff: not checked); a stale one answers 0xa0008.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_records.h"

// Fixed sizes of what the operations carry.
constexpr size_t kComponentRecordSize = 635;  // object information record
constexpr size_t kEventRecordSize = 256;      // service event record
constexpr size_t kServerLogRecordSize = 421;  // one record of the service log
constexpr size_t kAliasTextSize = 33;         // array name: 32 characters and a 0
constexpr size_t kStartDirectoryTextSize = 256;
constexpr size_t kCacheAreaSize = 64;         // cache settings of one object
constexpr size_t kStatisticsAreaSize = 256;   // cache statistics of one object
constexpr size_t kCreateMembersMax = 64;      // member handles of an array creation
constexpr size_t kJobMembersMax = 64;         // device handles of a job submission
constexpr size_t kExtArrayMembersMax = 64;    // member arrays of an extended array
constexpr size_t kProfilerEntriesMax = 64;    // entries of a statistics request

#pragma pack(push, 1)

// Array creation (request 18), record offsets 44 to 366. The service
// copies the settings (14 words from 44, the creation kind at 60 among
// them) and the stamp at 100 into the operation; kinds 1, 3, 6, 13, 15, 16
// and 17 name a source object at 105, kind 1 also its members; kind 9
// makes an array of the member devices (physical handles, at most 32, all
// on one adapter) with the settings of IpcAddArraySettings.
//   rec  size  field
//    44    16  settings before the kind
//    60     4  creation kind, 1..17 (4 is refused)
//    64    36  settings after the kind
//   100     4  stamp
//   104     1  reserved, must be zero
//   105     4  source array, partition, adapter or device handle
//   109   256  member handles (logical members kind 1, devices kind 9)
//   365     2  member count
struct IpcCreateArrayRequest {
  uint32_t settingsHead[4];
  uint32_t kind;
  uint32_t settingsTail[9];
  uint32_t stamp;
  uint8_t reserved104;
  uint32_t source;
  uint32_t members[kCreateMembersMax];
  uint16_t memberCount;
};
static_assert(sizeof(IpcCreateArrayRequest) == 367 - 44, "create request layout");
static_assert(offsetof(IpcCreateArrayRequest, kind) == 60 - 44, "create request layout");
static_assert(offsetof(IpcCreateArrayRequest, stamp) == 100 - 44, "create request layout");
static_assert(offsetof(IpcCreateArrayRequest, source) == 105 - 44, "create request layout");
static_assert(offsetof(IpcCreateArrayRequest, members) == 109 - 44, "create request layout");
static_assert(offsetof(IpcCreateArrayRequest, memberCount) == 365 - 44, "create request layout");

// The settings after the kind of a kind-9 request (record offsets 64 to 99).
//   rec  size  field
//    64     1  RAID kind: 0 volume, 1 mirror, 2 RAID-5, 3 stripe, 6 mirrored stripe
//    65     1  reserved, zero
//    66     2  stripe size in KiB, 0: the controller's default
//    68     4  size in MiB, 0: all the members hold
//    72    28  name, NUL-padded; empty: the controller names the array
struct IpcAddArraySettings {
  uint8_t raidKind;
  uint8_t reserved;
  uint16_t stripeKb;
  uint32_t sizeMb;
  char name[28];
};
static_assert(sizeof(IpcAddArraySettings) == sizeof(IpcCreateArrayRequest::settingsTail), "add-array settings");

// Job submission (request 28), record offsets 36 to 299: the devices the
// job works on, all on one adapter.
//   rec  size  field
//    36     4  job word, as the family reads it
//    40     4  device count
//    44   256  physical device handles
struct IpcSubmitJobRequest {
  uint32_t job;
  uint32_t deviceCount;
  uint32_t devices[kJobMembersMax];
};
static_assert(sizeof(IpcSubmitJobRequest) == 300 - 36, "job request layout");

// Extended array (request 57), record offsets 36 to 299.
//   rec  size  field
//    36     4  stamp
//    40     1  member count (at least 2)
//    41     3  reserved, must be zero
//    44   256  member array handles, all on one adapter
struct IpcExtArrayRequest {
  uint32_t stamp;
  uint8_t memberCount;
  uint8_t reserved41[3];
  uint32_t members[kExtArrayMembersMax];
};
static_assert(sizeof(IpcExtArrayRequest) == 300 - 36, "extended array request layout");
static_assert(offsetof(IpcExtArrayRequest, members) == 44 - 36, "extended array request layout");

// One entry of a statistics request (request 54), from record offset 52
// on; a kind of 0 ends the list. The first entry names the object the
// request is sent to (kind 6: a logical array, else physical).
//   off  size  field
//     0     4  object kind
//     4     4  object handle
//     8    21  statistics (answer)
struct IpcProfilerEntry {
  uint32_t kind;
  uint32_t handle;
  uint8_t statistics[21];
};
static_assert(sizeof(IpcProfilerEntry) == 29, "profiler entry layout");

// Job description answered by requests 23 and 24, record offsets 40 to 81.
//   rec  size  field
//    40     4  job tag
//    44     1  job type
//    45     1  state
//    46     1  family slot
//    47     1  adapter
//    48     4  schedule flags
//    52     4  period
//    56     4  next run time
//    60     4  result word
//    64     4  handle of the array or device object
//    68     4  mark
//    72     2  array number
//    74     1  priority: 8 high, 32 medium, 64 low
//    75     1  weekday of a weekly job (Sunday 0)
//    76     1  day of the month of a monthly job
//    77     1  reserved, zero
//    78     4  calendar time: seconds after local midnight, or an absolute
//              time for the flags 0x40000 and 0x80000
struct IpcJobDescription {
  uint32_t tag;
  uint8_t type;
  uint8_t state;
  uint8_t familySlot;
  uint8_t adapter;
  uint32_t flags;
  uint32_t period;
  uint32_t nextRun;
  uint32_t result;
  uint32_t object;
  uint32_t mark;
  uint16_t arrayNumber;
  uint8_t priority;
  uint8_t weekday;
  uint8_t monthDay;
  uint8_t reserved77;
  uint32_t calendarTime;
};
static_assert(sizeof(IpcJobDescription) == 82 - 40, "job description layout");
static_assert(offsetof(IpcJobDescription, flags) == 48 - 40, "job description layout");
static_assert(offsetof(IpcJobDescription, object) == 64 - 40, "job description layout");
static_assert(offsetof(IpcJobDescription, arrayNumber) == 72 - 40, "job description layout");
static_assert(offsetof(IpcJobDescription, priority) == 74 - 40, "job description layout");
static_assert(offsetof(IpcJobDescription, calendarTime) == 78 - 40, "job description layout");

#pragma pack(pop)

// ---- Objects and relations --------------------------------------------
// Walks start with cursor 0; the record's +6 carries the stamp (in).
uint32_t IpcGetNextLogicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record);
uint32_t IpcGetNextPhysicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record);
uint32_t IpcGetLogicalComponent(uint32_t level, uint32_t handle, uint8_t* record);
uint32_t IpcGetPhysicalComponent(uint32_t level, uint32_t handle, uint8_t* record);
// Relations: the reply's stamp is the input, from and to the answer.
uint32_t IpcGetNextLogicalConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply);
uint32_t IpcGetNextPhysicalConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply);
uint32_t IpcGetLogicalConnection(uint32_t level, uint32_t id, IpcRelationReply* reply);
uint32_t IpcGetPhysicalConnection(uint32_t level, uint32_t id, IpcRelationReply* reply);
uint32_t IpcGetNextPhysLogConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply);
uint32_t IpcGetPhysLogConnection(uint32_t level, uint32_t id, IpcRelationReply* reply);

// ---- Events -------------------------------------------------------------
// Sequence number in (the last one the client has) and out, 256-byte event.
uint32_t IpcGetNextEvent(uint32_t level, uint32_t* sequence, uint8_t* event);
uint32_t IpcGetLastEvent(uint32_t level, uint32_t* sequence, uint8_t* event);

// ---- Arrays, spares and devices -------------------------------------------
uint32_t IpcCreateArray(uint32_t level, const IpcCreateArrayRequest& request, uint32_t* taskTag);
uint32_t IpcRequest19(uint32_t level);
uint32_t IpcChangeAlias(uint32_t level, uint32_t array, const char* alias, uint32_t stamp);
uint32_t IpcDeleteArray(uint32_t level, uint32_t array, uint32_t stamp);
uint32_t IpcArrayChange18(uint32_t level, uint32_t array, uint32_t stamp);
uint32_t IpcDedicatedSpare11(uint32_t level, uint32_t device, uint32_t array, uint32_t stamp);
uint32_t IpcDedicatedSpare10(uint32_t level, uint32_t device, uint32_t array, uint32_t stamp);
uint32_t IpcPoolSpare13(uint32_t level, uint32_t device, uint32_t stamp);
uint32_t IpcPoolSpare12(uint32_t level, uint32_t device, uint32_t stamp);
uint32_t IpcRescanAll(uint32_t level);
uint32_t IpcChangeArrayUnitNumber(uint32_t level, uint32_t array, uint32_t unitNumber);
uint32_t IpcDownDrive(uint32_t level, uint32_t device, uint32_t stamp);
uint32_t IpcAddExtArray(uint32_t level, const IpcExtArrayRequest& request);
uint32_t IpcInitQbxDevice(uint32_t level, uint32_t device, uint32_t stamp);
// Identify lights: physicalFlag 255 names a physical object, 0 a logical
// one; target 2 blinks every object.
uint32_t IpcBlinkDevices(uint32_t level, uint8_t physicalFlag, uint32_t handle, uint8_t target, uint32_t stamp);
// Pause (or resume) a channel's I/O; physicalFlag as for the blink.
uint32_t IpcPauseChannelIo(uint32_t level, uint32_t handle, uint8_t physicalFlag, uint8_t pause, uint8_t channel,
                           uint32_t stamp);
// Partition check of a device (kind 4), array (6) or partition (12); the
// check's result word comes back.
uint32_t IpcCheckPartition(uint32_t level, uint32_t handle, uint32_t kind, uint32_t stamp, uint32_t* result);
// Statistics of the objects the entries name; the answer fills them.
uint32_t IpcProfilerStatistics(uint32_t level, uint32_t stamp, IpcProfilerEntry entries[kProfilerEntriesMax]);
uint32_t IpcEnclosureCommand(uint32_t level, uint32_t enclosure, uint32_t command, uint32_t stamp);
uint32_t IpcHaControl(uint32_t level, uint32_t adapter, uint32_t action, uint32_t stamp);

// ---- Jobs ---------------------------------------------------------------
uint32_t IpcChangePriority(uint32_t level, uint32_t tag, uint8_t priority);
uint32_t IpcDeleteJob(uint32_t level, uint32_t tag);
uint32_t IpcAbortJob(uint32_t level, uint32_t tag);
uint32_t IpcGetJob(uint32_t level, uint32_t tag, IpcJobDescription* job);
// Cursor is a task-slot index: 0 first, then what the last answer gave.
uint32_t IpcGetNextJob(uint32_t level, uint32_t* cursor, IpcJobDescription* job);
uint32_t IpcPercentComplete(uint32_t level, uint32_t tag, uint32_t* percent);
uint32_t IpcSubmitJob(uint32_t level, const IpcSubmitJobRequest& request);

// ---- Cache --------------------------------------------------------------
// kind 1 names a physical adapter or device, anything else a logical array
// or partition.
uint32_t IpcGetCacheInfo(uint32_t level, uint32_t handle, uint32_t kind, uint8_t* settings);
uint32_t IpcSetCacheInfo(uint32_t level, uint32_t handle, uint32_t kind, const uint8_t* settings);
uint32_t IpcEnableDisableCache(uint32_t level, uint32_t handle, uint32_t kind, uint32_t on);
uint32_t IpcGetCacheStatistics(uint32_t level, uint32_t handle, uint32_t kind, uint8_t* statistics);
uint32_t IpcSetCacheBias(uint32_t level, uint32_t adapter, uint32_t bias);

// ---- Service ------------------------------------------------------------
uint32_t IpcGetTimeStamp(uint32_t level, uint32_t* stamp);
// mode 1 by time, 2 by record number; the next entry after key, whose key
// comes back.
uint32_t IpcGetNextServerLogEntry(uint32_t level, uint32_t mode, uint32_t* key, uint8_t* record);
uint32_t IpcGetServerLogEntry(uint32_t level, uint32_t mode, uint32_t key, uint8_t* record);
uint32_t IpcClearServerLog(uint32_t level);
uint32_t IpcGetNumberOfRecordsInServerLog(uint32_t level, uint32_t* count);
uint32_t IpcNoAction47(uint32_t level);
// The service's start directory, ending in "/".
uint32_t IpcGetInstallationDirectory(uint32_t level, char* out, size_t outSize);
// The client's version pair in, the service's pair out.
uint32_t IpcCheckVersion(uint32_t level, uint16_t* major, uint16_t* minor);

// True for the 52 request codes that have a client operation.
bool IpcIsClientOperation(uint32_t code);
