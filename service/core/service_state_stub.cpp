// Stand-in bodies for the service's state modules until they are built:
// every call succeeds and changes nothing, so the daemon starts, serves and
// stops with an empty object tree, no events and no tasks.
#include <cstring>

#include "service_state.h"

void EventQueueStart() {}
// The 0 here and in OpenServiceLog lets start-up go on; ServiceMain exits with kExitCatalogOrLog
// on any other value.
uint32_t LoadMessageCatalogs() { return 0; }
void FreeMessageCatalogs() {}
uint32_t OpenServiceLog() { return 0; }
void ObjManagerStart() {}
void ObjManagerStop() {}

namespace {
uint32_t busyCounter = 0;
// End of a walk or nothing of that kind.
constexpr uint32_t kEndOfList = 0x40006;
}  // namespace

uint32_t SvcEnterBusy() { return busyCounter++; }
// Returns the value before the decrement, as SvcEnterBusy does before its increment. The test for
// 0 keeps the unsigned counter from wrapping to 0xffffffff when a leave has no matching enter, in
// which case the counter stays at 0.
uint32_t SvcLeaveBusy() { return busyCounter > 0 ? busyCounter-- : 0; }

// A non-zero answer would make ServiceMain remove the IPC objects and exit with kExitTaskDatabase.
uint32_t SchedOpenTaskDatabase(const char*) { return 0; }
void SchedRearmTasks() {}
void RunDueTasks() {}

// Drops the event and still reports success, so the started and stopping events reach neither the
// log nor a client.
uint32_t SvcPostServerEvent(uint32_t, uint8_t, uint8_t, uint16_t, bool) { return 0; }
void SvcPublishMessageEvent(uint32_t, uint8_t, uint8_t, const uint32_t*, int) {}

// The object and relation queries answer end of list rather than 0, because 0 would tell the
// caller that the record now holds an object. A walk therefore stops at its first step.
uint32_t ObjNextLogicalObject(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjNextPhysicalObject(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjGetLogicalObjectInfo(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjGetPhysicalObjectInfo(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjNextLogicalRelation(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjNextPhysicalRelation(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjGetLogicalRelation(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjGetPhysicalRelation(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjNextPhysicalLogicalRelation(IpcRequestRecord&) { return kEndOfList; }
uint32_t ObjGetPhysicalLogicalRelation(IpcRequestRecord&) { return kEndOfList; }

uint32_t ObjCallNamedOperation(uint32_t, uint32_t, const char*, void*, uint32_t) { return 0; }
uint32_t ObjCallNamedOperationOnAll(const char*, void*, uint32_t) { return 0; }
uint32_t SvcRescanAll() { return 0; }

// Both event queries use the same status, so a client polling for events learns that there is
// nothing to fetch.
uint32_t NextServiceEvent(IpcRequestRecord&) { return kStatusNoNewerEvent; }
uint32_t LastServiceEvent(IpcRequestRecord&) { return kStatusNoNewerEvent; }

// The handlers that answer 0 neither read nor write the record, so its payload stays as it
// arrived.
uint32_t ReqCreateArray(IpcRequestRecord&) { return 0; }
uint32_t ReqChangePriority(IpcRequestRecord&) { return 0; }
uint32_t ReqDeleteJob(IpcRequestRecord&) { return 0; }
uint32_t ReqAbortJob(IpcRequestRecord&) { return 0; }
uint32_t ReqGetJob(IpcRequestRecord&) { return 0; }
// Ends a job walk at once, like the object walks above; a 0 would announce a job that was never
// filled in.
uint32_t ReqGetNextJob(IpcRequestRecord&) { return kEndOfList; }
uint32_t ReqPauseChannelIo(IpcRequestRecord&) { return 0; }
uint32_t ReqPercentComplete(IpcRequestRecord&) { return 0; }
uint32_t ReqSubmitJob(IpcRequestRecord&) { return 0; }
uint32_t ReqChangeAlias(IpcRequestRecord&) { return 0; }
uint32_t ReqNoAction31(IpcRequestRecord&) { return 0; }
uint32_t ReqDeleteArray(IpcRequestRecord&) { return 0; }
uint32_t ReqArrayChange18(IpcRequestRecord&) { return 0; }
uint32_t ReqDedicatedSpare11(IpcRequestRecord&) { return 0; }
uint32_t ReqDedicatedSpare10(IpcRequestRecord&) { return 0; }
uint32_t ReqPoolSpare13(IpcRequestRecord&) { return 0; }
uint32_t ReqPoolSpare12(IpcRequestRecord&) { return 0; }
uint32_t ReqChangeArrayUnitNumber(IpcRequestRecord&) { return 0; }
uint32_t ReqDownDrive(IpcRequestRecord&) { return 0; }
uint32_t ReqGetTimeStamp(IpcRequestRecord&) { return 0; }
uint32_t ReqGetNextServerLogEntry(IpcRequestRecord&) { return 0; }
uint32_t ReqGetServerLogEntry(IpcRequestRecord&) { return 0; }
uint32_t ReqClearServerLog(IpcRequestRecord&) { return 0; }
uint32_t ReqGetNumberOfRecordsInServerLog(IpcRequestRecord&) { return 0; }
uint32_t ReqNoAction47(IpcRequestRecord&) { return 0; }
uint32_t ReqGetCacheInfo(IpcRequestRecord&) { return 0; }
uint32_t ReqSetCacheInfo(IpcRequestRecord&) { return 0; }
uint32_t ReqEnableDisableCache(IpcRequestRecord&) { return 0; }
uint32_t ReqGetCacheStatistics(IpcRequestRecord&) { return 0; }
uint32_t ReqSetCacheBias(IpcRequestRecord&) { return 0; }
uint32_t ReqAddExtArray(IpcRequestRecord&) { return 0; }
uint32_t ReqInitQbxDevice(IpcRequestRecord&) { return 0; }

// The version exchange needs no state, so it is answered for real already.
uint32_t ReqCheckVersion(IpcRequestRecord& record) {
  uint8_t* b = record.bytes();
  uint16_t clientMajor = 0;
  uint16_t clientMinor = 0;
  std::memcpy(&clientMajor, b + 40, 2);
  std::memcpy(&clientMinor, b + 42, 2);
  uint32_t status = 0;
  // Tested before the general comparison, so a client of major 4 gets this status whatever its
  // minor number is.
  if (clientMajor == 4) {
    status = 0x20001;
  } else if (clientMajor != kIpcVersionMajor || clientMinor / 10 < kIpcVersionMinor / 10) {
    // Reached when the majors differ or the client's minor is in a lower group of ten. If the
    // service's minor were 52, a client with 50 would pass (5 against 5) and one with 49 would be
    // refused (4 against 5). A higher client minor passes.
    status = kStatusVersionMismatch;
  }
  // The reply reuses the two fields the client's version came in, so these copies must follow the
  // reads above. They run for every status, which lets a refused client see the service's version
  // as well.
  std::memcpy(b + 40, &kIpcVersionMajor, 2);
  std::memcpy(b + 42, &kIpcVersionMinor, 2);
  return status;
}
