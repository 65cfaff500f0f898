// In-memory configuration records of the controller family slots: one
// FamilySlotRecord per slot, its AdapterRecords (with channels of 256-byte
// DeviceRecords) and ArrayRecords (with 72-byte member entries and 108-byte
// partition entries), and the array-id map that gives each controller array
// its 8-bit id. The family back-ends fill them during discovery; the
// scheduler, the request handlers, the operation layer and the publishers
// read them. Records are owned here, allocated on demand and reused between
// discoveries until the slot is freed. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "component_record.h"
#include "family_command_packet.h"

constexpr int kFamilySlotCount = 10;
constexpr int kAdaptersPerSlot = 13;
constexpr int kArraySlotsPerSlot = 832;
constexpr int kTargetsPerChannel = 16;
constexpr int kLunsPerTarget = 16;
constexpr int kMaxSpareEntries = 64;     // spare list of one adapter
constexpr int kMaxArrayMembers = 128;    // member entries of one array, both groups
constexpr int kMaxPartitions = 32;       // partition entries of one array

// DeviceRecord: 256 bytes at [channel][target][LUN] of an adapter, filled by
// discovery. Positions (u8 unless said):
//    0  present (non-zero while the device exists)
//    1  device state (DeviceState)
//    2  bits (0x04 SMART enabled, 0x80 blinking)
//    5  usable: 1 when the drive answered its inquiry and may be used
//    8  owner byte: 2 = owned by the partner controller
//   16  partition
//   17  SCSI peripheral device type (3: an enclosure processor)
//   18  flags: 0x01..0x04 in use by arrays (0x02 a dedicated spare, 0x04 a
//       pool spare), 0x08 also published as a logical device
//   19  device-check result
//   20  transfer speed (translated)
//   24  u32 capacity in blocks
//   28  tag byte of the adapter
//   29  adapter index
//   30  channel, 31 target (the address bytes array members are compared with)
//   32  LUN
//   33  rebuild byte
//   36  u32 capacity in MB
//   40  unit-kind byte, 41 drive state (8 unassigned, 4 spare, 2 member),
//   42  byte from the unit list
//   48  standard INQUIRY data (36 bytes: vendor at 56, product at 64,
//       revision at 80)
//   84  DeviceIdentity of the drive (52 bytes)
//  148  identity key the device is published under (48 bytes)
//  196  u32 SMART warning
//  200  u32 in-use word (1: already in use)
//  204  byte, 208 u32 reserved start, 212 u32 reserved end (blocks)
//  216  byte, 217 cluster owner (1 local), 218 disk-set name (32 bytes)
//  250  byte, 252 u32 mode-page result
struct DeviceRecord {
  uint8_t bytes[256];
};
static_assert(sizeof(DeviceRecord) == 256, "DeviceRecord is 256 bytes");
namespace devfield {
constexpr size_t kPresent = 0;
constexpr size_t kState = 1;
constexpr size_t kBits = 2;
constexpr size_t kUsable = 5;
constexpr size_t kOwner = 8;
constexpr size_t kPartition = 16;
constexpr size_t kPeripheralType = 17;
constexpr size_t kFlags = 18;
constexpr size_t kCheckResult = 19;
constexpr size_t kSpeed = 20;
constexpr size_t kCapacityBlocks = 24;  // u32
constexpr size_t kTag = 28;
constexpr size_t kAdapter = 29;
constexpr size_t kAddress = 30;         // channel, then target
constexpr size_t kChannel = 30;
constexpr size_t kTarget = 31;
constexpr size_t kLun = 32;
constexpr size_t kRebuild = 33;
constexpr size_t kCapacityMb = 36;      // u32
constexpr size_t kUnitKind = 40;
constexpr size_t kDriveState = 41;
constexpr size_t kUnitByte = 42;
constexpr size_t kInquiry = 48;         // 36 bytes
constexpr size_t kVendor = 56;          // 8 bytes
constexpr size_t kProduct = 64;         // 16 bytes
constexpr size_t kRevision = 80;        // 4 bytes
constexpr size_t kIdentity = 84;        // DeviceIdentity, 52 bytes
constexpr size_t kKey = 148;            // 48 bytes
constexpr size_t kSmartWarning = 196;   // u32
constexpr size_t kInUse = 200;          // u32
constexpr size_t kReservedStart = 208;  // u32
constexpr size_t kReservedEnd = 212;    // u32
constexpr size_t kClusterOwner = 217;
constexpr size_t kDiskSetName = 218;    // 32 bytes
constexpr size_t kModePage = 252;       // u32
}  // namespace devfield

// Bits of device-record byte 18.
constexpr uint8_t kDeviceDedicatedSpare = 0x02;
constexpr uint8_t kDevicePoolSpare = 0x04;
constexpr uint8_t kDeviceLogical = 0x08;
constexpr uint8_t kPeripheralDisk = 0;
constexpr uint8_t kPeripheralEnclosure = 3;
constexpr uint8_t kOwnedByPartner = 2;

// The device state at device-record position 1, published as a u32 that the
// clients judge (component_record.h names the values for them).
enum DeviceState : uint8_t {
  kDeviceOnline = deviceinfo::kStateOnline,
  kDeviceFailed = deviceinfo::kStateFailed,
};

// Spare entry of an adapter's spare list (16 bytes):
//    0  1 while the entry is used
//    1  LUN
//    2  state: 1 usable, 2 failed its test
//    3  kind, copied into the member entry when the spare is taken
//    8  u32 array id of the array the spare is dedicated to, 0xffffffff for a
//       pool spare
//   14  channel, 15 target
#pragma pack(push, 1)
struct SpareEntry {
  uint8_t used;
  uint8_t lun;
  uint8_t state;
  uint8_t kind;
  uint8_t reserved4[4];
  uint32_t arrayId;
  uint8_t reserved12[2];
  uint8_t channel;
  uint8_t target;
};

// Member entry of an array (72 bytes):
//    0  u16 array id of the array (or sub-array) the member belongs to
//    2  member index
//    3  always 1
//    4  rebuilding: non-zero while the member is rebuilt
//    5  device address: channel, target (device-record bytes 30, 31)
//    7  byte copied from the spare entry when a spare took this place
//    8  u32 first block, 12 u32 last block (the extent on the drive)
//   16  state: 0 missing, 1 online, 2 spare, 3 rebuilding, 4 failed
//       (0 and 4 count as absent)
//   17  kind: 2 a spare held by the array, else 1
//   18  LUN
//   19  reserved, zero
//   20  u16 segment bits (bit 1: the member is impacted)
//   22  reserved, zero
//   24  identity key the member is published under (48 bytes)
struct MemberEntry {
  uint16_t arrayId;
  uint8_t memberIndex;
  uint8_t one;
  uint8_t rebuilding;
  uint8_t address[2];
  uint8_t spareByte;
  uint32_t firstBlock;
  uint32_t lastBlock;
  uint8_t state;
  uint8_t kind;
  uint8_t lun;
  uint8_t reserved19;
  uint16_t segmentBits;
  uint8_t reserved22[2];
  uint8_t key[48];
};

// Partition entry of a partitioned array (108 bytes): one sub-array.
//    0  u16 array id of the sub-array
//    2  RAID kind, 3 sub-kind, 4 state
//    5  member count of the sub-array
//    8  double size in MB
//   16  u32 stripe size in KB
//   20  reserved, zero (40 bytes)
//   60  identity key the sub-array is published under (48 bytes)
struct PartitionEntry {
  uint16_t arrayId;
  uint8_t raidKind;
  uint8_t subKind;
  uint8_t state;
  uint8_t memberCount;
  uint8_t reserved6[2];
  double sizeMb;
  uint32_t stripeKb;
  uint8_t reserved20[40];
  uint8_t key[48];
};
#pragma pack(pop)
static_assert(sizeof(SpareEntry) == 16, "spare entry is 16 bytes");
static_assert(offsetof(SpareEntry, arrayId) == 8, "spare entry layout");
static_assert(offsetof(SpareEntry, channel) == 14, "spare entry layout");
static_assert(sizeof(MemberEntry) == 72, "member entry is 72 bytes");
static_assert(offsetof(MemberEntry, address) == 5, "member entry layout");
static_assert(offsetof(MemberEntry, firstBlock) == 8, "member entry layout");
static_assert(offsetof(MemberEntry, state) == 16, "member entry layout");
static_assert(offsetof(MemberEntry, key) == 24, "member entry layout");
static_assert(sizeof(PartitionEntry) == 108, "partition entry is 108 bytes");
static_assert(offsetof(PartitionEntry, sizeMb) == 8, "partition entry layout");
static_assert(offsetof(PartitionEntry, key) == 60, "partition entry layout");

enum MemberState : uint8_t {
  kMemberMissing = 0,
  kMemberOnline = 1,
  kMemberSpare = 2,
  kMemberRebuilding = 3,
  kMemberFailed = 4,
};
constexpr uint8_t kMemberKindSpare = 2;
constexpr uint32_t kPoolSpareArray = 0xffffffff;

// States of an array record. Rebuild tasks need a degraded array, verify
// tasks an optimal one.
enum ArrayState : uint8_t {
  kArrayOffline = 0,
  kArrayDegraded = 1,
  kArrayOptimal = 2,
  kArrayBuilding = 3,
};

// RAID kinds of an array record (the engine's own codes).
enum RaidKind : uint8_t {
  kRaidVolume = 0,
  kRaidMirror = 1,
  kRaidParity = 2,  // RAID-5
  kRaidStripe = 3,  // RAID-0
  kRaidMirrorStripe = 6,
  kRaidParityStripe = 7,
};
// Sub-kind of an array that is never published.
constexpr uint8_t kSubKindHidden = 6;

// The adapter's default block (42 bytes): settings of the controller.
constexpr size_t kAdapterDefaultBytes = 42;

struct ChannelBlock {
  uint8_t busy = 0;        // a utility or discovery holds the channel
  uint8_t occupied = 0;
  uint8_t busType = 0;     // 1 parallel SCSI, else another bus
  uint8_t channelByte = 0;
  uint16_t deviceCount = 0;
  uint16_t word = 0;
  uint16_t transferKind = 0;  // 15: drives are not asked for their mode page
  uint16_t speed = 0;
  DeviceIdentity identity{};
  std::array<uint8_t, 48> key{};
  DeviceRecord devices[kTargetsPerChannel][kLunsPerTarget]{};
};

// Bits of AdapterRecord::flags.
constexpr uint8_t kAdapterOwnsPartnerArrays = 0x01;
constexpr uint8_t kAdapterWriteCache = 0x20;
// Bit of AdapterRecord::capabilities.
constexpr uint8_t kAdapterCanCreateDevices = 0x10;
// Bit of AdapterRecord::listFlags: tasks of type 3 are listed to clients.
constexpr uint8_t kAdapterListsZeroTasks = 0x20;

struct AdapterRecord {
  DeviceIdentity identity{};      // address path of the controller
  std::array<uint8_t, 48> key{};  // identity key the adapter is published under
  uint8_t recordKind = 0;         // 2 for an engine adapter
  uint8_t slot = 0;
  uint8_t index = 0;
  uint8_t familyId = 0;
  uint8_t controller = 0;         // the controller's index in the driver's table (host-RAID)
  uint8_t kind = 0;               // adapter kind; 8 hides the name
  uint8_t present = 0;
  uint8_t ready = 0;              // 0 while the adapter is not ready
  uint8_t flags = 0;
  uint8_t capabilities = 0;
  uint8_t deviceState = 0;        // 2 and 5: busy
  uint8_t extArrayMemberLimit = 0;
  uint8_t listFlags = 0;
  uint8_t targetCount = kTargetsPerChannel;
  uint8_t tag = 0;
  uint8_t driverKind = 0;
  uint8_t unusualDrive = 0;
  uint8_t scanByte = 0;           // 3 while a rescan of the adapter runs
  uint8_t batteryState = 0;       // published at 354: 1, 2 warning, 5 fault
  uint16_t modelWord = 0;
  uint16_t startValue = 0;        // non-zero: announced when the family starts
  uint16_t adapterWords[2] = {};
  uint16_t version[2] = {};       // major, minor
  uint32_t build = 0;
  uint32_t cacheKb = 0;
  uint32_t optionBits = 0;
  uint32_t featureBits = 0;       // first feature word
  uint32_t secondFeatures = 0;    // second feature word: member kinds bits 0-6
  uint32_t capabilityFlags = 0;
  uint32_t capabilityWord = 0;
  uint32_t raidCapabilities = 0;
  uint32_t batteryBits = 0;
  uint16_t stripeLimits[2] = {};  // minimum, maximum (512-byte units, halved)
  uint8_t maxMembers[9] = {};     // member limits by RAID kind
  uint8_t versionBytes[4] = {};
  uint16_t channelWords[2] = {};
  uint32_t alarmBits = 0;
  char name[32] = {};             // vendor text
  char model[32] = {};            // model text
  char versionText[32] = {};
  char serialText[32] = {};       // the controller's word in hexadecimal
  uint8_t defaults[kAdapterDefaultBytes] = {};
  uint8_t spareCount = 0;
  SpareEntry spares[kMaxSpareEntries] = {};
  uint16_t arrayCount = 0;
  uint32_t statistics[4] = {};    // reads, writes, blocks read, blocks written
  std::vector<ChannelBlock> channels;
};

struct ArrayRecord {
  uint8_t inUse = 0;              // non-zero while the array exists
  uint16_t arrayId = 0;           // the 8-bit id from the array-id map, widened
  uint8_t busy = 0;               // 1 while the array is busy (refuses rebuilds)
  uint8_t adapter = 0;
  uint8_t unitNumber = 0;
  uint32_t identityWord = 0;      // the controller's own key for the array
  uint8_t state = 0;              // ArrayState
  uint8_t secondState = 0;        // 2: the array may be zeroed while offline
  uint8_t owner = 0;              // 2 = owned by the partner controller
  uint8_t raidKind = 0;           // RaidKind
  uint8_t subKind = 0;            // kSubKindHidden: never published
  uint8_t taskExclusion = 0;      // set: tasks whose flag byte has 0x08 are refused
  uint8_t flagByte = 0;           // 0: an array-ready change is not announced
  uint8_t priority = 0;           // task priority; 0 takes the service default
  uint32_t reservedFor = 0;       // non-zero: only that requester word may change it
  uint8_t tag = 0;
  uint8_t percent = 0;            // progress of the running utility
  uint8_t utility = 0;            // task type of the utility the controller runs (0 none)
  uint8_t missingMembers = 0;
  uint8_t deactivated = 0;        // 1 while the controller holds the array inactive
  uint32_t deactivateWord = 0;
  uint32_t deactivatedAt = 0;     // when it was deactivated
  uint32_t capacityMb = 0;
  uint32_t stripeKb = 0;
  uint32_t writeCache = 0;        // 1..5: the write cache is on
  char name[33] = {};
  DeviceIdentity identity{};      // copied into requests that address the array
  std::array<uint8_t, 48> key{};  // identity key the array is published under
  uint8_t memberCount = 0;        // first group
  uint8_t secondGroupCount = 0;   // entries after the first group
  std::vector<MemberEntry> members;      // first group, then second group
  std::vector<PartitionEntry> partitions;  // non-empty: a partitioned array
};

// One entry of the slot's array location table (discovery).
struct ArrayLocationEntry {
  uint8_t tag = 0;
  uint8_t adapter = 0;
  uint8_t arrayId = 0;
  uint32_t key = 0;               // the controller's own key for the array
  DeviceIdentity identity{};
};

struct FamilySlotRecord {
  uint32_t mark = 0;              // 2 once the slot is set up
  uint8_t slot = 0;
  uint8_t familyId = 0;
  uint8_t presence = 0;
  uint8_t state = 0;              // 0 not set up, 3 present, 1 driver version differs
  uint8_t ready = 0;              // 1 after initialisation
  uint8_t busyCheck = 0;          // channels are checked by the main loop
  uint8_t partial = 0;            // 1: the last discovery did not read every array (a page
                                  // cut at the read, an adapter's page not read)
  const char* familyName = nullptr;
  uint8_t adapterCount = 0;
  uint16_t arrayCount = 0;
  uint8_t spareCount = 0;         // cleared with the two counts at each discovery pass
  uint8_t statistics = 0;         // 1 while statistics collection is on
  DeviceIdentity identity{};      // the controller itself: length 1, path byte 0
  uint8_t discoveredSlot = 0;
  uint8_t allocated = 0;          // 1 once any record was allocated
  uint8_t adaptersAllocated = 0;
  uint32_t arraysAllocated = 0;
  std::array<std::unique_ptr<AdapterRecord>, kAdaptersPerSlot> adapters;
  std::vector<std::unique_ptr<ArrayRecord>> arrays;  // array slots, in use first
  std::vector<ArrayLocationEntry> locations;
};

constexpr uint8_t kSlotPresent = 3;

// The slot record (null for a slot number of 10 or more).
FamilySlotRecord* CfgSlot(uint8_t slot);
// Count of family slots initialised (0 = none).
uint8_t CfgInitialisedSlotCount();
void CfgSetInitialisedSlotCount(uint8_t count);

// Allocation: 0, or 1 on a bad slot or index. A record past those allocated
// so far is made new and counted; an allocated one is zeroed for reuse.
int CfgAllocAdapter(uint8_t slot, uint8_t n);
int CfgAllocArray(uint8_t slot, uint16_t n);
// Clear the pointer table and allocate n records (0 or 1).
int CfgAllocAdapters(uint8_t slot, uint8_t n);
int CfgAllocArrays(uint8_t slot, uint16_t n);
void CfgFreeAdapters(uint8_t slot, uint8_t n);
void CfgFreeArrays(uint8_t slot, uint16_t n);
// Frees every record of an allocated slot and its allocation counts; the
// slot's own fields (state, family) stay.
void CfgFreeSlotRecords(uint8_t slot);
// Exactly that many zeroed records; 0 or 1.
struct CfgSlotSize {
  uint8_t slot;
  uint8_t adapters;
  uint16_t arrays;
};
int CfgSizeSlot(const CfgSlotSize& size);
// Every slot back to its start state (service start, and between tests).
void CfgFreeAll();

AdapterRecord* CfgGetAdapter(uint8_t slot, uint8_t n);
ArrayRecord* CfgGetArraySlot(uint8_t slot, uint32_t n);
// First in-use array of the adapter whose id is `id` or that lists it among
// its partition ids.
ArrayRecord* CfgFindArray(uint8_t slot, uint8_t adapter, uint16_t id);
bool CfgIsTopLevelArray(uint8_t slot, uint8_t adapter, uint16_t id);
// The first array whose second member group holds the device.
ArrayRecord* CfgFindArrayOfDevice(uint8_t slot, const DeviceRecord* device);
// The arrays whose first member group holds the device, in array-slot order,
// each once; returns their number (at most outSize are stored).
int CfgListArraysOfDevice(uint8_t slot, const DeviceRecord* device, ArrayRecord** out, int outSize);
// Absent members (state 0 or 4), and the index of the first one (-1: none).
int CfgCountAbsentMembers(const ArrayRecord* array);
int CfgFirstAbsentMember(const ArrayRecord* array);
// Whether the array's RAID kind may take a spare of a requested kind (1 and
// 6 are asked: mirrors take spares of their own kind).
bool CfgArrayTypeMatches(const ArrayRecord* array, uint8_t type);
// The index of the adapter's spare entry at a place; -1 when none.
int CfgSpareIndexAt(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun);
// The device record at a location, or null when the slot is not present,
// the adapter or channel is out of range, or the device is absent.
DeviceRecord* EngDeviceRecord(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun);
bool CfgIsAbsentMember(const MemberEntry& member);

// Array-id map: 832 entries of {8-bit id, controller array key}, rebuilt for
// one slot at a time. Ids run 0..253; 254 in the first entry marks a fresh
// map, 255 a free entry.
constexpr uint8_t kArrayIdFresh = 254;
constexpr uint8_t kArrayIdFree = 255;
// Largest id an array can take; the id space holds kArrayIdFresh ids.
constexpr uint8_t kLastArrayId = 253;
void ArrayIdMapReset();
void ArrayIdMapBuild(uint8_t slot);
// The key's id: 254 for the first key of a fresh map; kArrayIdFree when the
// id space is full (the array gets no id).
uint8_t ArrayIdMapLookup(uint32_t key);
void ArrayIdMapSet(uint32_t key, uint8_t id);
