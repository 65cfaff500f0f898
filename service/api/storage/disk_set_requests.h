// The records of the disk-set operations (QbxDiskSetOperation), host byte
// order, one per operation that takes one. Device lists hold up to 64
// addresses; the slots beyond the count are zeroed before the operation
// runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/device_records.h"
#include "storage/disk_set_records.h"

namespace qbx {
struct DsCreateRequest {  // operation 0
  uint32_t sparePool;
  uint32_t initialise;
  uint32_t onPartner;
  uint32_t resultBits;  // out: 0x1 a device could not be added
  uint32_t count;
  DeviceAddress devices[kDsDisksMax];
  char name[32];
};
static_assert(sizeof(DsCreateRequest) == 820, "create record");
static_assert(offsetof(DsCreateRequest, devices) == 20, "create devices");
static_assert(offsetof(DsCreateRequest, name) == 788, "create name");

struct DsDeleteRequest {  // operation 1
  uint32_t unconditional;
  uint32_t withContainers;  // delete the containers and initialise the disks
};

struct DsAddRequest {  // operation 2
  uint32_t initialise;
  uint32_t resultBits;  // out: 0x2 a device could not be added
  uint32_t count;
  DeviceAddress devices[kDsDisksMax];
};
static_assert(sizeof(DsAddRequest) == 780, "add record");
static_assert(offsetof(DsAddRequest, devices) == 12, "add devices");

struct DsRemoveRequest {  // operation 3
  uint32_t resultBits;  // out: 0x4 a device failed while the rest went
  uint32_t unconditional;
  uint32_t initialise;
  uint32_t count;
  DeviceAddress devices[kDsDisksMax];
};
static_assert(sizeof(DsRemoveRequest) == 784, "remove record");
static_assert(offsetof(DsRemoveRequest, devices) == 16, "remove devices");

struct DsOwnershipRequest {  // operations 5, 6, 7
  uint32_t reserved;
  uint32_t unconditional;
  uint32_t onPartner;
};

struct DsRenameRequest {  // operation 8
  uint32_t unconditional;
  char name[32];
};
static_assert(offsetof(DsRenameRequest, name) == 4, "rename name");

struct DsAttributeRequest {  // operations 9 and 12
  uint32_t value;
  uint32_t unconditional;
};

struct DsFlagRequest {  // operations 10 and 11
  uint32_t unconditional;
};

enum DsOperation : uint32_t {
  DS_OP_CREATE = 0,
  DS_OP_DELETE = 1,
  DS_OP_ADD_DISKS = 2,
  DS_OP_REMOVE_DISKS = 3,
  DS_OP_NONE = 4,
  DS_OP_TAKE = 5,
  DS_OP_FORCE = 6,
  DS_OP_RELEASE = 7,
  DS_OP_RENAME = 8,
  DS_OP_SPARE_POOL = 9,
  DS_OP_LINK_TO_HOST = 10,
  DS_OP_RESOURCE_OFFLINE = 11,
  DS_OP_HOST_MANAGED = 12,
  DS_OP_ATTACH = 13,
  DS_OP_DETACH = 14,
};

}  // namespace qbx
