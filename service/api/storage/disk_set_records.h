// Disk-set records: the host's disk-set information record, the disk-set
// key, the firmware's disk-set record and the disk-set FIB (command 550).
// Little-endian 32-bit words.
#pragma once

#include <endian.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qbx {

// Little-endian words of the disk-set records, by word index.
inline uint32_t dsWord(const uint8_t* record, uint32_t index) {
  uint32_t v;
  std::memcpy(&v, record + 4 * index, 4);
  return le32toh(v);
}
inline uint64_t dsDword(const uint8_t* record, uint32_t index) {
  return static_cast<uint64_t>(dsWord(record, index)) | static_cast<uint64_t>(dsWord(record, index + 1)) << 32;
}
inline void dsPutWord(uint8_t* record, uint32_t index, uint32_t value) {
  uint32_t v = htole32(value);
  std::memcpy(record + 4 * index, &v, 4);
}
inline void dsPutDword(uint8_t* record, uint32_t index, uint64_t value) {
  dsPutWord(record, index, static_cast<uint32_t>(value));
  dsPutWord(record, index + 1, static_cast<uint32_t>(value >> 32));
}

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
// A disk-set name holds at most 31 characters; its 32nd byte ends it.
constexpr size_t kDsNameChars = sizeof(DiskSetInfo::name) - 1;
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
//   12    generation (every ownership and information change moves it on)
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

// The disk-set list (DS_CMD_LIST, 284 bytes both ways). The request names
// a 4096-byte side page through word 69; the reply's word 66 is the number
// of disk sets. Up to 16 the reply itself holds the keys: serials from
// byte 8, creator node ids from byte 136, 8 bytes each. From 17 on the
// side page holds every serial followed by every creator node id.
constexpr uint32_t kDsListBytes = 284;
constexpr uint32_t kDsListWordCount = 66;
constexpr uint32_t kDsListWordPageFlagA = 67;  // 1
constexpr uint32_t kDsListWordPageFlagB = 68;  // 1
constexpr uint32_t kDsListWordPage = 69;       // the side page's 32-bit address
constexpr uint32_t kDsListWordPageBytes = 70;  // 4096
constexpr uint32_t kDsListSerials = 8;
constexpr uint32_t kDsListCreators = 136;
constexpr uint32_t kDsListInReply = 16;
constexpr uint32_t kDsSidePageBytes = 4096;
// The callers' list: 64 entries of 32 bytes.
constexpr uint32_t kDsListEntries = 64;

struct DiskSetListEntry {
  DiskSetKey key;
  uint8_t unused[16];  // the list does not fill them
};
static_assert(sizeof(DiskSetListEntry) == 32, "disk-set list entry");

// The cluster information (DS_CMD_GET_CLUSTER_INFO, no input, 272 bytes):
// a text at byte 0 (51 bytes), a u64 at 128, the entry count at 136, a
// u32 at 140 and the bus map from 144, one 8-byte entry per bus whose byte
// 0 is the cluster's shared-bus id of that bus.
constexpr uint32_t kDsClusterInfoBytes = 272;
constexpr uint32_t kDsClusterTextBytes = 51;
constexpr uint32_t kDsClusterValue = 128;
constexpr uint32_t kDsClusterCount = 136;
constexpr uint32_t kDsClusterWord = 140;
constexpr uint32_t kDsClusterMap = 144;
constexpr uint32_t kDsClusterMapMax = (kDsClusterInfoBytes - kDsClusterMap) / 8;

struct ClusterBusEntry {
  uint8_t bytes[8];  // byte 0: the cluster bus id; all ones when not filled
};
static_assert(sizeof(ClusterBusEntry) == 8, "cluster bus map entry");

// The 128-byte disk-set record of create, add disk and remove disk, and the
// 120-byte key record of the other changes, by word:
//   0-3   the key            4-11 the name (key record: bytes 16-47, SET_INFO)
//   12    generation (1 at creation; the key record: the current one + 1)
//   14-15 owner node id (key record: the new owner for take and force, the
//         current owner otherwise)
//   16-17 creation stamp     18 attribute bits
//   30    packed device id of the disk to add or remove
//   31    1
constexpr uint32_t kDsRecordBytes = 128;
constexpr uint32_t kDsKeyRecordBytes = 120;
constexpr uint32_t kDsWordName = 4;
constexpr uint32_t kDsWordGeneration = 12;
constexpr uint32_t kDsWordRecordMark = 31;

// The member list (DS_CMD_LIST_MEMBERS, 292 bytes): request words 2-5 the
// key, 71 = 8, 72 = 1; reply word 6 the number of members and the packed
// device ids from word 7.
constexpr uint32_t kDsMemberListBytes = 292;
constexpr uint32_t kDsMemberWordKey = 2;
constexpr uint32_t kDsMemberWordCount = 6;
constexpr uint32_t kDsMemberWordFirst = 7;
constexpr uint32_t kDsMemberMax = (kDsMemberListBytes / 4) - 2 - kDsMemberWordFirst;  // below words 71-72

// The host's disk-set list (DS_CMD_SET_HOST_DISKSETS, 260 bytes): serials
// at 0, creator node ids at 128, the count at 256.
constexpr uint32_t kDsHostListBytes = 260;
// The host-name record (DS_CMD_SET_HOST_NAME) and the cluster record
// (DS_CMD_CLUSTER: key, action, zero).
constexpr uint32_t kDsHostNameBytes = 128;
constexpr uint32_t kDsClusterRecordBytes = 24;

// Most disk sets an adapter keeps, and most disks in one.
constexpr uint32_t kDsSetsMax = 32;
constexpr uint32_t kDsDisksMax = 64;

}  // namespace qbx
