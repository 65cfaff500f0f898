// The disk-set operations: creation, deletion, adding and removing disks,
// ownership between the two nodes of a clustered pair, names and
// attributes, attaching and detaching, linking a disk set's containers to
// the host and taking its resources offline; with the enumerations, the
// name check, the default label and the cluster actions.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/disk_set_records.h"
#include "storage/disk_set_requests.h"

// One operation (qbx::DsOperation) on the disk set of the key with its
// record (qbx::Ds...Request); 13 and 14 take none.
QBX_STATUS QbxDiskSetOperation(uint32_t handle, qbx::DiskSetKey* key, uint32_t operation, void* record);

// A new name and attribute bits (0x1 spare pool, 0x2 host-managed; not
// both) for a disk set; name may be null.
QBX_STATUS QbxSetDiskSetInfo(uint32_t handle, const qbx::DiskSetKey* key, const char* name, uint32_t attributes);

// The callbacks of the enumerations: (status, user, record or null); an
// answer other than 1 ends the walk.
using QbxDiskSetCallback = QBX_STATUS (*)(QBX_STATUS status, void* user, const qbx::DiskSetInfo* info);
using QbxDiskSetMemberCallback = QBX_STATUS (*)(QBX_STATUS status, void* user, const DeviceAddress* address);
QBX_STATUS QbxEnumerateDiskSets(uint32_t handle, const qbx::DiskSetKey* key, QbxDiskSetCallback callback, void* user);
QBX_STATUS QbxEnumerateDiskSetMembers(uint32_t handle, const qbx::DiskSetKey* key, QbxDiskSetMemberCallback callback,
                                      void* user);

QBX_STATUS QbxDiskSetNotify(uint32_t handle, uint32_t reason);
// 1 when the key is in the adapter's list of disk sets, else 425.
QBX_STATUS QbxFindDiskSet(uint32_t handle, const qbx::DiskSetKey* key);
// Opens each local adapter in turn and looks for the disk set there:
// found is set and 1 answered at the first that has it, else 425.
QBX_STATUS QbxFindAdapterByDiskSet(const qbx::DiskSetKey* key, uint32_t* found);
// Tells every local adapter this host's name (at most 51 characters).
QBX_STATUS QbxBroadcastHostName();
// The first free label of the catalog's stem with a number 1-64: 5 when
// the caller's size cannot hold stem + 3, 424 when all are taken.
QBX_STATUS QbxGetDefaultDiskSetLabel(uint32_t handle, uint32_t* size, char* text);
QBX_STATUS QbxDiskSetNameIsFree(uint32_t handle, const char* name);
// The cluster actions 1-3 of DS_CMD_CLUSTER; action 3 sends through the
// synchronous variant while that setting is on (the default).
QBX_STATUS QbxDiskSetClusterAction1(uint32_t handle, const qbx::DiskSetKey* key);
QBX_STATUS QbxDiskSetClusterAction2(uint32_t handle, const qbx::DiskSetKey* key);
QBX_STATUS QbxDiskSetClusterAction3(uint32_t handle, const qbx::DiskSetKey* key);
void QbxSetDiskSetSynchronousSend(bool on);

// Internal: 1 when no disk set of the adapter bears the name (also when it
// has none), else 511.
QBX_STATUS DS_NameIsFree(QBXAPI_CONTEXT* context, const char* name);
// The containers of a disk set (numbers 0-23, or 0-63 with all) into a
// list of 64 ids. Always 1.
QBX_STATUS DS_GetDiskSetContainers(QBXAPI_CONTEXT* context, const qbx::DiskSetKey& key, uint32_t* count,
                                   QbxContainerId ids[qbx::kDsDisksMax], bool all);
// Stops every job of a disk; throws 6 when one cannot be stopped.
void DS_StopDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId);
// Stops the jobs of a container and waits for each to end, reading the
// list again; throws 6 as above, 113 when jobs remain after five rounds.
void DS_StopContainerJobs(QBXAPI_CONTEXT* context, const QbxContainerId& container);
// Writes an MBR on every member disk that does not already carry one;
// throws 12 at a disk that does.
void DS_InitMemberDisks(QBXAPI_CONTEXT* context, const qbx::DiskSetKey& key);
