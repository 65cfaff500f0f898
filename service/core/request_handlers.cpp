#include "request_handlers.h"

#include <cstring>
#include <initializer_list>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_handle_record.h"
#include "eng_jobs.h"
#include "eng_publication.h"
#include "engine_operation_block.h"
#include "family_services.h"
#include "object_manager.h"
#include "operation_dispatch.h"
#include "scheduler.h"
#include "service_events.h"
#include "service_log.h"
#include "service_state.h"
#include "service_status.h"

namespace {

using bytes::getU16;
using bytes::getU32;
using bytes::getU8;
using bytes::putU16;
using bytes::putU32;
namespace st = svcstatus;

constexpr uint8_t kPhysicalFlag = 255;
constexpr size_t kPassThroughBytes = 340;
constexpr size_t kProfilerEntryBytes = 29;


uint8_t* recordOf(void* payload) { return static_cast<uint8_t*>(payload) - kRequestPayloadOffset; }

bool typeIn(uint32_t type, std::initializer_list<uint32_t> types) {
  for (uint32_t t : types)
    if (t == type) return true;
  return false;
}

EngHandleRecord* validRecord(void* record, std::initializer_list<uint32_t> types) {
  auto* r = static_cast<EngHandleRecord*>(record);
  if (r == nullptr || r->magic != kEngHandleMagic || !typeIn(r->objectType, types)) return nullptr;
  return r;
}
EngHandleRecord* logicalRecord(uint32_t handle, std::initializer_list<uint32_t> types) {
  return handle != 0 ? validRecord(ObjGetLogicalRecord(handle), types) : nullptr;
}
EngHandleRecord* physicalRecord(uint32_t handle, std::initializer_list<uint32_t> types) {
  return handle != 0 ? validRecord(ObjGetPhysicalRecord(handle), types) : nullptr;
}

uint8_t u8of(uint32_t v) { return static_cast<uint8_t>(v); }

// Arrays of the partner controller may be changed only by an adapter that
// owns them.
uint32_t arrayOwnerTest(const EngHandleRecord& r) {
  const ArrayRecord* a = CfgFindArray(u8of(r.slot), u8of(r.adapter), EngArrayIdOf(r));
  const AdapterRecord* ad = CfgGetAdapter(u8of(r.slot), u8of(r.adapter));
  if (a == nullptr || ad == nullptr) return st::kMissingArgument;
  if (a->owner == kOwnedByPartner && (ad->flags & kAdapterOwnsPartnerArrays) == 0) return st::kPartnerOwned;
  return st::kOk;
}

const DeviceRecord* deviceOf(const EngHandleRecord& r) {
  return EngDeviceRecord(u8of(r.slot), u8of(r.adapter), u8of(r.channel), u8of(r.target), u8of(r.lun));
}

uint32_t deviceOwnerTest(const EngHandleRecord& r) {
  const DeviceRecord* d = deviceOf(r);
  const AdapterRecord* ad = CfgGetAdapter(u8of(r.slot), u8of(r.adapter));
  if (d == nullptr || ad == nullptr) return st::kMissingArgument;
  if (d->bytes[devfield::kOwner] == kOwnedByPartner && (ad->flags & kAdapterOwnsPartnerArrays) == 0)
    return st::kPartnerOwned;
  return st::kOk;
}

// Where the client's request carries the configuration stamp it last saw
// (record offsets, by request code); requests without one run under the
// current stamp, so they are never refused as stale.
struct StampField {
  uint32_t code;
  size_t at;
};
constexpr StampField kClientStamps[] = {
    {18, 100}, {25, 43}, {29, 73}, {32, 40}, {34, 40}, {35, 44}, {36, 44},
    {37, 44},  {38, 44}, {41, 40}, {57, 36}, {58, 36},
};
constexpr size_t kRequestCodeOffset = 24;
constexpr size_t kRequesterOffset = 20;  // the client's reply queue names it

uint32_t stampOf(const uint8_t* rec) {
  if (rec != nullptr) {
    const uint32_t code = getU32(rec, kRequestCodeOffset);
    for (const StampField& f : kClientStamps)
      if (f.code == code) return getU32(rec, f.at);
  }
  return ObjGenerationStamp();
}

uint16_t arrayIdOf(const EngHandleRecord& r) { return EngArrayIdOf(r); }

EngineOperationBlock blockFor(uint16_t operation, const EngHandleRecord* r, const uint8_t* rec = nullptr) {
  EngineOperationBlock b{};
  b.operation = operation;
  b.stamp = stampOf(rec);
  if (rec != nullptr) b.requester = getU32(rec, kRequesterOffset);
  if (r != nullptr) {
    b.familySlot = u8of(r->slot);
    b.adapter = u8of(r->adapter);
    if (r->arrayId != kNotApplicable) b.arrayId = arrayIdOf(*r);
    if (r->channel != kNotApplicable) b.channel = u8of(r->channel);
    if (r->target != kNotApplicable) b.target = u8of(r->target);
    if (r->lun != kNotApplicable) b.lun = u8of(r->lun);
  }
  return b;
}

uint32_t run(EngineOperationBlock* b, void* argument) {
  EngArgumentBinding bind(b, argument);
  OperationDispatch(b);
  return b->status;
}

// The five-byte device address an operation reads: slot, adapter, channel,
// target, LUN.
struct DeviceAddress {
  uint8_t bytes[5];
};
DeviceAddress addressOf(const EngHandleRecord& r) {
  return {{u8of(r.slot), u8of(r.adapter), u8of(r.channel), u8of(r.target), u8of(r.lun)}};
}

// --- tasks -------------------------------------------------------------

// A task's target must still be there: an array task passes the owner test,
// any other task must be a device task.
uint32_t taskTargetTest(const TaskSlot& t) {
  if (t.boundToArray == 1) {
    EngHandleRecord r;
    r.slot = t.familySlot;
    r.adapter = t.adapter;
    r.arrayId = t.arrayNumber;
    return arrayOwnerTest(r);
  }
  return t.type == 16 || t.type == 17 ? st::kOk : st::kEndOfList;
}

uint32_t reqChangePriority(uint8_t* rec) {
  const TaskSlot* t = SchedFindTaskByTag(getU32(rec, 36));
  uint32_t status = t == nullptr ? st::kNoTask : taskTargetTest(*t);
  if (status == st::kOk) {
    EngineOperationBlock b = blockFor(kOpChangePriority, nullptr);
    b.taskTag = t->tag;
    uint8_t argument[8] = {};
    argument[4] = getU8(rec, 40);
    status = run(&b, argument);
  }
  if (status != st::kOk) rec[41] = u8of(status);
  return status;
}

uint32_t taskOperation(uint8_t* rec, uint16_t operation) {
  EngineOperationBlock b = blockFor(operation, nullptr);
  b.taskTag = getU32(rec, 36);
  return run(&b, nullptr);
}

uint32_t reqDeleteJob(uint8_t* rec) { return taskOperation(rec, kOpDeleteTask); }

uint32_t reqAbortJob(uint8_t* rec) {
  const TaskSlot* t = SchedFindTaskByTag(getU32(rec, 36));
  if (t == nullptr) return st::kNoTask;
  if (t->boundToArray == 1 && t->type == 13) return st::kBadParameter;
  if (t->boundToArray != 1 && t->type != 16 && t->type != 17) return st::kEndOfList;
  return taskOperation(rec, kOpAbortTask);
}

void writeJob(uint8_t* rec, const TaskSlot& t) {
  std::memset(rec + jobfield::kTag, 0, jobfield::kEnd - jobfield::kTag);
  putU32(rec, jobfield::kTag, t.tag);
  rec[jobfield::kType] = t.type;
  rec[jobfield::kState] = t.state;
  rec[jobfield::kSlot] = t.familySlot;
  rec[jobfield::kAdapter] = t.adapter;
  putU32(rec, jobfield::kFlags, t.flags);
  putU32(rec, jobfield::kPeriod, t.period);
  putU32(rec, jobfield::kNextRun, t.nextRun);
  putU32(rec, jobfield::kResult, t.result);
  putU32(rec, jobfield::kMark, t.mark);
  putU16(rec, jobfield::kArray, t.arrayNumber);
  // When and how urgently it runs, so that a client shows a scheduled job
  // as scheduled at its priority.
  rec[jobfield::kPriority] = t.priority;
  rec[jobfield::kWeekday] = t.weekday;
  rec[jobfield::kMonthDay] = t.monthDay;
  putU32(rec, jobfield::kCalendarTime, t.calendarTime);
  if (t.boundToArray == 1)
    putU32(rec, jobfield::kObject, EventQueueLocator().arrayHandle(t.familySlot, t.adapter, u8of(t.arrayNumber)));
}

uint32_t reqGetJob(uint8_t* rec) {
  TaskSlot copy{};
  EngineOperationBlock b = blockFor(kOpGetTask, nullptr);
  b.taskTag = getU32(rec, 36);
  if (run(&b, &copy) != st::kOk) return st::kEndOfList;
  writeJob(rec, copy);
  return st::kOk;
}

uint32_t reqGetNextJob(uint8_t* rec) {
  TaskSlot copy{};
  EngineOperationBlock b = blockFor(kOpNextTask, nullptr);
  b.cursor = getU32(rec, 36);
  if (run(&b, &copy) != st::kOk) return st::kEndOfList;
  putU32(rec, 36, b.cursor);
  writeJob(rec, copy);
  return st::kOk;
}

uint32_t reqPercentComplete(uint8_t* rec) {
  EngineOperationBlock b = blockFor(kOpPercentComplete, nullptr);
  b.taskTag = getU32(rec, 36);
  uint32_t percent = 0;
  uint32_t status = run(&b, &percent);
  if (status == st::kOk) {
    putU32(rec, 40, percent & 0xff);
    putU32(rec, 44, 0);
  }
  return status;
}

// --- arrays and devices -------------------------------------------------

// Runs an operation on the logical array or partition named at `at`.
uint32_t arrayOperation(uint8_t* rec, size_t at, uint16_t operation, std::initializer_list<uint32_t> types,
                        void* argument, uint32_t notFound = st::kHandleZero) {
  const EngHandleRecord* r = logicalRecord(getU32(rec, at), types);
  if (r == nullptr) return notFound;
  uint32_t status = arrayOwnerTest(*r);
  if (status != st::kOk) return status;
  EngineOperationBlock b = blockFor(operation, r, rec);
  return run(&b, argument);
}

uint32_t reqChangeAlias(uint8_t* rec) {
  return arrayOperation(rec, 36, kOpChangeAlias, {kObjArray, kObjPartition}, rec + 40);
}

// An array whose object is still published but whose record is gone (its
// deletion has run, the republication not yet) answers 0x40016, so the
// client learns that the array itself is gone, not that it sent too little.
uint32_t reqDeleteArray(uint8_t* rec) {
  const EngHandleRecord* r = logicalRecord(getU32(rec, 36), {kObjArray, kObjPartition});
  if (r == nullptr) return st::kHandleZero;
  const bool gone = CfgFindArray(u8of(r->slot), u8of(r->adapter), arrayIdOf(*r)) == nullptr;
  if (gone) return CfgGetAdapter(u8of(r->slot), u8of(r->adapter)) == nullptr ? st::kMissingArgument
                                                                               : st::kMemberCheckFailed;
  uint32_t status = arrayOwnerTest(*r);
  if (status != st::kOk) return status;
  EngineOperationBlock b = blockFor(kOpDeleteArray, r, rec);
  return run(&b, nullptr);
}

uint32_t reqArrayChange(uint8_t* rec) { return arrayOperation(rec, 36, kOpArrayChange, {kObjArray}, nullptr); }

uint32_t reqChangeUnitNumber(uint8_t* rec) {
  return arrayOperation(rec, 36, kOpChangeUnitNumber, {kObjArray}, rec + 40);
}

// A spare must be a present drive that answered its inquiry and is usable,
// and not a failed one: such a drive cannot take over a failed member.
bool spareUsable(const EngHandleRecord& r) {
  const DeviceRecord* d = deviceOf(r);
  return d != nullptr && d->bytes[devfield::kUsable] == 1 && d->bytes[devfield::kState] != kDeviceFailed;
}

// Runs an operation on the physical device named at `at`, its address as
// the argument.
uint32_t deviceOperation(uint8_t* rec, size_t at, uint16_t operation, bool spareCheck, const EngHandleRecord* array) {
  const EngHandleRecord* r = physicalRecord(getU32(rec, at), {kObjDevice});
  if (r == nullptr) return st::kHandleZero;
  if (spareCheck && !spareUsable(*r)) return st::kSpareUnusable;
  uint32_t status = deviceOwnerTest(*r);
  if (status != st::kOk) return status;
  EngineOperationBlock b = blockFor(operation, r, rec);
  if (array != nullptr) b.arrayId = arrayIdOf(*array);
  DeviceAddress address = addressOf(*r);
  return run(&b, &address);
}

uint32_t dedicatedSpare(uint8_t* rec, uint16_t operation) {
  const EngHandleRecord* array = logicalRecord(getU32(rec, 40), {kObjArray});
  if (array == nullptr) return st::kEndOfList;
  uint32_t status = arrayOwnerTest(*array);
  return status != st::kOk ? status : deviceOperation(rec, 36, operation, true, array);
}
uint32_t reqDedicatedSpare11(uint8_t* rec) { return dedicatedSpare(rec, kOpDedicatedSpare11); }
uint32_t reqDedicatedSpare10(uint8_t* rec) { return dedicatedSpare(rec, kOpDedicatedSpare10); }
uint32_t reqPoolSpare13(uint8_t* rec) { return deviceOperation(rec, 36, kOpPoolSpare13, true, nullptr); }
uint32_t reqPoolSpare12(uint8_t* rec) { return deviceOperation(rec, 36, kOpPoolSpare12, false, nullptr); }
uint32_t reqDownDrive(uint8_t* rec) { return deviceOperation(rec, 36, kOpDownDrive, false, nullptr); }
uint32_t reqInitDevice(uint8_t* rec) { return deviceOperation(rec, 40, kOpInitDevice, false, nullptr); }

uint32_t reqPauseChannel(uint8_t* rec) {
  const uint32_t handle = getU32(rec, 36);
  const EngHandleRecord* r = getU8(rec, 40) == kPhysicalFlag
                                 ? physicalRecord(handle, {kObjAdapter, kObjChannel, kObjDevice})
                                 : logicalRecord(handle, {kObjLogical5, kObjArray, kObjPartition});
  if (r == nullptr) return st::kHandleZero;
  EngineOperationBlock b = blockFor(kOpPauseChannel, r, rec);
  b.channel = getU8(rec, 42);
  return run(&b, rec + 41);
}

// Cache requests name an adapter or device (kind word 1 at 40) or an array.
uint32_t cacheOperation(uint8_t* rec, uint16_t operation) {
  const uint32_t handle = getU32(rec, 36);
  const EngHandleRecord* r = getU32(rec, 40) == kObjKindPhysical ? physicalRecord(handle, {kObjAdapter, kObjDevice})
                                                                 : logicalRecord(handle, {kObjArray, kObjPartition});
  if (r == nullptr) return st::kHandleZero;
  EngineOperationBlock b = blockFor(operation, r, rec);
  b.flagWord = static_cast<uint16_t>(r->objectType);
  // The switch's on/off word is the command's argument word.
  if (operation == kOpCacheToggle) b.argumentWord = getU32(rec, 44);
  return run(&b, rec + 44);
}
uint32_t reqGetCacheInfo(uint8_t* rec) { return cacheOperation(rec, kOpGetCacheInfo); }
uint32_t reqSetCacheInfo(uint8_t* rec) { return cacheOperation(rec, kOpSetCacheInfo); }
uint32_t reqCacheToggle(uint8_t* rec) { return cacheOperation(rec, kOpCacheToggle); }
uint32_t reqCacheStatistics(uint8_t* rec) { return cacheOperation(rec, kOpCacheStatistics); }

uint32_t reqSetCacheBias(uint8_t* rec) {
  const EngHandleRecord* r = physicalRecord(getU32(rec, 40), {kObjAdapter});
  if (r == nullptr) return st::kHandleZero;
  EngineOperationBlock b = blockFor(kOpSetCacheBias, r, rec);
  b.argumentWord = getU32(rec, 44);
  return run(&b, rec + kRequestPayloadOffset);
}

// Members named from `at` on: all must be of the wanted type and lie on the
// adapter of the first.
uint32_t sameAdapterMembers(uint8_t* rec, size_t at, uint32_t count, bool physical, uint32_t type,
                            const EngHandleRecord** first) {
  *first = nullptr;
  if (at + 4 * static_cast<size_t>(count) > kRequestRecordBytes) return st::kMissingArgument;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t handle = getU32(rec, at + 4 * i);
    const EngHandleRecord* r = physical ? physicalRecord(handle, {type}) : logicalRecord(handle, {type});
    if (r == nullptr) return st::kHandleZero;
    if (*first == nullptr) *first = r;
    else if (r->slot != (*first)->slot || r->adapter != (*first)->adapter) return st::kMixedAdapters;
  }
  return st::kOk;
}

uint32_t reqSubmitJob(uint8_t* rec) {
  const EngHandleRecord* first = nullptr;
  uint32_t status = sameAdapterMembers(rec, 44, getU32(rec, 40), true, kObjDevice, &first);
  if (status != st::kOk) return status;
  EngineOperationBlock b = blockFor(kOpSubmitJobList, first, rec);
  return run(&b, rec + kRequestPayloadOffset);
}

uint32_t reqAddExtArray(uint8_t* rec) {
  const uint8_t count = getU8(rec, 40);
  if (count < 2) return st::kMissingArgument;
  const EngHandleRecord* first = nullptr;
  uint32_t status = sameAdapterMembers(rec, 44, count, false, kObjArray, &first);
  if (status != st::kOk) return status;
  const AdapterRecord* ad = CfgGetAdapter(u8of(first->slot), u8of(first->adapter));
  if (ad == nullptr) return st::kMissingArgument;
  if (count > ad->extArrayMemberLimit) return st::kNotSupported;
  EngineOperationBlock b = blockFor(kOpAddExtArray, first, rec);
  return run(&b, rec + kRequestPayloadOffset);
}

// --- array creation -----------------------------------------------------

uint32_t checkPartitionResult(uint32_t bits) {
  if (bits & 1) return st::kMemberCheckFailed;
  if (bits & 4) return st::kCheckPartition4;
  if (bits != 0 && bits != 2) return st::kCheckPartition1;
  return st::kOk;
}

// Creation kind of an array made from free devices: an add-array job.
constexpr uint32_t kKindAddArray = 9;
constexpr size_t kAddArrayNameBytes = 28;

uint32_t createSourceChecks(uint8_t* rec, uint32_t kind, const EngHandleRecord** target) {
  switch (kind) {
    case 1: case 3: case 6: case 13: {
      *target = logicalRecord(getU32(rec, 105), {kObjArray, kObjPartition});
      if (*target == nullptr) return st::kBadSource;
      if (kind == 1) {
        const uint16_t members = getU16(rec, 365);
        if (members == 0) return st::kNotSupported;
        const EngHandleRecord* firstMember = nullptr;
        uint32_t status = sameAdapterMembers(rec, 109, members, false, kObjMember, &firstMember);
        if (status != st::kOk) return status == st::kHandleZero ? st::kBadSource : status;
      }
      if (kind == 3) {
        EngineOperationBlock b = blockFor(kOpCheckPartition, *target);
        uint32_t bits = run(&b, nullptr);
        return checkPartitionResult(bits);
      }
      return st::kOk;
    }
    case 15: {
      *target = physicalRecord(getU32(rec, 105), {kObjAdapter});
      const AdapterRecord* ad = *target != nullptr ? CfgGetAdapter(u8of((*target)->slot), u8of((*target)->adapter)) : nullptr;
      if (ad == nullptr) return st::kMissingArgument;
      if ((ad->capabilities & kAdapterCanCreateDevices) == 0) return st::kNotSupported;
      if (ad->deviceState == 2) return 51;
      if (ad->deviceState == 5) return 52;
      return st::kOk;
    }
    case 16: case 17:
      *target = physicalRecord(getU32(rec, 105), {kObjDevice});
      return *target != nullptr ? st::kOk : st::kBadSource;
    case kKindAddArray: {
      // The members are devices of one adapter; the first names it.
      const uint16_t members = getU16(rec, 365);
      if (members == 0 || members > kArrayCreateMaxMembers) return st::kNotSupported;
      return sameAdapterMembers(rec, 109, members, true, kObjDevice, target);
    }
    default:
      return st::kOk;  // kinds without a source object
  }
}

// The job a request 18 asks for (record offsets): 44 u8 priority, 45 u32
// schedule flags (0x840 at once, 0x80040 at the time at 56), 56 u32 start
// time, 60 u32 job type, 100 u32 stamp, 105 u32 target handle, from 109 the
// type's fields: rebuild and expand the member handles (count u16 at 365),
// zero one byte, verify two (0, then the repair flag), scrub and format a
// u16.
JobDescription jobOf(const uint8_t* rec, uint32_t type, const EngHandleRecord* target) {
  JobDescription job{};
  job.clientWord = getU32(rec, 44);
  job.type = u8of(type);
  job.priority = getU8(rec, 44);
  job.flags = getU32(rec, 45);
  job.calendarTime = getU32(rec, 56);
  uint8_t* args = job.arguments;
  if (type != kKindAddArray && target != nullptr && target->arrayId != kNotApplicable)
    putU16(args, jobargs::kArrayId, arrayIdOf(*target));
  switch (type) {
    case 1: {
      const EngHandleRecord* m = logicalRecord(getU32(rec, 109), {kObjMember});
      args[jobargs::kMember] = m != nullptr ? u8of(m->memberIndex) : 0;
      args[jobargs::kRebuildEnable] = 1;
      break;
    }
    case 3:
      args[jobargs::kZeroArgument] = getU8(rec, 109);
      break;
    case 6:
      args[jobargs::kVerifyFirst] = getU8(rec, 109);
      args[jobargs::kVerifySecond] = getU8(rec, 110);
      break;
    case 13: {
      const uint16_t count = getU16(rec, 365);
      args[2] = u8of(count);
      for (uint16_t i = 0; i < count && 4u + 4u * i + 4u <= sizeof job.arguments; ++i)
        putU32(args, 4u + 4u * i, getU32(rec, 109 + 4u * i));
      break;
    }
    case 16:
    case 17:
      if (target != nullptr) {
        const uint8_t address[4] = {u8of(target->adapter), u8of(target->channel), u8of(target->target),
                                    u8of(target->lun)};
        std::memcpy(args + jobargs::kDeviceAddress, address, sizeof address);
      }
      putU16(args, jobargs::kDeviceArgument, getU16(rec, 109));
      break;
    default:
      break;
  }
  return job;
}

// The creation data of an add-array request (kind 9): from 64 u8 RAID
// kind, 66 u16 stripe KiB, 68 u32 size MiB, 72 the name (28 bytes); the
// member devices' locations from the handles at 109 (count at 365), which
// the source checks found valid.
ArrayCreateData createDataOf(const uint8_t* rec) {
  ArrayCreateData d{};
  d.raidKind = getU8(rec, 64);
  d.stripeKb = getU16(rec, 66);
  d.sizeMb = getU32(rec, 68);
  std::memcpy(d.name, rec + 72, strnlen(reinterpret_cast<const char*>(rec) + 72, kAddArrayNameBytes));
  const uint16_t count = getU16(rec, 365);
  d.memberCount = u8of(count);
  for (uint16_t i = 0; i < count && i < kArrayCreateMaxMembers; ++i) {
    const EngHandleRecord* m = physicalRecord(getU32(rec, 109 + 4u * i), {kObjDevice});
    if (m != nullptr) d.members[i] = {{u8of(m->channel), u8of(m->target), u8of(m->lun), 0}};
  }
  return d;
}

uint32_t reqCreateArray(uint8_t* rec) {
  const uint32_t kind = getU32(rec, 60);
  if (kind < 1 || kind > 17 || kind == 4) return st::kMissingArgument;
  const EngHandleRecord* target = nullptr;
  uint32_t status = createSourceChecks(rec, kind, &target);
  if (status != st::kOk) return status;
  EngineOperationBlock b = blockFor(kOpSubmitJob, target, rec);
  if (target != nullptr) {
    const AdapterRecord* ad = CfgGetAdapter(b.familySlot, b.adapter);
    if (ad == nullptr) return st::kMissingArgument;
    if (ad->ready == 0) return 37;
  }
  JobDescription job = jobOf(rec, kind, target);
  if (kind == kKindAddArray) {
    AddArrayJobDescription add{job, createDataOf(rec)};
    add.job.descriptionBytes = sizeof add;
    status = run(&b, &add);
  } else {
    status = run(&b, &job);
  }
  if (status == st::kOk) putU32(rec, 38, b.taskTag);
  return status;
}

// --- service log, stamp, version ----------------------------------------

uint32_t reqGetTimeStamp(uint8_t* rec) {
  EngineOperationBlock b = blockFor(kOpReadStamp, nullptr);
  uint32_t stamp = 0;
  uint32_t status = run(&b, &stamp);
  if (status == st::kOk) putU32(rec, 36, stamp);
  return status;
}

uint32_t reqNextLogEntry(uint8_t* rec) {
  const uint32_t key = getU32(rec, 40) + 1;
  uint32_t status = ReadServiceLogRecord(getU32(rec, 36), key, reinterpret_cast<UISERVERLOG*>(rec + 44));
  if (status == st::kOk) putU32(rec, 40, key);
  return status;
}

uint32_t reqLogEntry(uint8_t* rec) {
  return ReadServiceLogRecord(getU32(rec, 36), getU32(rec, 40), reinterpret_cast<UISERVERLOG*>(rec + 44));
}

uint32_t reqClearLog(uint8_t*) { return ClearServiceLog(); }

uint32_t reqCountLog(uint8_t* rec) {
  uint32_t count = 0;
  uint32_t status = CountServiceLogRecords(&count);
  if (status == st::kOk) putU32(rec, 36, count);
  return status;
}

uint32_t reqNoAction31(uint8_t*) { return st::kNotSupported; }
uint32_t reqNoAction47(uint8_t*) { return st::kOk; }

uint32_t reqCheckVersion(uint8_t* rec) {
  const uint16_t major = getU16(rec, 40);
  const uint16_t minor = getU16(rec, 42);
  if (major == 4) return st::kVersion4;
  uint32_t status = major == kServiceVersionMajor && minor / 10 >= kServiceVersionMinor / 10 ? st::kOk
                                                                                             : st::kVersionMismatch;
  putU16(rec, 40, kServiceVersionMajor);
  putU16(rec, 42, kServiceVersionMinor);
  return status;
}

// --- object and relation queries, events ----------------------------------

ComponentRecord* componentAt(uint8_t* rec) { return reinterpret_cast<ComponentRecord*>(rec + 44); }

template <uint32_t (*Next)(uint32_t*, ComponentRecord*)>
uint32_t nextObject(uint8_t* rec) {
  uint32_t cursor = getU32(rec, 40);
  uint32_t status = Next(&cursor, componentAt(rec));
  putU32(rec, 40, cursor);
  return status;
}

template <uint32_t (*Get)(uint32_t, ComponentRecord*, uint32_t)>
uint32_t objectInfo(uint8_t* rec) {
  return Get(getU32(rec, 40), componentAt(rec), getU32(rec, 36));
}

template <uint32_t (*Next)(uint32_t*, RelationReply*)>
uint32_t nextRelation(uint8_t* rec) {
  uint32_t cursor = getU32(rec, 36);
  RelationReply reply;
  std::memcpy(&reply, rec + 40, sizeof reply);
  uint32_t status = Next(&cursor, &reply);
  putU32(rec, 36, cursor);
  std::memcpy(rec + 40, &reply, sizeof reply);
  return status;
}

template <uint32_t (*Get)(uint32_t, RelationReply*)>
uint32_t getRelation(uint8_t* rec) {
  RelationReply reply;
  std::memcpy(&reply, rec + 40, sizeof reply);
  uint32_t status = Get(getU32(rec, 36), &reply);
  std::memcpy(rec + 40, &reply, sizeof reply);
  return status;
}

template <uint32_t (*Fetch)(uint32_t*, EVMSG*)>
uint32_t eventRequest(uint8_t* rec) {
  uint32_t sequence = getU32(rec, 36);
  EVMSG e{};
  uint32_t status = Fetch(&sequence, &e);
  putU32(rec, 36, sequence);
  if (status == st::kOk) std::memcpy(rec + 40, &e, sizeof e);
  return status;
}

struct RequestHandlerRow {
  uint32_t code;
  RequestHandlerFn fn;
};

const RequestHandlerRow kHandlers[] = {
    {1, nextObject<ObjNextLogicalObject>},
    {2, nextObject<ObjNextPhysicalObject>},
    {6, objectInfo<ObjGetLogicalObjectInfo>},
    {7, objectInfo<ObjGetPhysicalObjectInfo>},
    {8, eventRequest<NextServiceEvent>},
    {9, eventRequest<LastServiceEvent>},
    {12, nextRelation<ObjNextLogicalRelation>},
    {13, nextRelation<ObjNextPhysicalRelation>},
    {14, getRelation<ObjGetLogicalRelation>},
    {15, getRelation<ObjGetPhysicalRelation>},
    {16, nextRelation<ObjNextPhysicalLogicalRelation>},
    {17, getRelation<ObjGetPhysicalLogicalRelation>},
    {18, reqCreateArray},
    {20, reqChangePriority},
    {21, reqDeleteJob},
    {22, reqAbortJob},
    {23, reqGetJob},
    {24, reqGetNextJob},
    {25, reqPauseChannel},
    {26, reqPercentComplete},
    {28, reqSubmitJob},
    {29, reqChangeAlias},
    {31, reqNoAction31},
    {32, reqDeleteArray},
    {34, reqArrayChange},
    {35, reqDedicatedSpare11},
    {36, reqDedicatedSpare10},
    {37, reqPoolSpare13},
    {38, reqPoolSpare12},
    {40, reqChangeUnitNumber},
    {41, reqDownDrive},
    {42, reqGetTimeStamp},
    {43, reqNextLogEntry},
    {44, reqLogEntry},
    {45, reqClearLog},
    {46, reqCountLog},
    {47, reqNoAction47},
    {50, reqGetCacheInfo},
    {51, reqSetCacheInfo},
    {52, reqCacheToggle},
    {53, reqCacheStatistics},
    {55, reqCheckVersion},
    {56, reqSetCacheBias},
    {57, reqAddExtArray},
    {58, reqInitDevice},
};

// --- named operations -----------------------------------------------------

// Location kinds of the blink operation by object type.
uint16_t blinkLocationKind(uint32_t type) {
  switch (type) {
    case kObjAdapter: return 6;
    case kObjChannel: return 5;
    case kObjArray: return 8;
    case kObjDevice: return 9;
    case kObjLogical5: return 10;
    case kObjPartition: return 11;
    default: return 12;
  }
}

bool cacheWasOn(EngineOperationBlock base, uint8_t* settings) {
  base.operation = kOpGetCacheInfo;
  return run(&base, settings) == st::kOk && getU32(settings, 0) != 0;
}

void setCache(EngineOperationBlock base, uint32_t on) {
  base.operation = kOpCacheToggle;
  base.argumentWord = on;
  run(&base, &on);
}

}  // namespace

RequestHandlerFn FindStateRequestHandler(uint32_t code) {
  for (const RequestHandlerRow& row : kHandlers)
    if (row.code == code) return row.fn;
  return nullptr;
}

uint32_t NamedOpBlinkDevices(void* payload) {
  if (payload == nullptr) return st::kMissingArgument;
  uint8_t* rec = recordOf(payload);
  EncBlinkDevices(static_cast<uint8_t*>(payload));
  const uint8_t flag = getU8(rec, 36);
  if (flag != 0 && flag != kPhysicalFlag) return st::kNotSupported;
  EngineOperationBlock b = blockFor(kOpBlinkDevices, nullptr);
  if (getU8(rec, 43) != 2) {
    const uint32_t handle = getU32(rec, 37);
    const EngHandleRecord* r =
        flag == kPhysicalFlag ? validRecord(ObjGetPhysicalRecord(handle), {kObjAdapter, kObjChannel, kObjDevice})
                              : validRecord(ObjGetLogicalRecord(handle),
                                            {kObjLogical5, kObjArray, kObjMember, kObjSpare, kObjPartition});
    if (r == nullptr) return st::kHandleZero;
    if ((r->objectType == kObjDevice || r->objectType == kObjLogical5) && deviceOf(*r) == nullptr)
      return st::kWrongObject;
    b = blockFor(kOpBlinkDevices, r);
    b.flagWord = blinkLocationKind(r->objectType);
  }
  return run(&b, payload);
}

uint32_t NamedOpCheckPartition(void* payload) {
  if (payload == nullptr) return st::kMissingArgument;
  uint8_t* rec = recordOf(payload);
  const uint32_t stamp = getU32(rec, 48);
  if (stamp != st::kAnyStamp && stamp != ObjGenerationStamp()) return st::kStaleStamp;
  const uint32_t handle = getU32(rec, 36);
  const uint32_t kind = getU32(rec, 40);
  const EngHandleRecord* r = kind == kObjDevice ? physicalRecord(handle, {kObjDevice})
                                                : logicalRecord(handle, {kObjArray, kObjPartition});
  if (r == nullptr) return st::kHandleZero;
  EngineOperationBlock b = blockFor(kOpCheckPartition, r);
  const AdapterRecord* ad = CfgGetAdapter(b.familySlot, b.adapter);
  const bool cached = r->objectType != kObjDevice && ad != nullptr && (ad->flags & kAdapterWriteCache) != 0;
  uint8_t settings[64] = {};
  const bool wasOn = cached && cacheWasOn(b, settings);
  if (wasOn) setCache(b, 0);
  const uint32_t status = run(&b, payload);
  // The check must not leave the array without its write cache, whatever
  // its outcome.
  if (wasOn) setCache(b, 1);
  putU32(rec, 44, status);
  return status;
}

uint32_t NamedOpProfilerStatistics(void* payload) {
  if (payload == nullptr) return st::kMissingArgument;
  uint8_t* rec = recordOf(payload);
  for (size_t at = 52; at + kProfilerEntryBytes <= kRequestRecordBytes; at += kProfilerEntryBytes) {
    const uint32_t kind = getU32(rec, at);
    if (kind == 0) break;
    const uint32_t handle = getU32(rec, at + 4);
    const bool known = kind == kObjArray ? ObjGetLogicalRecord(handle) != nullptr : ObjGetPhysicalRecord(handle) != nullptr;
    if (!known) return st::kNotSupported;
  }
  EngineOperationBlock b = blockFor(kOpProfilerStatistics, nullptr);
  return run(&b, payload);
}

uint32_t NamedOpRescanAll(void* argument) {
  if (argument == nullptr) return st::kMissingArgument;
  const uint8_t* where = static_cast<const uint8_t*>(argument);
  EngineOperationBlock b = blockFor(kOpRescanAdapter, nullptr);
  b.familySlot = where[0];
  b.adapter = where[1];
  return run(&b, nullptr);
}

uint32_t NamedOpPassThrough(void* payload) {
  if (payload == nullptr) return st::kMissingArgument;
  uint8_t* rec = recordOf(payload);
  const EngHandleRecord* r = physicalRecord(getU32(rec, 36), {kObjAdapter, kObjChannel, kObjDevice, kObjEnclosure});
  if (r == nullptr) return st::kHandleZero;
  static_assert(44 + kPassThroughBytes <= kRequestRecordBytes, "pass-through area fits the record");
  EngineOperationBlock b = blockFor(kOpPassThrough, r);
  return run(&b, rec + 44);
}

uint32_t NamedOpHaControl(void* payload) {
  if (payload == nullptr) return st::kMissingArgument;
  uint8_t* rec = recordOf(payload);
  const uint32_t stamp = getU32(rec, 36);
  if (stamp != st::kAnyStamp && stamp != ObjGenerationStamp()) return st::kStaleStamp;
  const EngHandleRecord* r = physicalRecord(getU32(rec, 40), {kObjAdapter});
  if (r == nullptr) return st::kHandleZero;
  if (CfgGetAdapter(u8of(r->slot), u8of(r->adapter)) == nullptr) return st::kNotServed;
  EngineOperationBlock b = blockFor(kOpHaControl, r);
  b.argumentWord = getU32(rec, 44);  // the action the family carries out
  return run(&b, payload);
}

const NamedOperation* ServiceNamedOperationTable() {
  static const NamedOperation kTable[] = {
      {"BLINK_DEVICES", NamedOpBlinkDevices},
      {"CHECK_PARTITION", NamedOpCheckPartition},
      {"PROFILER_STATISTICS", NamedOpProfilerStatistics},
      {"RESCAN_ALL", NamedOpRescanAll},
      {"PASS_THROUGH", NamedOpPassThrough},
      {"HA_CONTROL", NamedOpHaControl},
      {"", nullptr},
  };
  return kTable;
}

// Entries of the request dispatcher.
#define TORVN_STATE_REQUEST(name, handler) \
  uint32_t name(IpcRequestRecord& record) { return handler(record.bytes()); }
TORVN_STATE_REQUEST(ObjNextLogicalObject, nextObject<ObjNextLogicalObject>)
TORVN_STATE_REQUEST(ObjNextPhysicalObject, nextObject<ObjNextPhysicalObject>)
TORVN_STATE_REQUEST(ObjGetLogicalObjectInfo, objectInfo<ObjGetLogicalObjectInfo>)
TORVN_STATE_REQUEST(ObjGetPhysicalObjectInfo, objectInfo<ObjGetPhysicalObjectInfo>)
TORVN_STATE_REQUEST(NextServiceEvent, eventRequest<NextServiceEvent>)
TORVN_STATE_REQUEST(LastServiceEvent, eventRequest<LastServiceEvent>)
TORVN_STATE_REQUEST(ObjNextLogicalRelation, nextRelation<ObjNextLogicalRelation>)
TORVN_STATE_REQUEST(ObjNextPhysicalRelation, nextRelation<ObjNextPhysicalRelation>)
TORVN_STATE_REQUEST(ObjGetLogicalRelation, getRelation<ObjGetLogicalRelation>)
TORVN_STATE_REQUEST(ObjGetPhysicalRelation, getRelation<ObjGetPhysicalRelation>)
TORVN_STATE_REQUEST(ObjNextPhysicalLogicalRelation, nextRelation<ObjNextPhysicalLogicalRelation>)
TORVN_STATE_REQUEST(ObjGetPhysicalLogicalRelation, getRelation<ObjGetPhysicalLogicalRelation>)
TORVN_STATE_REQUEST(ReqCreateArray, reqCreateArray)
TORVN_STATE_REQUEST(ReqChangePriority, reqChangePriority)
TORVN_STATE_REQUEST(ReqDeleteJob, reqDeleteJob)
TORVN_STATE_REQUEST(ReqAbortJob, reqAbortJob)
TORVN_STATE_REQUEST(ReqGetJob, reqGetJob)
TORVN_STATE_REQUEST(ReqGetNextJob, reqGetNextJob)
TORVN_STATE_REQUEST(ReqPauseChannelIo, reqPauseChannel)
TORVN_STATE_REQUEST(ReqPercentComplete, reqPercentComplete)
TORVN_STATE_REQUEST(ReqSubmitJob, reqSubmitJob)
TORVN_STATE_REQUEST(ReqChangeAlias, reqChangeAlias)
TORVN_STATE_REQUEST(ReqNoAction31, reqNoAction31)
TORVN_STATE_REQUEST(ReqDeleteArray, reqDeleteArray)
TORVN_STATE_REQUEST(ReqArrayChange18, reqArrayChange)
TORVN_STATE_REQUEST(ReqDedicatedSpare11, reqDedicatedSpare11)
TORVN_STATE_REQUEST(ReqDedicatedSpare10, reqDedicatedSpare10)
TORVN_STATE_REQUEST(ReqPoolSpare13, reqPoolSpare13)
TORVN_STATE_REQUEST(ReqPoolSpare12, reqPoolSpare12)
TORVN_STATE_REQUEST(ReqChangeArrayUnitNumber, reqChangeUnitNumber)
TORVN_STATE_REQUEST(ReqDownDrive, reqDownDrive)
TORVN_STATE_REQUEST(ReqGetTimeStamp, reqGetTimeStamp)
TORVN_STATE_REQUEST(ReqGetNextServerLogEntry, reqNextLogEntry)
TORVN_STATE_REQUEST(ReqGetServerLogEntry, reqLogEntry)
TORVN_STATE_REQUEST(ReqClearServerLog, reqClearLog)
TORVN_STATE_REQUEST(ReqGetNumberOfRecordsInServerLog, reqCountLog)
TORVN_STATE_REQUEST(ReqNoAction47, reqNoAction47)
TORVN_STATE_REQUEST(ReqGetCacheInfo, reqGetCacheInfo)
TORVN_STATE_REQUEST(ReqSetCacheInfo, reqSetCacheInfo)
TORVN_STATE_REQUEST(ReqEnableDisableCache, reqCacheToggle)
TORVN_STATE_REQUEST(ReqGetCacheStatistics, reqCacheStatistics)
TORVN_STATE_REQUEST(ReqCheckVersion, reqCheckVersion)
TORVN_STATE_REQUEST(ReqSetCacheBias, reqSetCacheBias)
TORVN_STATE_REQUEST(ReqAddExtArray, reqAddExtArray)
TORVN_STATE_REQUEST(ReqInitQbxDevice, reqInitDevice)
#undef TORVN_STATE_REQUEST
