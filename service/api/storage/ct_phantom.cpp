// Containers the adapter no longer reports because disks are missing
// (phantoms): their information record rebuilt from the surviving
// partitions of the partition cache and from the table of expected disks,
// and the partitions of a container as QbxGetContainerPartitions answers
// them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "os/qbos_trace.h"
#include "qbx_entry.h"
#include "qbx_handles.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kHeadBytes = sizeof(ContainerInfoHead);
constexpr uint32_t kSlotBytes = sizeof(DeviceExtent);
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kDepthMax = 4;
constexpr uint8_t kUnknownBtl = 0xFF;

// Words of the information record a rebuild sets before anything is found.
constexpr uint32_t kNoneWords[] = {15, 26, 29, 32, 35, 38, 41, 45, 49, 56};
constexpr uint32_t kZeroWords[] = {9, 13, 16, 19, 24, 25, 44, 48, 55, 59, 61, 65};
constexpr uint32_t kWordCacheState = 10, kWordAnswered = 11, kWordMembers = 65;

void putWord(uint8_t* record, uint32_t word, uint32_t value) { std::memcpy(record + 4 * word, &value, 4); }
uint32_t wordAt(const uint8_t* record, uint32_t word) {
  uint32_t v;
  std::memcpy(&v, record + 4 * word, 4);
  return v;
}

bool deadOrFree(const PartitionRecord& r) {
  return r.origin == kOriginFree || r.origin == kOriginDead || r.origin == kOriginDeadFree;
}
bool inUse(const PartitionRecord& r) { return (r.flags & kPartFlagConfigured) != 0; }

uint32_t sizeSectors(uint32_t kind, const std::vector<const PartitionRecord*>& members) {
  uint64_t smallest = UINT64_MAX, total = 0;
  for (const PartitionRecord* r : members) {
    smallest = std::min<uint64_t>(smallest, r->sectors);
    total += r->sectors;
  }
  if (members.empty()) return 0;
  switch (kind) {
    case kPartKindMirror: return static_cast<uint32_t>(smallest);
    case kPartKindStripe: return static_cast<uint32_t>(smallest * members.size());
    case kPartKindRaid5: return static_cast<uint32_t>(smallest * (members.size() - 1));
    default: return static_cast<uint32_t>(total);
  }
}

// Whether a partition is foreign: it lies in a disk set another node owns.
bool foreignDiskSet(QBXAPI_CONTEXT* context, const PartitionRecord& r) {
  return r.diskSet.key.serial != 0 && r.diskSet.ownerNode != 0 && r.diskSet.ownerNode != DS_ContextNodeId(*context);
}

}  // namespace

bool CT_PartitionsShareContainer(const PartitionRecord& a, const PartitionRecord& b) {
  const uint32_t an[2] = {PartitionKindIsContainer(a.kind) ? a.container : kNone,
                          PartitionKindIsContainer(a.secondaryKind) ? a.secondary : kNone};
  const uint32_t bn[2] = {PartitionKindIsContainer(b.kind) ? b.container : kNone - 1,
                          PartitionKindIsContainer(b.secondaryKind) ? b.secondary : kNone - 1};
  for (uint32_t x : an) {
    for (uint32_t y : bn) {
      if (x == y) return true;
    }
  }
  return false;
}

bool CT_PartitionHasLiveTwin(const std::vector<PartitionRecord>& records, const PartitionRecord& p) {
  if (deadOrFree(p) || inUse(p)) return false;
  for (const PartitionRecord& q : records) {
    if (&q == &p || deadOrFree(q) || !inUse(q) || q.container != p.container) continue;
    if (CT_PartitionsShareContainer(p, q)) return true;
  }
  return false;
}

void CT_UnpackCreationDate(const PartitionRecord& r, uint8_t* record) {
  const uint8_t* block = reinterpret_cast<const uint8_t*>(&r);
  uint32_t first, third, fourth, packed;
  std::memcpy(&first, block + 4, 4);
  std::memcpy(&packed, block + 8, 4);
  std::memcpy(&third, block + 12, 4);
  std::memcpy(&fourth, block + 16, 4);
  putWord(record, 52, first);
  putWord(record, 20, third);
  putWord(record, 21, fourth);
  record[88] = static_cast<uint8_t>(packed & 0xF);
  record[89] = static_cast<uint8_t>((packed >> 4) & 0x1F);
  uint16_t year = static_cast<uint16_t>(block[7] + 1900);
  std::memcpy(record + 90, &year, 2);
  record[92] = static_cast<uint8_t>((packed >> 10) & 0x3F);
  record[93] = static_cast<uint8_t>((packed >> 16) & 0x3F);
  record[94] = static_cast<uint8_t>((packed >> 22) & 0x3F);
  record[95] = block[6];
}

bool CT_FindMemberPartition(QBXAPI_CONTEXT* context, uint32_t number, const PartitionRecord& wanted,
                            PartitionRecord* result, bool byId, uint32_t* membership) {
  std::vector<PartitionRecord> records = CT_PartitionSnapshot(context);
  auto matches = [&](const PartitionRecord& c, bool id) {
    if (c.adapterId != wanted.adapterId) return false;
    if (id) return c.index == wanted.index && c.deviceId == wanted.deviceId && c.start == wanted.start;
    return c.related0 == wanted.related0 && c.related1 == wanted.related1;
  };
  for (bool id : {byId, false}) {
    // Primary membership, secondary membership, a mirror pair naming the
    // container, a container being re-laid.
    for (uint32_t pass = 0; pass < 4; ++pass) {
      for (const PartitionRecord& c : records) {
        if (!matches(c, id)) continue;
        bool hit = pass == 0   ? PartitionKindIsContainer(c.kind) && c.container == number
                   : pass == 1 ? PartitionKindIsContainer(c.secondaryKind) && c.secondary == number
                   : pass == 2 ? PartitionKindIsContainer(c.kind) && c.related0 != c.related1 &&
                                     (c.related0 == number || c.related1 == number)
                               : PartitionKindIsContainer(c.kind) && c.relaid == number;
        if (!hit) continue;
        *result = c;
        if (membership != nullptr) *membership = pass < 2 ? pass : 2;
        return true;
      }
    }
    if (!id) break;
  }
  return false;
}

uint32_t CT_GetPhantomContainer(QBXAPI_CONTEXT* context, uint32_t number, void* info, uint32_t size) {
  if (size < kHeadBytes) QbxThrow("CT_GetPhantomContainer", QBX_STS_BUFFER_TOO_SMALL);
  QBX_STATUS status = CT_RefreshPartitionCache(context);
  if (status != QBX_STS_OK) QbxThrow("CT_GetPhantomContainer", status);
  QbxPartitionCache* cache = context->partitionCache.load();
  QbxMutexHold hold(cache->mutex);
  auto* record = static_cast<uint8_t*>(info);
  std::memset(record, 0, size);
  auto* head = static_cast<ContainerInfoHead*>(info);
  QbxMakeContainerId(*context, &head->id, number);
  putWord(record, kWordCacheState, 3);
  putWord(record, kWordAnswered, 1);
  for (uint32_t w : kNoneWords) putWord(record, w, kNone);
  for (uint32_t w : kZeroWords) putWord(record, w, 0);
  // Whole member extents after the head only: a count from byte 476 on
  // would let the last one run past the record.
  uint32_t capacity = (size - kHeadBytes) / kSlotBytes;

  // The search works on a copy of the records: a configuration event may
  // mark the cache stale meanwhile (the AIF thread does so without the
  // adapter's locks), and the member lookups below then rebuild it, which
  // frees the records the cache held.
  const std::vector<PartitionRecord> records = cache->records;
  const PartitionRecord* first = nullptr;
  for (const PartitionRecord& r : records) {
    if (!PartitionKindIsContainer(r.kind) || r.container != number) continue;
    if (foreignDiskSet(context, r) || CT_PartitionHasLiveTwin(records, r)) continue;
    if (r.origin == kOriginFree || r.origin == kOriginDeadFree || !QbxPartitionIsValid(r)) continue;
    first = &r;
    break;
  }
  if (first == nullptr) return 0;
  // The members: every partition of the container that is not free
  // space, in the cache's order; one without a device is missing.
  std::vector<const PartitionRecord*> members, present;
  for (const PartitionRecord& r : records) {
    if (!PartitionKindIsContainer(r.kind) || r.container != number || r.adapterId != first->adapterId) continue;
    // A member without disk space is one whose disk is missing.
    if (r.origin == kOriginFree || r.origin == kOriginDeadFree) continue;
    if (r.origin == kOriginVirtual && QbxPartitionIsValid(r)) continue;
    members.push_back(&r);
    if (QbxPartitionIsValid(r)) present.push_back(&r);
  }
  // In the order of the adapter's configuration.
  std::stable_sort(members.begin(), members.end(),
                   [](const PartitionRecord* a, const PartitionRecord* b) { return a->index < b->index; });
  head->type = CT_MapContainerKind(first->kind);
  head->size = uint64_t{sizeSectors(first->kind, members.size() > present.size() ? members : present)} * kSectorBytes;
  CT_UnpackCreationDate(*first, record);
  auto* slots = reinterpret_cast<DeviceExtent*>(record + kHeadBytes);
  uint32_t placed = 0;
  for (const PartitionRecord* m : members) {
    if (placed >= capacity) break;
    PartitionRecord found = *m;
    if (QbxPartitionIsValid(*m)) CT_FindMemberPartition(context, number, *m, &found, true, nullptr);
    DeviceExtent e{};
    CT_IdToDeviceAddress(context, &e.device, QbxPartitionIsValid(found) ? found.deviceId : 0xFFFF);
    e.device.nodeId = QbxMapAdapterId(found.adapterId);
    if (QbxPartitionIsValid(found)) {
      e.start = uint64_t{found.start} * kSectorBytes;
      e.length = uint64_t{found.sectors} * kSectorBytes;
    }
    std::memcpy(&slots[placed++], &e, sizeof e);
  }
  putWord(record, kWordMembers, placed);
  return 1;
}

uint32_t CT_GetPhantomContainer2(QBXAPI_CONTEXT* context, uint32_t number, void* info, uint32_t size) {
  uint32_t found = CT_GetPhantomContainer(context, number, info, size);
  auto* record = static_cast<uint8_t*>(info);
  uint32_t elements = wordAt(record, kWordMembers);
  // The member cookies follow the table entry that names the container.
  std::vector<uint16_t> cookies(elements, 0xFFFF);
  bool tableValid = false;
  if (found != 0) {
    qbos_Trace(QBX_TRC_DEBUG, 3, "FOUND CONTAINER\n");
    CT_GetPpiTable(context);
    QbxPpiTable* table = context->ppiTable;
    if (table != nullptr) {
      QbxMutexHold hold(table->mutex);
      tableValid = table->valid;
      uint32_t secondaryOffset = 0;
      for (size_t i = 0; tableValid && i < table->entries.size(); ++i) {
        if (table->entries[i].second != number) continue;
        size_t offset = i + secondaryOffset * elements + 1;
        qbos_Trace(QBX_TRC_DEBUG, 3, "parPrimaryOffset: %d\n", static_cast<int>(i));
        qbos_Trace(QBX_TRC_DEBUG, 3, "parSecondaryOffset: %d\n", static_cast<int>(secondaryOffset));
        qbos_Trace(QBX_TRC_DEBUG, 3, "pCI->numberOfElements: %d\n", static_cast<int>(elements));
        qbos_Trace(QBX_TRC_DEBUG, 3, "arrayPuidOffset: %d\n", static_cast<int>(offset));
        for (uint32_t count = 0; count < elements && offset + count < table->entries.size(); ++count) {
          cookies[count] = table->entries[offset + count].device;
          qbos_Trace(QBX_TRC_DEBUG, 3, "count: %d\n", static_cast<int>(count));
          qbos_Trace(QBX_TRC_DEBUG, 3, "devCookie: %x\n", cookies[count]);
          qbos_Trace(QBX_TRC_DEBUG, 3, "uid: %x\n", table->entries[offset + count].first);
        }
        break;
      }
    }
  }
  auto* slots = reinterpret_cast<DeviceExtent*>(record + kHeadBytes);
  for (uint32_t i = 0; i < elements; ++i) {
    DeviceExtent e;
    std::memcpy(&e, &slots[i], sizeof e);
    if (e.start != 0) continue;
    e.device.kind = 1;
    e.start = 0;
    e.length = 0;
    e.device.bus = e.device.target = e.device.lun = kUnknownBtl;
    qbos_Trace(QBX_TRC_DEBUG, 3, "CT_GetPhantomContainer2: init BTL to 0xff\n");
    if (tableValid && cookies[i] < 0xFFFF) {
      e.device.bus = QbxScsiIdToBus(cookies[i]);
      e.device.target = QbxScsiIdToTarget(cookies[i]);
      e.device.lun = QbxScsiIdToLun(cookies[i]);
      qbos_Trace(QBX_TRC_DEBUG, 3, "CT_GetPhantomContainer2: Missing Drive %hhd:%hhd:%hhd\n", e.device.bus,
                 e.device.target, e.device.lun);
    }
    std::memcpy(&slots[i], &e, sizeof e);
  }
  return found;
}

namespace {

// The lower containers of a multi-level container, from the partitions
// that name it as their secondary container.
std::vector<uint32_t> lowerContainers(QBXAPI_CONTEXT* context, uint32_t number) {
  std::vector<uint32_t> lower;
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    if (!PartitionKindIsContainer(r.secondaryKind) || r.secondary != number || r.container == number) continue;
    if (std::find(lower.begin(), lower.end(), r.container) == lower.end()) lower.push_back(r.container);
  }
  return lower;
}

QBX_STATUS containerPartitions(QBXAPI_CONTEXT& context, uint32_t handle, uint32_t number, uint8_t* record,
                               uint32_t size, int depth) {
  QbxContainerId id;
  QbxMakeContainerId(context, &id, number);
  QBX_STATUS status = QbxGetContainerInfo(handle, 0, &id, record, size);
  if (status == kStsNoContainer) {
    if (CT_GetPhantomContainer(&context, number, record, size) == 0) return kStsNoContainer;
    status = QBX_STS_OK;
  }
  if (status != QBX_STS_OK) return status;
  std::vector<uint32_t> lower = depth < kDepthMax ? lowerContainers(&context, number) : std::vector<uint32_t>{};
  if (lower.empty()) return QBX_STS_OK;
  // The members of a multi-level container are the partitions of its
  // lower containers.
  uint32_t capacity = (size - kHeadBytes) / kSlotBytes, placed = 0;
  std::vector<uint8_t> scratch(kQbxContainerInfoBytes);
  for (uint32_t m : lower) {
    status = containerPartitions(context, handle, m, scratch.data(), kQbxContainerInfoBytes, depth + 1);
    if (status != QBX_STS_OK) return status;
    uint32_t n = wordAt(scratch.data(), kWordMembers);
    for (uint32_t i = 0; i < n; ++i, ++placed) {
      if (placed >= capacity) return QBX_STS_BUFFER_TOO_SMALL;
      std::memcpy(record + kHeadBytes + placed * kSlotBytes, scratch.data() + kHeadBytes + i * kSlotBytes, kSlotBytes);
    }
  }
  putWord(record, kWordMembers, placed);
  return QBX_STS_OK;
}

}  // namespace

QBX_STATUS QbxGetContainerPartitions(uint32_t handle, const QbxContainerId* id, void* info, uint32_t size) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || info == nullptr) return QBX_STS_BAD_PARAMETER;
    if (size < kQbxContainerInfoMinimum) return QBX_STS_BUFFER_TOO_SMALL;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxGetContainerPartitions(owner, id, info, size);
    return containerPartitions(context, handle, id->containerNumber, static_cast<uint8_t*>(info), size, 0);
  });
}
