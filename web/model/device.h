// KestDevice_C: a physical device on a channel (type 0x7000) or a logical
// device, an array, on a controller (0x7100). Space on a device is described
// by the segments that lie on it; from them every model pass computes the
// display segments, the largest free extent, which spares protect which
// arrays and drives, the diskset and clustering of arrays and the names of
// second-level arrays (device-segments.cpp, spare-coverage.cpp). The array
// actions build planned arrays with the same operations before the handler
// creates them.
//
// Sizes, starts and counts are 64-bit numbers of 512-byte blocks.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestChannel_C;
class KestComputedSegment_C;
class KestController_C;
class KestDevEnclosure_C;
class KestDiskset_C;
class KestSegment_C;

// A 32-bit size the service reports in larger units, as a 64-bit number:
// the shift happens in 64 bits, so large values do not wrap.
inline uint64_t KestWidenShift(uint32_t value, unsigned shift) { return static_cast<uint64_t>(value) << shift; }

class KestDevice_C : public KestManagedObject_C {
 public:
  enum FlagBits : uint32_t {
    kSpare = 0x1,
    kGlobalSpare = 0x2,
    kBlinking = 0x4,
    kSmartCapable = 0x10,
    kSmartEnabled = 0x20,
    kSmartWarning = 0x40,
    kHasPartition = 0x100,
    kOnClusteredChan = 0x400,
    kWrCacheEnabled = 0x800,
  };
  // Change flags of devices and enclosures.
  enum ChangeBits : uint32_t {
    kNameChange = 0x10,
    kBlinkChange = 0x20,
    kMissingCompChange = 0x40,
    kTempChange = 0x100,
    kSlotStatusChange = 0x200,
    kTempStatusChange = 0x300,  // both of the above
    kPsuStatusChange = 0x800,
    kFanStatusChange = 0x1000,
    kCacheStatusChange = 0x2000,
  };
  // Every change except the temperature and slot bits.
  static constexpr uint32_t kEncDescriptionMask = 0xFFFFFCFF;

  static constexpr uint32_t kVendorBytes = 16;
  static constexpr uint32_t kProductBytes = 20;
  static constexpr uint32_t kRevisionBytes = 8;
  static constexpr uint32_t kNameBytes = 32;  // at most 31 characters
  static constexpr uint32_t kNoAddress = 0xFFFF;
  static constexpr uint32_t kBlockBytes = 512;
  static constexpr const char* kLogicalVendor = "VELMORA";

  // A logical device of the controller.
  KestDevice_C(KestController_C* controller, KEST_LOGICAL_T type, KEST_DEVICE_T kind);
  // A physical device on the channel.
  KestDevice_C(KestChannel_C* channel, KEST_DEVICE_T kind);
  // Deletes the segments lying on it, its display segments and an
  // enclosure it exposes.
  ~KestDevice_C() override;

  // Tasks: a physical device passes them to its channel, a logical one to
  // its controller; both to their diskset; a logical device also lists them
  // on the arrays built on it.
  void AddTaskToParent(KestTask_C* task) override;
  void RemTaskFromParent(KestTask_C* task) override;
  void SetTaskStarted() override;
  void SetTaskStopped() override;
  void SetTaskProgressChange() override;
  // The listed task with the smallest progress below 100 (the first of
  // equal ones), or null.
  KestTask_C* GetMyActiveTask() override;

  bool IsPhysical() const { return ObjectType() == KEST_OBJ_PHYSICAL; }
  bool IsLogical() const { return ObjectType() == KEST_OBJ_LOGICAL; }

  // ---- segments (device-segments.cpp) ----
  void InsertSeg(KestSegment_C* segment);
  void RemoveSeg(KestSegment_C* segment);
  // A reserved segment at the start or the end; null when count is 0 or
  // larger than the size.
  KestSegment_C* NewReservedStartSeg(uint64_t count);
  KestSegment_C* NewReservedEndSeg(uint64_t count);
  // On an array: a member segment of host used by this array.
  KestSegment_C* NewComponent(KestDevice_C* host, uint64_t start, uint64_t count, uint64_t stripe);
  // On an array: a segment of host being deleted by the array's new layout.
  KestSegment_C* NewDeletedSegment(KestDevice_C* host, uint64_t start, uint64_t count);
  // Rebuilds the display segments, the largest free extent, the used
  // segments and the usable size.
  void UpdateSegments();
  // The first unused display segment of the pool (a new one when all are
  // in use).
  KestComputedSegment_C* GetNextValidCompSeg();
  void InsertFreeSegment(uint64_t start, uint64_t count);
  void InsertUsedSegment(KestSegment_C* segment);

  // ---- protection and clustering (spare-coverage.cpp) ----
  // On a spare: assigned to array.
  void AssignSpare(KestDevice_C* array);
  void ComputeProtectionCriteria();
  // On a spare: the arrays and drives its free extents protect.
  void UpdateSpareCoverage(KestController_C* controller);
  // On a device: whether spare protects it.
  void CheckSpareCoverage(KestDevice_C* spare);
  // On a spare: lists a device its free extents protect (once).
  void NoteProtects(KestDevice_C* device);
  // On an array: whether device holds one of its members.
  bool IsComponent(const KestDevice_C* device) const;
  void UpdateClusterInfo();
  KestDiskset_C* GetMyDiskset() const;
  // On a physical device on a channel: the controller's diskset of that
  // name (made when missing).
  void SetDiskset(const char* name);
  // On a second-level array: the name of the array it is a leg of with its
  // position.
  void NameFromParent(KestDevice_C* array);
  // On a top-level array: a planned leg of the given size.
  KestDevice_C* NewSecondLevelArray(uint64_t size, uint32_t stripe);

  // ---- flags ----
  uint32_t DeviceFlags() const { return deviceFlags; }
  bool IsSpare() const { return (deviceFlags & kSpare) != 0; }
  void SetSpare() { deviceFlags |= kSpare; }
  void ClrSpare() { deviceFlags &= ~static_cast<uint32_t>(kSpare); }
  bool IsGlobalSpare() const { return (deviceFlags & kGlobalSpare) != 0; }
  void SetGlobalSpare() { deviceFlags |= kSpare | kGlobalSpare; }
  void ClrGlobalSpare() { deviceFlags &= ~static_cast<uint32_t>(kSpare | kGlobalSpare); }
  bool IsBlinking() const { return (deviceFlags & kBlinking) != 0; }
  void SetBlinking() { changeFlag(kBlinking, true, kBlinkChange); }
  void ClrBlinking() { changeFlag(kBlinking, false, kBlinkChange); }
  bool IsSmartCapable() const { return (deviceFlags & kSmartCapable) != 0; }
  void SetSmartCapable() { deviceFlags |= kSmartCapable; }
  void ClrSmartCapable() { deviceFlags &= ~static_cast<uint32_t>(kSmartCapable); }
  bool IsSmartEnabled() const { return (deviceFlags & kSmartEnabled) != 0; }
  void SetSmartEnabled() { deviceFlags |= kSmartEnabled; }
  void ClrSmartEnabled() { deviceFlags &= ~static_cast<uint32_t>(kSmartEnabled); }
  bool IsSmartWarning() const { return (deviceFlags & kSmartWarning) != 0; }
  void SetSmartWarning();
  void ClrSmartWarning();
  bool HasPartition() const { return (deviceFlags & kHasPartition) != 0; }
  void SetHasPartition() { deviceFlags |= kHasPartition; }
  void ClrHasPartition() { deviceFlags &= ~static_cast<uint32_t>(kHasPartition); }
  bool IsOnClusteredChan() const { return (deviceFlags & kOnClusteredChan) != 0; }
  void SetOnClusteredChan() { deviceFlags |= kOnClusteredChan; }
  void ClrOnClusteredChan() { deviceFlags &= ~static_cast<uint32_t>(kOnClusteredChan); }
  bool IsWrCacheEnabled() const { return (deviceFlags & kWrCacheEnabled) != 0; }
  void SetWrCacheEnabled() { changeFlag(kWrCacheEnabled, true, kCacheStatusChange); }
  void ClrWrCacheEnabled() { changeFlag(kWrCacheEnabled, false, kCacheStatusChange); }

  // ---- change flags ----
  void SetNameChange() { SetChangeFlags(kNameChange); }
  void SetBlinkChange() { SetChangeFlags(kBlinkChange); }
  void SetTempChange() { SetChangeFlags(kTempChange); }
  void SetSlotStatusChange() { SetChangeFlags(kSlotStatusChange); }
  void SetTempStatusChange() { SetChangeFlags(kTempStatusChange); }
  void SetPsuStatusChange() { SetChangeFlags(kPsuStatusChange); }
  void SetFanStatusChange() { SetChangeFlags(kFanStatusChange); }
  bool IsNameChange() const { return (ChangeFlags() & kNameChange) != 0; }
  bool IsBlinkChange() const { return (ChangeFlags() & kBlinkChange) != 0; }
  bool IsMissingCompChange() const { return (ChangeFlags() & kMissingCompChange) != 0; }
  bool IsTempChange() const { return (ChangeFlags() & kTempChange) != 0; }
  bool IsSlotStatusChange() const { return (ChangeFlags() & kSlotStatusChange) != 0; }
  bool IsTempStatusChange() const { return (ChangeFlags() & kTempStatusChange) != 0; }
  bool IsPsuStatusChange() const { return (ChangeFlags() & kPsuStatusChange) != 0; }
  bool IsFanStatusChange() const { return (ChangeFlags() & kFanStatusChange) != 0; }
  bool IsCacheStatusChange() const { return (ChangeFlags() & kCacheStatusChange) != 0; }
  bool IsEncDescriptionChange() const { return (ChangeFlags() & kEncDescriptionMask) != 0; }

  // ---- values ----
  uint64_t MaxFreeBlocks() const { return maxFreeBlocks; }
  uint32_t NumMissingComponents() const { return numMissingComponents; }
  // Always marks the change.
  void SetNumMissingComponents(uint32_t count);
  uint32_t NumUsedSegs() const { return numUsedSegs; }
  bool IsUsed() const { return numUsedSegs != 0; }
  bool IsProtected() const;

  PtrArray_TC<KestSegment_C>& Segments() { return segments; }
  const PtrArray_TC<KestSegment_C>& Segments() const { return segments; }
  const PtrArray_TC<KestSegment_C>& Components() const { return components; }
  // For an array its assigned spares; for a spare the arrays it serves.
  PtrArray_TC<KestDevice_C>& SpareRelation() { return spareRelation; }
  const PtrArray_TC<KestDevice_C>& SpareRelation() const { return spareRelation; }
  // On a spare: the devices its free extents protect.
  const PtrArray_TC<KestDevice_C>& ProtectingSpares() const { return protectingSpares; }
  // The free display segments of spares that protect this device.
  PtrArray_TC<KestComputedSegment_C>& Protection() { return protection; }
  const PtrArray_TC<KestComputedSegment_C>& Protection() const { return protection; }
  const PtrArray_TC<KestComputedSegment_C>& DisplaySegments() const { return displaySegments; }
  const PtrArray_TC<KestSegment_C>& DeletedSegments() const { return deletedSegments; }

  KestChannel_C* Channel_P() const { return channel_P; }
  // The controller of a logical device, or the channel's for a physical one.
  KestController_C* Controller_P() const;
  KestDiskset_C* Diskset_P() const { return diskset_P; }
  void SetDiskset_P(KestDiskset_C* diskset) { diskset_P = diskset; }

  // The enclosure the device exposes (owned) or, for a drive in an
  // enclosure slot, the enclosure holding it.
  int EnclosureKind() const { return enclosureKind; }
  bool ExposesEnclosure() const { return enclosureKind != 0; }
  KestDevEnclosure_C* Enclosure_P() const { return enclosure_P; }
  void SetEnclosure_P(KestDevEnclosure_C* enclosure) { enclosure_P = enclosure; }
  // Gives the device an enclosure of that kind (replacing one it owned).
  void ExposeEnclosure(int kind);

  KEST_DEVICE_T DeviceKind() const { return deviceKind; }
  uint32_t TypeQualifier() const { return 0; }
  KEST_MEDIA_T MediaKind() const { return mediaKind; }
  void SetMediaKind(KEST_MEDIA_T kind) { mediaKind = kind; }
  KEST_LOGICAL_T LogicalType() const { return logicalType; }
  // Also sets the product text of a logical device.
  void SetLogicalType(KEST_LOGICAL_T type);

  const char* Vendor_P() const { return vendor; }
  const char* Product_P() const { return product; }
  const char* Revision_P() const { return revision; }
  void SetVendor(const char* text);
  void SetProduct(const char* text);
  void SetRevision(const char* text);
  const char* Name_P() const { return name; }
  void SetName(const char* text);

  uint64_t Size() const { return size; }
  void SetSize(uint64_t blocks) { size = blocks; }
  uint64_t UsableSize() const { return usableSize; }
  void SetUsableSize(uint64_t blocks) { usableSize = blocks; }
  uint32_t BlockSize() const { return blockSize; }
  void SetBlockSize(uint32_t bytes) { blockSize = bytes; }
  // Bytes per second.
  uint64_t TransferRate() const { return transferRate; }
  void SetTransferRate(uint64_t bytesPerSecond) { transferRate = bytesPerSecond; }
  uint32_t LogicalNum() const { return logicalNum; }
  void SetLogicalNum(uint32_t number) { logicalNum = number; }
  uint64_t StripeSize() const { return stripeSize; }
  void SetStripeSize(uint64_t blocks) { stripeSize = blocks; }
  uint64_t ProtectionSize() const { return protectionSize; }
  void SetProtectionSize(uint64_t blocks) { protectionSize = blocks; }

  KEST_READ_CACHE ReadCache() const { return readCache; }
  void ReadCacheOn() { readCache = KEST_READ_CACHE_ON; }
  void ReadCacheOff() { readCache = KEST_READ_CACHE_OFF; }
  bool IsReadCacheOn() const { return readCache == KEST_READ_CACHE_ON; }
  KEST_WRITE_CACHE WriteCache() const { return writeCache; }
  void WriteCacheOff() { writeCache = KEST_WRITE_CACHE_OFF; }
  void WriteCacheOn() { writeCache = KEST_WRITE_CACHE_ON; }
  void WriteCacheOnBattery() { writeCache = KEST_WRITE_CACHE_ON_BATTERY; }
  bool IsWriteCacheOn() const { return writeCache == KEST_WRITE_CACHE_ON; }
  bool IsWriteCacheOnBattery() const { return writeCache == KEST_WRITE_CACHE_ON_BATTERY; }

  enum BuildMethods : uint32_t { kBuildNormal = 1, kBuildClear = 2, kBuildQuick = 4 };
  uint32_t BuildMethod() const { return buildMethod; }
  void BuildMethodNormal() { buildMethod = kBuildNormal; }
  void BuildMethodClear() { buildMethod = kBuildClear; }
  void BuildMethodQuick() { buildMethod = kBuildQuick; }
  KEST_TASK_PRIORITY BuildPriority() const { return buildPriority; }
  void BuildPriorityLow() { buildPriority = KEST_PRIORITY_LOW; }
  void BuildPriorityMedium() { buildPriority = KEST_PRIORITY_MEDIUM; }
  void BuildPriorityHigh() { buildPriority = KEST_PRIORITY_HIGH; }

  // ---- a planned change of layout (the modify action, the handler) ----
  // The RAID level the array is to become (0: none), its new stripe
  // (blocks), the member segments it is to have and those it gives up.
  // The lists refer to segments their hosts own.
  KEST_LOGICAL_T NewRaidType() const { return newRaidType; }
  void SetNewRaidType(KEST_LOGICAL_T type) { newRaidType = type; }
  uint64_t NewStripe() const { return newStripe; }
  void SetNewStripe(uint64_t blocks) { newStripe = blocks; }
  PtrArray_TC<KestSegment_C>& NewMembers() { return newMembers; }
  const PtrArray_TC<KestSegment_C>& NewMembers() const { return newMembers; }
  PtrArray_TC<KestSegment_C>& RemovedMembers() { return removedMembers; }
  const PtrArray_TC<KestSegment_C>& RemovedMembers() const { return removedMembers; }

  // SCSI target id (0xFFFF until set) and LUN.
  uint32_t DeviceAddress() const { return deviceAddress; }
  void SetDeviceAddress(uint32_t address) { deviceAddress = address; }
  uint32_t Lun() const { return lun; }
  void SetLun(uint32_t value) { lun = value; }

 private:
  friend class KestController_C;  // DeleteLogDevice unlinks what points at a deleted array

  void changeFlag(uint32_t bit, bool on, uint32_t changeBit);
  void forEachTaskParent(void (KestManagedObject_C::*listing)(KestTask_C*, bool), KestTask_C* task);
  // Calls op on every array that uses a segment lying on this device.
  template <typename OP>
  void forEachUsingArray(OP op);
  void walkDiskset(KestDiskset_C*& found, bool& decided) const;
  bool hasUnclusteredMember() const;
  double shareOf(uint64_t count, uint64_t whole) const;
  // Unlists this device from the spares and display segments that protect
  // it, before it is deleted.
  void forgetProtection();

  uint32_t deviceFlags;
  uint64_t maxFreeBlocks = 0;
  uint32_t numMissingComponents = 0;
  uint32_t numUsedSegs = 0;
  PtrArray_TC<KestSegment_C> segments;
  PtrArray_TC<KestSegment_C> components{0, 4};
  PtrArray_TC<KestDevice_C> spareRelation{0, 4};
  PtrArray_TC<KestDevice_C> protectingSpares{0, 4};
  PtrArray_TC<KestComputedSegment_C> protection{0, 4};
  PtrArray_TC<KestComputedSegment_C> displaySegments{0, 4};
  PtrArray_TC<KestSegment_C> deletedSegments{0, 16};
  KestChannel_C* channel_P = nullptr;
  KestController_C* controller_P = nullptr;
  KestDiskset_C* diskset_P = nullptr;
  int enclosureKind = 0;
  KestDevEnclosure_C* enclosure_P = nullptr;
  // The enclosure this device exposes. Kept apart from enclosure_P so that
  // deleting the device never has to look at an enclosure of another device,
  // which may be gone already.
  KestDevEnclosure_C* ownEnclosure_P = nullptr;
  KEST_DEVICE_T deviceKind;
  KEST_MEDIA_T mediaKind = KEST_MEDIA_FIXED;
  KEST_LOGICAL_T logicalType = KEST_LOGICAL_NONE;
  char vendor[kVendorBytes] = {};
  char product[kProductBytes] = {};
  char revision[kRevisionBytes] = {};
  uint64_t size = 0;
  uint64_t usableSize = 0;
  uint32_t blockSize = kBlockBytes;
  uint64_t transferRate = 0;
  uint32_t logicalNum = 0;
  uint64_t stripeSize = 0;
  uint64_t protectionSize = 0;
  char name[kNameBytes] = {};
  KEST_READ_CACHE readCache = KEST_READ_CACHE_ON;
  KEST_WRITE_CACHE writeCache = KEST_WRITE_CACHE_OFF;
  uint32_t buildMethod = kBuildNormal;
  KEST_TASK_PRIORITY buildPriority = KEST_PRIORITY_LOW;
  uint32_t deviceAddress = kNoAddress;
  uint32_t lun = 0;
  KEST_LOGICAL_T newRaidType = KEST_LOGICAL_NONE;
  uint64_t newStripe = 0;
  PtrArray_TC<KestSegment_C> newMembers{0, 4};
  PtrArray_TC<KestSegment_C> removedMembers{0, 4};
};
