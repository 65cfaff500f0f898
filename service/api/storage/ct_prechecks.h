// Container operation pre-checks: one validator holds every rule; each
// caller names the rules it wants as operation flag bits and usage bits,
// so an operation gets its refusal status before anything changes. The
// companions check device jobs, chunk sizes, device ownership and the
// extents of a new container.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/container_record.h"
#include "storage/device_records.h"

// One rule of the validator: an operation flag bit or a usage bit (or
// none: always checked), and the status it refuses with.
struct PckRule {
  uint32_t bit;
  bool usage;         // the bit belongs to the usage mask
  QBX_STATUS refusal;
  bool absent;        // the refusal counts the container as absent
  const char* what;
};
// The rules in the order they are checked, and their number.
const PckRule* PCK_Rules(uint32_t* count);

// 1 when every selected rule passes, else the first refusal; exists is
// cleared for the refusals that count the container as absent.
QBX_STATUS PCK_ValidateContainerOperation(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags,
                                          uint32_t usageFlags, bool* exists);
// 0 when it passes; on a refusal with answerOnly: 1 for an existing
// container and 0 for an absent one; without it the refusal is thrown.
uint32_t PCK_CheckContainerOperation(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags,
                                     uint32_t usageFlags, bool answerOnly);
// The pre-check of a container operation: throws the first refusal.
void QbxPreCheck(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags, uint32_t usageFlags);

// With flag bit 0: a device with jobs answers 1 with answerOnly, else
// throws 270; otherwise 0.
uint32_t PCK_CheckDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t flags, bool answerOnly);
// Throws 26 for a chunk outside the adapter's limits or not a multiple of
// its step, or a size that is not a multiple of the chunk.
void PCK_ValidateChunkSize(QBXAPI_CONTEXT* context, uint32_t chunkBytes, uint64_t sizeBytes);
// Throws 7 without a list, 36 for a bus beyond the adapter's, 28 for a bus
// with another owner value.
void PCK_CheckDeviceOwnership(QBXAPI_CONTEXT* context, uint32_t owner, const DeviceAddress* devices, uint32_t count);

// Throws the first failing check: 581 too many partitions on a disk, 147
// not on a 64 KiB boundary, 148 starts in a used partition, 149 runs past
// its free space or starts in none, 150 overlaps another extent, 146 less
// than the adapter's smallest container (unless allowSmall).
void PCK_ValidateCreateExtents(QBXAPI_CONTEXT* context, const DeviceExtent* extents, uint32_t count, bool allowSmall);

// The device pre-check before a disk operation (ownership, and with flag
// bit 0 the disk's jobs), and the container-use pre-check before a disk is
// initialised; both throw.
void CT_PreCheckDevices(QBXAPI_CONTEXT* context, uint32_t flags, const DeviceAddress* devices, uint32_t count);
void CT_PreCheckDiskUse(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t flags, bool force);

// The adapter's job list must be readable (1 or 5).
void PCK_CheckJobList(QBXAPI_CONTEXT* context);
// Clears the adapter's table of expected disks (read-write access).
QBX_STATUS QbxClearPpiTable(uint32_t handle);

// The container's four OS usage values (all 0 on this OS), and whether
// its disk set is busy (it is not attached to this node).
void CT_GetContainerOsUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t values[4]);
bool CT_DiskSetBusy(QBXAPI_CONTEXT* context, uint32_t containerNumber);
