// Container and spare operations of the controller-API family. They need
// the container entries of the API (QbxContainer, the failover and cache
// entries, container creation), which this build does not have yet: until
// then each answers 2, not supported, and discovery lists no spares.
#include "config_records.h"
#include "gkm_operation_parts.h"

namespace {
void notYet(GkmOperationBlock* b) { b->status = gkmstatus::kNotSupported; }
}  // namespace

void GkmReadSpares(uint8_t, GkmAdapterEntry&, AdapterRecord&) {}
uint32_t GkmListGlobalSpares(GkmAdapterEntry&, DeviceAddress*, uint32_t) { return kGkmNoList; }
bool GkmDiskSetName(GkmAdapterEntry&, const uint8_t*, char* name, size_t size) {
  if (size > 0) name[0] = '\0';
  return false;
}

void GkmOpVerify(GkmOperationBlock* b) { notYet(b); }
void GkmOpCreate(GkmOperationBlock* b) { notYet(b); }
void GkmOpDelete(GkmOperationBlock* b) { notYet(b); }
void GkmOpRemoveDedicatedSpare(GkmOperationBlock* b) { notYet(b); }
void GkmOpRemoveGlobalSpare(GkmOperationBlock* b) { notYet(b); }
void GkmOpAssignDedicatedSpare(GkmOperationBlock* b) { notYet(b); }
void GkmOpAssignGlobalSpare(GkmOperationBlock* b) { notYet(b); }
void GkmOpSetCache(GkmOperationBlock* b) { notYet(b); }
void GkmOpReadCache(GkmOperationBlock* b) { notYet(b); }
void GkmOpCacheStatistics(GkmOperationBlock* b) { notYet(b); }
void GkmOpExpand(GkmOperationBlock* b) { notYet(b); }
void GkmOpZero(GkmOperationBlock* b) { notYet(b); }
void GkmOpPriority(GkmOperationBlock* b) { notYet(b); }
void GkmOpRename(GkmOperationBlock* b) { notYet(b); }
void GkmOpWriteCache(GkmOperationBlock* b) { notYet(b); }
void GkmOpExpose(GkmOperationBlock* b) { notYet(b); }
void GkmOpOsUsage(GkmOperationBlock* b) { notYet(b); }
void GkmOpAddSecondary(GkmOperationBlock* b) { notYet(b); }
