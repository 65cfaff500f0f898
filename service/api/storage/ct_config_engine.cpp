// The configuration engine: containers built from extents, secondary
// containers over containers, the steps around access changes and
// removals from the host, and the containers a device's members build.
#include "storage/ct_config_engine.h"

#include <algorithm>
#include <cstring>

#include "qbx_handles.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsRejected = 41;
constexpr QBX_STATUS kStsSetRefused = 210;
constexpr QBX_STATUS kStsTooManyMembers = 24;
constexpr QBX_STATUS kStsOtherTypes = 421;
constexpr QBX_STATUS kStsSpansDiskSets = 461;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCtBuilt = 1;
constexpr uint32_t kCtStripeSetMade = 322;
constexpr uint32_t kCtVolumeSetMade = 7;
constexpr uint32_t kSecondaryStripe = 2, kSecondaryVolume = 3;
constexpr uint32_t kMirrorMembersMax = 48;

struct EngineExtent {
  uint32_t slice;
  uint32_t start;
  uint32_t sectors;
};

EngineExtent engineExtent(QBXAPI_CONTEXT* context, const DeviceExtent& e) {
  int32_t id = CT_DeviceAddressToId(context, &e.device);
  if (id < 0) QbxThrow("CT_BuildContainer", QBX_STS_BAD_PARAMETER);
  int32_t slice = CT_GetSliceFromDevt(context, static_cast<uint32_t>(id), true, nullptr);
  return EngineExtent{static_cast<uint32_t>(slice), static_cast<uint32_t>(e.start / kSectorBytes),
                      static_cast<uint32_t>(e.length / kSectorBytes)};
}

// One CT_CREATE_CONTAINER.
void createContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t kind, const DeviceExtent* extents,
                     uint32_t count, uint32_t chunkBytes, uint32_t alternate, uint32_t sizeSectors) {
  if (count == 0 || count > kCtEngineExtentsMax) QbxThrow("CT_BuildContainer", kStsTooManyMembers);
  std::vector<uint32_t> block(3 + 3 * count);
  block[0] = htole32(count);
  block[1] = htole32(alternate);
  block[2] = htole32(sizeSectors);
  for (uint32_t i = 0; i < count; ++i) {
    EngineExtent e = engineExtent(context, extents[i]);
    block[3 + 3 * i] = htole32(e.slice);
    block[4 + 3 * i] = htole32(e.start);
    block[5 + 3 * i] = htole32(e.sectors);
  }
  uint32_t p0 = number, p1 = kind, p2 = chunkBytes / kSectorBytes;
  CT_SendCommand(context, CT_CREATE_CONTAINER, &p0, &p1, &p2, block.data(),
                 static_cast<uint32_t>(block.size() * sizeof(uint32_t)), nullptr, 0, true);
  if (p0 != kCtBuilt) {
    QbxCtStatusNote(p0);
    QbxThrow("CT_BuildContainer", kStsRejected);
  }
  CT_MarkConfigChanged(context);
}

// A stripe set over containers of one kind built from the extents in
// groups (mirror pairs, RAID-5 sets of three or more).
void stripedGroups(QBXAPI_CONTEXT* context, uint32_t number, uint32_t kind, uint32_t groupSize,
                   const DeviceExtent* extents, uint32_t count, uint32_t chunkBytes, uint32_t alternate) {
  if (count < 2 * groupSize || count % groupSize != 0) QbxThrow("CT_BuildContainer", QBX_STS_BAD_PARAMETER);
  std::vector<uint32_t> members;
  for (uint32_t at = 0; at < count; at += groupSize) {
    // Each group is a hidden container of its own.
    uint32_t hidden = CT_FindFreeContainerNumber(context, true, false);
    if (hidden < QbxContainerLimit(*context)) QbxThrow("CT_BuildContainer", 388);
    createContainer(context, hidden, kind, extents + at, groupSize, chunkBytes, alternate, 0);
    members.push_back(hidden);
  }
  CT_CreateSecondaryContainer(context, number, kSecondaryStripe, members.data(), static_cast<uint32_t>(members.size()),
                              chunkBytes);
}

}  // namespace

void CT_BuildContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t operation, const DeviceExtent* extents,
                       uint32_t count, uint32_t chunkBytes, uint32_t alternate) {
  switch (operation) {
    case 1:
    case 26:
      return createContainer(context, number, kKindMirror, extents, count, chunkBytes, alternate, 0);
    case 2:
      return createContainer(context, number, kKindStripe, extents, count, chunkBytes, alternate, 0);
    case 3:
      return createContainer(context, number, kKindVolume, extents, count, chunkBytes, alternate, 0);
    case 4:
      return createContainer(context, number, kKindRaid5, extents, count, chunkBytes, alternate, 0);
    case 13:
      return stripedGroups(context, number, kKindMirror, 2, extents, count, chunkBytes, alternate);
    case 15:
      return stripedGroups(context, number, kKindRaid5, 3, extents, count, chunkBytes, alternate);
    default:
      QbxThrow("CT_BuildContainer", 22);
  }
}

void CT_CreateNewContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t size, const DeviceExtent* extents,
                           uint32_t count, uint32_t chunkBytes, uint32_t alternate) {
  constexpr uint32_t kSectorsPerMiB = 2048;
  createContainer(context, number, kKindMirror, extents, count, chunkBytes, alternate, size * kSectorsPerMiB);
}

void CT_CreateSecondaryContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t kind, const uint32_t* members,
                                 uint32_t count, uint32_t chunkBytes) {
  if (kind != kSecondaryStripe && kind != kSecondaryVolume) QbxThrow("CT_CreateSecondaryContainer", kStsSetRefused);
  if (count > kCtSecondaryMembersMax) QbxThrow("CT_CreateSecondaryContainer", kStsTooManyMembers);
  uint32_t block[50] = {};
  block[0] = htole32(count);
  block[1] = htole32(chunkBytes / kSectorBytes);
  for (uint32_t i = 0; i < count; ++i) block[2 + i] = htole32(members[i]);
  uint32_t p0 = number;
  uint32_t code = kind == kSecondaryStripe ? CT_CREATE_STRIPE_SET : CT_CREATE_VOLUME_SET;
  CT_SendCommand(context, code, &p0, nullptr, nullptr, block, sizeof block, nullptr, 0, true);
  uint32_t expected = kind == kSecondaryStripe ? kCtStripeSetMade : kCtVolumeSetMade;
  if (p0 != expected) {
    QbxCtStatusNote(p0);
    QbxThrow("CT_CreateSecondaryContainer", kStsSetRefused);
  }
  CT_MarkConfigChanged(context);
}

QBX_STATUS CT_BeginAccessChange(QBXAPI_CONTEXT* context, uint32_t number, QbxRemovalToken* saved) {
  *saved = QbxRemovalToken{};
  return QbxCatchStatus([&]() -> QBX_STATUS {
    qbos_PrepareCtrForChange(context, number);
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_EndAccessChange(QBXAPI_CONTEXT* context, uint32_t number, uint32_t failed, const QbxRemovalToken&) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    qbos_CtrChangeComplete(context, number, failed);
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_PrepareCtrForRemoval(QBXAPI_CONTEXT* context, uint32_t number, uint32_t permanent, uint32_t force,
                                   QbxRemovalToken* saved) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    *saved = qbos_PrepareCtrForRemoval(context, number, permanent, force);
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_CtrRemovalComplete(QBXAPI_CONTEXT* context, uint32_t number, uint32_t failed,
                                 const QbxRemovalToken& saved) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    qbos_CtrRemovalComplete(context, number, failed, saved);
    return QBX_STS_OK;
  });
}

std::vector<uint32_t> CT_CollectDeviceContainers(QBXAPI_CONTEXT* context, uint32_t packedId) {
  std::vector<uint32_t> found;
  std::vector<PartitionRecord> records = CT_PartitionSnapshot(context);
  uint32_t own = context->adapterId();
  for (const PartitionRecord& r : records) {
    if (r.adapterId != own || r.deviceId != packedId || !PartitionKindIsContainer(r.kind) || r.start == 0) continue;
    if (std::find(found.begin(), found.end(), r.container) == found.end()) found.push_back(r.container);
  }
  return found;
}

QBX_STATUS CT_CheckExtentsDiskSet(QBXAPI_CONTEXT* context, uint32_t count, const DeviceExtent* extents) {
  if (count == 0) return QBX_STS_OK;
  auto setOf = [&](const DeviceExtent& e, DiskSetInfo* set) {
    int32_t id = CT_DeviceAddressToId(context, &e.device);
    return id < 0 ? QBX_STS_BAD_PARAMETER : DS_GetDeviceDiskSet(context, static_cast<uint32_t>(id), set, nullptr);
  };
  DiskSetInfo first;
  QBX_STATUS firstStatus = setOf(extents[0], &first);
  for (uint32_t i = 1; i < count; ++i) {
    DiskSetInfo set;
    QBX_STATUS status = setOf(extents[i], &set);
    if (status != firstStatus) return kStsSpansDiskSets;
    if (status != kQbxStsDiskNotOwned && set.key.serial != first.key.serial) return kStsSpansDiskSets;
  }
  return QBX_STS_OK;
}

QBX_STATUS CT_CheckSourceList(uint32_t handle, const QbxContainerId* sources, uint32_t count) {
  std::vector<uint8_t> info(kQbxContainerInfoBytes);
  uint32_t type = 0, members = 0;
  for (uint32_t i = 0; i < count; ++i) {
    QBX_STATUS status = QbxReadContainerInfo(handle, 0, &sources[i], info.data(), kQbxContainerInfoBytes);
    if (status != QBX_STS_OK) return status;
    const auto* head = reinterpret_cast<const ContainerInfoHead*>(info.data());
    if (i > 0 && head->type != type) return kStsOtherTypes;
    type = head->type;
    members += head->members;
  }
  if (type == QBX_CT_MIRROR && members > kMirrorMembersMax) return kStsTooManyMembers;
  return QBX_STS_OK;
}

bool QbxAdapterHasFeatureBit(QBXAPI_CONTEXT* context, const uint8_t* bus) {
  return bus != nullptr && CT_BusOwner(*context, *bus) == 2;
}

uint32_t QbxContainerWord22IsOne(QBXAPI_CONTEXT* context, const QbxContainerId* id) {
  DiskSetInfo block;
  CT_GetContainerPartitionBlock(context, id->containerNumber, &block);
  return block.channelKind == 1 ? 1 : 0;
}

QBX_STATUS CT_WriteContainerName(QBXAPI_CONTEXT* context, uint32_t number, const char* name) {
  char padded[kCtNameBytes] = {};
  std::strncpy(padded, name, sizeof padded - 1);
  return CT_WriteName(context, number, padded);
}

uint32_t CT_NormaliseChunk(uint32_t chunk) {
  if (chunk == 16 || chunk == 32 || chunk == 64) chunk *= 1024;
  if (chunk != 0 && chunk != 16384 && chunk != 32768 && chunk != 65536) QbxThrow("CT_NormaliseChunk", 26);
  return chunk;
}
