/*
 * Carries out the engine operations of the service: a handler takes an operation block, checks it,
 * turns it into a scheduler task or a family command packet and leaves the result in the block's
 * status. EngineOperationTable lays these handlers over the builtin ones by operation code, and
 * EngServiceStart installs the table. A submitted job gets a tag that is written into the block,
 * and the later task operations find the job by that tag. The stamp ties a request to one
 * generation of the objects: handlers that check it refuse a block with another stamp, unless it
 * carries kAnyStamp.
 */
#include "eng_operations.h"

#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_driver.h"
#include "eng_jobs.h"
#include "eng_publication.h"
#include "eng_tasks.h"
#include "event_bus.h"
#include "family_table.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_event_record.h"
#include "service_status.h"

namespace {

namespace st = svcstatus;
namespace op = opstatus;
using Packet = std::unique_ptr<FamilyCommandPacket>;

// These numbers arrive in the type field of a job description and are stored unchanged in the task
// slot.
constexpr uint8_t kTaskTypeRebuild = 1;
constexpr uint8_t kTaskTypeZero = 3;
constexpr uint8_t kTaskTypeVerify = 6;
constexpr uint8_t kTaskTypeSpares = 7;
constexpr uint8_t kTaskTypeAddArray = 9;
constexpr uint8_t kTaskTypeExpand = 13;
constexpr uint8_t kTaskTypeBattery = 15;
constexpr uint8_t kTaskTypeScrub = 16;
constexpr uint8_t kTaskTypeFormat = 17;
// The flag byte (second byte of the task flags) bit that submits a job
// without announcement: the scheduler's run-now flag.
constexpr uint8_t kFlagByteQuiet = 0x08;
constexpr uint32_t kMsgJobScheduled = 32;
constexpr uint32_t kMsgPriorityChanged = 35;
constexpr uint8_t kFamilyIdApi = 9;
constexpr uint8_t kFamilyIdEngineProcess = 11;
// Counts the terminator, so a name has 32 usable bytes.
constexpr size_t kAliasBytes = 33;
// The request block starts at packet offset 40 and the argument area at 380, so 340 bytes fill
// exactly the space between them.
constexpr size_t kPassThroughBytes = 340;

// ---- helpers --------------------------------------------------------------

bool stale(const EngineOperationBlock* b) { return b->stamp != st::kAnyStamp && b->stamp != ObjGenerationStamp(); }
// A task is compared with the stamp it took when it was submitted, not with the current
// generation. A client that still holds the stamp of that time can therefore reach its job after
// the generation has moved on.
bool staleTask(const EngineOperationBlock* b, const TaskSlot& t) {
  return b->stamp != st::kAnyStamp && b->stamp != t.stamp;
}

// A failure keeps the family's own number and gets the kFamilyFailure bits added, so a client can
// tell it from a status of the service. Zero becomes kOk and gets no such bits.
uint32_t mapped(uint32_t familyStatus) { return familyStatus == 0 ? st::kOk : familyStatus | op::kFamilyFailure; }

// The cast is unchecked: the caller has to name the type that belongs to its operation, and has to
// test for null unless passes(b, true) has already done so.
template <typename T>
T* argumentOf(const EngineOperationBlock* b) {
  return static_cast<T*>(EngArgument(b->argumentRef));
}

// The caller owns the packet, and it is freed when the handler returns. Slot and adapter come from
// the block; builders whose target lies elsewhere overwrite them afterwards.
Packet packetFor(const EngineOperationBlock* b, uint16_t code) {
  auto p = std::make_unique<FamilyCommandPacket>();
  p->code = code;
  p->slot = b->familySlot;
  p->adapter = b->adapter;
  p->requester = b->requester;
  return p;
}

// An array command: the array id at 40 and the array's identity at 302.
Packet arrayPacket(const EngineOperationBlock* b, uint16_t code, const ArrayRecord& a) {
  Packet p = packetFor(b, code);
  p->requestBlock[0] = static_cast<uint8_t>(a.arrayId);
  std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kDeviceIdentity, &a.identity, sizeof a.identity);
  return p;
}

uint32_t send(FamilyCommandPacket& p) {
  FamilyCommand(&p);
  return p.status;
}
void sendMapped(EngineOperationBlock* b, FamilyCommandPacket& p) { b->status = mapped(send(p)); }

ArrayRecord* arrayOf(const EngineOperationBlock* b) { return CfgFindArray(b->familySlot, b->adapter, b->arrayId); }

DeviceRecord* deviceAt(const EngDeviceAddress& d) { return EngDeviceRecord(d.slot, d.adapter, d.channel, d.target, d.lun); }

// A device command: the device's address in the location bytes and its
// whole record in the argument area.
Packet devicePacket(const EngineOperationBlock* b, uint16_t code, const EngDeviceAddress& a, const DeviceRecord* d) {
  // The address decides slot and adapter here, not the block. The array id does come from the
  // block, so a handler that works it out itself, as downDrive does, must store it there before
  // calling.
  Packet p = packetFor(b, code);
  p->slot = a.slot;
  p->adapter = a.adapter;
  p->requestBlock[0] = static_cast<uint8_t>(b->arrayId);
  p->requestBlock[1] = a.channel;
  p->requestBlock[2] = a.target;
  p->requestBlock[3] = a.lun;
  // Without a device record the packet still carries the address, but its identity and argument
  // area stay as packetFor left them.
  if (d != nullptr) {
    std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + packetfield::kDeviceIdentity, d->bytes + devfield::kIdentity, 52);
    std::memcpy(p->arguments, d->bytes, sizeof d->bytes);
  }
  return p;
}

// The checks most operations open with: an argument where one is needed,
// then a current stamp. False, with the status set, when one fails.
bool passes(EngineOperationBlock* b, bool needsArgument) {
  if (needsArgument && EngArgument(b->argumentRef) == nullptr) {
    b->status = op::kNoArgument;
    return false;
  }
  if (stale(b)) {
    b->status = st::kStaleStamp;
    return false;
  }
  return true;
}

void refuse(EngineOperationBlock* b) { b->status = st::kBadParameter; }
void nothing(EngineOperationBlock* b) { b->status = st::kOk; }

// ---- job submission (1, 9) ------------------------------------------------

bool hasMemberInState(const ArrayRecord& a, uint8_t state) {
  for (const MemberEntry& m : a.members)
    if (m.state == state) return true;
  return false;
}

// A volume is allowed only by its sub-kind: sub-kind 5 passes, sub-kind 1 is refused. The other
// three kinds pass whatever their sub-kind is.
bool zeroKindAllowed(const ArrayRecord& a) {
  if (a.raidKind == kRaidMirror || a.raidKind == 5 || a.raidKind == kRaidMirrorStripe) return true;
  return a.raidKind == kRaidVolume && (a.subKind == 2 || a.subKind == 5 || a.subKind == 8);
}

// Searches every present family slot, not just the one the job is for. One entry in state 1 is
// enough.
bool spareAnywhere() {
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    for (uint8_t a = 0; a < s->adapterCount && a < kAdaptersPerSlot; ++a) {
      const AdapterRecord* ad = CfgGetAdapter(slot, a);
      for (uint8_t i = 0; ad != nullptr && i < ad->spareCount && i < kMaxSpareEntries; ++i)
        if (ad->spares[i].state == 1) return true;
    }
  }
  return false;
}

// Type checks and arguments of a new job; 0 or the status that refuses it.
uint32_t prepareJob(const EngineOperationBlock* b, const JobDescription& job, TaskSlot* t, ArrayRecord** arrayOut) {
  // Fills only the argument area, the device word and the array binding of the task; the
  // scheduling fields follow in copyScheduling. The caller gives the task back when a status other
  // than kOk is returned.
  uint8_t* args = JobArgumentsOf(t);
  const uint16_t arrayId = bytes::getU16(job.arguments, jobargs::kArrayId);
  const uint8_t flagByte = static_cast<uint8_t>(job.flags >> 8);
  // Looked up for every job type, also for those without an array, so the result may be null and
  // each case that needs an array tests it.
  ArrayRecord* a = CfgFindArray(b->familySlot, b->adapter, arrayId);
  *arrayOut = a;
  switch (job.type) {
    case kTaskTypeRebuild:
      // A rebuild needs a degraded array, as the family's own check says.
      if (a == nullptr || a->state != kArrayDegraded || !EngReservationPasses(*a, b->requester) ||
          !CfgArrayTypeMatches(a, kRaidMirror))
        return st::kBadParameter;
      std::memcpy(args, job.arguments, kJobArgumentBytes);
      // The size test keeps a member index outside the list from being used as a subscript. A
      // member that is already rebuilding refuses a second rebuild.
      if (args[jobargs::kMember] < a->members.size() && a->members[args[jobargs::kMember]].rebuilding != 0)
        return st::kBadParameter;
      t->boundToArray = 1;
      break;
    case kTaskTypeZero:
      if (a == nullptr || !EngReservationPasses(*a, b->requester) || hasMemberInState(*a, kMemberSpare) ||
          !zeroKindAllowed(*a))
        return st::kBadParameter;
      // Only the array id and one argument byte are taken over. The array's identity goes straight
      // into the stored packet, so the task carries it from here on.
      bytes::putU16(args, jobargs::kArrayId, arrayId);
      args[jobargs::kZeroArgument] = job.arguments[jobargs::kZeroArgument];
      std::memcpy(t->packet + packetfield::kDeviceIdentity, &a->identity, sizeof a->identity);
      t->boundToArray = 1;
      break;
    case kTaskTypeVerify:
      if (a == nullptr || a->state == kArrayDegraded) return st::kBadParameter;
      // Flags 0x0800 give the flag byte 0x08, a job that runs now. Only then are the reservation
      // and the RAID kind checked here; a job for later passes with any array that is not
      // degraded.
      if ((flagByte & kFlagByteQuiet) != 0 &&
          (!EngReservationPasses(*a, b->requester) || (a->raidKind != kRaidParity && a->raidKind != kRaidParityStripe)))
        return st::kBadParameter;
      std::memcpy(args, job.arguments, 4);
      t->boundToArray = 1;
      break;
    case kTaskTypeSpares:
      // Missing spares refuse only a job that is to run now, while one set for later is accepted
      // without any.
      if ((flagByte & kFlagByteQuiet) != 0 && !spareAnywhere()) return op::kNoSpares;
      break;
    case kTaskTypeAddArray: {
      // The creation data behind the description becomes the argument
      // area of the job's command.
      if (job.descriptionBytes < sizeof(AddArrayJobDescription)) return st::kBadParameter;
      const auto& add = reinterpret_cast<const AddArrayJobDescription&>(job);
      std::memcpy(args, &add.create, sizeof add.create);
      break;
    }
    case kTaskTypeExpand:
      if (a == nullptr) return st::kBadParameter;
      std::memcpy(args, job.arguments, kJobArgumentBytes);
      t->boundToArray = 1;
      break;
    case kTaskTypeScrub:
    case kTaskTypeFormat: {
      // Eight bytes take in the device address at 2 to 5 and the device argument at 6.
      std::memcpy(args, job.arguments, 8);
      const uint8_t* d = args + jobargs::kDeviceAddress;
      // Adapter 1, channel 0, target 3 and LUN 0 give 0x01030000. The scheduler tells device jobs
      // apart by this word, so it must be in the slot before the task is added.
      bytes::putU32(t, kTaskDeviceWordOffset, JobDeviceWord(d[0], d[1], d[2], d[3]));
      break;
    }
    // Other types, such as the battery job, pass without a check, and their arguments are not
    // copied.
    default:
      break;
  }
  return st::kOk;
}

// Expand jobs carry the device records of their new members: member count
// at argument byte 2, u32 member handles from byte 4.
uint32_t addExpandMembers(const EngineOperationBlock* b, TaskSlot* t) {
  Packet p = packetFor(b, CMD_VALIDATE_MORPH_PARAMETERS);
  p->taskRef = EngTaskRef(t);
  send(*p);
  uint8_t* args = JobArgumentsOf(t);
  const uint8_t count = args[2];
  constexpr size_t kFirstRecord = kJobArgumentBytes;
  // The records follow the 68 argument bytes, 256 bytes apart, so kRoom is the number of whole
  // records that fit before the stored packet ends.
  constexpr size_t kRoom = (kTaskPacketBytes - offsetof(FamilyCommandPacket, arguments) - kFirstRecord) / 256;
  for (uint8_t i = 0; i < count; ++i) {
    // The handle of member 2 is read at 4 + 8 = 12, and its record goes to 68 + 512 = 580 in the
    // argument area.
    const uint32_t handle = bytes::getU32(args, 4 + 4u * i);
    const DeviceRecord* d = EngDeviceOfObject(handle);
    // A handle that names no device and a member beyond the room end with the same status. Records
    // already copied do not matter then, because submit gives the task back.
    if (d == nullptr || i >= kRoom) return op::kNotADevice;
    std::memcpy(args + kFirstRecord + 256u * i, d->bytes, sizeof d->bytes);
  }
  return st::kOk;
}

void copyScheduling(const EngineOperationBlock* b, const JobDescription& job, TaskSlot* t, ArrayRecord* a) {
  t->requester = b->requester;
  t->requester2 = b->requester2;
  t->submission = b->submission;
  t->familySlot = b->familySlot;
  t->adapter = b->adapter;
  t->type = job.type;
  t->arrayNumber = bytes::getU16(job.arguments, jobargs::kArrayId);
  t->period = job.period;
  t->flags = job.flags;
  t->weekday = job.weekday;
  t->monthDay = job.monthDay;
  t->calendarTime = job.calendarTime;
  t->priority = job.priority;
  // These types leave the array's priority alone. The array id was looked up for them too, so a
  // device job whose id bytes happen to match an array would otherwise change the priority of an
  // array it does not work on.
  const bool ownPriority = job.type == kTaskTypeSpares || job.type == kTaskTypeBattery ||
                           job.type == kTaskTypeScrub || job.type == kTaskTypeFormat;
  if (a != nullptr && !ownPriority) a->priority = job.priority;
}

// Takes a copy of the task, because the slot may already be free by now. Type and tag are added
// for every job, and the name follows only for the four types below.
void announceScheduled(const TaskSlot& t) {
  EngJobEvent e(8, t, 3, kMsgJobScheduled);
  EvtAddParameter(&e.event, kParamUnsigned, t.type);
  EvtAddParameter(&e.event, kParamUnsigned, t.tag);
  const bool named = t.type == kTaskTypeRebuild || t.type == kTaskTypeVerify || t.type == kTaskTypeExpand ||
                     t.type == kTaskTypeBattery;
  if (named) EvtAddTextParameter(&e.event, EngTaskName(t).c_str());
  e.publish();
}

// Gives a task back unless the scheduler already did.
void giveBack(TaskSlot* t, uint32_t tag) {
  // The tag shows whether the slot still belongs to this job: once the scheduler has freed it and
  // handed it out again, the slot carries another tag, and freeing it would hit a foreign job.
  if (t->state != kTaskFree && t->tag == tag) SchedFreeTask(t);
}

// Runs in a fixed order: check the block, take a slot, fill the arguments, copy the scheduling,
// ask the family if `validate` is set, and add the task. Every failure after the allocation goes
// through giveBack, or the slot would stay taken.
void submit(EngineOperationBlock* b, bool validate) {
  const auto* job = argumentOf<const JobDescription>(b);
  if (job == nullptr) {
    b->status = op::kNoArgument;
    return;
  }
  // A spares job is accepted with an old stamp; the other types need a current one.
  if (job->type != kTaskTypeSpares && stale(b)) {
    b->status = st::kStaleStamp;
    return;
  }
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) {
    b->status = op::kNoTaskSlot;
    return;
  }
  // Kept apart from the slot, because the slot may be freed and reused before giveBack needs the
  // tag.
  const uint32_t tag = t->tag;
  // This is the stamp that staleTask later compares with the blocks that ask about this job.
  t->stamp = ObjGenerationStamp();
  t->adapter = b->adapter;
  t->boundToArray = 0;
  t->type = job->type;
  ArrayRecord* a = nullptr;
  uint32_t status = prepareJob(b, *job, t, &a);
  if (status == st::kOk && job->type == kTaskTypeExpand) status = addExpandMembers(b, t);
  if (status != st::kOk) {
    giveBack(t, tag);
    b->status = status;
    return;
  }
  copyScheduling(b, *job, t, a);
  // The validation packet carries only a reference to the task, slot index + 1. Arguments and
  // scheduling therefore have to be in the slot before it is sent.
  if (validate) {
    Packet p = packetFor(b, CMD_VALIDATE_PARAMETERS);
    p->taskRef = EngTaskRef(t);
    if (send(*p) != kFamilyOk) {
      giveBack(t, tag);
      b->status = mapped(p->status);
      return;
    }
  }
  b->taskTag = tag;
  const TaskSlot copy = *t;  // the scheduler may run and free it at once
  // From here on the slot may belong to another job, so the code below uses the copy or goes
  // through giveBack.
  status = SchedAddTask(t);
  if (status != st::kOk) {
    giveBack(t, tag);
    b->status = status;
    return;
  }
  if ((static_cast<uint8_t>(job->flags >> 8) & kFlagByteQuiet) == 0) announceScheduled(copy);
  b->status = st::kOk;
}

void submitJob(EngineOperationBlock* b) { submit(b, true); }
void submitJobList(EngineOperationBlock* b) { submit(b, false); }

// ---- tasks (3, 4, 5, 22) --------------------------------------------------

// A command on a task's utility names the object it runs on by its
// identity at 42 (the array's; a device job's drive), its priority at 96.
constexpr size_t kUtilityIdentityAt = 42;
constexpr size_t kUtilityPriorityAt = 96;

// Slot and adapter come from the task, since the block names the job only by its tag.
Packet utilityPacket(const EngineOperationBlock* b, uint16_t code, const TaskSlot& t) {
  Packet p = packetFor(b, code);
  p->slot = t.familySlot;
  p->adapter = t.adapter;
  p->taskRef = EngTaskRef(&t);
  p->requestBlock[0] = static_cast<uint8_t>(t.arrayNumber);
  DeviceIdentity id{};
  // A job bound to an array is named by the array's identity. Otherwise argument bytes 2 to 5 give
  // adapter, channel, target and LUN of the drive; if no record is found there, the identity stays
  // empty.
  if (const ArrayRecord* a = t.boundToArray == 1 ? CfgFindArray(t.familySlot, t.adapter, t.arrayNumber) : nullptr) {
    id = a->identity;
  } else {
    const uint8_t* d = t.packet + offsetof(FamilyCommandPacket, arguments) + jobargs::kDeviceAddress;
    if (const DeviceRecord* r = EngDeviceRecord(t.familySlot, d[0], d[1], d[2], d[3]))
      std::memcpy(&id, r->bytes + devfield::kIdentity, sizeof id);
  }
  // Offset 42 is the third byte of the request block, which starts at 40. The identity thus covers
  // the bytes where device commands keep target and LUN, and writing those afterwards would damage
  // it.
  std::memcpy(reinterpret_cast<uint8_t*>(p.get()) + kUtilityIdentityAt, &id, sizeof id);
  return p;
}

// A smaller number means a higher priority. Any value other than these three is announced with an
// empty word.
const char* priorityWord(uint8_t priority) {
  switch (priority) {
    case 8: return "HIGH";
    case 32: return "MEDIUM";
    case 64: return "LOW";
    default: return "";
  }
}

uint32_t priorityMessage(uint8_t type) {
  switch (type) {
    case kTaskTypeRebuild: return 65;
    case kTaskTypeZero: return 174;
    case kTaskTypeVerify: return 64;
    case kTaskTypeExpand: return 163;
    default: return kMsgPriorityChanged;
  }
}

bool unboundTypeMayChange(uint8_t type) {
  return type == kTaskTypeBattery || type == kTaskTypeScrub || type == kTaskTypeFormat;
}

// A waiting job is changed only in its slot and in the task database. For a running one the
// controller is asked first, and its refusal leaves the stored priority as it was.
void changePriority(EngineOperationBlock* b) {
  const auto* arg = argumentOf<const uint8_t>(b);
  if (arg == nullptr) {
    b->status = op::kNoArgument;
    return;
  }
  TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  if (t == nullptr) {
    b->status = op::kNoTask;
    return;
  }
  if (staleTask(b, *t)) {
    b->status = st::kStaleStamp;
    return;
  }
  // The priority is the fifth byte of the argument; the four bytes before it are not looked at
  // here.
  const uint8_t priority = arg[4];
  const bool running = t->state == kTaskRunning;
  // A running job can be changed if it is bound to an array or is of one of the three unbound
  // types. A job that is still waiting passes whatever its type.
  if (running && t->boundToArray != 1 && !unboundTypeMayChange(t->type)) {
    b->status = op::kRunningUnbound;
    return;
  }
  if (running) {
    Packet p = utilityPacket(b, CMD_CHANGE_PRIORITY, *t);
    reinterpret_cast<uint8_t*>(p.get())[kUtilityPriorityAt] = priority;
    p->argument2 = priority;
    if (send(*p) != kFamilyOk) {
      b->status = mapped(p->status);
      return;
    }
  }
  t->priority = priority;
  SaveTaskDatabase(t);
  const uint8_t family = CfgSlot(t->familySlot) != nullptr ? CfgSlot(t->familySlot)->familyId : 0;
  // A running job of these two families is changed without an announcement from here; a waiting
  // job of the same families is announced.
  if (!(running && (family == kFamilyIdApi || family == kFamilyIdEngineProcess)))
    EngAnnounceJob(*t, priorityMessage(t->type), EngTaskName(*t).c_str(), priorityWord(priority));
  b->status = st::kOk;
}

// Only a job that is not running can be deleted; a running one has to be ended through abortTask.
// The block's stamp is not checked.
void deleteTask(EngineOperationBlock* b) {
  TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  if (t == nullptr) {
    b->status = op::kNoSuchTask;
    return;
  }
  if (t->state == kTaskRunning) {
    b->status = st::kBadParameter;
    return;
  }
  // The job goes only with the file: a database that cannot be rewritten
  // keeps it in memory too, and nothing is announced.
  const TaskSlot kept = *t;
  // The announcement comes after the deletion, when the slot may no longer hold the job, and
  // therefore uses the copy.
  b->status = SchedDeleteTask(t);
  if (b->status == st::kOk) EngAnnounceJobEnd(kept);
}

// The counterpart of deleteTask: it takes running jobs only and asks the controller to stop the
// utility. The task slot itself is not changed here.
void abortTask(EngineOperationBlock* b) {
  TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  if (t == nullptr) {
    b->status = op::kNoTask;
  } else if (t->state != kTaskRunning) {
    b->status = st::kBadParameter;
  } else if (staleTask(b, *t)) {
    b->status = st::kStaleStamp;
  } else {
    Packet p = utilityPacket(b, CMD_ABORT_UTILITY, *t);
    sendMapped(b, *p);
  }
}

void percentComplete(EngineOperationBlock* b) {
  TaskSlot* t = SchedFindTaskByTag(b->taskTag);
  if (t == nullptr || t->state != kTaskRunning) {
    b->status = op::kNoTask;
    return;
  }
  if (staleTask(b, *t)) {
    b->status = st::kStaleStamp;
    return;
  }
  Packet p = utilityPacket(b, CMD_GET_PERCENT_COMPLETE, *t);
  sendMapped(b, *p);
  auto* out = argumentOf<uint32_t>(b);
  // The percentage is written only after success, so on failure the caller's word keeps its old
  // value. Without an argument the operation still succeeds and reports nothing.
  if (b->status == st::kOk && out != nullptr) *out = p->argument1;
}

// ---- arrays (11, 12, 13, 19, 26) --------------------------------------------

// Runs an array command after the stamp check; a missing array is a bad
// parameter.
void arrayCommand(EngineOperationBlock* b, uint16_t code) {
  if (!passes(b, false)) return;
  const ArrayRecord* a = arrayOf(b);
  if (a == nullptr) {
    b->status = st::kBadParameter;
    return;
  }
  Packet p = arrayPacket(b, code, *a);
  sendMapped(b, *p);
}

void deleteArray(EngineOperationBlock* b) {
  if (!passes(b, false)) return;
  const ArrayRecord* a = arrayOf(b);
  // Unless asked not to, an array reserved by another requester, or one a
  // utility is running on, is not deleted.
  if (a == nullptr || (b->flagWord == 0 && (!EngReservationPasses(*a, b->requester) || a->busy == 1))) {
    b->status = st::kBadParameter;
    return;
  }
  Packet p = arrayPacket(b, CMD_DELETE_ARRAY, *a);
  sendMapped(b, *p);
}

void arrayChange(EngineOperationBlock* b) { arrayCommand(b, CMD_ARRAY_CHANGE_18); }

void changeAlias(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  const auto* name = argumentOf<const char>(b);
  const ArrayRecord* a = arrayOf(b);
  if (a == nullptr) {
    b->status = st::kBadParameter;
    return;
  }
  Packet p = arrayPacket(b, CMD_CHANGE_ALIAS, *a);
  // At most 32 bytes are copied, and strnlen stops there even when the client sends no terminator.
  // None is written either: the end of the name rests on the zero bytes of the fresh packet.
  std::memcpy(p->arguments, name, strnlen(name, kAliasBytes - 1));
  sendMapped(b, *p);
}

// Every array of the slot is sent its unit number (CMD_CHANGE_ARRAY_UNIT_
// NUMBER names it by its array slot): the array asked for its new one, the
// others the one they hold; the last one sent asks for the announcement.
void changeUnitNumbers(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  const auto* unit = argumentOf<const uint8_t>(b);
  const FamilySlotRecord* s = CfgSlot(b->familySlot);
  // Finds the last slot in use first, because free slots may follow it. With four slots of which 2
  // and 3 are free, the result is 1; marking slot 3 instead would send no packet with the
  // announcement request.
  uint32_t last = s->arrayCount;
  for (uint32_t i = 0; i < s->arrayCount; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(b->familySlot, i);
    if (a != nullptr && a->inUse != 0) last = i;
  }
  b->status = st::kOk;
  // Stops at the first failure. Arrays before it have been sent their numbers by then, and the
  // announcement is not asked for.
  for (uint32_t i = 0; i < s->arrayCount && b->status == st::kOk; ++i) {
    const ArrayRecord* a = CfgGetArraySlot(b->familySlot, i);
    if (a == nullptr || a->inUse == 0) continue;
    const bool asked = a->adapter == b->adapter && a->arrayId == b->arrayId;
    Packet p = arrayPacket(b, CMD_CHANGE_ARRAY_UNIT_NUMBER, *a);
    p->adapter = a->adapter;
    // Replaces the array id that arrayPacket put here, since this command goes by the array slot.
    p->requestBlock[0] = static_cast<uint8_t>(i);
    p->requestBlock[2] = asked ? *unit : a->unitNumber;
    p->requestBlock[3] = i == last ? 1 : 0;
    p->argument2 = 0;
    sendMapped(b, *p);
  }
}

void downDrive(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  const auto* at = argumentOf<const EngDeviceAddress>(b);
  const DeviceRecord* d = deviceAt(*at);
  ArrayRecord* arrays[1] = {};
  // The list has room for one entry, so only the first array of the device is checked. The tests
  // below read that entry only when the count was above zero.
  const bool member = d != nullptr && CfgListArraysOfDevice(at->slot, d, arrays, 1) > 0;
  if (!member || arrays[0]->raidKind != kRaidParity || !EngReservationPasses(*arrays[0], b->requester)) {
    b->status = st::kBadParameter;
    return;
  }
  // devicePacket takes the array id from the block, so it has to be stored before the packet is
  // built.
  b->arrayId = arrays[0]->arrayId;
  Packet p = devicePacket(b, CMD_DOWN_DRIVE, *at, d);
  sendMapped(b, *p);
}

// ---- spares (14..17) --------------------------------------------------------

bool inSpareList(const EngDeviceAddress& at) {
  return CfgSpareIndexAt(at.slot, at.adapter, at.channel, at.target, at.lun) >= 0;
}

// Only the pool spare 12 command asks for a device that is already in the spare list. The others
// are sent for any address, and without a device record the packet holds just that address.
void spareCommand(EngineOperationBlock* b, uint16_t code) {
  if (!passes(b, true)) return;
  const auto* at = argumentOf<const EngDeviceAddress>(b);
  if (code == CMD_POOL_SPARE_12 && !inSpareList(*at)) {
    b->status = op::kNotASpare;
    return;
  }
  Packet p = devicePacket(b, code, *at, deviceAt(*at));
  sendMapped(b, *p);
}
void dedicatedSpare11(EngineOperationBlock* b) { spareCommand(b, CMD_DEDICATED_SPARE_11); }
void dedicatedSpare10(EngineOperationBlock* b) { spareCommand(b, CMD_DEDICATED_SPARE_10); }
void poolSpare13(EngineOperationBlock* b) { spareCommand(b, CMD_POOL_SPARE_13); }
void poolSpare12(EngineOperationBlock* b) { spareCommand(b, CMD_POOL_SPARE_12); }

// ---- devices and adapters (8, 20, 21, 27, 28, 33..37) -----------------------

void rescan(EngineOperationBlock* b) {
  // Neither an argument nor a current stamp is needed, so a client with an outdated view can still
  // ask for a rescan.
  Packet p = packetFor(b, CMD_SCAN_FOR_NEW_DEVICES);
  sendMapped(b, *p);
}

// Location kinds of a blink: which devices light up.
constexpr uint16_t kBlinkNoLocation = 0;  // the request's "all devices" target: every blink stops
constexpr uint16_t kBlinkChannel = 5;
constexpr uint16_t kBlinkAdapter = 6;
constexpr uint16_t kBlinkArray = 8;
constexpr uint16_t kBlinkDevice = 9;
constexpr uint16_t kBlinkLogicalDevice = 10;
constexpr uint16_t kBlinkPartition = 11;
constexpr uint16_t kBlinkAll = 12;

bool blinkTakes(const EngineOperationBlock* b, uint8_t slot, uint8_t adapter, const DeviceRecord& d) {
  const uint8_t channel = d.bytes[devfield::kChannel];
  switch (b->flagWord) {
    case kBlinkAll: return true;
    case kBlinkAdapter: return slot == b->familySlot && adapter == b->adapter;
    case kBlinkChannel: return slot == b->familySlot && adapter == b->adapter && channel == b->channel;
    case kBlinkDevice:
    case kBlinkLogicalDevice:
      return slot == b->familySlot && adapter == b->adapter && channel == b->channel &&
             d.bytes[devfield::kTarget] == b->target && d.bytes[devfield::kLun] == b->lun;
    case kBlinkArray:
    case kBlinkPartition: {
      const ArrayRecord* a = slot == b->familySlot ? CfgFindArray(slot, adapter, b->arrayId) : nullptr;
      if (a == nullptr) return false;
      // Members are compared by channel and target only, so every LUN present at a member's target
      // is taken.
      for (const MemberEntry& m : a->members)
        if (m.address[0] == channel && m.address[1] == d.bytes[devfield::kTarget]) return true;
      return false;
    }
    default: return false;
  }
}

// The request's "all devices" target names no location: each adapter of
// every family hears the blink command without a device, its stop of every
// blink it keeps.
void stopEveryBlink(EngineOperationBlock* b) {
  b->status = st::kOk;
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    for (uint8_t a = 0; a < s->adapterCount; ++a) {
      if (CfgGetAdapter(slot, a) == nullptr) continue;
      Packet p = packetFor(b, CMD_BLINK_DRIVE_LIGHT);
      p->slot = slot;
      p->adapter = a;
      // Marks the packet that goes to an adapter without a device; the blinks for single devices
      // leave this word alone.
      p->argument2 = 1;
      const uint32_t status = mapped(send(*p));
      // A failure does not end the round: the remaining adapters still get the command, and the
      // last failure is the one reported.
      if (status != st::kOk) b->status = status;
    }
  }
}

void blink(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  if (b->flagWord == kBlinkNoLocation) {
    stopEveryBlink(b);
    return;
  }
  // Kinds 5 to 12 pass this test. Kind 7 lies between them but is unknown to blinkTakes, so it
  // selects no device and ends with kOk.
  if (b->flagWord < kBlinkChannel || b->flagWord > kBlinkAll) {
    b->status = st::kBadParameter;
    return;
  }
  b->status = st::kOk;
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    for (uint8_t a = 0; a < s->adapterCount; ++a) {
      const AdapterRecord* ad = CfgGetAdapter(slot, a);
      for (uint32_t c = 0; ad != nullptr && c < ad->channels.size(); ++c) {
        for (uint32_t t = 0; t < kTargetsPerChannel; ++t) {
          for (uint32_t l = 0; l < kLunsPerTarget; ++l) {
            const DeviceRecord& d = ad->channels[c].devices[t][l];
            // Entries without a device are skipped before the location is compared. The address
            // for the packet comes from the loop indices, not from the record.
            if (d.bytes[devfield::kPresent] == 0 || !blinkTakes(b, slot, a, d)) continue;
            const EngDeviceAddress at{slot, a, static_cast<uint8_t>(c), static_cast<uint8_t>(t), static_cast<uint8_t>(l)};
            Packet p = devicePacket(b, CMD_BLINK_DRIVE_LIGHT, at, &d);
            const uint32_t s2 = mapped(send(*p));
            // As in stopEveryBlink, the other devices are still served after a failure and the
            // last failure is kept.
            if (s2 != st::kOk) b->status = s2;
          }
        }
      }
    }
  }
}

void pauseChannel(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  const auto* arg = argumentOf<const uint8_t>(b);
  Packet p = packetFor(b, CMD_PAUSE_RESUME_IO);
  // The channel comes from the block, while the first argument byte goes to the family unchanged.
  p->requestBlock[1] = b->channel;
  p->argument1 = arg[0];
  sendMapped(b, *p);
}

void checkPartition(EngineOperationBlock* b) {
  Packet p = packetFor(b, CMD_CHECK_PARTITION);
  p->requestBlock[0] = static_cast<uint8_t>(b->arrayId);
  // The family's status goes back as it is, without the kFamilyFailure bits that sendMapped would
  // add.
  b->status = send(*p);
}

void passThrough(EngineOperationBlock* b) {
  auto* area = argumentOf<uint8_t>(b);
  Packet p = packetFor(b, CMD_SCSI_PASS_THROUGH);
  if (area != nullptr) std::memcpy(p->requestBlock, area, kPassThroughBytes);
  b->status = send(*p);
  // Copied back whatever the status is, so the client also sees the block of a failed command. The
  // argument has to hold 340 bytes in both directions. Without one, the command is sent with an
  // empty request block and nothing comes back.
  if (area != nullptr) std::memcpy(area, p->requestBlock, kPassThroughBytes);
}

// The cache requests name an adapter (2), a device (4) or an array (6, 12).
bool cacheObject(uint16_t kind) { return kind == 2 || kind == 4 || kind == 6 || kind == 12; }

// What a cache operation does with the settings at its argument.
enum class CacheSettings { kNone, kRead, kWrite };

// The packet names the object: array id at 40, a device's channel, target
// and LUN at 41..43, its kind in the second argument word.
void cacheCommand(EngineOperationBlock* b, uint16_t code, CacheSettings settings = CacheSettings::kNone) {
  // The argument is required even by the operations that neither read nor write settings.
  if (!passes(b, true)) return;
  if (!cacheObject(b->flagWord)) {
    b->status = st::kBadParameter;
    return;
  }
  Packet p = packetFor(b, code);
  p->requestBlock[0] = static_cast<uint8_t>(b->arrayId);
  p->requestBlock[1] = b->channel;
  p->requestBlock[2] = b->target;
  p->requestBlock[3] = b->lun;
  p->argument1 = b->argumentWord;
  p->argument2 = b->flagWord;
  auto* area = argumentOf<uint8_t>(b);
  // Reading and writing share one command code, and this flag alone tells the family to set. The
  // settings have to be in the packet before it is sent.
  if (settings == CacheSettings::kWrite) {
    p->requestFlags = kCacheRequestSets;
    std::memcpy(p->arguments, area, kCacheSettingsBytes);
  }
  sendMapped(b, *p);
  // Only a successful read touches the client's area; after a failure it keeps what it held.
  if (settings == CacheSettings::kRead && b->status == st::kOk) std::memcpy(area, p->arguments, kCacheSettingsBytes);
}
void getCacheInfo(EngineOperationBlock* b) { cacheCommand(b, CMD_GET_SET_CACHE_INFO, CacheSettings::kRead); }
void setCacheInfo(EngineOperationBlock* b) { cacheCommand(b, CMD_GET_SET_CACHE_INFO, CacheSettings::kWrite); }
void cacheToggle(EngineOperationBlock* b) { cacheCommand(b, CMD_CACHE_TOGGLE); }
void cacheStatistics(EngineOperationBlock* b) { cacheCommand(b, CMD_GET_CACHE_STATISTICS); }

// An argument and a current stamp, then one command with the block's
// argument word in its first argument word.
void guardedCommand(EngineOperationBlock* b, uint16_t code, bool stampChecked) {
  // The argument is only tested for being there, and its content does not go into the packet. The
  // test stands apart from passes so that haControl gets it without the stamp check.
  if (EngArgument(b->argumentRef) == nullptr) {
    b->status = op::kNoArgument;
    return;
  }
  if (stampChecked && !passes(b, false)) return;
  Packet p = packetFor(b, code);
  p->argument1 = b->argumentWord;
  sendMapped(b, *p);
}

void statistics(EngineOperationBlock* b) {
  // Kinds 0, 1 and 4 are refused, with a missing argument reported first; kind 3, for example,
  // goes on to the command.
  if (b->flagWord < 2 || b->flagWord == 4) {
    b->status = EngArgument(b->argumentRef) == nullptr ? op::kNoArgument : st::kBadParameter;
    return;
  }
  guardedCommand(b, CMD_GET_STATISTICS, true);
}
void setCacheBias(EngineOperationBlock* b) { guardedCommand(b, CMD_SET_CACHE_BIAS, true); }
// An extended array of existing arrays. The argument is the client's
// request: u32 stamp, u8 member count, from byte 8 the member arrays'
// handles; each must be a top-level array of the block's adapter. The
// command gets them as creation data (their array ids).
void addExtArray(EngineOperationBlock* b) {
  if (!passes(b, true)) return;
  const auto* request = argumentOf<const uint8_t>(b);
  const uint8_t count = request[4];
  // Checked before the loop, so the member entries written there stay inside the creation data.
  if (count > kArrayCreateMaxMembers) {
    b->status = st::kBadParameter;
    return;
  }
  Packet p = packetFor(b, CMD_ADD_EXT_ARRAY);
  auto* create = reinterpret_cast<ArrayCreateData*>(p->arguments);
  static_assert(sizeof(ArrayCreateData) <= sizeof p->arguments, "creation data fits the argument area");
  create->raidKind = kRaidVolume;
  create->memberCount = count;
  for (uint8_t i = 0; i < count; ++i) {
    // The handle of member i is read at 8 + 4 * i, so member 2 is at byte 16. One handle that does
    // not fit refuses the whole request, and nothing has been sent by then.
    const ArrayRecord* a = EngArrayOfObject(bytes::getU32(request, 8 + 4u * i));
    if (a == nullptr || a->adapter != b->adapter || !CfgIsTopLevelArray(b->familySlot, b->adapter, a->arrayId)) {
      b->status = st::kBadParameter;
      return;
    }
    bytes::putU16(create->members[i].bytes, 0, a->arrayId);
  }
  sendMapped(b, *p);
}
void haControl(EngineOperationBlock* b) { guardedCommand(b, CMD_HA_CONTROL, false); }

void initDevice(EngineOperationBlock* b) {
  const auto* at = argumentOf<const EngDeviceAddress>(b);
  if (at == nullptr) {
    b->status = op::kNoArgument;
    return;
  }
  // May be null. The command is still sent with the address alone, and the update of the record
  // after it is left out.
  DeviceRecord* d = deviceAt(*at);
  Packet p = devicePacket(b, CMD_INIT_QBX_DEVICE, *at, d);
  sendMapped(b, *p);
  // A device made ready holds no data of any array now.
  if (b->status == st::kOk && d != nullptr) {
    bytes::putU32(d->bytes, devfield::kInUse, 0);
    d->bytes[devfield::kState] = kDeviceOnline;
  }
}

void endSubscription(EngineOperationBlock* b) {
  const auto* record = argumentOf<const uint32_t>(b);
  // The second word of the record names the subscription. A missing record is no error, and the
  // operation ends with kOk either way.
  if (record != nullptr) EventBusUnsubscribe(record[1]);
  b->status = st::kOk;
}

}  // namespace

const EngineOperationFn* EngineOperationTable() {
  static EngineOperationFn table[kEngineOperationCount];
  // Entry 0 serves as the mark that the table is built. It stays set because both the builtin
  // table and the row for code 0 fill it.
  if (table[0] == nullptr) {
    const EngineOperationFn* core = BuiltinOperationTable();
    // The builtin functions go in first, so a code without a row below keeps its builtin handler.
    for (int i = 0; i < kEngineOperationCount; ++i) table[i] = core[i];
    static const struct {
      uint16_t code;
      EngineOperationFn fn;
    } kRows[] = {
        {0, refuse},
        {kOpSubmitJob, submitJob},
        {2, nothing},
        {kOpChangePriority, changePriority},
        {kOpDeleteTask, deleteTask},
        {kOpAbortTask, abortTask},
        {kOpRescanAdapter, rescan},
        {kOpSubmitJobList, submitJobList},
        {10, refuse},
        {kOpDeleteArray, deleteArray},
        {kOpChangeUnitNumber, changeUnitNumbers},
        {kOpArrayChange, arrayChange},
        {kOpDedicatedSpare11, dedicatedSpare11},
        {kOpDedicatedSpare10, dedicatedSpare10},
        {kOpPoolSpare13, poolSpare13},
        {kOpPoolSpare12, poolSpare12},
        {kOpChangeAlias, changeAlias},
        {kOpBlinkDevices, blink},
        {kOpPauseChannel, pauseChannel},
        {kOpPercentComplete, percentComplete},
        {24, endSubscription},
        {25, nothing},
        {kOpDownDrive, downDrive},
        {kOpCheckPartition, checkPartition},
        {kOpPassThrough, passThrough},
        {kOpGetCacheInfo, getCacheInfo},
        {kOpSetCacheInfo, setCacheInfo},
        {kOpCacheToggle, cacheToggle},
        {kOpCacheStatistics, cacheStatistics},
        {kOpProfilerStatistics, statistics},
        {kOpSetCacheBias, setCacheBias},
        {kOpAddExtArray, addExtArray},
        {kOpInitDevice, initDevice},
        {kOpHaControl, haControl},
    };
    // The code is used as the index without a check, so a new row needs a code below
    // kEngineOperationCount. Of two rows with the same code, the later one would stand.
    for (const auto& r : kRows) table[r.code] = r.fn;
  }
  return table;
}

// The installed table is static, so the pointer handed over stays valid for the life of the
// service.
void EngServiceStart() {
  ResetControllerDevices();
  OperationTableInstall(EngineOperationTable());
  EngRegisterTaskRunFunctions();
}
