// Containers as the host's SCSI layer sees them: adding and removing the
// SCSI device of a container through "/proc/scsi/scsi", the driver's
// query-disk and delete-disk requests, the usage of a container, the
// hooks around container changes and the raw SCSI request.
#pragma once

#include <cstdint>

#include "qbx_status.h"

class QBXAPI_CONTEXT;
struct DeviceAddress;

// Container usage.
enum QBX_CONTAINER_USAGE : uint32_t {
  QBX_CU_NONE = 0,
  QBX_CU_RESERVED1 = 1,
  QBX_CU_MULTI_PARTTN = 2,
  QBX_CU_NOT_AVAILABLE = 3,
  QBX_CU_UNKNOWN = 4,
  QBX_CU_RESERVED2 = 5,
  QBX_CU_SNAPSHOT_DEAD = 6,
  QBX_CU_NTFS = 7,
  QBX_CU_FAT = 8,
  QBX_CU_HPFS = 9,
  QBX_CU_BUSY = 10,
  QBX_CU_NETWARE = 11,
  QBX_CU_UX_VALID = 12,
  QBX_CU_UX_OPEN = 13,
  QBX_CU_UX_DELETED = 14,
  QBX_CU_UX_UNMAPPED = 16,
  QBX_CU_UX_UNKNOWN = 17,
};

// Containers above this number have no SCSI device of their own.
constexpr uint32_t kQbxHighestExposedContainer = 23;
constexpr uint32_t kQbxUnknownInstance = 99;
constexpr char kQbxScsiControlPath[] = "/proc/scsi/scsi";
constexpr uint32_t kQbxDiskNameChars = 10;

// What a prepared removal must hand to its completion.
struct QbxRemovalToken {
  bool present = false;
  uint32_t containerNumber = 0;
  uint32_t force = 0;
  // The word the delete-disk request carries.
  uint32_t value() const { return (force << 16) | (containerNumber & 0xFFFF); }
};

QBX_STATUS qbux_CtrGetInstanceBusTargetLunAndDiskDeviceName(QBXAPI_CONTEXT* context, uint32_t containerNumber,
                                                            uint32_t* instance, uint32_t* bus, uint32_t* target,
                                                            uint32_t* lun, char* diskName);
uint32_t qbux_getAdapterInstance(const char* adapterName, int32_t instance);
QBX_STATUS qbux_ExposeCtrToOs(uint32_t handle, uint32_t containerNumber);
QBX_STATUS qbux_UnExposeCtrToOs(uint32_t handle, uint32_t containerNumber);
QBX_STATUS qbos_ExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t dataFlag);
QBX_STATUS qbos_UnExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber);
struct QbxContainerId;
QBX_STATUS qbos_ExposeCtrById(QBXAPI_CONTEXT* context, const QbxContainerId* id);

uint32_t qbos_CtrGetUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber);
QbxRemovalToken qbos_PrepareCtrForRemoval(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t permanent,
                                          uint32_t force);
void qbos_CtrRemovalComplete(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t failed,
                             const QbxRemovalToken& token);
void qbos_PrepareCtrForChange(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_CtrChangeComplete(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t failed);
// "/dev/" and the driver's disk name ("" above container 23 or without one)
// into a buffer of at least 16 bytes.
void qbos_GetCtrOsDeviceName(uint32_t handle, uint32_t ignored, char* name, uint32_t containerNumber);
uint32_t qbos_CtrValid(QBXAPI_CONTEXT* context, uint32_t containerNumber);

// Fixed answers of this OS around container changes.
uint32_t qbos_OpenPnpWindow(QBXAPI_CONTEXT* context);
void qbos_ClosePnpWindow(QBXAPI_CONTEXT* context);
uint32_t qbos_WaitForPnpArrival(QBXAPI_CONTEXT* context);
uint32_t qbos_PnpWindowNeedsDelay(QBXAPI_CONTEXT* context);
uint32_t qbos_CtrIsSystemBootDevice(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t qbos_CtrIsSystemBootDevice(QBXAPI_CONTEXT* context, const QbxContainerId* id);
uint32_t qbos_CtrIsSystemBootDevice(uint32_t handle, uint32_t containerNumber);
uint32_t qbos_DrvLtrIsSystemDevice(QBXAPI_CONTEXT* context, uint32_t letter);
uint32_t qbos_CtrIsSystemDevice(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_PauseContainerIO(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_ResumeContainerIO(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_FlushDataOnContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_FreeHandleArray(QBXAPI_CONTEXT* context);
void qbos_FillHandleArray(QBXAPI_CONTEXT* context);

// Container expansion (qbux_ctrexpand).
void qbos_ExposeExtendedContainer(QBXAPI_CONTEXT* context, const QbxContainerId* id);
uint32_t qbos_DoesFileSystemNotTakeUpFullContainer(QBXAPI_CONTEXT* context, uint32_t containerNumber);
int64_t qbos_GetMaxExtensionForFileSys(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint64_t* value);

// Mirror splits (qbux_snapshot): modes 2 and 3; others throw 31.
void qbux_snapshot(QBXAPI_CONTEXT* context, uint32_t mode, uint32_t ignored, uint32_t first, uint32_t second);

// Raw SCSI request: 1, 6 not sent, 7 bad arguments, 91, 479.
QBX_STATUS qbux_SendScsiCommand(QBXAPI_CONTEXT* context, const DeviceAddress* address, uint32_t cdbLength,
                                const uint8_t* cdb, uint32_t* transferred, void* data, uint32_t dataBytes,
                                uint32_t direction, bool wantSense, uint32_t* senseCount, uint8_t* sense,
                                uint32_t senseSize, uint32_t* requestStatus);
QBX_STATUS qbos_SendScsiCommand(QBXAPI_CONTEXT* context, const DeviceAddress* address, uint32_t cdbLength,
                                const uint8_t* cdb, uint32_t* transferred, void* data, uint32_t dataBytes,
                                uint32_t direction, bool wantSense, uint32_t* senseCount, uint8_t* sense,
                                uint32_t senseSize, uint32_t* requestStatus);
