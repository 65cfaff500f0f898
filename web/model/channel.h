// KestChannel_C: one channel (bus) of a controller and the physical devices
// attached to it. A SATA or SAS device on any channel but the controller's
// first is also listed on the first channel, which the pages show as the
// controller's one serial port list.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "managed-object.h"
#include "ptr-array.h"

class KestController_C;
class KestDevice_C;

class KestChannel_C : public KestManagedObject_C {
 public:
  enum FlagBits : uint32_t { kClustered = 0x1, kIOPaused = 0x2 };
  static constexpr uint32_t kDefaultHostId = 7;

  // Bus width and the highest transfer rate follow from the type.
  KestChannel_C(KestController_C* controller, KEST_CHANNEL_T type, uint32_t number);
  // Deletes the channel's own devices.
  ~KestChannel_C() override;

  void AddTaskToParent(KestTask_C* task) override;
  void RemTaskFromParent(KestTask_C* task) override;

  // A new physical device; a non-zero enclosure kind gives it an enclosure.
  KestDevice_C* NewDevice(KEST_DEVICE_T kind, int enclosureKind);
  // Orders the devices by address and LUN; devices without an address last.
  void SortById();

  uint32_t Flags() const { return flags; }
  // Only on a cluster-capable controller.
  void SetClustered();
  void ClrClustered() { flags &= ~static_cast<uint32_t>(kClustered); }
  bool IsClustered() const { return (flags & kClustered) != 0; }
  // Paused I/O shows as status 2, resumed as 0.
  void SetIOPaused();
  void ClrIOPaused();
  bool IsIOPaused() const { return (flags & kIOPaused) != 0; }

  // Class of the type: bits 16 to 19.
  uint32_t ChannelClass() const { return (static_cast<uint32_t>(channelType) >> 16) & 0xF; }
  bool IsSerial() const { return ChannelClass() >= 2; }
  bool IsSATAorSAS() const { return ChannelClass() == 3 || ChannelClass() == 5; }

  PtrArray_TC<KestDevice_C>& Devices() { return devices; }
  const PtrArray_TC<KestDevice_C>& Devices() const { return devices; }
  const PtrArray_TC<KestDevice_C>& SerialDevices() const { return serialDevices; }
  uint32_t NumDevices() const { return devices.NumEntries() + serialDevices.NumEntries(); }

  KestController_C* Controller_P() const { return controller_P; }
  uint32_t HostId() const { return hostId; }
  void SetHostId(uint32_t id) { hostId = id; }
  KEST_CHANNEL_T ChannelType() const { return channelType; }
  uint32_t ChannelNum() const { return channelNum; }
  uint32_t BusWidth() const { return busWidth; }
  uint64_t MaxTransferRate() const { return maxTransferRate; }

 private:
  uint32_t flags = 0;
  PtrArray_TC<KestDevice_C> devices{32, 32};
  PtrArray_TC<KestDevice_C> serialDevices{0, 4};
  KestController_C* controller_P;
  uint32_t hostId = kDefaultHostId;
  KEST_CHANNEL_T channelType;
  uint32_t channelNum;
  uint32_t busWidth = 0;
  uint64_t maxTransferRate = 0;
};
