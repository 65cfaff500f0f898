// The public storage entries of the controller API: devices, containers
// and partitions as callers see them, the pre-checks, disk
// initialisation, enclosure pass-through and NVRAM; with the inner
// functions of those modules that other storage modules call.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/enclosure_records.h"
#include "storage/info_records.h"

// ---- devices ----

// The storage device information of one device (next 0) or of the next
// device after the address (from the first one without an address) on a
// bus of owner value 1 (2 for the Owner2 form). info is a
// StorageDeviceInfo; 10 no further device, 12 no such device.
QBX_STATUS QbxGetStorageDeviceInfo(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info);
QBX_STATUS QbxGetStorageDeviceInfoOwner2(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info);
QBX_STATUS QbxIterateStorageDevices(uint32_t handle, uint32_t next, const DeviceAddress* address, void* info,
                                    uint32_t owner);

// Initialises a disk for containers: 20 when it carries the controller's
// MBR or partitions in use and neither override nor force is given.
QBX_STATUS QbxInitializeDevice(uint32_t handle, uint32_t override, const DeviceAddress* device, uint32_t force);
// Marks dead the disk's partitions: all when start and length are 0, else
// those overlapping the byte range.
QBX_STATUS QbxSetDevicePartitionsDead(uint32_t handle, uint32_t reserved, const DeviceExtent* element);

// ---- containers and partitions ----

// The partition walk: next 0 the partition of the key, else the one after
// it (the first one without a key); 13 at the end.
QBX_STATUS QbxGetQbxPartitionInfo(uint32_t handle, uint32_t next, const QbxPartitionInfo* key, QbxPartitionInfo* info);
// The container information (at least 504 bytes; 496 + 28 per member):
// next 0 the container of the id, else the first one above it (from 0
// without an id); 11 no such container, 17 no further one.
QBX_STATUS QbxGetMostContainerInfo2(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info, uint32_t size);
QBX_STATUS QbxGetContainerInfo(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info, uint32_t size);
QBX_STATUS QbxGetContainerInfoNoName(uint32_t handle, uint32_t next, const QbxContainerId* id, void* info,
                                     uint32_t size);
QBX_STATUS QbxReadContainerInfo(uint32_t handle, uint32_t flag, const QbxContainerId* id, void* buffer, uint32_t size);

// The container walked down to its disk extents: the callback hears
// reason 1 with each element, then reason 99 without one (unless it
// answered something other than 1); 330 when the configuration changed
// meanwhile.
constexpr uint32_t kQbxElementFound = 1;
constexpr uint32_t kQbxElementsEnd = 99;
using QbxElementCallback = QBX_STATUS (*)(uint32_t reason, uint32_t handle, const QbxContainerId* id,
                                          const DeviceExtent* element, void* callerData);
QBX_STATUS QbxEnumerateContainerElements(uint32_t handle, uint32_t reserved, const QbxContainerId* id,
                                         QbxElementCallback callback, void* callerData);
QBX_STATUS QbxGetConfigAge(uint32_t handle, uint32_t* age);

QBX_STATUS QbxGetContainerUsage(uint32_t handle, const QbxContainerId* id, uint32_t* usage);
// The four OS usage values (all 0 on this OS); 529-532 when one is set.
QBX_STATUS QbxGetContainerOsUsage(uint32_t handle, const QbxContainerId* id, uint32_t* inUse, uint32_t* dynamic,
                                  uint32_t* partitions, uint32_t* fileSystems);

// ---- caches, NVRAM and host-side operations ----

QBX_STATUS QbxTossContainerCache(uint32_t handle, const QbxContainerId* id);
QBX_STATUS QbxFlushContainerCache(uint32_t handle, const QbxContainerId* id);
QBX_STATUS QbxTossAllContainerCaches(uint32_t handle, uint32_t flag);
// Operation 0 query (record: state, kind, two values), 1 toss the container
// caches, 2 battery recondition, 3 battery replacement (record word 4 the
// value); 92 any other.
QBX_STATUS QbxNvram(uint32_t handle, uint32_t operation, uint32_t* record);
QBX_STATUS QbxNvramOnAdapter(uint32_t handle, uint32_t index, uint32_t operation, uint32_t* record);
QBX_STATUS QbxZeroContainer(uint32_t handle, const QbxContainerId* id);
QBX_STATUS QbxHostContainerOp(uint32_t handle, const QbxContainerId* id, uint32_t argument);

// ---- enclosures ----

// The enclosure-management pass-through; the transfers of kinds 16384 and
// 32768 move the caller's buffer (at least dataSize bytes).
QBX_STATUS QbxEnclosureManagement(uint32_t handle, EnclosureMgtRequest* request, void* buffer, uint32_t bufferBytes);

// ---- inner functions of these modules ----

bool CT_ConfigAgeUnchanged(QBXAPI_CONTEXT* context, const uint32_t* age);
void CT_SetDevicePartitionsDeadAll(QBXAPI_CONTEXT* context, uint32_t packedId);
void CT_SetDevicePartitionsDeadRange(QBXAPI_CONTEXT* context, uint32_t packedId, uint64_t startSector,
                                     uint64_t sectors);
bool CT_DeviceInUse(QBXAPI_CONTEXT* context, uint32_t slice);
uint32_t CT_GetMbrParamThird(QBXAPI_CONTEXT* context);
// The API's container kind of a firmware kind.
uint32_t CT_MapContainerKind(uint32_t firmwareKind);
uint32_t CT_GetContainerUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber);
QBX_STATUS CT_ExposeCtrToOs(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flag);
// Writes each listed container's cache to its disks, then drops it; the
// first failure, or 1.
QBX_STATUS CT_TossAllContainerCaches(QBXAPI_CONTEXT* context, uint32_t flag);
QBX_STATUS QbxVendorBatteryCommand(QBXAPI_CONTEXT* context, uint16_t value);
QBX_STATUS CT_SendEnclosureCommand(uint32_t handle, uint32_t code, uint32_t* p0, uint32_t* p1, uint32_t* p2,
                                   const void* in, uint32_t inSize, void* out, uint32_t outSize, bool throwOnFailure);
// 0 for 0, else the API status of an enclosure status (thrown with throwIt).
QBX_STATUS CT_MapEnclosureStatus(uint32_t enclosureStatus, bool throwIt);
int32_t CT_EnclosureTargetOnAdapter(QBXAPI_CONTEXT* context, uint32_t otherHandle, uint32_t target);
uint32_t CT_EnclosureOwnerHandle(QBXAPI_CONTEXT* context, uint32_t target, uint32_t slot);

// Waiting for a job's end, with the adapter mutex released meanwhile: 1,
// or 145 when it has not ended within the bound.
constexpr int64_t kCtJobWaitLimitMs = 10 * 60 * 1000;
constexpr QBX_STATUS kQbxStsJobStillRunning = 145;
QBX_STATUS CT_WaitForJobCompletion(QBXAPI_CONTEXT* context, uint32_t jobId);
