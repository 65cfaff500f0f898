// KestDevEnclosure_C: what an enclosure processor exposes, its temperature
// sensors, fans, power supplies and drive slots, each with a current and a
// previous state so that a change is shown once. The handler fills and
// refreshes them; SyncStatus turns them into warning flags on the enclosure
// and change flags and a status on the device that exposes it.
#pragma once

#include <cstdint>

#include "kest-types.h"
#include "ptr-array.h"

class KestDevEnclosure_C;
class KestDevice_C;

class KestTempSensor_C {
 public:
  KestTempSensor_C(KestDevEnclosure_C* enclosure, uint32_t index, int temperature, KEST_TEMP_SENSOR_STATUS status)
      : prevTemp(temperature), prevStatus(status), currentTemp(temperature), status(status), index(index),
        enclosure_P(enclosure) {}

  int CurrentTemp() const { return currentTemp; }
  int PrevTemp() const { return prevTemp; }
  void SetTemp(int temperature) { currentTemp = temperature; }
  KEST_TEMP_SENSOR_STATUS Status() const { return status; }
  KEST_TEMP_SENSOR_STATUS PrevStatus() const { return prevStatus; }
  void SetStatus(KEST_TEMP_SENSOR_STATUS value) { status = value; }
  void SetNormal() { status = KEST_TEMP_NORMAL; }
  void SetWarning() { status = KEST_TEMP_WARNING; }
  void SetCritical() { status = KEST_TEMP_CRITICAL; }
  bool IsNormal() const { return status == KEST_TEMP_NORMAL; }
  bool IsWarning() const { return status == KEST_TEMP_WARNING; }
  bool IsCritical() const { return status == KEST_TEMP_CRITICAL; }
  bool IsStatusChange() const { return status != prevStatus; }
  bool IsTempChange() const { return currentTemp != prevTemp; }
  void ClrStatusChange() { prevStatus = status; }
  void ClrTempChange() { prevTemp = currentTemp; }
  uint32_t Index() const { return index; }
  KestDevEnclosure_C* Enclosure_P() const { return enclosure_P; }

 private:
  int prevTemp;
  KEST_TEMP_SENSOR_STATUS prevStatus;
  int currentTemp;
  KEST_TEMP_SENSOR_STATUS status;
  uint32_t index;
  KestDevEnclosure_C* enclosure_P;
};

class KestFan_C {
 public:
  KestFan_C(KestDevEnclosure_C* enclosure, uint32_t index, KEST_FAN_STATUS status)
      : prevStatus(status), status(status), index(index), enclosure_P(enclosure) {}

  KEST_FAN_STATUS Status() const { return status; }
  KEST_FAN_STATUS PrevStatus() const { return prevStatus; }
  void SetStatus(KEST_FAN_STATUS value) { status = value; }
  void SetOperational() { status = KEST_FAN_OPERATIONAL; }
  void SetMalfunction() { status = KEST_FAN_MALFUNCTION; }
  void SetNotInstalled() { status = KEST_FAN_NOT_INSTALLED; }
  void SetUnknown() { status = KEST_FAN_UNKNOWN; }
  bool IsOperational() const { return status == KEST_FAN_OPERATIONAL; }
  bool IsMalfunction() const { return status == KEST_FAN_MALFUNCTION; }
  bool IsNotInstalled() const { return status == KEST_FAN_NOT_INSTALLED; }
  bool IsUnknown() const { return status == KEST_FAN_UNKNOWN; }
  bool IsStatusChange() const { return status != prevStatus; }
  void ClrStatusChange() { prevStatus = status; }
  uint32_t Index() const { return index; }
  KestDevEnclosure_C* Enclosure_P() const { return enclosure_P; }

 private:
  KEST_FAN_STATUS prevStatus;
  KEST_FAN_STATUS status;
  uint32_t index;
  KestDevEnclosure_C* enclosure_P;
};

class KestPowerSupply_C {
 public:
  KestPowerSupply_C(KestDevEnclosure_C* enclosure, uint32_t index, KEST_PSU_STATUS status)
      : prevStatus(status), status(status), index(index), enclosure_P(enclosure) {}

  KEST_PSU_STATUS Status() const { return status; }
  KEST_PSU_STATUS PrevStatus() const { return prevStatus; }
  void SetStatus(KEST_PSU_STATUS value) { status = value; }
  void SetOperationalOn() { status = KEST_PSU_OPERATIONAL_ON; }
  void SetOperationalOff() { status = KEST_PSU_OPERATIONAL_OFF; }
  void SetMalfunctionOn() { status = KEST_PSU_MALFUNCTION_ON; }
  void SetMalfunctionOff() { status = KEST_PSU_MALFUNCTION_OFF; }
  void SetNotInstalled() { status = KEST_PSU_NOT_INSTALLED; }
  void SetUnknown() { status = KEST_PSU_UNKNOWN; }
  bool IsOperationalOn() const { return status == KEST_PSU_OPERATIONAL_ON; }
  bool IsMalfunctionOn() const { return status == KEST_PSU_MALFUNCTION_ON; }
  bool IsMalfunctionOff() const { return status == KEST_PSU_MALFUNCTION_OFF; }
  bool IsStatusChange() const { return status != prevStatus; }
  void ClrStatusChange() { prevStatus = status; }
  uint32_t Index() const { return index; }
  KestDevEnclosure_C* Enclosure_P() const { return enclosure_P; }

 private:
  KEST_PSU_STATUS prevStatus;
  KEST_PSU_STATUS status;
  uint32_t index;
  KestDevEnclosure_C* enclosure_P;
};

class KestEnclosureSlot_C {
 public:
  enum FlagBits : uint32_t {
    kDeviceInserted = 0x1,
    kNotReady = 0x2,     // not ready for insertion or removal
    kNotPrepared = 0x4,  // not prepared for operation
  };
  static constexpr uint32_t kNoSlotId = 0xFFFFFFFFu;

  // The slot id is the device's address, or none without a device.
  KestEnclosureSlot_C(KestDevEnclosure_C* enclosure, uint32_t index, KestDevice_C* device = nullptr);

  uint32_t Flags() const { return flags; }
  uint32_t PrevFlags() const { return prevFlags; }
  void SetDeviceInserted() { flags |= kDeviceInserted; }
  void ClrDeviceInserted() { flags &= ~static_cast<uint32_t>(kDeviceInserted); }
  bool IsDeviceInserted() const { return (flags & kDeviceInserted) != 0; }
  void SetReadyForInsertOrRemoval() { flags &= ~static_cast<uint32_t>(kNotReady); }
  void ClrReadyForInsertOrRemoval() { flags |= kNotReady; }
  bool IsReadyForInsertOrRemoval() const { return (flags & kNotReady) == 0; }
  void SetPreparedForOperation() { flags &= ~static_cast<uint32_t>(kNotPrepared); }
  void ClrPreparedForOperation() { flags |= kNotPrepared; }
  bool IsPreparedForOperation() const { return (flags & kNotPrepared) == 0; }
  bool IsStatusChange() const { return flags != prevFlags; }
  bool IsDeviceInsertedChange() const { return ((flags ^ prevFlags) & kDeviceInserted) != 0; }
  bool IsPreparedForOperationChange() const { return ((flags ^ prevFlags) & kNotPrepared) != 0; }
  void ClrStatusChange() { prevFlags = flags; }

  uint32_t Index() const { return index; }
  KestDevEnclosure_C* Enclosure_P() const { return enclosure_P; }
  KestDevice_C* Device_P() const { return device_P; }
  void SetDevice(KestDevice_C* device) { device_P = device; }
  uint32_t SlotId() const { return slotId; }
  void SetSlotId(uint32_t id) { slotId = id; }

 private:
  uint32_t prevFlags = 0;
  uint32_t flags = 0;
  uint32_t index;
  KestDevEnclosure_C* enclosure_P;
  KestDevice_C* device_P;
  uint32_t slotId;
};

class KestDevEnclosure_C {
 public:
  enum FlagBits : uint32_t {
    kHasSpeaker = 0x1,
    kTempWarning = 0x2,
    kFanWarning = 0x4,
    kFanMalfunction = 0x8,
    kPsuWarning = 0x10,
    kPsuMalfunction = 0x20,
  };
  static constexpr int kSesKind = 0x2;  // enclosure-kind bit of an SES enclosure

  KestDevEnclosure_C(KestDevice_C* owner, int kind) : kind(kind), owner_P(owner) {}
  // Deletes all slots, fans, power supplies and sensors.
  ~KestDevEnclosure_C();
  KestDevEnclosure_C(const KestDevEnclosure_C&) = delete;
  KestDevEnclosure_C& operator=(const KestDevEnclosure_C&) = delete;

  // New parts are numbered by the count of their kind.
  KestTempSensor_C* NewTempSensor(int temperature, KEST_TEMP_SENSOR_STATUS status);
  KestFan_C* NewFan(KEST_FAN_STATUS status);
  KestPowerSupply_C* NewPSU(KEST_PSU_STATUS status);
  // Replaces the slots by count empty ones.
  void AllocSlots(uint32_t count);
  // Indexes at or beyond the slot count are ignored.
  void AddDeviceToSlot(KestDevice_C* device, uint32_t slot);
  void RemoveDeviceFromSlot(uint32_t slot);
  void SetSlotId(uint32_t id, uint32_t slot);

  // The worst sensor status, 0 without sensors.
  KEST_TEMP_SENSOR_STATUS GetWorstTemp() const;
  // After each refresh: warnings, the owner's change flags and status.
  void SyncStatus();
  // Every part's change is shown.
  void ClrAllChanges();

  uint32_t Flags() const { return flags; }
  void SetHasSpeaker() { flags |= kHasSpeaker; }
  void ClrHasSpeaker() { flags &= ~static_cast<uint32_t>(kHasSpeaker); }
  bool HasSpeaker() const { return (flags & kHasSpeaker) != 0; }
  void SetTempWarning() { flags |= kTempWarning; }
  void ClrTempWarning() { flags &= ~static_cast<uint32_t>(kTempWarning); }
  bool IsTempWarning() const { return (flags & kTempWarning) != 0; }
  void SetFanWarning() { flags |= kFanWarning; }
  void ClrFanWarning() { flags &= ~static_cast<uint32_t>(kFanWarning); }
  bool IsFanWarning() const { return (flags & kFanWarning) != 0; }
  void SetFanMalfunction() { flags |= kFanWarning | kFanMalfunction; }
  void ClrFanMalfunction() { flags &= ~static_cast<uint32_t>(kFanWarning | kFanMalfunction); }
  bool IsFanMalfunction() const { return (flags & kFanMalfunction) != 0; }
  void SetPsuWarning() { flags |= kPsuWarning; }
  void ClrPsuWarning() { flags &= ~static_cast<uint32_t>(kPsuWarning); }
  bool IsPsuWarning() const { return (flags & kPsuWarning) != 0; }
  void SetPsuMalfunction() { flags |= kPsuWarning | kPsuMalfunction; }
  void ClrPsuMalfunction() { flags &= ~static_cast<uint32_t>(kPsuWarning | kPsuMalfunction); }
  bool IsPsuMalfunction() const { return (flags & kPsuMalfunction) != 0; }

  int EnclosureKind() const { return kind; }
  bool IsSES() const { return (kind & kSesKind) != 0; }
  KestDevice_C* Owner_P() const { return owner_P; }
  const PtrArray_TC<KestTempSensor_C>& TempSensors() const { return tempSensors; }
  const PtrArray_TC<KestFan_C>& Fans() const { return fans; }
  const PtrArray_TC<KestPowerSupply_C>& PowerSupplies() const { return powerSupplies; }
  const PtrArray_TC<KestEnclosureSlot_C>& Slots() const { return slots; }

 private:
  void deleteSlots();
  KestEnclosureSlot_C* slot(uint32_t index) const;
  void syncSensors(KestDevice_C* owner);
  void syncFans(KestDevice_C* owner);
  void syncPowerSupplies(KestDevice_C* owner);
  void syncSlots(KestDevice_C* owner);

  uint32_t flags = 0;
  int kind;
  KestDevice_C* owner_P;
  PtrArray_TC<KestTempSensor_C> tempSensors{16, 8};
  PtrArray_TC<KestFan_C> fans{16, 8};
  PtrArray_TC<KestPowerSupply_C> powerSupplies{8, 8};
  PtrArray_TC<KestEnclosureSlot_C> slots{48, 16};
};
