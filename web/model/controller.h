// KestController_C: one RAID controller of a system, with its capability
// flags and limits, its battery, its host-bus description, its channels
// (each holding its physical devices), its logical devices with the two
// lists that order them for display, its disksets and one capability record
// per RAID level it can build.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestChannel_C;
class KestController_C;
class KestDevice_C;
class KestDiskset_C;
class KestSegment_C;
class KestSystem_C;

// What the controller can build at one RAID level.
struct KestRaidCapability_S {
  KEST_LOGICAL_T raidLevel = KEST_LOGICAL_NONE;
  uint32_t firstCount = 0;   // a RAID-10 record with 4 selects the other RAID-10 wording
  uint32_t secondCount = 0;  // the most members the create action accepts
};

// The host bus as the service describes it (bus kind, slot, speed).
struct KestHostBus_S {
  uint32_t words[6] = {1, 0, 0, 0, 0, 0};
};

class KestBattery_C {
 public:
  explicit KestBattery_C(KestController_C* owner) : owner_P(owner) {}

  // Each setter marks its change (and the controller's battery change) only
  // when the value differs.
  void SetStatus(KEST_BATTERY_STATUS_T value);
  void SetFullCapacity(uint32_t value);
  void SetRemainingCapacity(uint32_t value);
  void SetCurrentDraw(uint32_t value);
  void SetChange(uint32_t bits);
  void ClrChange() { changeFlags = 0; }

  void SetNotSupported() { SetStatus(KEST_BATTERY_NOT_SUPPORTED); }
  void SetNotInstalled() { SetStatus(KEST_BATTERY_NOT_INSTALLED); }
  void SetFailed() { SetStatus(KEST_BATTERY_FAILED); }
  void SetInactive() { SetStatus(KEST_BATTERY_INACTIVE); }
  void SetCharging() { SetStatus(KEST_BATTERY_CHARGING); }
  void SetDepleted() { SetStatus(KEST_BATTERY_DEPLETED); }
  void SetReconditioning() { SetStatus(KEST_BATTERY_RECONDITIONING); }
  void SetDisabled() { SetStatus(KEST_BATTERY_DISABLED); }
  void SetRequiresRecondition() { flags |= kRequiresRecondition; }
  void ClrRequiresRecondition() { flags &= ~kRequiresRecondition; }

  KEST_BATTERY_STATUS_T Status() const { return status; }
  bool IsInstalled() const { return status != KEST_BATTERY_NOT_SUPPORTED && status != KEST_BATTERY_NOT_INSTALLED; }
  bool RequiresRecondition() const { return (flags & kRequiresRecondition) != 0; }
  uint32_t FullCapacity() const { return fullCapacity; }
  uint32_t RemainingCapacity() const { return remainingCapacity; }
  uint32_t CurrentDraw() const { return currentDraw; }
  uint32_t ChangeFlags() const { return changeFlags; }
  bool IsStatusChange() const { return (changeFlags & KEST_BATTERY_STATUS_CHANGE) != 0; }
  bool IsFullCapacityChange() const { return (changeFlags & KEST_BATTERY_FULL_CAPACITY_CHANGE) != 0; }
  bool IsRemainingCapacityChange() const { return (changeFlags & KEST_BATTERY_REMAINING_CAPACITY_CHANGE) != 0; }
  bool IsCurrentDrawChange() const { return (changeFlags & KEST_BATTERY_CURRENT_DRAW_CHANGE) != 0; }
  KestController_C* Owner_P() const { return owner_P; }

 private:
  static constexpr uint32_t kRequiresRecondition = 0x1;

  void setValue(uint32_t& field, uint32_t value, uint32_t changeBit);

  uint32_t flags = 0;
  uint32_t changeFlags = 0;
  KEST_BATTERY_STATUS_T status = KEST_BATTERY_NOT_SUPPORTED;
  uint32_t fullCapacity = 0;
  uint32_t remainingCapacity = 0;
  uint32_t currentDraw = 0;
  KestController_C* owner_P;
};

class KestController_C : public KestManagedObject_C {
 public:
  // Capability flags (CtlrFlags).
  enum FlagBits : uint32_t {
    kR50UnequalComps = 0x4,
    kR50VariableStripe = 0x8,
    kClusterCapable = 0x10,
    kHasAlarm = 0x20,
    kAlarmEnabled = 0x40,
    kCacheSupport = 0x80,
    kCanLimitCapacity = 0x100,
    kSupportsModify = 0x200,
    kAltRaid10Text = 0x400,
    kAnyChanClustered = 0x800,
    kTopLevelLimit = 0x1000,
    kGlobalSpares = 0x2000,
    kDedicatedSpares = 0x4000,
    kNoSmart = 0x8000,
  };
  static constexpr uint32_t kInitialFlags = kHasAlarm | kCacheSupport | kCanLimitCapacity | kGlobalSpares |
                                            kDedicatedSpares;  // 0x61A0

  // Families (CtlrFamily).
  enum Family : uint32_t { kContainer = 0, kKyrrin = 1, kVentrail = 2, kMarvost = 4 };

  // Build capabilities.
  enum BuildCaps : uint32_t { kBuildNormal = 0x1, kBuildClear = 0x2, kBuildQuick = 0x4 };

  // The descriptive texts the handler fills from the service's record, and
  // the bytes each may hold (the text and its zero).
  enum Text : uint32_t {
    kVendorText = 0,  // written after the model text when set
    kModelText = 1,
    kIdentifierText = 2,  // hexadecimal, "ffffffff" when unknown
    kVersion1Text = 3,    // kVersion1Text + i: version text i + 1 of 4
    kTexts = 7,
  };
  static constexpr uint32_t kTextBytes[kTexts] = {16, 20, 32, 32, 32, 32, 32};
  static constexpr uint32_t kUnknownLocation = 0xFF;
  static constexpr uint32_t kVersionTexts = 4;

  explicit KestController_C(KestSystem_C* system);
  // Deletes the channels (and their devices), the logical devices, the
  // disksets and the capability records.
  ~KestController_C() override;

  void AddTaskToParent(KestTask_C* task) override;
  void RemTaskFromParent(KestTask_C* task) override;

  KestChannel_C* NewChannel(KEST_CHANNEL_T type);
  KestDevice_C* NewLogDevice(KEST_LOGICAL_T type, uint64_t stripeBlocks, KEST_DEVICE_T kind);
  // Removes an array and everything built for it.
  void DeleteLogDevice(KestDevice_C* device);
  void InsertTopArray(KestDevice_C* device);
  void InsertSecArray(KestDevice_C* device);
  KestDevice_C* GetLogDevice(unsigned long objectId) const;
  KestDevice_C* GetPhyDevice(unsigned long objectId) const;
  KestSegment_C* GetPhySegment(unsigned long objectId) const;

  KestDiskset_C* NewDiskset(const char* name, bool owned);
  KestDiskset_C* GetDiskset(const char* name) const;
  void DelDiskset(KestDiskset_C* diskset);

  // Level 0 is ignored; a second call for a level updates its record.
  void SetRaidCapability(KEST_LOGICAL_T level, uint32_t firstCount, uint32_t secondCount);
  KestRaidCapability_S* GetRaidCapability(KEST_LOGICAL_T level) const;

  void SetBatteryChange() { SetChangeFlags(kBatteryChange); }
  bool IsBatteryChange() const { return (ChangeFlags() & kBatteryChange) != 0; }

  // Flags.
  uint32_t CtlrFlags() const { return flags; }
#define KEST_CTLR_FLAG(SET, CLR, IS, BIT)             \
  void SET() { flags |= (BIT); }                      \
  void CLR() { flags &= ~static_cast<uint32_t>(BIT); } \
  bool IS() const { return (flags & (BIT)) != 0; }
  KEST_CTLR_FLAG(SetR50UnequalComps, ClrR50UnequalComps, IsR50UnequalComps, kR50UnequalComps)
  KEST_CTLR_FLAG(SetR50VariableStripe, ClrR50VariableStripe, IsR50VariableStripe, kR50VariableStripe)
  KEST_CTLR_FLAG(SetHasAlarm, ClrHasAlarm, HasAlarm, kHasAlarm)
  KEST_CTLR_FLAG(SetAlarmEnabled, ClrAlarmEnabled, IsAlarmEnabled, kAlarmEnabled)
  KEST_CTLR_FLAG(SetCacheSupport, ClrCacheSupport, IsCacheSupport, kCacheSupport)
  KEST_CTLR_FLAG(SetCanLimitCapacity, ClrCanLimitCapacity, CanLimitCapacity, kCanLimitCapacity)
  KEST_CTLR_FLAG(SetSupportsModify, ClrSupportsModify, SupportsModify, kSupportsModify)
  KEST_CTLR_FLAG(SetAltRaid10Text, ClrAltRaid10Text, IsAltRaid10Text, kAltRaid10Text)
  KEST_CTLR_FLAG(SetAnyChanClustered, ClrAnyChanClustered, IsAnyChanClustered, kAnyChanClustered)
  KEST_CTLR_FLAG(SetTopLevelLimit, ClrTopLevelLimit, IsTopLevelLimit, kTopLevelLimit)
  KEST_CTLR_FLAG(SetGlobalSpares, ClrGlobalSpares, IsGlobalSpares, kGlobalSpares)
  KEST_CTLR_FLAG(SetDedicatedSpares, ClrDedicatedSpares, IsDedicatedSpares, kDedicatedSpares)
  KEST_CTLR_FLAG(SetNoSmart, ClrNoSmart, IsNoSmart, kNoSmart)
#undef KEST_CTLR_FLAG
  void SetClusterCapable() { flags |= kClusterCapable; }
  // Also clears the clustered flag of every channel.
  void ClrClusterCapable();
  bool IsClusterCapable() const { return (flags & kClusterCapable) != 0; }
  bool IsSmartSupported() const { return !IsNoSmart(); }
  bool AreSparesSupported() const { return (flags & (kGlobalSpares | kDedicatedSpares)) != 0; }

  // Family.
  uint32_t CtlrFamily() const { return family; }
  void SetContainer() { family = kContainer; }
  // No dedicated spares, and one array at a time.
  void SetKyrrin();
  // One array at a time.
  void SetVentrail();
  void SetMarvost() { family = kMarvost; }
  bool IsContainer() const { return family == kContainer; }
  bool IsKyrrin() const { return family == kKyrrin; }
  bool IsVentrail() const { return family == kVentrail; }
  bool IsMarvost() const { return family == kMarvost; }

  // Build capabilities.
  uint32_t BuildCaps() const { return buildCaps; }
  void SetBuildCapNormal() { buildCaps |= kBuildNormal; }
  void ClrBuildCapNormal() { buildCaps &= ~static_cast<uint32_t>(kBuildNormal); }
  void SetBuildCapClear() { buildCaps |= kBuildClear; }
  void ClrBuildCapClear() { buildCaps &= ~static_cast<uint32_t>(kBuildClear); }
  void SetBuildCapQuick() { buildCaps |= kBuildQuick; }
  void ClrBuildCapQuick() { buildCaps &= ~static_cast<uint32_t>(kBuildQuick); }

  // Lists.
  PtrArray_TC<KestChannel_C>& Channels() { return channels; }
  const PtrArray_TC<KestChannel_C>& Channels() const { return channels; }
  PtrArray_TC<KestDevice_C>& LogDevices() { return logDevices; }
  const PtrArray_TC<KestDevice_C>& LogDevices() const { return logDevices; }
  const PtrArray_TC<KestDevice_C>& TopArrays() const { return topArrays; }
  const PtrArray_TC<KestDevice_C>& SecArrays() const { return secArrays; }
  void ClearArrayLists();
  const PtrArray_TC<KestDiskset_C>& Disksets() const { return disksets; }
  const PtrArray_TC<KestRaidCapability_S>& RaidCapabilities() const { return raidCapabilities; }

  KestSystem_C* System_P() const { return system_P; }
  uint32_t ControllerNum() const { return controllerNum; }
  void SetControllerNum(uint32_t n) { controllerNum = n; }

  // Descriptive texts.
  const char* Text_P(Text which) const;
  void SetText(Text which, const char* text);
  const char* Vendor_P() const { return Text_P(kVendorText); }
  const char* Model_P() const { return Text_P(kModelText); }
  const char* Identifier_P() const { return Text_P(kIdentifierText); }
  // Version text 0-3, null for another index.
  const char* Version_P(uint32_t index) const;
  // True once the vendor text was set to a non-empty text.
  bool IsVendorSet() const { return vendorSet; }

  // Sizes in bytes: the service's second size and the cache memory.
  uint64_t SecondSize() const { return secondSize; }
  void SetSecondSize(uint64_t bytes) { secondSize = bytes; }
  uint64_t MemorySize() const { return memorySize; }
  void SetMemorySize(uint64_t bytes) { memorySize = bytes; }
  // Location (0xff when unknown), the count the service reports (0 when
  // none), processor type (0-10) and speed (MHz, 0 when none).
  uint32_t Location() const { return location; }
  void SetLocation(uint32_t value) { location = value; }
  uint32_t ReportedCount() const { return reportedCount; }
  void SetReportedCount(uint32_t value) { reportedCount = value; }
  uint32_t ProcessorType() const { return processorType; }
  void SetProcessorType(uint32_t value) { processorType = value; }
  uint32_t ProcessorSpeed() const { return processorSpeed; }
  void SetProcessorSpeed(uint32_t mhz) { processorSpeed = mhz; }

  KestHostBus_S& HostBus() { return hostBus; }
  const KestHostBus_S& HostBus() const { return hostBus; }
  KestBattery_C& Battery() { return battery; }
  const KestBattery_C& Battery() const { return battery; }

  // Smallest spare-protection size of any protected array (UpdateConfig).
  uint64_t SmallestProtectionSize() const { return smallestProtectionSize; }
  void SetSmallestProtectionSize(uint64_t blocks) { smallestProtectionSize = blocks; }
  // Lowers the smallest protection size to blocks (any value replaces 0).
  void NoteProtectionSize(uint64_t blocks);

  // Limits of the array actions.
  uint64_t ReservedStartBlocks() const { return reservedStart; }
  void SetReservedStartBlocks(uint64_t blocks) { reservedStart = blocks; }
  uint64_t ReservedEndBlocks() const { return reservedEnd; }
  void SetReservedEndBlocks(uint64_t blocks) { reservedEnd = blocks; }
  uint32_t CountLimit() const { return countLimit; }
  void SetCountLimit(uint32_t n) { countLimit = n; }
  uint32_t SecondCountLimit() const { return secondCountLimit; }
  void SetSecondCountLimit(uint32_t n) { secondCountLimit = n; }
  uint64_t MinArraySize() const { return minArraySize; }
  void SetMinArraySize(uint64_t blocks) { minArraySize = blocks; }
  uint64_t MinSpareSize() const { return minSpareSize; }
  void SetMinSpareSize(uint64_t blocks) { minSpareSize = blocks; }
  uint32_t MaxNameLength() const { return maxNameLength; }
  void SetMaxNameLength(uint32_t n) { maxNameLength = n; }
  uint32_t MinStripe() const { return minStripe; }
  void SetMinStripe(uint32_t blocks) { minStripe = blocks; }
  uint32_t MaxStripe() const { return maxStripe; }
  void SetMaxStripe(uint32_t blocks) { maxStripe = blocks; }
  uint32_t AlignmentExponent() const { return alignmentExponent; }
  void SetAlignmentExponent(uint32_t n) { alignmentExponent = n; }
  uint32_t MaxTopArrays() const { return maxTopArrays; }
  void SetMaxTopArrays(uint32_t n) { maxTopArrays = n; }

 private:
  static constexpr uint32_t kBatteryChange = 0x80;
  static constexpr uint32_t kMaxTextBytes = 32;

  static void insertByNumber(PtrArray_TC<KestDevice_C>& list, KestDevice_C* device, uint32_t (*key)(KestDevice_C*));
  void forgetDiskset(KestDiskset_C* diskset);

  uint32_t flags = kInitialFlags;
  uint32_t family = kContainer;
  PtrArray_TC<KestChannel_C> channels{16, 16};
  PtrArray_TC<KestDevice_C> logDevices{32, 32};
  PtrArray_TC<KestDevice_C> topArrays{32, 32};
  PtrArray_TC<KestDevice_C> secArrays{32, 32};
  PtrArray_TC<KestDiskset_C> disksets{0, 4};
  PtrArray_TC<KestRaidCapability_S> raidCapabilities{0, 4};
  KestSystem_C* system_P;
  uint32_t controllerNum = 0;
  char texts[kTexts][kMaxTextBytes] = {};
  bool vendorSet = false;
  uint64_t secondSize = 0;
  uint64_t memorySize = 0;
  uint32_t location = kUnknownLocation;
  uint32_t reportedCount = 0;
  uint32_t processorType = 0;
  uint32_t processorSpeed = 0;
  KestHostBus_S hostBus;
  KestBattery_C battery{this};
  uint64_t smallestProtectionSize = 0;
  uint32_t buildCaps = kBuildNormal | kBuildClear | kBuildQuick;
  uint64_t reservedStart = 0;
  uint64_t reservedEnd = 0;
  uint32_t countLimit = 64;
  uint32_t secondCountLimit = 30;
  uint64_t minArraySize = 20480;
  uint64_t minSpareSize = 2048;
  uint32_t maxNameLength = 15;
  uint32_t minStripe = 16;
  uint32_t maxStripe = 128;
  uint32_t alignmentExponent = 7;  // granule 2^7 = 128 blocks
  uint32_t maxTopArrays = 24;
};
