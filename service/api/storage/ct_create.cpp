// Container creation: a primary container built from free-space extents
// (or whole devices), named, cleared at its start, exposed to the host,
// given its cache options, and followed by its scrub or clear.
#include <cstring>
#include <vector>

#include "clock.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_handles.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsBadType = 22;
constexpr QBX_STATUS kStsTooManyPartitions = 24;
constexpr QBX_STATUS kStsNoPartitionRoom = 89;
constexpr QBX_STATUS kStsRaid5Members = 211;
constexpr QBX_STATUS kStsChunkNotForType = 577;
constexpr uint32_t kClearWhole = 8, kScrub = 21;  // QbxContainer operations of the follow-up
constexpr uint32_t kHostType10 = 10;
constexpr int64_t kClearDelayMs = 30000;

// One create type: the engine operation and its flags.
struct CreateType {
  uint32_t type;
  uint32_t operation;
  bool followUp;
  bool clear;
  bool alternate;
  bool fromTop;
  bool raid5;  // needs more than two extents
};
constexpr CreateType kTypes[] = {
    {1, 1, true, false, false, false, false},   {2, 2, false, false, false, false, false},
    {3, 3, false, false, false, false, false},  {4, 4, true, false, false, false, true},
    {7, 4, false, false, false, true, true},    {8, 4, true, true, false, false, true},
    {13, 13, true, false, false, false, false}, {15, 15, true, false, false, false, false},
    {23, 1, true, true, false, false, false},   {24, 15, true, true, false, false, false},
    {25, 13, true, true, false, false, false},  {26, 26, true, false, false, false, false},
    {27, 26, true, true, false, false, false},  {28, 1, false, false, false, true, false},
    {29, 1, false, false, true, false, false},  {30, 4, false, false, true, false, true},
    {31, 13, false, false, true, false, false}, {32, 26, false, false, true, false, false},
    {33, 15, false, false, true, false, false},
};

const CreateType* typeOf(uint32_t type) {
  for (const CreateType& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// What one create call does, whichever form.
struct Request {
  QbxContainerId* result;
  uint32_t type;
  const char* name;
  const DeviceExtent* extents;
  uint32_t count;
  uint32_t chunk;
  const uint32_t* cacheOptions;
  bool explicitSize;
  uint32_t size;
};

// The extents with their buses in the partner's numbering.
QBX_STATUS partnerExtents(QBXAPI_CONTEXT& context, const DeviceExtent* extents, uint32_t count,
                          std::vector<DeviceExtent>& out) {
  out.assign(extents, extents + count);
  for (DeviceExtent& e : out) {
    QBX_STATUS status = CT_ToPartnerAddress(&context, &e.device);
    if (status != QBX_STS_OK) return status;
  }
  return QBX_STS_OK;
}

QBX_STATUS create(QBXAPI_CONTEXT& context, uint32_t handle, const Request& r);

QBX_STATUS forward(uint32_t partner, const Request& r, const DeviceExtent* extents) {
  if (r.explicitSize)
    return QbxCreatePrimaryContainer(partner, r.result, r.type, r.name, r.size, r.count, extents, r.chunk,
                                     r.cacheOptions);
  return QbxCreatePrimaryContainer(partner, r.result, r.type, r.name, r.count, extents, r.chunk, r.cacheOptions);
}

// The follow-up: a clear of the whole container or a scrub.
QBX_STATUS followUp(QBXAPI_CONTEXT& context, uint32_t handle, const CreateType& t, const Request& r, uint32_t number) {
  if (!t.followUp) return QBX_STS_OK;
  if (!t.clear) return QbxContainer(handle, r.result, kScrub, nullptr);
  if (QbxGetHostOsType() != kHostType10) return QbxContainer(handle, r.result, kClearWhole, nullptr);
  if (!r.explicitSize) clk::sleepMilliseconds(kClearDelayMs);
  CT_ZeroContainerSpaceAll(&context, number);
  return QBX_STS_OK;
}

QBX_STATUS create(QBXAPI_CONTEXT& context, uint32_t handle, const Request& r) {
  uint32_t chunk = CT_NormaliseChunk(r.chunk);
  if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
  if (r.count == 0 || r.extents == nullptr || r.result == nullptr) return QBX_STS_BAD_PARAMETER;
  // The extents of the cluster partner's disks go to the partner. Their
  // owner is the node id of the first extent's address.
  uint32_t node = r.extents[0].device.nodeId;
  if (node != 0 && node != context.adapterId()) {
    uint32_t partner = QbxGetAdapterHandleForId(&context, node);
    if (partner != 0 && partner != handle) {
      std::vector<DeviceExtent> copy;
      QBX_STATUS status = partnerExtents(context, r.extents, r.count, copy);
      return status != QBX_STS_OK ? status : forward(partner, r, copy.data());
    }
  }
  QBX_STATUS status = CT_CheckExtentsDiskSet(&context, r.count, r.extents);
  if (status != QBX_STS_OK) return status;
  bool validOnly = !QbxAdapterHasFeatureBit(&context, &r.extents[0].device.bus);
  if (r.count > context.storage.partitionsPerContainer) {
    QbxDebugPrint("QbxCreatePrimaryContainer: Too many partition requested\n");
    return kStsTooManyPartitions;
  }
  uint32_t capacity = 0, hostLimit = 0;
  CT_GetContainerCount(&context, &hostLimit, &capacity);
  if (CT_GetPartitionCount(&context) + r.count > capacity) return kStsNoPartitionRoom;
  const CreateType* t = typeOf(r.type);
  uint32_t number = CT_FindFreeContainerNumber(&context, t != nullptr && t->fromTop && !r.explicitSize, validOnly);
  PCK_ValidateCreateExtents(&context, r.extents, r.count, false);
  if (t == nullptr) return kStsBadType;
  if (t->raid5 && r.count <= 2) return kStsRaid5Members;
  if (r.explicitSize) {
    CT_CreateNewContainer(&context, number, r.size, r.extents, r.count, chunk, t->alternate);
  } else {
    CT_BuildContainer(&context, number, t->operation, r.extents, r.count, chunk, t->alternate);
  }
  CT_Reconfig(&context, 0);
  CT_MarkConfigChanged(&context);
  if (r.name != nullptr) {
    status = CT_WriteContainerName(&context, number, r.name);
    if (status != QBX_STS_OK) QbxThrow("QbxCreatePrimaryContainer", status);
  }
  CT_ZeroContainerSpace(&context, number, false);
  bool hideForClear = QbxGetHostOsType() == kHostType10 && t->followUp && t->clear;
  if (!hideForClear && number < QbxContainerLimit(context)) {
    status = CT_ExposeCtrToOs(&context, number, 0);
    if (status != QBX_STS_OK) QbxThrow("QbxCreatePrimaryContainer", status);
  }
  QbxMakeContainerId(context, r.result, number);
  QBX_STATUS cache = QBX_STS_OK;
  if (r.cacheOptions != nullptr && (r.cacheOptions[0] != 0 || r.cacheOptions[1] != 0))
    cache = QbxSetContainerCacheOptions(handle, r.result, r.cacheOptions);
  QBX_STATUS follow = followUp(context, handle, *t, r, number);
  return cache != QBX_STS_OK ? cache : follow;
}

QBX_STATUS createEntry(uint32_t handle, const Request& r) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) { return create(context, handle, r); });
}

}  // namespace

QBX_STATUS QbxCreatePrimaryContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, const char* name,
                                     uint32_t extentCount, const DeviceExtent* extents, uint32_t chunkSize,
                                     const uint32_t* cacheOptions) {
  return createEntry(handle, Request{result, createType, name, extents, extentCount, chunkSize, cacheOptions, false, 0});
}

QBX_STATUS QbxCreatePrimaryContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, const char* name,
                                     uint32_t size, uint32_t extentCount, const DeviceExtent* extents,
                                     uint32_t chunkSize, const uint32_t* cacheOptions) {
  if (createType != 26 && createType != 27 && createType != 32) return kStsBadType;
  return createEntry(handle, Request{result, createType, name, extents, extentCount, chunkSize, cacheOptions, true, size});
}

QBX_STATUS QbxCreatePrimaryContainer(QBXAPI_CONTEXT* context, QbxContainerId* result, uint32_t createType,
                                     uint32_t deviceCount, const DeviceAddress* devices, uint32_t chunkSize,
                                     uint32_t, uint32_t, uint32_t) {
  // Each device gives its largest free space.
  if (devices == nullptr || deviceCount == 0) return QBX_STS_BAD_PARAMETER;
  std::vector<PartitionRecord> records = CT_PartitionSnapshot(context);
  std::vector<DeviceExtent> extents;
  for (uint32_t i = 0; i < deviceCount; ++i) {
    int32_t id = CT_DeviceAddressToId(context, &devices[i]);
    const PartitionRecord* best = nullptr;
    for (const PartitionRecord& r : records) {
      if (r.origin == kOriginFree && static_cast<int32_t>(r.deviceId) == id && (best == nullptr || r.sectors > best->sectors))
        best = &r;
    }
    if (best == nullptr) return 20;
    // Whole 64 KiB pieces only.
    uint64_t start = (static_cast<uint64_t>(best->start) * 512 + 65535) / 65536 * 65536;
    uint64_t end = (static_cast<uint64_t>(best->start) + best->sectors) * 512 / 65536 * 65536;
    extents.push_back(DeviceExtent{devices[i], start, end > start ? end - start : 0});
  }
  return create(*context, context->apiHandle,
                Request{result, createType, nullptr, extents.data(), deviceCount, chunkSize, nullptr, false, 0});
}

QBX_STATUS QbxCreateContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, uint32_t deviceCount,
                              const DeviceAddress* devices, uint32_t chunkSize, uint32_t a, uint32_t b, uint32_t c) {
  if (chunkSize != 0 && (createType == 1 || createType == 3)) return kStsChunkNotForType;
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    CT_NormaliseChunk(chunkSize);
    uint32_t owner = result != nullptr ? QbxFindContainerOwner(&context, result) : 0;
    if (owner != 0 && owner != handle) {
      std::vector<DeviceAddress> copy(devices, devices + deviceCount);
      for (DeviceAddress& d : copy) {
        QBX_STATUS status = CT_ToPartnerAddress(&context, &d);
        if (status != QBX_STS_OK) return status;
      }
      return QbxCreateContainer(owner, result, createType, deviceCount, copy.data(), chunkSize, a, b, c);
    }
    return QbxCreatePrimaryContainer(&context, result, createType, deviceCount, devices, chunkSize, a, b, c);
  });
}
