// The partition cache: rebuilt lazily from the sorted partition list (and
// the partner adapter's list), with the container-id cache beside it, and
// the container lookups every container operation makes.
#include "storage/ct_partition_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "os/qbux_ctrprep.h"
#include "qbx_entry.h"
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

static_assert(__BYTE_ORDER == __LITTLE_ENDIAN, "partition records are read as the adapter writes them");

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoFreeNumber = 17;
constexpr uint32_t kLevelPrimary = 0;
constexpr uint32_t kLevelSecondary = 1;

QbxPartitionCache* ensureCache(QBXAPI_CONTEXT* context) {
  QbxPartitionCache* cache = context->partitionCache.load();
  if (cache != nullptr) return cache;
  auto* fresh = new (std::nothrow) QbxPartitionCache;
  if (fresh == nullptr) QbxThrow("CT_RefreshPartitionCache", QBX_STS_OUT_OF_MEMORY);
  fresh->mutex = qbos_CreateMutex(nullptr);
  if (context->partitionCache.compare_exchange_strong(cache, fresh)) return fresh;
  qbos_DestroyMutex(fresh->mutex);
  delete fresh;
  return cache;
}

bool freeOrigin(uint32_t origin) { return origin == kOriginFree || origin == kOriginDeadFree; }
bool apartOrigin(uint32_t origin) { return freeOrigin(origin) || origin == kOriginDead; }
bool configured(const PartitionRecord& r) { return (r.flags & kPartFlagConfigured) != 0; }

void addUid(QBXAPI_CONTEXT* context, const PartitionRecord& r, uint32_t number, uint32_t level) {
  std::vector<QbxUidCacheRow>& rows = context->uidCache.rows;
  for (const QbxUidCacheRow& row : rows) {
    if (row.containerNumber == number && row.adapterId == r.adapterId) return;
  }
  uint32_t uid = 0;
  if (QbxCatchStatus([&] { return CT_PartitionToUid(context, level, &r, &uid); }) != QBX_STS_OK) uid = 0;
  rows.push_back(QbxUidCacheRow{number, uid, r.adapterId});
}

// The container-id cache from the partition records.
void rebuildUidCache(QBXAPI_CONTEXT* context, const std::vector<PartitionRecord>& records) {
  QbxMutexHold hold(context->uidCache.mutex);
  context->uidCache.rows.clear();
  try {
    for (const PartitionRecord& r : records) {
      if ((r.kind == 0 && r.secondaryKind == 0) || !configured(r)) continue;
      addUid(context, r, r.container, kLevelPrimary);
      if (r.secondaryKind != 0) addUid(context, r, r.secondary, kLevelSecondary);
    }
  } catch (const std::bad_alloc&) {
    QbxThrow("CT_RefreshPartitionCache", QBX_STS_OUT_OF_MEMORY);
  }
}

// The container numbers an entry builds (primary and secondary, each only
// with a container kind).
bool sharesNumber(const PartitionRecord& a, const PartitionRecord& b) {
  const uint32_t an[2] = {PartitionKindIsContainer(a.kind) ? a.container : 0xFFFFFFFFu,
                          PartitionKindIsContainer(a.secondaryKind) ? a.secondary : 0xFFFFFFFEu};
  const uint32_t bn[2] = {PartitionKindIsContainer(b.kind) ? b.container : 0xFFFFFFFDu,
                          PartitionKindIsContainer(b.secondaryKind) ? b.secondary : 0xFFFFFFFCu};
  for (uint32_t x : an) {
    for (uint32_t y : bn) {
      if (x == y) return true;
    }
  }
  return false;
}

// An unconfigured entry that a configured one of the same container
// stands for.
bool isShadow(const std::vector<PartitionRecord>& records, size_t at) {
  const PartitionRecord& e = records[at];
  if (configured(e) || apartOrigin(e.origin)) return false;
  for (size_t i = 0; i < records.size(); ++i) {
    const PartitionRecord& o = records[i];
    if (i == at || apartOrigin(o.origin) || !configured(o) || o.container != e.container) continue;
    if (sharesNumber(e, o)) return true;
  }
  return false;
}

bool skippedByLookup(const QBXAPI_CONTEXT& context, const std::vector<PartitionRecord>& records, size_t at) {
  const PartitionRecord& e = records[at];
  // Entries another node of the cluster owns.
  if (context.adapterListCount > 1 && e.diskSet.ownerNode != 0 &&
      static_cast<uint32_t>(e.diskSet.ownerNode) != context.adapterId())
    return true;
  if (e.diskSet.key.serial == 0 || e.deviceId == kNoDeviceId || freeOrigin(e.origin)) return true;
  if (isShadow(records, at)) return true;
  return PartitionOwnershipWord(e) != 1;
}

bool relatedIs(const PartitionRecord& e, uint32_t number) {
  return (e.related0 != 0 && e.related0 == number) || (e.related1 != 0 && e.related1 == number);
}

bool belongsTo(const QBXAPI_CONTEXT& context, const PartitionRecord& e, uint32_t number) {
  if (e.container == number) return true;
  if (e.secondary == number && e.secondaryMember != 0) return true;
  if (relatedIs(e, number)) return true;
  uint32_t limit = QbxContainerLimit(context);
  return e.inner0 >= limit && e.inner1 >= limit && e.inner2 >= limit && e.relaid == number;
}

bool namesNumber(const PartitionRecord& e, uint32_t number, bool validOnly) {
  if (freeOrigin(e.origin)) return false;
  if (e.start == 0 && e.kind != kPartKindPassThrough) return false;
  if (validOnly && !QbxPartitionIsValid(e)) return false;
  return (e.container == number && e.configEntry != 0) || (e.secondary == number && e.secondaryMember != 0) ||
         relatedIs(e, number);
}

// Runs 'visit' over the records under the cache mutex after a refresh.
template <class Visit>
void withRecords(QBXAPI_CONTEXT* context, Visit&& visit) {
  QBX_STATUS status = CT_RefreshPartitionCache(context);
  if (status != QBX_STS_OK) QbxThrow("CT_RefreshPartitionCache", status);
  QbxPartitionCache* cache = context->partitionCache.load();
  QbxMutexHold hold(cache->mutex);
  visit(cache->records);
}

void readRecords(QBXAPI_CONTEXT* context, uint32_t slice, bool adapterTable, PartitionRecord* out, uint32_t count) {
  std::vector<uint8_t> raw(static_cast<size_t>(count) * kFirmwarePartitionBytes);
  if (adapterTable) {
    CT_GetPartitionList(context, raw.data(), count);
  } else {
    CT_GetDiskPartitions(context, slice, raw.data(), count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = PartitionRecord{};
    std::memcpy(&out[i], raw.data() + static_cast<size_t>(i) * kFirmwarePartitionBytes, kFirmwarePartitionBytes);
  }
}

}  // namespace

bool CT_PartnerBusy(const QBXAPI_CONTEXT& context) {
  bool clusterManager =
      context.accessMode == QBX_MXE_CLUSTER_MANAGER || context.accessMode == QBX_MXE_LL_CLUSTER_MANAGER;
  return !clusterManager && context.adapterListCount > 1 && context.partnerCameOnline.load() != 0;
}

QBX_STATUS CT_RefreshPartitionCache(QBXAPI_CONTEXT* context) {
  if (CT_PartnerBusy(*context)) return kQbxStsPartnerBusy;
  CAdapterMutexGuard guard(context->adapterMutex, context->insideFlag, QbxAdapterLockWanted(*context));
  QbxPartitionCache* cache = ensureCache(context);
  QbxMutexHold hold(cache->mutex);
  if (cache->age.load() != 0) return QBX_STS_OK;
  cache->records.clear();
  cache->lastIndex = -1;
  // Valid from before the reading on: a change marked while the lists are
  // read (the AIF thread marks without the adapter's locks) leaves the
  // cache stale for the next reader instead of being lost.
  cache->age.store(1);
  std::vector<PartitionRecord> records;
  try {
    if (context->connectionKind == QBX_CONN_REMOTE) {
      QBX_STATUS status = NetworkGetPartitionList(context);
      if (status != QBX_STS_OK) QbxThrow("CT_RefreshPartitionCache", status);
    } else {
      records = CT_GetSortedPartitionList(context, 0);
      if (context->partnerHandle != 0) CT_MergePartnerPartitions(context, records);
    }
    cache->records = std::move(records);
    rebuildUidCache(context, cache->records);
  } catch (...) {
    cache->age.store(0);
    throw;
  }
  return QBX_STS_OK;
}

void CT_FreePartitionCache(QBXAPI_CONTEXT* context) {
  QbxPartitionCache* cache = context->partitionCache.exchange(nullptr);
  if (cache == nullptr) return;
  qbos_DestroyMutex(cache->mutex);
  delete cache;
}

std::vector<PartitionRecord> CT_PartitionSnapshot(QBXAPI_CONTEXT* context) {
  std::vector<PartitionRecord> copy;
  withRecords(context, [&](const std::vector<PartitionRecord>& records) { copy = records; });
  return copy;
}

bool CT_FindContainerPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber, PartitionRecord* out) {
  bool found = false;
  withRecords(context, [&](const std::vector<PartitionRecord>& records) {
    for (size_t i = 0; i < records.size() && !found; ++i) {
      if (skippedByLookup(*context, records, i) || !belongsTo(*context, records[i], containerNumber)) continue;
      if (out != nullptr) *out = records[i];
      found = true;
    }
  });
  return found;
}

uint32_t CT_ContainerHasPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  // Event and job filters ask this on the AIF thread: a partition list that
  // cannot be read holds nothing.
  uint32_t found = 0;
  QbxCatchStatus([&]() -> QBX_STATUS {
    found = CT_FindContainerPartition(context, containerNumber, nullptr) ? 1 : 0;
    return QBX_STS_OK;
  });
  return found;
}

void CT_GetContainerPartitionBlock(QBXAPI_CONTEXT* context, uint32_t containerNumber, DiskSetInfo* out) {
  PartitionRecord r;
  *out = CT_FindContainerPartition(context, containerNumber, &r) ? r.diskSet : DiskSetInfo{};
}

uint32_t CT_GetContainerPartitionAdapterId(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  PartitionRecord r;
  return CT_FindContainerPartition(context, containerNumber, &r) ? r.adapterId : 0;
}

uint32_t CT_GetContainerUidFromPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  PartitionRecord r;
  if (!CT_FindContainerPartition(context, containerNumber, &r)) return 0;
  uint32_t level = r.container == containerNumber ? kLevelPrimary : kLevelSecondary;
  uint32_t uid = 0;
  return QbxCatchStatus([&] { return CT_PartitionToUid(context, level, &r, &uid); }) == QBX_STS_OK ? uid : 0;
}

bool CT_FindDevicePartition(QBXAPI_CONTEXT* context, uint32_t deviceId, PartitionRecord* out) {
  bool found = false;
  withRecords(context, [&](const std::vector<PartitionRecord>& records) {
    for (const PartitionRecord& r : records) {
      if (found || !QbxPartitionIsValid(r) || r.deviceId != deviceId) continue;
      *out = r;
      found = true;
    }
  });
  return found;
}

bool CT_IsContainerNumberUsed(QBXAPI_CONTEXT* context, uint32_t containerNumber, bool validOnly) {
  if (CT_ContainerExists(context, containerNumber) != 0) return true;
  bool used = false;
  withRecords(context, [&](const std::vector<PartitionRecord>& records) {
    for (const PartitionRecord& r : records) used = used || namesNumber(r, containerNumber, validOnly);
  });
  return used;
}

uint32_t CT_FindFreeContainerNumber(QBXAPI_CONTEXT* context, bool fromTop, bool validOnly) {
  uint32_t highest = context->storage.highestContainer;
  for (uint32_t i = 0; i <= highest; ++i) {
    uint32_t number = fromTop ? highest - i : i;
    if (!CT_IsContainerNumberUsed(context, number, validOnly) && qbos_CtrValid(context, number) != 0) return number;
  }
  QbxThrow("CT_FindFreeContainerNumber", kStsNoFreeNumber);
}

void CT_GetAdapterPartitions(QBXAPI_CONTEXT* context, PartitionRecord* out, uint32_t count) {
  readRecords(context, 0, true, out, count);
}

void CT_GetSlicePartitions(QBXAPI_CONTEXT* context, uint32_t slice, PartitionRecord* out, uint32_t count) {
  readRecords(context, slice, false, out, count);
}

QBX_STATUS QbxGetSortedPartitionList(uint32_t handle, std::vector<PartitionRecord>* records) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  QBX_STATUS check = QbxEntryChecks(*context, QbxEntryClass::RU);
  if (check != QBX_STS_OK) return check;
  if (context->connectionKind == QBX_CONN_REMOTE) return NetworkGetPartitionList(context);
  return QbxCatchStatus([&]() -> QBX_STATUS {
    CAdapterMutexGuard guard(context->adapterMutex, context->insideFlag, QbxAdapterLockWanted(*context));
    *records = CT_GetSortedPartitionList(context, 0);
    return QBX_STS_OK;
  });
}

void CT_MergePartnerPartitions(QBXAPI_CONTEXT* context, std::vector<PartitionRecord>& records) {
  std::vector<PartitionRecord> partner;
  if (QbxGetSortedPartitionList(context->partnerHandle, &partner) != QBX_STS_OK || partner.empty()) return;
  for (PartitionRecord& r : partner) {
    r.ownSide = 0;
    DeviceAddress address;
    CT_IdToDeviceAddress(context, &address, r.deviceId);
    if (QbxClusterToLocalDeviceAddress(context, &address) != QBX_STS_OK) {
      r.deviceId = kNoDeviceId;
    } else {
      r.deviceId = static_cast<uint32_t>(CT_DeviceAddressToId(context, &address));
    }
  }
  if (records.empty()) {
    records = std::move(partner);
    return;
  }
  // Both lists stay in their order; virtual entries give way to the other
  // side's entries, and on equal devices the partner's entry comes first.
  std::vector<PartitionRecord> merged;
  merged.reserve(records.size() + partner.size());
  size_t a = 0, b = 0;
  while (a < records.size() && b < partner.size()) {
    const PartitionRecord& own = records[a];
    const PartitionRecord& other = partner[b];
    bool partnerFirst = own.origin == kOriginVirtual   ? true
                        : other.origin == kOriginVirtual ? false
                                                         : other.deviceId <= own.deviceId;
    merged.push_back(partnerFirst ? partner[b++] : records[a++]);
  }
  merged.insert(merged.end(), records.begin() + static_cast<std::ptrdiff_t>(a), records.end());
  merged.insert(merged.end(), partner.begin() + static_cast<std::ptrdiff_t>(b), partner.end());
  records = std::move(merged);
}

std::vector<uint32_t> CT_PartnerHandles(const QBXAPI_CONTEXT& context) {
  std::vector<uint32_t> handles;
  auto add = [&](uint32_t handle) {
    if (handle != 0 && handle != context.apiHandle && std::find(handles.begin(), handles.end(), handle) == handles.end())
      handles.push_back(handle);
  };
  for (uint32_t i = 1; i < context.adapterListCount && i < kQbxAdapterListMax; ++i) add(context.adapterList[i].handle);
  add(context.partnerHandle);
  return handles;
}

uint32_t QbxFindContainerOwner(QBXAPI_CONTEXT* context, const QbxContainerId* id) {
  if (id == nullptr || context->adapterListCount <= 1) return 0;
  if (CT_RefreshPartitionCache(context) != QBX_STS_OK) return 0;
  if (id->adapterId == context->adapterId()) return 0;
  return QbxGetPartnerHandleForContainerId(context, id);
}

QBX_STATUS CT_LookupContainerUid(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* uniqueId) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    uint32_t uid = 0;
    QBX_STATUS status = CT_GetContainerUid(context->apiHandle, containerNumber, &uid);
    if (status == QBX_STS_OK) {
      *uniqueId = uid;
      return QBX_STS_OK;
    }
    uid = CT_GetContainerUidFromPartition(context, containerNumber);
    if (uid == 0) return status;
    *uniqueId = uid;
    return QBX_STS_OK;
  });
}
