#include "ipc_operations.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "ipc_client.h"

namespace {

// How a payload field is filled and read back.
enum FieldUse : uint8_t {
  kIn = 1,         // copied from the argument into the request
  kOut = 2,        // copied from a successful reply into the argument
  kInOut = kIn | kOut,
  kAnyReply = 4,   // with kOut: copied from every reply, not only status 0
  kText = 8,       // with kIn: a text, at most size - 1 characters and a 0
  kFixed = 16,     // a constant of the request (value), no argument
};

struct Field {
  uint16_t at;     // record offset
  uint16_t size;   // bytes; 0 ends the row
  uint8_t use;
  uint32_t value = 0;  // the constant of a kFixed field
};

constexpr size_t kFieldsMax = 8;

// One request code and the payload fields of its client operation, in
// the order the operation passes its arguments.
struct OperationRow {
  uint32_t code;
  Field fields[kFieldsMax];
};

constexpr uint16_t kComponent = static_cast<uint16_t>(kComponentRecordSize);
constexpr uint16_t kEvent = static_cast<uint16_t>(kEventRecordSize);
constexpr uint16_t kLogRecord = static_cast<uint16_t>(kServerLogRecordSize);
constexpr uint16_t kRelation = sizeof(IpcRelationReply);
constexpr uint16_t kJob = sizeof(IpcJobDescription);
constexpr uint16_t kCache = static_cast<uint16_t>(kCacheAreaSize);
constexpr uint16_t kStatistics = static_cast<uint16_t>(kStatisticsAreaSize);
constexpr uint16_t kProfiler = static_cast<uint16_t>(sizeof(IpcProfilerEntry) * kProfilerEntriesMax);

// Record offsets are those the service's handlers read and write.
const OperationRow kOperations[] = {
    // Component walks and look-ups: buffer size, cursor or handle, record.
    {REQ_GET_NEXT_LOGICAL_COMPONENT, {{36, 4, kFixed, kComponent}, {40, 4, kInOut}, {44, kComponent, kInOut}}},
    {REQ_GET_NEXT_PHYSICAL_COMPONENT, {{36, 4, kFixed, kComponent}, {40, 4, kInOut}, {44, kComponent, kInOut}}},
    {REQ_GET_LOGICAL_COMPONENT, {{36, 4, kFixed, kComponent}, {40, 4, kIn}, {44, kComponent, kInOut}}},
    {REQ_GET_PHYSICAL_COMPONENT, {{36, 4, kFixed, kComponent}, {40, 4, kIn}, {44, kComponent, kInOut}}},
    // Events: sequence number, event.
    {REQ_GET_NEXT_EVENT, {{36, 4, kInOut}, {40, kEvent, kOut}}},
    {REQ_GET_LAST_EVENT, {{36, 4, kOut}, {40, kEvent, kOut}}},
    // Relations: cursor or id, reply.
    {REQ_GET_NEXT_LOGICAL_CONNECTION, {{36, 4, kInOut}, {40, kRelation, kInOut}}},
    {REQ_GET_NEXT_PHYSICAL_CONNECTION, {{36, 4, kInOut}, {40, kRelation, kInOut}}},
    {REQ_GET_LOGICAL_CONNECTION, {{36, 4, kIn}, {40, kRelation, kInOut}}},
    {REQ_GET_PHYSICAL_CONNECTION, {{36, 4, kIn}, {40, kRelation, kInOut}}},
    {REQ_GET_NEXT_PHYS_LOG_CONNECTION, {{36, 4, kInOut}, {40, kRelation, kInOut}}},
    {REQ_GET_PHYS_LOG_CONNECTION, {{36, 4, kIn}, {40, kRelation, kInOut}}},
    // Creation request, then the task tag of the job it made.
    {REQ_CREATE_ARRAY, {{44, sizeof(IpcCreateArrayRequest), kIn}, {38, 4, kOut}}},
    {REQ_CODE_19, {}},
    // Jobs: tag first.
    {REQ_CHANGE_PRIORITY, {{36, 4, kIn}, {40, 1, kIn}}},
    {REQ_DELETE_JOB, {{36, 4, kIn}}},
    {REQ_ABORT_JOB, {{36, 4, kIn}}},
    {REQ_GET_JOB, {{36, 4, kIn}, {40, kJob, kOut}}},
    {REQ_GET_NEXT_JOB, {{36, 4, kInOut}, {40, kJob, kOut}}},
    // Handle, physical flag, pause flag, channel, stamp.
    {REQ_PAUSE_CHANNEL_IO, {{36, 4, kIn}, {40, 1, kIn}, {41, 1, kIn}, {42, 1, kIn}, {43, 4, kIn}}},
    {REQ_PERCENT_COMPLETE, {{36, 4, kIn}, {40, 4, kOut}}},
    // Physical flag, handle, target, stamp.
    {REQ_BLINK_DEVICES, {{36, 1, kIn}, {37, 4, kIn}, {43, 1, kIn}, {44, 4, kIn}}},
    {REQ_SUBMIT_JOB, {{36, sizeof(IpcSubmitJobRequest), kIn}}},
    {REQ_CHANGE_ALIAS, {{36, 4, kIn}, {40, kAliasTextSize, kIn | kText}, {40 + kAliasTextSize, 4, kIn}}},
    // Arrays and spares: the object, then the array, then the stamp.
    {REQ_DELETE_ARRAY, {{36, 4, kIn}, {40, 4, kIn}}},
    {REQ_ARRAY_CHANGE_18, {{36, 4, kIn}, {40, 4, kIn}}},
    {REQ_DEDICATED_SPARE_11, {{36, 4, kIn}, {40, 4, kIn}, {44, 4, kIn}}},
    {REQ_DEDICATED_SPARE_10, {{36, 4, kIn}, {40, 4, kIn}, {44, 4, kIn}}},
    {REQ_POOL_SPARE_13, {{36, 4, kIn}, {44, 4, kIn}}},
    {REQ_POOL_SPARE_12, {{36, 4, kIn}, {44, 4, kIn}}},
    {REQ_RESCAN_ALL, {}},
    {REQ_CHANGE_ARRAY_UNIT_NUMBER, {{36, 4, kIn}, {40, 4, kIn}}},
    {REQ_DOWN_DRIVE, {{36, 4, kIn}, {40, 4, kIn}}},
    {REQ_GET_TIME_STAMP, {{36, 4, kOut}}},
    // Service log: mode, key, record.
    {REQ_GET_NEXT_SERVER_LOG_ENTRY, {{36, 4, kIn}, {40, 4, kInOut}, {44, kLogRecord, kOut}}},
    {REQ_GET_SERVER_LOG_ENTRY, {{36, 4, kIn}, {40, 4, kIn}, {44, kLogRecord, kOut}}},
    {REQ_CLEAR_SERVER_LOG, {}},
    {REQ_GET_NUMBER_OF_RECORDS_IN_SERVER_LOG, {{36, 4, kOut}}},
    {REQ_NO_ACTION_47, {}},
    // Handle, kind, stamp, result.
    {REQ_CHECK_PARTITION, {{36, 4, kIn}, {40, 4, kIn}, {48, 4, kIn}, {44, 4, kOut}}},
    {REQ_GET_INSTALLATION_DIRECTORY, {{36, kStartDirectoryTextSize, kOut}}},
    // Cache: handle, kind, then the settings or the switch.
    {REQ_GET_CACHE_INFO, {{36, 4, kIn}, {40, 4, kIn}, {44, kCache, kOut}}},
    {REQ_SET_CACHE_INFO, {{36, 4, kIn}, {40, 4, kIn}, {44, kCache, kIn}}},
    {REQ_ENABLE_DISABLE_CACHE, {{36, 4, kIn}, {40, 4, kIn}, {44, 4, kIn}}},
    {REQ_GET_CACHE_STATISTICS, {{36, 4, kIn}, {40, 4, kIn}, {44, kStatistics, kOut}}},
    // Stamp, entries.
    {REQ_PROFILER_STATISTICS, {{36, 4, kIn}, {52, kProfiler, kInOut}}},
    {REQ_CHECK_VERSION, {{40, 2, kInOut | kAnyReply}, {42, 2, kInOut | kAnyReply}}},
    // Adapter, bias.
    {REQ_SET_CACHE_BIAS, {{40, 4, kIn}, {44, 4, kIn}}},
    {REQ_ADD_EXT_ARRAY, {{36, sizeof(IpcExtArrayRequest), kIn}}},
    // Stamp, device.
    {REQ_INIT_QBX_DEVICE, {{36, 4, kIn}, {40, 4, kIn}}},
    // Stamp, enclosure or adapter, command or action.
    {REQ_ENCLOSURE_COMMAND, {{36, 4, kIn}, {40, 4, kIn}, {44, 4, kIn}}},
    {REQ_HA_CONTROL, {{36, 4, kIn}, {40, 4, kIn}, {44, 4, kIn}}},
};

constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];
static_assert(kOperationCount == 52, "one client operation per served client request code");

const OperationRow* findRow(uint32_t code) {
  for (const OperationRow& row : kOperations)
    if (row.code == code) return &row;
  return nullptr;
}

// One argument of an operation: where its bytes are and how many there are
// (a text passes its characters and 0).
struct Arg {
  void* data;
  size_t size;
};
template <typename T>
Arg in(const T& value) {
  return {const_cast<T*>(&value), sizeof value};
}
template <typename T>
Arg out(T* value) {
  return {value, sizeof *value};
}
Arg block(const void* data, size_t size) { return {const_cast<void*>(data), size}; }
Arg text(const char* value) { return {const_cast<char*>(value), 0}; }

// The arguments do not match the row: a fault of this file, caught by the
// client tests; nothing is sent.
constexpr uint32_t kStatusBadArguments = 0xa0004;

bool fillRequest(const OperationRow& row, std::initializer_list<Arg> args, IpcRequestRecord* record) {
  const Arg* next = args.begin();
  for (const Field& f : row.fields) {
    if (f.size == 0) break;
    uint8_t* at = record->bytes() + f.at;
    if (f.use & kFixed) {
      std::memcpy(at, &f.value, f.size < sizeof f.value ? f.size : sizeof f.value);
      continue;
    }
    if (next == args.end()) return false;
    const Arg& a = *next++;
    if (f.use & kText) {
      if (a.data == nullptr) return false;
      const char* t = static_cast<const char*>(a.data);
      std::memcpy(at, t, strnlen(t, f.size - 1u));
    } else if (a.size != f.size || a.data == nullptr) {
      return false;
    } else if (f.use & kIn) {
      std::memcpy(at, a.data, f.size);
    }
  }
  return next == args.end();
}

void readReply(const OperationRow& row, std::initializer_list<Arg> args, const IpcRequestRecord& record,
               uint32_t status) {
  const Arg* next = args.begin();
  for (const Field& f : row.fields) {
    if (f.size == 0) break;
    if (f.use & kFixed) continue;
    const Arg& a = *next++;
    if ((f.use & kOut) && a.data != nullptr && (status == kStatusSuccess || (f.use & kAnyReply))) {
      std::memcpy(a.data, record.bytes() + f.at, f.size);
    }
  }
}

uint32_t call(uint32_t level, uint32_t code, std::initializer_list<Arg> args = {}) {
  const OperationRow* row = findRow(code);
  if (row == nullptr) return kStatusNotServed;
  if (!IpcClientConnected()) return kStatusTransport;
  std::unique_ptr<IpcRequestRecord> record(new (std::nothrow) IpcRequestRecord);
  if (!record) return kStatusClientAllocation;
  IpcClientPrepareRecord(record.get(), level, code);
  if (!fillRequest(*row, args, record.get())) return kStatusBadArguments;
  uint32_t status = IpcClientTransact(record.get(), sizeof *record);
  if (status == kStatusTransport || status == kStatusSequenceMismatch) return status;
  readReply(*row, args, *record, status);
  return status;
}

}  // namespace

bool IpcIsClientOperation(uint32_t code) { return findRow(code) != nullptr; }

uint32_t IpcGetNextLogicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record) {
  return call(level, REQ_GET_NEXT_LOGICAL_COMPONENT, {out(cursor), block(record, kComponentRecordSize)});
}
uint32_t IpcGetNextPhysicalComponent(uint32_t level, uint32_t* cursor, uint8_t* record) {
  return call(level, REQ_GET_NEXT_PHYSICAL_COMPONENT, {out(cursor), block(record, kComponentRecordSize)});
}
uint32_t IpcGetLogicalComponent(uint32_t level, uint32_t handle, uint8_t* record) {
  return call(level, REQ_GET_LOGICAL_COMPONENT, {in(handle), block(record, kComponentRecordSize)});
}
uint32_t IpcGetPhysicalComponent(uint32_t level, uint32_t handle, uint8_t* record) {
  return call(level, REQ_GET_PHYSICAL_COMPONENT, {in(handle), block(record, kComponentRecordSize)});
}

uint32_t IpcGetNextLogicalConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply) {
  return call(level, REQ_GET_NEXT_LOGICAL_CONNECTION, {out(cursor), out(reply)});
}
uint32_t IpcGetNextPhysicalConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply) {
  return call(level, REQ_GET_NEXT_PHYSICAL_CONNECTION, {out(cursor), out(reply)});
}
uint32_t IpcGetLogicalConnection(uint32_t level, uint32_t id, IpcRelationReply* reply) {
  return call(level, REQ_GET_LOGICAL_CONNECTION, {in(id), out(reply)});
}
uint32_t IpcGetPhysicalConnection(uint32_t level, uint32_t id, IpcRelationReply* reply) {
  return call(level, REQ_GET_PHYSICAL_CONNECTION, {in(id), out(reply)});
}
uint32_t IpcGetNextPhysLogConnection(uint32_t level, uint32_t* cursor, IpcRelationReply* reply) {
  return call(level, REQ_GET_NEXT_PHYS_LOG_CONNECTION, {out(cursor), out(reply)});
}
uint32_t IpcGetPhysLogConnection(uint32_t level, uint32_t id, IpcRelationReply* reply) {
  return call(level, REQ_GET_PHYS_LOG_CONNECTION, {in(id), out(reply)});
}

uint32_t IpcGetNextEvent(uint32_t level, uint32_t* sequence, uint8_t* event) {
  return call(level, REQ_GET_NEXT_EVENT, {out(sequence), block(event, kEventRecordSize)});
}
uint32_t IpcGetLastEvent(uint32_t level, uint32_t* sequence, uint8_t* event) {
  return call(level, REQ_GET_LAST_EVENT, {out(sequence), block(event, kEventRecordSize)});
}

uint32_t IpcCreateArray(uint32_t level, const IpcCreateArrayRequest& request, uint32_t* taskTag) {
  uint32_t tag = 0;
  uint32_t status = call(level, REQ_CREATE_ARRAY, {in(request), out(&tag)});
  if (status == kStatusSuccess && taskTag != nullptr) *taskTag = tag;
  return status;
}
uint32_t IpcRequest19(uint32_t level) { return call(level, REQ_CODE_19); }
uint32_t IpcChangeAlias(uint32_t level, uint32_t array, const char* alias, uint32_t stamp) {
  return call(level, REQ_CHANGE_ALIAS, {in(array), text(alias), in(stamp)});
}
uint32_t IpcDeleteArray(uint32_t level, uint32_t array, uint32_t stamp) {
  return call(level, REQ_DELETE_ARRAY, {in(array), in(stamp)});
}
uint32_t IpcArrayChange18(uint32_t level, uint32_t array, uint32_t stamp) {
  return call(level, REQ_ARRAY_CHANGE_18, {in(array), in(stamp)});
}
uint32_t IpcDedicatedSpare11(uint32_t level, uint32_t device, uint32_t array, uint32_t stamp) {
  return call(level, REQ_DEDICATED_SPARE_11, {in(device), in(array), in(stamp)});
}
uint32_t IpcDedicatedSpare10(uint32_t level, uint32_t device, uint32_t array, uint32_t stamp) {
  return call(level, REQ_DEDICATED_SPARE_10, {in(device), in(array), in(stamp)});
}
uint32_t IpcPoolSpare13(uint32_t level, uint32_t device, uint32_t stamp) {
  return call(level, REQ_POOL_SPARE_13, {in(device), in(stamp)});
}
uint32_t IpcPoolSpare12(uint32_t level, uint32_t device, uint32_t stamp) {
  return call(level, REQ_POOL_SPARE_12, {in(device), in(stamp)});
}
uint32_t IpcRescanAll(uint32_t level) { return call(level, REQ_RESCAN_ALL); }
uint32_t IpcChangeArrayUnitNumber(uint32_t level, uint32_t array, uint32_t unitNumber) {
  return call(level, REQ_CHANGE_ARRAY_UNIT_NUMBER, {in(array), in(unitNumber)});
}
uint32_t IpcDownDrive(uint32_t level, uint32_t device, uint32_t stamp) {
  return call(level, REQ_DOWN_DRIVE, {in(device), in(stamp)});
}
uint32_t IpcAddExtArray(uint32_t level, const IpcExtArrayRequest& request) {
  return call(level, REQ_ADD_EXT_ARRAY, {in(request)});
}
uint32_t IpcInitQbxDevice(uint32_t level, uint32_t device, uint32_t stamp) {
  return call(level, REQ_INIT_QBX_DEVICE, {in(stamp), in(device)});
}
uint32_t IpcBlinkDevices(uint32_t level, uint8_t physicalFlag, uint32_t handle, uint8_t target, uint32_t stamp) {
  return call(level, REQ_BLINK_DEVICES, {in(physicalFlag), in(handle), in(target), in(stamp)});
}
uint32_t IpcPauseChannelIo(uint32_t level, uint32_t handle, uint8_t physicalFlag, uint8_t pause, uint8_t channel,
                           uint32_t stamp) {
  return call(level, REQ_PAUSE_CHANNEL_IO, {in(handle), in(physicalFlag), in(pause), in(channel), in(stamp)});
}
uint32_t IpcCheckPartition(uint32_t level, uint32_t handle, uint32_t kind, uint32_t stamp, uint32_t* result) {
  uint32_t answer = 0;
  uint32_t status = call(level, REQ_CHECK_PARTITION, {in(handle), in(kind), in(stamp), out(&answer)});
  if (status == kStatusSuccess && result != nullptr) *result = answer;
  return status;
}
uint32_t IpcProfilerStatistics(uint32_t level, uint32_t stamp, IpcProfilerEntry entries[kProfilerEntriesMax]) {
  return call(level, REQ_PROFILER_STATISTICS,
              {in(stamp), block(entries, sizeof(IpcProfilerEntry) * kProfilerEntriesMax)});
}
uint32_t IpcEnclosureCommand(uint32_t level, uint32_t enclosure, uint32_t command, uint32_t stamp) {
  return call(level, REQ_ENCLOSURE_COMMAND, {in(stamp), in(enclosure), in(command)});
}
uint32_t IpcHaControl(uint32_t level, uint32_t adapter, uint32_t action, uint32_t stamp) {
  return call(level, REQ_HA_CONTROL, {in(stamp), in(adapter), in(action)});
}

uint32_t IpcChangePriority(uint32_t level, uint32_t tag, uint8_t priority) {
  return call(level, REQ_CHANGE_PRIORITY, {in(tag), in(priority)});
}
uint32_t IpcDeleteJob(uint32_t level, uint32_t tag) { return call(level, REQ_DELETE_JOB, {in(tag)}); }
uint32_t IpcAbortJob(uint32_t level, uint32_t tag) { return call(level, REQ_ABORT_JOB, {in(tag)}); }
uint32_t IpcGetJob(uint32_t level, uint32_t tag, IpcJobDescription* job) {
  return call(level, REQ_GET_JOB, {in(tag), out(job)});
}
uint32_t IpcGetNextJob(uint32_t level, uint32_t* cursor, IpcJobDescription* job) {
  return call(level, REQ_GET_NEXT_JOB, {out(cursor), out(job)});
}
uint32_t IpcPercentComplete(uint32_t level, uint32_t tag, uint32_t* percent) {
  return call(level, REQ_PERCENT_COMPLETE, {in(tag), out(percent)});
}
uint32_t IpcSubmitJob(uint32_t level, const IpcSubmitJobRequest& request) {
  return call(level, REQ_SUBMIT_JOB, {in(request)});
}

uint32_t IpcGetCacheInfo(uint32_t level, uint32_t handle, uint32_t kind, uint8_t* settings) {
  return call(level, REQ_GET_CACHE_INFO, {in(handle), in(kind), block(settings, kCacheAreaSize)});
}
uint32_t IpcSetCacheInfo(uint32_t level, uint32_t handle, uint32_t kind, const uint8_t* settings) {
  return call(level, REQ_SET_CACHE_INFO, {in(handle), in(kind), block(settings, kCacheAreaSize)});
}
uint32_t IpcEnableDisableCache(uint32_t level, uint32_t handle, uint32_t kind, uint32_t on) {
  return call(level, REQ_ENABLE_DISABLE_CACHE, {in(handle), in(kind), in(on)});
}
uint32_t IpcGetCacheStatistics(uint32_t level, uint32_t handle, uint32_t kind, uint8_t* statistics) {
  return call(level, REQ_GET_CACHE_STATISTICS, {in(handle), in(kind), block(statistics, kStatisticsAreaSize)});
}
uint32_t IpcSetCacheBias(uint32_t level, uint32_t adapter, uint32_t bias) {
  return call(level, REQ_SET_CACHE_BIAS, {in(adapter), in(bias)});
}

uint32_t IpcGetTimeStamp(uint32_t level, uint32_t* stamp) { return call(level, REQ_GET_TIME_STAMP, {out(stamp)}); }
uint32_t IpcGetNextServerLogEntry(uint32_t level, uint32_t mode, uint32_t* key, uint8_t* record) {
  return call(level, REQ_GET_NEXT_SERVER_LOG_ENTRY, {in(mode), out(key), block(record, kServerLogRecordSize)});
}
uint32_t IpcGetServerLogEntry(uint32_t level, uint32_t mode, uint32_t key, uint8_t* record) {
  return call(level, REQ_GET_SERVER_LOG_ENTRY, {in(mode), in(key), block(record, kServerLogRecordSize)});
}
uint32_t IpcClearServerLog(uint32_t level) { return call(level, REQ_CLEAR_SERVER_LOG); }
uint32_t IpcGetNumberOfRecordsInServerLog(uint32_t level, uint32_t* count) {
  return call(level, REQ_GET_NUMBER_OF_RECORDS_IN_SERVER_LOG, {out(count)});
}
uint32_t IpcNoAction47(uint32_t level) { return call(level, REQ_NO_ACTION_47); }

uint32_t IpcGetInstallationDirectory(uint32_t level, char* out, size_t outSize) {
  char dir[kStartDirectoryTextSize] = {};
  uint32_t status = call(level, REQ_GET_INSTALLATION_DIRECTORY, {block(dir, sizeof dir)});
  dir[sizeof dir - 1] = '\0';
  if (status == kStatusSuccess && out != nullptr && outSize > 0) std::snprintf(out, outSize, "%s", dir);
  return status;
}

uint32_t IpcCheckVersion(uint32_t level, uint16_t* major, uint16_t* minor) {
  return call(level, REQ_CHECK_VERSION, {out(major), out(minor)});
}
