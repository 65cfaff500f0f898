// The status updates of the data frame: one hidden field per change of the
// session's model since the last poll, which the data frame's script puts
// into the navigation tree, the main view and the open property tab
// without reloading them. Each change is reported once: the object's change
// flags are cleared as it is reported.
#include "channel.h"
#include "controller.h"
#include "detail-mgr.h"
#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "images.h"
#include "intra-process-mutex.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "kest.h"
#include "segment.h"

namespace {

using VStream_NS::attrtext;

// Tab sets of the detail pane whose fields the updates refresh.
constexpr uint32_t kDriveTabs = 5;
constexpr uint32_t kLogicalTabs = 7;
constexpr uint32_t kControllerTabs = 9;
constexpr uint32_t kEnclosureTabs = 10;
constexpr uint32_t kTaskTabs = 12;

constexpr unsigned kYes = 227;
constexpr unsigned kNo = 226;
constexpr unsigned kWriteCacheActive = 747;
constexpr unsigned kWriteCacheInactive = 748;

bool exposesEnclosure(const KestManagedObject_C* object) {
  if (object->ObjectType() != KEST_OBJ_PHYSICAL) return false;
  const KestDevice_C* device = static_cast<const KestDevice_C*>(object);
  return device->ExposesEnclosure() && device->Enclosure_P() != nullptr;
}

}  // namespace

void KestFullContent_C::RtnImageSrc(VStream_C& s, const KestImage_C* image) {
  s << streamProperties.PageName_P() << "/images/" << (image != nullptr && image->FileName_P() != nullptr ? image->FileName_P() : "");
}

// A record built in the record stream, written as the value of a hidden
// field: escaped once more for the attribute, since the record is markup.
void KestFullContent_C::RtnStatusRecord(VStream_C& s, VStream_C& record, bool enclosure) {
  record.Terminate();
  s << Markup_NS::sp(indent);
  if (enclosure) {
    s << "<input type='hidden' value='" << attrtext(record.Buffer_P()) << "'>";
  } else {
    s << HtmlMarkup_NS::inputHidden << HtmlMarkup_NS::value(attrtext(record.Buffer_P())) << Markup_NS::nl;
  }
  record.Discard();
}

void KestFullContent_C::UpdateStatus(VStream_C& s) {
  // 1. The model's statuses, refreshed from the service.
  system_P->UpdateStatus();
  MutexGrabber_C model(system_P->ModelLock());
  VStream_C record(kScratchBytes);
  PrepareStream(record);
  // 2. Every changed object once.
  const PtrArray_TC<KestManagedObject_C>& objects = manager_P->Objects();
  for (long i = 0; i < long(objects.NumEntries()); ++i) {
    KestManagedObject_C* object = objects[i];
    const bool enclosure = exposesEnclosure(object);
    if (enclosure) static_cast<KestDevice_C*>(object)->Enclosure_P()->SyncStatus();
    if (!object->IsStatusChange()) continue;
    if (object->ObjectType() == KEST_OBJ_SEGMENT) {
      RtnSegmentRecord(s, record, static_cast<KestSegment_C*>(object));
    } else {
      RtnObjectRecords(s, record, object);
      RtnDetailRecords(s, record, object);
    }
    if (object->ObjectType() == KEST_OBJ_CONTROLLER) static_cast<KestController_C*>(object)->Battery().ClrChange();
    object->ClrStatusChange();
    if (enclosure) static_cast<KestDevice_C*>(object)->Enclosure_P()->ClrAllChanges();
  }
  // 3. A configuration change, told once: the script reloads the view.
  KestSysConfigMgr_C& request = system_P->ConfigMgr();
  if (request.IsConfigChanged() && !request.IsChangeNotifySent()) {
    request.SetChangeNotifySent();
    record << "configchg";
    RtnStatusRecord(s, record, false);
  }
  // 4. The progress of the tasks the pane shows.
  KestDetailMgr_C& detail = session_P->DetailMgr();
  if (detail.LastTabSetNum() != kTaskTabs) return;
  KestManagedObject_C* shown = detail.LastObjectId() != 0 ? manager_P->GetObject(detail.LastObjectId()) : nullptr;
  if (shown == nullptr) shown = system_P;
  PtrArray_TC<KestTask_C>& tasks = shown->TaskList();
  for (long i = 0; i < long(tasks.NumEntries()); ++i) {
    KestTask_C* task = tasks[i];
    if (!task->IsProgressChange()) continue;
    record << "propfield^tstat" << (unsigned long)task->TaskId() << '^';
    RtnTaskProgress(record, task);
    RtnStatusRecord(s, record, false);
    task->ClrProgressChange();
  }
}

void KestFullContent_C::RtnSegmentRecord(VStream_C& s, VStream_C& record, KestSegment_C* segment) {
  const bool impacted = segment->IsImpacted();
  record << "status^segobj^i" << (unsigned long)segment->ObjectId();
  for (const KestImage_C* image :
       {impacted ? &imgCylImpactedLeft : &imgCylNotAvailableLeft, impacted ? &imgCylISelImpactedLeft : &imgCylISelLeft,
        impacted ? &imgCylSelImpactedLeft : &imgCylSelLeft}) {
    record << '^';
    RtnImageSrc(record, image);
  }
  if (segment->DisplaySeg_P() != nullptr) {
    record << '^';
    RtnVisSegDescription(record, segment->DisplaySeg_P());
  }
  RtnStatusRecord(s, record, false);
}

void KestFullContent_C::RtnObjectRecords(VStream_C& s, VStream_C& record, KestManagedObject_C* object) {
  const unsigned long id = object->ObjectId();
  const bool statusChange = object->Status() != object->PrevStatus();
  const bool taskChange = object->IsTaskStarted() || object->IsTaskStopped();
  const KestDevice_C* device = object->ObjectType() == KEST_OBJ_PHYSICAL || object->ObjectType() == KEST_OBJ_LOGICAL
                                   ? static_cast<const KestDevice_C*>(object)
                                   : nullptr;
  // The description; a device that exposes an enclosure changes many
  // flags that do not touch it.
  if (!exposesEnclosure(object) || statusChange || device->IsEncDescriptionChange() ||
      device->IsMissingCompChange()) {
    record << "status^description^i" << id << '^';
    RtnObjDescription(record, object);
    RtnStatusRecord(s, record, false);
  }
  if (statusChange || taskChange) {
    record << "status^statusicon^i" << id << '^';
    RtnImageSrc(record, &GetObjPrimaryStatusImg(object));
    RtnStatusRecord(s, record, false);
  }
  if (taskChange) {
    record << "status^taskicon^i" << id << '^';
    RtnImageSrc(record, &GetObjActiveTaskImg(object));
    RtnStatusRecord(s, record, false);
    record << "status^" << (object->GetMyActiveTask() != nullptr ? "taskstart" : "taskstop") << "^i" << id << '^';
    RtnStatusRecord(s, record, false);
  }
  const bool logicalTask = object->ObjectType() == KEST_OBJ_LOGICAL && taskChange;
  const bool blink = object->ObjectType() == KEST_OBJ_PHYSICAL && device->IsBlinkChange();
  if (logicalTask || blink) {
    record << "status^mainicon^i" << id << '^';
    RtnImageSrc(record, &GetObjMainImg(object));
    RtnStatusRecord(s, record, false);
  }
}

void KestFullContent_C::RtnDetailRecords(VStream_C& s, VStream_C& record, KestManagedObject_C* object) {
  KestDetailMgr_C& detail = session_P->DetailMgr();
  if (detail.LastObjectId() == 0 || detail.LastObjectId() != object->ObjectId()) return;
  const unsigned long id = object->ObjectId();
  switch (detail.LastTabSetNum()) {
    case kDriveTabs:
      if (object->ObjectType() != KEST_OBJ_PHYSICAL) return;
      record << "propfield^phyStatus" << id << '^';
      RtnPropertyPageStatus(record, static_cast<KestDevice_C*>(object));
      RtnStatusRecord(s, record, false);
      // The SMART tab shows the warning state in this field.
      record << "propfield^smart" << id << '^'
             << ResourceID_C(static_cast<KestDevice_C*>(object)->IsSmartWarning() ? kYes : kNo);
      RtnStatusRecord(s, record, false);
      return;
    case kEnclosureTabs:
      if (exposesEnclosure(object)) RtnEnclosureRecords(s, record, static_cast<KestDevice_C*>(object));
      return;
    case kLogicalTabs: {
      if (object->ObjectType() != KEST_OBJ_LOGICAL) return;
      KestDevice_C* device = static_cast<KestDevice_C*>(object);
      record << "propfield^logStatus" << id << '^';
      RtnPropertyPageStatus(record, device);
      RtnStatusRecord(s, record, false);
      if (device->IsWriteCacheOnBattery() && device->IsCacheStatusChange()) {
        record << "propfield^cacheStatus" << id << '^'
               << ResourceID_C(device->IsWrCacheEnabled() ? kWriteCacheActive : kWriteCacheInactive);
        RtnStatusRecord(s, record, false);
      }
      return;
    }
    case kControllerTabs:
      if (object->ObjectType() == KEST_OBJ_CONTROLLER) {
        RtnBatteryRecords(s, record, static_cast<KestController_C*>(object)->Battery());
      }
      return;
    default:
      return;
  }
}

void KestFullContent_C::RtnBatteryRecords(VStream_C& s, VStream_C& record, KestBattery_C& battery) {
  if (!battery.IsInstalled()) return;
  if (battery.IsStatusChange()) {
    record << "propfield^batStatus^";
    RtnBatteryStatus(record, &battery);
    RtnStatusRecord(s, record, false);
    if (battery.RequiresRecondition() && !system_P->IsReadOnly()) {
      record << (battery.Status() != KEST_BATTERY_RECONDITIONING ? "propvis^batRecal^inherit"
                                                                 : "propvis^batRecal^hidden");
      RtnStatusRecord(s, record, false);
    }
  }
  if (battery.IsFullCapacityChange() || battery.IsRemainingCapacityChange()) {
    record << "propfield^batCharge^";
    RtnBatteryChargePercent(record, &battery);
    RtnStatusRecord(s, record, false);
  }
  if (battery.IsRemainingCapacityChange() || battery.IsCurrentDrawChange()) {
    record << "propfield^batTime^";
    RtnBatteryTimeRemaining(record, &battery);
    RtnStatusRecord(s, record, false);
  }
}

void KestFullContent_C::RtnEnclosureRecords(VStream_C& s, VStream_C& record, KestDevice_C* device) {
  KestDevEnclosure_C* enclosure = device->Enclosure_P();
  if (device->IsFanStatusChange()) {
    record << "propfield^fanSummary^";
    RtnFanSummary(record, enclosure);
    RtnStatusRecord(s, record, true);
    const PtrArray_TC<KestFan_C>& fans = enclosure->Fans();
    for (long i = 0; i < long(fans.NumEntries()); ++i) {
      if (!fans[i]->IsStatusChange()) continue;
      record << "propfield^fan" << i << '^';
      RtnFanStatus(record, fans[i]);
      RtnStatusRecord(s, record, true);
    }
  }
  if (device->IsPsuStatusChange()) {
    record << "propfield^psuSummary^";
    RtnPsuSummary(record, enclosure);
    RtnStatusRecord(s, record, true);
    const PtrArray_TC<KestPowerSupply_C>& supplies = enclosure->PowerSupplies();
    for (long i = 0; i < long(supplies.NumEntries()); ++i) {
      if (!supplies[i]->IsStatusChange()) continue;
      record << "propfield^psu" << i << '^';
      RtnPsuStatus(record, supplies[i]);
      RtnStatusRecord(s, record, true);
    }
  }
  const PtrArray_TC<KestTempSensor_C>& sensors = enclosure->TempSensors();
  if (device->IsTempStatusChange()) {
    record << "propfield^tempSummary^";
    RtnTempSummary(record, enclosure);
    RtnStatusRecord(s, record, true);
    for (long i = 0; i < long(sensors.NumEntries()); ++i) {
      if (!sensors[i]->IsStatusChange()) continue;
      record << "propfield^tempstat" << i << '^';
      RtnTempStatus(record, sensors[i]);
      RtnStatusRecord(s, record, true);
    }
  }
  if (device->IsTempChange()) {
    for (long i = 0; i < long(sensors.NumEntries()); ++i) {
      if (!sensors[i]->IsTempChange()) continue;
      record << "tempval^tempval" << i << '^' << long(sensors[i]->CurrentTemp());
      RtnStatusRecord(s, record, true);
    }
  }
  if (device->IsSlotStatusChange()) {
    const PtrArray_TC<KestEnclosureSlot_C>& slots = enclosure->Slots();
    for (long i = 0; i < long(slots.NumEntries()); ++i) {
      const KestEnclosureSlot_C* slot = slots[i];
      if (slot->IsDeviceInsertedChange()) {
        record << "propfield^slotI" << i << '^' << ResourceID_C(slot->IsDeviceInserted() ? kYes : kNo);
        RtnStatusRecord(s, record, true);
      }
      if (slot->IsPreparedForOperationChange()) {
        record << "propfield^slotA" << i << '^' << ResourceID_C(slot->IsPreparedForOperation() ? kYes : kNo);
        RtnStatusRecord(s, record, true);
      }
    }
  }
}
