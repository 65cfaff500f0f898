// Records the container and partition information entries fill for their
// callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qbx_context.h"
#include "storage/device_records.h"

// QbxPartitionInfo (76 bytes):
//   offset size field
//   0      12   address       the partition's disk
//   12     8    start         in bytes
//   20     8    length        in bytes
//   28     4    kind          0 free, 1-6 (QbxGetQbxPartitionInfo)
//   32     4    reserved      zero
//   36     4    primaryKind   the primary container's kind, API numbering
//   40     12   primary       the primary container's id; {0xFFFFFFFF, 0, 0} for kinds 0 and 5
//   52     4    secondaryKind API numbering
//   56     12   secondary     the secondary container's id for kind 1, else {0xFFFFFFFF, 0, 0}
//   68     4    readOnly
//   72     4    of            1 when the partition's "Of" word is not zero
// The first 28 bytes are the key of the walk.
#pragma pack(push, 1)
struct QbxPartitionInfo {
  DeviceAddress address;
  uint64_t start;
  uint64_t length;
  uint32_t kind;
  uint32_t reserved32;
  uint32_t primaryKind;
  QbxContainerId primary;
  uint32_t secondaryKind;
  QbxContainerId secondary;
  uint32_t readOnly;
  uint32_t of;
};
#pragma pack(pop)
static_assert(sizeof(QbxPartitionInfo) == 76, "partition information");
static_assert(offsetof(QbxPartitionInfo, kind) == 28, "kind");
static_assert(offsetof(QbxPartitionInfo, primary) == 40, "primary");
static_assert(offsetof(QbxPartitionInfo, secondary) == 56, "secondary");
static_assert(offsetof(QbxPartitionInfo, of) == 72, "of");
constexpr uint32_t kQbxPartitionKeyBytes = 28;

// ContainerInfo: at least 504 bytes; member slots of 28 bytes from 496.
//   offset size field
//   0      12   id             number, unique id, adapter id
//   28     4    type           3 volume, 1 mirror, 2 stripe, 4 RAID-5, 5 and 6 snapshots, 16 reconfiguring,
//                              21 pass-through
//   32     4    extendedType
//   36     4    levelDetail    mirrors 4, 1, 3, 2 by sub-kind; 5 a volume promoted to a mirror
//   40     4    cacheState     3 until read
//   48     4    flag28         firmware flag bit 28
//   52     4    flag31         firmware flag bit 31
//   68     8    size           in bytes
//   76     20   label
//   96     4    chunk          in bytes
//   100    4    morphStatus    0 none, 1 reconfiguring, 2-5 and 7 by which reference byte names it
//   104    72   related        six container ids (0xFFFFFFFF when none)
//   176    4    mirrorHalf     0 or 1
//   180    12   otherHalf      the other half of a mirror pair
//   192    4    morphJob       1 while a reconfiguration job runs
//   196    4    word196        0xFFFFFFFF
//   224    12   snapshotOther  the snapshot's other container
//   236    4    memberMissing  1 when a member of an extended-type-13 container is missing
//   252    4    writable       mirrors and RAID-5: not write-protected
//   256    4    flag7          firmware flag bit 7
//   260    4    members        member slots filled
//   352    4    answered       1: the record was answered for this node
//   420    52   osName         the host's device name (QbxGetContainerInfo only)
//   472    4    memberFlag7    1 when a member partition carries flag bit 7
//   496    28n  member         DeviceAddress, start and length in bytes; a missing member is
//                              class 1 at 255:255:255 with no extent
#pragma pack(push, 1)
struct ContainerInfoHead {
  QbxContainerId id;
  uint8_t word12[16];
  uint32_t type;
  uint32_t extendedType;
  uint32_t levelDetail;
  uint32_t cacheState;
  uint32_t word44;
  uint32_t flag28;
  uint32_t flag31;
  uint8_t snapshotByte;
  uint8_t reserved57[3];
  uint32_t snapshotWord;
  uint32_t reserved64;
  uint64_t size;
  char label[20];
  uint32_t chunk;
  uint32_t morphStatus;
  QbxContainerId related[6];
  uint32_t mirrorHalf;
  QbxContainerId otherHalf;
  uint32_t morphJob;
  uint32_t word196;
  uint8_t reserved200[24];
  QbxContainerId snapshotOther;
  uint32_t memberMissing;
  uint8_t reserved240[12];
  uint32_t writable;
  uint32_t flag7;
  uint32_t members;
  uint8_t snapshotInfo[64];
  uint8_t reserved328[24];
  uint32_t answered;
  uint8_t reserved356[64];
  char osName[52];
  uint32_t memberFlag7;
  uint8_t reserved476[20];
};
#pragma pack(pop)
static_assert(sizeof(ContainerInfoHead) == 496, "container information head");
static_assert(offsetof(ContainerInfoHead, type) == 28, "type");
static_assert(offsetof(ContainerInfoHead, size) == 68, "size");
static_assert(offsetof(ContainerInfoHead, label) == 76, "label");
static_assert(offsetof(ContainerInfoHead, related) == 104, "related");
static_assert(offsetof(ContainerInfoHead, mirrorHalf) == 176, "mirror half");
static_assert(offsetof(ContainerInfoHead, morphJob) == 192, "morph job");
static_assert(offsetof(ContainerInfoHead, snapshotOther) == 224, "snapshot other");
static_assert(offsetof(ContainerInfoHead, writable) == 252, "writable");
static_assert(offsetof(ContainerInfoHead, members) == 260, "members");
static_assert(offsetof(ContainerInfoHead, answered) == 352, "answered");
static_assert(offsetof(ContainerInfoHead, osName) == 420, "OS name");
static_assert(offsetof(ContainerInfoHead, memberFlag7) == 472, "member flag 7");
// The member slots are DeviceExtent records.
constexpr uint32_t kQbxContainerInfoMinimum = 504;
constexpr uint32_t kQbxContainerInfoBytes = 4088;  // what callers that want every member pass

// Container types of the information record.
enum QBX_CONTAINER_TYPE : uint32_t {
  QBX_CT_MIRROR = 1,
  QBX_CT_STRIPE = 2,
  QBX_CT_VOLUME = 3,
  QBX_CT_RAID5 = 4,
  QBX_CT_SNAPSHOT = 5,
  QBX_CT_SNAPSHOT_SOURCE = 6,
  QBX_CT_MORPH = 16,
  QBX_CT_PASS_THROUGH = 21,
  QBX_CT_UNKNOWN = 22,
};

// The partitions of one container on its adapter, totalled.
struct QbxPartitionTotals {
  uint32_t partitions;
  uint32_t reserved;
  uint64_t bytes;
};

// The cache state of one container: the NVRAM's state and battery state,
// whether the adapter caches the container, whether it lies in a disk set.
struct QbxContainerCacheInfo {
  uint32_t needed;  // bytes of the record
  uint32_t nvramState;
  uint32_t batteryState;
  uint32_t cached;
  uint32_t inDiskSet;
};
