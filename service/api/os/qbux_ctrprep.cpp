#include "os/qbux_ctrprep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "os/container_disk_records.h"
#include "os/driver_port.h"
#include "os/driver_records.h"
#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "qbx_context.h"
#include "qbx_handles.h"
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

namespace {

using qbx::QbxQueryDisk;

int descriptorOf(QBXAPI_CONTEXT* context) {
  return context->driverChannel != nullptr ? context->driverChannel->descriptor : -1;
}

const char* adapterNameOf(QBXAPI_CONTEXT* context) {
  return context->driverChannel != nullptr ? context->driverChannel->deviceName : "";
}

bool isSimulator(const QBXAPI_CONTEXT* context) {
  return context->connectionKind == QBX_CONN_LOCAL && context->localTransport == QBX_LOCAL_SIMULATOR;
}

// The query-disk request; throws 479 with the driver's error recorded.
QbxQueryDisk queryDisk(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  QbxQueryDisk query{};
  query.container = htole32(containerNumber);
  query.bus = query.target = query.lun = query.instance = static_cast<int32_t>(htole32(0xFFFFFFFFu));
  int rc = drvport::port().ioctl(descriptorOf(context), qbx::QBXCTL_QUERY_DISK, &query, nullptr);
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_QUERY_DISK, -rc);
    QbxThrow("qbux_QueryDisk", QBX_STS_UX_IOCTL_FAILED);
  }
  qbos_TraceCtrDeviceMap(QBX_TRC_DRIVER, 4, "-- qbux_QueryDisk", query);
  return query;
}

// One mid-layer command, "add" or "remove".
QBX_STATUS scsiSingleDevice(QBXAPI_CONTEXT* context, uint32_t containerNumber, const char* verb) {
  if (containerNumber > kQbxHighestExposedContainer) return QBX_STS_OK;
  uint32_t instance, bus, target, lun;
  char name[kQbxDiskNameChars + 1];
  qbux_CtrGetInstanceBusTargetLunAndDiskDeviceName(context, containerNumber, &instance, &bus, &target, &lun, name);
  // The channel is always 0: the queried bus is not the mid-layer's.
  char command[96];
  std::snprintf(command, sizeof command, "scsi %s-single-device %u %d %u %u", verb, instance, 0, target, lun);
  std::string line = std::string(command) + "\n";
  int rc = drvport::port().writeFile(kQbxScsiControlPath, line);
  qbos_Trace(QBX_TRC_MISC, 3, "-- %s %s: %s\n", kQbxScsiControlPath, command, rc >= 0 ? "PASSED" : "FAILED");
  return QBX_STS_OK;
}

QBX_STATUS byHandle(uint32_t handle, uint32_t containerNumber, const char* verb) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  return scsiSingleDevice(context, containerNumber, verb);
}

void hook(const char* module, const char* name) { qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", module, name); }

}  // namespace

uint32_t qbux_getAdapterInstance(const char*, int32_t instance) {
  return instance == -1 ? kQbxUnknownInstance : static_cast<uint32_t>(instance);
}

QBX_STATUS qbux_CtrGetInstanceBusTargetLunAndDiskDeviceName(QBXAPI_CONTEXT* context, uint32_t containerNumber,
                                                            uint32_t* instance, uint32_t* bus, uint32_t* target,
                                                            uint32_t* lun, char* diskName) {
  QbxQueryDisk query = queryDisk(context, containerNumber);
  *bus = le32toh(static_cast<uint32_t>(query.bus));
  *target = le32toh(static_cast<uint32_t>(query.target));
  *lun = le32toh(static_cast<uint32_t>(query.lun));
  std::memcpy(diskName, query.deviceName, kQbxDiskNameChars);
  diskName[kQbxDiskNameChars] = '\0';
  *instance = qbux_getAdapterInstance(adapterNameOf(context), static_cast<int32_t>(le32toh(query.instance)));
  return QBX_STS_OK;
}

QBX_STATUS qbux_ExposeCtrToOs(uint32_t handle, uint32_t containerNumber) { return byHandle(handle, containerNumber, "add"); }
QBX_STATUS qbux_UnExposeCtrToOs(uint32_t handle, uint32_t containerNumber) {
  return byHandle(handle, containerNumber, "remove");
}

QBX_STATUS qbos_ExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t dataFlag) {
  qbos_Trace(QBX_TRC_MISC, 3, "-- qbos_ExposeCtrToOs %u data %u\n", containerNumber, dataFlag);
  return scsiSingleDevice(context, containerNumber, "add");
}

QBX_STATUS qbos_UnExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  return scsiSingleDevice(context, containerNumber, "remove");
}

QBX_STATUS qbos_ExposeCtrById(QBXAPI_CONTEXT* context, const QbxContainerId* id) {
  scsiSingleDevice(context, id->containerNumber, "add");
  return QBX_STS_OK;
}

uint32_t qbos_CtrGetUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  if (containerNumber >= QbxContainerLimit(*context)) return QBX_CU_NONE;
  QbxQueryDisk query = queryDisk(context, containerNumber);
  if (query.locked != 0) return QBX_CU_UX_OPEN;
  if (query.deleted != 0) return QBX_CU_UX_DELETED;
  if (query.valid == 0) return QBX_CU_UX_UNKNOWN;
  if (query.unmapped != 0) return QBX_CU_UX_UNMAPPED;
  return QBX_CU_UX_VALID;
}

QbxRemovalToken qbos_PrepareCtrForRemoval(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t permanent,
                                          uint32_t force) {
  qbos_Trace(QBX_TRC_MISC, 3, "-- qbos_PrepareCtrForRemoval %u permanent %u %s\n", containerNumber, permanent,
             force != 0 ? "No Matter What" : "Maybe");
  if (isSimulator(context)) return QbxRemovalToken{};
  if (force == 0 && qbos_CtrGetUsage(context, containerNumber) == QBX_CU_UX_OPEN) {
    QbxThrow("qbos_PrepareCtrForRemoval", QBX_STS_UX_DISK_OPEN);
  }
  return QbxRemovalToken{true, containerNumber, force != 0 ? 1u : 0u};
}

void qbos_CtrRemovalComplete(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t failed,
                             const QbxRemovalToken& token) {
  qbos_Trace(QBX_TRC_MISC, 3, "-- qbos_CtrRemovalComplete %u failed %u\n", containerNumber, failed);
  if (isSimulator(context)) return;
  qbx::QbxDeleteDisk request{0, htole32(containerNumber), htole32(token.value())};
  int rc = drvport::port().ioctl(descriptorOf(context), qbx::QBXCTL_DELETE_DISK, &request, nullptr);
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_DELETE_DISK, -rc);
    QbxThrow("qbos_CtrRemovalComplete", QBX_STS_UX_IOCTL_FAILED);
  }
  scsiSingleDevice(context, containerNumber, "remove");
}

void qbos_PrepareCtrForChange(QBXAPI_CONTEXT*, uint32_t) { hook(kQbxModCtrPrep, "qbos_PrepareCtrForChange"); }

void qbos_CtrChangeComplete(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t failed) {
  qbos_Trace(QBX_TRC_MISC, 3, "-- qbos_CtrChangeComplete %u failed %u\n", containerNumber, failed);
  qbos_ExposeCtrToOs(context, containerNumber, 0);
}

void qbos_GetCtrOsDeviceName(uint32_t handle, uint32_t, char* name, uint32_t containerNumber) {
  name[0] = '\0';
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr || containerNumber > kQbxHighestExposedContainer) return;
  QbxQueryDisk query = queryDisk(context, containerNumber);
  char disk[kQbxDiskNameChars + 1] = {0};
  std::memcpy(disk, query.deviceName, kQbxDiskNameChars);
  std::snprintf(name, 6 + kQbxDiskNameChars, "/dev/%s", disk);
}

uint32_t qbos_CtrValid(QBXAPI_CONTEXT*, uint32_t) { return 1; }

uint32_t qbos_OpenPnpWindow(QBXAPI_CONTEXT*) {
  hook(kQbxModCtrPrep, "qbos_OpenPnpWindow");
  return 1;
}
void qbos_ClosePnpWindow(QBXAPI_CONTEXT*) { hook(kQbxModCtrPrep, "qbos_ClosePnpWindow"); }
uint32_t qbos_WaitForPnpArrival(QBXAPI_CONTEXT*) {
  hook(kQbxModCtrPrep, "qbos_WaitForPnpArrival");
  return 1;
}
uint32_t qbos_PnpWindowNeedsDelay(QBXAPI_CONTEXT*) {
  hook(kQbxModCtrPrep, "qbos_PnpWindowNeedsDelay");
  return 1;
}
uint32_t qbos_CtrIsSystemBootDevice(QBXAPI_CONTEXT*, uint32_t) {
  hook(kQbxModCtrPrep, "qbos_CtrIsSystemBootDevice");
  return 0;
}
uint32_t qbos_CtrIsSystemBootDevice(QBXAPI_CONTEXT*, const QbxContainerId*) {
  hook(kQbxModCtrPrep, "qbos_CtrIsSystemBootDevice");
  return 0;
}
uint32_t qbos_CtrIsSystemBootDevice(uint32_t, uint32_t) {
  hook(kQbxModCtrPrep, "qbos_CtrIsSystemBootDevice");
  return 0;
}
uint32_t qbos_DrvLtrIsSystemDevice(QBXAPI_CONTEXT*, uint32_t) {
  hook(kQbxModCtrPrep, "qbos_DrvLtrIsSystemDevice");
  return 0;
}
uint32_t qbos_CtrIsSystemDevice(QBXAPI_CONTEXT*, uint32_t) {
  hook(kQbxModCtrPrep, "qbos_CtrIsSystemDevice");
  return 0;
}
void qbos_PauseContainerIO(QBXAPI_CONTEXT*, uint32_t) { hook(kQbxModCtrPrep, "qbos_PauseContainerIO"); }
void qbos_ResumeContainerIO(QBXAPI_CONTEXT*, uint32_t) { hook(kQbxModCtrPrep, "qbos_ResumeContainerIO"); }
void qbos_FlushDataOnContainer(QBXAPI_CONTEXT*, uint32_t) { hook(kQbxModCtrPrep, "qbos_FlushDataOnContainer"); }
void qbos_FreeHandleArray(QBXAPI_CONTEXT*) { hook(kQbxModCtrPrep, "qbos_FreeHandleArray"); }
void qbos_FillHandleArray(QBXAPI_CONTEXT*) { hook(kQbxModCtrPrep, "qbos_FillHandleArray"); }

QBX_STATUS qbux_SendScsiCommand(QBXAPI_CONTEXT* context, const DeviceAddress* address, uint32_t cdbLength,
                                const uint8_t* cdb, uint32_t* transferred, void* data, uint32_t dataBytes,
                                uint32_t direction, bool wantSense, uint32_t* senseCount, uint8_t* sense,
                                uint32_t senseSize, uint32_t* requestStatus) {
  // 1. the request
  std::unique_ptr<qbx::QbxRawSrb> srb(new (std::nothrow) qbx::QbxRawSrb());
  if (!srb) return QBX_STS_OUT_OF_MEMORY;
  srb->function = 0;
  srb->word24 = htole32(64);
  srb->bus = htole32(address->bus);
  srb->target = htole32(address->target);
  srb->lun = htole32(address->lun);
  // 2-3. the arguments
  if (cdbLength > qbx::kRawSrbCdbMax) return QBX_STS_BAD_PARAMETER;
  if (wantSense && (sense == nullptr || senseSize == 0)) return QBX_STS_BAD_PARAMETER;
  srb->cdbLength = htole32(cdbLength);
  if (cdbLength > 0) std::memcpy(srb->cdb, cdb, cdbLength);
  if (direction == 1 || direction == 2) {
    if (data == nullptr || dataBytes == 0) return QBX_STS_BAD_PARAMETER;
    srb->flags = htole32(direction == 1 ? qbx::kRawSrbFromDevice : qbx::kRawSrbToDevice);
    srb->segmentCount = htole32(1);
    srb->dataBytes = htole32(dataBytes);
  }
  // 4. the driver; the port fills the data address from the buffer
  int rc = drvport::port().ioctl(descriptorOf(context), qbx::QBXCTL_SEND_RAW_SRB, srb.get(),
                                 srb->segmentCount != 0 ? data : nullptr);
  if (rc < 0) {
    qbux_RecordIoctlFailure(qbx::QBXCTL_SEND_RAW_SRB, -rc);
    return QBX_STS_UX_IOCTL_FAILED;
  }
  if (srb->firmwareStatus != 0) {
    qbos_Trace(QBX_TRC_IOCTL, 2, "-- qbux_SendScsiCommand, SCSI command not sent, Firmware Status: %d\n",
               static_cast<int>(le32toh(srb->firmwareStatus)));
    return QBX_STS_GENERAL_FAILURE;
  }
  if (transferred != nullptr) *transferred = le32toh(srb->transferred);
  if (requestStatus != nullptr) *requestStatus = le32toh(srb->requestStatus);
  if (wantSense) {
    uint32_t n = le32toh(srb->senseCount);
    if (n > senseSize) n = senseSize;
    if (n > qbx::kRawSrbSenseMax) n = qbx::kRawSrbSenseMax;
    std::memcpy(sense, srb->sense, n);
    if (senseCount != nullptr) *senseCount = n;
  }
  return QBX_STS_OK;
}

QBX_STATUS qbos_SendScsiCommand(QBXAPI_CONTEXT* context, const DeviceAddress* address, uint32_t cdbLength,
                                const uint8_t* cdb, uint32_t* transferred, void* data, uint32_t dataBytes,
                                uint32_t direction, bool wantSense, uint32_t* senseCount, uint8_t* sense,
                                uint32_t senseSize, uint32_t* requestStatus) {
  return qbux_SendScsiCommand(context, address, cdbLength, cdb, transferred, data, dataBytes, direction, wantSense,
                              senseCount, sense, senseSize, requestStatus);
}
