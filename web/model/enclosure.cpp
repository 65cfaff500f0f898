#include "enclosure.h"

#include "app-links.h"
#include "device.h"
#include "model-lists.h"

KestEnclosureSlot_C::KestEnclosureSlot_C(KestDevEnclosure_C* enclosure, uint32_t index, KestDevice_C* device)
    : index(index),
      enclosure_P(enclosure),
      device_P(device),
      slotId(device != nullptr ? device->DeviceAddress() : kNoSlotId) {}

KestDevEnclosure_C::~KestDevEnclosure_C() {
  deleteSlots();
  KestDeleteAll(fans);
  KestDeleteAll(powerSupplies);
  KestDeleteAll(tempSensors);
}

void KestDevEnclosure_C::deleteSlots() { KestDeleteAll(slots); }

KestTempSensor_C* KestDevEnclosure_C::NewTempSensor(int temperature, KEST_TEMP_SENSOR_STATUS status) {
  auto* sensor = new KestTempSensor_C(this, tempSensors.NumEntries(), temperature, status);
  tempSensors.InsertBack(sensor);
  return sensor;
}

KestFan_C* KestDevEnclosure_C::NewFan(KEST_FAN_STATUS status) {
  auto* fan = new KestFan_C(this, fans.NumEntries(), status);
  fans.InsertBack(fan);
  return fan;
}

KestPowerSupply_C* KestDevEnclosure_C::NewPSU(KEST_PSU_STATUS status) {
  auto* supply = new KestPowerSupply_C(this, powerSupplies.NumEntries(), status);
  powerSupplies.InsertBack(supply);
  return supply;
}

void KestDevEnclosure_C::AllocSlots(uint32_t count) {
  deleteSlots();
  for (uint32_t i = 0; i < count; ++i) slots.InsertBack(new KestEnclosureSlot_C(this, i));
}

KestEnclosureSlot_C* KestDevEnclosure_C::slot(uint32_t index) const {
  return index < slots.NumEntries() ? slots[index] : nullptr;
}

void KestDevEnclosure_C::AddDeviceToSlot(KestDevice_C* device, uint32_t index) {
  KestEnclosureSlot_C* s = slot(index);
  if (s == nullptr) return;
  s->SetDevice(device);
  s->SetDeviceInserted();
  if (device != nullptr) device->SetEnclosure_P(this);
}

void KestDevEnclosure_C::RemoveDeviceFromSlot(uint32_t index) {
  KestEnclosureSlot_C* s = slot(index);
  if (s == nullptr) return;
  s->SetDevice(nullptr);
  s->ClrDeviceInserted();
}

void KestDevEnclosure_C::SetSlotId(uint32_t id, uint32_t index) {
  KestEnclosureSlot_C* s = slot(index);
  if (s != nullptr) s->SetSlotId(id);
}

KEST_TEMP_SENSOR_STATUS KestDevEnclosure_C::GetWorstTemp() const {
  KEST_TEMP_SENSOR_STATUS worst = KEST_TEMP_NORMAL;
  for (long i = 0; i < static_cast<long>(tempSensors.NumEntries()); ++i) {
    if (tempSensors[i]->Status() > worst) worst = tempSensors[i]->Status();
  }
  return worst;
}

void KestDevEnclosure_C::syncSensors(KestDevice_C* owner) {
  for (long i = 0; i < static_cast<long>(tempSensors.NumEntries()); ++i) {
    const KestTempSensor_C* sensor = tempSensors[i];
    if (owner != nullptr && sensor->IsStatusChange()) owner->SetTempStatusChange();
    if (owner != nullptr && sensor->IsTempChange()) owner->SetTempChange();
    if (!sensor->IsNormal()) SetTempWarning();
  }
}

void KestDevEnclosure_C::syncFans(KestDevice_C* owner) {
  for (long i = 0; i < static_cast<long>(fans.NumEntries()); ++i) {
    const KestFan_C* fan = fans[i];
    if (owner != nullptr && fan->IsStatusChange()) owner->SetFanStatusChange();
    if (fan->IsMalfunction()) {
      SetFanMalfunction();
    } else if (!fan->IsOperational()) {
      SetFanWarning();  // not installed or unknown
    }
  }
  if (KestAppLinks_C::IsNotInstalledFanOK() && !IsFanMalfunction()) ClrFanWarning();
}

void KestDevEnclosure_C::syncPowerSupplies(KestDevice_C* owner) {
  uint32_t good = 0;
  for (long i = 0; i < static_cast<long>(powerSupplies.NumEntries()); ++i) {
    const KestPowerSupply_C* supply = powerSupplies[i];
    if (owner != nullptr && supply->IsStatusChange()) owner->SetPsuStatusChange();
    if (supply->IsMalfunctionOn() || supply->IsMalfunctionOff()) {
      SetPsuMalfunction();
    } else if (supply->IsOperationalOn()) {
      ++good;
    } else {
      SetPsuWarning();  // off, not installed or unknown
    }
  }
  if (KestAppLinks_C::RequireOneGoodPsu() && good > 0 && !IsPsuMalfunction()) ClrPsuWarning();
}

void KestDevEnclosure_C::syncSlots(KestDevice_C* owner) {
  for (long i = 0; i < static_cast<long>(slots.NumEntries()); ++i) {
    if (slots[i]->IsStatusChange()) {
      if (owner != nullptr) owner->SetSlotStatusChange();
      return;
    }
  }
}

void KestDevEnclosure_C::SyncStatus() {
  ClrTempWarning();
  ClrFanMalfunction();
  ClrPsuMalfunction();
  syncSensors(owner_P);
  syncFans(owner_P);
  syncPowerSupplies(owner_P);
  syncSlots(owner_P);
  if (owner_P != nullptr) {
    const bool warning = IsTempWarning() || IsFanWarning() || IsPsuWarning();
    owner_P->SetStatus(warning ? KEST_STATUS_WARNING : KEST_STATUS_OPTIMAL);
  }
}

void KestDevEnclosure_C::ClrAllChanges() {
  for (long i = 0; i < static_cast<long>(tempSensors.NumEntries()); ++i) {
    tempSensors[i]->ClrStatusChange();
    tempSensors[i]->ClrTempChange();
  }
  for (long i = 0; i < static_cast<long>(fans.NumEntries()); ++i) fans[i]->ClrStatusChange();
  for (long i = 0; i < static_cast<long>(powerSupplies.NumEntries()); ++i) powerSupplies[i]->ClrStatusChange();
  for (long i = 0; i < static_cast<long>(slots.NumEntries()); ++i) slots[i]->ClrStatusChange();
}
