#include "controller.h"

#include "channel.h"
#include "device.h"
#include "diskset.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"
#include "text-field.h"


// ---- battery ----------------------------------------------------------------

void KestBattery_C::setValue(uint32_t& field, uint32_t value, uint32_t changeBit) {
  if (field != value) SetChange(changeBit);
  field = value;
}

void KestBattery_C::SetStatus(KEST_BATTERY_STATUS_T value) {
  if (status != value) SetChange(KEST_BATTERY_STATUS_CHANGE);
  status = value;
}
void KestBattery_C::SetFullCapacity(uint32_t value) {
  setValue(fullCapacity, value, KEST_BATTERY_FULL_CAPACITY_CHANGE);
}
void KestBattery_C::SetRemainingCapacity(uint32_t value) {
  setValue(remainingCapacity, value, KEST_BATTERY_REMAINING_CAPACITY_CHANGE);
}
void KestBattery_C::SetCurrentDraw(uint32_t value) { setValue(currentDraw, value, KEST_BATTERY_CURRENT_DRAW_CHANGE); }

void KestBattery_C::SetChange(uint32_t bits) {
  changeFlags |= bits;
  if (owner_P != nullptr) owner_P->SetBatteryChange();
}

// ---- controller -------------------------------------------------------------

KestController_C::KestController_C(KestSystem_C* system)
    : KestManagedObject_C(system != nullptr ? system->Manager_P() : nullptr, KEST_OBJ_CONTROLLER), system_P(system) {}

// Channels go first: a physical device's segments are deleted with it,
// while a logical device only refers to its components.
KestController_C::~KestController_C() {
  KestDeleteAll(channels);
  topArrays.RemoveAll();
  secArrays.RemoveAll();
  KestDeleteAll(logDevices);
  KestDeleteAll(disksets);
  KestDeleteAll(raidCapabilities);
}

void KestController_C::AddTaskToParent(KestTask_C* task) {
  if (system_P != nullptr) system_P->AddTask(task, true);
}

void KestController_C::RemTaskFromParent(KestTask_C* task) {
  if (system_P != nullptr) system_P->RemTask(task, true);
}

void KestController_C::ClrClusterCapable() {
  flags &= ~static_cast<uint32_t>(kClusterCapable);
  for (long i = 0; i < static_cast<long>(channels.NumEntries()); ++i) channels[i]->ClrClustered();
}

void KestController_C::SetKyrrin() {
  family = kKyrrin;
  ClrDedicatedSpares();
  secondCountLimit = 1;
}

void KestController_C::SetVentrail() {
  family = kVentrail;
  secondCountLimit = 1;
}

KestChannel_C* KestController_C::NewChannel(KEST_CHANNEL_T type) {
  auto* channel = new KestChannel_C(this, type, channels.NumEntries());
  channels.InsertBack(channel);
  return channel;
}

KestDevice_C* KestController_C::NewLogDevice(KEST_LOGICAL_T type, uint64_t stripeBlocks, KEST_DEVICE_T kind) {
  auto* device = new KestDevice_C(this, type, kind);
  device->SetStripeSize(stripeBlocks);
  logDevices.InsertBack(device);
  return device;
}

void KestController_C::DeleteLogDevice(KestDevice_C* device) {
  // 1. Its tasks leave every list above it.
  for (long i = 0; i < static_cast<long>(device->TaskList().NumEntries()); ++i) {
    device->RemTaskFromParent(device->TaskList()[i]);
  }
  // 2. Member segments on drives go; legs go with everything built for them.
  PtrArray_TC<KestSegment_C>& components = device->components;
  for (long i = 0; i < static_cast<long>(components.NumEntries()); ++i) {
    KestSegment_C* segment = components[i];
    KestDevice_C* host = segment->Host_P();
    if (host->IsLogical()) {
      DeleteLogDevice(host);  // the segment lies on the leg and goes with it
    } else {
      host->RemoveSeg(segment);
      delete segment;
    }
  }
  components.RemoveAll();
  // Segments the array's new layout was deleting lie on drives too.
  for (long i = 0; i < static_cast<long>(device->deletedSegments.NumEntries()); ++i) {
    KestSegment_C* segment = device->deletedSegments[i];
    segment->Host_P()->RemoveSeg(segment);
    delete segment;
  }
  device->deletedSegments.RemoveAll();
  // 3. Out of the controller's lists.
  KestRemoveById(logDevices, device->ObjectId());
  KestRemoveById(topArrays, device->ObjectId());
  KestRemoveById(secArrays, device->ObjectId());
  // 4. A spare that served only this array is an ordinary drive again.
  for (long i = 0; i < static_cast<long>(device->spareRelation.NumEntries()); ++i) {
    KestDevice_C* spare = device->spareRelation[i];
    KestRemoveById(spare->spareRelation, device->ObjectId());
    if (spare->spareRelation.IsEmpty()) spare->ClrGlobalSpare();
  }
  device->forgetProtection();
  // 5.
  delete device;
}

void KestController_C::insertByNumber(PtrArray_TC<KestDevice_C>& list, KestDevice_C* device,
                                      uint32_t (*key)(KestDevice_C*)) {
  const uint32_t number = key(device);
  long at = static_cast<long>(list.NumEntries());
  for (long i = 0; i < at; ++i) {
    if (key(list[i]) > number) {
      at = i;
      break;
    }
  }
  list.Insert(at, device);
}

void KestController_C::InsertTopArray(KestDevice_C* device) {
  insertByNumber(topArrays, device, [](KestDevice_C* d) { return d->LogicalNum(); });
}

// Legs are ordered by the number of the array they belong to.
void KestController_C::InsertSecArray(KestDevice_C* device) {
  insertByNumber(secArrays, device, [](KestDevice_C* d) {
    KestDevice_C* user = d->Segments().IsEmpty() ? nullptr : d->Segments()[0]->User_P();
    return user != nullptr ? user->LogicalNum() : 0u;
  });
}

void KestController_C::ClearArrayLists() {
  topArrays.RemoveAll();
  secArrays.RemoveAll();
}

KestDevice_C* KestController_C::GetLogDevice(unsigned long objectId) const {
  long at = KestIndexById(logDevices, static_cast<uint32_t>(objectId));
  if (at < 0 || logDevices[at]->ObjectType() != KEST_OBJ_LOGICAL) return nullptr;
  return logDevices[at];
}

KestDevice_C* KestController_C::GetPhyDevice(unsigned long objectId) const {
  for (long c = 0; c < static_cast<long>(channels.NumEntries()); ++c) {
    const PtrArray_TC<KestDevice_C>& devices = channels[c]->Devices();
    long at = KestIndexById(devices, static_cast<uint32_t>(objectId));
    if (at >= 0) return devices[at]->ObjectType() == KEST_OBJ_PHYSICAL ? devices[at] : nullptr;
  }
  return nullptr;
}

KestSegment_C* KestController_C::GetPhySegment(unsigned long objectId) const {
  for (long c = 0; c < static_cast<long>(channels.NumEntries()); ++c) {
    const PtrArray_TC<KestDevice_C>& devices = channels[c]->Devices();
    for (long d = 0; d < static_cast<long>(devices.NumEntries()); ++d) {
      long at = KestIndexById(devices[d]->Segments(), static_cast<uint32_t>(objectId));
      if (at >= 0) return devices[d]->Segments()[at];
    }
  }
  return nullptr;
}

KestDiskset_C* KestController_C::NewDiskset(const char* name, bool owned) {
  KestDiskset_C* diskset = GetDiskset(name);
  if (diskset != nullptr) return diskset;
  diskset = new KestDiskset_C(this, name, owned);
  disksets.InsertBack(diskset);
  return diskset;
}

KestDiskset_C* KestController_C::GetDiskset(const char* name) const {
  for (long i = 0; i < static_cast<long>(disksets.NumEntries()); ++i) {
    if (KestTextEquals(disksets[i]->Name_P(), KestDiskset_C::kNameBytes, name)) return disksets[i];
  }
  return nullptr;
}

// A device may name the diskset without being listed in it (SetDiskset), so
// every device of the controller is checked, not only the listed ones.
void KestController_C::forgetDiskset(KestDiskset_C* diskset) {
  auto clear = [diskset](KestDevice_C* device) {
    if (device->Diskset_P() == diskset) device->SetDiskset_P(nullptr);
  };
  for (long c = 0; c < static_cast<long>(channels.NumEntries()); ++c) {
    const PtrArray_TC<KestDevice_C>& devices = channels[c]->Devices();
    for (long d = 0; d < static_cast<long>(devices.NumEntries()); ++d) clear(devices[d]);
  }
  for (long i = 0; i < static_cast<long>(logDevices.NumEntries()); ++i) clear(logDevices[i]);
  for (long i = 0; i < static_cast<long>(diskset->Devices().NumEntries()); ++i) clear(diskset->Devices()[i]);
}

void KestController_C::DelDiskset(KestDiskset_C* diskset) {
  if (diskset == nullptr) return;
  long at = KestIndexById(disksets, diskset->ObjectId());
  if (at < 0) return;
  forgetDiskset(disksets[at]);
  delete disksets[at];
  disksets.Remove(at);
}

void KestController_C::SetRaidCapability(KEST_LOGICAL_T level, uint32_t firstCount, uint32_t secondCount) {
  if (level == KEST_LOGICAL_NONE) return;
  KestRaidCapability_S* record = GetRaidCapability(level);
  if (record == nullptr) {
    record = new KestRaidCapability_S;
    record->raidLevel = level;
    raidCapabilities.InsertBack(record);
  }
  record->firstCount = firstCount;
  record->secondCount = secondCount;
}

KestRaidCapability_S* KestController_C::GetRaidCapability(KEST_LOGICAL_T level) const {
  for (long i = 0; i < static_cast<long>(raidCapabilities.NumEntries()); ++i) {
    if (raidCapabilities[i]->raidLevel == level) return raidCapabilities[i];
  }
  return nullptr;
}

const char* KestController_C::Text_P(Text which) const { return which < kTexts ? texts[which] : ""; }

void KestController_C::SetText(Text which, const char* text) {
  if (which >= kTexts) return;
  KestCopyText(texts[which], kTextBytes[which], text);
  if (which == kVendorText) vendorSet = texts[which][0] != 0;
}

const char* KestController_C::Version_P(uint32_t index) const {
  return index < kVersionTexts ? texts[kVersion1Text + index] : nullptr;
}

void KestController_C::NoteProtectionSize(uint64_t blocks) {
  if (smallestProtectionSize == 0 || smallestProtectionSize > blocks) smallestProtectionSize = blocks;
}
