// Container and spare operations of the controller-API family: each opens
// the adapter read-write around one or two container entries of the API
// (QbxContainer and the utility's priority, the failover, cache and
// creation entries) and closes it on every path; the queries use the
// shared handle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "config_records.h"
#include "gkm_operation_parts.h"
#include "qbx_adapter_control.h"
#include "qbx_adapter_open.h"
#include "scheduler.h"
#include "storage/ds_transport.h"
#include "storage/qbx_storage.h"

namespace {

namespace gs = gkmstatus;

// QbxContainer operations the family uses.
constexpr uint32_t kCtrPriority = 4;        // the mirror delay: the utility's priority
constexpr uint32_t kCtrZero = 5;            // clear, refusing a container the host uses
constexpr uint32_t kCtrDelete = 10;
constexpr uint32_t kCtrDeleteUnchecked = 13;
constexpr uint32_t kCtrVerifyRepair = 21;
constexpr uint32_t kCtrName = 22;
constexpr uint32_t kCtrVerify = 23;
constexpr size_t kNameBytes = 16;

// Failover operations of the API.
constexpr uint32_t kAssignDedicated = 0, kRemoveDedicated = 1, kListDedicated = 2, kAssignGlobal = 3,
                   kRemoveGlobal = 4, kListGlobal = 5;

// Answers of the host-usage query that say the host holds the container
// (its partitions, file systems or volumes).
constexpr QBX_STATUS kOsUsageFirst = 529;
constexpr QBX_STATUS kOsUsageLast = 532;

// Words of the cache statistics.
constexpr size_t kCacheStatisticsWords = 7;

DeviceAddress addressOf(const GkmAdapterEntry& e, const GkmIdentifyEntry& at) {
  return DeviceAddress{0, at.channel, at.target, at.lun, 0, e.nodeId};
}

uint8_t arrayPriority(const GkmOperationBlock* b) {
  const ArrayRecord* a = CfgFindArray(b->slot, b->adapter, static_cast<uint16_t>(b->arrayId));
  return a != nullptr ? a->priority : 0;
}

// The utility's priority set on the container, as the family's tasks give
// it; a failure leaves the utility running at the adapter's own.
void setPriority(uint32_t handle, const QbxContainerId& id, uint32_t priority) {
  uint32_t delay = GkmPriorityToApi(priority);
  QbxContainer(handle, &id, kCtrPriority, &delay);
}

// One container operation on the block's array with the adapter opened
// read-write; withPriority sets the utility it started to the priority.
void onArray(GkmOperationBlock* b, uint32_t operation, void* argument, bool withPriority) {
  QbxContainerId id;
  if (gkmop::arrayOf(b, &id) == nullptr) return;
  const uint8_t priority = arrayPriority(b);
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const QBX_STATUS api = QbxContainer(e->readWriteHandle, &id, operation, argument);
  if (api == QBX_STS_OK && withPriority) setPriority(e->readWriteHandle, id, priority);
  GkmCloseAdapter(*e);
  gkmop::put(b, api);
}

// One device of a failover operation; the global ones name no container.
void failover(GkmOperationBlock* b, bool dedicated, uint32_t operation) {
  const auto* device = static_cast<const GkmIdentifyEntry*>(b->argument);
  QbxContainerId id;
  if (dedicated && gkmop::arrayOf(b, &id) == nullptr) return;
  if (device == nullptr) {
    b->status = gs::kFailed;
    return;
  }
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  DeviceAddress address = addressOf(*e, *device);
  uint32_t count = 1;
  gkmop::put(b, QbxFailoverOperation(e->readWriteHandle, dedicated ? &id : nullptr, operation, &count, &address));
  GkmCloseAdapter(*e);
}

bool inSpareList(uint8_t slot, uint8_t adapter, const GkmIdentifyEntry& d) {
  const AdapterRecord* r = CfgGetAdapter(slot, adapter);
  for (uint32_t i = 0; r != nullptr && i < r->spareCount && i < kMaxSpareEntries; ++i) {
    const SpareEntry& s = r->spares[i];
    if (s.channel == d.channel && s.target == d.target && s.lun == d.lun) return true;
  }
  return false;
}

// A spare list of the API: its addresses, bounded by the room given.
uint32_t listSpares(uint32_t handle, const QbxContainerId* id, uint32_t operation, DeviceAddress* out, uint32_t room) {
  uint32_t count = room;
  const QBX_STATUS s = QbxFailoverOperation(handle, id, operation, &count, out);
  if (s == QBX_STS_BUFFER_TOO_SMALL) return room;  // the first ones are enough here
  if (s != QBX_STS_OK) return kGkmNoList;
  return count < room ? count : room;
}

// The priority of the adapter's running task, when one runs.
uint8_t runningTaskPriority(uint8_t slot, uint8_t adapter) {
  for (int i = 0; i < kTaskSlotCount; ++i) {
    const TaskSlot* t = SchedSlot(i);
    if (t != nullptr && t->state == kTaskRunning && t->familySlot == slot && t->adapter == adapter) return t->priority;
  }
  return 0;
}

// The spares of a request, assigned to the new container: 50 when the
// adapter refused one.
uint32_t assignSpares(uint32_t handle, const GkmAdapterEntry& e, const QbxContainerId& id,
                      const GkmIdentifyEntry* spares, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    DeviceAddress address = addressOf(e, spares[i]);
    uint32_t one = 1;
    if (QbxFailoverOperation(handle, &id, kAssignDedicated, &one, &address) != QBX_STS_OK) return gs::kSpareAssignment;
  }
  return gs::kOk;
}

}  // namespace

// ---- discovery's lists ---------------------------------------------------------------

void GkmReadSpares(uint8_t slot, GkmAdapterEntry& e, AdapterRecord& r) {
  DeviceAddress spares[kMaxSpareEntries];
  const uint32_t global = listSpares(e.sharedHandle, nullptr, kListGlobal, spares, kMaxSpareEntries);
  for (uint32_t i = 0; global != kGkmNoList && i < global; ++i) GkmAddSpare(slot, r, spares[i]);
  FamilySlotRecord* s = CfgSlot(slot);
  s->spareCount = static_cast<uint8_t>(s->spareCount + r.spareCount);
}

uint32_t GkmListGlobalSpares(GkmAdapterEntry& e, DeviceAddress* out, uint32_t room) {
  return listSpares(e.sharedHandle, nullptr, kListGlobal, out, room);
}

uint32_t GkmListDedicatedSpares(GkmAdapterEntry& e, const QbxContainerId& id, DeviceAddress* out, uint32_t room) {
  return listSpares(e.sharedHandle, &id, kListDedicated, out, room);
}

bool GkmDiskSetName(GkmAdapterEntry& e, const uint8_t* key, char* name, size_t size) {
  if (size == 0) return false;
  name[0] = '\0';
  qbx::DiskSetKey k;
  std::memcpy(&k, key, sizeof k);
  qbx::DiskSetInfo info{};
  if (QbxGetDiskSetInfo(e.sharedHandle, &k, &info) != QBX_STS_OK) return false;
  const size_t n = std::min(strnlen(info.name, sizeof info.name), size - 1);
  std::memcpy(name, info.name, n);
  name[n] = '\0';
  return true;
}

// ---- arrays ------------------------------------------------------------------------------

void GkmOpVerify(GkmOperationBlock* b) {
  const auto* flags = static_cast<const uint32_t*>(b->argument);
  const bool repair = flags != nullptr && (*flags & 1) != 0;
  onArray(b, repair ? kCtrVerifyRepair : kCtrVerify, nullptr, true);
}

void GkmOpDelete(GkmOperationBlock* b) {
  onArray(b, b->second != 0 ? kCtrDeleteUnchecked : kCtrDelete, nullptr, false);
}
void GkmOpZero(GkmOperationBlock* b) { onArray(b, kCtrZero, nullptr, true); }

void GkmOpPriority(GkmOperationBlock* b) {
  uint32_t delay = GkmPriorityToApi(b->second);
  onArray(b, kCtrPriority, &delay, false);
}

void GkmOpRename(GkmOperationBlock* b) {
  char name[kNameBytes] = {};
  if (b->argument != nullptr) {
    std::memcpy(name, b->argument, strnlen(static_cast<const char*>(b->argument), kNameBytes));
  }
  onArray(b, kCtrName, name, false);
}

void GkmOpCreate(GkmOperationBlock* b) {
  const auto* request = static_cast<const GkmCreateRequest*>(b->argument);
  if (request == nullptr || request->memberCount == 0 || request->memberCount > kGkmCreateMembers ||
      request->spareCount > kGkmCreateSpares) {
    b->status = gs::kNotSupported;
    return;
  }
  const uint32_t type = GkmLevelToCreateType(request->level);
  if (type == kGkmNoCreateType) {
    b->status = gs::kNoCreateType;
    return;
  }
  const uint8_t priority = runningTaskPriority(b->slot, b->adapter);
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  std::vector<DeviceAddress> devices;
  for (uint32_t i = 0; i < request->memberCount; ++i) devices.push_back(addressOf(*e, request->members[i]));
  QbxContainerId id{};
  QBX_STATUS api = QbxCreateContainer(e->readWriteHandle, &id, type, static_cast<uint32_t>(devices.size()),
                                      devices.data(), request->chunkKb * 1024, 0, 0, 0);
  uint32_t status = MapApiStatus(api);
  if (api == QBX_STS_OK) {
    char name[kNameBytes] = {};
    std::memcpy(name, request->name, strnlen(request->name, kNameBytes));
    if (name[0] != '\0') QbxContainer(e->readWriteHandle, &id, kCtrName, name);
    if (priority != 0) setPriority(e->readWriteHandle, id, priority);
    status = assignSpares(e->readWriteHandle, *e, id, request->spares, request->spareCount);
  }
  GkmCloseAdapter(*e);
  b->status = status;
}

// An expansion grows the array's own container over the added disks. The
// controller API reconfigures no existing container: its create entry
// builds a new container beside the array, on what the disks have free, and
// would report that as the expansion done. The expansion is refused instead,
// before the adapter is asked.
void GkmOpExpand(GkmOperationBlock* b) {
  QbxContainerId id;
  if (gkmop::arrayOf(b, &id) == nullptr) return;
  b->status = gs::kNotSupported;
}

void GkmOpAddSecondary(GkmOperationBlock* b) {
  const auto* request = static_cast<const GkmSecondaryRequest*>(b->argument);
  if (request == nullptr || request->count == 0 || request->count > kGkmSecondarySources) {
    b->status = gs::kNotSupported;
    return;
  }
  const uint32_t kind = GkmLevelToCreateType(request->level);
  if (kind == kGkmNoCreateType) {
    b->status = gs::kNoCreateType;
    return;
  }
  std::vector<QbxContainerId> sources;
  for (uint32_t i = 0; i < request->count; ++i) {
    QbxContainerId id;
    if (!GkmContainerId(b->adapter, request->containers[i], &id)) {
      b->status = gs::kArrayNotFound;
      return;
    }
    sources.push_back(id);
  }
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  char name[kNameBytes + 1] = {};
  std::memcpy(name, request->name, strnlen(request->name, kNameBytes));
  QbxContainerId id{};
  const QBX_STATUS api = CT_GenerateSecondary(e->readWriteHandle, &id, kind, name, request->count, sources.data(),
                                              request->chunkKb * 1024);
  uint32_t status = MapApiStatus(api);
  if (api == QBX_STS_OK) status = assignSpares(e->readWriteHandle, *e, id, request->spares, request->spareCount);
  GkmCloseAdapter(*e);
  b->status = status;
}

void GkmOpExpose(GkmOperationBlock* b) {
  QbxContainerId id;
  if (gkmop::arrayOf(b, &id) == nullptr) return;
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  gkmop::put(b, QbxExposeExtendedContainer(e->readWriteHandle, &id));
  GkmCloseAdapter(*e);
}

// Whether the host uses the array: the argument (a u32) is 1 when it does.
void GkmOpOsUsage(GkmOperationBlock* b) {
  auto* inUse = static_cast<uint32_t*>(b->argument);
  QbxContainerId id;
  if (gkmop::arrayOf(b, &id) == nullptr) return;
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  QbxGetHostOsType();
  uint32_t used = 0, dynamic = 0, partitions = 0, fileSystems = 0;
  const QBX_STATUS api = QbxGetContainerOsUsage(e->sharedHandle, &id, &used, &dynamic, &partitions, &fileSystems);
  if (api != QBX_STS_OK && (api < kOsUsageFirst || api > kOsUsageLast)) {
    b->status = gs::kFailed;
    return;
  }
  if (inUse != nullptr) *inUse = api != QBX_STS_OK || used != 0 ? 1 : 0;
  b->status = gs::kOk;
}

// ---- spares ---------------------------------------------------------------------------

void GkmOpRemoveDedicatedSpare(GkmOperationBlock* b) { failover(b, true, kRemoveDedicated); }
void GkmOpAssignDedicatedSpare(GkmOperationBlock* b) { failover(b, true, kAssignDedicated); }
void GkmOpAssignGlobalSpare(GkmOperationBlock* b) { failover(b, false, kAssignGlobal); }

void GkmOpRemoveGlobalSpare(GkmOperationBlock* b) {
  const auto* device = static_cast<const GkmIdentifyEntry*>(b->argument);
  if (device != nullptr && !inSpareList(b->slot, b->adapter, *device)) {
    b->status = gs::kNotASpare;
    return;
  }
  failover(b, false, kRemoveGlobal);
}

// ---- caches ------------------------------------------------------------------------------

// Two option words, as the cache entry takes them; the container's record
// is read again after a change.
void GkmOpSetCache(GkmOperationBlock* b) {
  const auto* options = static_cast<const uint32_t*>(b->argument);
  QbxContainerId id;
  if (!GkmContainerId(b->adapter, b->arrayId, &id) || options == nullptr) {
    b->status = gs::kNoCreateType;
    return;
  }
  GkmAdapterEntry* e = gkmop::openReadWrite(b);
  if (e == nullptr) return;
  const QBX_STATUS api = QbxSetContainerCacheOptions(e->readWriteHandle, &id, options);
  GkmCloseAdapter(*e);
  gkmop::put(b, api);
  if (api == QBX_STS_OK) {
    if (ArrayRecord* a = CfgFindArray(b->slot, b->adapter, static_cast<uint16_t>(b->arrayId))) {
      GkmRun(b->slot, b->adapter, kGkmOpArrayInfo, a->arrayId, a);
      GkmReadArrayCache(*e, id, *a);
    }
  }
}

void GkmReadArrayCache(GkmAdapterEntry& e, const QbxContainerId& id, ArrayRecord& a) {
  QbxContainerCacheInfo info{};
  if (QbxGetContainerCacheInfo(e.sharedHandle, &id, &info, sizeof info) == QBX_STS_OK) a.writeCache = info.cached != 0 ? 1 : 0;
}

// The cache state of the container (a u32 out): 1 while its write cache is on.
void GkmOpReadCache(GkmOperationBlock* b) {
  auto* out = static_cast<uint32_t*>(b->argument);
  QbxContainerId id;
  if (!GkmContainerId(b->adapter, b->arrayId, &id)) {
    b->status = gs::kNoCreateType;
    return;
  }
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  QbxContainerCacheInfo info{};
  const QBX_STATUS api = QbxGetContainerCacheInfo(e->sharedHandle, &id, &info, sizeof info);
  if (api != QBX_STS_OK) return gkmop::put(b, api);
  if (out != nullptr) *out = info.cached != 0 ? 1 : 0;
  b->status = gs::kOk;
}

void GkmOpWriteCache(GkmOperationBlock* b) {
  const auto* on = static_cast<const uint32_t*>(b->argument);
  if (on == nullptr || *on > 1) {
    b->status = gs::kNotSupported;
    return;
  }
  uint32_t options[2] = {*on, 0};
  GkmOperationBlock set = *b;
  set.argument = options;
  GkmOpSetCache(&set);
  b->status = set.status;
}

// The adapter's cache statistics, or 2 when it gives none.
void GkmOpCacheStatistics(GkmOperationBlock* b) {
  auto* out = static_cast<uint32_t*>(b->argument);
  GkmAdapterEntry* e = gkmop::sharedEntry(b);
  if (e == nullptr) return;
  uint32_t record[kCacheStatisticsWords] = {};
  if (QbxGetCacheStatistics(e->sharedHandle, record) != QBX_STS_OK) {
    b->status = gs::kNotSupported;
    return;
  }
  if (out != nullptr) std::memcpy(out, record, sizeof record);
  b->status = gs::kOk;
}
