#include "gkm_family.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "byte_fields.h"
#include "clock.h"
#include "config_records.h"
#include "eng_config_change.h"
#include "eng_device_lookup.h"
#include "eng_jobs.h"
#include "eng_support.h"
#include "engine_operation_block.h"
#include "event_bus.h"
#include "family_services.h"
#include "gkm_events.h"
#include "object_manager.h"
#include "qbx_adapter_open.h"
#include "scheduler.h"
#include "storage/enclosure_records.h"

// Packet fields the family's commands read and write, as the service's
// operation layer and task run functions send them:
//   +3       adapter index
//   +12      argument1: the repair flag of a verify (bit 0); the pause
//            seconds of CMD_PAUSE_RESUME_IO (0 resumes); the cache switch;
//            the percent done that CMD_GET_PERCENT_COMPLETE answers
//   +16      argument2: the new priority of CMD_CHANGE_PRIORITY
//   +24      the scheduler task (slot index + 1)
//   +32      the device word of device tasks (LUN, channel, target, adapter)
//   +40      the array id of array commands
//   +41..43  channel, target and LUN of device commands
//   +94      u32 of CMD_DELETE_ARRAY: non-zero deletes the device's containers
//   +302     the device's identity path (CMD_BLINK_DRIVE_LIGHT: none stops)
//   +380     the argument area: the device's record of device commands
//            (the adapter at record byte 29, channel 30, target 31, LUN
//            32); the new alias of CMD_CHANGE_ALIAS; the job's arguments of
//            task commands (device jobs: adapter, channel, target, LUN from
//            byte 2, a u16 argument at 6; expansion: new members at 2);
//            CMD_TEST_ALL_SPARES answers at 40 (u8 any tested) and 42 (u16
//            failures)

namespace {

namespace gs = gkmstatus;

// Family statuses of the handlers.
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusPauseTooLong = 1;
constexpr uint32_t kStatusNoTaskSlot = 4;
constexpr uint32_t kStatusAbsent = 7;
constexpr uint32_t kStatusFailed = 10;
constexpr uint32_t kStatusPaused = 12;
constexpr uint32_t kStatusBadAdapter = 36;
constexpr uint32_t kStatusNoTask = 37;
constexpr uint32_t kStatusNoArray = 29;
constexpr uint32_t kStatusExcluded = 22;
constexpr uint32_t kStatusSpareInUse = 39;
constexpr uint32_t kStatusArrayBusy = 41;
constexpr uint32_t kStatusNoPartner = 49;
constexpr uint32_t kStatusNoIdentify = 53;
constexpr uint32_t kStatusNoTaskType = 0x80007;
constexpr uint32_t kStatusMissing = gs::kArrayNotFound;
constexpr uint32_t kStatusIdentifyFull = 4;

// Events of the handlers.
constexpr uint8_t kCritical = 1, kWarning = 2, kInformational = 3;
constexpr uint32_t kMsgPaused = 2;
constexpr uint32_t kMsgScanStarted = 33;
constexpr uint32_t kMsgAliasChanged = 41;
constexpr uint32_t kMsgCacheOn = 42, kMsgCacheOff = 43;
constexpr uint32_t kMsgMemberTestFailed = 90, kMsgSpareTestFailed = 91;

// Tasks of the family.
constexpr uint32_t kPollSeconds = 5;
constexpr uint32_t kFollowUpSeconds = 1;
constexpr uint32_t kPeriodicFlags = kTaskRunNow | kTaskPeriodic;  // 0x880
constexpr uint8_t kPollResult = 8;
constexpr uint8_t kFollowUpResult = 32;
// A pause is ended this long after the seconds asked for when the adapter
// has not resumed by itself.
constexpr uint32_t kPauseGraceSeconds = 5;
// Where a pause-resume task keeps its pause: the end of the seconds asked
// for (wall seconds), in the argument area of its packet.
constexpr size_t kPauseEndAt = offsetof(FamilyCommandPacket, arguments);

// The enclosure notification the family registers.
constexpr uint32_t kEnclosureInterfaceBit = 2;

// A disk of this unit kind is identified only on an adapter capable of
// high availability.
constexpr uint8_t kUnitKindShared = 2;
constexpr uint8_t kDeviceBlinking = 0x80;
constexpr uint8_t kSpareBits = kDeviceDedicatedSpare | kDevicePoolSpare;

struct FamilyState {
  uint32_t adapterCount = 0;
  GkmIdentifyTable identify;
  uint8_t pollType = 0;
  uint8_t followUpType = 0;
  uint32_t followUpTag = 0;
  uint8_t pauseType = 0;
};

FamilyState& family() {
  static FamilyState s;
  return s;
}

uint32_t finish(FamilyCommandPacket* p, uint32_t status) {
  p->status = status;
  return status;
}

uint8_t* at(FamilyCommandPacket* p, size_t offset) { return reinterpret_cast<uint8_t*>(p) + offset; }
uint16_t arrayIdOf(const FamilyCommandPacket* p) { return p->requestBlock[0]; }
const uint8_t* deviceRecordOf(const FamilyCommandPacket* p) { return p->arguments; }

uint32_t run(const FamilyCommandPacket* p, uint32_t operation, uint32_t arrayId = 0, void* argument = nullptr,
             uint32_t second = 0, uint8_t adapter = 0xff) {
  return GkmRun(p->slot, adapter == 0xff ? p->adapter : adapter, operation, arrayId, argument, second);
}

bool paused(const FamilyCommandPacket* p, uint8_t adapter) { return GkmAdapterIsPaused(p->slot, adapter); }

void refuseTask(FamilyCommandPacket* p) {
  if (TaskSlot* t = EngTaskOfPacket(p)) t->state = kTaskStartRefused;
}

// The array of the packet's array id; the 0x40014 status when missing.
ArrayRecord* arrayOf(FamilyCommandPacket* p, uint16_t id) {
  ArrayRecord* a = CfgFindArray(p->slot, p->adapter, id);
  if (a == nullptr) finish(p, kStatusMissing);
  return a;
}

GkmIdentifyEntry locationOf(uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  GkmIdentifyEntry e{};
  e.active = 1;
  e.adapter = adapter;
  e.channel = channel;
  e.target = target;
  e.lun = lun;
  e.kind = kGkmIdentifyKind;
  return e;
}

GkmIdentifyEntry locationOfRecord(const uint8_t* record) {
  return locationOf(record[devfield::kAdapter], record[devfield::kChannel], record[devfield::kTarget],
                    record[devfield::kLun]);
}

GkmIdentifyEntry locationOfPacket(const FamilyCommandPacket* p) {
  return locationOf(p->adapter, p->requestBlock[1], p->requestBlock[2], p->requestBlock[3]);
}

// ---- tasks ------------------------------------------------------------------------

int noConflict(TaskSlot*) { return 0; }

// A dynamic task type registered once.
uint8_t taskType(uint8_t& cached, TaskRunFn run) {
  if (cached == 0) cached = RegisterTaskType(0, run, noConflict);
  return cached;
}

// A periodic task of the family's slot; 0, or 4 without a task slot.
uint32_t addPeriodicTask(uint8_t type, uint32_t period, uint8_t result, uint8_t adapter, uint32_t* tag) {
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return kStatusNoTaskSlot;
  t->type = type;
  t->familySlot = GkmFamilySlot();
  t->adapter = adapter;
  t->period = period;
  t->flags = kPeriodicFlags;
  t->result = result;
  t->boundToArray = 0;
  t->stamp = ObjGenerationStamp();
  if (tag != nullptr) *tag = t->tag;
  return SchedAddTask(t);
}

uint32_t pollRun(TaskSlot* t) {
  FamilyCommandPacket packet{};
  packet.code = CMD_GET_DRIVER_EVENT;
  packet.slot = GkmFamilySlot();
  FamilyCommand(&packet);
  SchedFinishTask(t);
  return 0;
}

// The device-location event of a disk that went away while it was
// identified: for the service's subscribers (the enclosure manager), not a
// service event of its own.
void postDeviceLocation(uint8_t slot, const GkmIdentifyEntry& e) {
  constexpr uint16_t kDeviceLocationCode = 64;
  GkmEvent event(6, kInformational, kDeviceLocationCode, 0, e.adapter);
  event.event.postFlag = 0;
  event.detail.familySlot = slot;
  event.location(e.channel, e.target, e.lun).publish();
}

// Every second while disks are identified: the adapter is asked again, and
// a disk it no longer identifies leaves the table with a device-location
// event.
uint32_t followUpRun(TaskSlot* t) {
  GkmIdentifyTable& table = family().identify;
  for (GkmIdentifyEntry& e : table.entries) {
    if (table.count == 0) break;
    if (e.active != 1) continue;
    if (GkmRun(t->familySlot, e.adapter, kGkmOpIdentify, 0, &e) == gs::kOk) continue;
    if (DeviceRecord* d = EngDeviceRecord(t->familySlot, e.adapter, e.channel, e.target, e.lun)) {
      d->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceBlinking);
    }
    const GkmIdentifyEntry gone = e;
    e = GkmIdentifyEntry{};
    --table.count;
    postDeviceLocation(t->familySlot, gone);
  }
  SchedFinishTask(t);
  return 0;
}

// After a pause: once the seconds asked for are over, an adapter that
// resumed ends the task; one still paused after the grace seconds is
// resumed.
uint32_t pauseResumeRun(TaskSlot* t) {
  const uint32_t end = bytes::getU32(t->packet, kPauseEndAt);
  const uint32_t now = static_cast<uint32_t>(clk::now());
  const uint8_t slot = t->familySlot, adapter = t->adapter;
  if (now >= end && !GkmPauseHeld(adapter)) {
    SchedDeleteTask(t);
  } else if (now >= end + kPauseGraceSeconds) {
    if (GkmRun(slot, adapter, kGkmOpResume) != gs::kOk) GkmClearChannelsPaused(slot, adapter);
    SchedDeleteTask(t);
  } else {
    SchedFinishTask(t);
  }
  return 0;
}

TaskSlot* pauseTaskOf(uint8_t adapter) {
  for (int i = 0; i < kTaskSlotCount; ++i) {
    TaskSlot* t = SchedSlot(i);
    if (t != nullptr && t->state != kTaskFree && t->type == family().pauseType && family().pauseType != 0 &&
        t->familySlot == GkmFamilySlot() && t->adapter == adapter)
      return t;
  }
  return nullptr;
}

// ---- initialisation, start, discovery, shutdown ---------------------------------------

QBX_STATUS countAvailable(QBX_STATUS status, QbxAdapterInfo* record, void* user) {
  if (status == kQbxEnumAdapter && record != nullptr &&
      (record->availability == QBX_AVL_READ_ONLY || record->availability == QBX_AVL_READ_WRITE)) {
    ++*static_cast<uint32_t*>(user);
  }
  return QBX_STS_OK;
}

uint32_t enumerateAvailable() {
  uint32_t count = 0;
  QbxEnumerateAdaptersMb(nullptr, nullptr, &count, countAvailable);
  family().adapterCount = count;
  return count;
}

uint32_t requirePresent(const FamilyCommandPacket* p) {
  const FamilySlotRecord* s = CfgSlot(p->slot);
  return s != nullptr && s->state == kSlotPresent ? kStatusOk : kStatusAbsent;
}

uint32_t cmdStart(FamilyCommandPacket* p) {
  if (uint32_t s = requirePresent(p)) return finish(p, s);
  // Changes the enclosure manager finds on the adapters' processors become
  // the service's enclosure events.
  EncRegisterNotification(kGkmFamilyId, kEnclosureInterfaceBit, EnclosureNotification);
  FamilyState& f = family();
  if (SchedUsedCount() >= kTaskSlotCount) return finish(p, kStatusNoTaskSlot);
  const uint8_t type = taskType(f.pollType, pollRun);
  if (type == 0) return finish(p, kStatusNoTaskType);
  if (addPeriodicTask(type, kPollSeconds, kPollResult, 0, nullptr) == kStatusNoTaskSlot) {
    return finish(p, kStatusNoTaskSlot);
  }
  PostAdapterStartEvents();
  return finish(p, kStatusOk);
}

// Records freed and the operation layer's adapters forgotten, then the
// adapters enumerated again into new records.
uint32_t rebuildRecords(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  CfgFreeSlotRecords(p->slot);
  s->adapterCount = 0;
  s->arrayCount = 0;
  s->spareCount = 0;
  GkmForgetAdapters();
  return run(p, kGkmOpRediscover);
}

uint32_t cmdDiscover(FamilyCommandPacket* p) {
  if (uint32_t s = requirePresent(p)) return finish(p, s);
  const FamilySlotRecord* s = CfgSlot(p->slot);
  for (uint8_t a = 0; a < s->adapterCount; ++a) {
    if (paused(p, a)) return finish(p, kStatusPaused);
  }
  SvcEnterBusy();
  const uint32_t status = rebuildRecords(p);
  SvcLeaveBusy();
  SchedDropStaleArrayTasks();
  // A rescan of all adapters has reached this family now.
  FamilyClearRescanPending(p->slot);
  return finish(p, status);
}

uint32_t cmdControllerInfo(FamilyCommandPacket* p) { return finish(p, rebuildRecords(p)); }

void scanStarted(uint8_t adapter) { GkmEvent(6, kInformational, '<', kMsgScanStarted, adapter).publish(); }

uint32_t cmdRescan(FamilyCommandPacket* p) {
  scanStarted(p->adapter);
  FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr || s->state == 1) return finish(p, kStatusOk);
  if (s->state != kSlotPresent) {
    if (enumerateAvailable() == 0) {
      s->state = 0;
      return finish(p, kStatusOk);
    }
    s->state = kSlotPresent;
  }
  uint32_t status = kStatusOk;
  for (uint8_t a = 0; a < s->adapterCount && a < kAdaptersPerSlot; ++a) {
    status = run(p, kGkmOpResumeAlways, 0, nullptr, 0, a);
    FamilyClearRescanPending(p->slot);
    if (status != gs::kOk) break;
  }
  return finish(p, status);
}

// ---- arrays --------------------------------------------------------------------------

// A utility the adapter starts on the packet's array: a failure refuses
// the task that sent it; success records the utility.
uint32_t startUtility(FamilyCommandPacket* p, uint32_t operation, void* argument, uint8_t utility, bool busyRefuses) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if (busyRefuses && a->busy != 0) return finish(p, kStatusArrayBusy);
  if (paused(p, a->adapter)) {
    if (busyRefuses) refuseTask(p);
    return finish(p, kStatusPaused);
  }
  if (run(p, operation, a->arrayId, argument) != gs::kOk) {
    refuseTask(p);
    return finish(p, kStatusFailed);
  }
  a->utility = utility;
  return finish(p, kStatusOk);
}

uint32_t cmdVerify(FamilyCommandPacket* p) {
  uint32_t repair = p->argument1 & 1;
  return startUtility(p, kGkmOpVerify, &repair, kGkmTaskVerify, true);
}

uint32_t cmdDeleteArray(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if (paused(p, a->adapter)) return finish(p, kStatusPaused);
  return finish(p, run(p, kGkmOpDelete, a->arrayId, nullptr, bytes::getU32(p, 94)));
}

// The level code of the records' RAID kind, as the creation data names it.
uint8_t levelOfRaidKind(uint8_t kind) {
  switch (kind) {
    case kRaidStripe: return 1;
    case kRaidMirror: return 3;
    case kRaidParity: return 8;
    case kRaidMirrorStripe: return 6;
    case kRaidParityStripe: return 7;
    default: return 9;  // a volume
  }
}

// The creation data in the packet's argument area; false for no member or
// more than `most`.
bool creationDataOf(const FamilyCommandPacket* p, size_t most, ArrayCreateData* data) {
  std::memcpy(data, p->arguments, sizeof *data);
  return data->memberCount != 0 && data->memberCount <= most;
}

// A new array from the creation data of an add-array job (the argument
// area): its kind, stripe, name and member disks on the packet's adapter.
uint32_t cmdAddArray(FamilyCommandPacket* p) {
  if (paused(p, p->adapter)) return finish(p, kStatusPaused);
  ArrayCreateData data;
  if (!creationDataOf(p, kGkmCreateMembers, &data)) return finish(p, gs::kNotSupported);
  GkmCreateRequest request{};
  request.level = levelOfRaidKind(data.raidKind);
  request.memberCount = data.memberCount;
  request.chunkKb = data.stripeKb;
  std::memcpy(request.name, data.name, strnlen(data.name, sizeof request.name - 1));
  for (uint8_t i = 0; i < data.memberCount; ++i) {
    const uint8_t* m = data.members[i].bytes;
    request.members[i] = locationOf(p->adapter, m[0], m[1], m[2]);
  }
  return finish(p, run(p, kGkmOpCreate, 0, &request));
}

// Dedicated spares: code 11 makes the device a spare of the array (not a
// device that is a spare already), code 10 takes it back. The adapter's
// spare-list event compares only the global spares and the members, so a
// change of an array's own spares would never reach the records: the
// family reads them anew itself.
uint32_t cmdDedicatedSpare(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if (paused(p, a->adapter)) return finish(p, kStatusPaused);
  GkmIdentifyEntry device = locationOfPacket(p);
  if (p->code == CMD_DEDICATED_SPARE_11 && (deviceRecordOf(p)[devfield::kFlags] & kSpareBits) != 0) {
    return finish(p, kStatusSpareInUse);
  }
  const uint32_t operation =
      p->code == CMD_DEDICATED_SPARE_11 ? kGkmOpAssignDedicatedSpare : kGkmOpRemoveDedicatedSpare;
  const uint32_t status = run(p, operation, a->arrayId, &device);
  if (status == gs::kOk) GkmRediscoverAndPublish();
  return finish(p, status);
}

// Pool spares: code 13 makes the device a spare of the adapter, code 12
// takes back the adapter's spare at the device's place.
uint32_t cmdPoolSpare(FamilyCommandPacket* p) {
  if (CfgGetAdapter(p->slot, p->adapter) == nullptr) return finish(p, kStatusMissing);
  if (paused(p, p->adapter)) return finish(p, kStatusPaused);
  GkmIdentifyEntry device = locationOfPacket(p);
  if (p->code == CMD_POOL_SPARE_13) {
    if ((deviceRecordOf(p)[devfield::kFlags] & kSpareBits) != 0) return finish(p, kStatusSpareInUse);
    return finish(p, run(p, kGkmOpAssignGlobalSpare, 0, &device));
  }
  return finish(p, run(p, kGkmOpRemoveGlobalSpare, 0, &device));
}

uint32_t cmdArrayChange(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  const uint8_t adapter = a->adapter;
  const uint16_t id = a->arrayId;
  if (paused(p, adapter)) return finish(p, kStatusPaused);
  scanStarted(adapter);
  const uint32_t status = run(p, kGkmOpResumeAlways, 0, nullptr, 0, adapter);
  if (status == gs::kOk) {
    ConfigChangeRecord change{};
    change.slot = p->slot;
    change.adapter = adapter;
    change.arrayId = id;
    change.kind = kChangeDriveAdded;
    EngHandleConfigChange(&change, 0);
  }
  return finish(p, status);
}

uint32_t cmdZero(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if (a->busy != 0) return finish(p, kStatusArrayBusy);
  if (paused(p, a->adapter)) return finish(p, kStatusPaused);
  const uint32_t status = run(p, kGkmOpZero, a->arrayId, nullptr, bytes::getU32(p, 94));
  if (status == gs::kOk) a->utility = kGkmTaskZero;
  return finish(p, status);
}

uint32_t cmdExpand(FamilyCommandPacket* p) {
  return startUtility(p, kGkmOpExpand, p->arguments, kGkmTaskExpand, false);
}

uint32_t cmdChangeAlias(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  const uint8_t adapter = a->adapter;
  if (paused(p, adapter)) return finish(p, kStatusPaused);
  char alias[sizeof a->name] = {};
  std::memcpy(alias, p->arguments, sizeof alias - 1);
  const std::string old = a->name;
  const uint32_t status = run(p, kGkmOpRename, a->arrayId, alias);
  if (status == gs::kOk) {
    std::memcpy(a->name, alias, sizeof a->name);
    GkmEvent(3, kInformational, 23, kMsgAliasChanged, adapter).text(old.c_str()).text(alias).publish();
  }
  return finish(p, status);
}

uint32_t cmdCheckPartition(FamilyCommandPacket* p) {
  const ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  uint32_t inUse = 0;
  const uint32_t status = run(p, kGkmOpOsUsage, a->arrayId, &inUse);
  return finish(p, status == gs::kOk ? inUse : status);
}

// The cache settings of the array the packet names, as the settings record
// in the argument area: with the request's set flag its write cache is
// switched as the record says; otherwise the record is filled.
uint32_t cmdCacheInfo(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if ((p->requestFlags & kCacheRequestSets) != 0) {
    const uint32_t on = bytes::getU32(p->arguments, cachefield::kOn) != 0 ? 1 : 0;
    uint32_t options[2] = {on, 0};
    const uint32_t status = run(p, kGkmOpSetCache, a->arrayId, options);
    if (status == gs::kOk) a->writeCache = static_cast<uint8_t>(on);
    return finish(p, status);
  }
  uint32_t state = 0;
  const uint32_t status = run(p, kGkmOpReadCache, a->arrayId, &state);
  if (status == gs::kOk) {
    std::memset(p->arguments, 0, kCacheSettingsBytes);
    bytes::putU32(p->arguments, cachefield::kOn, state);
    bytes::putU32(p->arguments, cachefield::kMode, state != 0 ? kCacheWriteBack : kCacheWriteThrough);
  }
  return finish(p, status);
}

uint32_t cmdCacheToggle(FamilyCommandPacket* p) {
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  uint32_t on = p->argument1 != 0 ? 1 : 0;
  const uint32_t status = run(p, kGkmOpWriteCache, a->arrayId, &on);
  if (status == gs::kOk) {
    a->writeCache = on;
    GkmEvent(3, kInformational, 'F', on != 0 ? kMsgCacheOn : kMsgCacheOff, a->adapter).text(a->name).publish();
  }
  return finish(p, status);
}

uint32_t cmdCacheStatistics(FamilyCommandPacket* p) { return finish(p, run(p, kGkmOpCacheStatistics)); }

// An enclosure-management request to the adapter: the 368-byte request in
// the argument area, its transfer in the packet's data buffer (the
// reference at 356, its length at 360; none without a reference).
uint32_t cmdPassThrough(FamilyCommandPacket* p) {
  GkmEnclosureCall call;
  call.request = reinterpret_cast<EnclosureMgtRequest*>(p->arguments);
  call.buffer = EngDataBuffer(bytes::getU32(p, packetfield::kDataBuffer));
  call.bufferBytes = call.buffer != nullptr ? bytes::getU32(p, packetfield::kDataLength) : 0;
  return finish(p, run(p, kGkmOpEnclosure, 0, &call));
}

// ---- tasks on arrays and devices -------------------------------------------------

uint32_t cmdAbortUtility(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr) return finish(p, kStatusMissing);
  if (t->type == 15) return finish(p, gs::kNotSupported);
  GkmJobTarget target;
  if (t->type == kGkmTaskScrub || t->type == kGkmTaskFormat) {
    if (paused(p, t->adapter)) return finish(p, kStatusPaused);
    const uint32_t word = bytes::getU32(t, kTaskDeviceWordOffset);
    target.device = true;
    target.channel = static_cast<uint8_t>(word >> 8);
    target.target = static_cast<uint8_t>(word >> 16);
    target.lun = static_cast<uint8_t>(word);
    return finish(p, run(p, kGkmOpAbortJob, 0, &target, 0, t->adapter));
  }
  ArrayRecord* a = CfgFindArray(t->familySlot, t->adapter, t->arrayNumber);
  if (a == nullptr) return finish(p, kStatusMissing);
  if (paused(p, a->adapter)) return finish(p, kStatusPaused);
  if (a->utility == 0) return finish(p, kStatusFailed);
  return finish(p, run(p, kGkmOpAbortJob, a->arrayId, &target, 0, a->adapter));
}

uint32_t cmdChangePriority(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr || t->boundToArray != 1) return finish(p, gs::kNotSupported);
  ArrayRecord* a = arrayOf(p, arrayIdOf(p));
  if (a == nullptr) return p->status;
  if (paused(p, a->adapter)) return finish(p, kStatusPaused);
  if (a->utility == 0) return finish(p, kStatusFailed);
  const uint32_t status = run(p, kGkmOpPriority, a->arrayId, nullptr, p->argument2);
  if (status == gs::kOk) a->priority = static_cast<uint8_t>(p->argument2);
  return finish(p, status);
}

uint32_t cmdPercentComplete(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  const uint8_t type = t != nullptr ? t->type : 0;
  if (type == 15) return finish(p, gs::kNotSupported);
  GkmJobTarget target;
  uint32_t arrayId = arrayIdOf(p);
  if (type == kGkmTaskScrub || type == kGkmTaskFormat) {
    const uint32_t word = bytes::getU32(t, kTaskDeviceWordOffset);
    target.device = true;
    target.channel = static_cast<uint8_t>(word >> 8);
    target.target = static_cast<uint8_t>(word >> 16);
    target.lun = static_cast<uint8_t>(word);
  } else if (arrayOf(p, static_cast<uint16_t>(arrayId)) == nullptr) {
    return p->status;
  }
  const uint32_t status = run(p, kGkmOpJobProgress, arrayId, &target);
  if (status == gs::kOk) p->argument1 = target.percent;
  return finish(p, status);
}

uint32_t cmdTestDrive(FamilyCommandPacket* p) {
  GkmIdentifyEntry device = locationOfRecord(deviceRecordOf(p));
  if (paused(p, device.adapter)) return finish(p, kStatusPaused);
  return finish(p, run(p, kGkmOpTestDrive, 0, &device, 0, device.adapter));
}

// A channel of the slot that is busy (its adapter's I/O is paused).
bool busyChannel(const FamilySlotRecord& s) {
  for (uint8_t a = 0; a < s.adapterCount && a < kAdaptersPerSlot; ++a) {
    const AdapterRecord* r = s.adapters[a].get();
    for (size_t c = 0; r != nullptr && c < r->channels.size(); ++c) {
      if (r->channels[c].busy != 0) return true;
    }
  }
  return false;
}

// Sends CMD_TEST_DRIVE for one device record on a copy of the packet; its
// status.
uint32_t testOne(const FamilyCommandPacket* p, const uint8_t* record) {
  auto copy = std::make_unique<FamilyCommandPacket>(*p);
  copy->code = CMD_TEST_DRIVE;
  copy->adapter = record[devfield::kAdapter];
  std::memcpy(copy->arguments, record, sizeof(DeviceRecord));
  FamilyCommand(copy.get());
  return copy->status;
}

void testFailed(uint16_t code, uint32_t message, const char* alias, uint8_t adapter, const uint8_t* record) {
  GkmEvent e(4, kCritical, code, message, adapter);
  if (alias != nullptr) e.text(alias);
  else e.number(0);
  e.text(GkmAdapterName(adapter))
      .character(static_cast<char>('A' + record[devfield::kChannel]))
      .number(record[devfield::kTarget])
      .number(record[devfield::kLun])
      .publish();
}

uint32_t cmdTestAllSpares(FamilyCommandPacket* p) {
  FamilySlotRecord* s = CfgSlot(p->slot);
  if (s == nullptr) return finish(p, kStatusAbsent);
  if (busyChannel(*s)) return finish(p, kStatusPaused);
  uint8_t tested = 0;
  uint16_t failures = 0;
  uint8_t record[sizeof(DeviceRecord)];
  for (uint32_t i = 0; i < s->arrayCount; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(p->slot, i);
    if (a == nullptr || a->inUse == 0) continue;
    for (const MemberEntry& m : a->members) {
      if (m.state != kMemberOnline || !EngCopyMemberDeviceRecord(p->slot, *a, m, record)) continue;
      tested = 1;
      if (testOne(p, record) == kStatusOk) continue;
      ++failures;
      testFailed(12, kMsgMemberTestFailed, a->name, a->adapter, record);
    }
  }
  for (uint8_t ad = 0; ad < s->adapterCount && ad < kAdaptersPerSlot; ++ad) {
    const AdapterRecord* r = CfgGetAdapter(p->slot, ad);
    for (uint32_t i = 0; r != nullptr && i < r->spareCount && i < kMaxSpareEntries; ++i) {
      const SpareEntry& e = r->spares[i];
      const DeviceRecord* d = EngDeviceRecord(p->slot, ad, e.channel, e.target, e.lun);
      if (e.state != 1 || d == nullptr) continue;
      tested = 1;
      if (testOne(p, d->bytes) == kStatusOk) continue;
      ++failures;
      testFailed(13, kMsgSpareTestFailed, nullptr, ad, d->bytes);
    }
  }
  p->arguments[40] = tested;
  bytes::putU16(p->arguments, 42, failures);
  return finish(p, kStatusOk);
}

// A pause of the adapter's I/O for the seconds asked for (argument1; 0
// resumes). The handler answers at once: a task resumes the adapter once
// the seconds (and a grace of at most five more) are over, while the
// service goes on serving its clients.
uint32_t cmdPauseResume(FamilyCommandPacket* p) {
  GkmAdapterEntry* e = GkmAdapterAt(p->adapter);
  if (CfgGetAdapter(p->slot, p->adapter) == nullptr || e == nullptr) return finish(p, kStatusMissing);
  const uint32_t seconds = p->argument1;
  if (seconds == 0) {
    if (TaskSlot* t = pauseTaskOf(p->adapter)) SchedDeleteTask(t);
    return finish(p, run(p, kGkmOpResume));
  }
  if (seconds > e->pauseLimitSeconds) return finish(p, kStatusPauseTooLong);
  const uint8_t type = taskType(family().pauseType, pauseResumeRun);
  if (type == 0) return finish(p, kStatusNoTaskType);
  if (SchedUsedCount() >= kTaskSlotCount) return finish(p, kStatusNoTaskSlot);
  uint32_t asked = seconds;
  const uint32_t status = run(p, kGkmOpPause, 0, &asked);
  if (status != gs::kOk) return finish(p, status);
  GkmEvent(6, kWarning, '-', kMsgPaused, p->adapter).text(GkmAdapterName(p->adapter)).publish();
  if (TaskSlot* old = pauseTaskOf(p->adapter)) SchedDeleteTask(old);
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return finish(p, kStatusOk);  // the adapter resumes by itself
  t->type = type;
  t->familySlot = p->slot;
  t->adapter = p->adapter;
  t->period = kFollowUpSeconds;
  t->flags = kPeriodicFlags;
  t->stamp = ObjGenerationStamp();
  bytes::putU32(t->packet, kPauseEndAt, static_cast<uint32_t>(clk::now()) + seconds);
  SchedAddTask(t);
  return finish(p, kStatusOk);
}

// ---- identify --------------------------------------------------------------------------

// The follow-up task exists while the table has entries.
void ensureFollowUp() {
  FamilyState& f = family();
  const uint8_t type = taskType(f.followUpType, followUpRun);
  if (type == 0 || (f.followUpTag != 0 && SchedFindTaskByTag(f.followUpTag) != nullptr)) return;
  f.followUpTag = 0;
  addPeriodicTask(type, kFollowUpSeconds, kFollowUpResult, 0, &f.followUpTag);
}

uint32_t identifyStart(FamilyCommandPacket* p, DeviceRecord* d, uint8_t slot, uint8_t adapter) {
  GkmIdentifyTable& table = family().identify;
  GkmIdentifyEntry* free = nullptr;
  for (GkmIdentifyEntry& e : table.entries) {
    if (e.active == 1 && e.adapter == adapter && e.channel == d->bytes[devfield::kChannel] &&
        e.target == d->bytes[devfield::kTarget] && e.lun == d->bytes[devfield::kLun]) {
      return finish(p, kStatusOk);  // already identified
    }
    if (free == nullptr && e.active != 1) free = &e;
  }
  if (free == nullptr) return finish(p, kStatusIdentifyFull);
  *free = locationOf(adapter, d->bytes[devfield::kChannel], d->bytes[devfield::kTarget], d->bytes[devfield::kLun]);
  ++table.count;
  const uint32_t status = GkmRun(slot, adapter, kGkmOpIdentify, 0, free);
  if (status != gs::kOk) {
    *free = GkmIdentifyEntry{};
    --table.count;
    return finish(p, status);
  }
  d->bytes[devfield::kBits] |= kDeviceBlinking;
  ensureFollowUp();
  return finish(p, kStatusOk);
}

uint32_t identifyStop(FamilyCommandPacket* p) {
  FamilyState& f = family();
  GkmIdentifyTable& table = f.identify;
  if (table.count == 0) return finish(p, kStatusOk);
  for (GkmIdentifyEntry& e : table.entries) {
    if (e.active != 1) continue;
    if (GkmRun(GkmFamilySlot(), e.adapter, kGkmOpStopIdentify, 0, &e) != gs::kOk) continue;
    if (DeviceRecord* d = EngDeviceRecord(GkmFamilySlot(), e.adapter, e.channel, e.target, e.lun)) {
      d->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceBlinking);
    }
    e = GkmIdentifyEntry{};
    --table.count;
  }
  if (TaskSlot* t = f.followUpTag != 0 ? SchedFindTaskByTag(f.followUpTag) : nullptr) SchedDeleteTask(t);
  f.followUpTag = 0;
  return finish(p, kStatusOk);
}

// With a device identity in the packet the device is identified; without
// one every identified device stops.
uint32_t cmdBlink(FamilyCommandPacket* p) {
  DeviceIdentity identity;
  std::memcpy(&identity, at(p, packetfield::kDeviceIdentity), sizeof identity);
  if (identity.words[0] == 0) return identifyStop(p);
  uint8_t slot = 0, adapter = 0;
  DeviceRecord* d = EngFindDeviceByIdentity(identity, &slot, &adapter);
  if (d == nullptr) return finish(p, gs::kNotSupported);
  const AdapterRecord* r = CfgGetAdapter(slot, adapter);
  if (r == nullptr) return finish(p, kStatusMissing);
  if (d->bytes[devfield::kUnitKind] == kUnitKindShared && (r->featureBits & 1) == 0) {
    return finish(p, kStatusNoIdentify);
  }
  if (GkmAdapterIsPaused(slot, adapter)) return finish(p, kStatusPaused);
  return identifyStart(p, d, slot, adapter);
}

// ---- devices and the adapter ------------------------------------------------------------

uint32_t cmdDownDrive(FamilyCommandPacket* p) {
  GkmIdentifyEntry device = locationOfPacket(p);
  if (paused(p, device.adapter)) return finish(p, kStatusPaused);
  return finish(p, run(p, kGkmOpPartitionsDead, 0, &device));
}

uint32_t cmdInitDevice(FamilyCommandPacket* p) {
  GkmIdentifyEntry device = locationOfPacket(p);
  if (paused(p, device.adapter)) return finish(p, kStatusPaused);
  return finish(p, run(p, kGkmOpInitDevice, 0, &device));
}

// Device jobs: the device from the job's arguments.
uint32_t deviceJob(FamilyCommandPacket* p, uint32_t operation) {
  const uint8_t* args = JobArgumentsOf(p) + jobargs::kDeviceAddress;
  GkmIdentifyEntry device = locationOf(args[0], args[1], args[2], args[3]);
  if (paused(p, device.adapter)) return finish(p, kStatusPaused);
  const uint32_t argument = bytes::getU16(JobArgumentsOf(p), jobargs::kDeviceArgument);
  return finish(p, run(p, operation, 0, &device, argument, device.adapter));
}
uint32_t cmdScrubDevice(FamilyCommandPacket* p) { return deviceJob(p, kGkmOpDeviceControl); }
uint32_t cmdFormatDevice(FamilyCommandPacket* p) { return deviceJob(p, kGkmOpPrepareDevice); }

uint32_t cmdRecondition(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr) return finish(p, kStatusMissing);
  if (paused(p, p->adapter)) {
    t->state = kTaskStartRefused;
    return finish(p, kStatusPaused);
  }
  const FamilySlotRecord* s = CfgSlot(GkmFamilySlot());
  if (s == nullptr || p->adapter >= s->adapterCount) {
    t->state = kTaskStartRefused;
    return finish(p, kStatusBadAdapter);
  }
  const uint32_t status = run(p, kGkmOpRecondition);
  if (status != gs::kOk) t->state = kTaskStartRefused;
  return finish(p, status);
}

uint32_t cmdHaControl(FamilyCommandPacket* p) {
  const AdapterRecord* r = CfgGetAdapter(p->slot, p->adapter);
  const GkmAdapterEntry* e = GkmAdapterAt(p->adapter);
  if (r == nullptr || e == nullptr) return finish(p, kStatusMissing);
  if (e->failoverConfigured == 0) return finish(p, kStatusNoTask);
  if ((r->featureBits & 1) == 0) return finish(p, kStatusNoPartner);
  GkmAlarmCall call;
  call.operation = p->argument1;
  return finish(p, run(p, kGkmOpAlarm, 0, &call));
}

// A secondary array over arrays of the adapter, from the creation data the
// core sends (the member arrays' ids in the members' first two bytes).
uint32_t cmdAddExtArray(FamilyCommandPacket* p) {
  if (paused(p, p->adapter)) return finish(p, kStatusPaused);
  ArrayCreateData data;
  if (!creationDataOf(p, kGkmSecondarySources, &data)) return finish(p, gs::kNotSupported);
  GkmSecondaryRequest request{};
  request.level = levelOfRaidKind(data.raidKind);
  request.count = data.memberCount;
  request.chunkKb = data.stripeKb;
  std::memcpy(request.name, data.name, strnlen(data.name, sizeof request.name));
  for (uint8_t i = 0; i < data.memberCount; ++i) request.containers[i] = bytes::getU16(data.members[i].bytes, 0);
  return finish(p, run(p, kGkmOpAddSecondary, 0, &request));
}

uint32_t cmdPollEvents(FamilyCommandPacket* p) {
  uint32_t status = kStatusOk;
  const FamilySlotRecord* s = CfgSlot(p->slot);
  const uint8_t count = s != nullptr ? s->adapterCount : 0;
  for (uint8_t a = 0; a < count; ++a) status = run(p, kGkmOpEvents, 0, nullptr, 0, a);
  return finish(p, status);
}

// ---- validations ---------------------------------------------------------------------------

uint32_t cmdValidate(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr) return finish(p, kStatusNoTask);
  if (t->boundToArray != 1) return finish(p, kStatusOk);
  const ArrayRecord* a = CfgFindArray(t->familySlot, t->adapter, t->arrayNumber);
  uint32_t status = kStatusOk;
  if (a == nullptr) status = kStatusNoArray;
  else if (a->utility != 0 && ((t->flags >> 8) & 0x08) != 0) status = kStatusExcluded;
  if (status != kStatusOk) t->state = kTaskStartRefused;
  return finish(p, status);
}

// An expansion may not make the array smaller: its size per member times
// the members it will have.
uint32_t cmdValidateMorph(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr) return finish(p, kStatusNoTask);
  const ArrayRecord* a = CfgFindArray(t->familySlot, t->adapter, t->arrayNumber);
  if (a == nullptr) return finish(p, kStatusMissing);
  const uint32_t added = JobArgumentsOf(t)[2];
  const uint32_t members = a->memberCount != 0 ? a->memberCount : 1;
  const uint64_t perMember = a->capacityMb / members;
  const uint64_t newSize = perMember * (members + added);
  return finish(p, a->capacityMb > newSize ? gs::kNotSupported : kStatusOk);
}

uint32_t emptyHandler(FamilyCommandPacket* p) { return p->status; }

struct CommandRow {
  uint16_t code;
  FamilyFunction handler;
};

// The family's commands; every code not listed answers status 2.
const CommandRow kCommandRows[] = {
    {CMD_INIT, GkmInit},
    {CMD_START_PROCESSES, cmdStart},
    {CMD_DISCOVER, cmdDiscover},
    {CMD_SHUTDOWN, GkmShutdown},
    {CMD_VERIFY_ARRAY, cmdVerify},
    {CMD_TEST_ALL_SPARES, cmdTestAllSpares},
    {CMD_DELETE_ARRAY, cmdDeleteArray},
    {CMD_ADD_ARRAY, cmdAddArray},
    {CMD_DEDICATED_SPARE_10, cmdDedicatedSpare},
    {CMD_DEDICATED_SPARE_11, cmdDedicatedSpare},
    {CMD_POOL_SPARE_12, cmdPoolSpare},
    {CMD_POOL_SPARE_13, cmdPoolSpare},
    {CMD_ARRAY_CHANGE_18, cmdArrayChange},
    {CMD_ZERO_ARRAY, cmdZero},
    {CMD_GET_CONTROLLER_INFO, cmdControllerInfo},
    {CMD_GET_DRIVER_EVENT, cmdPollEvents},
    {CMD_ABORT_UTILITY, cmdAbortUtility},
    {CMD_CHANGE_PRIORITY, cmdChangePriority},
    {CMD_GET_PERCENT_COMPLETE, cmdPercentComplete},
    {CMD_TEST_DRIVE, cmdTestDrive},
    {CMD_PAUSE_RESUME_IO, cmdPauseResume},
    {CMD_CHANGE_ALIAS, cmdChangeAlias},
    {CMD_BLINK_DRIVE_LIGHT, cmdBlink},
    {CMD_SCAN_FOR_NEW_DEVICES, cmdRescan},
    {CMD_DOWN_DRIVE, cmdDownDrive},
    {CMD_CHECK_PARTITION, cmdCheckPartition},
    {CMD_EXPAND_CAPACITY, cmdExpand},
    {CMD_SCSI_PASS_THROUGH, cmdPassThrough},
    {CMD_GET_SET_CACHE_INFO, cmdCacheInfo},
    {CMD_CACHE_TOGGLE, cmdCacheToggle},
    {CMD_GET_CACHE_STATISTICS, cmdCacheStatistics},
    {CMD_STATISTICS_COLLECTION_TOGGLE, emptyHandler},
    {CMD_ADD_EXT_ARRAY, cmdAddExtArray},
    {CMD_INIT_QBX_DEVICE, cmdInitDevice},
    {CMD_SCRUB_DEVICE, cmdScrubDevice},
    {CMD_HL_FORMAT_DEVICE, cmdFormatDevice},
    {CMD_RECONDITION_BATTERY, cmdRecondition},
    {CMD_HA_CONTROL, cmdHaControl},
    {CMD_VALIDATE_MORPH_PARAMETERS, cmdValidateMorph},
    {CMD_VALIDATE_PARAMETERS, cmdValidate},
};

// Every entry goes through GkmCommand, which finds the code's row; built
// at compile time, so that the row is complete before any code runs.
constexpr std::array<FamilyFunction, kFamilyCommandCount> makeCommandTable() {
  std::array<FamilyFunction, kFamilyCommandCount> table{};
  for (size_t code = 0; code < table.size(); ++code) table[code] = GkmCommand;
  return table;
}
constexpr std::array<FamilyFunction, kFamilyCommandCount> kCommandTable = makeCommandTable();

}  // namespace

constexpr ControllerFamily kTalmetFamilyRow = {
    kGkmFamilyId, kNoFamilySlot, "TALMET",          kGkmCatalog,          kGkmInterface, GkmInit, GkmSecondPhase,
    nullptr,      nullptr,       kFamilyCommandCount, kCommandTable.data(),
};

uint32_t GkmCommand(FamilyCommandPacket* packet) {
  for (const CommandRow& row : kCommandRows) {
    if (row.code == packet->code) return row.handler(packet);
  }
  return finish(packet, gs::kNotSupported);
}

uint32_t GkmInit(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  if (record == nullptr) return finish(p, 1);
  CfgFreeSlotRecords(p->slot);
  *record = FamilySlotRecord{};
  record->slot = p->slot;
  record->presence = 1;
  if (enumerateAvailable() == 0) {
    record->state = 0;
    return finish(p, 1);
  }
  GkmOperationsReset();
  GkmSetFamilySlot(p->slot);
  record->mark = 2;
  record->state = kSlotPresent;
  record->ready = 1;
  CfgSetInitialisedSlotCount(static_cast<uint8_t>(CfgInitialisedSlotCount() + 1));
  return finish(p, kStatusOk);
}

uint32_t GkmSecondPhase(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  if (record == nullptr) return finish(p, 1);
  record->familyId = kGkmFamilyId;
  record->familyName = kTalmetFamilyRow.name;
  return finish(p, kStatusOk);
}

uint32_t GkmShutdown(FamilyCommandPacket* p) {
  GkmFreeContainerLists();
  GkmCloseAllAdapters(p->slot);
  EncUnregisterNotification(kGkmFamilyId, kEnclosureInterfaceBit);
  CfgFreeSlotRecords(p->slot);
  if (FamilySlotRecord* record = CfgSlot(p->slot)) {
    record->adapterCount = 0;
    record->arrayCount = 0;
    record->spareCount = 0;
  }
  GkmForgetAdapters();
  return finish(p, kStatusOk);
}

const GkmIdentifyTable& GkmIdentifies() { return family().identify; }
uint32_t GkmAdapterCount() { return family().adapterCount; }

void GkmReset() {
  family() = FamilyState{};
  GkmOperationsReset();
}
