// The operations of the controller-API family by module, for the one table
// in gkm_operations.cpp; callers use GkmOperation.
#pragma once

#include <cstddef>

#include "gkm_operations.h"
#include "storage/device_records.h"

// An operation is written on its block; it never throws.
using GkmOperationFn = void (*)(GkmOperationBlock* block);

// Shared steps of the operations (gkm_operations.cpp).
namespace gkmop {
// The entry of the block's adapter with its read-write handle opened; null
// (status written) when there is no entry or the open failed.
GkmAdapterEntry* openReadWrite(GkmOperationBlock* b);
// The entry of the block's adapter for a query on its shared handle; null
// (status written) when there is none.
GkmAdapterEntry* sharedEntry(GkmOperationBlock* b);
// The API status into the block (through MapApiStatus).
void put(GkmOperationBlock* b, QBX_STATUS api);
// The array the block names, and its container id; null (0x40014 written)
// when either is missing.
struct ArrayRecord* arrayOf(GkmOperationBlock* b, QbxContainerId* id);
}  // namespace gkmop

// Discovery (gkm_discovery.cpp): 14, 37, 38, 39, 40.
void GkmOpRediscover(GkmOperationBlock* b);
void GkmOpArrayInfo(GkmOperationBlock* b);
void GkmOpReadArrays(GkmOperationBlock* b);
void GkmOpReadMembers(GkmOperationBlock* b);
void GkmOpMemberStates(GkmOperationBlock* b);

// The global hot spares of an adapter into its spare list (discovery); an
// array's own spares are the second group of its members.
struct AdapterRecord;
void GkmReadSpares(uint8_t slot, GkmAdapterEntry& entry, AdapterRecord& record);
// One global spare into an adapter's spare list; its device record is
// marked a pool spare.
void GkmAddSpare(uint8_t slot, AdapterRecord& record, const DeviceAddress& at);

struct ArrayRecord;
// The array's write-cache state as the adapter reports it, into its
// record; the record keeps its state when the adapter gives none.
void GkmReadArrayCache(GkmAdapterEntry& entry, const QbxContainerId& id, ArrayRecord& record);

// Lists the events compare with the records: at most `room` addresses,
// their count, or kGkmNoList when the adapter gave none.
constexpr uint32_t kGkmNoList = 0xffffffff;
uint32_t GkmListGlobalSpares(GkmAdapterEntry& entry, DeviceAddress* out, uint32_t room);
uint32_t GkmListDedicatedSpares(GkmAdapterEntry& entry, const QbxContainerId& id, DeviceAddress* out, uint32_t room);
uint32_t GkmContainerMembers(GkmAdapterEntry& entry, uint32_t number, DeviceAddress* out, uint32_t room);
// The name of the disk set of a 16-byte key; false when it cannot be read.
bool GkmDiskSetName(GkmAdapterEntry& entry, const uint8_t* key, char* name, size_t size);

// Container and spare operations (gkm_container_ops.cpp): 5-11, 18-20, 22,
// 31, 32, 42, 43, 45, 46, 50.
void GkmOpVerify(GkmOperationBlock* b);
void GkmOpCreate(GkmOperationBlock* b);
void GkmOpDelete(GkmOperationBlock* b);
void GkmOpRemoveDedicatedSpare(GkmOperationBlock* b);
void GkmOpRemoveGlobalSpare(GkmOperationBlock* b);
void GkmOpAssignDedicatedSpare(GkmOperationBlock* b);
void GkmOpAssignGlobalSpare(GkmOperationBlock* b);
void GkmOpSetCache(GkmOperationBlock* b);
void GkmOpReadCache(GkmOperationBlock* b);
void GkmOpCacheStatistics(GkmOperationBlock* b);
void GkmOpExpand(GkmOperationBlock* b);
void GkmOpZero(GkmOperationBlock* b);
void GkmOpPriority(GkmOperationBlock* b);
void GkmOpRename(GkmOperationBlock* b);
void GkmOpWriteCache(GkmOperationBlock* b);
void GkmOpExpose(GkmOperationBlock* b);
void GkmOpOsUsage(GkmOperationBlock* b);
void GkmOpAddSecondary(GkmOperationBlock* b);
