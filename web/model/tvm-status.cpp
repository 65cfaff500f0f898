#include "tvm-status.h"

#include <cmath>
#include <string>

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "diskset.h"
#include "enclosure.h"
#include "kest-debug.h"
#include "kest-system.h"
#include "model-lists.h"
#include "segment.h"
#include "tvm-attachments.h"
#include "tvm-records.h"

namespace tvmstatus {

namespace {

constexpr KEST_TASK_T kRebuildTask = static_cast<KEST_TASK_T>(0x192);

// Disk states (u32 at 40) and the status the pages show for them. The
// service's own two states come first: its families publish a working
// drive as online and a failed one as failed, and its system summary reads
// them so (the values the other rows give them would show every healthy
// drive missing, and no spare would protect anything).
KEST_PRIMARY_STATUS DriveStatusOf(uint32_t state) {
  switch (state) {
    case deviceinfo::kStateOnline:
      return KEST_STATUS_OPTIMAL;
    case deviceinfo::kStateFailed:
    case 0: case 9: case 10: case 11: case 12: case 13:
      return KEST_STATUS_FAILED;
    case 4: case 14:
      return KEST_STATUS_MISSING;
    case 5: case 7:
      return KEST_STATUS_SMART_WARNING;
    default:  // 1, 2, 8 and unknown states
      return KEST_STATUS_OPTIMAL;
  }
}

// The array record's fields for one of the two array kinds.
struct ArrayFields {
  size_t busy, buildState, percent, health, writeCache;
  bool quickBuiltAlsoFromOptimal;  // extended arrays: build state 3 reads like 2
  bool raid1Rule;
};
constexpr ArrayFields kArrayFields = {arrayinfo::kBusy, arrayinfo::kBuildState, arrayinfo::kPercent,
                                      arrayinfo::kHealth, arrayinfo::kWriteCache, false, true};
constexpr ArrayFields kExtArrayFields = {extarrayinfo::kBusy, extarrayinfo::kBuildState, extarrayinfo::kPercent,
                                         extarrayinfo::kHealth, extarrayinfo::kWriteCache, true, false};

void ReadArray(KestDevice_C* device, const KestTvmRecord_C& r, const ArrayFields& f) {
  // No utility runs: a task still shown as running has ended.
  if (r.U8(f.busy) == 0) {
    KestForEach(device->TaskList(), [](KestTask_C* task) {
      if (task->StartTime() == 0) task->SetProgress(KestTask_C::kFinished);
    });
  }
  const KEST_PRIMARY_STATUS quick = r.U8(f.percent) != 0 ? KEST_STATUS_QUICK_BUILT : KEST_STATUS_OPTIMAL;
  switch (r.U32(f.buildState)) {
    case 0: device->SetStatus(KEST_STATUS_OFFLINE); break;
    case 1: device->SetStatus(KEST_STATUS_DEGRADED); break;
    case 2: device->SetStatus(quick); break;
    case 3: device->SetStatus(f.quickBuiltAlsoFromOptimal ? quick : KEST_STATUS_OPTIMAL); break;
    case 7: device->SetStatus(KEST_STATUS_UNINITIALIZED); break;
    default: break;
  }
  switch (r.U32(f.health)) {
    case 1: case 7: case 10: device->SetStatus(KEST_STATUS_FAILED); break;
    case 6: device->SetStatus(KEST_STATUS_MISSING); break;
    default: break;
  }
  if (f.raid1Rule && device->LogicalType() == KEST_RAID1 && device->Status() == KEST_STATUS_UNINITIALIZED) {
    const KestTask_C* active = device->GetMyActiveTask();
    if (active != nullptr && active->TaskType() == kRebuildTask) device->SetStatus(KEST_STATUS_DEGRADED);
  }
  if (device->Status() == KEST_STATUS_FAILED) device->ClrHasPartition();
  const uint32_t cache = r.U32(f.writeCache);
  if (cache >= 1 && cache <= 5) device->SetWrCacheEnabled();
  else device->ClrWrCacheEnabled();
}

// ---- enclosure parts ----

KEST_FAN_STATUS FanStatusOf(uint8_t b, const char*& text) {
  switch (b) {
    case 0: text = "OPERATIONAL"; return KEST_FAN_OPERATIONAL;
    case 1: text = "MALFUNCTIONING"; return KEST_FAN_MALFUNCTION;
    case 2: text = "NOT INSTALLED"; return KEST_FAN_NOT_INSTALLED;
    default: text = "UNKNOWN"; return KEST_FAN_UNKNOWN;
  }
}

KEST_PSU_STATUS PsuStatusOf(uint8_t b, const char*& text) {
  switch (b) {
    case 0x00: text = "OPERATIONAL AND ON"; return KEST_PSU_OPERATIONAL_ON;
    case 0x01: text = "OPERATIONAL AND OFF"; return KEST_PSU_OPERATIONAL_OFF;
    case 0x10: text = "MALFUNCTIONING AND ON"; return KEST_PSU_MALFUNCTION_ON;
    case 0x11: text = "MALFUNCTIONING AND OFF"; return KEST_PSU_MALFUNCTION_OFF;
    case 0x20: text = "NOT PRESENT"; return KEST_PSU_NOT_INSTALLED;
    default: text = "UNKNOWN"; return KEST_PSU_UNKNOWN;
  }
}

void Beyond(const char* list, const char* count, uint32_t i) {
  odebug << list << " for " << count << " has index beyond the list size (i =. " << i << ")" << std::endl;
}

// Reads the part bytes in their order; each reader gets the byte and its
// index. A byte outside the record is skipped with the debug line.
class PartWalk {
 public:
  explicit PartWalk(const KestTvmRecord_C& r) : r_(r) {}
  template <typename READ>
  void Each(uint32_t count, const char* list, const char* name, READ read) {
    for (uint32_t i = 0; i < count; ++i, ++at_) {
      if (!KestTvmRecord_C::Inside(at_, 1)) {
        Beyond(list, name, i);
        continue;
      }
      read(r_.U8(at_), i);
    }
  }
  // The next single byte, or false when it lies outside.
  bool Next(uint8_t& b) {
    const bool inside = KestTvmRecord_C::Inside(at_, 1);
    b = r_.U8(at_++);
    return inside;
  }

 private:
  const KestTvmRecord_C& r_;
  size_t at_ = tvmfield::kEncParts;
};

template <typename T>
T* PartAt(const PtrArray_TC<T>& list, uint32_t i, const char* name, const char* count) {
  if (i < list.NumEntries()) return list[i];
  Beyond(name, count, i);
  return nullptr;
}

void ReadSlotFlags(KestEnclosureSlot_C* slot, uint8_t flags, uint32_t i) {
  if ((flags & 0x2) != 0) slot->SetReadyForInsertOrRemoval();
  else slot->ClrReadyForInsertOrRemoval();
  if ((flags & 0x4) != 0) slot->SetPreparedForOperation();
  else slot->ClrPreparedForOperation();
  if ((flags & 0x1) != 0) slot->SetDeviceInserted();
  else slot->ClrDeviceInserted();
  odebug << "DEVICE SLOT " << i << ((flags & 0x2) != 0 ? " is ready, " : " is not ready, ")
         << ((flags & 0x4) != 0 ? "is activated, and " : "is not activated, and ")
         << ((flags & 0x1) != 0 ? "has a device inserted." : "has no device inserted.") << std::endl;
}

KestDevice_C* DeviceAt(const KestChannel_C* channel, uint32_t target) {
  if (channel == nullptr) return nullptr;
  for (long i = 0; i < static_cast<long>(channel->Devices().NumEntries()); ++i) {
    KestDevice_C* d = channel->Devices()[i];
    if (d->DeviceAddress() == target && !d->ExposesEnclosure()) return d;
  }
  return nullptr;
}

}  // namespace

void GetDriveStatus(KestDevice_C* device, const KestTvmRecord_C& r) {
  device->SetStatus(DriveStatusOf(r.U32(deviceinfo::kState)));
  if (device->IsSmartEnabled() && r.U32(deviceinfo::kSmartWarning) != 0) device->SetSmartWarning();
}

void GetArrayStatus(KestDevice_C* device, const KestTvmRecord_C& r) { ReadArray(device, r, kArrayFields); }

void GetExtArrayStatus(KestDevice_C* device, const KestTvmRecord_C& r) { ReadArray(device, r, kExtArrayFields); }

void GetSegmentStatus(const TVMConnection& c, KestController_C* controller, const _component_list* segment) {
  const _connection_list* owner = tvmlist::FindByChild(c.m_logConnList, segment->index);
  if (owner == nullptr) return;
  KestDevice_C* array = tvmlist::LogDeviceByIndex(controller, KestTvmParent(owner));
  if (array == nullptr) return;
  const KestTvmRecord_C r(segment->record);
  const uint32_t disk = r.U32(memberinfo::kDeviceHandle);
  const bool impacted = (r.U16(memberinfo::kSegmentBits) & 0x2) != 0;
  KestForEach(array->Components(), [&](KestSegment_C* s) {
    const KestTVMDevInfo_C* info = TVMDevInfo(s->Host_P());
    if (info == nullptr || info->physicalHandle != disk) return;
    if (impacted) s->SetImpacted();
    else s->ClrImpacted();
  });
}

void GetBatteryStatus(KestController_C* controller, uint32_t state, const KestTvmRecord_C& r) {
  KestBattery_C& battery = controller->Battery();
  switch (state) {
    case 0: battery.SetInactive(); break;
    case 1: battery.SetDepleted(); break;
    case 2: battery.SetNotInstalled(); break;
    case 3: battery.SetCharging(); break;
    case 5: battery.SetFailed(); break;
    case 6: case 7: battery.SetNotSupported(); break;
    case 8: battery.SetReconditioning(); break;
    case 9: battery.SetDisabled(); break;
    default: break;  // 4 and others leave the state
  }
  battery.SetFullCapacity(r.U32(tvmfield::kCtlrBatteryFull));
  battery.SetRemainingCapacity(r.U32(tvmfield::kCtlrBatteryLeft));
  battery.SetCurrentDraw(r.U32(tvmfield::kCtlrBatteryDraw));
  if (r.U8(tvmfield::kCtlrRecondition) != 0) battery.SetRequiresRecondition();
}

int KestFahrenheit(int celsius) { return static_cast<int>(std::lround(celsius * 9.0 / 5.0 + 32.0)); }

void ReadEnclosureParts(KestDevice_C* device, KestChannel_C* channel, const KestTvmRecord_C& r, bool create) {
  KestDevEnclosure_C* e = device->Enclosure_P();
  if (e == nullptr) return;
  const uint32_t fans = r.U8(tvmfield::kEncFans), supplies = r.U8(tvmfield::kEncSupplies);
  const uint32_t slots = r.U8(tvmfield::kEncSlots), sensors = r.U8(tvmfield::kEncSensors);
  PartWalk walk(r);

  walk.Each(fans, "fanList", "numberOfFans", [&](uint8_t b, uint32_t i) {
    const char* text = nullptr;
    const KEST_FAN_STATUS status = FanStatusOf(b, text);
    odebug << "Fan number " << i << " status is: " << text << std::endl;
    if (create) e->NewFan(status);
    else if (KestFan_C* fan = PartAt(e->Fans(), i, "fanList", "numberOfFans")) fan->SetStatus(status);
  });
  walk.Each(supplies, "psuList", "numberOfPowerSupplies", [&](uint8_t b, uint32_t i) {
    const char* text = nullptr;
    const KEST_PSU_STATUS status = PsuStatusOf(b, text);
    odebug << "Power supply number " << i << " status is: " << text << std::endl;
    if (create) e->NewPSU(status);
    else if (KestPowerSupply_C* psu = PartAt(e->PowerSupplies(), i, "psuList", "numberOfPowerSupplies"))
      psu->SetStatus(status);
  });
  if (create) e->AllocSlots(slots);
  walk.Each(slots, "slotList", "numberOfSlots", [&](uint8_t id, uint32_t i) {
    odebug << "Drive slot number " << i << "SCSI ID: " << static_cast<int>(id) << std::endl;
    if (PartAt(e->Slots(), i, "slotList", "numberOfSlots") != nullptr) e->SetSlotId(id, i);
  });
  uint8_t door = 0, speaker = 0;
  if (walk.Next(door)) {
    odebug << "Door status is: " << (door == 1 ? "DOOR LOCKED" : door == 0 ? "DOOR UNLOCKED" : "UNKNOWN")
           << std::endl;
  }
  if (walk.Next(speaker)) {
    odebug << "Speaker status is: "
           << (speaker == 1 ? "SPEAKER ON" : speaker == 0 ? "OFF OR NOT INSTALLED" : "UNKNOWN") << std::endl;
    if (speaker == 1) e->SetHasSpeaker();
    else e->ClrHasSpeaker();
  }
  walk.Each(sensors, "tempList", "numberOfTempSensors", [&](uint8_t b, uint32_t i) {
    // The service reports degrees Celsius + 10; the model and the pages
    // hold Fahrenheit.
    const int temperature = KestFahrenheit(static_cast<int>(b) - 10);
    if (create) e->NewTempSensor(temperature, KEST_TEMP_NORMAL);
    else if (KestTempSensor_C* s = PartAt(e->TempSensors(), i, "tempList", "numberOfTempSensors"))
      s->SetTemp(temperature);
  });
  uint8_t warn[2] = {0, 0};
  const bool haveWarnings = walk.Next(warn[0]) & walk.Next(warn[1]);
  for (uint32_t i = 0; haveWarnings && i < e->TempSensors().NumEntries() && i < 15; ++i) {
    const bool out = (warn[i / 8] & (1u << (i % 8))) != 0;
    KestTempSensor_C* s = e->TempSensors()[i];
    if (out) s->SetWarning();
    else s->SetNormal();
    odebug << "Temperature of temperature sensor " << i << " is: " << s->CurrentTemp()
           << (out ? " is out of range." : " is within range.") << std::endl;
  }
  if (haveWarnings) {
    const bool out = (warn[1] & 0x80) != 0;
    if (out) e->SetTempWarning();
    else e->ClrTempWarning();
    odebug << (out ? "The enclosure temperature is out of range." : "The enclosure temperature is within range.")
           << std::endl;
  }

  // Slot flags lie in the slot table the record points to.
  const size_t table = r.U32(tvmfield::kEncSlotTable);
  for (uint32_t i = 0; i < e->Slots().NumEntries(); ++i) {
    KestEnclosureSlot_C* slot = e->Slots()[i];
    const size_t at = tvmfield::kEncSlotFlags + table + tvmfield::kEncSlotStep * i;
    if (table > kTvmComponentBytes || !KestTvmRecord_C::Inside(at, 1)) {
      Beyond("slotList", "numberOfSlots", i);
      continue;
    }
    ReadSlotFlags(slot, r.U8(at), i);
    KestDevice_C* held = DeviceAt(channel, slot->SlotId());
    if (slot->Device_P() != held) {
      if (slot->Device_P() != nullptr) e->RemoveDeviceFromSlot(i);
      if (held != nullptr) e->AddDeviceToSlot(held, i);
    }
  }
}

}  // namespace tvmstatus

namespace tvmlist {

const _connection_list* Find(const _connection_list* list, uint32_t parent, uint32_t child) {
  for (const _connection_list* c = list; c != nullptr; c = c->next)
    if (KestTvmParent(c) == parent && KestTvmChild(c) == child) return c;
  return nullptr;
}

const _connection_list* FindByChild(const _connection_list* list, uint32_t child) {
  for (const _connection_list* c = list; c != nullptr; c = c->next)
    if (KestTvmChild(c) == child) return c;
  return nullptr;
}

const _connection_list* FindByParent(const _connection_list* list, uint32_t parent) {
  for (const _connection_list* c = list; c != nullptr; c = c->next)
    if (KestTvmParent(c) == parent) return c;
  return nullptr;
}

_component_list* FindComponent(_component_list* list, uint32_t index) {
  for (_component_list* n = list; n != nullptr; n = n->next)
    if (n->index == index) return n;
  return nullptr;
}

KestDevice_C* DeviceByHandle(const KestController_C* controller, uint32_t handle) {
  KestDevice_C* found = nullptr;
  ForEachDisk(controller, [&](KestDevice_C* device) {
    const KestTVMDevInfo_C* info = TVMDevInfo(device);
    if (found == nullptr && info != nullptr && info->physicalHandle == handle) found = device;
  });
  return found;
}

KestDevice_C* LogDeviceByIndex(const KestController_C* controller, uint32_t index) {
  for (long i = 0; i < static_cast<long>(controller->LogDevices().NumEntries()); ++i) {
    KestDevice_C* device = controller->LogDevices()[i];
    const KestTVMDevInfo_C* info = TVMDevInfo(device);
    if (info != nullptr && info->logicalIndex == index) return device;
  }
  return nullptr;
}

bool ControllerOfDisk(const TVMConnection& c, uint32_t diskHandle, uint32_t& controllerIndex) {
  const _connection_list* toChannel = FindByChild(c.m_physConnList, diskHandle);
  if (toChannel == nullptr) return false;
  const _connection_list* toController = FindByChild(c.m_physConnList, KestTvmParent(toChannel));
  if (toController == nullptr) return false;
  controllerIndex = KestTvmParent(toController);
  return true;
}

bool ControllerOfArray(TVMConnection& c, uint32_t arrayIndex, uint32_t& controllerIndex) {
  // An extended array's members are arrays: down one level at most.
  uint32_t parent = arrayIndex;
  for (int level = 0; level < 2; ++level) {
    const _connection_list* first = FindByParent(c.m_logConnList, parent);
    if (first == nullptr) return false;
    const _component_list* member = FindComponent(c.m_logCompList, KestTvmChild(first));
    const uint16_t type = member != nullptr ? KestTvmRecord_C(member->record).Type() : 0;
    if (type == kTvmArray || type == kTvmExtArray) {
      parent = member->index;
      continue;
    }
    if (!c.GetLogInfo(KestTvmChild(first))) return false;
    return ControllerOfDisk(c, KestTvmRecord_C(c.m_logRecord).U32(memberinfo::kDeviceHandle), controllerIndex);
  }
  return false;
}

namespace {

// Calls op on every managed object of the tree that the handler's
// operations name: controllers, channels, devices.
template <typename OP>
void ForEachObject(const KestSystem_C* system, OP op) {
  for (long i = 0; i < static_cast<long>(system->Controllers().NumEntries()); ++i) {
    KestController_C* controller = system->Controllers()[i];
    op(static_cast<KestManagedObject_C*>(controller));
    KestForEach(controller->Channels(), [&](KestChannel_C* channel) { op(channel); });
    ForEachDisk(controller, [&](KestDevice_C* device) { op(device); });
    KestForEach(controller->LogDevices(), [&](KestDevice_C* device) { op(device); });
  }
}

KestManagedObject_C* FindObject(const KestSystem_C* system, uint32_t objectId, KEST_OBJECT_T type,
                                KEST_OBJECT_T otherType) {
  KestManagedObject_C* found = nullptr;
  if (objectId == 0) return nullptr;
  ForEachObject(system, [&](KestManagedObject_C* o) {
    if (found == nullptr && o->ObjectId() == objectId && (o->ObjectType() == type || o->ObjectType() == otherType))
      found = o;
  });
  return found;
}

}  // namespace

KestController_C* FindController(const KestSystem_C* system, uint32_t objectId) {
  return static_cast<KestController_C*>(FindObject(system, objectId, KEST_OBJ_CONTROLLER, KEST_OBJ_CONTROLLER));
}

KestChannel_C* FindChannel(const KestSystem_C* system, uint32_t objectId) {
  return static_cast<KestChannel_C*>(FindObject(system, objectId, KEST_OBJ_CHANNEL, KEST_OBJ_CHANNEL));
}

KestDevice_C* FindDevice(const KestSystem_C* system, uint32_t objectId) {
  return static_cast<KestDevice_C*>(FindObject(system, objectId, KEST_OBJ_PHYSICAL, KEST_OBJ_LOGICAL));
}

KestTask_C* FindTask(const KestSystem_C* system, uint32_t taskId) { return taskId != 0 ? system->GetTask(taskId) : nullptr; }

uint32_t IdOf(const KestSystem_C* system, const KestManagedObject_C* object) {
  uint32_t id = 0;
  if (object == nullptr) return 0;
  ForEachObject(system, [&](KestManagedObject_C* o) {
    if (o == object) id = o->ObjectId();
  });
  return id;
}

void ClearTasks(KestSystem_C* system) {
  KestForEach(system->Controllers(), [](KestController_C* controller) {
    KestForEach(controller->Channels(), [](KestChannel_C* channel) {
      KestForEach(channel->Devices(), [](KestDevice_C* d) { d->DeleteAllTasks(); });
      channel->DeleteAllTasks();
    });
    KestForEach(controller->LogDevices(), [](KestDevice_C* d) { d->DeleteAllTasks(); });
    KestForEach(controller->Disksets(), [](KestDiskset_C* s) { s->DeleteAllTasks(); });
    controller->DeleteAllTasks();
  });
  system->DeleteAllTasks();
}

uint32_t IdOf(const KestSystem_C* system, const KestTask_C* task) {
  for (long i = 0; task != nullptr && i < static_cast<long>(system->TaskList().NumEntries()); ++i)
    if (system->TaskList()[i] == task) return task->TaskId();
  return 0;
}

}  // namespace tvmlist
