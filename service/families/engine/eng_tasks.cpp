#include "eng_tasks.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_jobs.h"
#include "event_bus.h"
#include "family_table.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_event_record.h"

namespace {

constexpr uint16_t kEventClassJobEnd = 10;
constexpr uint16_t kEventClassJob = 8;
constexpr uint16_t kJobEndCode = 42;
constexpr uint8_t kLevelWarning = 2;
constexpr uint8_t kLevelInformational = 3;
constexpr uint32_t kMsgJobEnded = 34;
constexpr uint32_t kOwnTaskFlags = kTaskRunNow | kTaskCalendar;  // 0x840
constexpr uint32_t kNoJobEndFlags = kTaskPeriodic | kTaskRunNow;
constexpr uint32_t kArrayMissing = 0xc0028;

// What a refused command of a task type announces.
struct Refusal {
  uint32_t message;          // with the task's flag 0x800 clear
  uint32_t messageRunNow;    // with it set (0: the same)
  bool named;                // the array's name (or the adapter's) is the text
};

std::unique_ptr<FamilyCommandPacket> packetFor(const TaskSlot& t, uint16_t code) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = code;
  p->slot = t.familySlot;
  p->adapter = t.adapter;
  p->taskRef = EngTaskRef(&t);
  p->requester = t.requester;
  p->argument2 = t.priority;
  return p;
}

// The packet of a job on the task's array: array id, the array's identity
// and the job arguments the task carries.
std::unique_ptr<FamilyCommandPacket> arrayPacket(TaskSlot& t, uint16_t code) {
  auto p = packetFor(t, code);
  p->requestBlock[0] = static_cast<uint8_t>(t.arrayNumber);
  std::memcpy(p->arguments, JobArgumentsOf(&t), kJobArgumentBytes);
  const ArrayRecord* a = CfgFindArray(t.familySlot, t.adapter, t.arrayNumber);
  if (a != nullptr) std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kDeviceIdentity, &a->identity, 52);
  return p;
}

// A refused job: the job-end announcement (unless periodic or run now), the
// task finished, then the job event.
void refused(TaskSlot* t, const Refusal& r, uint32_t status, bool withAdapter) {
  EngJobEvent e(kEventClassJobEnd, *t, kLevelWarning,
                (t->flags & kTaskRunNow) != 0 && r.messageRunNow != 0 ? r.messageRunNow : r.message);
  if (r.named) EvtAddTextParameter(&e.event, EngTaskName(*t).c_str());
  if (!withAdapter) e.detail.adapter = 0;
  e.detail.eventCode = kJobEndCode;
  if ((t->flags & kNoJobEndFlags) == 0) EngAnnounceJobEnd(*t);
  t->result = static_cast<uint8_t>(status);
  SchedFinishTask(t);
  e.publish();
}

// Sends the command; an accepted one leaves the task running and marked.
uint32_t start(TaskSlot* t, FamilyCommandPacket& p, const Refusal& r, bool withAdapter = false) {
  FamilyCommand(&p);
  if (p.status == kFamilyOk) {
    t->result = 0;
    t->mark = 1;
    return 0;
  }
  refused(t, r, p.status, withAdapter);
  return p.status;
}

const char* deviceJobName(const TaskSlot& t, char* out, size_t size) {
  const uint8_t* a = JobArgumentsOf(const_cast<TaskSlot*>(&t)) + jobargs::kDeviceAddress;
  std::snprintf(out, size, "channel %u target %u LUN %u", a[1], a[2], a[3]);
  return out;
}

const char* arrayName(const TaskSlot& t) {
  const ArrayRecord* a = CfgFindArray(t.familySlot, t.adapter, t.arrayNumber);
  return a != nullptr ? a->name : "UNKNOWN";
}

}  // namespace

bool EngReservationPasses(const ArrayRecord& array, uint32_t requester) {
  return array.reservedFor == 0 || array.reservedFor == requester;
}

std::string EngTaskName(const TaskSlot& t) {
  char buf[48];
  switch (t.type) {
    case 15: {
      const AdapterRecord* ad = CfgGetAdapter(t.familySlot, t.adapter);
      return ad != nullptr ? ad->name : "UNKNOWN";
    }
    case 16:
    case 17:
      return deviceJobName(t, buf, sizeof buf);
    default:
      return arrayName(t);
  }
}

EngJobEvent::EngJobEvent(uint16_t eventClass, const TaskSlot& t, uint8_t level, uint32_t message)
    : event{}, detail{} {
  event.eventType = eventClass;
  event.subKind = t.type;
  event.severity = level;
  event.postFlag = 1;
  EvtSetServiceSource(&event);
  event.messageNumber = message;
  detail.familySlot = t.familySlot;
  detail.adapter = t.adapter;
  detail.array = static_cast<uint8_t>(t.arrayNumber);
  detail.eventCode = static_cast<uint16_t>(message);
  detail.detailWord = t.tag;
}

void EngJobEvent::publish() const { EventBusPublish(event, &detail); }

void EngAnnounceJob(const TaskSlot& t, uint32_t message, const char* text, const char* text2) {
  EngJobEvent e(kEventClassJob, t, kLevelInformational, message);
  if (text != nullptr) EvtAddTextParameter(&e.event, text);
  if (text2 != nullptr) EvtAddTextParameter(&e.event, text2);
  e.publish();
}

void EngAnnounceJobEnd(const TaskSlot& t) { EngAnnounceJob(t, kMsgJobEnded, EngTaskName(t).c_str()); }

uint32_t EngRunRebuildTask(TaskSlot* t) {
  auto p = arrayPacket(*t, CMD_RECREATE_DRIVE);
  p->requestBlock[2] = JobArgumentsOf(t)[jobargs::kMember];
  p->requestBlock[3] = static_cast<uint8_t>(t->flags >> 8);
  return start(t, *p, {56, 79, true}, true);
}

uint32_t EngRunTaskType2(TaskSlot*) { return 0; }

uint32_t EngRunZeroTask(TaskSlot* t) {
  auto p = arrayPacket(*t, CMD_ZERO_ARRAY);
  p->argument1 = JobArgumentsOf(t)[jobargs::kZeroArgument];
  return start(t, *p, {55, 0, true});
}

// Types 4 and 5 end themselves: a periodic one waits for its next run.
uint32_t EngEndTaskType4(TaskSlot* t) {
  t->result = 8;
  if ((t->flags & kTaskPeriodic) != 0) t->state = kTaskWaiting;
  else SchedFreeTask(t);
  return SaveTaskDatabase(t);
}
uint32_t EngEndTaskType5(TaskSlot* t) { return EngEndTaskType4(t); }

uint32_t EngRunTaskType6(TaskSlot* t) {
  // A verify of an array with an absent member would report every stripe
  // of it: nothing is sent.
  if (CfgCountAbsentMembers(CfgFindArray(t->familySlot, t->adapter, t->arrayNumber)) != 0) {
    refused(t, {77, 76, true}, kFamilyUtilityFailed, false);
    return kFamilyUtilityFailed;
  }
  auto p = arrayPacket(*t, CMD_VERIFY_ARRAY);
  const uint8_t* args = JobArgumentsOf(t);
  p->argument1 = static_cast<uint32_t>(args[jobargs::kVerifySecond]) | static_cast<uint32_t>(args[jobargs::kVerifyFirst]) << 1;
  return start(t, *p, {57, 78, true});
}

uint32_t EngRunTestAllSparesTask(TaskSlot* t) {
  uint8_t refusing[kFamilySlotCount];
  int n = 0;
  for (uint8_t slot = 0; slot < kFamilySlotCount && slot < FamilyPresentCount(); ++slot) {
    if (CfgSlot(slot)->state != kSlotPresent) continue;
    auto p = packetFor(*t, CMD_TEST_ALL_SPARES);
    p->slot = slot;
    FamilyCommand(p.get());
    if (p->status != kFamilyOk) refusing[n++] = slot;
  }
  if (n > 0 && (t->flags & kNoJobEndFlags) == 0) EngAnnounceJobEnd(*t);
  const TaskSlot copy = *t;
  SchedFinishTask(t);
  for (int i = 0; i < n; ++i) {
    EngJobEvent e(kEventClassJobEnd, copy, kLevelWarning, 54);
    e.detail.familySlot = refusing[i];
    e.detail.adapter = 0;
    e.detail.eventCode = kJobEndCode;
    e.publish();
  }
  return 0;
}

// An add-array job carries the whole argument area of its command in the
// task; the task keeps the packet only up to its byte 21,967, so the create
// command reads nothing beyond it.
uint32_t EngRunAddArrayTask(TaskSlot* t) {
  auto p = packetFor(*t, CMD_ADD_ARRAY);
  constexpr size_t kKept = kTaskPacketBytes - packetfield::kLocation0;
  std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kLocation0, t->packet + packetfield::kLocation0, kKept);
  const uint32_t tag = t->tag;
  FamilyCommand(p.get());
  // A family that makes the array at once finishes the task itself: nothing
  // is written into a slot it gave back.
  if (t->tag != tag || t->state != kTaskRunning) return p->status;
  t->result = static_cast<uint8_t>(p->status);
  if (p->status != kFamilyOk) {
    SchedFinishTask(t);
    return p->status;
  }
  std::memcpy(t->packet + packetfield::kLocation0, reinterpret_cast<uint8_t*>(p.get()) + packetfield::kLocation0, kKept);
  t->mark = 1;
  return 0;
}

uint32_t EngRunTaskType13(TaskSlot* t) {
  const ArrayRecord* a = CfgFindArray(t->familySlot, t->adapter, t->arrayNumber);
  const Refusal r{101, 100, true};
  if (a == nullptr || !EngReservationPasses(*a, t->requester) ||
      (a->raidKind != kRaidParity && a->raidKind != kRaidStripe)) {
    refused(t, r, kFamilyNotSupported, false);
    return kFamilyNotSupported;
  }
  auto p = arrayPacket(*t, CMD_EXPAND_CAPACITY);
  std::memcpy(p->arguments, t->packet + offsetof(FamilyCommandPacket, arguments),
              kTaskPacketBytes - offsetof(FamilyCommandPacket, arguments));
  return start(t, *p, r);
}

uint32_t EngRunTaskType15(TaskSlot* t) {
  auto p = packetFor(*t, CMD_RECONDITION_BATTERY);
  return start(t, *p, {175, 0, false});
}

namespace {
uint32_t deviceJob(TaskSlot* t, uint16_t code, uint32_t message) {
  auto p = packetFor(*t, code);
  std::memcpy(p->arguments, JobArgumentsOf(t), kJobArgumentBytes);
  p->deviceAddress = bytes::getU32(t, kTaskDeviceWordOffset);
  return start(t, *p, {message, 0, false});
}
}  // namespace

uint32_t EngRunTaskType16(TaskSlot* t) { return deviceJob(t, CMD_SCRUB_DEVICE, 176); }
uint32_t EngRunTaskType17(TaskSlot* t) { return deviceJob(t, CMD_HL_FORMAT_DEVICE, 177); }

void EngRegisterTaskRunFunctions() {
  struct Binding {
    uint8_t type;
    TaskRunFn run;
  };
  static const Binding kBindings[] = {
      {1, EngRunRebuildTask}, {2, EngRunTaskType2},   {3, EngRunZeroTask},   {4, EngEndTaskType4},
      {5, EngEndTaskType5},   {6, EngRunTaskType6},   {7, EngRunTestAllSparesTask}, {9, EngRunAddArrayTask},
      {13, EngRunTaskType13}, {15, EngRunTaskType15}, {16, EngRunTaskType16}, {17, EngRunTaskType17},
  };
  for (const Binding& b : kBindings) SchedSetEngineRunFunction(b.type, b.run);
}

namespace {
TaskSlot* prepareArrayTask(uint8_t type, uint8_t slot, uint16_t arrayId, ArrayRecord** array) {
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return nullptr;
  t->stamp = ObjGenerationStamp();
  t->type = type;
  t->familySlot = slot;
  t->arrayNumber = arrayId;
  // The array is looked up on every adapter of the slot.
  ArrayRecord* a = nullptr;
  for (uint8_t ad = 0; ad < kAdaptersPerSlot && a == nullptr; ++ad) a = CfgFindArray(slot, ad, arrayId);
  if (a == nullptr) {
    SchedFreeTask(t);
    return nullptr;
  }
  t->adapter = a->adapter;
  t->flags = kOwnTaskFlags;
  t->priority = a->priority != 0 ? a->priority : Settings().recreatePriority;
  t->boundToArray = 1;
  t->arrayIdentity = a->identityWord;
  bytes::putU16(JobArgumentsOf(t), jobargs::kArrayId, arrayId);
  *array = a;
  return t;
}
}  // namespace

void EngMakeArrayTask(uint8_t type, uint8_t slot, uint16_t arrayId, uint8_t fix) {
  ArrayRecord* a = nullptr;
  TaskSlot* t = prepareArrayTask(type, slot, arrayId, &a);
  if (t == nullptr) return;
  uint8_t* args = JobArgumentsOf(t);
  if (type == 1) {
    args[jobargs::kRebuildEnable] = 1;
    int member = -1;
    for (size_t i = 0; i < a->memberCount && i < a->members.size(); ++i)
      if (a->members[i].state == kMemberMissing || a->members[i].state == kMemberFailed) member = static_cast<int>(i);
    for (size_t i = 0; member < 0 && i < a->members.size(); ++i)
      if (a->members[i].rebuilding == 0) member = static_cast<int>(i);
    args[jobargs::kMember] = static_cast<uint8_t>(member < 0 ? 0 : member);
  }
  if (type == 6) {
    t->verifyFlag = fix;
    args[jobargs::kVerifySecond] = fix;
  }
  SchedAddTask(t);
}

TaskSlot* EngKeepUtilityTask(uint8_t slot, const ArrayRecord& a, uint8_t type) {
  if (type == 0) return nullptr;
  if (const uint32_t tag = SchedFindRunningTask(type, slot, a.adapter, a.arrayId)) return SchedFindTaskByTag(tag);
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return nullptr;
  t->type = type;
  t->familySlot = slot;
  t->adapter = a.adapter;
  t->arrayNumber = a.arrayId;
  t->flags = kOwnTaskFlags;
  t->priority = a.priority != 0 ? a.priority : Settings().recreatePriority;
  t->boundToArray = 1;
  t->arrayIdentity = a.identityWord;
  t->stamp = ObjGenerationStamp();
  t->mark = 1;
  t->state = kTaskRunning;
  bytes::putU16(JobArgumentsOf(t), jobargs::kArrayId, a.arrayId);
  return t;
}

bool EngFinishUtilityTask(uint8_t slot, const ArrayRecord& a, uint8_t type) {
  TaskSlot* t = SchedFindTaskByTag(SchedFindRunningTask(type, slot, a.adapter, a.arrayId));
  if (t == nullptr) return false;
  SchedFinishTask(t);
  return true;
}

uint32_t EngMakeRebuildTask(uint8_t slot, uint16_t arrayId, uint8_t member) {
  if (SchedUsedCount() >= kTaskSlotCount) return kFamilyNotSupported;
  ArrayRecord* a = nullptr;
  TaskSlot* t = prepareArrayTask(1, slot, arrayId, &a);
  if (t == nullptr) return kArrayMissing;
  uint8_t* args = JobArgumentsOf(t);
  args[jobargs::kMember] = member;
  args[jobargs::kRebuildEnable] = 1;
  return SchedAddTask(t) == 0 ? 0u : static_cast<uint32_t>(kFamilyNotSupported);
}
