/*
 * Serves one client request per call of RequestDispatcher: it receives a record, looks its code up
 * in a constant table, checks the access level, runs the handler and sends the same record back.
 * Handlers work in place, reading arguments from the record and leaving results in it, and their
 * return value becomes the record's status. The small handlers here mostly unpack fields at fixed
 * byte offsets and pass them on as named operations.
 */
#include "dispatcher.h"

#include <cstring>

#include "family_services.h"
#include "ipc_server.h"
#include "os_services.h"
#include "service_state.h"

namespace {

constexpr uint32_t kNamedKindPhysical = 1;
constexpr uint32_t kNamedKindLogical = 2;
// Object type of a logical array in the requests that name one.
constexpr uint32_t kLogicalArrayType = 6;
// Byte 36 of a blink request: the handle names a physical object.
constexpr uint8_t kBlinkPhysical = 255;
// Byte 43 of a blink request: blink every object.
constexpr uint8_t kBlinkAll = 2;

uint32_t word(const IpcRequestRecord& r, size_t offset) { return IpcRecordWord(r, offset); }
// Type 6 gives the logical kind, 2; another type, such as 4, gives the physical kind, 1.
uint32_t kindOf(uint32_t typeWord) { return typeWord == kLogicalArrayType ? kNamedKindLogical : kNamedKindPhysical; }

uint32_t answerSuccess(IpcRequestRecord&) { return kStatusSuccess; }

uint32_t installationDirectory(IpcRequestRecord& r) {
  char* out = reinterpret_cast<char*>(r.payload);
  // Clears one byte more than strncpy may write, so a path of full length still ends in a NUL and
  // no request bytes remain behind a shorter one.
  std::memset(out, 0, kStartDirectoryMax + 1);
  std::strncpy(out, OsStartDirectory(), kStartDirectoryMax);
  return kStatusSuccess;
}

uint32_t blinkDevices(IpcRequestRecord& r) {
  const uint8_t* b = r.bytes();
  // Tested first because a request for all objects needs neither the handle at 37 nor the kind
  // byte at 36.
  if (b[43] == kBlinkAll) return ObjCallNamedOperationOnAll("BLINK_DEVICES", r.payload, word(r, 44));
  // The handle follows the single kind byte directly, so it starts at the odd offset 37 and is
  // fetched through word() like the other fields.
  uint32_t kind = b[36] == kBlinkPhysical ? kNamedKindPhysical : kNamedKindLogical;
  return ObjCallNamedOperation(word(r, 37), kind, "BLINK_DEVICES", r.payload, word(r, 44));
}

uint32_t checkPartition(IpcRequestRecord& r) {
  // The handle is at 36 and its type at 40. Each named operation has its own field layout, so
  // these offsets do not carry over to the other handlers.
  return ObjCallNamedOperation(word(r, 36), kindOf(word(r, 40)), "CHECK_PARTITION", r.payload, word(r, 48));
}

uint32_t profilerStatistics(IpcRequestRecord& r) {
  // Here the handle comes after its type, at 56 and 52, and the last argument is the word at 36.
  return ObjCallNamedOperation(word(r, 56), kindOf(word(r, 52)), "PROFILER_STATISTICS", r.payload,
                               word(r, 36));
}

uint32_t haControl(IpcRequestRecord& r) {
  // The request's type is not consulted: the handle at 40 is taken as a physical object.
  return ObjCallNamedOperation(word(r, 40), kNamedKindPhysical, "HA_CONTROL", r.payload, word(r, 36));
}

uint32_t rescanAll(IpcRequestRecord&) { return SvcRescanAll(); }
uint32_t enclosureCommand(IpcRequestRecord& r) { return EncPassThroughRequest(r.payload); }

// Served request codes; every code not listed (0, 3-5, 19, 30, 33, 61, 62
// and all above 63) answers "not served".
const RequestRow kRequestTable[] = {
    {REQ_GET_NEXT_LOGICAL_COMPONENT, 1, ObjNextLogicalObject},
    {REQ_GET_NEXT_PHYSICAL_COMPONENT, 1, ObjNextPhysicalObject},
    {REQ_GET_LOGICAL_COMPONENT, 1, ObjGetLogicalObjectInfo},
    {REQ_GET_PHYSICAL_COMPONENT, 1, ObjGetPhysicalObjectInfo},
    {REQ_GET_NEXT_EVENT, 0, NextServiceEvent},
    {REQ_GET_LAST_EVENT, 0, LastServiceEvent},
    {REQ_CONNECT, kLevelAny, answerSuccess},
    {REQ_DISCONNECT, kLevelAny, answerSuccess},
    {REQ_GET_NEXT_LOGICAL_CONNECTION, 1, ObjNextLogicalRelation},
    {REQ_GET_NEXT_PHYSICAL_CONNECTION, 1, ObjNextPhysicalRelation},
    {REQ_GET_LOGICAL_CONNECTION, 1, ObjGetLogicalRelation},
    {REQ_GET_PHYSICAL_CONNECTION, 1, ObjGetPhysicalRelation},
    {REQ_GET_NEXT_PHYS_LOG_CONNECTION, 1, ObjNextPhysicalLogicalRelation},
    {REQ_GET_PHYS_LOG_CONNECTION, 1, ObjGetPhysicalLogicalRelation},
    {REQ_CREATE_ARRAY, 2, ReqCreateArray},
    {REQ_CHANGE_PRIORITY, 2, ReqChangePriority},
    {REQ_DELETE_JOB, 2, ReqDeleteJob},
    {REQ_ABORT_JOB, 2, ReqAbortJob},
    {REQ_GET_JOB, 1, ReqGetJob},
    {REQ_GET_NEXT_JOB, 1, ReqGetNextJob},
    {REQ_PAUSE_CHANNEL_IO, 2, ReqPauseChannelIo},
    {REQ_PERCENT_COMPLETE, 1, ReqPercentComplete},
    {REQ_BLINK_DEVICES, 2, blinkDevices},
    {REQ_SUBMIT_JOB, 2, ReqSubmitJob},
    {REQ_CHANGE_ALIAS, 2, ReqChangeAlias},
    {REQ_NO_ACTION_31, 1, ReqNoAction31},
    {REQ_DELETE_ARRAY, 2, ReqDeleteArray},
    {REQ_ARRAY_CHANGE_18, 2, ReqArrayChange18},
    {REQ_DEDICATED_SPARE_11, 2, ReqDedicatedSpare11},
    {REQ_DEDICATED_SPARE_10, 2, ReqDedicatedSpare10},
    {REQ_POOL_SPARE_13, 2, ReqPoolSpare13},
    {REQ_POOL_SPARE_12, 2, ReqPoolSpare12},
    {REQ_RESCAN_ALL, 2, rescanAll},
    {REQ_CHANGE_ARRAY_UNIT_NUMBER, 2, ReqChangeArrayUnitNumber},
    {REQ_DOWN_DRIVE, 2, ReqDownDrive},
    {REQ_GET_TIME_STAMP, 0, ReqGetTimeStamp},
    {REQ_GET_NEXT_SERVER_LOG_ENTRY, 1, ReqGetNextServerLogEntry},
    {REQ_GET_SERVER_LOG_ENTRY, 1, ReqGetServerLogEntry},
    {REQ_CLEAR_SERVER_LOG, 2, ReqClearServerLog},
    {REQ_GET_NUMBER_OF_RECORDS_IN_SERVER_LOG, 1, ReqGetNumberOfRecordsInServerLog},
    {REQ_NO_ACTION_47, 2, ReqNoAction47},
    {REQ_CHECK_PARTITION, 1, checkPartition},
    {REQ_GET_INSTALLATION_DIRECTORY, 1, installationDirectory},
    {REQ_GET_CACHE_INFO, 1, ReqGetCacheInfo},
    {REQ_SET_CACHE_INFO, 2, ReqSetCacheInfo},
    {REQ_ENABLE_DISABLE_CACHE, 2, ReqEnableDisableCache},
    {REQ_GET_CACHE_STATISTICS, 1, ReqGetCacheStatistics},
    {REQ_PROFILER_STATISTICS, 1, profilerStatistics},
    {REQ_CHECK_VERSION, 1, ReqCheckVersion},
    {REQ_SET_CACHE_BIAS, 2, ReqSetCacheBias},
    {REQ_ADD_EXT_ARRAY, 2, ReqAddExtArray},
    {REQ_INIT_QBX_DEVICE, 2, ReqInitQbxDevice},
    {REQ_ENCLOSURE_COMMAND, 2, enclosureCommand},
    {REQ_HA_CONTROL, 2, haControl},
    {REQ_GET_INSTALLATION_DIRECTORY_63, 1, installationDirectory},
};

constexpr size_t kServedCodes = sizeof kRequestTable / sizeof kRequestTable[0];
// Stops the build when a row is added or dropped without changing the number. It checks the count
// alone, so a code listed twice in place of another would pass.
static_assert(kServedCodes == 55, "one row per served request code");

}  // namespace

const RequestRow* FindRequestRow(uint32_t code) {
  // Null covers codes outside the range as well as gaps inside it, such as 19. The table need not
  // be sorted, since the search goes through it row by row.
  if (code == 0 || code > kIpcHighestRequestCode) return nullptr;
  for (const RequestRow& row : kRequestTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

void DispatchRequest(IpcRequestRecord& record) {
  const RequestRow* row = FindRequestRow(record.code);
  if (row == nullptr) {
    // Returns before the reply bit is set, so the client gets its own code back unchanged with
    // this status.
    record.status = kStatusNotServed;
    return;
  }
  // The comparison is strict: a row of level 1 needs an access level of at least 2, and a row of
  // level 0 at least 1. Widening to a signed 64-bit value keeps a large access level from turning
  // negative.
  if (static_cast<int64_t>(record.accessLevel) > row->level) {
    record.status = row->handler(record);
  } else {
    record.status = kStatusLevelTooLow;
  }
  // Set after the handler has run, so handlers see the plain request code. A refusal for too low a
  // level gets the bit too.
  if (record.code != REQ_GET_LAST_EVENT) record.code |= kIpcReplyCodeBit;
}

int RequestDispatcher(IpcSharedHeader* header) {
  IpcRequestRecord record;
  int rc = IpcReceiveRequest(header, &record, sizeof record);
  // Result 3 is passed on as it is, so the caller can tell it from other receive failures, which
  // become 1. In both cases no request is run and no reply is sent.
  if (rc == 3) return 3;
  if (rc != 0) return 1;
  // The busy mark is taken only once a request has arrived, and it covers both the handler and the
  // sending of the reply. A return added between here and SvcLeaveBusy must release it as well.
  SvcEnterBusy();
  DispatchRequest(record);
  IpcSendReply(header, &record, sizeof record);
  SvcLeaveBusy();
  return 0;
}
