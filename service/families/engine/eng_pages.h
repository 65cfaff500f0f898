// The vendor pages a host-RAID controller answers to discovery, decoded into
// plain records. Each decoder is a pure function of the reply bytes: it
// checks every count and index against the reply before use and answers
// kPageDamaged when one fails, so that nothing from the controller is ever
// read or written out of bounds. A list whose count names more entries than
// the reply holds (a controller with more objects than one 2,048-byte read
// takes) is read as far as the reply reaches and answers kPageCut. Layouts,
// little-endian:
//
// Configuration page (MODE SENSE(10) page 0): u16 entry count at 0, entries
// of 108 bytes from 4:
//   0 u16 kind: 0 adapter, 1 unit (a drive or an array), 2 channel
//   4 relative identity: u16 path length, then the path (at most 48 bytes)
//  56 u32 controller array key (units; 0xffffffff: a drive in no array)
//  60 u8 unit type in the low 7 bits: 1 unassigned drive, 2..6 an array,
//     7 a member or spare drive
//  62 u16, 64 u16 adapter words (64 = 2 on a unit: skipped)
//  67 u8, 71 u8 adapter default values; 68 u8 adapter tag
//  70 u16 channel mark (9: a channel discovery enters)
//  72 u16, 74 u16, 76..79 version bytes, 81 u8: channel words and bytes
//  88 u16 unit word / channel byte; 90 u16 unit channel; 92 u32 adapter
//     word (the controller list) / u16 unit target; 94 u16 unit LUN
//  96 u8, 106 u16 channel header values
//
// Channel unit list (page 1 to a channel): u16 count at 0, entries of 24
// bytes from 4: u8 target 0, u8 LUN 2, u32 last block address 4, u16 unit
// kind 8 (0 a disk drive), u8 10, u8 11 (non-zero: not usable), u16 speed
// code 12, u8 20, u8 21.
//
// Array detail (page 1 to an array, 228 bytes): name from 20 (32 bytes,
// NUL-ended), 52 u8 state (0 offline, 1 degraded, 2 optimal, 3 building),
// 53 u8 RAID kind, 54 u8 sub-kind, 55 u8 running utility (0 none, else the
// task type that runs), 56 u32 capacity MB, 60 u16 stripe KB, 62 u16 twice
// the member entries, 64 u32 controller key, 72 u8 the array's number, 73 u8
// percent done, 74 u8 its unit number (the array's number until the host
// gives it another), member entries of 8 bytes from 76: u8 channel, u8 target,
// u8 LUN, u8 state (0 missing, 1 online, 2 spare, 3 rebuilding, 4 failed),
// u8 kind (1 member, 2 spare), u8 rebuilding, two reserved bytes.
//
// Capability page (page 3): read field by field by the adapter capability
// pass; every offset it reads lies within its 66 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPageOk = 0;
constexpr int kPageDamaged = 1;
constexpr int kPageCut = 2;  // the entries the reply holds; the count names more

constexpr size_t kConfigEntryBytes = 108;
constexpr size_t kConfigEntriesAt = 4;
constexpr size_t kUnitEntryBytes = 24;
constexpr size_t kUnitEntriesAt = 4;
constexpr size_t kArrayDetailBytes = 228;
constexpr size_t kArrayMemberBytes = 8;
constexpr size_t kArrayMembersAt = 76;
constexpr size_t kMaxArrayDetailMembers = (kArrayDetailBytes - kArrayMembersAt) / kArrayMemberBytes;
constexpr size_t kCapabilityPageBytes = 66;
constexpr size_t kRelativeIdentityBytes = 50;  // u16 length and 48 path bytes

enum ConfigEntryKind : uint16_t {
  kEntryAdapter = 0,
  kEntryUnit = 1,
  kEntryChannel = 2,
};
constexpr uint32_t kNoArrayKey = 0xffffffff;
constexpr uint16_t kChannelMark = 9;

struct ConfigEntry {
  uint16_t kind;
  uint8_t identity[kRelativeIdentityBytes];  // relative, u16 length first
  uint32_t arrayKey;
  uint8_t unitType;
  uint16_t adapterWords[2];
  uint8_t defaults[2];  // bytes 71 and 67
  uint8_t tag;
  uint16_t channelMark;
  uint16_t channelWords[2];
  uint8_t versionBytes[4];
  uint8_t channelByte81;
  uint16_t word88;
  uint16_t channel;
  uint32_t word92;  // the adapter's word; the target of a unit
  uint16_t lun;
  uint8_t header96;
  uint16_t header106;
};

struct UnitEntry {
  uint8_t target;
  uint8_t lun;
  uint32_t lastBlock;
  uint16_t unitKind;
  uint8_t byte10;
  uint8_t notUsable;
  uint16_t speedCode;
  uint8_t byte20;
  uint8_t byte21;
};

struct ArrayDetailMember {
  uint8_t channel, target, lun, state, kind, rebuilding;
};

struct ArrayDetail {
  char name[33];
  uint8_t state;
  uint8_t raidKind;
  uint8_t subKind;
  uint8_t utility;
  uint32_t capacityMb;
  uint16_t stripeKb;
  uint32_t key;
  uint8_t number;
  uint8_t percent;
  uint8_t unit;
  std::vector<ArrayDetailMember> members;
};

// Limits of what a decoded entry may name.
constexpr uint32_t kMaxPageChannels = 16;
constexpr uint32_t kMaxPageTargets = 16;
constexpr uint32_t kMaxPageLuns = 16;

int DecodeConfigurationPage(const uint8_t* page, size_t length, std::vector<ConfigEntry>& out);
int DecodeUnitList(const uint8_t* page, size_t length, std::vector<UnitEntry>& out);
int DecodeArrayDetail(const uint8_t* page, size_t length, ArrayDetail& out);
