// The object and handle manager: everything clients can see of the
// controller configuration. Two object lists (physical and logical) in
// ascending handle order, three relation lists, retired handles of purged
// keyed objects, the configuration generation stamp and the busy counter.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "component_record.h"
#include "ipc_records.h"

enum ObjectType : uint32_t {
  kObjSystem = 1,
  kObjAdapter = 2,
  kObjChannel = 3,
  kObjDevice = 4,
  kObjLogical5 = 5,
  kObjArray = 6,
  kObjMember = 7,
  kObjSparePoolRoot = 8,
  kObjArrayGroupRoot = 9,
  kObjSpare = 10,
  kObjEnclosure = 11,
  kObjPartition = 12,
};

// Kinds of the named-operation and user-word calls.
constexpr uint32_t kObjKindPhysical = 1;
constexpr uint32_t kObjKindLogical = 2;
constexpr size_t kObjKeyBytes = 48;

using ObjInfoCallback = uint32_t (*)(ComponentRecord* record, uint32_t type, void* backEnd, uint32_t handle);
using NamedOperationFn = uint32_t (*)(void* argument);

// One row of a named-operation table; a row whose function is null ends it.
struct NamedOperation {
  char name[32];
  NamedOperationFn fn;
};

// The one table of named operations every object carries (request handlers).
const NamedOperation* ServiceNamedOperationTable();

// Publishing.
uint32_t ObjNewOwnerId();
uint32_t ObjCreatePhysicalObject(ObjInfoCallback callback, uint32_t extra, uint32_t type, const void* key,
                                 uint32_t keyLength, void* record, uint32_t owner, const NamedOperation* operations);
uint32_t ObjCreateLogicalObject(ObjInfoCallback callback, uint32_t extra, uint32_t type, const void* key,
                                uint32_t keyLength, void* record, uint32_t owner, const NamedOperation* operations);
uint32_t ObjAddPhysicalRelation(uint32_t from, uint32_t to, uint32_t owner);
uint32_t ObjAddLogicalRelation(uint32_t from, uint32_t to, uint32_t owner);
uint32_t ObjAddPhysicalLogicalRelation(uint32_t from, uint32_t to, uint32_t owner);
void ObjPurgeOwner(uint32_t owner);
void ObjNewGeneration();
int ObjSetUserWords(uint32_t kind, uint32_t handle, const uint32_t words[4]);
const uint32_t* ObjGetUserWords(uint32_t kind, uint32_t handle);

// The configuration generation stamp.
uint32_t ObjGenerationStamp();
void ObjSetGenerationStamp(uint32_t stamp);

// Look-ups (no stamp check).
bool ObjFindPhysicalNode(uint32_t handle);
void* ObjGetPhysicalRecord(uint32_t handle);
void* ObjGetLogicalRecord(uint32_t handle);
uint32_t ObjFindHandleByRecord(uint32_t owner, uint32_t type, const void* record);
void* ObjGetTypedRecord(uint32_t owner, uint32_t type, uint32_t handle);
void* ObjGetLinkedPhysicalRecord(uint32_t logicalHandle, uint32_t wantedType);

// Client queries.
uint32_t ObjNextLogicalObject(uint32_t* cursor, ComponentRecord* record);
uint32_t ObjNextPhysicalObject(uint32_t* cursor, ComponentRecord* record);
uint32_t ObjGetLogicalObjectInfo(uint32_t handle, ComponentRecord* record, uint32_t size);
uint32_t ObjGetPhysicalObjectInfo(uint32_t handle, ComponentRecord* record, uint32_t size);

// Relation reply: +0 the client's stamp (in), +4 from, +8 to.
using RelationReply = IpcRelationReply;
uint32_t ObjNextLogicalRelation(uint32_t* cursor, RelationReply* reply);
uint32_t ObjNextPhysicalRelation(uint32_t* cursor, RelationReply* reply);
uint32_t ObjNextPhysicalLogicalRelation(uint32_t* cursor, RelationReply* reply);
uint32_t ObjGetLogicalRelation(uint32_t id, RelationReply* reply);
uint32_t ObjGetPhysicalRelation(uint32_t id, RelationReply* reply);
uint32_t ObjGetPhysicalLogicalRelation(uint32_t id, RelationReply* reply);

// Named operations.
uint32_t ObjCallNamedOperation(uint32_t handle, uint32_t kind, const char* name, void* argument, uint32_t stamp);
uint32_t ObjCallNamedOperationOnAll(const char* name, void* argument, uint32_t stamp);

// What the manager needs to know of the rest of the service.
struct ObjServiceView {
  std::string hostName = "Unknown";
  uint8_t osType = 8;
  std::string osRelease;
  // Rows of the controller-family table: the family id of each present slot
  // in slot order, and a way to mark every row rescan-pending.
  std::function<uint8_t()> familyRowCount;
  std::function<int(uint8_t slot)> familyIdOfSlot;  // -1 when no row has the slot
  std::function<void()> markRescanPending;
};
void ObjSetServiceView(const ObjServiceView& view);

// Service-state byte (+75) of the system record once start-up is done.
constexpr uint8_t kServiceRunning = 1;

uint32_t SvcRescanAll();
bool SvcRescanInProgress();

// Busy counter.
int SvcEnterBusy();
int SvcLeaveBusy();
bool SvcIsIdle();

// 0, or 1 when a step was refused. Later calls return 0 at once.
int ObjManagerStart();
void ObjManagerStop();
uint32_t ObjArrayGroupRootHandle();
// The "Spare Pool" root, parent of the spares no array holds.
uint32_t ObjSparePoolRootHandle();

// The system object's info callback and the built-in callback of the roots.
uint32_t ObjSystemInfo(ComponentRecord* record, uint32_t type, void* backEnd, uint32_t handle);
uint32_t ObjRootInfo(ComponentRecord* record, uint32_t type, void* backEnd, uint32_t handle);
