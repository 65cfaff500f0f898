// Disk-set records: the host's disk-set information record, the disk-set
// key, the firmware's disk-set record and the disk-set FIB (command 550).
// Little-endian 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

// Disk-set key (16 bytes): a serial of zero names no disk set.
struct DiskSetKey {
  uint64_t serial;
  uint64_t creatorNode;  // node id of the adapter that created the disk set
};
static_assert(sizeof(DiskSetKey) == 16, "disk-set key");

// Creation date unpacked from a serial or stamp (16 bytes).
struct DiskSetDate {
  uint16_t year, month, day, hour, minute, second;
  uint8_t zero[4];
};
static_assert(sizeof(DiskSetDate) == 16, "disk-set date");

// DiskSetInfo, 152 bytes, filled by the API for its callers.
//
//   word  offset field
//   0-3   0      key
//   4-7   16     zero
//   8-15  32     name, 32 bytes
//   16-17 64     owner node id (0: owned by nobody)
//   18    72     number of member disks
//   19    76     spare pool (0 or 1)
//   20    80     attach state: 2 attached here, 1 not attached here, 0 owned
//                by the partner whose view could not be read
//   21    84     managed by the host's cluster service (0 or 1)
//   22    88     channel kind: 1 shared, 2 private, 3 neither
//   23-26 92     creation date
//   27-37 108    zero
struct DiskSetInfo {
  DiskSetKey key;
  uint32_t zero0[4];
  char name[32];
  uint64_t ownerNode;
  uint32_t memberCount;
  uint32_t sparePool;
  uint32_t attachState;
  uint32_t hostManaged;
  uint32_t channelKind;
  DiskSetDate created;
  uint32_t zero1[11];
};
static_assert(sizeof(DiskSetInfo) == 152, "disk-set information");
static_assert(offsetof(DiskSetInfo, name) == 32, "name");
static_assert(offsetof(DiskSetInfo, ownerNode) == 64, "owner");
static_assert(offsetof(DiskSetInfo, attachState) == 80, "attach state");
static_assert(offsetof(DiskSetInfo, channelKind) == 88, "channel kind");
static_assert(offsetof(DiskSetInfo, created) == 92, "creation date");

constexpr uint32_t kDsAttached = 2;
constexpr uint32_t kDsNotAttached = 1;
constexpr uint32_t kDsChannelShared = 1;
constexpr uint32_t kDsChannelPrivate = 2;
constexpr uint32_t kDsChannelNeither = 3;

// The disk-set FIB: FIB command 550, size 480; the sub-command at FIB byte
// 32 (the firmware's disk-set status in the reply), a reserved word at 36,
// and up to 472 bytes of data from byte 40 both ways.
constexpr uint16_t kDsFibSize = 480;
constexpr uint32_t kDsDataOffset = 8;  // payload byte of the data
constexpr uint32_t kDsDataMax = 472;

enum DS_COMMAND : uint32_t {
  DS_CMD_NOTIFY = 2,
  DS_CMD_CREATE = 3,
  DS_CMD_DELETE = 4,
  DS_CMD_ADD_DISK = 5,
  DS_CMD_REMOVE_DISK = 6,
  DS_CMD_TAKE_OWNERSHIP = 8,
  DS_CMD_RELEASE_OWNERSHIP = 9,
  DS_CMD_FORCE_OWNERSHIP = 10,
  DS_CMD_GET_INFO = 11,
  DS_CMD_GET_DEVICE_DISKSET = 12,
  DS_CMD_LIST = 14,
  DS_CMD_LIST_MEMBERS = 15,
  DS_CMD_SET_INFO = 16,
  DS_CMD_ATTACH = 17,
  DS_CMD_DETACH = 18,
  DS_CMD_SET_HOST_DISKSETS = 19,
  DS_CMD_SET_HOST_NAME = 256,
  DS_CMD_GET_CLUSTER_INFO = 258,
  DS_CMD_CLUSTER = 768,
};

// Firmware disk-set statuses the API names.
constexpr uint32_t kDsFwOk = 1;
constexpr uint32_t kDsFwNoDevice = 7;
constexpr uint32_t kDsFwNotOwned = 12;

// The firmware's disk-set record, as DS_CMD_GET_INFO (384 bytes) and
// DS_CMD_GET_DEVICE_DISKSET (140 bytes) answer it, by word:
//   0-3   the key            4-11  the name (32 bytes)
//   13    state bits (kDsState...)
//   14-15 owner node id      16-17 creation stamp
//   18    attribute bits (kDsAttr...)
//   29    number of member disks
//   30    request: packed device id (device query)
//   32    request: 1 (device query)
//   33    reply: non-zero when the device is on a shared channel
constexpr uint32_t kDsDeviceQueryBytes = 140;
constexpr uint32_t kDsInfoBytes = 384;
constexpr uint32_t kDsWordState = 13;
constexpr uint32_t kDsWordOwner = 14;
constexpr uint32_t kDsWordStamp = 16;
constexpr uint32_t kDsWordAttributes = 18;
constexpr uint32_t kDsWordMembers = 29;
constexpr uint32_t kDsWordDevice = 30;
constexpr uint32_t kDsWordQueryMode = 32;
constexpr uint32_t kDsWordSharedChannel = 33;

constexpr uint32_t kDsStateShared = 0x4;
constexpr uint32_t kDsStatePrivate = 0x8;
constexpr uint32_t kDsStateSpans = 0x10;
constexpr uint32_t kDsStateAttached = 0x20;
constexpr uint32_t kDsAttrSparePool = 0x1;
constexpr uint32_t kDsAttrHostManaged = 0x2;

}  // namespace qbx
