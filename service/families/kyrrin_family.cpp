#include "kyrrin_family.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "byte_fields.h"
#include "clock.h"
#include "event_bus.h"
#include "eng_jobs.h"
#include "eng_config_change.h"
#include "engine_operation_block.h"
#include "eng_publication.h"
#include "kyrrin_events.h"
#include "object_manager.h"
#include "os_services.h"
#include "qvr_connection.h"
#include "qvr_engine_io.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_event_record.h"
#include "service_status.h"

// Packet fields the family's commands read and write, as the engine
// operations and the task run functions fill them:
//   byte 40     the array id of array commands (5, 8, 18, 27, 29, 30, 39,
//               47, 50, 53)
//   41, 42, 43  channel, target and LUN of a device (12, 13, 32, 52, 53)
//   302         the device's identity (44: none stops every blink)
//   argument1   verify: bit 0 repairs; percent done (30, answer); the
//               operation of CMD_HA_CONTROL; spares found (7, answer)
//   argument2   the new priority byte (29); the object kind of the cache
//               command (53); failed spare tests (7, answer)
//   requestFlags kCacheRequestSets: CMD_GET_SET_CACHE_INFO writes
//   taskRef     the scheduler task (slot index + 1) of jobs and of
//               CMD_VALIDATE_PARAMETERS; a refused task gets the refused state
//   arguments   (from 380) the creation data of 9 and 61
//               (ArrayCreateData); the expand job's arguments of 50 (member
//               count at 2, the new devices' records from 68); the cache
//               settings of 53; the alias of 39; the device record of 12,
//               13 and 32
//   request block (40..379) of 52: the client's CDB at 364 (length 354), the
//               data wanted at 360; the answer's SCSI status at 44, data
//               bytes at 46 and data from 48

namespace {

// Family statuses of the handlers.
constexpr uint32_t kStatusCannotDo = 6;
constexpr uint32_t kStatusDeviceMissing = 36;
constexpr uint32_t kStatusArrayMissing = 29;
constexpr uint32_t kStatusNoTask = 37;
constexpr uint32_t kStatusDeviceForbidden = 39;
constexpr uint32_t kStatusNoPartner = 49;
constexpr uint32_t kStatusBusy = 53;
constexpr uint32_t kStatusNotOffered = 64;
constexpr uint32_t kStatusNoMorph = 67;
constexpr uint32_t kStatusNoDedicatedSpare = 71;
constexpr uint32_t kStatusArrayNotIdle = 22;
constexpr uint32_t kStatusNoTaskType = 0x80007;
// Checks of the array-making commands.
constexpr uint32_t kStatusBadLevel = 6;          // a RAID kind the engine does not make
constexpr uint32_t kStatusMemberCount = 17;      // too few or too many members for it
constexpr uint32_t kStatusArrayUnchanged = 23;   // the array is not failed: nothing to change
constexpr uint32_t kStatusBadName = 24;          // a name that is not printable text
constexpr uint32_t kStatusNameUsed = 27;         // another array of the controller has it
constexpr uint32_t kStatusPartOfArray = 28;      // a member array is, or is part of, an extended array
constexpr uint32_t kStatusTooLarge = 30;         // more than the members hold
constexpr uint32_t kStatusBadStripe = 31;
constexpr uint32_t kStatusBadExtName = 32;       // an extended array's name: not printable, or used
constexpr uint32_t kStatusArrayBusy = 35;        // an expansion of an array that runs a utility
constexpr uint32_t kStatusNamedTwice = 61;
constexpr uint32_t kStatusRefusedMode = 63;      // a cache mode the controller cannot take

// Messages of "KYRRIN.MSG" the handlers publish.
constexpr uint32_t kMsgRescanned = 320;
constexpr uint32_t kMsgCacheChanged = 321;
constexpr uint32_t kMsgSpareTestFailed = 324;
constexpr uint32_t kMsgArrayRenamed = 325;
constexpr uint32_t kMsgArrayCreated = 322;
constexpr uint32_t kMsgExtArrayCreated = 323;
constexpr uint32_t kMsgArrayReactivated = 326;

// Periodic tasks of the family.
constexpr uint32_t kPollPeriodSeconds = 5;
constexpr uint32_t kBlinkPeriodSeconds = 1;
constexpr uint32_t kHaPeriodSeconds = 1;
// A deferred fail-back goes out once its mark is older than this.
constexpr int64_t kHaFollowUpDelayMs = 1000;
constexpr uint32_t kPeriodicFlags = kTaskRunNow | kTaskPeriodic;
constexpr uint32_t kUtilityTaskFlags = kTaskRunNow | kTaskCalendar;
constexpr uint8_t kPeriodicTaskMark = 8;

// A gone engine is looked for, or started, at most this often (ms).
constexpr int64_t kEngineSeekGoneMs = 60000;

// The settings file of the engine's event logger.
constexpr size_t kIniReadMax = 5120;      // bytes the value is looked for in
constexpr size_t kIniRewriteMax = 1 << 20;  // a larger file is left as it is, never cut
constexpr int kPollDelayCapSeconds = 15;
constexpr const char kCappedPollDelay[] = "0 min 15 sec ";

struct FamilyState {
  uint8_t slot = kNoFamilySlot;
  bool discovered = false;  // the first discovery rescans
  // A discovery failed: the records are the last good ones, and the next
  // poll reads the configuration again.
  bool rebuildPending = false;
  bool saidGivenUp = false;  // the engine was said to be given up
  int64_t soughtGoneMs = 0;  // when a gone engine was last looked for (monotonic; 0 never)
  QvrEngineSnapshot snapshot;
  std::map<uint32_t, uint16_t> arrayIds;  // engine tag -> id in the slot
  uint8_t blinkTaskType = 0;
  uint32_t blinkTaskTag = 0;
  // Deferred fail-backs (CMD_HA_CONTROL 4): when each adapter was marked
  // (monotonic ms, 0 unmarked), and the task that sends them.
  std::array<int64_t, kKyrrinMaxAdapters> haMarks{};
  uint8_t haTaskType = 0;
  uint32_t haTaskTag = 0;
};

FamilyState& family() {
  static FamilyState s;
  return s;
}

uint32_t finish(FamilyCommandPacket* p, uint32_t status) {
  p->status = status;
  return status;
}

uint32_t engineResult(uint32_t engine) { return engine == 0 ? 0u : uint32_t{kFamilyUtilityFailed}; }

// Positions in the request block (packet byte 40 on) of what a command
// names.
constexpr size_t kArrayIdByte = 0;
constexpr size_t kChannelByte = 1;
constexpr size_t kTargetByte = 2;
constexpr size_t kLunByte = 3;

// The expand job's arguments: the count of new devices, and from byte 68
// their device records.
constexpr size_t kExpandCountByte = 2;
constexpr size_t kExpandRecordsAt = 68;

// The pass-through's answer in its request block (packet bytes 44..299):
// u8 SCSI status, u8 0, u16 data bytes, the data.
constexpr size_t kPassThroughAnswerAt = 4;
constexpr uint16_t kPassThroughTimeoutSeconds = 60;

// Engine array statuses an array change brings back.
constexpr uint16_t kEngineArrayFailed = 5;
constexpr uint16_t kEngineArrayOffline = 255;

// ---- Translation into the configuration records ------------------------------------

// The array's 8-bit id from the array-id map; kArrayIdFree when the id
// space is full.
uint16_t arrayIdOf(uint32_t tag) {
  uint8_t id = ArrayIdMapLookup(tag);
  return id == kArrayIdFresh ? 0 : id;  // a fresh map stores its first key with id 0
}

// Publication keys: the kind of object and its engine tag.
void makeKey(std::array<uint8_t, 48>& key, char kind, uint32_t tag) {
  key.fill(0);
  std::memcpy(key.data(), "KYR", 3);
  key[3] = static_cast<uint8_t>(kind);
  bytes::putU32(key.data(), 4, tag);
}

// Device-record byte 18 of a member and of a pool spare.
constexpr uint8_t kDeviceInArray = 0x01;
// Bit of device-record byte 2 while the device's light blinks.
constexpr uint8_t kDeviceBlinking = 0x80;

void fillDevice(DeviceRecord& record, const QvrDeviceInfo& d, uint8_t adapter) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  uint8_t* b = record.bytes;
  b[devfield::kPresent] = 1;
  b[devfield::kState] = KyrrinDeviceStateOf(d.status, d.flags, d.secondFlags);
  b[devfield::kUsable] = d.status <= 7 ? 1 : 0;
  b[devfield::kPeripheralType] = d.peripheralType;
  b[devfield::kFlags] = static_cast<uint8_t>(((d.flags & 0x80) != 0 ? kDeviceInArray : 0) |
                                             (d.spareKind == 1 ? kDevicePoolSpare : 0));
  b[devfield::kAdapter] = adapter;
  // The device's address path: adapter, channel, target, LUN.
  const uint8_t path[] = {adapter, d.channel, d.target, d.lun};
  bytes::putU32(b, devfield::kIdentity, sizeof path);
  std::memcpy(b + devfield::kIdentity + 4, path, sizeof path);
  b[devfield::kChannel] = d.channel;
  b[devfield::kTarget] = d.target;
  b[devfield::kLun] = d.lun;
  bytes::putU32(b, devfield::kCapacityMb, d.sizeMib);
  b[devfield::kInquiry] = d.peripheralType;
  std::memcpy(b + devfield::kVendor, d.vendor, sizeof d.vendor);
  std::memcpy(b + devfield::kProduct, d.product, sizeof d.product);
  std::array<uint8_t, 48> key;
  makeKey(key, 'D', d.tag);
  std::memcpy(b + devfield::kKey, key.data(), key.size());
}

void addSpare(AdapterRecord& r, const QvrDeviceInfo& d) {
  if (d.spareKind != 1 || r.spareCount >= kMaxSpareEntries) return;
  SpareEntry& e = r.spares[r.spareCount++];
  e.used = 1;
  e.lun = d.lun;
  e.state = 1;
  e.kind = 1;
  e.arrayId = kPoolSpareArray;
  e.channel = d.channel;
  e.target = d.target;
}

template <size_t N>
void copyText(char (&field)[N], const char* text, size_t length) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N - 1, strnlen(text, length)));
}

// The adapter record's fields that come from the controller's information
// record.
void fillAdapterInfo(AdapterRecord& r, const QvrControllerInfo& info) {
  r.flags = info.statusFlags;
  r.targetCount = std::min<uint8_t>(info.targetCount, kTargetsPerChannel);
  r.cacheKb = info.cacheKib;
  r.batteryState = static_cast<uint8_t>(info.battery == 3 ? 5 : info.battery == 2 ? 2 : info.battery != 0);
  bytes::putText(r.name, sizeof r.name, KyrrinAdapterName(info.tag));
  copyText(r.model, info.model, sizeof info.model);
  copyText(r.versionText, info.firmware, sizeof info.firmware);
  copyText(r.serialText, info.serial, sizeof info.serial);
}

uint32_t translateAdapter(uint8_t slot, QvrSnapAdapter& a) {
  if (CfgAllocAdapter(slot, a.number) != 0) return kKyrrinNoMemory;
  AdapterRecord* r = CfgGetAdapter(slot, a.number);
  r->identity.words[0] = slot;
  r->identity.words[1] = a.number;
  makeKey(r->key, 'A', a.info.tag);
  r->slot = slot;
  r->index = a.number;
  r->familyId = kKyrrinFamilyId;
  r->present = 1;
  r->ready = 1;
  r->extArrayMemberLimit = kQvrMaxArrayMembers;
  fillAdapterInfo(*r, a.info);
  r->channels.resize(a.channels.size());
  for (size_t c = 0; c < a.channels.size(); ++c) {
    ChannelBlock& block = r->channels[c];
    makeKey(block.key, 'C', a.channels[c].info.tag);
    block.deviceCount = a.channels[c].info.deviceCount;
    for (const QvrDeviceInfo& d : a.channels[c].devices) {
      if (d.target >= kTargetsPerChannel || d.lun >= kLunsPerTarget) continue;
      fillDevice(block.devices[d.target][d.lun], d, a.number);
      addSpare(*r, d);
    }
  }
  r->arrayCount = static_cast<uint16_t>(a.arrays.size());
  return 0;
}

// The member tags of an array: its devices; an extended array's are the
// devices of its parts.
std::vector<uint32_t> memberDeviceTags(const QvrSnapAdapter& a, const QvrSnapArray& array) {
  std::vector<uint32_t> tags;
  const uint8_t count = std::min<uint8_t>(array.info.memberCount, kQvrMaxArrayMembers);
  for (uint8_t i = 0; i < count; ++i) {
    const uint32_t tag = array.info.members[i];
    auto part = std::find_if(a.arrays.begin(), a.arrays.end(), [tag](const QvrSnapArray& p) { return p.info.tag == tag; });
    if (part == a.arrays.end()) {
      tags.push_back(tag);
      continue;
    }
    const uint8_t partCount = std::min<uint8_t>(part->info.memberCount, kQvrMaxArrayMembers);
    tags.insert(tags.end(), part->info.members, part->info.members + partCount);
  }
  return tags;
}

void fillMembers(ArrayRecord& record, const QvrSnapAdapter& a, const QvrSnapArray& array) {
  const std::vector<uint32_t> tags = memberDeviceTags(a, array);
  for (uint8_t i = 0; i < tags.size(); ++i) {
    for (const auto& channel : a.channels) {
      for (const QvrDeviceInfo& d : channel.devices) {
        if (d.tag != tags[i]) continue;
        MemberEntry m{};
        m.arrayId = record.arrayId;
        m.memberIndex = i;
        m.one = 1;
        m.rebuilding = array.runningUtility == 1 ? 1 : 0;
        m.address[0] = d.channel;
        m.address[1] = d.target;
        m.lun = d.lun;
        // A member's extent is the whole disk, in 512-byte blocks as
        // member records count (the engine gives the disk's size in MiB).
        const uint64_t blocks = uint64_t{d.sizeMib} << 11;
        m.lastBlock = blocks > 0 ? static_cast<uint32_t>(std::min<uint64_t>(blocks - 1, UINT32_MAX)) : 0;
        m.state = d.status > 7 ? kMemberFailed : m.rebuilding != 0 ? kMemberRebuilding : kMemberOnline;
        m.kind = 1;
        std::array<uint8_t, 48> key;
        makeKey(key, 'M', d.tag);
        bytes::putU32(key.data(), 8, array.info.tag);
        std::memcpy(m.key, key.data(), sizeof m.key);
        record.members.push_back(m);
      }
    }
  }
  record.memberCount = static_cast<uint8_t>(record.members.size());
}

// The service's array state and RAID kind of the engine's values.
uint8_t arrayStateOf(const KyrrinArrayStatus& status) {
  switch (status.state) {
    case 1:
      return kArrayOptimal;
    case 3:
      return kArrayDegraded;
    case 8:
    case 9:
      return kArrayOffline;
    default:
      return status.state;  // unknown: published as failed
  }
}

uint8_t raidKindOf(uint8_t level) {
  switch (level) {
    case 0:
      return kRaidStripe;
    case 1:
      return kRaidMirror;
    case 5:
      return kRaidParity;
    case 10:
      return kRaidMirrorStripe;
    default:
      return kRaidVolume;
  }
}

uint32_t translateArrays(uint8_t slot, QvrSnapAdapter& a, uint16_t& next) {
  for (QvrSnapArray& array : a.arrays) {
    array.arrayId = arrayIdOf(array.info.tag);
    if (array.arrayId == kArrayIdFree) continue;  // no id left: not managed
    if (CfgAllocArray(slot, next) != 0) return kKyrrinNoMemory;
    ArrayRecord* r = CfgGetArraySlot(slot, next);
    ++next;
    KyrrinArrayStatus status = KyrrinArrayStatusOf(array.info.status);
    KyrrinArrayJob job = KyrrinArrayJobOf(array.info.jobKind, array.info.jobSubKind);
    array.runningUtility = job.utility;
    array.priority = KyrrinPriorityFromEngine(a.info.utilityPriority);
    r->inUse = 1;
    r->arrayId = array.arrayId;
    r->adapter = a.number;
    r->identityWord = array.info.tag;
    r->state = arrayStateOf(status);
    r->secondState = status.secondState;
    r->busy = job.busy != 0 ? 1 : 0;
    r->raidKind = raidKindOf(array.info.raidLevel);
    r->priority = array.priority;
    r->percent = static_cast<uint8_t>(std::min<uint32_t>(array.info.percentDone, 100));
    r->capacityMb = array.info.sizeMib;
    r->stripeKb = array.info.stripeKb;
    if (array.info.kind == kQvrArrayPart) r->subKind = kSubKindHidden;  // published as its extended array
    char name[sizeof array.info.name + 1] = {};
    std::memcpy(name, array.info.name, sizeof array.info.name);
    QvrTrimTrailingBlanks(name);
    bytes::putText(r->name, sizeof r->name, QvrNameIsPrintable(name) ? name : "");
    makeKey(r->key, 'R', array.info.tag);
    fillMembers(*r, a, array);
  }
  return 0;
}

void clearSlotRecords(FamilySlotRecord& record) {
  CfgFreeSlotRecords(record.slot);
  record.adapterCount = 0;
  record.arrayCount = 0;
  record.spareCount = 0;
}

// Running engine jobs become running tasks, so that the task list shows them.
void taskForRunningJobs(QvrSnapAdapter& a) {
  for (const QvrSnapArray& array : a.arrays) {
    if (array.runningUtility != 0) KyrrinStartUtilityTask(a.number, array.arrayId, array.runningUtility, array.priority);
  }
}

// ---- Lookups of the handlers ------------------------------------------------------------

uint16_t packetArrayId(const FamilyCommandPacket* p) { return p->requestBlock[kArrayIdByte]; }

struct DeviceTarget {
  uint8_t channel, target, lun;
};
DeviceTarget packetDevice(const FamilyCommandPacket* p) {
  return {p->requestBlock[kChannelByte], p->requestBlock[kTargetByte], p->requestBlock[kLunByte]};
}
void setPacketDevice(FamilyCommandPacket* p, const DeviceTarget& t) {
  p->requestBlock[kChannelByte] = t.channel;
  p->requestBlock[kTargetByte] = t.target;
  p->requestBlock[kLunByte] = t.lun;
}

// The array of a packet in the records and in the snapshot: 0, or the
// status of the one that is missing.
uint32_t findArray(const FamilyCommandPacket* p, ArrayRecord** record, QvrSnapArray** array) {
  *record = CfgFindArray(p->slot, p->adapter, packetArrayId(p));
  if (*record == nullptr) return svcstatus::kMissingArgument;
  *array = QvrSnapshotFindArrayByArrayId(family().snapshot, p->adapter, (*record)->arrayId);
  return *array == nullptr ? kStatusArrayMissing : 0;
}

uint32_t findDevice(const FamilyCommandPacket* p, QvrDeviceInfo** device) {
  DeviceTarget t = packetDevice(p);
  if (EngDeviceRecord(p->slot, p->adapter, t.channel, t.target, t.lun) == nullptr) return svcstatus::kMissingArgument;
  *device = QvrSnapshotFindDevice(family().snapshot, p->adapter, t.channel, t.target, t.lun);
  return *device == nullptr ? kStatusDeviceMissing : 0;
}

// In use: the engine reports the object busy, or a job runs on it.
bool QvrEngineInUse(const QvrSnapArray& array) { return array.info.busy != 0 || array.info.jobKind != 0; }
bool QvrEngineInUse(const QvrDeviceInfo& device) { return device.busy != 0; }

uint32_t adapterTag(const FamilyCommandPacket* p) {
  auto& adapters = family().snapshot.adapters;
  return p->adapter < adapters.size() ? adapters[p->adapter].info.tag : 0;
}

uint32_t engineSend(uint32_t command, uint32_t tag) {
  QvrEngine().request();
  return QvrEngine().Send(command, tag);
}

uint32_t engineAction(QvrAction action, uint32_t tag, uint32_t* result = nullptr) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request().Put(static_cast<uint16_t>(action));
  uint32_t status = io.Send(kQvrCmdObjectAction, tag);
  if (status == 0 && result != nullptr && !io.reply().Get(*result)) status = kQvrReceiveFailed;
  return status;
}

// An event of the family with its location and message.
void publishFamilyEvent(uint16_t eventClass, uint32_t message, uint8_t severity, uint8_t adapter,
                        const DeviceTarget* location, const ArrayRecord* array = nullptr) {
  InternalEvent event{};
  InternalEventDetail detail{};
  event.eventType = eventClass;
  event.severity = severity;
  event.postFlag = 1;
  event.detailRef = 1;
  event.messageNumber = message;
  detail.familySlot = KyrrinSlot();
  detail.adapter = adapter;
  if (location != nullptr) {
    detail.channel = location->channel;
    detail.target = location->target;
    detail.lun = location->lun;
  }
  if (array != nullptr) {
    detail.array = static_cast<uint8_t>(array->arrayId);
    EvtAddTextParameter(&event, array->name);
  }
  EvtSetFamilySource(event.source, KyrrinSlot());
  EventBusPublish(event, &detail);
}

// ---- Handlers -----------------------------------------------------------------------------

uint32_t requirePresent(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  return record != nullptr && record->state == kSlotPresent ? 0u : uint32_t{kFamilyAbsent};
}

uint32_t taskRun(TaskSlot* task, uint16_t code) {
  FamilyCommandPacket packet{};
  packet.code = code;
  packet.slot = task->familySlot;
  FamilyCommand(&packet);
  SchedFinishTask(task);
  return 0;
}

uint32_t pollTask(TaskSlot* task) { return taskRun(task, CMD_GET_DRIVER_EVENT); }

// Watched controllers: their cache and battery are read again.
uint32_t adapterWatchTask(TaskSlot* task) {
  auto& adapters = family().snapshot.adapters;
  for (size_t a = 0; a < adapters.size(); ++a) {
    if ((adapters[a].info.statusFlags & 0x08) != 0) KyrrinRefreshAdapter(a);
  }
  SchedFinishTask(task);
  return 0;
}

uint32_t blinkTask(TaskSlot* task) {
  bool any = false;
  for (QvrSnapAdapter& a : family().snapshot.adapters) {
    for (auto& c : a.channels) {
      for (QvrDeviceInfo& d : c.devices) {
        if (d.blink == 0) continue;
        any = true;
        engineAction(kQvrActionBlink, d.tag);
      }
    }
  }
  SchedFinishTask(task);
  if (!any) {
    // Nothing blinks any more: the task ends itself.
    family().blinkTaskTag = 0;
    SchedFreeTask(task);
  }
  return 0;
}

int noConflict(TaskSlot*) { return 0; }

// A periodic task of the family's slot: 0, 4 without a free slot, 0x80007
// when no task type is left.
uint32_t addPeriodicTask(uint8_t slot, TaskRunFn run, uint32_t period, uint8_t* typeCache, uint32_t* tag) {
  uint8_t type = typeCache != nullptr && *typeCache != 0 ? *typeCache : RegisterTaskType(0, run, noConflict);
  if (type == 0) return kStatusNoTaskType;
  if (typeCache != nullptr) *typeCache = type;
  TaskSlot* task = SchedAllocTask();
  if (task == nullptr) return kFamilyNoTaskSlot;
  task->type = type;
  task->familySlot = slot;
  task->period = period;
  task->flags = kPeriodicFlags;
  task->priority = kPeriodicTaskMark;
  task->stamp = ObjGenerationStamp();
  if (tag != nullptr) *tag = task->tag;
  return SchedAddTask(task);
}

uint32_t cmdStart(FamilyCommandPacket* p) {
  if (uint32_t s = requirePresent(p)) return finish(p, s);
  for (TaskRunFn run : {pollTask, adapterWatchTask}) {
    uint32_t s = addPeriodicTask(p->slot, run, kPollPeriodSeconds, nullptr, nullptr);
    if (s == kStatusNoTaskType || s == kFamilyNoTaskSlot) return finish(p, s);
  }
  PostAdapterStartEvents();
  return finish(p, 0);
}

uint32_t cmdDiscover(FamilyCommandPacket* p) {
  if (uint32_t s = requirePresent(p)) return finish(p, s);
  if (!family().discovered) {
    if (QvrRescan() != 0) {
      family().rebuildPending = true;
      return finish(p, kFamilyUtilityFailed);
    }
    family().discovered = true;
  }
  uint32_t status = KyrrinBuildConfiguration(p->slot);
  SchedDropStaleArrayTasks();
  return finish(p, status);
}

uint32_t cmdShutdown(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  if (record != nullptr) clearSlotRecords(*record);
  QvrEngineClose();
  return finish(p, 0);
}

uint32_t refuseTask(FamilyCommandPacket* p, uint32_t status) {
  if (TaskSlot* task = EngTaskOfPacket(p)) task->state = kTaskStartRefused;
  return finish(p, status);
}

uint32_t cmdVerify(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return refuseTask(p, s);
  array->info.percentDone = 0;
  if (QvrSnapshotStampCheck(family().snapshot) != 0) return refuseTask(p, kFamilyUtilityFailed);
  uint32_t command = (p->argument1 & 1) != 0 ? kQvrCmdVerifyFix : kQvrCmdVerify;
  uint32_t status = engineSend(command, array->info.tag);
  if (status != 0) return refuseTask(p, kFamilyUtilityFailed);
  QvrEngine().reply().Get(array->verifyReply);
  record->state = 6;
  array->runningUtility = 6;
  return finish(p, 0);
}

uint32_t cmdTestAllSpares(FamilyCommandPacket* p) {
  uint32_t found = 0, failed = 0;
  QvrEngineSnapshot& snapshot = family().snapshot;
  for (size_t a = 0; a < snapshot.adapters.size(); ++a) {
    for (const auto& c : snapshot.adapters[a].channels) {
      for (const QvrDeviceInfo& d : c.devices) {
        if (d.spareKind != 1) continue;
        found = 1;
        auto test = std::make_unique<FamilyCommandPacket>(*p);
        test->code = CMD_TEST_DRIVE;
        test->adapter = static_cast<uint8_t>(a);
        setPacketDevice(test.get(), {d.channel, d.target, d.lun});
        if (const DeviceRecord* r = EngDeviceRecord(p->slot, test->adapter, d.channel, d.target, d.lun)) {
          std::memcpy(test->arguments, r->bytes, sizeof r->bytes);
        }
        FamilyCommand(test.get());
        if (test->status == 0) continue;
        ++failed;
        DeviceTarget where{d.channel, d.target, d.lun};
        publishFamilyEvent(4, kMsgSpareTestFailed, 2, static_cast<uint8_t>(a), &where);
      }
    }
  }
  p->argument1 = found;
  p->argument2 = failed;
  return finish(p, 0);
}

uint32_t cmdDeleteArray(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (QvrEngineInUse(*array)) return finish(p, kStatusBusy);
  uint32_t status = engineSend(kQvrCmdDeleteObject, array->info.tag);
  if (status == 0) status = engineSend(kQvrCmdCommit, adapterTag(p));
  if (status != 0) return finish(p, kFamilyUtilityFailed);
  KyrrinRepublish();
  SchedStampGeneration();
  return finish(p, 0);
}

uint32_t cmdPoolSpare(FamilyCommandPacket* p) {
  QvrDeviceInfo* device;
  if (uint32_t s = findDevice(p, &device)) return finish(p, s);
  bool add = p->code == 13;
  if (add && (device->flags & 0x80) != 0) return finish(p, kStatusDeviceForbidden);  // an array member
  if (!add && device->spareKind == 0) return finish(p, svcstatus::kMissingArgument);
  if (QvrEngineInUse(*device)) return finish(p, kStatusBusy);
  uint32_t status = engineSend(add ? kQvrCmdAdd : kQvrCmdDeleteObject, device->tag);
  if (status == 0) status = engineSend(kQvrCmdCommit, adapterTag(p));
  if (status != 0) return finish(p, kFamilyUtilityFailed);
  KyrrinRepublish();
  return finish(p, 0);
}

uint32_t cmdGetControllerInfo(FamilyCommandPacket* p) { return finish(p, KyrrinBuildConfiguration(p->slot)); }

// Whether the engine can be reached, seeking it again when the transport
// gave it up: a given-up engine whose process still exists is pinged
// without waiting and taken back once it answers; one whose process is
// gone is looked for, or started, anew at most once a minute. A found
// engine's configuration is read again.
bool seekEngine() {
  FamilyState& f = family();
  const bool gone = QvrConnectionSnapshot().enginepid != 0 && !QvrEngineAlive();
  if (!gone && !QvrEngineGivenUp()) return true;
  if (!f.saidGivenUp) {
    std::fprintf(stderr, "KYRRIN: the engine does not answer; it is given up until it answers again\n");
    f.saidGivenUp = true;
  }
  if (!gone) {
    if (!QvrEngineAnswersAgain() || QvrEngineConnectRunning() != 0) return false;
  } else {
    const int64_t now = clk::monotonicMilliseconds();
    if (f.soughtGoneMs != 0 && now - f.soughtGoneMs < kEngineSeekGoneMs) return false;
    f.soughtGoneMs = now;
    QvrConnectionForget();
    if (QvrEngineOpen() != 0) return false;
    f.discovered = false;  // a new engine is rescanned first
  }
  std::fprintf(stderr, "KYRRIN: the engine answers again\n");
  f.saidGivenUp = false;
  KyrrinRepublish();
  return true;
}

uint32_t cmdPollEvents(FamilyCommandPacket* p) {
  if (!seekEngine()) return finish(p, kFamilyUtilityFailed);
  if (family().rebuildPending) KyrrinRepublish();
  for (size_t a = 0; a < family().snapshot.adapters.size(); ++a) KyrrinPollAdapterLog(a);
  return finish(p, 0);
}

uint32_t cmdAbortUtility(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (array->runningUtility == 0) return finish(p, kFamilyNotSupported);
  uint32_t tag = SchedFindRunningTask(KyrrinTaskTypeOfUtility(array->runningUtility), p->slot, p->adapter, record->arrayId);
  if (TaskSlot* task = tag != 0 ? SchedFindTaskByTag(tag) : nullptr) SchedFinishTask(task);
  if (engineAction(kQvrActionAbortUtility, array->info.tag) != 0) return finish(p, kFamilyUtilityFailed);
  array->runningUtility = 0;
  return finish(p, 0);
}

uint32_t cmdChangePriority(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (array->runningUtility == 0) return finish(p, kFamilyNotSupported);
  array->priority = static_cast<uint8_t>(p->argument2);
  QVR_EngineIO_C& io = QvrEngine();
  QvrTransferBuffer& request = io.request();
  request.Put(static_cast<uint16_t>(kQvrPropUtilityPriority));
  request.Put(KyrrinPriorityToEngine(array->priority));
  if (io.Send(kQvrCmdSetProperty, adapterTag(p)) != 0) return finish(p, kFamilyUtilityFailed);
  return finish(p, 0);
}

uint32_t cmdPercentComplete(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  uint32_t percent = 0;
  if (engineAction(kQvrActionProgress, array->info.tag, &percent) != 0) return finish(p, kFamilyUtilityFailed);
  p->argument1 = percent;
  return finish(p, 0);
}

uint32_t cmdTestDrive(FamilyCommandPacket* p) {
  QvrDeviceInfo* device;
  if (uint32_t s = findDevice(p, &device)) return finish(p, s);
  uint32_t result = 0;
  uint32_t status = engineAction(kQvrActionTestDevice, device->tag, &result);
  return finish(p, status == 0 && result == 0 ? 0u : uint32_t{kFamilyUtilityFailed});
}

uint32_t cmdChangeAlias(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (QvrEngineInUse(*array)) return finish(p, kStatusBusy);
  char name[17] = {};
  std::memcpy(name, p->arguments, 16);
  if (name[0] == '\0' || !QvrNameIsPrintable(name)) return finish(p, kStatusCannotDo);
  QVR_EngineIO_C& io = QvrEngine();
  QvrTransferBuffer& request = io.request();
  request.Put(static_cast<uint16_t>(kQvrPropName));
  request.Write(name, 16);
  uint32_t status = io.Send(kQvrCmdSetProperty, array->info.tag);
  if (status == 0) status = engineSend(kQvrCmdCommit, adapterTag(p));
  if (status != 0) return finish(p, kFamilyUtilityFailed);
  uint8_t adapter = p->adapter;
  KyrrinRepublish();
  publishFamilyEvent(3, kMsgArrayRenamed, 3, adapter, nullptr);
  return finish(p, 0);
}

// ---- Arrays made, changed and grown --------------------------------------------------

const ArrayCreateData& createDataOf(const FamilyCommandPacket* p) {
  static_assert(sizeof(ArrayCreateData) <= sizeof p->arguments, "creation data fits the argument area");
  return *reinterpret_cast<const ArrayCreateData*>(p->arguments);
}

QvrSnapAdapter* snapshotAdapter(const FamilyCommandPacket* p) {
  auto& adapters = family().snapshot.adapters;
  if (p->adapter >= adapters.size() || CfgGetAdapter(p->slot, p->adapter) == nullptr) return nullptr;
  return &adapters[p->adapter];
}

// The engine's RAID level of an array records' RAID kind; false for a kind
// the engine does not make of devices.
bool engineLevelOf(uint8_t raidKind, uint8_t* level) {
  switch (raidKind) {
    case kRaidStripe: *level = 0; return true;
    case kRaidMirror: *level = 1; return true;
    case kRaidParity: *level = 5; return true;
    case kRaidMirrorStripe: *level = 10; return true;
    default: return false;
  }
}

bool memberCountFits(uint8_t level, size_t n) {
  switch (level) {
    case 0: return n >= 2;
    case 1: return n == 2;
    case 5: return n >= 3;
    default: return n >= 4 && n % 2 == 0;  // 10
  }
}

// 0 (the engine's default) or a power of two from 16 to 1024 KiB.
bool stripeFits(uint16_t kb) { return kb == 0 || (kb >= 16 && kb <= 1024 && (kb & (kb - 1)) == 0); }

std::string nameOf(const ArrayCreateData& d) { return std::string(d.name, strnlen(d.name, sizeof d.name)); }

// An empty name lets the engine name the array; a given one must be
// printable, fit the engine's 16 bytes and be the controller's only one.
uint32_t nameCheck(const QvrSnapAdapter& a, const std::string& name, uint32_t badName, uint32_t used) {
  if (name.empty()) return 0;
  if (name.size() >= sizeof(QvrArrayInfo{}.name) || !QvrNameIsPrintable(name.c_str())) return badName;
  for (const QvrSnapArray& other : a.arrays) {
    if (strncmp(other.info.name, name.c_str(), sizeof other.info.name) == 0) return used;
  }
  return 0;
}

bool memberOfAnArray(const QvrDeviceInfo& d) { return (d.flags & 0x80) != 0 || d.spareKind != 0; }

// The engine tags of the devices that make a new array: each on the
// adapter, named once, in no array and no spare, not busy.
uint32_t deviceMembers(FamilyCommandPacket* p, const ArrayCreateData& d, std::vector<uint32_t>& tags) {
  for (uint8_t i = 0; i < d.memberCount; ++i) {
    const uint8_t* m = d.members[i].bytes;
    QvrDeviceInfo* device = QvrSnapshotFindDevice(family().snapshot, p->adapter, m[0], m[1], m[2]);
    if (device == nullptr) return kStatusDeviceMissing;
    if (std::find(tags.begin(), tags.end(), device->tag) != tags.end()) return kStatusNamedTwice;
    if (memberOfAnArray(*device)) return kStatusDeviceForbidden;
    if (QvrEngineInUse(*device)) return kStatusBusy;
    tags.push_back(device->tag);
  }
  return 0;
}

// The engine tags of the arrays that make an extended array: each a
// top-level array of the adapter, named once, not itself extended, idle.
uint32_t arrayMembers(FamilyCommandPacket* p, const ArrayCreateData& d, std::vector<uint32_t>& tags) {
  for (uint8_t i = 0; i < d.memberCount; ++i) {
    const uint16_t id = bytes::getU16(d.members[i].bytes, 0);
    QvrSnapArray* array = CfgFindArray(p->slot, p->adapter, id) != nullptr
                              ? QvrSnapshotFindArrayByArrayId(family().snapshot, p->adapter, id)
                              : nullptr;
    if (array == nullptr) return kStatusArrayMissing;
    if (std::find(tags.begin(), tags.end(), array->info.tag) != tags.end()) return kStatusNamedTwice;
    if (array->info.kind == kQvrArrayPart || array->info.parentTag != 0 || array->info.raidLevel == kQvrRaidSpanned) {
      return kStatusPartOfArray;
    }
    if (QvrEngineInUse(*array)) return kStatusBusy;
    tags.push_back(array->info.tag);
  }
  return 0;
}

// Takes a new array off the engine again: before its commit it was never
// there; after it the removal is committed too.
void dropNewArray(uint32_t tag, uint32_t controller, bool committed) {
  engineSend(kQvrCmdDeleteObject, tag);
  if (committed) engineSend(kQvrCmdCommit, controller);
}

// Makes the array on the engine: add (pending), its size checked, named,
// committed, shown to the host. 0, kStatusTooLarge or an engine failure;
// the new array's tag.
uint32_t makeOnEngine(const QvrSnapAdapter& a, QvrAddKind kind, uint8_t level, const ArrayCreateData& d,
                      const std::vector<uint32_t>& members, uint32_t* made) {
  QVR_EngineIO_C& io = QvrEngine();
  QvrTransferBuffer& request = io.request();
  const QvrAddRequest add{kind, level, static_cast<uint8_t>(members.size()), d.stripeKb, 0, d.sizeMb};
  request.Write(&add, sizeof add);
  for (uint32_t tag : members) request.Put(tag);
  uint32_t tag = 0;
  if (io.Send(kQvrCmdAdd, a.info.tag) != 0 || !io.reply().Get(tag)) return kFamilyUtilityFailed;
  uint32_t usable = 0;
  io.request();
  if (io.Send(kQvrCmdUsableSize, tag) != 0 || !io.reply().Get(usable)) {
    dropNewArray(tag, a.info.tag, false);
    return kFamilyUtilityFailed;
  }
  if (d.sizeMb > usable) {
    dropNewArray(tag, a.info.tag, false);
    return kStatusTooLarge;
  }
  const std::string name = nameOf(d);
  if (!name.empty()) {
    QvrTransferBuffer& named = io.request();
    char field[sizeof(QvrArrayInfo{}.name)] = {};
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
    named.Put(static_cast<uint16_t>(kQvrPropName));
    named.Write(field, sizeof field);
    if (io.Send(kQvrCmdSetProperty, tag) != 0) {
      dropNewArray(tag, a.info.tag, false);
      return kFamilyUtilityFailed;
    }
  }
  if (engineSend(kQvrCmdCommit, a.info.tag) != 0) {
    dropNewArray(tag, a.info.tag, false);
    return kFamilyUtilityFailed;
  }
  if (engineSend(kQvrCmdPresent, tag) != 0) {
    dropNewArray(tag, a.info.tag, true);
    return kFamilyUtilityFailed;
  }
  *made = tag;
  return 0;
}

// The array record of an engine array tag, null when the records hold none.
const ArrayRecord* arrayRecordOfTag(uint8_t slot, uint8_t adapter, uint32_t tag) {
  FamilySlotRecord* s = CfgSlot(slot);
  for (uint16_t i = 0; s != nullptr && i < s->arrayCount; ++i) {
    const ArrayRecord* r = CfgGetArraySlot(slot, i);
    if (r != nullptr && r->inUse != 0 && r->adapter == adapter && r->identityWord == tag) return r;
  }
  return nullptr;
}

// After a new array: the records read again, the configuration change
// announced with the array's name, the job's task finished (the array is
// made; nothing of it runs on).
uint32_t arrayMade(FamilyCommandPacket* p, uint32_t tag, uint32_t message) {
  const uint8_t adapter = p->adapter;
  KyrrinRepublish();
  publishFamilyEvent(5, message, 3, adapter, nullptr, arrayRecordOfTag(p->slot, adapter, tag));
  if (TaskSlot* task = EngTaskOfPacket(p); task != nullptr && task->state == kTaskRunning) SchedFinishTask(task);
  return finish(p, 0);
}

uint32_t cmdAddArray(FamilyCommandPacket* p) {
  const QvrSnapAdapter* a = snapshotAdapter(p);
  if (a == nullptr) return finish(p, svcstatus::kMissingArgument);
  const ArrayCreateData& d = createDataOf(p);
  uint8_t level = 0;
  if (d.memberCount == 0 || d.memberCount > kQvrMaxArrayMembers) return finish(p, kFamilyNotSupported);
  if (!engineLevelOf(d.raidKind, &level)) return finish(p, kStatusBadLevel);
  if (!memberCountFits(level, d.memberCount)) return finish(p, kStatusMemberCount);
  if (uint32_t s = nameCheck(*a, nameOf(d), kStatusBadName, kStatusNameUsed)) return finish(p, s);
  if (!stripeFits(d.stripeKb)) return finish(p, kStatusBadStripe);
  std::vector<uint32_t> members;
  if (uint32_t s = deviceMembers(p, d, members)) return finish(p, s);
  uint32_t tag = 0;
  if (uint32_t s = makeOnEngine(*a, kQvrAddArray, level, d, members, &tag)) return finish(p, s);
  return arrayMade(p, tag, kMsgArrayCreated);
}

uint32_t cmdAddExtArray(FamilyCommandPacket* p) {
  const QvrSnapAdapter* a = snapshotAdapter(p);
  if (a == nullptr) return finish(p, svcstatus::kMissingArgument);
  const ArrayCreateData& d = createDataOf(p);
  if (d.raidKind != kRaidVolume) return finish(p, kStatusBadLevel);
  if (d.memberCount < 2 || d.memberCount > kQvrMaxArrayMembers) return finish(p, kStatusMemberCount);
  if (uint32_t s = nameCheck(*a, nameOf(d), kStatusBadExtName, kStatusBadExtName)) return finish(p, s);
  if (d.stripeKb != 0) return finish(p, kStatusBadStripe);  // the parts keep their own
  std::vector<uint32_t> members;
  if (uint32_t s = arrayMembers(p, d, members)) return finish(p, s);
  uint32_t tag = 0;
  if (uint32_t s = makeOnEngine(*a, kQvrAddExtendedArray, kQvrRaidSpanned, d, members, &tag)) return finish(p, s);
  return arrayMade(p, tag, kMsgExtArrayCreated);
}

// The array change: a failed or offline array whose members all answer
// again is brought back online.
uint32_t cmdArrayChange(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (QvrEngineInUse(*array)) return finish(p, kStatusBusy);
  if (array->info.status != kEngineArrayFailed && array->info.status != kEngineArrayOffline) {
    return finish(p, kStatusArrayUnchanged);
  }
  if (engineAction(kQvrActionReactivate, array->info.tag) != 0) return finish(p, kFamilyUtilityFailed);
  const uint8_t adapter = p->adapter;
  const uint32_t tag = array->info.tag;
  KyrrinRepublish();
  publishFamilyEvent(5, kMsgArrayReactivated, 3, adapter, nullptr, arrayRecordOfTag(p->slot, adapter, tag));
  return finish(p, 0);
}

// An expand job: the new devices (their records from argument byte 68,
// their count at byte 2) join a RAID-0 or RAID-5 array, which then runs the
// expansion; the job's task runs on until the engine's log reports its end.
uint32_t cmdExpand(FamilyCommandPacket* p) {
  ArrayRecord* record;
  QvrSnapArray* array;
  if (uint32_t s = findArray(p, &record, &array)) return finish(p, s);
  if (QvrEngineInUse(*array)) return finish(p, kStatusArrayBusy);
  if (array->info.raidLevel != 0 && array->info.raidLevel != 5) return finish(p, kStatusMemberCount);
  const uint8_t count = p->arguments[kExpandCountByte];
  constexpr size_t kRoom = (sizeof p->arguments - kExpandRecordsAt) / sizeof(DeviceRecord);
  if (count == 0 || count > kRoom || array->info.memberCount + count > kQvrMaxArrayMembers) {
    return finish(p, kStatusCannotDo);
  }
  std::vector<uint32_t> tags;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* r = p->arguments + kExpandRecordsAt + sizeof(DeviceRecord) * i;
    QvrDeviceInfo* device = QvrSnapshotFindDevice(family().snapshot, p->adapter, r[devfield::kChannel],
                                                  r[devfield::kTarget], r[devfield::kLun]);
    if (device == nullptr || memberOfAnArray(*device) || QvrEngineInUse(*device) ||
        std::find(tags.begin(), tags.end(), device->tag) != tags.end()) {
      return finish(p, kStatusDeviceForbidden);
    }
    tags.push_back(device->tag);
  }
  QVR_EngineIO_C& io = QvrEngine();
  QvrTransferBuffer& request = io.request();
  const QvrExpandRequest grow{count, 0};
  request.Write(&grow, sizeof grow);
  for (uint32_t tag : tags) request.Put(tag);
  uint32_t status = io.Send(kQvrCmdExpand, array->info.tag);
  if (status == 0) status = engineSend(kQvrCmdCommit, adapterTag(p));
  if (status != 0) return finish(p, kFamilyUtilityFailed);
  KyrrinRepublish();
  return finish(p, 0);
}

// The client's SCSI command for a device, run by the engine with the
// service's 60-second time-out; the answer comes back in the request block.
uint32_t cmdPassThrough(FamilyCommandPacket* p) {
  QvrDeviceInfo* device;
  if (findDevice(p, &device) != 0) return finish(p, kStatusDeviceMissing);
  QvrPassThroughRequest r{};
  r.cdbLength = p->requestBlock[packetfield::kCdbLength - packetfield::kLocation0];
  if (r.cdbLength == 0 || r.cdbLength > sizeof r.cdb) return finish(p, kFamilyNotSupported);
  std::memcpy(r.cdb, reinterpret_cast<const uint8_t*>(p) + packetfield::kCdb, sizeof r.cdb);
  r.timeoutSeconds = kPassThroughTimeoutSeconds;
  r.dataWanted = static_cast<uint16_t>(std::min<uint32_t>(bytes::getU32(p, packetfield::kDataLength), kQvrPassThroughDataMax));
  QVR_EngineIO_C& io = QvrEngine();
  io.request().Write(&r, sizeof r);
  if (io.Send(kQvrCmdPassThrough, device->tag) != 0) return finish(p, kFamilyUtilityFailed);
  uint8_t* answer = p->requestBlock + kPassThroughAnswerAt;
  static_assert(kPassThroughAnswerAt + kKyrrinPassThroughAnswerBytes <= packetfield::kDeviceIdentity - packetfield::kLocation0,
                "the answer stays before the device identity");
  if (!KyrrinReadPassThroughAnswer(io.reply(), answer)) return finish(p, kFamilyUtilityFailed);
  bytes::putU32(p, packetfield::kDataLength, bytes::getU16(answer, 2));
  bytes::putU16(p, packetfield::kTimeout, kPassThroughTimeoutSeconds);
  return finish(p, 0);
}

// The device record of the slot whose address path is the one at packet
// byte 302, and its adapter; null when none has it. Paths compare byte by
// byte up to their length.
DeviceRecord* deviceOfIdentity(const FamilyCommandPacket* p, uint8_t* adapter) {
  const uint8_t* wanted = reinterpret_cast<const uint8_t*>(p) + packetfield::kDeviceIdentity;
  const uint32_t length = bytes::getU32(wanted, 0);
  if (length == 0 || length > kIdentityPathBytes) return nullptr;
  FamilySlotRecord* s = CfgSlot(p->slot);
  for (uint8_t a = 0; s != nullptr && a < s->adapterCount; ++a) {
    AdapterRecord* r = CfgGetAdapter(p->slot, a);
    for (size_t c = 0; r != nullptr && c < r->channels.size(); ++c) {
      for (auto& targets : r->channels[c].devices) {
        for (DeviceRecord& d : targets) {
          const uint8_t* id = d.bytes + devfield::kIdentity;
          if (d.bytes[devfield::kPresent] == 0 || bytes::getU32(id, 0) != length) continue;
          if (std::memcmp(id + 4, wanted + 4, length) != 0) continue;
          *adapter = a;
          return &d;
        }
      }
    }
  }
  return nullptr;
}

uint32_t cmdBlink(FamilyCommandPacket* p) {
  FamilyState& f = family();
  if (bytes::getU32(p, packetfield::kDeviceIdentity) == 0) {
    for (auto& a : f.snapshot.adapters) {
      for (auto& c : a.channels) {
        for (auto& d : c.devices) {
          d.blink = 0;
          if (DeviceRecord* r = EngDeviceRecord(p->slot, a.number, d.channel, d.target, d.lun)) {
            r->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceBlinking);
          }
        }
      }
    }
    return finish(p, 0);
  }
  uint8_t adapter = 0;
  DeviceRecord* blinking = deviceOfIdentity(p, &adapter);
  if (blinking == nullptr) return finish(p, kFamilyNotSupported);
  if (CfgGetAdapter(p->slot, adapter) == nullptr) return finish(p, svcstatus::kMissingArgument);
  const uint8_t* b = blinking->bytes;
  QvrDeviceInfo* device =
      QvrSnapshotFindDevice(f.snapshot, adapter, b[devfield::kChannel], b[devfield::kTarget], b[devfield::kLun]);
  if (device == nullptr) return finish(p, kFamilyNotSupported);
  device->blink = 1;
  blinking->bytes[devfield::kBits] |= kDeviceBlinking;
  if (f.blinkTaskTag == 0 || SchedFindTaskByTag(f.blinkTaskTag) == nullptr) {
    uint32_t s = addPeriodicTask(p->slot, blinkTask, kBlinkPeriodSeconds, &f.blinkTaskType, &f.blinkTaskTag);
    if (s == kFamilyNoTaskSlot || s == kStatusNoTaskType) {
      device->blink = 0;
      blinking->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceBlinking);
      f.blinkTaskTag = 0;
      return finish(p, s == kFamilyNoTaskSlot ? kFamilyNoTaskSlot : kFamilyUtilityFailed);
    }
  }
  return finish(p, 0);
}

uint32_t cmdScan(FamilyCommandPacket* p) {
  if (!seekEngine() || QvrRescan() != 0) return finish(p, kFamilyUtilityFailed);
  KyrrinRepublish();
  publishFamilyEvent(5, kMsgRescanned, 3, p->adapter, nullptr);
  return finish(p, 0);
}

// The operation names the array by its id at byte 40: an array in use
// answers 1, an idle one 0, one without a record 0x40014.
uint32_t cmdCheckPartition(FamilyCommandPacket* p) {
  ArrayRecord* record = CfgFindArray(p->slot, p->adapter, packetArrayId(p));
  if (record == nullptr) return finish(p, svcstatus::kMissingArgument);
  return finish(p, record->busy != 0 ? 1 : 0);
}

// Engine cache flags of the write modes.
constexpr uint32_t kEngineWriteBack = 0x2000;
constexpr uint32_t kEngineWriteThrough = 0x4000;

// The engine tag of the object a cache command names by its kind: a device
// (36 when missing) or an array (29, as for any other kind).
uint32_t cacheTarget(FamilyCommandPacket* p, uint32_t* tag, ArrayRecord** record) {
  *record = nullptr;
  if (p->argument2 == kObjDevice) {
    QvrDeviceInfo* device;
    if (findDevice(p, &device) != 0) return kStatusDeviceMissing;
    *tag = device->tag;
    return 0;
  }
  QvrSnapArray* array;
  if ((p->argument2 != kObjArray && p->argument2 != kObjPartition) || findArray(p, record, &array) != 0) {
    return kStatusArrayMissing;
  }
  *tag = array->info.tag;
  return 0;
}

// Reads or writes the write cache of the object's controller (the engine
// keeps one setting per controller); the settings travel in the argument
// area. Write-back needs a battery that works.
uint32_t cmdCache(FamilyCommandPacket* p) {
  uint32_t tag = 0;
  ArrayRecord* record;
  if (uint32_t s = cacheTarget(p, &tag, &record)) return finish(p, s);
  QVR_EngineIO_C& io = QvrEngine();
  io.request();
  uint32_t flags = 0;
  if (io.Send(kQvrCmdCacheGet, tag) != 0 || !io.reply().Get(flags)) return finish(p, kFamilyUtilityFailed);
  uint8_t* area = p->arguments;
  if ((p->requestFlags & kCacheRequestSets) == 0) {
    std::memset(area, 0, kCacheSettingsBytes);
    const bool back = (flags & kEngineWriteBack) != 0, through = (flags & kEngineWriteThrough) != 0;
    bytes::putU32(area, cachefield::kOn, back || through ? 1 : 0);
    bytes::putU32(area, cachefield::kMode, back ? kCacheWriteBack : through ? kCacheWriteThrough : 0);
    bytes::putU32(area, cachefield::kSizeKib, family().snapshot.adapters[p->adapter].info.cacheKib);
    return finish(p, 0);
  }
  const bool on = bytes::getU32(area, cachefield::kOn) != 0;
  const uint32_t mode = bytes::getU32(area, cachefield::kMode);
  const uint16_t battery = family().snapshot.adapters[p->adapter].info.battery;
  if (on && mode != kCacheWriteBack && mode != kCacheWriteThrough) return finish(p, kStatusRefusedMode);
  if (on && mode == kCacheWriteBack && (battery == 0 || battery == 3)) return finish(p, kStatusRefusedMode);
  flags &= ~(kEngineWriteBack | kEngineWriteThrough);
  if (on) flags |= mode == kCacheWriteBack ? kEngineWriteBack : kEngineWriteThrough;
  io.request().Put(flags);
  if (io.Send(kQvrCmdCacheSet, tag) != 0) return finish(p, kFamilyUtilityFailed);
  if (record != nullptr) publishFamilyEvent(3, kMsgCacheChanged, 3, p->adapter, nullptr, record);
  return finish(p, 0);
}

uint32_t cmdBattery(FamilyCommandPacket* p) {
  if (CfgGetAdapter(p->slot, p->adapter) == nullptr) return finish(p, svcstatus::kMissingArgument);
  return finish(p, engineResult(engineSend(kQvrCmdBattery, adapterTag(p))));
}

// Deferred fail-backs: each adapter marked more than a second ago takes
// its arrays back from the partner; the task ends with the last mark.
uint32_t haFollowUpTask(TaskSlot* task) {
  FamilyState& f = family();
  const int64_t now = clk::monotonicMilliseconds();
  bool marked = false;
  for (size_t a = 0; a < f.haMarks.size(); ++a) {
    if (f.haMarks[a] == 0) continue;
    if (a >= f.snapshot.adapters.size()) {
      f.haMarks[a] = 0;  // the adapter is gone
    } else if (now - f.haMarks[a] <= kHaFollowUpDelayMs || engineSend(kQvrCmdHaFailBack, f.snapshot.adapters[a].info.tag) != 0) {
      marked = true;
    } else {
      f.haMarks[a] = 0;
    }
  }
  SchedFinishTask(task);
  if (!marked) {
    f.haTaskTag = 0;
    SchedFreeTask(task);
  }
  return 0;
}

// Operations: 1 fail-over on, 2 off, 3 take the partner's arrays back now,
// 4 take them back a second from now (retried each second until the
// engine takes it).
uint32_t cmdHaControl(FamilyCommandPacket* p) {
  FamilyState& f = family();
  if (CfgGetAdapter(p->slot, p->adapter) == nullptr || p->adapter >= f.snapshot.adapters.size()) {
    return finish(p, svcstatus::kMissingArgument);
  }
  const uint32_t operation = p->argument1;
  if (operation == 0 || operation > 4) return finish(p, kFamilyNotSupported);
  if ((f.snapshot.adapters[p->adapter].info.haFlags & 1) == 0) return finish(p, kStatusNoPartner);
  if (operation < 4) {
    static const uint32_t kCommands[] = {kQvrCmdHaEnable, kQvrCmdHaDisable, kQvrCmdHaFailBack};
    return finish(p, engineResult(engineSend(kCommands[operation - 1], adapterTag(p))));
  }
  f.haMarks[p->adapter] = clk::monotonicMilliseconds();
  if (f.haTaskTag != 0 && SchedFindTaskByTag(f.haTaskTag) != nullptr) return finish(p, 0);
  uint32_t s = addPeriodicTask(p->slot, haFollowUpTask, kHaPeriodSeconds, &f.haTaskType, &f.haTaskTag);
  if (s == kFamilyNoTaskSlot || s == kStatusNoTaskType) {
    f.haMarks[p->adapter] = 0;
    f.haTaskTag = 0;
    return finish(p, s == kFamilyNoTaskSlot ? kFamilyNoTaskSlot : kFamilyUtilityFailed);
  }
  return finish(p, 0);
}

uint32_t cmdValidate(FamilyCommandPacket* p) {
  TaskSlot* task = EngTaskOfPacket(p);
  if (task == nullptr) return finish(p, kStatusNoTask);
  if (task->boundToArray == 0) return finish(p, 0);
  ArrayRecord* record = CfgFindArray(task->familySlot, task->adapter, task->arrayNumber);
  if (record == nullptr) return refuseTask(p, kStatusArrayMissing);
  // A job that runs at once is refused on an array that runs a utility.
  QvrSnapArray* array = QvrSnapshotFindArrayByArrayId(family().snapshot, task->adapter, record->arrayId);
  const bool running = record->busy != 0 || (array != nullptr && array->runningUtility != 0);
  if (running && (task->flags & kTaskRunNow) != 0) return refuseTask(p, kStatusArrayNotIdle);
  return finish(p, 0);
}

template <uint32_t Status>
uint32_t fixed(FamilyCommandPacket* p) {
  return finish(p, Status);
}

struct CommandRow {
  uint16_t code;
  FamilyFunction handler;
};

// The family's commands; every code not listed answers status 2.
const CommandRow kCommandRows[] = {
    {CMD_INIT, KyrrinInit},
    {CMD_START_PROCESSES, cmdStart},
    {CMD_DISCOVER, cmdDiscover},
    {CMD_SHUTDOWN, cmdShutdown},
    {5, cmdVerify},
    {6, fixed<kStatusCannotDo>},
    {7, cmdTestAllSpares},
    {8, cmdDeleteArray},
    {CMD_ADD_ARRAY, cmdAddArray},
    {10, fixed<kStatusNoDedicatedSpare>},
    {11, fixed<kStatusNoDedicatedSpare>},
    {12, cmdPoolSpare},
    {13, cmdPoolSpare},
    {CMD_ARRAY_CHANGE_18, cmdArrayChange},
    {22, fixed<kStatusNotOffered>},
    {24, cmdGetControllerInfo},
    {CMD_GET_DRIVER_EVENT, cmdPollEvents},
    {CMD_ABORT_UTILITY, cmdAbortUtility},
    {29, cmdChangePriority},
    {30, cmdPercentComplete},
    {32, cmdTestDrive},
    {33, fixed<kStatusCannotDo>},
    {39, cmdChangeAlias},
    {43, fixed<kStatusCannotDo>},
    {44, cmdBlink},
    {45, cmdScan},
    {CMD_CHECK_PARTITION, cmdCheckPartition},
    {CMD_EXPAND_CAPACITY, cmdExpand},
    {CMD_SCSI_PASS_THROUGH, cmdPassThrough},
    {53, cmdCache},
    {CMD_ADD_EXT_ARRAY, cmdAddExtArray},
    {62, fixed<kStatusCannotDo>},
    {63, fixed<kStatusNotOffered>},
    {64, fixed<kStatusNotOffered>},
    {65, cmdBattery},
    {66, cmdHaControl},
    {67, fixed<kStatusNoMorph>},
    {CMD_VALIDATE_PARAMETERS, cmdValidate},
};

// Every entry goes through KyrrinCommand, which finds the code's row.
// Built at compile time, so that the family row is complete before any
// code runs.
constexpr std::array<FamilyFunction, kFamilyCommandCount> makeCommandTable() {
  std::array<FamilyFunction, kFamilyCommandCount> table{};
  for (size_t code = 1; code < table.size(); ++code) table[code] = KyrrinCommand;
  return table;
}
constexpr std::array<FamilyFunction, kFamilyCommandCount> kCommandTable = makeCommandTable();

// ---- The event logger's settings --------------------------------------------------------

// Rewrites a file by a new file beside it and a rename: the old file, or a
// link in its place, is replaced and never written through.
bool replaceFile(const std::string& path, const std::string& text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

// The whole settings file, when it is a regular file of at most
// kIniRewriteMax bytes: the rewrite keeps every byte of it.
bool readSettingsFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  text.clear();
  char buffer[kIniReadMax];
  while (ok) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
    ok = text.size() <= kIniRewriteMax;
  }
  ::close(fd);
  return ok;
}

// The value of "Poll Delay" in "[Event Logger]": its start and end in text.
bool findPollDelay(const std::string& text, size_t* begin, size_t* end) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t section = lower.find("[event logger]");
  if (section == std::string::npos) return false;
  const char* line = IniFindLine("Poll Delay", text.c_str() + section, 10);
  if (line == nullptr) return false;
  size_t at = static_cast<size_t>(line - text.c_str());
  size_t eq = text.find('=', at);
  size_t lineEnd = text.find_first_of("\r\n", at);
  if (eq == std::string::npos || (lineEnd != std::string::npos && eq > lineEnd)) return false;
  size_t valueStart = text.find_first_not_of(" \t", eq + 1);
  if (valueStart == std::string::npos) valueStart = text.size();
  size_t valueEnd = text.find_first_of(";\r\n", valueStart);
  *begin = valueStart;
  *end = valueEnd == std::string::npos ? text.size() : valueEnd;
  return true;
}

}  // namespace

// ---- The family row and its entries ------------------------------------------------------

constexpr ControllerFamily kKyrrinFamilyRow = {
    kKyrrinFamilyId, kNoFamilySlot, "KYRRIN", kKyrrinCatalog, kKyrrinInterface, KyrrinInit, KyrrinSecondPhase,
    nullptr,         nullptr,       kFamilyCommandCount, kCommandTable.data(),
};

uint8_t KyrrinSlot() { return family().slot; }
QvrEngineSnapshot& KyrrinSnapshot() { return family().snapshot; }

uint32_t KyrrinCommand(FamilyCommandPacket* packet) {
  for (const CommandRow& row : kCommandRows) {
    if (row.code == packet->code) return row.handler(packet);
  }
  return finish(packet, kFamilyNotSupported);
}

uint32_t KyrrinInit(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  if (record == nullptr) return finish(p, kFamilyDriverFailed);
  clearSlotRecords(*record);
  record->slot = p->slot;
  record->state = 0;
  p->status = kFamilyDriverFailed;
  QVR_EngineIO_C& io = QvrEngine();
  // A family that does not come up keeps nothing of the engine: its
  // handle is closed and its shared segment goes, so that no IPC object
  // of the service outlives it.
  auto giveUp = [&io, p] {
    if (io.handle() != 0) io.CloseHandle();
    io.Disconnect();
    return p->status;
  };
  if (QvrEngineOpen() != 0) return giveUp();
  io.request();
  if (io.Send(kQvrCmdRefreshControllers, 0) != 0) return giveUp();
  io.request();
  if (io.SendLoadIds(kQvrCmdListControllers, 0) != 0 || io.ids().count() == 0) return giveUp();
  family().slot = p->slot;
  record->mark = 2;
  record->presence = 1;
  record->state = kSlotPresent;
  record->ready = 1;
  CfgSetInitialisedSlotCount(static_cast<uint8_t>(CfgInitialisedSlotCount() + 1));
  KyrrinCapPollDelay();
  return finish(p, 0);
}

uint32_t KyrrinSecondPhase(FamilyCommandPacket* p) {
  FamilySlotRecord* record = CfgSlot(p->slot);
  if (record == nullptr) return finish(p, kFamilyDriverFailed);
  record->familyId = kKyrrinFamilyId;
  record->familyName = kKyrrinFamilyRow.name;
  return finish(p, 0);
}

uint32_t KyrrinBuildConfiguration(uint8_t slot) {
  FamilyState& f = family();
  FamilySlotRecord* record = CfgSlot(slot);
  if (record == nullptr) return kFamilyAbsent;
  f.rebuildPending = QvrSnapshotRefresh(f.snapshot) != 0;
  if (f.rebuildPending) return kFamilyUtilityFailed;
  // Arrays keep their ids across discoveries: the map starts from the
  // records of the last one.
  if (record->allocated != 0) {
    ArrayIdMapBuild(slot);
  } else {
    ArrayIdMapReset();
  }
  clearSlotRecords(*record);
  uint16_t arrays = 0;
  uint8_t handled = 0;
  for (QvrSnapAdapter& a : f.snapshot.adapters) {
    if (translateAdapter(slot, a) != 0 || translateArrays(slot, a, arrays) != 0) break;
    ++handled;
  }
  record->adapterCount = handled;
  record->arrayCount = arrays;
  for (size_t i = 0; i < handled; ++i) taskForRunningJobs(f.snapshot.adapters[i]);
  return 0;
}

uint32_t KyrrinRepublish() {
  FamilyRediscover(family().slot);
  PublishEngineObjects(0);
  return 0;
}

uint32_t QvrRescan() { return engineSend(kQvrCmdRescan, 0); }

uint32_t KyrrinRefreshAdapter(size_t adapter) {
  auto& adapters = family().snapshot.adapters;
  if (adapter >= adapters.size()) return 0;
  QvrSnapAdapter& a = adapters[adapter];
  QVR_EngineIO_C& io = QvrEngine();
  io.request();
  QvrControllerInfo info{};
  uint32_t status = io.Send(kQvrCmdObjectInfo, a.info.tag);
  if (status == 0 && !io.reply().Read(&info, sizeof info)) status = kQvrReceiveFailed;
  // An answer about another controller than the one asked for is not taken.
  if (status != 0 || info.tag != a.info.tag) return status != 0 ? status : uint32_t{kQvrReceiveFailed};
  a.info = info;
  if (AdapterRecord* r = CfgGetAdapter(family().slot, a.number)) fillAdapterInfo(*r, info);
  return 0;
}

ArrayRecord* KyrrinArrayRecord(uint8_t adapter, uint16_t arrayId) {
  return CfgFindArray(family().slot, adapter, arrayId);
}

uint32_t KyrrinStartUtilityTask(uint8_t adapter, uint16_t arrayId, uint8_t utility, uint8_t priority) {
  const uint8_t slot = family().slot;
  const uint8_t type = KyrrinTaskTypeOfUtility(utility);
  ArrayRecord* record = KyrrinArrayRecord(adapter, arrayId);
  if (record == nullptr || type == 255) return 0;
  if (uint32_t tag = SchedFindRunningTask(type, slot, adapter, arrayId)) return tag;
  TaskSlot* task = SchedAllocTask();
  if (task == nullptr) return 0;
  task->stamp = ObjGenerationStamp();
  task->familySlot = slot;
  task->adapter = adapter;
  task->arrayNumber = arrayId;
  task->period = 0;
  task->flags = kUtilityTaskFlags;
  task->priority = priority;
  task->boundToArray = 1;
  task->reported = 1;  // the job is the engine's: its start needs no announcement
  task->state = kTaskRunning;
  task->arrayIdentity = record->identityWord;
  task->type = type;
  SvcEnterBusy();
  SchedAddTask(task);
  SvcLeaveBusy();
  return SchedFindRunningTask(type, slot, adapter, arrayId);
}

bool KyrrinReadPassThroughAnswer(QvrTransferBuffer& reply, uint8_t* answer) {
  std::memset(answer, 0, kKyrrinPassThroughAnswerBytes);
  if (!reply.Read(answer, kQvrPassThroughReplyHead)) return false;
  const uint16_t length = bytes::getU16(answer, 2);
  if (length > kQvrPassThroughDataMax) return false;  // never more than was asked for
  return reply.Read(answer + kQvrPassThroughReplyHead, length);
}

bool KyrrinCapPollDelay() {
  std::string path = QvrEventLogIniPath();
  std::string text;
  size_t begin = 0, end = 0;
  if (path.empty() || !readSettingsFile(path, text)) return false;
  // The value is looked for in the file's first kIniReadMax bytes.
  if (!findPollDelay(text.substr(0, kIniReadMax), &begin, &end)) return false;
  int minutes = 0, seconds = 0;
  std::string value = text.substr(begin, end - begin);
  // A value cut by the end of those bytes is replaced up to its own end.
  if (end == kIniReadMax) end = std::min(text.find_first_of(";\r\n", end), text.size());
  if (std::sscanf(value.c_str(), "%d min %d sec", &minutes, &seconds) < 1) return false;
  if (minutes * 60 + seconds <= kPollDelayCapSeconds) return false;
  // The logger's settings are kept while it pauses for the change.
  QVR_EngineIO_C& io = QvrEngine();
  uint32_t kept = 0;
  io.request();
  if (io.Send(kQvrCmdLoggerSettings, 0) == 0) {
    io.reply().Get(kept);
    io.request();
    if (io.Send(kQvrCmdLoggerPause, 0) != 0) kept = 0;
  }
  text.replace(begin, end - begin, kCappedPollDelay);
  bool rewritten = replaceFile(path, text);
  if (rewritten && (kept & kQvrLoggerRunning) != 0) engineSend(kQvrCmdLoggerResume, 0);
  return rewritten;
}

void KyrrinReset() {
  FamilyState& f = family();
  f = FamilyState{};
  KyrrinResetAdapterNames();
}
