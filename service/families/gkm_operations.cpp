#include "gkm_operations.h"

#include <cstring>

#include "clock.h"
#include "config_records.h"
#include "family_table.h"
#include "gkm_events.h"
#include "gkm_operation_parts.h"
#include "qbx_adapter_control.h"
#include "qbx_adapter_open.h"
#include "qbx_events.h"
#include "qbx_jobs.h"
#include "qbx_version.h"
#include "storage/qbx_device_commands.h"
#include "storage/qbx_storage.h"

namespace {

namespace gs = gkmstatus;

// The open the family asks for: the API build it was written against, no
// host and no credentials.
constexpr uint32_t kApiBuild = 5698;
constexpr QBX_STATUS kOpenedByPartner = 418;
// The guarded open refuses an API older than this version word.
constexpr uint32_t kLowestApiVersion = 257;
constexpr QBX_STATUS kStsApiTooOld = 81;
// Host OS types whose open takes the other OS argument.
constexpr uint32_t kOsArgumentOther = 3, kOsArgumentUsual = 2;

// Events fetched by one poll of one adapter at most; the rest wait for the
// next poll.
constexpr int kEventsPerPoll = 64;
// Rounds of one second the configuration-age read waits for a paused
// adapter before it gives up.
constexpr int kConfigAgeRounds = 10;
constexpr int64_t kConfigAgeRoundMs = 1000;

struct OperationsState {
  GkmAdapterList adapters;
  uint32_t handleCache[kGkmHandleCacheWords] = {};
  bool cacheArmed = false;  // the first open zeroes the cache
  uint8_t familySlot = kNoFamilySlot;
};

OperationsState& state() {
  static OperationsState s;
  return s;
}

// ---- the guarded opens ------------------------------------------------------

// An API whose version word is below 257 is not opened (81).
bool apiTooOld() {
  QbxVersionRecord version{};
  QbxGetLibraryVersion(&version);
  return version.version < kLowestApiVersion;
}

QBX_STATUS guardedOpenWithLogin(const char* name, uint32_t mode, uint32_t osArgument, uint32_t* handle) {
  if (apiTooOld()) return kStsApiTooOld;
  uint32_t info = 0;
  return QbxOpenAdapterWithLoginMb(name, nullptr, kApiBuild, mode, osArgument, nullptr, nullptr, handle, &info);
}

uint32_t osArgument() {
  const uint32_t type = QbxGetHostOsType();
  return type == 1 || type == 10 ? kOsArgumentOther : kOsArgumentUsual;
}

// ---- shared steps ----------------------------------------------------------

QBX_STATUS enumerationCallback(QBX_STATUS status, QbxAdapterInfo* record, void* user) {
  auto& list = *static_cast<GkmAdapterList*>(user);
  // Controller input is bounded: adapters beyond the slot's are not kept.
  if (status != kQbxEnumAdapter || record == nullptr || list.count >= kGkmMaxAdapters) return QBX_STS_OK;
  GkmAdapterEntry& e = list.entries[list.count];
  // A pause outlives a rediscovery: its handle stays with the adapter.
  const uint32_t paused = e.pauseHandle;
  e = GkmAdapterEntry{};
  e.pauseHandle = paused;
  e.index = static_cast<uint8_t>(list.count);
  for (size_t i = 0; i + 1 < sizeof e.name && record->deviceName[i] != 0; ++i) {
    e.name[i] = static_cast<char>(record->deviceName[i] & 0x7f);
  }
  for (size_t i = 0; i + 1 < sizeof e.typeName && record->typeName[i] != 0; ++i) {
    e.typeName[i] = static_cast<char>(record->typeName[i] & 0x7f);
  }
  e.clustered = record->clustered;
  e.memoryKib = record->info.memoryKiB;
  ++list.count;
  return QBX_STS_OK;
}

DeviceAddress addressOf(const GkmAdapterEntry& e, uint8_t channel, uint8_t target, uint8_t lun) {
  return DeviceAddress{0, channel, target, lun, 0, e.nodeId};
}

const GkmIdentifyEntry* locationOf(GkmOperationBlock* b) {
  const auto* at = static_cast<const GkmIdentifyEntry*>(b->argument);
  if (at == nullptr) b->status = gs::kFailed;
  return at;
}

// A device command on the block's adapter: mode and job word.
void deviceCommand(GkmOperationBlock* b, uint32_t mode, uint32_t job) {
  const GkmIdentifyEntry* at = locationOf(b);
  if (at == nullptr) return;
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const DeviceAddress address = addressOf(*e, at->channel, at->target, at->lun);
  gkmop::put(b, QbxStorageDeviceControl(e->readWriteHandle, &address, mode, &job));
  GkmCloseAdapter(*e);
}

// ---- the operations of this module -------------------------------------------

void notSupported(GkmOperationBlock* b) { b->status = gs::kNotSupported; }

void enumerate(GkmOperationBlock* b) {
  OperationsState& s = state();
  s.adapters.count = 0;
  const QBX_STATUS api = QbxEnumerateAdaptersMb(nullptr, nullptr, &s.adapters, enumerationCallback);
  if (FamilySlotRecord* record = CfgSlot(b->slot)) record->adapterCount = static_cast<uint8_t>(s.adapters.count);
  // No adapter is an answer, not a failure.
  b->status = api == QBX_STS_NO_SUCH_ADAPTER ? gs::kOk : MapApiStatus(api);
}

void openShared(GkmOperationBlock* b) {
  GkmAdapterEntry* e = GkmAdapterAt(b->adapter);
  if (e == nullptr) {
    b->status = gs::kFailed;
    return;
  }
  QBX_STATUS api = QBX_STS_OK;
  b->status = GkmOpenAdapter(*e, QBX_ACC_READ_ONLY, &api) ? gs::kOk : MapApiStatus(api);
}

void closeShared(GkmOperationBlock* b) {
  GkmAdapterEntry* e = GkmAdapterAt(b->adapter);
  if (e == nullptr) {
    b->status = gs::kFailed;
    return;
  }
  const QBX_STATUS api = QbxCloseAdapter(e->sharedHandle);
  // The cache must not hand the closed handle out again.
  if (e->index < kGkmHandleCacheWords && state().handleCache[e->index] == e->sharedHandle) {
    state().handleCache[e->index] = 0;
  }
  e->sharedHandle = 0;
  gkmop::put(b, api);
}

void identify(GkmOperationBlock* b) { deviceCommand(b, QBX_DEVICE_IDENTIFY, kGkmIdentifySeconds); }
void stopIdentify(GkmOperationBlock* b) { deviceCommand(b, QBX_DEVICE_IDENTIFY, 0); }
// The drive is read through the device path: a disk that only flashes its
// light but does not answer fails.
void testDrive(GkmOperationBlock* b) { deviceCommand(b, QBX_DEVICE_TEST, 0); }
void deviceControl(GkmOperationBlock* b) {
  deviceCommand(b, b->second != 0 ? QBX_DEVICE_SCRUB_REPAIR : QBX_DEVICE_SCRUB, 0);
}
void prepareDevice(GkmOperationBlock* b) {
  deviceCommand(b, b->second != 0 ? QBX_DEVICE_FORMAT_VERIFY : QBX_DEVICE_FORMAT, 0);
}

// The jobs of the block's array or of a device (op 23, 24, 41).
QBX_STATUS listJobs(GkmOperationBlock* b, GkmAdapterEntry& e, uint32_t handle, const GkmJobTarget* target,
                    GkmJobList* out) {
  DeviceAddress address{};
  QbxContainerId id{};
  const DeviceAddress* device = nullptr;
  const QbxContainerId* container = nullptr;
  if (target != nullptr && target->device) {
    address = addressOf(e, target->channel, target->target, target->lun);
    device = &address;
  } else if (gkmop::arrayOf(b, &id) != nullptr) {
    container = &id;
  } else {
    return 0;  // the array is missing: its status is written
  }
  out->count = 0;
  QBX_STATUS api = QbxGetJobList(handle, device, container, &out->count, out->records, sizeof out->records);
  // More jobs than the list holds: the first ones are enough here.
  if (api == QBX_STS_BUFFER_TOO_SMALL) api = QBX_STS_OK;
  if (out->count > kGkmJobListMax) out->count = kGkmJobListMax;
  return api;
}

void jobProgress(GkmOperationBlock* b) {
  auto* target = static_cast<GkmJobTarget*>(b->argument);
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  GkmJobList jobs;
  const QBX_STATUS api = listJobs(b, *e, e->sharedHandle, target, &jobs);
  if (api == 0) return;
  if (api != QBX_STS_OK) return gkmop::put(b, api);
  if (jobs.count == 0) {
    b->status = gs::kFailed;
    return;
  }
  QbxJobInfo info{};
  const QBX_STATUS read = QbxGetJobInfo(e->sharedHandle, jobs.records[0][0], &info);
  if (read != QBX_STS_OK) return gkmop::put(b, read);
  if (target != nullptr) target->percent = info.w[10] / 10;
  b->status = gs::kOk;
}

void abortJob(GkmOperationBlock* b) {
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  GkmJobList jobs;
  QBX_STATUS api = listJobs(b, *e, e->readWriteHandle, static_cast<const GkmJobTarget*>(b->argument), &jobs);
  if (api == QBX_STS_OK && jobs.count == 0) {
    b->status = gs::kFailed;
  } else if (api == QBX_STS_OK) {
    gkmop::put(b, QbxControlJob(e->readWriteHandle, jobs.records[0][0], QBX_JOB_TERMINATE));
  } else if (api != 0) {
    gkmop::put(b, api);
  }
  GkmCloseAdapter(*e);
}

void arrayJobs(GkmOperationBlock* b) {
  auto* out = static_cast<GkmJobList*>(b->argument);
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr || out == nullptr) {
    if (e != nullptr) b->status = gs::kFailed;
    return;
  }
  const QBX_STATUS api = listJobs(b, *e, e->sharedHandle, nullptr, out);
  if (api != 0) gkmop::put(b, api);
}

// Pause and resume. The pause asks the adapter for the seconds requested,
// so that the adapter resumes by itself should the resume never come, and
// keeps its read-write handle for the resume.
void pause(GkmOperationBlock* b) {
  const auto* seconds = static_cast<const uint32_t*>(b->argument);
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const QBX_STATUS api = QbxPauseResumeIo(e->readWriteHandle, seconds != nullptr && *seconds != 0 ? *seconds : 1);
  if (api == QBX_STS_OK) {
    if (e->pauseHandle != 0) QbxCloseAdapter(e->pauseHandle);
    e->pauseHandle = e->readWriteHandle;
    e->readWriteHandle = 0;
  }
  GkmCloseAdapter(*e);
  gkmop::put(b, api);
  if (api == QBX_STS_OK) GkmMarkChannelsPaused(b->slot, b->adapter);
}

void resume(GkmOperationBlock* b, bool clearMarks) {
  GkmAdapterEntry* e = GkmAdapterAt(b->adapter);
  if (e != nullptr && e->pauseHandle != 0) {
    e->readWriteHandle = e->pauseHandle;
    e->pauseHandle = 0;
  } else {
    e = gkmop::openReadWrite(b);
  }
  if (e == nullptr) return;
  const QBX_STATUS api = QbxPauseResumeIo(e->readWriteHandle, 0);
  GkmCloseAdapter(*e);
  gkmop::put(b, api);
  if (api == QBX_STS_OK && clearMarks) GkmClearChannelsPaused(b->slot, b->adapter);
}
void resumeIo(GkmOperationBlock* b) { resume(b, true); }
void resumeAlways(GkmOperationBlock* b) { resume(b, false); }

void battery(GkmOperationBlock* b) {
  auto* out = static_cast<uint8_t*>(b->argument);
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  uint8_t block[kGkmBatteryBytes] = {};
  const QBX_STATUS api = QbxGetBatteryInfo(e->sharedHandle, 1, block);
  // Kind 1 fills the first 40 bytes; the rest of the caller's block is
  // never filled with what the buffer happened to hold.
  if (api == QBX_STS_OK && out != nullptr) {
    std::memset(out, 0, kGkmBatteryBytes);
    std::memcpy(out, block, kGkmBatteryFilledBytes);
  }
  gkmop::put(b, api);
}

void recondition(GkmOperationBlock* b) {
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  uint32_t record[8] = {};
  gkmop::put(b, QbxNvram(e->readWriteHandle, 2, record));
  GkmCloseAdapter(*e);
}

void events(GkmOperationBlock* b) {
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  b->status = gs::kOk;
  for (int i = 0; i < kEventsPerPoll; ++i) {
    uint8_t buffer[kQbxNextEventBytes] = {};
    const QBX_STATUS api = QbxGetNextEvent(e->sharedHandle, sizeof buffer, buffer);
    if (api == QBX_STS_NO_NEW_EVENT) break;
    if (api != QBX_STS_OK) return gkmop::put(b, api);
    GkmControllerEvent(b->adapter, buffer);
    // An event may rediscover the slot, which reopens the adapters.
    e = GkmAdapterAt(b->adapter);
    if (e == nullptr || e->sharedHandle == 0) break;
  }
}

void enclosure(GkmOperationBlock* b) {
  auto* call = static_cast<GkmEnclosureCall*>(b->argument);
  if (call == nullptr || call->request == nullptr) {
    b->status = gs::kNotSupported;
    return;
  }
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  gkmop::put(b, QbxEnclosureManagement(e->readWriteHandle, call->request, call->buffer, call->bufferBytes));
  GkmCloseAdapter(*e);
}

void pausedState(GkmOperationBlock* b) {
  auto* out = static_cast<uint32_t*>(b->argument);
  if (out != nullptr) *out = 0;
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  uint32_t word = 0;
  if (QbxGetPausedState(e->sharedHandle, &word) != QBX_STS_OK) {
    b->status = gs::kFailed;
    return;
  }
  if (out != nullptr) *out = word == QBX_STS_ADAPTER_PAUSED ? 1 : 0;
  b->status = gs::kOk;
}

// The age is read again a second later while the adapter is paused, for a
// bounded number of rounds.
void configAge(GkmOperationBlock* b) {
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  for (int round = 0; round < kConfigAgeRounds; ++round) {
    const QBX_STATUS api = QbxGetConfigAge(e->sharedHandle, &e->configAge);
    if (api != QBX_STS_ADAPTER_PAUSED) return gkmop::put(b, api);
    clk::sleepMilliseconds(kConfigAgeRoundMs);
  }
  b->status = gs::kStillPaused;
}

void partitionsDead(GkmOperationBlock* b) {
  const GkmIdentifyEntry* at = locationOf(b);
  if (at == nullptr) return;
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const DeviceExtent whole{addressOf(*e, at->channel, at->target, at->lun), 0, 0};
  gkmop::put(b, QbxSetDevicePartitionsDead(e->readWriteHandle, 0, &whole));
  GkmCloseAdapter(*e);
}

void initDevice(GkmOperationBlock* b) {
  const GkmIdentifyEntry* at = locationOf(b);
  if (at == nullptr) return;
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const DeviceAddress address = addressOf(*e, at->channel, at->target, at->lun);
  gkmop::put(b, QbxInitializeDevice(e->readWriteHandle, b->second, &address, 0));
  GkmCloseAdapter(*e);
}

// The alarm: the adapter record's enabled bit follows a successful enable
// or disable and is left as it was when the adapter refused.
void alarm(GkmOperationBlock* b) {
  auto* call = static_cast<GkmAlarmCall*>(b->argument);
  if (call == nullptr || call->operation < 1 || call->operation > 4) {
    b->status = gs::kNotSupported;
    return;
  }
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  QbxAlarmRecord record{};
  QBX_STATUS api = QBX_STS_OK;
  AdapterRecord* ad = CfgGetAdapter(b->slot, b->adapter);
  switch (call->operation) {
    case 1:
    case 2:
      record.state = call->operation == 1 ? 1 : 0;
      api = QbxAdapterAlarm(e->readWriteHandle, QBX_ALARM_ENABLE, &record);
      if (api == QBX_STS_OK && ad != nullptr) {
        if (call->operation == 1) ad->alarmBits |= kGkmAlarmEnabledBit;
        else ad->alarmBits &= ~static_cast<uint32_t>(kGkmAlarmEnabledBit);
      }
      break;
    case 3:
      api = QbxAdapterAlarm(e->readWriteHandle, QBX_ALARM_READ_ENABLED, &record);
      call->state = record.state;
      break;
    default:
      record.mode = 2;
      api = QbxAdapterAlarm(e->readWriteHandle, QBX_ALARM_SET_SOUNDING, &record);
      break;
  }
  GkmCloseAdapter(*e);
  gkmop::put(b, api);
}

// The table, indexed by operation number; every entry is set.
struct OperationRow {
  uint32_t number;
  GkmOperationFn fn;
};
constexpr OperationRow kOperations[] = {
    {kGkmOpEnumerate, enumerate},
    {kGkmOpOpenShared, openShared},
    {kGkmOpOpenShared3, openShared},
    {kGkmOpCloseShared, closeShared},
    {kGkmOpVerify, GkmOpVerify},
    {kGkmOpCreate, GkmOpCreate},
    {kGkmOpDelete, GkmOpDelete},
    {kGkmOpRemoveDedicatedSpare, GkmOpRemoveDedicatedSpare},
    {kGkmOpRemoveGlobalSpare, GkmOpRemoveGlobalSpare},
    {kGkmOpAssignDedicatedSpare, GkmOpAssignDedicatedSpare},
    {kGkmOpAssignGlobalSpare, GkmOpAssignGlobalSpare},
    {kGkmOpRediscover, GkmOpRediscover},
    {kGkmOpIdentify, identify},
    {kGkmOpStopIdentify, stopIdentify},
    {kGkmOpTestDrive, testDrive},
    {kGkmOpSetCache, GkmOpSetCache},
    {kGkmOpReadCache, GkmOpReadCache},
    {kGkmOpCacheStatistics, GkmOpCacheStatistics},
    {kGkmOpExpand, GkmOpExpand},
    {kGkmOpJobProgress, jobProgress},
    {kGkmOpAbortJob, abortJob},
    {kGkmOpPause, pause},
    {kGkmOpResume, resumeIo},
    {kGkmOpResumeAlways, resumeAlways},
    {kGkmOpBattery, battery},
    {kGkmOpRecondition, recondition},
    {kGkmOpZero, GkmOpZero},
    {kGkmOpPriority, GkmOpPriority},
    {kGkmOpEvents, events},
    {kGkmOpEnclosure, enclosure},
    {kGkmOpPausedState, pausedState},
    {kGkmOpConfigAge, configAge},
    {kGkmOpArrayInfo, GkmOpArrayInfo},
    {kGkmOpReadArrays, GkmOpReadArrays},
    {kGkmOpReadMembers, GkmOpReadMembers},
    {kGkmOpMemberStates, GkmOpMemberStates},
    {kGkmOpArrayJobs, arrayJobs},
    {kGkmOpRename, GkmOpRename},
    {kGkmOpWriteCache, GkmOpWriteCache},
    {kGkmOpPartitionsDead, partitionsDead},
    {kGkmOpExpose, GkmOpExpose},
    {kGkmOpOsUsage, GkmOpOsUsage},
    {kGkmOpAddSecondary, GkmOpAddSecondary},
    {kGkmOpInitDevice, initDevice},
    {kGkmOpDeviceControl, deviceControl},
    {kGkmOpPrepareDevice, prepareDevice},
    {kGkmOpAlarm, alarm},
};

struct OperationTable {
  GkmOperationFn entries[kGkmOperationEntries];
  constexpr OperationTable() : entries() {
    for (GkmOperationFn& fn : entries) fn = notSupported;
    for (const OperationRow& row : kOperations) entries[row.number] = row.fn;
  }
};
constexpr OperationTable kTable;

}  // namespace

// ---- shared steps ------------------------------------------------------------------

namespace gkmop {

GkmAdapterEntry* openReadWrite(GkmOperationBlock* b) {
  GkmAdapterEntry* e = GkmAdapterAt(b->adapter);
  if (e == nullptr) {
    b->status = gs::kFailed;
    return nullptr;
  }
  QBX_STATUS api = QBX_STS_OK;
  if (!GkmOpenAdapter(*e, QBX_ACC_READ_WRITE, &api)) {
    b->status = MapApiStatus(api);
    return nullptr;
  }
  return e;
}

GkmAdapterEntry* sharedEntry(GkmOperationBlock* b) {
  GkmAdapterEntry* e = GkmAdapterAt(b->adapter);
  if (e == nullptr) b->status = gs::kFailed;
  return e;
}

void put(GkmOperationBlock* b, QBX_STATUS api) { b->status = MapApiStatus(api); }

ArrayRecord* arrayOf(GkmOperationBlock* b, QbxContainerId* id) {
  ArrayRecord* a = CfgFindArray(b->slot, b->adapter, static_cast<uint16_t>(b->arrayId));
  if (a == nullptr || !GkmContainerId(b->adapter, a->arrayId, id)) {
    b->status = gs::kArrayNotFound;
    return nullptr;
  }
  return a;
}

}  // namespace gkmop

// ---- module state ----------------------------------------------------------------------

uint8_t GkmFamilySlot() { return state().familySlot; }
void GkmSetFamilySlot(uint8_t slot) { state().familySlot = slot; }

GkmAdapterList& GkmAdapters() { return state().adapters; }

GkmAdapterEntry* GkmAdapterAt(uint8_t adapter) {
  GkmAdapterList& list = state().adapters;
  return adapter < list.count && adapter < kGkmMaxAdapters ? &list.entries[adapter] : nullptr;
}

void GkmOperation(GkmOperationBlock* block) {
  if (block == nullptr) return;
  if (block->operation < 1 || block->operation > kGkmLastOperation) {
    block->status = gs::kNotSupported;
    return;
  }
  kTable.entries[block->operation](block);
}

uint32_t GkmRun(uint8_t slot, uint8_t adapter, uint32_t operation, uint32_t arrayId, void* argument, uint32_t second) {
  GkmOperationBlock b{};
  b.slot = slot;
  b.adapter = adapter;
  b.arrayIdShort = static_cast<uint16_t>(arrayId);
  b.arrayId = arrayId;
  b.operation = operation;
  b.argument = argument;
  b.second = second;
  GkmOperation(&b);
  return b.status;
}

bool GkmOpenAdapter(GkmAdapterEntry& entry, uint32_t mode, QBX_STATUS* apiStatus) {
  OperationsState& s = state();
  const uint32_t argument = osArgument();
  if (!s.cacheArmed) {
    std::memset(s.handleCache, 0, sizeof s.handleCache);
    s.cacheArmed = true;
  }
  QBX_STATUS api;
  if (mode == QBX_ACC_READ_WRITE) {
    entry.readWriteHandle = 0;
    api = guardedOpenWithLogin(entry.name, mode, argument, &entry.readWriteHandle);
  } else if (entry.index < kGkmHandleCacheWords && s.handleCache[entry.index] != 0) {
    entry.sharedHandle = s.handleCache[entry.index];
    api = QBX_STS_OK;
  } else {
    api = guardedOpenWithLogin(entry.name, mode, argument, &entry.sharedHandle);
    if ((api == QBX_STS_OK || api == kOpenedByPartner) && entry.index < kGkmHandleCacheWords) {
      s.handleCache[entry.index] = entry.sharedHandle;
    }
  }
  if (apiStatus != nullptr) *apiStatus = api;
  return api == QBX_STS_OK || api == kOpenedByPartner;
}

bool GkmCloseAdapter(GkmAdapterEntry& entry) {
  if (entry.readWriteHandle == 0) return true;
  if (QbxCloseAdapter(entry.readWriteHandle) != QBX_STS_OK) return false;
  entry.readWriteHandle = 0;
  return true;
}

const uint32_t* GkmHandleCache() { return state().handleCache; }

bool GkmAdapterIsPaused(uint8_t slot, uint8_t adapter) {
  if (CfgGetAdapter(slot, adapter) == nullptr) return false;
  uint32_t paused = 0;
  GkmRun(slot, adapter, kGkmOpPausedState, 0, &paused);
  return paused == 1;
}

namespace {
void markChannels(uint8_t slot, uint8_t adapter, uint8_t value) {
  AdapterRecord* ad = CfgGetAdapter(slot, adapter);
  if (ad == nullptr) return;
  for (ChannelBlock& c : ad->channels) c.busy = value;
}
}  // namespace

void GkmMarkChannelsPaused(uint8_t slot, uint8_t adapter) { markChannels(slot, adapter, 1); }

bool GkmPauseHeld(uint8_t adapter) {
  const GkmAdapterEntry* e = GkmAdapterAt(adapter);
  return e != nullptr && e->pauseHandle != 0;
}

void GkmReleasePause(uint8_t adapter) {
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  if (e == nullptr || e->pauseHandle == 0) return;
  QbxCloseAdapter(e->pauseHandle);
  e->pauseHandle = 0;
}
void GkmClearChannelsPaused(uint8_t slot, uint8_t adapter) { markChannels(slot, adapter, 0); }

void GkmCloseAllAdapters(uint8_t slot) {
  (void)slot;  // the list holds the adapters of the family's one slot
  OperationsState& s = state();
  for (uint32_t i = 0; i < s.adapters.count && i < kGkmMaxAdapters; ++i) {
    GkmAdapterEntry& e = s.adapters.entries[i];
    GkmCloseAdapter(e);
    for (uint32_t* handle : {&e.sharedHandle, &e.pauseHandle}) {
      if (*handle != 0) QbxCloseAdapter(*handle);
      *handle = 0;
    }
  }
  std::memset(s.handleCache, 0, sizeof s.handleCache);
}

void GkmForgetAdapters() {
  OperationsState& s = state();
  for (GkmAdapterEntry& e : s.adapters.entries) {
    e.sharedHandle = 0;
    e.containers.clear();
  }
  s.adapters.count = 0;
}

void GkmFreeContainerLists() {
  for (GkmAdapterEntry& e : state().adapters.entries) e.containers.clear();
}

void GkmFreeAdapterContainers(uint8_t adapter) {
  if (adapter < kGkmMaxAdapters) state().adapters.entries[adapter].containers.clear();
}

const uint8_t* GkmFindContainer(uint8_t adapter, uint32_t number) {
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  if (e == nullptr) return nullptr;
  for (const GkmContainer& c : e->containers) {
    if (c.number == number && !c.record.empty()) return c.record.data();
  }
  return nullptr;
}

bool GkmContainerId(uint8_t adapter, uint32_t number, QbxContainerId* id) {
  const uint8_t* record = GkmFindContainer(adapter, number);
  if (record == nullptr) return false;
  std::memcpy(id, record, sizeof *id);
  return true;
}

void GkmOperationsReset() {
  OperationsState& s = state();
  for (GkmAdapterEntry& e : s.adapters.entries) e = GkmAdapterEntry{};
  s.adapters.count = 0;
  std::memset(s.handleCache, 0, sizeof s.handleCache);
  s.cacheArmed = false;
  s.familySlot = kNoFamilySlot;
}
