// The adapter's table of the disks its configuration expects (the PPI
// table): its header (container command 194) and its 12-byte entries
// (container command 195). Little-endian.
//
// Header, 24 bytes: six u32 words; word 1 the table's age, word 4 the
// number of entries.
//
// Entry:
//   offset size field     meaning
//   0      4    first     first identifier of the expected disk
//   4      4    second    second identifier of the expected disk
//   8      2    device    packed device id; 0xFFFF no device
//   10     1    group     entries in the group this entry opens (0 counts as 1)
//   11     1    flags     bit 7 missing; bits 0-3 the disk's kind
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

constexpr uint32_t kPpiHeaderWords = 6;
constexpr uint32_t kPpiHeaderAgeWord = 1;
constexpr uint32_t kPpiHeaderCountWord = 4;
constexpr uint32_t kPpiAnswerOk = 218;  // CT status of both PPI commands
// Entries read at most: the adapter's configuration expects no more disks.
constexpr uint32_t kPpiEntriesMax = 1024;

#pragma pack(push, 1)
struct PpiEntry {
  uint32_t first;
  uint32_t second;
  uint16_t device;
  uint8_t group;
  uint8_t flags;
};
#pragma pack(pop)
static_assert(sizeof(PpiEntry) == 12, "PPI entry");
static_assert(offsetof(PpiEntry, device) == 8, "device");
static_assert(offsetof(PpiEntry, group) == 10, "group count");
static_assert(offsetof(PpiEntry, flags) == 11, "flags");

constexpr uint8_t kPpiMissing = 0x80;
constexpr uint8_t kPpiKindMask = 0x0F;
constexpr uint8_t kPpiKindHotSpare = 3;

}  // namespace qbx
