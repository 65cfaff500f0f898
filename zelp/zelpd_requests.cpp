#include "zelpd_requests.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>

#include "byte_fields.h"
#include "clock.h"
#include "engine_operation_block.h"
#include "ipc_client.h"
#include "service_calls.h"
#include "zelp_calls.h"

namespace zelpd {

namespace {

using namespace zelp;

using bytes::getU32;
using bytes::putU32;

// ---- the client records (offsets in bytes) ---------------------------------
// Create-array record: +0..+35 mark, level, count, third value and name,
// +37..+40 stripe values, members per sub-array and the ninth value, +41
// the constant 3600, +45 and +46 the seventh and eighth values, +47
// schedule word, +102 stamp, +114 member ids.
constexpr size_t kCreateCountAt = 2;
constexpr size_t kCreateNameHeadBytes = 36;
constexpr size_t kCreateValuesAt = 37;
constexpr size_t kCreateValuesBytes = 4;
constexpr size_t kCreateSeventhAt = 45;
constexpr size_t kCreateScheduleAt = 47;
constexpr size_t kCreateStampAt = 102;
constexpr size_t kCreateMembersAt = 114;
constexpr uint32_t kCreateArrayKind = 9;
constexpr size_t kCreateLevelAt = 1;
constexpr size_t kCreateNameAt = 4;
constexpr size_t kCreateStripeAt = 37;  // KiB

// The RAID level of the client's record and the service's RAID kind of a
// new array (IpcAddArraySettings); any other level makes a volume.
struct CreateLevel {
  uint8_t level;
  uint8_t kind;
};
constexpr CreateLevel kCreateLevels[] = {
    {1, 3},  // RAID-0: stripe
    {3, 1},  // RAID-1: mirror
    {8, 2},  // RAID-5
    {6, 6},  // RAID-10: mirrored stripe
    {7, 7},  // RAID-50: striped parity
    {9, 0},  // volume
};
// From +8 on the job request record lines up with request 18's payload
// from record offset 44.
constexpr size_t kJobRequestAlignedAt = 8;
// Extended-array record: +0 stamp, +39 count, +41 member ids.
constexpr size_t kExtCountAt = 39;
constexpr size_t kExtMembersAt = 41;
constexpr uint32_t kJobFinished = 8;  // result word of a task whose command ended
constexpr uint32_t kScheduleAtOnce = 0x800;
// Cache record: +0 object, +8 its component type.
constexpr size_t kCacheTypeAt = 8;
constexpr uint32_t kPhysicalKind = 1;
constexpr uint32_t kLogicalKind = 2;
constexpr uint32_t kCacheOnMode = 2;  // of tvmEnableDisableCache; 3 is off
constexpr size_t kCachePolicyAt = 25;
constexpr uint8_t kReadCacheOff = 0x10, kReadCacheOn = 0x20;
constexpr uint8_t kWriteCacheOff = 3, kWriteCacheOn = 4;

// ---- senders ------------------------------------------------------------------

uint32_t nextComponent(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint32_t cursor = getU32(wire, 0);
  uint32_t status = row.code == REQ_GET_NEXT_LOGICAL_COMPONENT ? IpcGetNextLogicalComponent(level, &cursor, wire + 8)
                                                               : IpcGetNextPhysicalComponent(level, &cursor, wire + 8);
  putU32(wire, 0, cursor);
  putU32(wire, 4, static_cast<uint32_t>(kComponentBytes));
  return status;
}

uint32_t getComponent(const RequestRow& row, uint32_t level, uint8_t* wire) {
  const uint32_t handle = getU32(wire, 0);
  uint32_t status = row.code == REQ_GET_LOGICAL_COMPONENT ? IpcGetLogicalComponent(level, handle, wire + 8)
                                                          : IpcGetPhysicalComponent(level, handle, wire + 8);
  putU32(wire, 4, static_cast<uint32_t>(kComponentBytes));
  return status;
}

uint32_t nextConnection(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint32_t cursor = getU32(wire, 0);
  IpcRelationReply reply;
  std::memcpy(&reply, wire + 4, sizeof reply);
  uint32_t status = row.code == REQ_GET_NEXT_LOGICAL_CONNECTION ? IpcGetNextLogicalConnection(level, &cursor, &reply)
                                                                : IpcGetNextPhysicalConnection(level, &cursor, &reply);
  putU32(wire, 0, cursor);
  std::memcpy(wire + 4, &reply, sizeof reply);
  return status;
}

uint32_t timeStamp(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint32_t stamp = 0;
  uint32_t status = IpcGetTimeStamp(level, &stamp);
  putU32(wire, 0, stamp);
  return status;
}

uint32_t installDirectory(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcGetInstallationDirectory(level, reinterpret_cast<char*>(wire), kInstallDirBytes);
}

// The service's version pair (asked with our own) as u16 at 4 and 6.
uint32_t serverInfo(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint16_t major = kIpcVersionMajor, minor = kIpcVersionMinor;
  uint32_t status = IpcCheckVersion(level, &major, &minor);
  std::memset(wire, 0, kServerInfoBytes);
  std::memcpy(wire + 4, &major, 2);
  std::memcpy(wire + 6, &minor, 2);
  return status;
}

uint32_t logCount(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint32_t count = 0;
  uint32_t status = IpcGetNumberOfRecordsInServerLog(level, &count);
  putU32(wire, 0, count);
  return status;
}

uint32_t logEntry(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcGetServerLogEntry(level, getU32(wire, 0), getU32(wire, 4), wire + 8);
}

uint32_t clearLog(const RequestRow&, uint32_t level, uint8_t*) { return IpcClearServerLog(level); }
uint32_t rescan(const RequestRow&, uint32_t level, uint8_t*) { return IpcRescanAll(level); }
uint32_t modifySchedule(const RequestRow&, uint32_t level, uint8_t*) { return IpcRequest19(level); }

uint32_t submitJob(const RequestRow&, uint32_t level, uint8_t* wire) {
  IpcCreateArrayRequest request;
  JobRequestToRequest(wire, request);
  return IpcCreateArray(level, request, nullptr);
}

uint32_t createArray(const RequestRow&, uint32_t level, uint8_t* wire) {
  IpcCreateArrayRequest request;
  CreateArrayToRequest(wire, request);
  return IpcCreateArray(level, request, nullptr);
}

uint32_t createExtArray(const RequestRow&, uint32_t level, uint8_t* wire) {
  IpcExtArrayRequest request;
  ExtArrayToRequest(wire, request);
  return IpcAddExtArray(level, request);
}

// Next job from the cursor at +2, or a job by its tag at +3.
uint32_t job(const RequestRow& row, uint32_t level, uint8_t* wire) {
  IpcJobDescription description{};
  uint32_t cursor = wire[jobrec::kCursor];
  uint32_t status = row.code == REQ_GET_NEXT_JOB ? IpcGetNextJob(level, &cursor, &description)
                                                 : IpcGetJob(level, getU32(wire, jobrec::kTag), &description);
  if (status == 0) JobToRecord(description, cursor, wire);
  return status;
}

uint32_t jobTag(const RequestRow& row, uint32_t level, uint8_t* wire) {
  const uint32_t tag = getU32(wire, 0);
  return row.code == REQ_ABORT_JOB ? IpcAbortJob(level, tag) : IpcDeleteJob(level, tag);
}

uint32_t changePriority(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcChangePriority(level, getU32(wire, 0), wire[4]);
}

uint32_t percentComplete(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint32_t percent = 0;
  uint32_t status = IpcPercentComplete(level, getU32(wire, 0), &percent);
  if (status == 0) putU32(wire, 4, percent);
  return status;
}

// Adapters (type 2) and devices (4) are physical objects, the rest logical.
uint32_t cacheKind(const uint8_t* record) {
  const uint32_t type = getU32(record, kCacheTypeAt);
  return type == 2 || type == 4 ? kPhysicalKind : kLogicalKind;
}

uint32_t cache(const RequestRow& row, uint32_t level, uint8_t* wire) {
  const uint32_t handle = getU32(wire, 0);
  switch (row.code) {
    case REQ_GET_CACHE_INFO: {
      uint8_t settings[kCacheAreaSize] = {};
      uint32_t status = IpcGetCacheInfo(level, handle, cacheKind(wire), settings);
      if (status == 0) CacheSettingsToRecord(settings, wire);
      return status;
    }
    case REQ_SET_CACHE_INFO: {
      uint8_t settings[kCacheAreaSize] = {};
      if (!CacheRecordToSettings(wire, settings)) return kZelpStatusBadParameter;
      return IpcSetCacheInfo(level, handle, cacheKind(wire), settings);
    }
    default:
      return IpcEnableDisableCache(level, handle, cacheKind(wire), getU32(wire, kCacheInfoBytes) == kCacheOnMode ? 1 : 0);
  }
}

uint32_t pauseChannel(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcPauseChannelIo(level, getU32(wire, 0), wire[4], wire[5], wire[6], getU32(wire, 7));
}

uint32_t checkPartition(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint32_t result = 0;
  uint32_t status = IpcCheckPartition(level, getU32(wire, 0), getU32(wire, 4), getU32(wire, 12), &result);
  if (status == 0) putU32(wire, 8, result);
  return status;
}

uint32_t deleteArray(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcDeleteArray(level, getU32(wire, 0), getU32(wire, 4));
}

uint32_t reactivateArray(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcArrayChange18(level, getU32(wire, 0), getU32(wire, 4));
}

// +0 array, +4 the name (33 bytes, the last forced to 0), +37 stamp.
uint32_t changeAlias(const RequestRow&, uint32_t level, uint8_t* wire) {
  char name[kAliasTextSize];
  std::memcpy(name, wire + 4, sizeof name);
  name[sizeof name - 1] = '\0';
  return IpcChangeAlias(level, getU32(wire, 0), name, getU32(wire, 37));
}

// Spares: +0 device, +4 array (or 0), +8 stamp.
uint32_t spare(const RequestRow& row, uint32_t level, uint8_t* wire) {
  const uint32_t device = getU32(wire, 0), array = getU32(wire, 4), stamp = getU32(wire, 8);
  switch (row.code) {
    case REQ_DEDICATED_SPARE_11: return IpcDedicatedSpare11(level, device, array, stamp);
    case REQ_DEDICATED_SPARE_10: return IpcDedicatedSpare10(level, device, array, stamp);
    case REQ_POOL_SPARE_13: return IpcPoolSpare13(level, device, stamp);
    default: return IpcPoolSpare12(level, device, stamp);
  }
}

uint32_t downDrive(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcDownDrive(level, getU32(wire, 0), getU32(wire, 4));
}

// +0 stamp, +4 device.
uint32_t initDevice(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcInitQbxDevice(level, getU32(wire, 4), getU32(wire, 0));
}

// +0 stamp, +4 adapter or enclosure, +8 action or command.
uint32_t control(const RequestRow& row, uint32_t level, uint8_t* wire) {
  return row.code == REQ_HA_CONTROL ? IpcHaControl(level, getU32(wire, 4), getU32(wire, 8), getU32(wire, 0))
                                    : IpcEnclosureCommand(level, getU32(wire, 4), getU32(wire, 8), getU32(wire, 0));
}

// +0 physical flag, +1 handle, +7 target kind, +8 stamp.
uint32_t blink(const RequestRow&, uint32_t level, uint8_t* wire) {
  return IpcBlinkDevices(level, wire[0], getU32(wire, 1), wire[7], getU32(wire, 8));
}

// Changes need level 3 at torvn (its level column 2); queries 2 (column 1
// or 0). Request 19 is not served by torvn; its call exists for clients
// that reschedule a job.
constexpr RequestRow kRows[] = {
    {kCallGetTimeStamp, "tvmGetTimeStamp", REQ_GET_TIME_STAMP, false, timeStamp},
    {kCallGetInstallationDirectory, "tvmGetInstallationDirectory", REQ_GET_INSTALLATION_DIRECTORY, false,
     installDirectory},
    {kCallGetServerInfo, "tvmGetServerInfo", REQ_CHECK_VERSION, false, serverInfo},
    {kCallGetNextPhysicalComponent, "tvmGetNextPhysicalComponent", REQ_GET_NEXT_PHYSICAL_COMPONENT, false,
     nextComponent},
    {kCallGetNextLogicalComponent, "tvmGetNextLogicalComponent", REQ_GET_NEXT_LOGICAL_COMPONENT, false,
     nextComponent},
    {kCallGetPhysicalComponent, "tvmGetPhysicalComponent", REQ_GET_PHYSICAL_COMPONENT, false, getComponent},
    {kCallGetLogicalComponent, "tvmGetLogicalComponent", REQ_GET_LOGICAL_COMPONENT, false, getComponent},
    {kCallGetNextPhysicalConnection, "tvmGetNextPhysicalConnection", REQ_GET_NEXT_PHYSICAL_CONNECTION, false,
     nextConnection},
    {kCallGetNextLogicalConnection, "tvmGetNextLogicalConnection", REQ_GET_NEXT_LOGICAL_CONNECTION, false,
     nextConnection},
    {kCallGetNumberOfRecordsInServerLog, "tvmGetNumberOfRecordsInServerLog", REQ_GET_NUMBER_OF_RECORDS_IN_SERVER_LOG,
     false, logCount},
    {kCallGetServerLogEntry, "tvmGetServerLogEntry", REQ_GET_SERVER_LOG_ENTRY, false, logEntry},
    {kCallClearServerLog, "tvmClearServerLog", REQ_CLEAR_SERVER_LOG, true, clearLog},
    {kCallSubmitJob, "tvmSubmitJob", REQ_CREATE_ARRAY, true, submitJob},
    {kCallGetNextJob, "tvmGetNextJob", REQ_GET_NEXT_JOB, false, job},
    {kCallGetJob, "tvmGetJob", REQ_GET_JOB, false, job},
    {kCallAbortJob, "tvmAbortJob", REQ_ABORT_JOB, true, jobTag},
    {kCallDeleteJob, "tvmDeleteJob", REQ_DELETE_JOB, true, jobTag},
    {kCallChangePriority, "tvmChangePriority", REQ_CHANGE_PRIORITY, true, changePriority},
    {kCallModifySched, "tvmModifySched", REQ_CODE_19, true, modifySchedule},
    {kCallPercentComplete, "tvmPercentComplete", REQ_PERCENT_COMPLETE, false, percentComplete},
    {kCallGetCacheInfo, "tvmGetCacheInfo", REQ_GET_CACHE_INFO, false, cache},
    {kCallSetCacheInfo, "tvmSetCacheInfo", REQ_SET_CACHE_INFO, true, cache},
    {kCallEnableDisableCache, "tvmEnableDisableCache", REQ_ENABLE_DISABLE_CACHE, true, cache},
    {kCallRescanSCSI, "tvmRescanSCSI", REQ_RESCAN_ALL, true, rescan},
    {kCallPauseChannelIO, "tvmPauseChannelIO", REQ_PAUSE_CHANNEL_IO, true, pauseChannel},
    {kCallCheckPartition, "tvmCheckPartition", REQ_CHECK_PARTITION, false, checkPartition},
    {kCallCreateArray, "amCreateArray", REQ_CREATE_ARRAY, true, createArray},
    {kCallCreateExtArray, "amCreateExtArray", REQ_ADD_EXT_ARRAY, true, createExtArray},
    {kCallDeleteArray, "amDeleteArray", REQ_DELETE_ARRAY, true, deleteArray},
    {kCallReactivateArray, "amReactivateArray", REQ_ARRAY_CHANGE_18, true, reactivateArray},
    {kCallChangeAlias, "amChangeAlias", REQ_CHANGE_ALIAS, true, changeAlias},
    {kCallCreateSpare, "amCreateSpare", REQ_DEDICATED_SPARE_11, true, spare},
    {kCallAddPoolSpare, "amAddPoolSpare", REQ_POOL_SPARE_13, true, spare},
    {kCallDeleteSpare, "amDeleteSpare", REQ_DEDICATED_SPARE_10, true, spare},
    {kCallDelPoolSpare, "amDelPoolSpare", REQ_POOL_SPARE_12, true, spare},
    {kCallDownADrive, "amDownADrive", REQ_DOWN_DRIVE, true, downDrive},
    {kCallInitQbxDevice, "amInitQbxDevice", REQ_INIT_QBX_DEVICE, true, initDevice},
    {kCallHostAdapterControl, "amHostAdapterControl", REQ_HA_CONTROL, true, control},
    {kCallBlinkLight, "amBlinkLight", REQ_BLINK_DEVICES, true, blink},
    {kCallEnclosureControl, "enclEnclosureControl", REQ_ENCLOSURE_COMMAND, true, control},
};
static_assert(std::size(kRows) == kLastCall, "one row per call");

}  // namespace

const RequestRow* FindRequestRow(uint16_t call) {
  for (const RequestRow& row : kRows) {
    if (row.call == call) return &row;
  }
  return nullptr;
}

void JobRequestToRequest(const uint8_t* record, IpcCreateArrayRequest& request) {
  static_assert(kJobRequestAlignedAt + sizeof(IpcCreateArrayRequest) <= kJobRequestBytes, "job record covers it");
  std::memcpy(&request, record + kJobRequestAlignedAt, sizeof request);
  request.kind = record[jobreq::kType];
  request.reserved104 = 0;
  if (request.kind != jobreq::kExpandType) return;
  // An expand's members lie behind its own fields; torvn reads them, and
  // their count, where it reads a rebuild's.
  const size_t count = std::min<size_t>(getU32(record, jobreq::kExpandCount), kCreateMembersMax);
  std::memset(request.members, 0, sizeof request.members);
  std::memcpy(request.members, record + jobreq::kExpandMembers, 4 * count);
  request.memberCount = static_cast<uint16_t>(count);
}

void CreateArrayToRequest(const uint8_t* record, IpcCreateArrayRequest& request) {
  std::memset(&request, 0, sizeof request);
  // Request 18 reads a job: priority (44, left 0), schedule word (45), start
  // time (56); the array's own values go where the job has no field.
  uint8_t* head = reinterpret_cast<uint8_t*>(request.settingsHead);
  std::memcpy(head + 1, record + kCreateScheduleAt, 4);
  std::memcpy(head + 5, record + kCreateValuesAt, kCreateValuesBytes);
  std::memcpy(head + 9, record + kCreateSeventhAt, 2);
  static_assert(9 + 2 <= 56 - 44, "the values end before the start time");
  // After the kind, the new array as the service's add-array job reads it:
  // its RAID kind, stripe and name (the whole of the members).
  IpcAddArraySettings settings{};
  for (const CreateLevel& l : kCreateLevels) {
    if (l.level == record[kCreateLevelAt]) settings.raidKind = l.kind;
  }
  settings.stripeKb = record[kCreateStripeAt];
  const char* name = reinterpret_cast<const char*>(record + kCreateNameAt);
  std::memcpy(settings.name, name, strnlen(name, std::min(sizeof settings.name - 1, kCreateNameHeadBytes - kCreateNameAt)));
  std::memcpy(request.settingsTail, &settings, sizeof settings);
  request.kind = kCreateArrayKind;
  request.stamp = getU32(record, kCreateStampAt);
  const size_t count = std::min<size_t>(record[kCreateCountAt], kCreateMembersMax);
  std::memcpy(request.members, record + kCreateMembersAt, 4 * count);
  request.memberCount = static_cast<uint16_t>(count);
}

void ExtArrayToRequest(const uint8_t* record, IpcExtArrayRequest& request) {
  std::memset(&request, 0, sizeof request);
  const size_t count = std::min<size_t>(record[kExtCountAt], kExtArrayMembersMax);
  request.stamp = getU32(record, 0);
  request.memberCount = static_cast<uint8_t>(count);
  std::memcpy(request.members, record + kExtMembersAt, 4 * count);
}

void JobToRecord(const IpcJobDescription& job, uint32_t cursor, uint8_t* record) {
  const uint32_t stamp = getU32(record, jobrec::kStamp);
  std::memset(record, 0, kJobInfoBytes);
  record[jobrec::kCursor] = static_cast<uint8_t>(cursor);
  putU32(record, jobrec::kTag, job.tag);
  record[jobrec::kType] = job.type;
  putU32(record, jobrec::kSchedule, job.flags);
  record[jobrec::kStatus] = job.result == kJobFinished ? static_cast<uint8_t>(kJobFinished) : job.state;
  putU32(record, jobrec::kTarget, job.object);
  putU32(record, jobrec::kStamp, stamp);
  record[jobrec::kPriority] = job.priority;
  record[jobrec::kWeekday] = job.weekday;
  // A job that starts at once has no time; every other the service's
  // calendar time: seconds after midnight for a daily or weekly job, the
  // moment itself for one that runs at a given time.
  putU32(record, jobrec::kTimeOfDay, (job.flags & kScheduleAtOnce) != 0 ? 0 : job.calendarTime);
}

void CacheSettingsToRecord(const uint8_t* settings, uint8_t* record) {
  const bool writeBack =
      getU32(settings, cachefield::kOn) != 0 && getU32(settings, cachefield::kMode) == kCacheWriteBack;
  std::memset(record + kCacheTypeAt + 4, 0, kCacheInfoBytes - kCacheTypeAt - 4);
  record[kCachePolicyAt] = static_cast<uint8_t>(kReadCacheOn | (writeBack ? kWriteCacheOn : kWriteCacheOff));
}

bool CacheRecordToSettings(const uint8_t* record, uint8_t* settings) {
  const uint8_t read = record[kCachePolicyAt] & 0xf0, write = record[kCachePolicyAt] & 0x0f;
  if (read == kReadCacheOff || (read != 0 && read != kReadCacheOn)) return false;
  if (write != kWriteCacheOff && write != kWriteCacheOn) return false;
  std::memset(settings, 0, kCacheSettingsBytes);
  if (write == kWriteCacheOn) {
    putU32(settings, cachefield::kOn, 1);
    putU32(settings, cachefield::kMode, kCacheWriteBack);
  }
  return true;
}

}  // namespace zelpd
