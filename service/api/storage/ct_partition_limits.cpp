// The adapter-wide partition limit that commands adding partitions check,
// and the count of a disk's partitions.
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsPartitionLimit = 528;

}  // namespace

void CT_CheckPartitionLimit(QBXAPI_CONTEXT* context, uint32_t newPartitions) {
  uint32_t own = context->adapterId();
  uint64_t count = 0;
  // The limit is that of the adapter's own table: its partitions count,
  // with or without disk space; the free space between them and the
  // partner adapter's entries do not.
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    if (r.adapterId == own && !PartitionIsFree(r)) ++count;
  }
  if (count + newPartitions > kQbxPartitionLimit) QbxThrow("CT_CheckPartitionLimit", kStsPartitionLimit);
}

uint32_t CT_CountDevicePartitions(QBXAPI_CONTEXT* context, const DeviceAddress* device) {
  if (device == nullptr) return 0;
  uint32_t id = static_cast<uint32_t>(CT_DeviceAddressToId(context, device));
  uint32_t own = context->adapterId();
  uint32_t count = 0;
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    if (r.adapterId == own && r.deviceId == id && r.start != 0) ++count;
  }
  return count;
}
