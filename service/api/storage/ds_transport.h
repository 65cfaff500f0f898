// The disk-set transport: disk-set sub-commands carried in FIBs of command
// 550, the firmware's disk-set status turned into API statuses, the
// disk-set serial, and the queries other storage operations make (the disk
// set of a device, the information of a disk set, the list of disk sets,
// the cluster information with its bus map, the node id of an adapter, the
// cluster numbering of device addresses).
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/disk_set_records.h"

constexpr QBX_STATUS kQbxStsDiskNotOwned = 426;
constexpr QBX_STATUS kQbxStsDiskSetTooLarge = 423;
constexpr QBX_STATUS kQbxStsDiskSetFailed = 427;
constexpr QBX_STATUS kQbxStsNoClusterBus = 433;

// The firmware's disk-set status as an API status; the synchronous
// variant knows fewer of them. An unknown status is traced and gives 427.
QBX_STATUS DS_FirmwareStatus(uint32_t firmware, bool synchronous);

// One disk-set sub-command: 423 when the input or output is above 472
// bytes (nothing sent); a failed send's status; else the firmware's
// disk-set status as an API status. The output is copied whatever the
// firmware's status was.
QBX_STATUS DS_SendReceiveFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input, uint32_t inputSize,
                             void* output, uint32_t outputSize);
// The synchronous variant: a failed send is thrown, not returned.
QBX_STATUS DS_SendReceiveSynchFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input,
                                  uint32_t inputSize, void* output, uint32_t outputSize);
// DS_CMD_NOTIFY with the reason; 66 for a remote context.
QBX_STATUS DS_NotifyPartner(QBXAPI_CONTEXT* context, uint32_t reason);

// The 64-bit node id of this context's adapter (low word the adapter id).
uint64_t DS_ContextNodeId(const QBXAPI_CONTEXT& context);
// The node id of the adapter behind a handle; 0 for handle 0 or none.
uint64_t DS_GetNodeId(uint32_t handle);
// The node id of the n-th adapter of the context's adapter list; 0 when
// the index is out of range.
uint64_t DS_GetNodeIdByIndex(uint32_t handle, uint32_t index);

// A new disk-set serial from the local time and the build's OEM id; sleeps
// one second afterwards so that two serials never match.
uint64_t DS_MakeSerial();
// The creation date of a serial or stamp.
qbx::DiskSetDate DS_UnpackStamp(uint64_t stamp);

// The information of a disk set: 7 without a key, 66 for a remote
// context; a disk set on a private channel leaves the record zero.
QBX_STATUS DS_GetInfo(QBXAPI_CONTEXT* context, const qbx::DiskSetKey* key, qbx::DiskSetInfo* out);
// The same, keeping the firmware's record (state word 13, generation word
// 12, owner words 14-15) for the disk-set operations.
QBX_STATUS DS_GetInfoRecord(QBXAPI_CONTEXT* context, const qbx::DiskSetKey* key, qbx::DiskSetInfo* out,
                            uint8_t record[qbx::kDsInfoBytes]);
QBX_STATUS QbxGetDiskSetInfo(uint32_t handle, const qbx::DiskSetKey* key, qbx::DiskSetInfo* out);

// The firmware's disk-set record of a device (140 bytes both ways).
QBX_STATUS DS_QueryDevice(QBXAPI_CONTEXT* context, uint32_t packedId, uint8_t record[qbx::kDsDeviceQueryBytes]);
// The disk set that holds a device: 1 and the record; 426 when the device
// is in no disk set (the record zero with attach state 1); a failed send's
// status likewise. sharedChannel (optional) is set when the device lies on
// a shared channel.
QBX_STATUS DS_GetDeviceDiskSet(QBXAPI_CONTEXT* context, uint32_t packedId, qbx::DiskSetInfo* out,
                               uint32_t* sharedChannel);
// The same as a plain query of the partition build: zeros when none.
QBX_STATUS DS_GetDeviceDiskSetInfo(QBXAPI_CONTEXT* context, uint32_t packedId, qbx::DiskSetInfo* out,
                                   uint32_t* sharedChannel);
QBX_STATUS QbxGetDeviceDiskSet(uint32_t handle, uint32_t packedId, qbx::DiskSetInfo* out, uint32_t* sharedChannel);

// The disk sets of the adapter into a list of 64 entries; count gets the
// number listed. 91 when the side page cannot be had; 427 when the
// adapter names more disk sets than its side page can hold.
QBX_STATUS DS_ListDiskSets(QBXAPI_CONTEXT* context, qbx::DiskSetListEntry list[qbx::kDsListEntries],
                           uint32_t* count);

// The cluster information: the text (51 bytes, written only when the
// adapter gives one), a u64 and a u32 passed through, and the bus map.
// count (in: entries of busMap, out: entries filled) may be null with
// busMap; every output may be absent.
QBX_STATUS QbxGetClusterInfo(uint32_t handle, char* text, uint64_t* value, uint32_t* word, uint32_t* count,
                             qbx::ClusterBusEntry* busMap);
// For each of count 12-byte entries: the reply's u64 in words 0-1 and the
// cluster bus id of the entry's index in word 2. Always 1.
QBX_STATUS DS_FillClusterBusList(uint32_t handle, uint32_t* entries, uint32_t count, uint32_t* out);
// The cluster bus id of a bus of this adapter, or -1.
int32_t DS_GetClusterBusId(uint32_t handle, uint32_t bus);
// The last bus of this adapter with that cluster bus id, or -1.
int32_t DS_GetLocalBus(uint32_t handle, uint32_t clusterBus);

// Cluster numbering of device addresses: byte 4 (the bus) changed between
// this adapter's numbering and the cluster's. 1, or 433 when the bus has
// no counterpart. The context forms serve the API's own modules.
QBX_STATUS QbxLocalToClusterDeviceAddress(uint32_t handle, const DeviceAddress* in, DeviceAddress* out);
QBX_STATUS QbxClusterToLocalDeviceAddress(uint32_t handle, const DeviceAddress* in, DeviceAddress* out);
uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
// The address with its bus in the partner's numbering: 1, or 461 when the
// bus has no counterpart there.
QBX_STATUS CT_ToPartnerAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);

// Whether the adapter runs as a cluster node: its cluster mode is 1, or 2
// with clustering enabled. The open step that decides on the partner.
bool DS_ClusterSupported(uint32_t handle);
bool DS_ClusterSupportedStep(QBXAPI_CONTEXT& context);
