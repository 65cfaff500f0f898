// Hand-built models for the page tests, made the way a back end builds
// them when a session logs in: controllers with channels and disks, arrays
// over whole disks, spares and disksets.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "kest-model.h"

namespace pagestest {

constexpr uint64_t kDiskBlocks = 72ull << 21;  // 72 GiB

// A disk on the channel, numbered after the channel's other devices.
inline KestDevice_C* AddDisk(KestChannel_C* channel, uint64_t blocks = kDiskBlocks) {
  KestDevice_C* d = channel->NewDevice(KEST_DEVICE_DISK, 0);
  d->SetSize(blocks);
  d->SetDeviceAddress(channel->Devices().NumEntries() - 1);
  return d;
}

// An array of the controller over the whole of each member.
inline KestDevice_C* AddArray(KestController_C* controller, KEST_LOGICAL_T type, uint64_t stripe,
                              std::initializer_list<KestDevice_C*> members, const char* name = "data") {
  KestDevice_C* a = controller->NewLogDevice(type, stripe, KEST_DEVICE_DISK);
  uint64_t total = 0;
  for (KestDevice_C* m : members) {
    a->NewComponent(m, 0, m->Size(), 0);
    total += m->Size();
  }
  a->SetSize(total);
  a->SetName(name);
  return a;
}

// count arrays of one disk each (the disks on a channel of their own).
inline void AddSmallArrays(KestController_C* controller, uint32_t count) {
  KestChannel_C* channel = controller->NewChannel(KEST_CHANNEL_SCSI);
  for (uint32_t i = 0; i < count; ++i) AddArray(controller, KEST_RAID0, 128, {AddDisk(channel)});
}

}  // namespace pagestest
