#include "eng_commands.h"

#include <cstring>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_jobs.h"
#include "scheduler.h"

namespace {

constexpr uint8_t kTaskTypeRebuild = 1;
constexpr uint8_t kTaskTypeZero = 3;
constexpr uint8_t kTaskTypeVerify = 6;
// The task flag that marks a job submitted without announcement; such jobs
// are refused on an array that excludes them.
constexpr uint32_t kExcludedJob = kTaskRunNow;

// Codes 36 and 40 call one routine that does nothing with its argument.
void engineIdle(int, FamilyCommandPacket*) {}
uint32_t engine36(FamilyCommandPacket* p) {
  engineIdle(1, p);
  return p->status;
}
uint32_t engine40(FamilyCommandPacket* p) {
  engineIdle(0, p);
  return p->status;
}

uint32_t rebuildCheck(const TaskSlot& t, const ArrayRecord& a) {
  uint32_t status = kFamilyOk;
  if (a.state != kArrayDegraded || a.busy == 1) status = kFamilyArrayState;
  const uint8_t* args = t.packet + offsetof(FamilyCommandPacket, arguments);
  if (args[jobargs::kRebuildEnable] != 1) status = kFamilyNoTask;
  const uint8_t member = args[jobargs::kMember];
  if (member < a.members.size() && a.members[member].rebuilding != 0) status = kFamilyMemberRebuilding;
  return status;
}

uint32_t typeCheck(const TaskSlot& t, const ArrayRecord& a) {
  switch (t.type) {
    case kTaskTypeRebuild:
      return rebuildCheck(t, a);
    case kTaskTypeZero:
      return a.state == kArrayOffline && a.secondState != 2 ? kFamilyZeroRefused : kFamilyOk;
    case kTaskTypeVerify:
      return a.state != kArrayOptimal || a.busy == 1 ? kFamilyArrayState : kFamilyOk;
    default:
      return kFamilyBadTaskType;
  }
}

uint32_t validate(FamilyCommandPacket* p) {
  TaskSlot* t = EngTaskOfPacket(p);
  if (t == nullptr) return kFamilyNoTask;
  if (t->boundToArray != 1) return kFamilyOk;
  const ArrayRecord* a = CfgFindArray(p->slot, p->adapter, t->arrayNumber);
  if (a == nullptr) return kFamilyNoArray;
  if (a->taskExclusion != 0 && (t->flags & kExcludedJob) != 0) return kFamilyTaskExcluded;
  return typeCheck(*t, *a);
}

const EngineCommandTable& sharedTable() {
  static EngineCommandTable table = {};
  static bool filled = false;
  if (!filled) {
    for (uint16_t code : {28, 50, 51, 60, 61, 62, 63, 64, 65, 66, 67, 69}) table[code] = EngNotSupported;
    for (uint16_t code : {19, 35, 38, 41, 53, 54, 55, 59}) table[code] = EngEmptyHandler;
    table[CMD_ENGINE_36] = engine36;
    table[CMD_ENGINE_40] = engine40;
    table[CMD_VALIDATE_PARAMETERS] = EngValidateParameters;
    filled = true;
  }
  return table;
}

}  // namespace

TaskSlot* EngTaskOfPacket(const FamilyCommandPacket* packet) {
  if (packet == nullptr || packet->taskRef == 0 || packet->taskRef > kTaskSlotCount) return nullptr;
  return SchedSlot(static_cast<int>(packet->taskRef - 1));
}

const FamilyFunction* EngSharedCommands() { return sharedTable(); }

void EngCopySharedCommands(EngineCommandTable& table) {
  std::memcpy(table, sharedTable(), sizeof table);
}

uint32_t EngValidateParameters(FamilyCommandPacket* packet) {
  packet->status = validate(packet);
  if (packet->status != kFamilyOk) {
    if (TaskSlot* t = EngTaskOfPacket(packet)) t->state = kTaskStartRefused;
  }
  return packet->status;
}

uint32_t EngNotSupported(FamilyCommandPacket* packet) {
  packet->status = kFamilyNotSupported;
  return packet->status;
}

uint32_t EngEmptyHandler(FamilyCommandPacket* packet) { return packet->status; }
