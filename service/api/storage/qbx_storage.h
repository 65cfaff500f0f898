// The public storage entries of the controller API: devices, containers
// and partitions as callers see them, the pre-checks, disk
// initialisation, enclosure pass-through and NVRAM; with the inner
// functions of those modules that other storage modules call.
#pragma once

#include <cstdint>
#include <vector>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/enclosure_records.h"
#include "storage/info_records.h"
#include "storage/partition_record.h"

struct QbxJobInfo;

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

// ---- container creation, secondary containers and the operations ----

// Creates a primary container over free-space extents; result names it.
// The create type selects the configuration engine's operation and the
// follow-up (a scrub, or a clear of the whole container); cacheOptions
// (two words) may be null.
QBX_STATUS QbxCreatePrimaryContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, const char* name,
                                     uint32_t extentCount, const DeviceExtent* extents, uint32_t chunkSize,
                                     const uint32_t* cacheOptions);
// The form with an explicit size (create types 26, 27 and 32 only).
QBX_STATUS QbxCreatePrimaryContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, const char* name,
                                     uint32_t size, uint32_t extentCount, const DeviceExtent* extents,
                                     uint32_t chunkSize, const uint32_t* cacheOptions);
// The form over whole devices that QbxCreateContainer calls (each device
// gives its largest free space).
QBX_STATUS QbxCreatePrimaryContainer(QBXAPI_CONTEXT* context, QbxContainerId* result, uint32_t createType,
                                     uint32_t deviceCount, const DeviceAddress* devices, uint32_t chunkSize,
                                     uint32_t a, uint32_t b, uint32_t c);
QBX_STATUS QbxCreateContainer(uint32_t handle, QbxContainerId* result, uint32_t createType, uint32_t deviceCount,
                              const DeviceAddress* devices, uint32_t chunkSize, uint32_t a, uint32_t b, uint32_t c);

// A container of a kind (1, 2, 3, 4, 7, 8, 13, 15 or 20) over free space
// the API finds on the extents' disks: each extent names a disk and the
// length wanted (0: as large as the disk allows). configAge is the age at
// which the caller chose the disks (330 when it moved since) and receives
// the new one; on success the extents tell where each piece went and how
// long it became.
QBX_STATUS QbxCreateContainerFromFreeSpace(uint32_t handle, uint32_t* configAge, const char* name,
                                           QbxContainerId* result, uint32_t kind, uint32_t chunkSize, uint32_t count,
                                           const uint32_t* cacheOptions, DeviceExtent* extents);
// Places each extent on its disk's smallest free piece large enough for
// it (the largest for a length of 0) and cuts it to 64 KiB; throws 66 for
// two extents on one disk, 290 when one finds no piece.
void CT_PlaceExtentsOnFreeSpace(QBXAPI_CONTEXT* context, uint32_t count, DeviceExtent* extents);
// The numbers of the existing containers as 12-byte records with the age
// they are true at; 5 when they do not fit in bufferSize bytes.
QBX_STATUS QbxListContainers(uint32_t handle, uint32_t* configAge, uint32_t bufferSize, uint32_t* count,
                             QbxContainerId* records);
// The adapter's automatic rebuild (failover) setting, passed through.
QBX_STATUS QbxSetFailoverOption(uint32_t handle, uint32_t value);
QBX_STATUS QbxGetFailoverOption(uint32_t handle, uint32_t* value);
QBX_STATUS QbxSetFailoverOptionByIndex(uint32_t handle, uint32_t adapterIndex, uint32_t value);
QBX_STATUS QbxGetFailoverOptionByIndex(uint32_t handle, uint32_t adapterIndex, uint32_t* value);

// A stripe set (kind 2) or volume set (kind 3) over primary containers.
QBX_STATUS CT_GenerateSecondary(uint32_t handle, QbxContainerId* result, uint32_t kind, const char* name,
                                uint32_t count, const QbxContainerId* sources, uint32_t chunkSize);
QBX_STATUS VerifySourceContainers(QBXAPI_CONTEXT* context, uint32_t kind, uint32_t count, const QbxContainerId* sources);
QBX_STATUS FinishCreateSecondaryContainer(QBXAPI_CONTEXT* context, QbxContainerId* result, uint32_t kind,
                                          const char* name, uint32_t count, const QbxContainerId* sources,
                                          uint32_t chunkBytes);
// Snapshot kinds 0, 1, 6, 7 create (1 and 7 without a full copy), 2 and
// 5 remove, 3 the size requirement (20 bytes), 4 statistics (ten words).
QBX_STATUS QbxContainerSnapshot(uint32_t handle, uint32_t kind, const QbxContainerId* source,
                                const QbxContainerId* target, void* output, uint32_t chunkSize);
QBX_STATUS QbxExtendContainer(uint32_t handle, const QbxContainerId* container, const DeviceExtent* extent,
                              uint32_t ignored);
QBX_STATUS QbxAppendContainer(uint32_t handle, const QbxContainerId* container, const QbxContainerId* addition,
                              uint32_t ignored);
QBX_STATUS QbxGenerateMirror(uint32_t handle, QbxContainerId* container, uint32_t count, const DeviceAddress* devices);

// Marks the configuration of the handle's adapter changed: its partition
// cache is read again by the next reader, and the configuration-change
// callback runs.
QBX_STATUS QbxMarkConfigChanged(uint32_t handle);
// Registers the configuration-change callback of the handle's adapter
// (a null function removes it); it is called with the user word each time
// the configuration is marked changed, on the thread that marks it.
QBX_STATUS QbxRegisterConfigChangeCallback(uint32_t handle, QbxConfigChangeFn function, uintptr_t user);

// The container operations 0-26 (24 and above 26: 92). The argument: a
// u32 delay for 4, a second container id for 14-16, a u16 flag mask for
// 19 and 20, the 16-byte name for 22.
QBX_STATUS QbxContainer(uint32_t handle, const QbxContainerId* id, uint32_t operation, void* argument);
QBX_STATUS QbxPostContainerReport(uint32_t handle, const QbxContainerId* id, uint32_t eventBit);
// Two option words: word 1 bit 0, word 2 bits 0-1.
QBX_STATUS QbxSetContainerCacheOptions(uint32_t handle, const QbxContainerId* id, const uint32_t* options);
// The older operation form: 0 unmirror, 1 split a mirror (result names
// the new container), 4 and 5 scrub with and without repair; 30 others.
QBX_STATUS QbxContainerLegacyOp(uint32_t handle, uint32_t op, const QbxContainerId* id, QbxContainerId* result);
QBX_STATUS QbxIsCtrFtDiskMember(uint32_t handle, const QbxContainerId* id, uint32_t* member);
QBX_STATUS QbxGetCtrFileSystemList(uint32_t handle, const QbxContainerId* id);

// Hot spares: operation 0 assign, 1 remove, 2 list dedicated spares of the
// container; 3 assign, 4 remove, 5 list global spares (the missing ones
// last). count: entries of devices in, spares listed out; 5 when a list
// does not fit (count says how many).
QBX_STATUS QbxFailoverOperation(uint32_t handle, const QbxContainerId* containerId, uint32_t operation,
                                uint32_t* count, DeviceAddress* devices);
QBX_STATUS CT_FailoverOperation(uint32_t handle, uint32_t container, uint32_t operation, uint32_t* count,
                                DeviceAddress* devices);

// The container as information record with its disk partitions as the
// members (those of the lower containers for a multi-level one); a
// container the adapter no longer reports is rebuilt from its partitions.
QBX_STATUS QbxGetContainerPartitions(uint32_t handle, const QbxContainerId* id, void* info, uint32_t size);
QBX_STATUS QbxGetContainerPartitionTotals(uint32_t handle, const QbxContainerId* id, QbxPartitionTotals* totals);

// ---- verify, node commands and adapter limits ----

QBX_STATUS QbxStartVerify(uint32_t handle, uint32_t* jobId);
// The verify job (zeros when none runs): CT_FindCommand175Job.
QBX_STATUS QbxGetVerifyJob(uint32_t handle, QbxJobInfo* record);
// The adapter's verify job (type 19, running or suspended) when CT 175 says
// one runs: false at once when it does not; else the job list is polled
// five times 200 ms apart, the last poll's job in the record (its first 36
// bytes zero when none was found), and true.
bool CT_FindCommand175Job(QBXAPI_CONTEXT* context, QbxJobInfo* record);
QBX_STATUS QbxNodeQuery(uint32_t handle, uint32_t* value);
QBX_STATUS QbxClusterQuery(uint32_t handle, uint32_t* any);
QBX_STATUS QbxNodeCommand(uint32_t handle);
QBX_STATUS QbxClusterCommand(uint32_t handle);
QBX_STATUS QbxGetPartitionPlan(uint32_t handle, uint32_t a, uint32_t b, uint32_t c, void* d, uint32_t e, void* f,
                               uint32_t g, uint32_t* h);
QBX_STATUS QbxGetMaxPartitionsPerDisk(uint32_t handle, uint32_t* max);
QBX_STATUS QbxCountDevicePartitions(uint32_t handle, const DeviceAddress* device, uint32_t* count);
QBX_STATUS QbxSetAdapterMode(uint32_t handle, uint32_t on);
QBX_STATUS QbxGetAdapterMode(uint32_t handle, uint32_t* on);
QBX_STATUS QbxGetSoftErrorInfo(uint32_t handle, void* record, uint32_t bytes);

// ---- caches, NVRAM and host-side operations ----

// Seven words of the adapter's cache statistics.
QBX_STATUS QbxGetCacheStatistics(uint32_t handle, uint32_t* record);
QBX_STATUS QbxSetCacheSize(uint32_t handle, uint32_t readCacheKiB);
QBX_STATUS QbxGetContainerCacheInfo(uint32_t handle, const QbxContainerId* id, QbxContainerCacheInfo* record,
                                    uint32_t bytes);
// Host-container operations this OS does not offer (514).
QBX_STATUS QbxHostCtrOpA(uint32_t handle);
QBX_STATUS QbxHostCtrOpB(uint32_t handle);
QBX_STATUS QbxHostCtrOpC(uint32_t handle);
QBX_STATUS QbxHostCtrOpD(uint32_t handle);
QBX_STATUS QbxHostCtrOpE(uint32_t handle);
QBX_STATUS QbxHostCtrOpF(uint32_t handle);
QBX_STATUS QbxHostCtrOpG(uint32_t handle);
QBX_STATUS QbxHostCtrOpH(uint32_t handle, uint32_t* out);
QBX_STATUS QbxHostCtrOpI(uint32_t handle, uint32_t* out);
QBX_STATUS QbxHostCtrOpJ(uint32_t handle, uint32_t* out);
QBX_STATUS QbxHostCtrOpK(uint32_t handle, uint32_t* out);
QBX_STATUS QbxHostCtrOpL(uint32_t handle, uint32_t* out);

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
// Deletion (QbxContainer 10-13), and the stop of the background jobs
// (scrub, clear, types 15, 16, 18) of a container and its relatives.
QBX_STATUS CT_DeleteContainer(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id, uint32_t operation);
void CT_StopContainerJobs(QBXAPI_CONTEXT* context, uint32_t number, uint32_t stop);
// Appends the lower containers of a container, then the container itself;
// answers how many were appended.
uint32_t CT_ListRelatedContainers(QBXAPI_CONTEXT* context, uint32_t number, std::vector<uint32_t>& list);
// Deletes the containers with members on the device (operation 12, 13
// with variant); 137 when there are any and allowed is 0.
void PCK_RemoveDeviceContainers(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t allowed, uint32_t variant);
// Phantoms: the information record of a container the adapter does not
// report, rebuilt from the partition cache (1 found, 0 none); the second
// builder adds the missing members' addresses from the table of expected
// disks.
uint32_t CT_GetPhantomContainer(QBXAPI_CONTEXT* context, uint32_t number, void* info, uint32_t size);
uint32_t CT_GetPhantomContainer2(QBXAPI_CONTEXT* context, uint32_t number, void* info, uint32_t size);
bool CT_FindMemberPartition(QBXAPI_CONTEXT* context, uint32_t number, const qbx::PartitionRecord& wanted,
                            qbx::PartitionRecord* result, bool byId, uint32_t* membership);
bool CT_PartitionHasLiveTwin(const std::vector<qbx::PartitionRecord>& records, const qbx::PartitionRecord& p);
bool CT_PartitionsShareContainer(const qbx::PartitionRecord& a, const qbx::PartitionRecord& b);
void CT_UnpackCreationDate(const qbx::PartitionRecord& r, uint8_t* record);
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
// or 145 when it has not ended within the context's bound (ten minutes
// unless set otherwise).
constexpr QBX_STATUS kQbxStsJobStillRunning = 145;
QBX_STATUS CT_WaitForJobCompletion(QBXAPI_CONTEXT* context, uint32_t jobId);
