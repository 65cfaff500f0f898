// Hot spares: assigning, removing and listing the disks the adapter
// rebuilds a container onto when a member fails, dedicated to one
// container or global (container 99). The adapter keeps them by slice.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qbx_entry.h"
#include "qbx_handles.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsTargetTooHigh = 12;
constexpr QBX_STATUS kStsBadOperation = 29;
constexpr QBX_STATUS kStsMixedChannel = 429;
constexpr QBX_STATUS kStsNotASpare = 553;
constexpr uint32_t kSparesMax = 64;
constexpr uint32_t kTargetMax = 15;
constexpr uint32_t kFailoverFlag = 0x80000000u;
constexpr uint32_t kDiskKind = 1;
constexpr uint32_t kFlagsNotSnapshot = 0x4000;
constexpr uint32_t kChannelBoth = 3, kChannelShared = 2;

enum FailoverOp : uint32_t { kAssign, kRemove, kList, kAssignGlobal, kRemoveGlobal, kListGlobal };

bool changes(uint32_t op) { return op == kAssign || op == kRemove || op == kAssignGlobal || op == kRemoveGlobal; }

// A disk address packed as the adapter's device id, whatever its kind.
uint32_t packedIdOf(const DeviceAddress& d) {
  return (uint32_t{d.bus} & 63) << 7 | (uint32_t{d.lun} & 7) << 4 | (uint32_t{d.target} & 15);
}

bool sameDisk(const DeviceAddress& a, const DeviceAddress& b) {
  return a.bus == b.bus && a.target == b.target && a.lun == b.lun;
}

// The failover list of a container (99: the global one); entries of a
// container are those with the flag clear, the global list takes every
// entry with the flag removed. At most 64 entries, whatever the count says.
std::vector<uint32_t> failoverSlices(QBXAPI_CONTEXT* context, uint32_t container) {
  uint8_t raw[kCtFailoverListBytes] = {};
  CT_GetFailoverData(context, container, raw);
  uint32_t words[kCtFailoverListBytes / 4];
  std::memcpy(words, raw, sizeof words);
  uint32_t count = std::min(le32toh(words[0]), kSparesMax);
  std::vector<uint32_t> slices;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = le32toh(words[1 + i]);
    if (container == kCtGlobalSpares) {
      slices.push_back(entry & ~kFailoverFlag);
    } else if ((entry & kFailoverFlag) == 0) {
      slices.push_back(entry);
    }
  }
  return slices;
}

DeviceAddress addressOfSlice(QBXAPI_CONTEXT* context, uint32_t slice) {
  uint32_t w6 = 0, w7 = 0, w1 = 0, device = 0;
  CT_GetSliceInfo(context, slice, &w6, &w7, &w1, &device, nullptr, nullptr);
  DeviceAddress address{};
  CT_IdToDeviceAddress(context, &address, device);
  address.kind = kDiskKind;
  return address;
}

std::vector<DeviceAddress> addressesOf(QBXAPI_CONTEXT* context, const std::vector<uint32_t>& slices) {
  std::vector<DeviceAddress> out;
  for (uint32_t slice : slices) out.push_back(addressOfSlice(context, slice));
  return out;
}

QBX_STATUS failover(QBXAPI_CONTEXT& context, uint32_t container, uint32_t op, uint32_t* count, DeviceAddress* devices) {
  uint32_t n = count != nullptr ? *count : 0;
  std::vector<uint32_t> slices;
  if (changes(op)) {
    if (!QbxOneOf(context.accessMode, {QBX_ACC_READ_WRITE, QBX_ACC_UTILITY, QBX_ACC_LL_READ_WRITE}))
      return QBX_STS_NEEDS_READ_WRITE;
    if (devices == nullptr && n != 0) return QBX_STS_BAD_PARAMETER;
    std::vector<DeviceAddress> disks(devices, devices + n);
    for (DeviceAddress& d : disks) {
      // The spares' records are of kind 1; the device checks take kind 0.
      d.kind = 0;
      if (d.target > kTargetMax) return kStsTargetTooHigh;
    }
    CT_PreCheckDevices(&context, 0, disks.data(), n);
    for (const DeviceAddress& d : disks) {
      slices.push_back(static_cast<uint32_t>(CT_GetSliceFromDevt(&context, packedIdOf(d), true, nullptr)));
    }
  }
  switch (op) {
    case kAssign:
    case kAssignGlobal:
      for (uint32_t slice : slices) CT_AssignFailover(&context, op == kAssign ? container : kCtGlobalSpares, slice);
      return QBX_STS_OK;
    case kRemove: {
      std::vector<DeviceAddress> spares = addressesOf(&context, failoverSlices(&context, container));
      for (uint32_t i = 0; i < n; ++i) {
        bool found = std::any_of(spares.begin(), spares.end(), [&](const DeviceAddress& s) { return sameDisk(s, devices[i]); });
        if (!found) return kStsNotASpare;
      }
      for (uint32_t slice : slices) CT_ClearFailover(&context, container, slice);
      return QBX_STS_OK;
    }
    case kRemoveGlobal:
      for (uint32_t slice : slices) CT_ClearFailover(&context, kCtGlobalSpares, slice);
      return QBX_STS_OK;
    case kList:
    case kListGlobal: {
      std::vector<DeviceAddress> spares =
          addressesOf(&context, failoverSlices(&context, op == kList ? container : kCtGlobalSpares));
      if (count != nullptr) *count = static_cast<uint32_t>(spares.size());
      if (spares.size() <= n && devices != nullptr) std::copy(spares.begin(), spares.end(), devices);
      return QBX_STS_OK;
    }
    default:
      return kStsBadOperation;
  }
}

// The hot spares the adapter expects but does not see, from the sorted
// missing-disk list.
std::vector<DeviceAddress> missingSpares(QBXAPI_CONTEXT& context) {
  std::vector<DeviceAddress> out;
  CT_GetMissingDiskList(&context);
  for (const PpiEntry& e : CT_MissingDisks(&context)) {
    QbxDebugPrint("Missing HS: DevCookie: %x\n", e.device);
    if ((e.flags & kPpiKindMask) != kPpiKindHotSpare || e.group == 0 || e.device >= kQbxNoDevice) continue;
    DeviceAddress a{kDiskKind, QbxScsiIdToBus(e.device), QbxScsiIdToTarget(e.device), QbxScsiIdToLun(e.device), 0,
                    context.adapterId()};
    QbxDebugPrint("Display Missing HS: %d : %d : %d\n", a.bus, a.target, a.lun);
    out.push_back(a);
  }
  return out;
}

QBX_STATUS failoverEntry(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id, uint32_t op,
                         uint32_t* count, DeviceAddress* devices) {
  if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
  uint32_t target = handle;
  uint32_t container = kCtGlobalSpares;
  if (id != nullptr) {
    uint32_t owner = QbxFindContainerOwner(&context, id);
    // The partner's container record comes through its remote step, which
    // this system does not have.
    if (owner != 0 && owner != handle) QbxThrow("QbxFailoverOperation", QBX_STS_NOT_ON_THIS_OS);
    QbxPreCheck(&context, id->containerNumber, kFlagsNotSnapshot, 0);
    QBX_STATUS status = QbxGetHandleForAdapterId(handle, id->adapterId, &target);
    if (status != QBX_STS_OK) QbxThrow("QbxFailoverOperation", status);
    container = id->containerNumber;
  }
  if (op > kListGlobal) return kStsBadOperation;
  uint32_t wanted = count != nullptr ? *count : 0;
  uint32_t bound = std::min(std::max(wanted, 1u), kSparesMax);
  bool hasPartner = context.partnerHandle != 0;

  if (op == kList || op == kListGlobal) {
    std::vector<DeviceAddress> missing;
    if (op == kListGlobal) missing = missingSpares(context);
    std::vector<DeviceAddress> own(kSparesMax);
    uint32_t ownCount = kSparesMax;
    QBX_STATUS status = CT_FailoverOperation(target, container, op, &ownCount, own.data());
    if (status != QBX_STS_OK) return status;
    if (hasPartner) return QBX_STS_NOT_IMPLEMENTED;
    own.resize(std::min(ownCount, kSparesMax));
    uint32_t total = static_cast<uint32_t>(missing.size() + own.size());
    if (count != nullptr) *count = total;
    if (total <= bound && devices != nullptr) {
      std::copy(own.begin(), own.end(), devices);
      std::copy(missing.begin(), missing.end(), devices + own.size());
      return QBX_STS_OK;
    }
    return devices != nullptr ? QBX_STS_BUFFER_TOO_SMALL : QBX_STS_OK;
  }

  if (devices == nullptr) return QBX_STS_BAD_PARAMETER;
  uint32_t n = std::min(wanted == 0 ? 1u : wanted, kSparesMax);
  std::vector<DeviceAddress> own, partner;
  uint64_t self = DS_ContextNodeId(context);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t channel = CT_BusOwner(context, devices[i].bus);
    if (channel == kChannelBoth) QbxThrow("QbxFailoverOperation", kStsMixedChannel);
    if (channel != kChannelShared) {
      own.push_back(devices[i]);
      continue;
    }
    DiskSetInfo set{};
    uint32_t shared = 0;
    DS_GetDeviceDiskSet(&context, packedIdOf(devices[i]), &set, &shared);
    if (set.ownerNode == 0 || set.ownerNode == self) {
      own.push_back(devices[i]);
    } else {
      partner.push_back(devices[i]);
    }
  }
  QBX_STATUS status = QBX_STS_OK;
  if (!own.empty()) {
    uint32_t c = static_cast<uint32_t>(own.size());
    status = CT_FailoverOperation(target, container, op, &c, own.data());
  }
  // The partner's disks go through its remote-only step.
  if (!partner.empty()) status = QBX_STS_NOT_IMPLEMENTED;
  return status;
}

}  // namespace

QBX_STATUS CT_FailoverOperation(uint32_t handle, uint32_t container, uint32_t operation, uint32_t* count,
                                DeviceAddress* devices) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    return failover(context, container, operation, count, devices);
  });
}

QBX_STATUS QbxFailoverOperation(uint32_t handle, const QbxContainerId* containerId, uint32_t operation,
                                uint32_t* count, DeviceAddress* devices) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    return failoverEntry(context, handle, containerId, operation, count, devices);
  });
}
