// In-memory configuration records of the controller family slots: one
// FamilySlotRecord per slot, its AdapterRecords (with channels of 256-byte
// DeviceRecords) and ArrayRecords. The family back-ends fill them during
// discovery; the scheduler, the request handlers and the publishers read
// them. Records are owned here and reused between discoveries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kFamilySlotCount = 10;
constexpr int kAdaptersPerSlot = 13;
constexpr int kArraySlotsPerSlot = 832;
constexpr int kTargetsPerChannel = 16;
constexpr int kLunsPerTarget = 16;

// DeviceRecord: 256 bytes at [channel][target][LUN] of an adapter.
//  off size field
//    0   1  present (non-zero while the device exists)
//    1   4  device state
//    8   1  owner byte: 2 = owned by the partner controller
//   17   1  SCSI peripheral device type
//   18   1  flags (0x08: published as a logical device too)
//   30   2  device address bytes, compared with array members
//   48  ..  standard INQUIRY data
//  148  48  identity key the device is published under
struct DeviceRecord {
  uint8_t bytes[256];
};
static_assert(sizeof(DeviceRecord) == 256, "DeviceRecord is 256 bytes");
namespace devfield {
constexpr size_t kPresent = 0;
constexpr size_t kState = 1;
constexpr size_t kOwner = 8;
constexpr size_t kPeripheralType = 17;
constexpr size_t kFlags = 18;
constexpr size_t kAddress = 30;
constexpr size_t kKey = 148;
}  // namespace devfield

constexpr uint8_t kOwnedByPartner = 2;

struct ChannelBlock {
  uint8_t busy = 0;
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
  uint32_t identity[13] = {};     // DeviceIdentity address path
  std::array<uint8_t, 48> key{};  // identity key the adapter is published under
  uint8_t kind = 0;
  uint8_t present = 0;
  uint8_t ready = 0;              // 0 while the adapter is not ready
  uint8_t flags = 0;
  uint8_t capabilities = 0;
  uint8_t deviceState = 0;        // 2 and 5: busy
  uint8_t extArrayMemberLimit = 0;
  uint8_t listFlags = 0;
  uint8_t targetCount = kTargetsPerChannel;
  char name[32] = {};
  std::vector<ChannelBlock> channels;
};

struct ArrayMember {
  uint16_t arrayId = 0;
  uint8_t memberIndex = 0;
  uint8_t kind = 0;
  uint8_t rebuilding = 0;
  uint8_t address[2] = {};
  uint8_t status = 0;
};

struct ArrayRecord {
  uint8_t inUse = 0;
  uint16_t arrayId = 0;
  uint8_t busy = 0;
  uint8_t adapter = 0;
  uint8_t unitNumber = 0;
  uint32_t identityWord = 0;      // the controller's own key for the array
  uint8_t state = 0;
  uint8_t secondState = 0;
  uint8_t owner = 0;              // 2 = owned by the partner controller
  uint8_t raidKind = 0;
  char name[32] = {};
  std::array<uint8_t, 48> key{};
  std::vector<ArrayMember> members;
  std::vector<uint16_t> partitionIds;
};

struct FamilySlotRecord {
  uint32_t mark = 0;              // 2 once the slot is set up
  uint8_t slot = 0;
  uint8_t familyId = 0;
  uint8_t presence = 0;
  uint8_t state = 0;              // 3 present
  uint8_t ready = 0;              // 1 after initialisation
  uint8_t busyCheck = 0;          // channels are checked by the main loop
  const char* familyName = nullptr;
  uint8_t adapterCount = 0;
  uint16_t arrayCount = 0;
  std::array<std::unique_ptr<AdapterRecord>, kAdaptersPerSlot> adapters;
  std::vector<std::unique_ptr<ArrayRecord>> arrays;  // array slots in use first
};

constexpr uint8_t kSlotPresent = 3;

// The slot record (null for a slot number of 10 or more).
FamilySlotRecord* CfgSlot(uint8_t slot);
// Count of family slots initialised (0 = none).
uint8_t CfgInitialisedSlotCount();
void CfgSetInitialisedSlotCount(uint8_t count);

// Allocation: 0, or 1 on a bad slot or index.
int CfgAllocAdapter(uint8_t slot, uint8_t n);
int CfgAllocArray(uint8_t slot, uint16_t n);
void CfgFreeSlotRecords(uint8_t slot);
void CfgFreeAll();

AdapterRecord* CfgGetAdapter(uint8_t slot, uint8_t n);
ArrayRecord* CfgGetArraySlot(uint8_t slot, uint32_t n);
// First in-use array of the adapter whose id is `id` or that lists it among
// its partition ids.
ArrayRecord* CfgFindArray(uint8_t slot, uint8_t adapter, uint16_t id);
bool CfgIsTopLevelArray(uint8_t slot, uint8_t adapter, uint16_t id);
// The device record at a location, or null when the slot is not present,
// the adapter or channel is out of range, or the device is absent.
DeviceRecord* EngDeviceRecord(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun);
