// The firmware's container information record: 840 bytes answered by
// container command 178 (older adapters answer a 452-byte form through
// command 5, widened by CT_GetContainerInfo). The CT status of the reply
// is the container's kind. Little-endian u32 words.
//
//   offset size field          meaning
//   0      4    members        number of member slots; 0 with kinds 1-4, 7, 8: no container
//   4      4    flags          bit 6 write-protected, bit 7 (0x80), bit 28 (0x10000000),
//                              bit 31 (0x80000000); their meaning is the firmware's
//   8      4    uniqueId       the container's unique id (newer adapters only)
//   12     4    subKind        mirror sub-kind 1-4
//   16     4    memberWord     non-zero: a single-level container with a further member
//   20     128  member         32 member numbers: partition indexes, 0 none
//   148    4    extendedType   (newer adapters only)
//   152    8    sectors        64-bit size in sectors (newer adapters only)
//   160    4    chunkSectors   chunk size in sectors (newer adapters only)
//   164    4    reference      compared with the context's reference word (newer adapters only)
//   168    364  reserved       must be zero
//   532    8    reserved
//   540    4    snapshotOf     kind 5: the container it stands for (word 135)
//   544    4    snapshotFrom   kind 6: the container it stands for (word 136)
//   548    292  reserved       must be zero
// The simulated adapter writes the same record (platform/sim/README.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

constexpr uint32_t kContainerMemberSlots = 32;

#pragma pack(push, 1)
struct ContainerRecord {
  uint32_t members;
  uint32_t flags;
  uint32_t uniqueId;
  uint32_t subKind;
  uint32_t memberWord;
  uint32_t member[kContainerMemberSlots];
  uint32_t extendedType;
  uint64_t sectors;
  uint32_t chunkSectors;
  uint32_t reference;
  uint8_t reserved168[372];
  uint32_t snapshotOf;
  uint32_t snapshotFrom;
  uint8_t reserved548[292];
};
#pragma pack(pop)
static_assert(sizeof(ContainerRecord) == 840, "container record");
static_assert(offsetof(ContainerRecord, member) == 20, "members");
static_assert(offsetof(ContainerRecord, extendedType) == 148, "extended type");
static_assert(offsetof(ContainerRecord, sectors) == 152, "sectors");
static_assert(offsetof(ContainerRecord, snapshotOf) == 540, "word 135");
static_assert(offsetof(ContainerRecord, snapshotFrom) == 544, "word 136");

// Container kinds: the CT status of the container information query.
enum ContainerKind : uint32_t {
  kKindVolume = 1,
  kKindMirror = 2,
  kKindStripe = 3,
  kKindRaid5 = 4,
  kKindSnapshot = 5,
  kKindSnapshotSource = 6,
  kKindMorph = 7,
  kKindPassThrough = 8,
};

constexpr uint32_t kRecFlagWriteProtected = 0x40;
constexpr uint32_t kRecFlag80 = 0x80;
constexpr uint32_t kRecFlagBit28 = 0x10000000;
constexpr uint32_t kRecFlagBit31 = 0x80000000;

}  // namespace qbx
