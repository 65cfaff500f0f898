#include "zelpd_requests.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ipc_client.h"
#include "service_calls.h"
#include "zelp_calls.h"

namespace zelpd {

namespace {

using namespace zelp;

uint32_t getU32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
void putU32(uint8_t* p, size_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
void putU16(uint8_t* p, size_t at, uint16_t v) { std::memcpy(p + at, &v, 2); }

// ---- request 18: jobs ---------------------------------------------------------
// Request 18 payload (offsets from the payload start, record offset 36):
//   +24  u32  job kind (the job type: 1 rebuild, 3 zero, 6 verify, 9 create
//             an array, 13 expand, 15 battery, 16 scrub, 17 format)
//   +64  u32  the client's configuration stamp
//   +69  u32  source object (array, adapter or device), 0 for kind 9
//   +73  u32  member handles
//  +329  u16  member count
// A job request record (581 bytes) already has the stamp, the target and
// the members at these places; it goes as it is, its type copied to +24.
// A create-array record (1744 bytes) is laid out apart:
//  +331  114  the record's bytes 0-113 (level, count, name, stripes, start
//             and schedule words, stamp)
//  +445  20n  its five-word segment entries, one per member
constexpr size_t kKindAt = 24;
constexpr size_t kStampAt = 64;
constexpr size_t kSourceAt = 69;
constexpr size_t kMembersAt = 73;
constexpr size_t kMemberCountAt = 329;
constexpr size_t kMaxMembers = (kMemberCountAt - kMembersAt) / 4;  // 64
constexpr uint32_t kCreateArrayKind = 9;

constexpr size_t kJobTypeAt = 6;  // in the job request record

constexpr size_t kCreateCountAt = 2;
constexpr size_t kCreateStampAt = 102;
constexpr size_t kCreateMembersAt = 114;
constexpr size_t kCreateSegmentsAt = 464;
constexpr size_t kSegmentEntryBytes = 20;
constexpr size_t kCreateHeadBytes = kCreateMembersAt;
constexpr size_t kCreateHeadTo = 331;
constexpr size_t kCreateSegmentsTo = kCreateHeadTo + kCreateHeadBytes;  // 445
static_assert(kCreateSegmentsTo + kMaxMembers * kSegmentEntryBytes <= kTorvnPayloadBytes, "create fits");
static_assert(kCreateSegmentsAt + kMaxMembers * kSegmentEntryBytes <= kCreateArrayBytes, "create record");

// ---- request 57: extended arrays -------------------------------------------------
// Client record (362 bytes): +0 stamp, +4 RAID level, +5 name[33], +38
// stripe, +39 member count, +40 sixth value, +41 member array ids.
// Request 57 payload:
//   +0   u32  stamp
//   +4   u8   member count
//   +8   u32  member array handles (up to 80)
//  +328   37  the record's bytes 4-40 (level, name, stripe, count, sixth)
constexpr size_t kExtCountAt = 39;
constexpr size_t kExtMembersAt = 41;
constexpr size_t kExtMaxMembers = (kCreateExtArrayBytes - kExtMembersAt) / 4;  // 80
constexpr size_t kExtPayloadMembersAt = 8;
constexpr size_t kExtHeadFrom = 4;
constexpr size_t kExtHeadBytes = kExtMembersAt - kExtHeadFrom;
constexpr size_t kExtHeadTo = kExtPayloadMembersAt + 4 * kExtMaxMembers;  // 328

// ---- requests 23 and 24: the job answer ----------------------------------------------
// Answer payload: +0 u32 cursor (slot index), +4 tag, +8 type, +9 state,
// +10 family slot, +11 adapter, +12 flags, +16 period, +20 next run, +24
// result, +28 object handle, +32 mark, +36 u16 array number.
// Job record (590 bytes): +2 u8 walk cursor, +3 u32 tag, +7 u8 type, +9 u8
// priority, +10 u32 schedule word, +15 u8 weekday, +21 u32 time of day,
// +73 u32 stamp (in), +77 u8 status, +78 u32 target, +82 u16 / +83 u8 type
// flags. The scheduler's flag bits are the schedule word's; the status is
// the task state, or 8 once the task's command has finished.
constexpr size_t kJobCursorAt = 2;
constexpr size_t kJobTagAt = 3;
constexpr size_t kJobTypeRecordAt = 7;
constexpr size_t kJobScheduleAt = 10;
constexpr size_t kJobStatusAt = 77;
constexpr size_t kJobTargetAt = 78;
constexpr uint8_t kJobFinished = 8;

uint32_t verbatim(const RequestRow& row, uint32_t level, uint8_t* wire) {
  const size_t size = ZelpCallRecordBytes(row.call);
  return IpcClientRequest(level, row.code, wire, size, wire, size);
}

uint32_t nextComponent(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint32_t cursor = getU32(wire, 0);
  uint32_t status = row.code == 1 ? IpcGetNextLogicalComponent(level, &cursor, wire + 8)
                                  : IpcGetNextPhysicalComponent(level, &cursor, wire + 8);
  putU32(wire, 0, cursor);
  putU32(wire, 4, static_cast<uint32_t>(kComponentBytes));
  return status;
}

uint32_t getComponent(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint32_t handle = getU32(wire, 0);
  uint32_t status = row.code == 6 ? IpcGetLogicalComponent(level, handle, wire + 8)
                                  : IpcGetPhysicalComponent(level, handle, wire + 8);
  putU32(wire, 4, static_cast<uint32_t>(kComponentBytes));
  return status;
}

uint32_t nextConnection(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint32_t cursor = getU32(wire, 0);
  uint32_t reply[3];
  std::memcpy(reply, wire + 4, sizeof reply);
  uint32_t status = IpcGetRelation(level, row.code, &cursor, reply);
  putU32(wire, 0, cursor);
  std::memcpy(wire + 4, reply, sizeof reply);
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

// The service's version pair, asked with our own.
uint32_t serverInfo(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint16_t major = kIpcVersionMajor, minor = kIpcVersionMinor;
  uint32_t status = IpcCheckVersion(level, &major, &minor);
  std::memset(wire, 0, kServerInfoBytes);
  putU16(wire, 4, major);
  putU16(wire, 6, minor);
  return status;
}

uint32_t logCount(const RequestRow&, uint32_t level, uint8_t* wire) {
  uint32_t count = 0;
  uint32_t status = IpcGetNumberOfServerLogRecords(level, &count);
  putU32(wire, 0, count);
  return status;
}

uint32_t submitJob(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint8_t payload[kTorvnPayloadBytes];
  JobRequestToPayload(wire, payload);
  return IpcClientRequest(level, row.code, payload, sizeof payload, nullptr, 0);
}

uint32_t createArray(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint8_t payload[kTorvnPayloadBytes];
  CreateArrayToPayload(wire, payload);
  return IpcClientRequest(level, row.code, payload, sizeof payload, nullptr, 0);
}

uint32_t createExtArray(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint8_t payload[kTorvnPayloadBytes];
  ExtArrayToPayload(wire, payload);
  return IpcClientRequest(level, row.code, payload, sizeof payload, nullptr, 0);
}

// Requests 24 (next job, from the cursor at +2) and 23 (a job by its tag
// at +3).
uint32_t job(const RequestRow& row, uint32_t level, uint8_t* wire) {
  uint8_t payload[40] = {};
  putU32(payload, 0, row.code == 24 ? wire[kJobCursorAt] : getU32(wire, kJobTagAt));
  uint32_t status = IpcClientRequest(level, row.code, payload, sizeof payload, payload, sizeof payload);
  if (status == 0) JobAnswerToRecord(payload, wire);
  return status;
}

// Changes need level 3 at torvn (its level column 2); queries 2 (column 1
// or 0). Request 19 is not served by torvn; its call exists for clients
// that reschedule a job.
constexpr RequestRow kRows[] = {
    {kCallGetTimeStamp, "tvmGetTimeStamp", 42, false, timeStamp},
    {kCallGetInstallationDirectory, "tvmGetInstallationDirectory", 49, false, installDirectory},
    {kCallGetServerInfo, "tvmGetServerInfo", 55, false, serverInfo},
    {kCallGetNextPhysicalComponent, "tvmGetNextPhysicalComponent", 2, false, nextComponent},
    {kCallGetNextLogicalComponent, "tvmGetNextLogicalComponent", 1, false, nextComponent},
    {kCallGetPhysicalComponent, "tvmGetPhysicalComponent", 7, false, getComponent},
    {kCallGetLogicalComponent, "tvmGetLogicalComponent", 6, false, getComponent},
    {kCallGetNextPhysicalConnection, "tvmGetNextPhysicalConnection", 13, false, nextConnection},
    {kCallGetNextLogicalConnection, "tvmGetNextLogicalConnection", 12, false, nextConnection},
    {kCallGetNumberOfRecordsInServerLog, "tvmGetNumberOfRecordsInServerLog", 46, false, logCount},
    {kCallGetServerLogEntry, "tvmGetServerLogEntry", 44, false, verbatim},
    {kCallClearServerLog, "tvmClearServerLog", 45, true, verbatim},
    {kCallSubmitJob, "tvmSubmitJob", 18, true, submitJob},
    {kCallGetNextJob, "tvmGetNextJob", 24, false, job},
    {kCallGetJob, "tvmGetJob", 23, false, job},
    {kCallAbortJob, "tvmAbortJob", 22, true, verbatim},
    {kCallDeleteJob, "tvmDeleteJob", 21, true, verbatim},
    {kCallChangePriority, "tvmChangePriority", 20, true, verbatim},
    {kCallModifySched, "tvmModifySched", 19, true, verbatim},
    {kCallPercentComplete, "tvmPercentComplete", 26, false, verbatim},
    {kCallGetCacheInfo, "tvmGetCacheInfo", 50, false, verbatim},
    {kCallSetCacheInfo, "tvmSetCacheInfo", 51, true, verbatim},
    {kCallEnableDisableCache, "tvmEnableDisableCache", 52, true, verbatim},
    {kCallRescanSCSI, "tvmRescanSCSI", 39, true, verbatim},
    {kCallPauseChannelIO, "tvmPauseChannelIO", 25, true, verbatim},
    {kCallCheckPartition, "tvmCheckPartition", 48, false, verbatim},
    {kCallCreateArray, "amCreateArray", 18, true, createArray},
    {kCallCreateExtArray, "amCreateExtArray", 57, true, createExtArray},
    {kCallDeleteArray, "amDeleteArray", 32, true, verbatim},
    {kCallReactivateArray, "amReactivateArray", 34, true, verbatim},
    {kCallChangeAlias, "amChangeAlias", 29, true, verbatim},
    {kCallCreateSpare, "amCreateSpare", 35, true, verbatim},
    {kCallAddPoolSpare, "amAddPoolSpare", 37, true, verbatim},
    {kCallDeleteSpare, "amDeleteSpare", 36, true, verbatim},
    {kCallDelPoolSpare, "amDelPoolSpare", 38, true, verbatim},
    {kCallDownADrive, "amDownADrive", 41, true, verbatim},
    {kCallInitQbxDevice, "amInitQbxDevice", 58, true, verbatim},
    {kCallHostAdapterControl, "amHostAdapterControl", 60, true, verbatim},
    {kCallBlinkLight, "amBlinkLight", 27, true, verbatim},
    {kCallEnclosureControl, "enclEnclosureControl", 59, true, verbatim},
};
static_assert(std::size(kRows) == kLastCall, "one row per call");

}  // namespace

const RequestRow* FindRequestRow(uint16_t call) {
  for (const RequestRow& row : kRows) {
    if (row.call == call) return &row;
  }
  return nullptr;
}

void JobRequestToPayload(const uint8_t* record, uint8_t* payload) {
  std::memset(payload, 0, kTorvnPayloadBytes);
  std::memcpy(payload, record, kJobRequestBytes);
  putU32(payload, kKindAt, record[kJobTypeAt]);
}

void CreateArrayToPayload(const uint8_t* record, uint8_t* payload) {
  std::memset(payload, 0, kTorvnPayloadBytes);
  const size_t count = std::min<size_t>(record[kCreateCountAt], kMaxMembers);
  putU32(payload, kKindAt, kCreateArrayKind);
  putU32(payload, kStampAt, getU32(record, kCreateStampAt));
  putU32(payload, kSourceAt, 0);
  std::memcpy(payload + kMembersAt, record + kCreateMembersAt, 4 * count);
  putU16(payload, kMemberCountAt, static_cast<uint16_t>(count));
  std::memcpy(payload + kCreateHeadTo, record, kCreateHeadBytes);
  std::memcpy(payload + kCreateSegmentsTo, record + kCreateSegmentsAt, kSegmentEntryBytes * count);
}

void ExtArrayToPayload(const uint8_t* record, uint8_t* payload) {
  std::memset(payload, 0, kTorvnPayloadBytes);
  const size_t count = std::min<size_t>(record[kExtCountAt], kExtMaxMembers);
  putU32(payload, 0, getU32(record, 0));
  payload[4] = static_cast<uint8_t>(count);
  std::memcpy(payload + kExtPayloadMembersAt, record + kExtMembersAt, 4 * count);
  std::memcpy(payload + kExtHeadTo, record + kExtHeadFrom, kExtHeadBytes);
}

void JobAnswerToRecord(const uint8_t* payload, uint8_t* record) {
  const uint32_t stamp = getU32(record, 73);
  std::memset(record, 0, kJobInfoBytes);
  record[kJobCursorAt] = static_cast<uint8_t>(getU32(payload, 0));
  putU32(record, kJobTagAt, getU32(payload, 4));
  record[kJobTypeRecordAt] = payload[8];
  putU32(record, kJobScheduleAt, getU32(payload, 12));
  record[kJobStatusAt] = payload[24] == kJobFinished ? kJobFinished : payload[9];
  putU32(record, kJobTargetAt, getU32(payload, 28));
  putU32(record, 73, stamp);
}

}  // namespace zelpd
