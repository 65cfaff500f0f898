// The physical devices behind an adapter: a first/next walk over its buses
// and, for each device, the storage device information record: identity,
// transfer mode and speed, capacity, whether the disk is initialised for
// containers or belongs to a disk set, jobs and identify jobs on it, and
// the kind of enclosure processor it is.
#include <cstring>

#include "os/qbux_identify.h"
#include "qbx_entry.h"
#include "qbx_jobs.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsDeviceNotFound = 12;
constexpr QBX_STATUS kStsNoMoreDevices = 10;
// Packed device ids name at most 64 buses x 8 LUNs x 16 targets.
constexpr uint32_t kDeviceWalkStepsMax = 64 * 8 * 16;
constexpr uint8_t kNoLocalBus = 255;
constexpr uint32_t kOwnerPlain = 1, kOwnerShared = 2;
constexpr uint32_t kSliceState3 = 3, kSliceState7 = 7;
constexpr uint32_t kTypeDisk = 0, kTypeProcessor = 3, kTypeProcessorManager = 14;
constexpr uint32_t kLastLun = 7;
constexpr uint32_t kCapacityBytes = 12;
constexpr uint32_t kInquiryMarkAt = 8;  // inquiry bytes 44-49 within the 36-55 field

uint32_t wordAt(const uint8_t* bytes, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return le32toh(v);
}

// Transfer speed and mode from the device information.
void transfer(StorageDeviceInfo* info, const uint8_t* reply) {
  uint8_t bits = reply[kDiTransfer];
  bool wide = (reply[kDiWide] & 1) != 0;
  uint32_t speed;
  if (info->address.kind == 0 && ((bits & 0x20) == 0 || reply[kDiSyncOffset] == 0)) {
    speed = 1;
    bits &= static_cast<uint8_t>(~0x05);
  } else if (QbxDeviceInfoHasField(reply, kDiSpeed)) {
    speed = wordAt(reply, kDiSpeed);
  } else {
    speed = reply[kDiSpeedBase] * (wide ? 2u : 1u);
  }
  info->speed = speed;
  if (QbxDeviceInfoHasField(reply, kDiMode)) {
    uint32_t mode = wordAt(reply, kDiMode);
    info->mode = mode >= 1 && mode <= 11 ? mode : 0;
  } else if (speed > 300) {
    info->mode = 10;
  } else if (speed > 150) {
    info->mode = 9;
  } else if (speed > 60) {
    info->mode = 7;
  } else if ((bits & 1) != 0) {
    info->mode = wide ? 6 : 5;
  } else if ((bits & 4) != 0) {
    info->mode = wide ? 4 : 3;
  } else {
    info->mode = wide ? 2 : 1;
  }
}

void identity(StorageDeviceInfo* info, const uint8_t* reply, uint32_t nodeId) {
  info->address = QbxDeviceInfoAddress(reply, nodeId);
  info->managed = (reply[kDiManaged] & 0x2) != 0 ? 1 : 0;
  info->peripheral = reply[kDiPeripheral] & 0x1F;
  info->removable = (reply[kDiRemovable] & 0x80) != 0 ? 1 : 0;
  std::memcpy(info->vendor, reply + kDiVendor, sizeof info->vendor);
  std::memcpy(info->product, reply + kDiProduct, sizeof info->product);
  std::memcpy(info->revision, reply + kDiRevision, sizeof info->revision);
  std::memcpy(info->inquiry, reply + kDiInquiry36, sizeof info->inquiry);
}

bool inquiryMark(const StorageDeviceInfo* info, const char* mark) {
  return std::memcmp(info->inquiry + kInquiryMarkAt, mark, 6) == 0;
}

// What a disk whose state keeps it from container use reports.
void unusable(StorageDeviceInfo* info, uint32_t initState, uint32_t containerUse) {
  info->initState = initState;
  info->containerUse = containerUse;
  info->jobFlag = 0;
  info->partitionCount = 0;
}

// A disk whose capacity or slice cannot be read.
void unreadable(StorageDeviceInfo* info) {
  unusable(info, 3, 2);
  info->capacityLow = info->capacityHigh = 0;
  info->blink = 0;
  info->speed = 0;
  std::memset(&info->membership, 0, 16);
  info->membership.channelKind = 0;
}

// What reading one device comes to: a status to answer, or (walking) the
// place to walk on from because this device is passed over.
struct Step {
  QBX_STATUS status;
  bool walkOn = false;
  DeviceAddress from{};
};
Step answer(QBX_STATUS status) { return Step{status}; }
Step walkOnFrom(const DeviceAddress& from) { return Step{QBX_STS_OK, true, from}; }

// A processor device: its enclosure kind; a processor manager at a LUN
// other than 0 ends the walk's look at its target (the walk goes on after
// LUN 7).
Step classify(uint32_t next, StorageDeviceInfo* info) {
  if (info->peripheral != kTypeProcessor && info->peripheral != kTypeProcessorManager) return answer(QBX_STS_OK);
  info->enclosureKind = 1;
  if (info->peripheral == kTypeProcessorManager || inquiryMark(info, "PPCMGR")) {
    info->enclosureKind = 3;
    if (next != 0 && info->address.lun != 0) {
      DeviceAddress last = info->address;
      last.lun = kLastLun;
      return walkOnFrom(last);
    }
  } else if (inquiryMark(info, "SAF-TE")) {
    info->enclosureKind = 2;
  }
  info->peripheral = kTypeProcessor;
  return answer(QBX_STS_OK);
}

// The partner adapter the node id names, 0 when none is open.
uint32_t partnerOfNode(const QBXAPI_CONTEXT& context, uint64_t node) {
  for (uint32_t i = 1; i < context.adapterListCount && i < kQbxAdapterListMax; ++i) {
    const QbxAdapterListEntry& e = context.adapterList[i];
    if ((static_cast<uint64_t>(e.clusterNode) << 32 | e.adapterId) == node) return e.handle;
  }
  return 0;
}

// A disk of a disk set: 0 to go on, else the status to return with.
QBX_STATUS diskSetOwner(QBXAPI_CONTEXT* context, uint32_t sliceState, StorageDeviceInfo* info) {
  if (sliceState == kSliceState3 && info->membership.key.creatorNode == 0) {
    unusable(info, 2, 3);
    return QBX_STS_OK;
  }
  uint64_t owner = info->membership.ownerNode;
  if (owner == DS_ContextNodeId(*context)) return 0;
  uint32_t partner = partnerOfNode(*context, owner);
  if (partner == 0) {
    unusable(info, 4, 3);
    return QBX_STS_OK;
  }
  DeviceAddress there = info->address;
  if (QbxLocalToClusterDeviceAddress(context, &there) != QBX_STS_OK) {
    unusable(info, 3, 3);
    return QBX_STS_OK;
  }
  there.nodeId = static_cast<uint32_t>(owner);
  StorageDeviceInfo theirs{};
  if (QbxGetStorageDeviceInfo(partner, 0, &there, &theirs) != QBX_STS_OK) {
    unusable(info, 0, 3);
    return QBX_STS_OK;
  }
  info->containerUse = theirs.containerUse;
  info->initState = theirs.initState;
  info->jobFlag = theirs.jobFlag;
  info->partitionCount = theirs.partitionCount;
  info->address.nodeId = theirs.address.nodeId;
  info->membership.attachState = theirs.membership.attachState;
  return QBX_STS_OK;
}

// The disk side of a managed disk (steps after its identity).
Step diskState(QBXAPI_CONTEXT* context, uint32_t next, uint32_t device, StorageDeviceInfo* info) {
  uint8_t capacity[kCapacityBytes] = {};
  if (CT_SendScsiCommand(context, device, kDcCapacity, capacity, sizeof capacity, false) != QBX_STS_OK) {
    unreadable(info);
    return answer(QBX_STS_OK);
  }
  info->capacityLow = wordAt(capacity, 0);
  info->capacityHigh = wordAt(capacity, 4);
  int32_t slice = CT_GetSliceFromDevt(context, device, false, nullptr);
  uint32_t sliceState = 0;
  if (slice >= 0) {
    CtSliceInfo s = CT_GetSliceInfoRecord(context, static_cast<uint32_t>(slice));
    info->sliceWord6 = s.w[6];
    info->sliceWord7 = s.w[7];
    sliceState = s.w[5];
  }
  info->blink = context->identifyJobObject != nullptr
                    ? qbos_IsDeviceBlinking(context->identifyJobObject, &info->address)
                    : 0;
  uint32_t shared = 0;
  info->membershipCount = DS_GetDeviceDiskSetInfo(context, device, &info->membership, &shared) == QBX_STS_OK ? 1 : 0;
  if (info->membershipCount != 0) {
    QBX_STATUS owned = diskSetOwner(context, sliceState, info);
    if (owned != 0) return answer(owned);
  }
  if (sliceState == kSliceState7) {
    unusable(info, 5, 3);
    return answer(QBX_STS_OK);
  }
  if (slice < 0) {
    if (next == 0) return answer(kStsDeviceNotFound);
    return walkOnFrom(info->address);
  }
  info->containerUse = 0;
  uint32_t signature = CT_CheckMbrSignature(context, static_cast<uint32_t>(slice));
  info->initState = signature == 1 ? 1 : signature == 2 ? 3 : sliceState == kSliceState3 ? 2 : 0;
  if (info->initState == 3) {
    unreadable(info);
    return answer(QBX_STS_OK);
  }
  info->partitionCount = CT_CountSignatureBlocks(context, static_cast<uint32_t>(slice));
  info->jobFlag = QbxAifGetDeviceJobs(context, device, nullptr, 0) != 0 ? 1 : 0;
  return answer(QBX_STS_OK);
}

// A device of the cluster partner, read through the partner's handle: the
// address goes there in the cluster's bus numbering, and the bus of what
// comes back is this adapter's again (255 when this adapter has none for
// it).
QBX_STATUS partnerDevice(QBXAPI_CONTEXT* context, uint32_t partner, const DeviceAddress* address,
                         StorageDeviceInfo* info) {
  DeviceAddress there = *address;
  QBX_STATUS status = QbxLocalToClusterDeviceAddress(context, &there);
  if (status != QBX_STS_OK) return status;
  status = QbxGetStorageDeviceInfo(partner, 0, &there, info);
  if (status != QBX_STS_OK) return status;
  DeviceAddress back = info->address;
  info->address.bus = QbxClusterToLocalDeviceAddress(context, &back) == QBX_STS_OK ? back.bus : kNoLocalBus;
  return status;
}

// Reads one device: the one at the address (next 0), or the one the
// adapter names after it; seen holds the devices this walk has met.
Step readDevice(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address, StorageDeviceInfo* info,
                CtWalkSeen& seen) {
  if (next == 0 && address != nullptr && address->nodeId != context->adapterId()) {
    uint32_t partner = QbxGetAdapterHandleForId(context, address->nodeId);
    if (partner != 0 && partner != context->apiHandle) return answer(partnerDevice(context, partner, address, info));
  }
  if (context->connectionKind == QBX_CONN_REMOTE) return answer(QBX_STS_NOT_ON_THIS_OS);
  uint32_t device = 0;
  QBX_STATUS step = CT_DeviceWalkStep(context, next, address, &device, &seen);
  if (step != QBX_STS_OK) return answer(step);
  uint8_t reply[kDeviceInfoBytes];
  QBX_STATUS status = QbxReadDeviceInformation(context, device, reply);
  if (status != QBX_STS_OK) return answer(status);
  *info = StorageDeviceInfo{};
  identity(info, reply, context->adapterId());
  transfer(info, reply);
  if (info->managed == 0 || info->peripheral != kTypeDisk) {
    unusable(info, 0, 2);
    info->capacityLow = info->capacityHigh = 0;
    info->blink = 0;
    info->membership.channelKind = 0;
    return classify(next, info);
  }
  return diskState(context, next, device, info);
}

QBX_STATUS iterate(uint32_t handle, uint32_t next, const DeviceAddress* address, void* record, uint32_t owner) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    StorageDeviceInfo scratch;
    auto* info = record != nullptr ? static_cast<StorageDeviceInfo*>(record) : &scratch;
    if (next == 0) {
      QBX_STATUS check = CT_CheckDeviceBus(context, address, owner);
      if (check != QBX_STS_OK) return check;
    }
    // The walk passes over devices it does not answer with (no slice, the
    // further LUNs of a processor manager, buses of another owner) one
    // after the other, never further than the devices an adapter can
    // name, and never twice over the same one.
    CtWalkSeen seen = CT_DeviceWalkStart(&context, next, address);
    DeviceAddress from{};
    const DeviceAddress* at = address;
    for (uint32_t steps = 0; steps < kDeviceWalkStepsMax; ++steps) {
      Step s = readDevice(&context, next, at, info, seen);
      if (s.status != QBX_STS_OK) return s.status;
      if (!s.walkOn && (next == 0 || CT_BusOwner(context, info->address.bus) == owner)) return QBX_STS_OK;
      from = s.walkOn ? s.from : info->address;
      at = &from;
    }
    return kStsNoMoreDevices;
  });
}

}  // namespace

QBX_STATUS QbxIterateStorageDevices(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info,
                                    uint32_t owner) {
  return iterate(handle, next, address, info, owner);
}

QBX_STATUS QbxGetStorageDeviceInfo(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info) {
  return iterate(handle, next, address, info, kOwnerPlain);
}

QBX_STATUS QbxGetStorageDeviceInfoOwner2(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info) {
  return iterate(handle, next, address, info, kOwnerShared);
}
