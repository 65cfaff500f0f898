#include "object_manager.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "byte_fields.h"
#include "scheduler.h"
#include "service_status.h"

namespace {

struct ObjectRecord {
  uint32_t handle = 0;
  uint32_t type = 0;
  void* record = nullptr;
  uint32_t owner = 0;
  ObjInfoCallback callback = nullptr;
  uint32_t extra = 0;
  uint32_t keyLength = 0;
  uint8_t key[kObjKeyBytes] = {};
  uint32_t userWords[4] = {};
  const NamedOperation* operations = nullptr;
};

struct RelationRecord {
  uint32_t id;
  uint32_t from;
  uint32_t to;
  uint32_t owner;
};

struct RelationList {
  explicit RelationList(bool either) : eitherDirection(either) {}
  std::map<uint32_t, RelationRecord> byId;
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  uint32_t nextId = 1;
  // Both ends in one list: a pair is the same relation either way round.
  // A physical and a logical handle may carry the same number, so there
  // only the ordered pair is a duplicate.
  bool eitherDirection;
};

struct Retired {
  uint32_t handle;
  uint32_t userWords[4];
};
using RetiredKey = std::pair<uint32_t, std::string>;  // type, key bytes

struct ObjectList {
  std::map<uint32_t, ObjectRecord> byHandle;
  uint32_t nextHandle = 2;
};

struct Manager {
  ObjectList physical;
  ObjectList logical;
  RelationList physPhys{true};
  RelationList logLog{true};
  RelationList physLog{false};
  std::map<uint32_t, std::map<RetiredKey, Retired>> retired;  // by owner
  uint32_t nextOwner = 1;
  bool started = false;
  uint32_t arrayGroupRoot = 0;
  uint32_t sparePoolRoot = 0;
};

Manager gM;
uint32_t gStamp = 0;
int gBusy = 0;
bool gRescanning = false;
// Service-state byte of the system record: 0 while the service starts,
// kServiceRunning once start-up has made it idle for the first time.
uint8_t gServiceState = 0;
ObjServiceView gView;

constexpr uint32_t kMaxDistinctTables = 10;
constexpr int kMaxSummaryRestarts = 8;
// The physical system object, made first at start-up.
constexpr uint32_t kPhysicalSystemHandle = 1;

bool physicalType(uint32_t t) { return t == 1 || t == 2 || t == 3 || t == 4 || t == 11; }
bool logicalType(uint32_t t) { return t == 1 || (t >= 5 && t <= 10) || t == 12; }
bool ownerlessType(uint32_t t) { return t == 1 || t == 8 || t == 9; }

ObjectList& listOf(bool physical) { return physical ? gM.physical : gM.logical; }

ObjectRecord* find(ObjectList& list, uint32_t handle) {
  auto it = list.byHandle.find(handle);
  return it == list.byHandle.end() ? nullptr : &it->second;
}

ObjectList* listOfKind(uint32_t kind) {
  if (kind == kObjKindPhysical) return &gM.physical;
  if (kind == kObjKindLogical) return &gM.logical;
  return nullptr;
}

bool stale(uint32_t stamp) { return stamp != svcstatus::kAnyStamp && stamp != gStamp; }

uint32_t createObject(bool physical, ObjInfoCallback callback, uint32_t extra, uint32_t type, const void* key,
                      uint32_t keyLength, void* record, uint32_t owner, const NamedOperation* operations) {
  ObjectList& list = listOf(physical);
  if (callback == nullptr || owner >= gM.nextOwner || (owner == 0 && !ownerlessType(type))) return 0;
  if (keyLength > kObjKeyBytes || (key != nullptr && keyLength == 0) || (key == nullptr && keyLength != 0)) return 0;
  if (!(physical ? physicalType(type) : logicalType(type))) return 0;
  if (type == kObjSystem && find(list, 1) != nullptr) return 0;
  ObjectRecord o;
  o.type = type;
  o.record = record;
  o.owner = owner;
  o.callback = callback;
  o.extra = extra;
  o.keyLength = keyLength;
  if (keyLength > 0) std::memcpy(o.key, key, keyLength);
  o.operations = operations;
  if (type == kObjSystem) {
    o.handle = 1;
  } else if (keyLength > 0) {
    auto bucket = gM.retired.find(owner);
    if (bucket != gM.retired.end()) {
      auto entry = bucket->second.find({type, std::string(reinterpret_cast<const char*>(key), keyLength)});
      if (entry != bucket->second.end()) {
        o.handle = entry->second.handle;
        std::memcpy(o.userWords, entry->second.userWords, sizeof o.userWords);
        bucket->second.erase(entry);
      }
    }
  }
  if (o.handle == 0) o.handle = list.nextHandle++;
  if (find(list, o.handle) != nullptr) return 0;  // a live object holds the handle already
  list.byHandle.emplace(o.handle, o);
  return o.handle;
}

uint32_t addRelation(RelationList& rel, ObjectList& fromList, ObjectList& toList, uint32_t from, uint32_t to,
                     uint32_t owner) {
  if (find(fromList, from) == nullptr || find(toList, to) == nullptr) return 0;
  if (rel.pairs.count({from, to}) != 0) return 0;
  if (rel.eitherDirection && rel.pairs.count({to, from}) != 0) return 0;
  uint32_t id = rel.nextId++;
  rel.byId.emplace(id, RelationRecord{id, from, to, owner});
  rel.pairs.insert({from, to});
  return id;
}

void purgeRelations(RelationList& rel, uint32_t owner) {
  for (auto it = rel.byId.begin(); it != rel.byId.end();) {
    if (it->second.owner == owner) {
      rel.pairs.erase({it->second.from, it->second.to});
      it = rel.byId.erase(it);
    } else {
      ++it;
    }
  }
}

void retire(const ObjectRecord& o) {
  if (o.keyLength == 0) return;  // freed; a new handle when published again
  auto& bucket = gM.retired[o.owner];
  RetiredKey k{o.type, std::string(reinterpret_cast<const char*>(o.key), o.keyLength)};
  auto it = bucket.find(k);
  if (it != bucket.end()) {
    std::memcpy(it->second.userWords, o.userWords, sizeof o.userWords);
    return;
  }
  Retired r{o.handle, {}};
  std::memcpy(r.userWords, o.userWords, sizeof r.userWords);
  bucket.emplace(std::move(k), r);
}

void purgeObjects(ObjectList& list, uint32_t owner) {
  for (auto it = list.byHandle.begin(); it != list.byHandle.end();) {
    if (it->second.owner == owner) {
      retire(it->second);
      it = list.byHandle.erase(it);
    } else {
      ++it;
    }
  }
}

uint32_t fill(ObjectRecord& o, ComponentRecord* record) {
  uint32_t status = o.callback(record, o.type, o.record, o.handle);
  if (record != nullptr) record->stamp = gStamp;
  return status;
}

uint32_t nextObject(ObjectList& list, uint32_t* cursor, ComponentRecord* record) {
  if (record != nullptr && stale(record->stamp)) return svcstatus::kStaleStamp;
  if (list.byHandle.empty()) {
    *cursor = 0;
    return svcstatus::kEndOfList;
  }
  for (auto it = list.byHandle.upper_bound(*cursor); it != list.byHandle.end(); ++it) {
    *cursor = it->first;
    if (it->second.callback != nullptr) return fill(it->second, record);
  }
  return svcstatus::kEndOfList;
}

uint32_t objectInfo(ObjectList& list, uint32_t handle, ComponentRecord* record, uint32_t size) {
  if (record != nullptr && stale(record->stamp)) return svcstatus::kStaleStamp;
  if (handle == 0) return svcstatus::kHandleZero;
  if (size < kComponentRecordBytes) return svcstatus::kBufferTooSmall;
  ObjectRecord* o = find(list, handle);
  if (o == nullptr || o->callback == nullptr) return svcstatus::kEndOfList;
  return fill(*o, record);
}

uint32_t nextRelation(RelationList& rel, uint32_t* cursor, RelationReply* reply) {
  if (stale(reply->stamp)) return svcstatus::kStaleStamp;
  auto it = rel.byId.upper_bound(*cursor);
  if (it == rel.byId.end()) return svcstatus::kEndOfList;
  *cursor = it->first;
  reply->from = it->second.from;
  reply->to = it->second.to;
  return svcstatus::kOk;
}

uint32_t getRelation(RelationList& rel, uint32_t id, RelationReply* reply) {
  if (stale(reply->stamp)) return svcstatus::kStaleStamp;
  auto it = rel.byId.find(id);
  if (it == rel.byId.end()) return svcstatus::kEndOfList;
  reply->from = it->second.from;
  reply->to = it->second.to;
  return svcstatus::kOk;
}

NamedOperationFn findOperation(const NamedOperation* table, const char* name) {
  if (table == nullptr) return nullptr;
  for (const NamedOperation* row = table; row->fn != nullptr; ++row)
    if (std::strncmp(row->name, name, sizeof row->name) == 0) return row->fn;
  return nullptr;
}

// Summary bits one object's record contributes to the system record.
void judge(const ComponentRecord& r, uint32_t* fault, uint32_t* warning) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
  switch (r.type) {
    case kObjAdapter: {
      uint8_t state = bytes::getU8(b, compfield::kAdapterState);
      if (bytes::getU8(b, compfield::kAdapterPresent) == 0 || state == 1 || state == 2) *warning |= kSummaryAdapters;
      if (state == 5) *fault |= kSummaryAdapters;
      break;
    }
    case kObjDevice: {
      uint32_t state = bytes::getU32(b, compfield::kDeviceState);
      if (state == 0 || state == 4)
        *((bytes::getU8(b, compfield::kDeviceFlags) & 1) != 0 ? warning : fault) |= kSummaryDevices;
      else if (state == 6 || state == 9 || state == 11)
        *fault |= kSummaryDevices;
      else if (state == 10 || state == 12)
        *warning |= kSummaryDevices;
      if (bytes::getU32(b, compfield::kDeviceWarning) == 1) *warning |= kSummaryDevices;
      break;
    }
    case kObjEnclosure: {
      uint32_t state = bytes::getU32(b, compfield::kEnclosureState);
      if (state == 1 || state == 2) *fault |= kSummaryEnclosures;
      break;
    }
    case kObjArray:
    case kObjPartition: {
      uint32_t state = bytes::getU32(b, compfield::kArrayState);
      uint32_t sub = bytes::getU32(b, compfield::kArraySubState);
      if (state == 1) *warning |= kSummaryArrays;
      else if (state == 5) *fault |= kSummaryArrays;
      else if (state == 0 && (sub == 1 || sub == 2 || sub == 5 || sub == 6 || sub == 7 || sub == 10 || sub == 11))
        *fault |= kSummaryArrays;
      break;
    }
    default:
      break;
  }
}

void summarise(ObjectList& list, uint32_t* fault, uint32_t* warning) {
  for (int attempt = 0; attempt < kMaxSummaryRestarts; ++attempt) {
    uint32_t cursor = 1;
    ComponentRecord scratch{};
    uint32_t status = svcstatus::kOk;
    for (;;) {
      scratch.stamp = gStamp;
      status = nextObject(list, &cursor, &scratch);
      if (status == svcstatus::kEndOfList || status == svcstatus::kStaleStamp) break;
      if (status == svcstatus::kOk) judge(scratch, fault, warning);
    }
    if (status != svcstatus::kStaleStamp) return;
    *fault = 0;  // the configuration moved under the walk: judge it afresh
  }
}

}  // namespace

uint32_t ObjNewOwnerId() { return gM.nextOwner++; }

uint32_t ObjCreatePhysicalObject(ObjInfoCallback callback, uint32_t extra, uint32_t type, const void* key,
                                 uint32_t keyLength, void* record, uint32_t owner, const NamedOperation* operations) {
  return createObject(true, callback, extra, type, key, keyLength, record, owner, operations);
}

uint32_t ObjCreateLogicalObject(ObjInfoCallback callback, uint32_t extra, uint32_t type, const void* key,
                                uint32_t keyLength, void* record, uint32_t owner, const NamedOperation* operations) {
  return createObject(false, callback, extra, type, key, keyLength, record, owner, operations);
}

uint32_t ObjAddPhysicalRelation(uint32_t from, uint32_t to, uint32_t owner) {
  return addRelation(gM.physPhys, gM.physical, gM.physical, from, to, owner);
}
uint32_t ObjAddLogicalRelation(uint32_t from, uint32_t to, uint32_t owner) {
  return addRelation(gM.logLog, gM.logical, gM.logical, from, to, owner);
}
uint32_t ObjAddPhysicalLogicalRelation(uint32_t from, uint32_t to, uint32_t owner) {
  return addRelation(gM.physLog, gM.physical, gM.logical, from, to, owner);
}

void ObjPurgeOwner(uint32_t owner) {
  purgeRelations(gM.physPhys, owner);
  purgeRelations(gM.logLog, owner);
  purgeRelations(gM.physLog, owner);
  purgeObjects(gM.physical, owner);
  purgeObjects(gM.logical, owner);
}

void ObjNewGeneration() {
  ++gStamp;
  SchedStampGeneration();
}

uint32_t ObjGenerationStamp() { return gStamp; }
void ObjSetGenerationStamp(uint32_t stamp) { gStamp = stamp; }

int ObjSetUserWords(uint32_t kind, uint32_t handle, const uint32_t words[4]) {
  ObjectList* list = listOfKind(kind);
  ObjectRecord* o = list != nullptr ? find(*list, handle) : nullptr;
  if (o == nullptr) return -1;
  std::memcpy(o->userWords, words, sizeof o->userWords);
  return 0;
}

const uint32_t* ObjGetUserWords(uint32_t kind, uint32_t handle) {
  ObjectList* list = listOfKind(kind);
  ObjectRecord* o = list != nullptr ? find(*list, handle) : nullptr;
  return o != nullptr ? o->userWords : nullptr;
}

bool ObjFindPhysicalNode(uint32_t handle) { return find(gM.physical, handle) != nullptr; }

void* ObjGetPhysicalRecord(uint32_t handle) {
  ObjectRecord* o = find(gM.physical, handle);
  return o != nullptr ? o->record : nullptr;
}

void* ObjGetLogicalRecord(uint32_t handle) {
  ObjectRecord* o = find(gM.logical, handle);
  return o != nullptr ? o->record : nullptr;
}

uint32_t ObjFindHandleByRecord(uint32_t owner, uint32_t type, const void* record) {
  if (owner >= gM.nextOwner) return 0;
  bool phys = physicalType(type) && type != kObjSystem;
  if (!phys && !(logicalType(type) && type != kObjSystem)) return 0;
  for (auto& [handle, o] : listOf(phys).byHandle)
    if (o.type == type && o.record == record && o.owner == owner) return handle;
  return 0;
}

void* ObjGetTypedRecord(uint32_t owner, uint32_t type, uint32_t handle) {
  if (owner >= gM.nextOwner) return nullptr;
  bool phys = physicalType(type) && type != kObjSystem;
  if (!phys && !(logicalType(type) && type != kObjSystem)) return nullptr;
  ObjectRecord* o = find(listOf(phys), handle);
  return o != nullptr && o->type == type ? o->record : nullptr;
}

void* ObjGetLinkedPhysicalRecord(uint32_t logicalHandle, uint32_t wantedType) {
  if (!physicalType(wantedType)) return nullptr;
  for (auto& [id, rel] : gM.physLog.byId) {
    if (rel.to != logicalHandle) continue;
    ObjectRecord* o = find(gM.physical, rel.from);
    return o != nullptr && o->type == wantedType ? o->record : nullptr;
  }
  return nullptr;
}

uint32_t ObjNextLogicalObject(uint32_t* cursor, ComponentRecord* record) { return nextObject(gM.logical, cursor, record); }
uint32_t ObjNextPhysicalObject(uint32_t* cursor, ComponentRecord* record) {
  return nextObject(gM.physical, cursor, record);
}
uint32_t ObjGetLogicalObjectInfo(uint32_t handle, ComponentRecord* record, uint32_t size) {
  return objectInfo(gM.logical, handle, record, size);
}
uint32_t ObjGetPhysicalObjectInfo(uint32_t handle, ComponentRecord* record, uint32_t size) {
  return objectInfo(gM.physical, handle, record, size);
}

uint32_t ObjNextLogicalRelation(uint32_t* cursor, RelationReply* reply) { return nextRelation(gM.logLog, cursor, reply); }
uint32_t ObjNextPhysicalRelation(uint32_t* cursor, RelationReply* reply) {
  return nextRelation(gM.physPhys, cursor, reply);
}
uint32_t ObjNextPhysicalLogicalRelation(uint32_t* cursor, RelationReply* reply) {
  return nextRelation(gM.physLog, cursor, reply);
}
uint32_t ObjGetLogicalRelation(uint32_t id, RelationReply* reply) { return getRelation(gM.logLog, id, reply); }
uint32_t ObjGetPhysicalRelation(uint32_t id, RelationReply* reply) { return getRelation(gM.physPhys, id, reply); }
uint32_t ObjGetPhysicalLogicalRelation(uint32_t id, RelationReply* reply) {
  return getRelation(gM.physLog, id, reply);
}

uint32_t ObjCallNamedOperation(uint32_t handle, uint32_t kind, const char* name, void* argument, uint32_t stamp) {
  if (stale(stamp)) return svcstatus::kStaleStamp;
  ObjectList* list = listOfKind(kind);
  if (list == nullptr) return svcstatus::kBadParameter;
  ObjectRecord* o = find(*list, handle);
  if (o == nullptr) return svcstatus::kBadParameter;
  NamedOperationFn fn = findOperation(o->operations, name);
  return fn != nullptr ? fn(argument) : svcstatus::kBadParameter;
}

uint32_t ObjCallNamedOperationOnAll(const char* name, void* argument, uint32_t stamp) {
  if (stale(stamp)) return svcstatus::kStaleStamp;
  std::vector<const NamedOperation*> seen;
  uint32_t result = svcstatus::kOk;
  auto visit = [&](ObjectList& list) {
    for (auto& [handle, o] : list.byHandle) {
      if (o.operations == nullptr || seen.size() >= kMaxDistinctTables) continue;
      bool met = false;
      for (const NamedOperation* t : seen) met = met || t == o.operations;
      if (met) continue;
      seen.push_back(o.operations);
      NamedOperationFn fn = findOperation(o.operations, name);
      if (fn == nullptr) continue;
      uint32_t status = fn(argument);
      if (status != svcstatus::kOk) result = status;
    }
  };
  visit(gM.physical);
  visit(gM.logical);
  return result;
}

void ObjSetServiceView(const ObjServiceView& view) { gView = view; }

uint32_t SvcRescanAll() {
  gRescanning = true;
  if (gView.markRescanPending) gView.markRescanPending();
  uint8_t rows = gView.familyRowCount ? gView.familyRowCount() : 0;
  uint32_t result = svcstatus::kOk;
  for (uint8_t slot = 0; slot < rows && result == svcstatus::kOk; ++slot) {
    int familyId = gView.familyIdOfSlot ? gView.familyIdOfSlot(slot) : -1;
    if (familyId < 0) continue;
    uint32_t cursor = 0, adapter = 0;
    ComponentRecord r{};
    for (;;) {
      r.stamp = gStamp;
      uint32_t status = ObjNextPhysicalObject(&cursor, &r);
      if (status == svcstatus::kEndOfList || status == svcstatus::kStaleStamp) break;
      if (status != svcstatus::kOk || r.type != kObjAdapter) continue;
      if (bytes::getU8(&r, compfield::kAdapterFamilyId) != familyId) continue;
      adapter = cursor;
      break;
    }
    // A family that lists no adapter now (its last discovery failed, or
    // found none) is still asked: through the physical system object,
    // which carries the same operations.
    uint8_t where[2] = {slot, 0};  // family slot, adapter
    result = ObjCallNamedOperation(adapter != 0 ? adapter : kPhysicalSystemHandle, kObjKindPhysical, "RESCAN_ALL",
                                   where, svcstatus::kAnyStamp);
  }
  gRescanning = false;
  return result;
}

bool SvcRescanInProgress() { return gRescanning; }

int SvcEnterBusy() { return gBusy--; }
int SvcLeaveBusy() {
  int previous = gBusy;
  if (gBusy < 1) ++gBusy;
  if (gBusy == 1) gServiceState = kServiceRunning;
  return previous;
}
bool SvcIsIdle() { return gBusy == 1; }

uint32_t ObjSystemInfo(ComponentRecord* record, uint32_t type, void*, uint32_t handle) {
  if (type != kObjSystem || handle != 1) return svcstatus::kWrongObject;
  if (record == nullptr) return svcstatus::kOk;
  std::memset(record, 0, sizeof *record);
  auto* s = reinterpret_cast<SystemComponentRecord*>(record);
  s->type = kObjSystem;
  bytes::putText(s->hostName, sizeof s->hostName, gView.hostName.c_str());
  s->serviceState = gServiceState;
  s->familyCount = gView.familyRowCount ? gView.familyRowCount() : 0;
  s->osType = gView.osType;
  bytes::putText(s->osRelease, sizeof s->osRelease, gView.osRelease.c_str());
  uint32_t fault = 0, warning = 0;
  summarise(gM.physical, &fault, &warning);
  summarise(gM.logical, &fault, &warning);
  s->faultBits = fault;
  s->warningBits = warning;
  return svcstatus::kOk;
}

uint32_t ObjRootInfo(ComponentRecord* record, uint32_t type, void*, uint32_t handle) {
  if (type != kObjSparePoolRoot && type != kObjArrayGroupRoot) return svcstatus::kNotServed;
  if (record == nullptr) return svcstatus::kOk;
  std::memset(record, 0, sizeof *record);
  record->type = static_cast<uint16_t>(type);
  (void)handle;
  const char* name = type == kObjSparePoolRoot ? "Spare Pool" : "Array group";
  bytes::putText(reinterpret_cast<char*>(record) + compfield::kHandle, 32, name);
  return svcstatus::kOk;
}

int ObjManagerStart() {
  if (gM.started) return 0;
  gM.started = true;
  const NamedOperation* ops = ServiceNamedOperationTable();
  if (ObjCreatePhysicalObject(ObjSystemInfo, 0, kObjSystem, nullptr, 0, nullptr, 0, ops) == 0) return 1;
  if (ObjCreateLogicalObject(ObjSystemInfo, 0, kObjSystem, nullptr, 0, nullptr, 0, ops) == 0) return 1;
  uint32_t group = ObjCreateLogicalObject(ObjRootInfo, 0, kObjArrayGroupRoot, nullptr, 0, nullptr, 0, ops);
  if (group == 0 || ObjAddLogicalRelation(1, group, 0) == 0) return 1;
  uint32_t pool = ObjCreateLogicalObject(ObjRootInfo, 0, kObjSparePoolRoot, nullptr, 0, nullptr, 0, ops);
  if (pool == 0 || ObjAddLogicalRelation(1, pool, 0) == 0) return 1;
  gM.arrayGroupRoot = group;
  gM.sparePoolRoot = pool;
  return 0;
}

void ObjManagerStop() {
  gM = Manager{};
  gBusy = 0;
  gRescanning = false;
  gServiceState = 0;
}

uint32_t ObjArrayGroupRootHandle() { return gM.arrayGroupRoot; }
uint32_t ObjSparePoolRootHandle() { return gM.sparePoolRoot; }
