#include "test_family.h"

#include <cstring>
#include <string>

#include "byte_fields.h"
#include "operation_dispatch.h"

namespace testfamily {
namespace {

uint32_t gOwner = 0;
Health gHealth;
std::vector<OperationCall> gCalls;
uint32_t gAnswers[kEngineOperationCount];
uint32_t gCache = 0;
EngineOperationFn gTable[kEngineOperationCount];

// Handle records live as long as the published objects.
EngHandleRecord gAdapterRec, gChannelRec, gDeviceRec[2], gArrayRec, gMemberRec[2];

void key(uint8_t* out, const std::string& text) {
  std::memset(out, 0, kObjKeyBytes);
  std::memcpy(out, text.data(), text.size());
}

uint32_t info(ComponentRecord* r, uint32_t type, void* backEnd, uint32_t handle) {
  auto* h = static_cast<EngHandleRecord*>(backEnd);
  if (h == nullptr || h->magic != kEngHandleMagic || h->objectType != type) return 0x4000d;
  if (r == nullptr) return 0;
  std::memset(r, 0, sizeof *r);
  r->type = static_cast<uint16_t>(type);
  bytes::putU32(r, compfield::kHandle, handle);
  switch (type) {
    case kObjAdapter:
      bytes::putU8(r, compfield::kAdapterFamilyId, kFamilyId);
      bytes::putU8(r, compfield::kAdapterPresent, 1);
      bytes::putU8(r, compfield::kAdapterState, gHealth.adapterState);
      break;
    case kObjDevice:
      bytes::putU32(r, compfield::kDeviceState, gHealth.deviceState[h->target]);
      break;
    case kObjArray:
      bytes::putU32(r, compfield::kArrayState, gHealth.arrayState);
      break;
    default:
      break;
  }
  return 0;
}

void fillRecords() {
  FamilySlotRecord* s = CfgSlot(kSlot);
  s->mark = 2;
  s->familyId = kFamilyId;
  s->presence = 1;
  s->state = kSlotPresent;
  s->ready = 1;
  s->familyName = "TESTFAM";
  s->adapterCount = 1;
  CfgAllocAdapter(kSlot, 0);
  AdapterRecord* a = CfgGetAdapter(kSlot, 0);
  a->present = 1;
  a->ready = 1;
  a->extArrayMemberLimit = 4;
  a->channels.resize(1);
  for (uint8_t t = 0; t < 2; ++t) {
    DeviceRecord& d = a->channels[0].devices[t][0];
    d.bytes[devfield::kPresent] = 1;
    d.bytes[devfield::kState] = kDeviceOnline;
    d.bytes[devfield::kUsable] = 1;
    d.bytes[devfield::kAddress] = t;
  }
  CfgAllocArray(kSlot, 0);
  s->arrayCount = 1;
  ArrayRecord* ar = CfgGetArraySlot(kSlot, 0);
  ar->inUse = 1;
  ar->arrayId = kArrayId;
  ar->identityWord = 0xA5A5;
  std::strcpy(ar->name, "Array5");
  CfgSetInitialisedSlotCount(1);
}

EngHandleRecord handleRecord(uint32_t type) {
  EngHandleRecord r;
  r.slot = kSlot;
  r.adapter = 0;
  r.objectType = type;
  r.owner = gOwner;
  return r;
}

Published publish(bool withKeys) {
  const NamedOperation* ops = ServiceNamedOperationTable();
  uint8_t k[kObjKeyBytes];
  auto create = [&](bool physical, uint32_t type, EngHandleRecord* rec, const std::string& name) {
    key(k, name);
    const void* keyPtr = withKeys ? k : nullptr;
    uint32_t len = withKeys ? kObjKeyBytes : 0;
    return physical ? ObjCreatePhysicalObject(info, 0, type, keyPtr, len, rec, gOwner, ops)
                    : ObjCreateLogicalObject(info, 0, type, keyPtr, len, rec, gOwner, ops);
  };
  Published p;
  gAdapterRec = handleRecord(kObjAdapter);
  p.adapter = create(true, kObjAdapter, &gAdapterRec, "adapter0");
  ObjAddPhysicalRelation(1, p.adapter, gOwner);
  gChannelRec = handleRecord(kObjChannel);
  gChannelRec.channel = 0;
  p.channel = create(true, kObjChannel, &gChannelRec, "channel0");
  ObjAddPhysicalRelation(p.adapter, p.channel, gOwner);
  gArrayRec = handleRecord(kObjArray);
  gArrayRec.arrayId = kArrayId;
  p.array = create(false, kObjArray, &gArrayRec, "array5");
  ObjAddLogicalRelation(1, p.array, gOwner);
  for (uint32_t t = 0; t < 2; ++t) {
    gDeviceRec[t] = handleRecord(kObjDevice);
    gDeviceRec[t].channel = 0;
    gDeviceRec[t].target = t;
    gDeviceRec[t].lun = 0;
    p.devices[t] = create(true, kObjDevice, &gDeviceRec[t], "device" + std::to_string(t));
    ObjAddPhysicalRelation(p.channel, p.devices[t], gOwner);
    gMemberRec[t] = gDeviceRec[t];
    gMemberRec[t].objectType = kObjMember;
    gMemberRec[t].arrayId = kArrayId;
    gMemberRec[t].memberIndex = t;
    p.members[t] = create(false, kObjMember, &gMemberRec[t], "member" + std::to_string(t));
    ObjAddLogicalRelation(p.array, p.members[t], gOwner);
    ObjAddPhysicalLogicalRelation(p.devices[t], p.members[t], gOwner);
  }
  ObjNewGeneration();
  return p;
}

void operation(EngineOperationBlock* b) {
  OperationCall call{*b, 0};
  void* arg = EngArgument(b->argumentRef);
  if (arg != nullptr) std::memcpy(&call.argumentWord0, arg, sizeof call.argumentWord0);
  gCalls.push_back(call);
  if (b->operation == kOpGetCacheInfo && arg != nullptr) bytes::putU32(arg, 0, gCache);
  if (b->operation == kOpCacheToggle) gCache = b->argumentWord;
  b->status = gAnswers[b->operation];
}

}  // namespace

Published Install() {
  gHealth = Health{};
  fillRecords();
  gOwner = ObjNewOwnerId();
  return publish(true);
}

Published Republish(bool withKeys) {
  ObjPurgeOwner(gOwner);
  return publish(withKeys);
}

Health& health() { return gHealth; }
uint32_t owner() { return gOwner; }
std::vector<OperationCall>& calls() { return gCalls; }
uint32_t& answer(uint16_t operation) { return gAnswers[operation]; }
uint32_t& cacheSetting() { return gCache; }

void InstallOperations() {
  gCalls.clear();
  std::memset(gAnswers, 0, sizeof gAnswers);
  gCache = 0;
  const EngineOperationFn* builtin = BuiltinOperationTable();
  for (int i = 0; i < kEngineOperationCount; ++i) gTable[i] = builtin[i];
  // The task look-ups stay the scheduler's; everything else is answered here.
  for (int i = 0; i < kEngineOperationCount; ++i)
    if (i != kOpGetTask && i != kOpNextTask && i != kOpDeleteTask && i != kOpReadStamp) gTable[i] = operation;
  OperationTableInstall(gTable);
}

}  // namespace testfamily
