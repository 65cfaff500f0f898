#include "service_calls.h"

#include <cstring>
#include <iterator>

namespace {

using namespace zelp;

// Wire record of each call: the arguments first (u32 each), then the
// caller's record, answered in the same layout.
struct CallSize {
  uint16_t call;
  size_t bytes;
};

constexpr CallSize kCallSizes[] = {
    {kCallGetTimeStamp, 4},
    {kCallGetInstallationDirectory, kInstallDirBytes},
    {kCallGetServerInfo, kServerInfoBytes},
    {kCallGetNextPhysicalComponent, 8 + kComponentBytes},
    {kCallGetNextLogicalComponent, 8 + kComponentBytes},
    {kCallGetPhysicalComponent, 8 + kComponentBytes},
    {kCallGetLogicalComponent, 8 + kComponentBytes},
    {kCallGetNextPhysicalConnection, 4 + kConnectionBytes},
    {kCallGetNextLogicalConnection, 4 + kConnectionBytes},
    {kCallGetNumberOfRecordsInServerLog, 4},
    {kCallGetServerLogEntry, 8 + kServerLogBytes},
    {kCallClearServerLog, 0},
    {kCallSubmitJob, kJobRequestBytes},
    {kCallGetNextJob, kJobInfoBytes},
    {kCallGetJob, kJobInfoBytes},
    {kCallAbortJob, 4},
    {kCallDeleteJob, 4},
    {kCallChangePriority, 8},
    {kCallModifySched, 4 + kScheduleBytes},
    {kCallPercentComplete, 8},
    {kCallGetCacheInfo, kCacheInfoBytes},
    {kCallSetCacheInfo, kCacheInfoBytes},
    {kCallEnableDisableCache, kCacheInfoBytes + 4},
    {kCallRescanSCSI, 0},
    {kCallPauseChannelIO, 11},
    {kCallCheckPartition, 16},
    {kCallCreateArray, kCreateArrayBytes},
    {kCallCreateExtArray, kCreateExtArrayBytes},
    {kCallDeleteArray, 10},
    {kCallReactivateArray, 8},
    {kCallChangeAlias, 41},
    {kCallCreateSpare, 12},
    {kCallAddPoolSpare, 12},
    {kCallDeleteSpare, 12},
    {kCallDelPoolSpare, 12},
    {kCallDownADrive, 8},
    {kCallInitQbxDevice, 10},
    {kCallHostAdapterControl, 12},
    {kCallBlinkLight, 12},
    {kCallEnclosureControl, 12},
};
static_assert(std::size(kCallSizes) == kLastCall, "one size per call");

uint32_t call(ZELPTcpSocket_C* s, int service, uint16_t id, void* record) {
  if (s == nullptr) return kZelpStatusTransport;
  const size_t size = ZelpCallRecordBytes(id);
  return s->Call(id, static_cast<uint16_t>(service), record, size, record, size);
}

// A call whose arguments lead the caller's record.
uint32_t callWithArgs(ZELPTcpSocket_C* s, int service, uint16_t id, uint32_t* args, size_t argCount,
                      void* record, size_t recordBytes) {
  uint8_t wire[8 + kServerLogBytes + kComponentBytes];
  const size_t argBytes = 4 * argCount;
  std::memcpy(wire, args, argBytes);
  if (record != nullptr) std::memcpy(wire + argBytes, record, recordBytes);
  uint32_t status = call(s, service, id, wire);
  std::memcpy(args, wire, argBytes);
  if (record != nullptr) std::memcpy(record, wire + argBytes, recordBytes);
  return status;
}

uint32_t component(ZELPTcpSocket_C* s, int service, uint16_t id, uint32_t* word, void* record, uint32_t* size) {
  uint32_t args[2] = {*word, size != nullptr ? *size : static_cast<uint32_t>(kComponentBytes)};
  uint32_t status = callWithArgs(s, service, id, args, 2, record, kComponentBytes);
  *word = args[0];
  if (size != nullptr) *size = args[1];
  return status;
}

uint32_t word(ZELPTcpSocket_C* s, int service, uint16_t id, uint32_t* value) {
  uint32_t v = *value;
  uint32_t status = call(s, service, id, &v);
  *value = v;
  return status;
}

}  // namespace

size_t ZelpCallRecordBytes(uint16_t id) {
  for (const CallSize& c : kCallSizes) {
    if (c.call == id) return c.bytes;
  }
  return 0;
}

uint32_t tvmGetTimeStamp(ZELPTcpSocket_C* s, int service, _UIGETTIMESTAMP* stamp) {
  uint32_t v = 0;
  uint32_t status = word(s, service, kCallGetTimeStamp, &v);
  if (status == 0) stamp->stamp = v;
  return status;
}

uint32_t tvmGetInstallationDirectory(ZELPTcpSocket_C* s, int service, char* directory) {
  char text[kInstallDirBytes] = {};
  uint32_t status = call(s, service, kCallGetInstallationDirectory, text);
  text[kInstallDirBytes - 1] = '\0';
  if (status == 0) std::memcpy(directory, text, kInstallDirBytes);
  return status;
}

uint32_t tvmGetServerInfo(ZELPTcpSocket_C* s, int service, void* info) {
  return call(s, service, kCallGetServerInfo, info);
}

uint32_t tvmGetNextPhysicalComponent(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record,
                                     uint32_t* size) {
  return component(s, service, kCallGetNextPhysicalComponent, cursor, record, size);
}

uint32_t tvmGetNextLogicalComponent(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record, uint32_t* size) {
  return component(s, service, kCallGetNextLogicalComponent, cursor, record, size);
}

uint32_t tvmGetPhysicalComponent(ZELPTcpSocket_C* s, int service, uint32_t id, void* record, uint32_t* size) {
  return component(s, service, kCallGetPhysicalComponent, &id, record, size);
}

uint32_t tvmGetLogicalComponent(ZELPTcpSocket_C* s, int service, uint32_t id, void* record, uint32_t* size) {
  return component(s, service, kCallGetLogicalComponent, &id, record, size);
}

uint32_t tvmGetNextPhysicalConnection(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record) {
  return callWithArgs(s, service, kCallGetNextPhysicalConnection, cursor, 1, record, kConnectionBytes);
}

uint32_t tvmGetNextLogicalConnection(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record) {
  return callWithArgs(s, service, kCallGetNextLogicalConnection, cursor, 1, record, kConnectionBytes);
}

uint32_t tvmGetNumberOfRecordsInServerLog(ZELPTcpSocket_C* s, int service, uint32_t* count) {
  return word(s, service, kCallGetNumberOfRecordsInServerLog, count);
}

uint32_t tvmGetServerLogEntry(ZELPTcpSocket_C* s, int service, uint32_t mode, uint32_t number, void* record) {
  uint32_t args[2] = {mode, number};
  return callWithArgs(s, service, kCallGetServerLogEntry, args, 2, record, kServerLogBytes);
}

uint32_t tvmClearServerLog(ZELPTcpSocket_C* s, int service) { return call(s, service, kCallClearServerLog, nullptr); }

uint32_t tvmSubmitJob(ZELPTcpSocket_C* s, int service, void* jobRequest) {
  return call(s, service, kCallSubmitJob, jobRequest);
}

uint32_t tvmGetNextJob(ZELPTcpSocket_C* s, int service, void* job) { return call(s, service, kCallGetNextJob, job); }

uint32_t tvmGetJob(ZELPTcpSocket_C* s, int service, void* job) { return call(s, service, kCallGetJob, job); }

uint32_t tvmAbortJob(ZELPTcpSocket_C* s, int service, uint32_t tag) { return word(s, service, kCallAbortJob, &tag); }

uint32_t tvmDeleteJob(ZELPTcpSocket_C* s, int service, uint32_t tag) {
  return word(s, service, kCallDeleteJob, &tag);
}

uint32_t tvmChangePriority(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallChangePriority, record);
}

uint32_t tvmModifySched(ZELPTcpSocket_C* s, int service, uint32_t tag, const _UISCHEDSTRUCT* schedule) {
  _UISCHEDSTRUCT copy = schedule != nullptr ? *schedule : _UISCHEDSTRUCT{};
  return callWithArgs(s, service, kCallModifySched, &tag, 1, &copy, sizeof copy);
}

uint32_t tvmPercentComplete(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallPercentComplete, record);
}

uint32_t tvmGetCacheInfo(ZELPTcpSocket_C* s, int service, void* cacheRecord) {
  return call(s, service, kCallGetCacheInfo, cacheRecord);
}

uint32_t tvmSetCacheInfo(ZELPTcpSocket_C* s, int service, void* cacheRecord) {
  return call(s, service, kCallSetCacheInfo, cacheRecord);
}

uint32_t tvmEnableDisableCache(ZELPTcpSocket_C* s, int service, void* cacheRecord, uint32_t mode) {
  uint8_t wire[kCacheInfoBytes + 4];
  std::memcpy(wire, cacheRecord, kCacheInfoBytes);
  std::memcpy(wire + kCacheInfoBytes, &mode, 4);
  uint32_t status = call(s, service, kCallEnableDisableCache, wire);
  std::memcpy(cacheRecord, wire, kCacheInfoBytes);
  return status;
}

uint32_t tvmRescanSCSI(ZELPTcpSocket_C* s, int service) { return call(s, service, kCallRescanSCSI, nullptr); }

uint32_t tvmPauseChannelIO(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallPauseChannelIO, record);
}

uint32_t tvmCheckPartition(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallCheckPartition, record);
}

uint32_t amCreateArray(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallCreateArray, record);
}
uint32_t amCreateExtArray(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallCreateExtArray, record);
}
uint32_t amDeleteArray(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallDeleteArray, record);
}
uint32_t amReactivateArray(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallReactivateArray, record);
}
uint32_t amChangeAlias(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallChangeAlias, record);
}
uint32_t amCreateSpare(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallCreateSpare, record);
}
uint32_t amAddPoolSpare(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallAddPoolSpare, record);
}
uint32_t amDeleteSpare(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallDeleteSpare, record);
}
uint32_t amDelPoolSpare(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallDelPoolSpare, record);
}
uint32_t amDownADrive(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallDownADrive, record);
}
uint32_t amInitQbxDevice(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallInitQbxDevice, record);
}
uint32_t amHostAdapterControl(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallHostAdapterControl, record);
}
uint32_t amBlinkLight(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallBlinkLight, record);
}
uint32_t enclEnclosureControl(ZELPTcpSocket_C* s, int service, void* record) {
  return call(s, service, kCallEnclosureControl, record);
}

// The service name travels with every call; registration checks it here,
// since events are asked for once per connection, whatever the service.
uint32_t iamRegisterEvent(ZELPTcpSocket_C* s, int service, IamEventCallback callback, void* user) {
  if (s == nullptr) return kZelpStatusTransport;
  if (service != kZelpIoService) return kZelpStatusNotServed;
  return s->AddEventCallback(callback, nullptr, user);
}

uint32_t iamUnregisterEvent(ZELPTcpSocket_C* s, int service, IamEventCallback callback, void* user) {
  if (s == nullptr) return kZelpStatusTransport;
  if (service != kZelpIoService) return kZelpStatusNotServed;
  return s->RemoveEventCallback(callback, nullptr, user);
}

uint32_t tvmRegisterEvent(ZELPTcpSocket_C* s, int service, void* userData, TvmEventCallback callback) {
  if (s == nullptr) return kZelpStatusTransport;
  if (service != kZelpIoService) return kZelpStatusNotServed;
  return s->AddEventCallback(nullptr, callback, userData);
}

uint32_t tvmUnregisterEvent(ZELPTcpSocket_C* s, int service, void* userData, TvmEventCallback callback) {
  if (s == nullptr) return kZelpStatusTransport;
  if (service != kZelpIoService) return kZelpStatusNotServed;
  return s->RemoveEventCallback(nullptr, callback, userData);
}
