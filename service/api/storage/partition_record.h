// PartitionRecord: one 432-byte entry of the partition cache. Its first
// 196 bytes are the firmware's partition record exactly as the adapter
// returns it (container commands 198, 199 and 200) and takes it back (167);
// the rest is filled on the host. Little-endian.
//
//   offset size field              meaning
//   0      4    index              partition index; entries of the adapter's
//                                  own table carry their index in that table
//   4      1    bn                 carried unchanged
//   5      1    reserved
//   6      1    a                  carried unchanged
//   7      1    year               creation year (modulo 100)
//   8      4    created            month bits 0-3, day from bit 4, hour from
//                                  bit 10, minute from 16, second from 22
//   12     8    serial             64-bit serial number, low word first
//   20     4    age                configuration age the entry was written at
//   24     4    start              starting sector
//   28     4    sectors            sector count
//   32     4    adapterId          owner adapter; 0: entry not in use
//   36     4    reserved
//   40     4    deviceId           packed device id; 0xFFFFFFFF none
//   44     4    slice              disk index of the adapter
//   48     4    kind               primary container kind (kPartKind...);
//                                  1..14 count as a container
//   52     2    container          primary container number
//   54     1    related0           further container numbers naming this
//   55     1    related1             partition (0 none)
//   56     2    configEntry        non-zero: belongs to its primary container
//   58     2    reserved
//   60     2    of                 carried unchanged
//   62     2    reserved
//   64     4    orp                carried unchanged
//   68     4    secondaryKind      secondary container kind
//   72     2    secondary          secondary container number
//   74     2    reserved
//   76     2    secondaryMember    non-zero: belongs to its secondary container
//   78     1    reserved
//   79     1    relaid             container number while being re-laid
//   80     8    reserved
//   88     2    par2               carried unchanged
//   90     1    inner0             container numbers of the inner levels
//   91     1    inner1
//   92     14   reserved
//   106    1    inner2
//   107    3    reserved
//   110    2    dirty              carried unchanged
//   112    4    flags              bit 0 configured, bit 1 a failed member
//                                  (marked dead), bit 7 kept apart when
//                                  partitions share a start, bit 30 cancels
//                                  bit 0 for display (the container is not
//                                  configured as a whole)
//   116    4    flags2
//   120    8    reserved
//   128    4    readOnly           non-zero: read-only
//   132    64   reserved           the rest of the firmware record
//   196    4    origin             host: PartitionOrigin
//   200    152  diskSet            host: DiskSetInfo of the device's disk set
//                                  (zero when none): its key at 200, owner at
//                                  264, the word at 288 tested as ownership
//   352    4    ownSide            host: 0xFFFFFFFF own entry, 0 partner's
//   356    76   reserved           must be zero
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/disk_set_records.h"

namespace qbx {

constexpr uint32_t kFirmwarePartitionBytes = 196;

#pragma pack(push, 1)
struct PartitionRecord {
  uint32_t index;
  uint8_t bn;
  uint8_t reserved5;
  uint8_t a;
  uint8_t year;
  uint32_t created;
  uint32_t serial[2];
  uint32_t age;
  uint32_t start;
  uint32_t sectors;
  uint32_t adapterId;
  uint32_t reserved36;
  uint32_t deviceId;
  uint32_t slice;
  uint32_t kind;
  uint16_t container;
  uint8_t related0;
  uint8_t related1;
  uint16_t configEntry;
  uint16_t reserved58;
  uint16_t of;
  uint16_t reserved62;
  uint32_t orp;
  uint32_t secondaryKind;
  uint16_t secondary;
  uint16_t reserved74;
  uint16_t secondaryMember;
  uint8_t reserved78;
  uint8_t relaid;
  uint8_t reserved80[8];
  uint16_t par2;
  uint8_t inner0;
  uint8_t inner1;
  uint8_t reserved92[14];
  uint8_t inner2;
  uint8_t reserved107[3];
  uint16_t dirty;
  uint32_t flags;
  uint32_t flags2;
  uint8_t reserved120[8];
  uint32_t readOnly;
  uint8_t reserved132[64];
  uint32_t origin;
  DiskSetInfo diskSet;
  uint32_t ownSide;
  uint8_t reserved356[76];
};
#pragma pack(pop)
static_assert(sizeof(PartitionRecord) == 432, "partition record");
static_assert(offsetof(PartitionRecord, age) == 20, "age");
static_assert(offsetof(PartitionRecord, start) == 24, "start");
static_assert(offsetof(PartitionRecord, adapterId) == 32, "adapter id");
static_assert(offsetof(PartitionRecord, deviceId) == 40, "device id");
static_assert(offsetof(PartitionRecord, kind) == 48, "kind");
static_assert(offsetof(PartitionRecord, container) == 52, "container");
static_assert(offsetof(PartitionRecord, configEntry) == 56, "configuration entry");
static_assert(offsetof(PartitionRecord, secondaryKind) == 68, "secondary kind");
static_assert(offsetof(PartitionRecord, secondary) == 72, "secondary");
static_assert(offsetof(PartitionRecord, secondaryMember) == 76, "secondary member");
static_assert(offsetof(PartitionRecord, relaid) == 79, "re-laid container");
static_assert(offsetof(PartitionRecord, inner0) == 90, "inner level 0");
static_assert(offsetof(PartitionRecord, inner2) == 106, "inner level 2");
static_assert(offsetof(PartitionRecord, flags) == 112, "flags");
static_assert(offsetof(PartitionRecord, readOnly) == 128, "read-only");
static_assert(offsetof(PartitionRecord, origin) == 196, "origin");
static_assert(offsetof(PartitionRecord, diskSet) == 200, "disk set");
static_assert(offsetof(PartitionRecord, diskSet) + offsetof(DiskSetInfo, ownerNode) == 264, "disk-set owner");
static_assert(offsetof(PartitionRecord, ownSide) == 352, "own side");

// The word at entry offset 288 that the container lookup tests: only 1
// passes.
inline uint32_t PartitionOwnershipWord(const PartitionRecord& r) { return r.diskSet.channelKind; }
static_assert(offsetof(PartitionRecord, diskSet) + offsetof(DiskSetInfo, channelKind) == 288, "ownership word");

// Where an entry comes from.
enum PartitionOrigin : uint32_t {
  kOriginMemory = 1,      // "MEM" the adapter's configuration only
  kOriginDisk = 2,        // "DSK" the disk's partition table only
  kOriginBoth = 3,        // "BTH"
  kOriginVirtual = 4,     // "VIR" no disk space (starting sector 0)
  kOriginFree = 5,        // "SPC" free space
  kOriginUsed = 6,        // "SUS" a candidate the merge has taken
  kOriginDead = 7,        // "DED" on a disk without a valid partition table
  kOriginDeadFree = 8,    // "DSP" free space on such a disk
};

// Primary and secondary container kinds of a partition.
constexpr uint32_t kPartKindVolume = 1;
constexpr uint32_t kPartKindMirror = 2;
constexpr uint32_t kPartKindStripe = 3;
constexpr uint32_t kPartKindRaid5 = 4;
constexpr uint32_t kPartKindPassThrough = 8;
constexpr uint32_t kPartKindLast = 14;
inline bool PartitionKindIsContainer(uint32_t kind) { return kind >= 1 && kind <= kPartKindLast; }

constexpr uint32_t kPartFlagConfigured = 0x1;
constexpr uint32_t kPartFlagFailed = 0x2;
constexpr uint32_t kPartFlagApart = 0x80;
constexpr uint32_t kOwnSide = 0xFFFFFFFFu;
constexpr uint32_t kNoDeviceId = 0xFFFFFFFFu;

inline bool PartitionIsFree(const PartitionRecord& r) {
  return r.origin == kOriginFree || r.origin == kOriginDeadFree;
}

}  // namespace qbx
