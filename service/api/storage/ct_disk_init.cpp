// Disk initialisation: the controller's own MBR written on a disk, with
// the checks that keep a disk in use from being wiped, and the
// reconfiguration that follows when the disk held partitions.
#include <cstring>
#include <vector>

#include "clock.h"
#include "qbx_entry.h"
#include "qbx_util.h"
#include "qbx_jobs.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsBadJobState = QBX_STS_GENERAL_FAILURE;
constexpr QBX_STATUS kStsDiskJobs = 145;
constexpr QBX_STATUS kStsMbrUnreadable = 12;
constexpr QBX_STATUS kStsInitialised = 20;
constexpr int64_t kAfterJobsMs = 2000;
constexpr uint32_t kJobsMax = 32;
// What keeps a disk's containers from losing their disk: host data on
// them or a job running.
constexpr uint32_t kDiskUseChecks = 0x20000 | 0x40;

bool acceptedState(uint32_t state) { return QbxOneOf(state, {1, 4, 5, 6, 7}); }

// Waits for every job on the disk to end; a job in a state that cannot be
// waited for throws 6.
void waitForDiskJobs(QBXAPI_CONTEXT& context, uint32_t packedId) {
  std::vector<QbxAifJobEntry> jobs(kJobsMax);
  uint32_t n = std::min(QbxAifGetDeviceJobs(&context, packedId, jobs.data(), kJobsMax), kJobsMax);
  for (uint32_t i = 0; i < n; ++i) {
    QbxJobInfo info{};
    QBX_STATUS status = QbxGetJobInfo(context.apiHandle, jobs[i].j[0], &info);
    if (status == QBX_STS_OK && !acceptedState(info.w[9])) QbxThrow("QbxInitializeDevice", kStsBadJobState);
  }
  for (uint32_t i = 0; i < n; ++i) {
    QBX_STATUS status = CT_WaitForJobCompletion(&context, jobs[i].j[0]);
    if (status != QBX_STS_OK) QbxThrow("QbxInitializeDevice", status);
  }
  if (n != 0) clk::sleepMilliseconds(kAfterJobsMs);
}

// Whether any of the disk's partition records is in use.
bool partitionsInUse(QBXAPI_CONTEXT& context, uint32_t slice) {
  uint8_t mbr[kCtMbrBytes];
  if (!CT_ReadMbr(&context, slice, mbr)) return true;
  uint32_t count;
  std::memcpy(&count, mbr + 4, 4);
  count = std::min<uint32_t>(le32toh(count), kQbxPartitionLimit);
  if (count == 0) return false;
  std::vector<uint8_t> records(static_cast<size_t>(count) * kFirmwarePartitionBytes);
  CT_GetDiskPartitions(&context, slice, records.data(), count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t owner;
    std::memcpy(&owner, records.data() + static_cast<size_t>(i) * kFirmwarePartitionBytes + 32, 4);
    if (owner != 0) return true;
  }
  return false;
}

// A shared disk owned by the cluster partner is initialised there: the
// partner's handle, else 0 to go on here.
QBX_STATUS partnerDisk(QBXAPI_CONTEXT& context, uint32_t override, const DeviceAddress* device, uint32_t force,
                       bool* forwarded) {
  *forwarded = false;
  if (context.partnerHandle == 0 || CT_BusOwner(context, device->bus) != 2) return QBX_STS_OK;
  if (context.connectionKind == QBX_CONN_REMOTE) {
    *forwarded = true;
    return QBX_STS_NOT_ON_THIS_OS;
  }
  DiskSetInfo set;
  QBX_STATUS status = DS_GetDeviceDiskSet(&context, static_cast<uint32_t>(CT_DeviceAddressToId(&context, device)), &set,
                                          nullptr);
  if (status == kQbxStsDiskNotOwned || (status != QBX_STS_OK && force == 0)) {
    *forwarded = true;
    return status;
  }
  if (status != QBX_STS_OK || set.ownerNode == DS_ContextNodeId(context)) return QBX_STS_OK;
  *forwarded = true;
  if (set.ownerNode != DS_GetNodeId(context.partnerHandle)) return kQbxStsDiskNotOwned;
  DeviceAddress there = *device;
  QBX_STATUS translated = CT_ToPartnerAddress(&context, &there);
  if (translated != QBX_STS_OK) return translated;
  return QbxInitializeDevice(context.partnerHandle, override, &there, force);
}

}  // namespace

bool CT_DeviceInUse(QBXAPI_CONTEXT* context, uint32_t slice) {
  uint32_t device = CT_GetSliceInfoRecord(context, slice).w[3];
  uint32_t own = context->adapterId();
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    if (r.adapterId == own && r.deviceId == device && r.start != 0 && PartitionKindIsContainer(r.kind)) return true;
  }
  return false;
}

uint32_t CT_GetMbrParamThird(QBXAPI_CONTEXT* context) { return context->storage.mbrParameter / 3; }

QBX_STATUS QbxInitializeDevice(uint32_t handle, uint32_t override, const DeviceAddress* device, uint32_t force) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (device == nullptr) return QBX_STS_BAD_PARAMETER;
    int32_t id = CT_DeviceAddressToId(&context, device);
    if (id < 0) return QBX_STS_BAD_PARAMETER;
    uint32_t packedId = static_cast<uint32_t>(id);
    bool forwarded = false;
    QBX_STATUS partner = partnerDisk(context, override, device, force, &forwarded);
    if (forwarded) return partner;
    CT_PreCheckDevices(&context, 0, device, 1);
    if (force != 0) waitForDiskJobs(context, packedId);
    if (QbxAifGetDeviceJobs(&context, packedId, nullptr, 0) != 0) return kStsDiskJobs;
    uint32_t slice = static_cast<uint32_t>(CT_GetSliceFromDevt(&context, packedId, true, nullptr));
    uint32_t signature = CT_CheckMbrSignature(&context, slice);
    if (signature == 2) return kStsMbrUnreadable;
    if (override == 0 && force == 0 && (signature == 1 || CT_DeviceInUse(&context, slice))) return kStsInitialised;
    CT_PreCheckDiskUse(&context, packedId, kDiskUseChecks, force != 0);
    bool reconfigure = signature == 1 && partitionsInUse(context, slice);
    QBX_STATUS written = CT_WriteMbr(&context, slice, context.storage.mbrParameter);
    if (written != QBX_STS_OK) return written;
    if (reconfigure) CT_Reconfig(&context, 0);
    return QBX_STS_OK;
  });
}
