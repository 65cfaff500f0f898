// Containers built from free space that the API finds on the caller's
// disks, the list of the containers that exist, and the adapter's
// automatic-rebuild (failover) setting.
#include <cstring>
#include <vector>

#include "qbx_entry.h"
#include "qbx_handles.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_partition_cache.h"
#include "storage/ct_storage.h"
#include "storage/ct_wrappers.h"
#include "storage/qbx_storage.h"

namespace {

constexpr QBX_STATUS kStsNoFreeSpace = 290;
constexpr QBX_STATUS kStsConfigChanged = 330;
constexpr QBX_STATUS kStsMirrorTwo = 334;
constexpr QBX_STATUS kStsRaid10Even = 335;
constexpr QBX_STATUS kStsRaid5Three = 211;
constexpr uint64_t kPieceAlign = 65536;
constexpr uint32_t kPrimaryOnOne = 3;  // create type of a container on one extent
constexpr uint32_t kStripeSet = 2;
constexpr uint32_t kVolumeSet = 3;
// A list whose age keeps moving is read this many times at most.
constexpr int kListRounds = 8;

// How a kind of QbxCreateContainerFromFreeSpace is built.
enum class Build { MirrorPair, OnePrimary, MirroredSets, VolumeOfPrimaries };
struct KindRow {
  uint32_t kind;
  Build build;
  bool evenSizes;
  uint32_t secondaryKind;
};
constexpr KindRow kKinds[] = {
    {1, Build::MirrorPair, true, 0},         {2, Build::OnePrimary, true, 0},
    {3, Build::OnePrimary, false, 0},        {4, Build::OnePrimary, true, 0},
    {7, Build::OnePrimary, true, 0},         {8, Build::OnePrimary, true, 0},
    {13, Build::MirroredSets, true, kStripeSet}, {15, Build::MirroredSets, true, kVolumeSet},
    {20, Build::VolumeOfPrimaries, false, kVolumeSet},
};

const KindRow* kindRow(uint32_t kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

// The count the kind allows: 1, or its refusal.
QBX_STATUS countAllowed(uint32_t kind, uint32_t count) {
  if (kind == 1 && count != 2) return kStsMirrorTwo;
  if ((kind == 4 || kind == 7 || kind == 8) && count <= 2) return kStsRaid5Three;
  if ((kind == 13 || kind == 15) && count % 2 != 0) return kStsRaid10Even;
  return QBX_STS_OK;
}

bool sameDisk(const DeviceExtent& a, const DeviceExtent& b) {
  return a.device.bus == b.device.bus && a.device.target == b.device.target && a.device.lun == b.device.lun;
}

// The free piece for one extent: the smallest one large enough for a
// wanted length, the largest one for none.
bool pickPiece(uint32_t handle, const DeviceExtent& extent, QbxPartitionInfo& taken) {
  uint64_t wanted = extent.length;
  bool found = false;
  QbxPartitionInfo record{}, previous{};
  bool first = true;
  while (QbxGetQbxPartitionInfo(handle, 1, first ? nullptr : &previous, &record) == QBX_STS_OK) {
    first = false;
    previous = record;
    if (record.kind != 0 || record.length < wanted) continue;
    DeviceExtent piece{record.address, record.start, record.length};
    if (!sameDisk(piece, extent)) continue;
    bool better = !found || taken.length == 0 || (wanted != 0 && record.length < taken.length) ||
                  (wanted == 0 && record.length > taken.length);
    if (better) taken = record;
    found = true;
  }
  return found;
}

// Runs a creation step; any status other than 1 ends the build with it.
void step(QBX_STATUS status) { CT_ThrowUnlessOk(status, "QbxCreateContainerFromFreeSpace"); }

void build(uint32_t handle, QBXAPI_CONTEXT& context, const KindRow& row, const char* name, QbxContainerId* result,
           uint32_t chunkSize, const uint32_t* cacheOptions, std::vector<DeviceExtent>& extents) {
  uint32_t n = static_cast<uint32_t>(extents.size());
  switch (row.build) {
    case Build::MirrorPair:
      step(QbxCreatePrimaryContainer(handle, result, kPrimaryOnOne, name, 1, &extents[0], chunkSize, cacheOptions));
      step(QbxGenerateMirror(handle, result, 1, &extents[1].device));
      return;
    case Build::OnePrimary:
      step(QbxCreatePrimaryContainer(handle, result, row.kind, name, n, extents.data(), chunkSize, cacheOptions));
      return;
    case Build::MirroredSets: {
      uint32_t m = n / 2;
      std::vector<QbxContainerId> ids(m);
      std::vector<DeviceAddress> mirrors(m);
      for (uint32_t i = 0; i < m; ++i) {
        step(QbxCreatePrimaryContainer(handle, &ids[i], kPrimaryOnOne, nullptr, 1, &extents[2 * i], chunkSize,
                                       cacheOptions));
      }
      step(CT_GenerateSecondary(handle, result, row.secondaryKind, name, m, ids.data(), chunkSize));
      if (name != nullptr) step(CT_WriteContainerName(&context, result->containerNumber, name));
      if (cacheOptions != nullptr) step(QbxSetContainerCacheOptions(handle, result, cacheOptions));
      for (uint32_t i = 0; i < m; ++i) mirrors[i] = extents[2 * i + 1].device;
      step(QbxGenerateMirror(handle, result, m, mirrors.data()));
      return;
    }
    case Build::VolumeOfPrimaries: {
      std::vector<QbxContainerId> ids(n);
      for (uint32_t i = 0; i < n; ++i) {
        step(QbxCreatePrimaryContainer(handle, &ids[i], kPrimaryOnOne, nullptr, 1, &extents[i], chunkSize, nullptr));
      }
      step(CT_GenerateSecondary(handle, result, row.secondaryKind, name, n, ids.data(), chunkSize));
      if (cacheOptions != nullptr) step(QbxSetContainerCacheOptions(handle, result, cacheOptions));
      return;
    }
  }
}

QBX_STATUS listOnce(QBXAPI_CONTEXT& context, uint32_t* configAge, uint32_t bufferSize, uint32_t* count,
                    QbxContainerId* records, bool* changed) {
  uint32_t age = 0;
  CT_GetConfigAge(&context, &age);
  uint32_t used = 0, listed = 0;
  uint32_t numbers = context.storage.highestContainer + 1;
  for (uint32_t number = 0; number < numbers; ++number) {
    if (CT_ContainerExists(&context, number) == 0) continue;
    used += sizeof(QbxContainerId);
    if (used > bufferSize) return QBX_STS_BUFFER_TOO_SMALL;
    records[listed++] = QbxContainerId{number, 0, 0};
  }
  *changed = !CT_ConfigAgeUnchanged(&context, &age);
  if (*changed) return QBX_STS_OK;
  *count = listed;
  *configAge = age;
  return QBX_STS_OK;
}

}  // namespace

void CT_PlaceExtentsOnFreeSpace(QBXAPI_CONTEXT* context, uint32_t count, DeviceExtent* extents) {
  for (uint32_t i = 0; i < count; ++i) extents[i].start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = i + 1; j < count; ++j) {
      if (sameDisk(extents[i], extents[j])) QbxThrow("CT_PlaceExtentsOnFreeSpace", QBX_STS_NOT_IMPLEMENTED);
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    QbxPartitionInfo taken{};
    if (!pickPiece(context->apiHandle, extents[i], taken)) continue;
    extents[i].start = taken.start;
    if (extents[i].length == 0) extents[i].length = taken.length;
  }
  // Free space starts after the disk's first sectors: a start of 0 is a
  // piece not placed.
  for (uint32_t i = 0; i < count; ++i) {
    if (extents[i].start == 0) QbxThrow("CT_PlaceExtentsOnFreeSpace", kStsNoFreeSpace);
  }
  for (uint32_t i = 0; i < count; ++i) extents[i].length -= extents[i].length % kPieceAlign;
}

QBX_STATUS QbxCreateContainerFromFreeSpace(uint32_t handle, uint32_t* configAge, const char* name,
                                           QbxContainerId* result, uint32_t kind, uint32_t chunkSize, uint32_t count,
                                           const uint32_t* cacheOptions, DeviceExtent* extents) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (configAge == nullptr || result == nullptr || (count > 0 && extents == nullptr)) return QBX_STS_BAD_PARAMETER;
    if (!CT_ConfigAgeUnchanged(&context, configAge)) return kStsConfigChanged;
    CT_MarkConfigChanged(&context);
    CT_RefreshPartitionCache(&context);
    std::vector<DeviceExtent> work(count);
    for (uint32_t i = 0; i < count; ++i) work[i] = DeviceExtent{extents[i].device, 0, extents[i].length};
    const KindRow* row = kindRow(kind);
    if (row == nullptr) return QBX_STS_NOT_IMPLEMENTED;
    QBX_STATUS allowed = countAllowed(kind, count);
    if (allowed != QBX_STS_OK) return allowed;
    CT_PlaceExtentsOnFreeSpace(&context, count, work.data());
    if (row->evenSizes && count > 0) {
      uint64_t smallest = work[0].length;
      for (const DeviceExtent& e : work) smallest = e.length < smallest ? e.length : smallest;
      smallest -= smallest % kPieceAlign;
      for (DeviceExtent& e : work) e.length = smallest;
    }
    build(handle, context, *row, name, result, chunkSize, cacheOptions, work);
    CT_GetConfigAge(&context, configAge);
    for (uint32_t i = 0; i < count; ++i) {
      extents[i].start = work[i].start;
      extents[i].length = work[i].length;
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxListContainers(uint32_t handle, uint32_t* configAge, uint32_t bufferSize, uint32_t* count,
                             QbxContainerId* records) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (configAge == nullptr || count == nullptr || (records == nullptr && bufferSize > 0)) return QBX_STS_BAD_PARAMETER;
    // The list is read again while the configuration changes under it, a
    // bounded number of times.
    for (int round = 0; round < kListRounds; ++round) {
      bool changed = false;
      QBX_STATUS status = listOnce(context, configAge, bufferSize, count, records, &changed);
      if (status != QBX_STS_OK || !changed) return status;
    }
    return kStsConfigChanged;
  });
}

QBX_STATUS QbxSetFailoverOption(uint32_t handle, uint32_t value) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    CT_SetFailoverOption(&context, value);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetFailoverOption(uint32_t handle, uint32_t* value) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (value == nullptr) return QBX_STS_BAD_PARAMETER;
    CT_GetFailoverOption(&context, value);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSetFailoverOptionByIndex(uint32_t handle, uint32_t adapterIndex, uint32_t value) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    // A remote partner is reached through the remote service, which this
    // build does not have.
    if (adapterIndex != 0 && context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
    uint32_t other = 0;
    QBX_STATUS status = QbxGetAdapterHandleByIndex(handle, adapterIndex, &other);
    if (status != QBX_STS_OK) return status;
    return QbxSetFailoverOption(other, value);
  });
}

QBX_STATUS QbxGetFailoverOptionByIndex(uint32_t handle, uint32_t adapterIndex, uint32_t* value) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) -> QBX_STATUS {
    uint32_t other = 0;
    QBX_STATUS status = QbxGetAdapterHandleByIndex(handle, adapterIndex, &other);
    if (status != QBX_STS_OK) return status;
    return QbxGetFailoverOption(other, value);
  });
}
