// The partition cache of an adapter context: every partition the adapter
// knows, on which device and sectors it lies and which containers it
// builds, with the free space between them (the sorted partition list),
// and the container-id cache rebuilt from it. Any configuration change
// marks it stale; the next reader rebuilds it first.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/device_records.h"
#include "storage/partition_record.h"

struct QbxPartitionCache {
  std::atomic<uint32_t> age{0};  // 0 stale, 1 valid; first, for QbxMarkConfigStaleByHandle
  std::vector<qbx::PartitionRecord> records;
  int32_t lastIndex = -1;        // iteration position of the partition walk
  uint8_t savedKey[28] = {};     // the key the walk returned last
  CMutexHandle* mutex = nullptr;  // guards records and lastIndex
};

// Rebuilds a stale cache (creating it on first use): 1, or 512 when a
// cluster partner is busy (returned); what the rebuild throws is thrown.
QBX_STATUS CT_RefreshPartitionCache(QBXAPI_CONTEXT* context);
// Frees the cache with its records and mutex.
void CT_FreePartitionCache(QBXAPI_CONTEXT* context);
// A copy of the current records, after a refresh.
std::vector<qbx::PartitionRecord> CT_PartitionSnapshot(QBXAPI_CONTEXT* context);

// Lookups; each refreshes first. The found record is copied out.
bool CT_FindContainerPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber, qbx::PartitionRecord* out);
uint32_t CT_ContainerHasPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void CT_GetContainerPartitionBlock(QBXAPI_CONTEXT* context, uint32_t containerNumber, qbx::DiskSetInfo* out);
uint32_t CT_GetContainerPartitionAdapterId(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t CT_GetContainerUidFromPartition(QBXAPI_CONTEXT* context, uint32_t containerNumber);
bool CT_FindDevicePartition(QBXAPI_CONTEXT* context, uint32_t deviceId, qbx::PartitionRecord* out);
inline bool QbxPartitionIsValid(const qbx::PartitionRecord& record) { return record.deviceId < qbx::kNoDeviceId; }

// Whether a container number is in use: the adapter reports it, or a cache
// entry names it; with validOnly only entries on a valid device count.
bool CT_IsContainerNumberUsed(QBXAPI_CONTEXT* context, uint32_t containerNumber, bool validOnly);
inline bool CT_ContainerNumberInUse(QBXAPI_CONTEXT* context, uint32_t containerNumber, bool validOnly) {
  return CT_IsContainerNumberUsed(context, containerNumber, validOnly);
}
// The first free number from the top (or from 0 up) that the OS layer
// accepts; throws 17 when none is left.
uint32_t CT_FindFreeContainerNumber(QBXAPI_CONTEXT* context, bool fromTop, bool validOnly);

// Firmware partition records into 432-byte entries (count of them).
void CT_GetAdapterPartitions(QBXAPI_CONTEXT* context, qbx::PartitionRecord* out, uint32_t count);
void CT_GetSlicePartitions(QBXAPI_CONTEXT* context, uint32_t slice, qbx::PartitionRecord* out, uint32_t count);

// The sorted partition list built from the adapter's table, the disks'
// tables and the free space between them (ct_sorted_partitions.cpp).
std::vector<qbx::PartitionRecord> CT_GetSortedPartitionList(QBXAPI_CONTEXT* context, uint32_t retryDepth);
// Public entry: the sorted list of the handle's adapter (514 remote).
QBX_STATUS QbxGetSortedPartitionList(uint32_t handle, std::vector<qbx::PartitionRecord>* records);
// Adds the partner adapter's partitions to the cache's records.
void CT_MergePartnerPartitions(QBXAPI_CONTEXT* context, std::vector<qbx::PartitionRecord>& records);

// The handles of the cluster partners linked to the context: those of its
// adapter list after itself, and the partner handle.
std::vector<uint32_t> CT_PartnerHandles(const QBXAPI_CONTEXT& context);
// The API handle of the cluster member that owns the container, 0 when
// this adapter does, no partner is open or no id is given.
uint32_t QbxFindContainerOwner(QBXAPI_CONTEXT* context, const QbxContainerId* id);
// Container number to unique id: the adapter's answer, else the cache's.
QBX_STATUS CT_LookupContainerUid(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* uniqueId);

// Partition limits (ct_partition_limits.cpp).
constexpr uint32_t kQbxPartitionLimit = 256;
// Throws 528 when newPartitions more would pass the adapter's limit.
void CT_CheckPartitionLimit(QBXAPI_CONTEXT* context, uint32_t newPartitions);
// This adapter's partitions in use on the disk (0 without an address).
uint32_t CT_CountDevicePartitions(QBXAPI_CONTEXT* context, const DeviceAddress* device);
