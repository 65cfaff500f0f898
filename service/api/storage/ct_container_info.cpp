// The logical side of an adapter for callers: the partition walk over the
// partition cache, and the container information record of one container
// (or of the containers in number order).
#include <cstring>

#include "os/qbos_trace.h"
#include "os/qbux_ctrprep.h"
#include "qbx_entry.h"
#include "qbx_handles.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsNoMorePartitions = 13;
constexpr QBX_STATUS kStsNoMoreContainers = 17;
constexpr QBX_STATUS kStsUnknownKind = 61;
constexpr uint32_t kSectorBytes = 512;
constexpr QbxContainerId kNoContainer{0xFFFFFFFFu, 0, 0};
constexpr uint32_t kFlagPromoted = 1u << 8;
constexpr uint32_t kFlagDisplay12 = 1u << 12;
constexpr uint32_t kFlagCancelled = 1u << 30;
constexpr uint32_t kExtendedType13 = 13;
// How often a container is read again while a missing member may come
// back; then the member is reported missing.
constexpr int kMemberReadTries = 3;

// ---- the partition walk ----

uint32_t apiKind(uint32_t firmwareKind) { return CT_MapContainerKind(firmwareKind); }

uint32_t partitionKind(const PartitionRecord& r) {
  if (r.origin == kOriginFree || r.origin == kOriginDeadFree) return 0;
  if (r.origin == kOriginDisk) return 6;
  if ((r.flags & kFlagDisplay12) != 0) return 3;
  if ((r.orp >> (r.of % 32) & 1u) != 0 || r.origin == kOriginDead) return 4;
  if ((r.flags & kFlagCancelled) != 0) return 5;
  if ((r.flags & kPartFlagConfigured) != 0) return 1;
  return 2;
}

QbxContainerId containerIdOf(QBXAPI_CONTEXT* context, const PartitionRecord& r, uint32_t number) {
  QbxContainerId id;
  QbxMakeContainerId(*context, &id, number);
  if (r.diskSet.key.serial != 0 && PartitionOwnershipWord(r) == 1 && r.diskSet.ownerNode != 0) {
    id.adapterId = QbxMapAdapterId(static_cast<uint32_t>(r.diskSet.ownerNode));
  }
  return id;
}

void fillPartition(QBXAPI_CONTEXT* context, const PartitionRecord& r, QbxPartitionInfo* info) {
  *info = QbxPartitionInfo{};
  CT_IdToDeviceAddress(context, &info->address, r.deviceId);
  info->start = static_cast<uint64_t>(r.start) * kSectorBytes;
  info->length = static_cast<uint64_t>(r.sectors) * kSectorBytes;
  info->kind = partitionKind(r);
  info->primaryKind = apiKind(r.kind);
  bool containerKind = info->kind >= 1 && info->kind <= 6 && info->kind != 5;
  info->primary = containerKind ? containerIdOf(context, r, r.container) : kNoContainer;
  info->secondaryKind = apiKind(r.secondaryKind);
  info->secondary = info->kind == 1 && r.secondaryKind != 0 ? containerIdOf(context, r, r.secondary) : kNoContainer;
  info->readOnly = r.readOnly != 0 ? 1 : 0;
  info->of = r.of != 0 ? 1 : 0;
}

bool sameKey(const QbxPartitionInfo& key, const uint8_t* saved) { return std::memcmp(&key, saved, kQbxPartitionKeyBytes) == 0; }

int32_t nextValid(const std::vector<PartitionRecord>& records, int32_t from) {
  for (int32_t i = from; i < static_cast<int32_t>(records.size()); ++i) {
    if (QbxPartitionIsValid(records[i])) return i;
  }
  return static_cast<int32_t>(records.size());
}

// The walk position for the key.
int32_t findKey(QBXAPI_CONTEXT* context, const std::vector<PartitionRecord>& records, const QbxPartitionInfo& key,
                uint32_t next) {
  uint32_t device = static_cast<uint32_t>(CT_DeviceAddressToId(context, &key.address));
  for (int32_t i = 0; i < static_cast<int32_t>(records.size()); ++i) {
    const PartitionRecord& r = records[i];
    if (!QbxPartitionIsValid(r) || r.deviceId != device) continue;
    if (key.start == 0) return i;
    if (static_cast<uint64_t>(r.start) * kSectorBytes == key.start &&
        static_cast<uint64_t>(r.sectors) * kSectorBytes == key.length) {
      return next != 0 ? nextValid(records, i + 1) : i;
    }
  }
  return -1;
}

QBX_STATUS partitionWalk(QBXAPI_CONTEXT& context, uint32_t next, const QbxPartitionInfo* key, QbxPartitionInfo* info) {
  if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
  if (key == nullptr && next == 0) return QBX_STS_BAD_PARAMETER;
  if (key == nullptr) CT_MarkConfigChanged(&context);
  QBX_STATUS status = CT_RefreshPartitionCache(&context);
  if (status != QBX_STS_OK) return status;
  QbxPartitionCache* cache = context.partitionCache.load();
  QbxMutexHold hold(cache->mutex);
  const std::vector<PartitionRecord>& records = cache->records;
  if (records.empty()) return kStsNoMorePartitions;
  if (key == nullptr) {
    cache->lastIndex = nextValid(records, 0);
  } else if (next != 0 && cache->lastIndex != -1 && sameKey(*key, cache->savedKey)) {
    cache->lastIndex = nextValid(records, cache->lastIndex + 1);
  } else {
    cache->lastIndex = findKey(&context, records, *key, next);
  }
  int32_t at = cache->lastIndex;
  if (at < 0 || at >= static_cast<int32_t>(records.size())) {
    if (at > static_cast<int32_t>(records.size())) {
      qbos_Trace(QBX_TRC_DEBUG, 3, "-- QbxGetQbxPartitionInfo: Internal Error:\n");
      qbos_Trace(QBX_TRC_DEBUG, 3, "-- pFC->pPrtnCache->lastIndex = %d, pFC->pPrtnCache->listCount = %d\n", at,
                 static_cast<int>(records.size()));
    }
    return kStsNoMorePartitions;
  }
  // A copy: answering it may look a unique id up in the cache, which a
  // configuration event marked stale meanwhile rebuilds.
  const PartitionRecord r = records[at];
  if (r.origin == kOriginVirtual && r.kind != kPartKindPassThrough) return kStsNoMorePartitions;
  fillPartition(&context, r, info);
  std::memcpy(cache->savedKey, info, kQbxPartitionKeyBytes);
  return QBX_STS_OK;
}

// ---- the container information ----

PartitionRecord memberRecord(QBXAPI_CONTEXT* context, uint32_t index, bool* missing) {
  PartitionRecord r{};
  uint8_t raw[kFirmwarePartitionBytes];
  *missing = QbxCatchStatus([&]() -> QBX_STATUS {
               CT_GetPartitionEntry(context, index, raw);
               return QBX_STS_OK;
             }) != QBX_STS_OK;
  if (*missing) return r;
  std::memcpy(&r, raw, sizeof raw);
  *missing = r.adapterId == 0 || r.deviceId == kNoDeviceId || CT_GetSliceFromDevt(context, r.deviceId, false, nullptr) < 0;
  return r;
}

std::vector<uint32_t> memberIndexes(const ContainerRecord& record) {
  std::vector<uint32_t> members;
  for (uint32_t i = 0; i < kContainerMemberSlots; ++i) {
    if (record.member[i] != 0) members.push_back(record.member[i]);
  }
  return members;
}

uint32_t levelDetailOf(uint32_t subKind) {
  switch (subKind) {
    case 1: return 4;
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return 0;
  }
}

// The related containers and the reconfiguration status named by the
// first member partition's reference bytes.
void related(QBXAPI_CONTEXT* context, uint32_t number, const PartitionRecord& first, ContainerInfoHead* head) {
  struct Ref {
    uint32_t value;
    uint32_t status;
  };
  const Ref refs[] = {{first.related0, 2}, {first.related1, 3}, {first.inner0, 4}, {first.inner1, 5}, {first.inner2, 7}};
  uint32_t at = 0;
  for (const Ref& ref : refs) {
    if (ref.value == number && ref.value != 0) head->morphStatus = ref.status;
  }
  if (head->morphStatus != 0) QbxMakeContainerId(*context, &head->related[at++], number);
  for (const Ref& ref : refs) {
    if (ref.value != 0 && ref.value != number && at < 6) QbxMakeContainerId(*context, &head->related[at++], ref.value);
  }
}

enum class Fill { Done, Skip, Again };

// The mirror pair a mirror belongs to: false when it belongs to neither side.
bool mirrorHalf(QBXAPI_CONTEXT* context, uint32_t number, const PartitionRecord& first, ContainerInfoHead* head) {
  if (first.container == number) {
    head->mirrorHalf = 0;
    if (first.secondaryKind != 0) QbxMakeContainerId(*context, &head->otherHalf, first.secondary);
    return true;
  }
  if (first.secondary == number) {
    head->mirrorHalf = 1;
    QbxMakeContainerId(*context, &head->otherHalf, first.container);
    return true;
  }
  return false;
}

// Fills the record; Skip: a walk goes on with the next number; Again: a
// member went missing meanwhile and the container is read once more.
Fill fillContainer(QBXAPI_CONTEXT* context, uint32_t number, uint32_t kind, const ContainerRecord& record,
                   uint8_t* buffer, uint32_t size, uint32_t next, int tries, QBX_STATUS* status) {
  std::memset(buffer, 0, size);
  auto* head = reinterpret_cast<ContainerInfoHead*>(buffer);
  for (QbxContainerId& id : head->related) id = kNoContainer;
  head->otherHalf = head->snapshotOther = kNoContainer;
  head->cacheState = 3;
  head->word196 = 0xFFFFFFFFu;
  head->answered = 1;
  QbxMakeContainerId(*context, &head->id, number);
  head->extendedType = record.extendedType;
  head->flag28 = (record.flags & kRecFlagBit28) != 0 ? 1 : 0;
  head->flag31 = (record.flags & kRecFlagBit31) != 0 ? 1 : 0;
  head->flag7 = (record.flags & kRecFlag80) != 0 ? 1 : 0;
  head->size = record.sectors << 9;
  std::vector<uint32_t> members = memberIndexes(record);
  bool firstMissing = true;
  PartitionRecord first = members.empty() ? PartitionRecord{} : memberRecord(context, members[0], &firstMissing);
  uint32_t chunk = record.chunkSectors * kSectorBytes;
  switch (kind) {
    case kKindVolume:
      head->type = QBX_CT_VOLUME;
      if (!firstMissing && (first.flags & kFlagPromoted) != 0) {
        head->type = QBX_CT_MIRROR;
        head->levelDetail = 5;
      }
      break;
    case kKindMirror:
      head->type = QBX_CT_MIRROR;
      head->levelDetail = levelDetailOf(record.subKind);
      if (!firstMissing && !mirrorHalf(context, number, first, head)) {
        head->levelDetail = 0;
        if (next != 0) return Fill::Skip;
        *status = kStsNoContainer;
        return Fill::Done;
      }
      break;
    case kKindStripe:
      head->type = QBX_CT_STRIPE;
      head->chunk = chunk;
      break;
    case kKindRaid5:
      head->type = QBX_CT_RAID5;
      head->chunk = chunk;
      head->writable = (record.flags & kRecFlagWriteProtected) == 0 ? 1 : 0;
      break;
    case kKindSnapshot:
    case kKindSnapshotSource: {
      head->type = kind == kKindSnapshot ? QBX_CT_SNAPSHOT : QBX_CT_SNAPSHOT_SOURCE;
      uint32_t other = kind == kKindSnapshot ? record.snapshotOf : record.snapshotFrom;
      QbxMakeContainerId(*context, &head->snapshotOther, other);
      head->chunk = chunk;
      break;
    }
    case kKindMorph:
      head->type = QBX_CT_MORPH;
      head->morphStatus = 1;
      head->related[0] = head->id;
      *status = QBX_STS_OK;
      return Fill::Done;
    case kKindPassThrough:
      head->type = QBX_CT_PASS_THROUGH;
      break;
    default:
      head->type = QBX_CT_UNKNOWN;
      QbxDebugPrint("QbxGetContainerInfo: Container Type is UNKNOWN!!\n");
      *status = kStsUnknownKind;
      return Fill::Done;
  }
  char name[kCtNameBytes] = {};
  if (CT_ReadName(context, number, name) == QBX_STS_OK) std::memcpy(head->label, name, sizeof name);
  if (!firstMissing) related(context, number, first, head);
  head->morphJob = PCK_CheckContainerOperation(context, number, 0x40, 0, true);
  head->members = static_cast<uint32_t>(members.size());
  if (size < sizeof(ContainerInfoHead) + sizeof(DeviceExtent) * members.size()) {
    *status = QBX_STS_BUFFER_TOO_SMALL;
    return Fill::Done;
  }
  auto* slots = reinterpret_cast<DeviceExtent*>(buffer + sizeof(ContainerInfoHead));
  bool extendedMissing = false;
  for (size_t i = 0; i < members.size(); ++i) {
    bool missing;
    PartitionRecord r = memberRecord(context, members[i], &missing);
    if (missing) {
      // The container may be changing: it is read again, a few times,
      // before the member is reported missing.
      if (PCK_CheckContainerOperation(context, number, 0x2, 0, true) != 0 && tries + 1 < kMemberReadTries)
        return Fill::Again;
      slots[i] = DeviceExtent{DeviceAddress{1, 255, 255, 255, 0, 0}, 0, 0};
      extendedMissing = true;
      continue;
    }
    CT_IdToDeviceAddress(context, &slots[i].device, r.deviceId);
    slots[i].start = static_cast<uint64_t>(r.start) * kSectorBytes;
    slots[i].length = static_cast<uint64_t>(r.sectors) * kSectorBytes;
    if (kind == kKindRaid5 && (r.flags & kPartFlagApart) != 0) head->memberFlag7 = 1;
    if (kind == kKindStripe && record.extendedType == kExtendedType13 && r.kind != kPartKindMirror) extendedMissing = true;
  }
  if (kind == kKindStripe && record.extendedType == kExtendedType13 && extendedMissing) head->memberMissing = 1;
  *status = QBX_STS_OK;
  return Fill::Done;
}

bool readRecord(QBXAPI_CONTEXT* context, uint32_t number, ContainerRecord* record, uint32_t* kind) {
  *record = ContainerRecord{};
  return CT_GetContainerInfo(context, number, reinterpret_cast<uint8_t*>(record), kind);
}

// One container into the caller's record: 11 when it does not exist; Skip
// when a walk passes it over.
Fill readInfo(QBXAPI_CONTEXT* context, uint32_t number, uint8_t* buffer, uint32_t size, uint32_t next,
              QBX_STATUS* status) {
  for (int tries = 0;; ++tries) {
    ContainerRecord record;
    uint32_t kind = 0;
    if (!readRecord(context, number, &record, &kind)) {
      *status = kStsNoContainer;
      return next != 0 ? Fill::Skip : Fill::Done;
    }
    Fill fill = fillContainer(context, number, kind, record, buffer, size, next, tries, status);
    if (fill != Fill::Again) return fill;
  }
}

// A container this adapter does not report, asked of the linked cluster
// partners in turn: true when one answers it for this node.
bool partnerInfo(const QBXAPI_CONTEXT& context, uint32_t number, uint8_t* buffer, uint32_t size) {
  for (uint32_t partner : CT_PartnerHandles(context)) {
    QBXAPI_CONTEXT* there = QbxLookupHandle(partner);
    if (there == nullptr) continue;
    // Named with the partner's own adapter id, so that the partner reads
    // its own container and never hands the question back.
    QbxContainerId theirs{number, 0, there->adapterId()};
    if (QbxGetMostContainerInfo2(partner, 0, &theirs, buffer, size) == QBX_STS_OK &&
        reinterpret_cast<const ContainerInfoHead*>(buffer)->answered == 1)
      return true;
  }
  return false;
}

QBX_STATUS containerInfo(QBXAPI_CONTEXT& context, uint32_t handle, uint32_t next, const QbxContainerId* id,
                         void* info, uint32_t size) {
  if (next == 0 && id != nullptr) {
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxGetMostContainerInfo2(owner, next, id, info, size);
  }
  if (size < kQbxContainerInfoMinimum) return QBX_STS_BUFFER_TOO_SMALL;
  if (id == nullptr && next == 0) return QBX_STS_BAD_PARAMETER;
  auto* buffer = static_cast<uint8_t*>(info);
  QBX_STATUS status = QBX_STS_OK;
  if (next == 0) {
    readInfo(&context, id->containerNumber, buffer, size, 0, &status);
    if (status == kStsNoContainer && partnerInfo(context, id->containerNumber, buffer, size)) return QBX_STS_OK;
    return status;
  }
  // In number order, this adapter's container or else a partner's.
  uint32_t from = id != nullptr ? id->containerNumber + 1 : 0;
  for (uint32_t number = from; number <= context.storage.highestContainer; ++number) {
    status = QBX_STS_OK;
    if (readInfo(&context, number, buffer, size, next, &status) == Fill::Done) return status;
    if (status == kStsNoContainer && partnerInfo(context, number, buffer, size)) return QBX_STS_OK;
  }
  return kStsNoMoreContainers;
}

}  // namespace

uint32_t CT_MapContainerKind(uint32_t firmwareKind) {
  switch (firmwareKind) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 8: return 21;
    default: return 22;
  }
}

QBX_STATUS QbxGetQbxPartitionInfo(uint32_t handle, uint32_t next, const QbxPartitionInfo* key, QbxPartitionInfo* info) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return partitionWalk(context, next, key, info); });
}

QBX_STATUS QbxGetMostContainerInfo2(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info,
                                    uint32_t size) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return containerInfo(context, handle, next, id, info, size); });
}

QBX_STATUS QbxGetContainerInfoNoName(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info,
                                     uint32_t size) {
  return QbxGetMostContainerInfo2(handle, next, id, info, size);
}

QBX_STATUS QbxGetContainerInfo(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info, uint32_t size) {
  QBX_STATUS status = QbxGetMostContainerInfo2(handle, next, id, info, size);
  if (status != QBX_STS_OK) return status;
  auto* head = static_cast<ContainerInfoHead*>(info);
  qbos_GetCtrOsDeviceName(handle, 0, head->osName, head->id.containerNumber);
  return QBX_STS_OK;
}

QBX_STATUS QbxReadContainerInfo(uint32_t handle, uint32_t flag, const QbxContainerId* id, void* buffer, uint32_t size) {
  return QbxGetContainerInfoNoName(handle, flag, id, buffer, size);
}
