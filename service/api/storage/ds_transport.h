// The disk-set transport: disk-set sub-commands carried in FIBs of command
// 550, the firmware's disk-set status turned into API statuses, and the
// queries other storage operations make (the disk set of a device, the
// node id of an adapter, the cluster numbering of device addresses).
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/disk_set_records.h"

constexpr QBX_STATUS kQbxStsDiskNotOwned = 426;

// One disk-set sub-command: 423 when the input or output is above 472
// bytes (nothing sent); a failed send's status; else the firmware's
// disk-set status as an API status. The output is copied whatever the
// firmware's status was.
QBX_STATUS DS_SendReceiveFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input, uint32_t inputSize,
                             void* output, uint32_t outputSize);

// The 64-bit node id of this context's adapter (low word the adapter id).
uint64_t DS_ContextNodeId(const QBXAPI_CONTEXT& context);
// The node id of the adapter behind a handle; 0 for handle 0 or none.
uint64_t DS_GetNodeId(uint32_t handle);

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

// The creation date of a serial or stamp.
qbx::DiskSetDate DS_UnpackStamp(uint64_t stamp);

// Cluster numbering of device addresses: until the cluster bus map is
// read, both numberings are the adapter's own.
uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
// The address with its bus in the partner's numbering: 1, or 461 when the
// bus has no counterpart there.
QBX_STATUS CT_ToPartnerAddress(QBXAPI_CONTEXT* context, DeviceAddress* address);
