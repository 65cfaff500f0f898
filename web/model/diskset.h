// KestDiskset_C: a named set of disks of a controller (the unit a cluster
// node owns). It lists the devices added to it without owning them.
#pragma once

#include <cstdint>

#include "managed-object.h"
#include "ptr-array.h"

class KestController_C;
class KestDevice_C;

class KestDiskset_C : public KestManagedObject_C {
 public:
  static constexpr uint32_t kNameBytes = 20;  // at most 19 characters
  enum FlagBits : uint32_t { kOwned = 0x1, kSpareSet = 0x2 };

  KestDiskset_C(KestController_C* controller, const char* name, bool owned);
  ~KestDiskset_C() override = default;

  // Lists the device once (by object id) and makes this its diskset.
  void AddDevice(KestDevice_C* device);
  // Unlists the device and clears its diskset.
  void RemDevice(KestDevice_C* device);

  uint32_t Flags() const { return flags; }
  void SetOwned() { flags |= kOwned; }
  void ClrOwned() { flags &= ~static_cast<uint32_t>(kOwned); }
  bool IsOwned() const { return (flags & kOwned) != 0; }
  // A set of spares: its disks may cover arrays of any diskset.
  void SetSpareSet() { flags |= kSpareSet; }
  void ClrSpareSet() { flags &= ~static_cast<uint32_t>(kSpareSet); }
  bool IsSpareSet() const { return (flags & kSpareSet) != 0; }

  const char* Name_P() const { return name; }
  const PtrArray_TC<KestDevice_C>& Devices() const { return devices; }
  KestController_C* Controller_P() const { return controller_P; }

 private:
  uint32_t flags = 0;
  PtrArray_TC<KestDevice_C> devices{0, 4};
  char name[kNameBytes];
  KestController_C* controller_P;
};
