// The detail manager: the session's tab sets, what a detail window posts
// back, and the choice of set and window kind for a request.
#include "detail-mgr.h"

#include "device.h"
#include "kest-content.h"
#include "kest-manager.h"
#include "kest-system.h"
#include "kest.h"
#include "managed-object.h"
#include "option-values.h"
#include "segment.h"
#include "tab-classes.h"

namespace {

constexpr unsigned long kSetEntryBytes = sizeof(KestTabSet_C*);
constexpr uint32_t kMostTabs = 6;

template <class TAB>
KestTab_C* makeTab() {
  return new TAB;
}

// The sets in the order the manager builds them, each with its tabs in
// display order; the tabs take their numbers in this order.
struct SetRow_S {
  KEST_TAB_SET_T number;
  uint32_t count;
  KestTab_C* (*make[kMostTabs])();
};
constexpr SetRow_S kSets[] = {
    {KEST_TABS_CONNECT, 2, {makeTab<TabConnect_C>, makeTab<TabGroups_C>}},
    {KEST_TABS_OPTIONS, 1, {makeTab<TabOptGeneral_C>}},
    {KEST_TABS_ABOUT, 3, {makeTab<TabThisApp_C>, makeTab<TabTechSupport_C>, makeTab<TabSales_C>}},
    {KEST_TABS_EVENTS, 2, {makeTab<TabEventViewer_C>, makeTab<TabNotification_C>}},
    {KEST_TABS_TASKS, 2, {makeTab<TabTaskViewer_C>, makeTab<TabNewTask_C>}},
    {KEST_TABS_SYSTEM, 1, {makeTab<TabSysInfo_C>}},
    {KEST_TABS_CONTROLLER, 4,
     {makeTab<TabCtlrInfo_C>, makeTab<TabCtlrAlarm_C>, makeTab<TabCtlrBattery_C>, makeTab<TabCtlrDetails_C>}},
    {KEST_TABS_CHANNEL, 1, {makeTab<TabChanInfo_C>}},
    {KEST_TABS_DEVICE, 1, {makeTab<TabDeviceInfo_C>}},
    {KEST_TABS_DRIVE, 5,
     {makeTab<TabDriveInfo_C>, makeTab<TabPhyCapacity_C>, makeTab<TabPhyCluster_C>, makeTab<TabSMART_C>,
      makeTab<TabPhyLED_C>}},
    {KEST_TABS_LOGICAL, 4,
     {makeTab<TabLogDriveInfo_C>, makeTab<TabLogCache_C>, makeTab<TabLogCluster_C>, makeTab<TabLogLED_C>}},
    {KEST_TABS_ENCLOSURE, 6,
     {makeTab<TabEnclosureGen_C>, makeTab<TabEnclosureFans_C>, makeTab<TabEnclosurePSU_C>,
      makeTab<TabEnclosureTemp_C>, makeTab<TabEnclosureDevices_C>, makeTab<TabEnclosureSpeaker_C>}},
};
static_assert(sizeof kSets / sizeof kSets[0] == KestDetailMgr_C::kTabSets, "one row per tab set");

// The set and window kind of a header button other than the object's.
struct ButtonRow_S {
  uint32_t button;
  KEST_TAB_SET_T set;
  KEST_DETAIL_WINDOW_T kind;
};
constexpr ButtonRow_S kButtons[] = {
    {KestDetailMgr_C::kOptionsButton, KEST_TABS_OPTIONS, KEST_WINDOW_STD},
    {KestDetailMgr_C::kAboutButton, KEST_TABS_ABOUT, KEST_WINDOW_STD},
    {KestDetailMgr_C::kEventsButton, KEST_TABS_EVENTS, KEST_WINDOW_STD},
    {KestDetailMgr_C::kTasksButton, KEST_TABS_TASKS, KEST_WINDOW_STD},
    {KestDetailMgr_C::kObjectEventsButton, KEST_TABS_EVENTS, KEST_WINDOW_SEL},
    {KestDetailMgr_C::kObjectTasksButton, KEST_TABS_TASKS, KEST_WINDOW_SEL},
};
// Any other button.
constexpr ButtonRow_S kDefaultButton = {KestDetailMgr_C::kSystemButton, KEST_TABS_SYSTEM, KEST_WINDOW_STD};

const ButtonRow_S& buttonRow(unsigned long button) {
  for (const ButtonRow_S& row : kButtons) {
    if (row.button == button) return row;
  }
  return kDefaultButton;
}

}  // namespace

KestDetailMgr_C::KestDetailMgr_C() : PtrArray_TC<KestTabSet_C>(kTabSets * kSetEntryBytes, kSetEntryBytes) {
  for (const SetRow_S& row : kSets) {
    KestTabSet_C* set = new KestTabSet_C(*this, row.number, row.count);
    InsertBack(set);
    for (uint32_t i = 0; i < row.count; ++i) set->Append(row.make[i]());
  }
}

KestDetailMgr_C::~KestDetailMgr_C() {
  for (long i = 0; i < long(NumEntries()); ++i) delete (*this)[i];
  RemoveAll();
}

KestTabSet_C* KestDetailMgr_C::GetTabSet(KEST_TAB_SET_T number) const {
  for (long i = 0; i < long(NumEntries()); ++i) {
    KestTabSet_C* set = (*this)[i];
    if (set != nullptr && set->TabSetNum() == number) return set;
  }
  return nullptr;
}

void KestDetailMgr_C::SetActiveTab(KEST_TAB_SET_T number, unsigned long tabNum, unsigned long flags) {
  KestTabSet_C* set = GetTabSet(number);
  if (set != nullptr) set->SetActiveTab(tabNum, flags);
}

KestManagedObject_C* KestDetailMgr_C::LastObject_P(const KestManager_C* manager) const {
  return lastObjectId != 0 && manager != nullptr ? manager->GetObject(lastObjectId) : nullptr;
}

void KestDetailMgr_C::SetShown(KestTabSet_C* tabSet, uint32_t tabSetNum, KestManagedObject_C*, uint32_t objectId) {
  lastTabSet_P = tabSet;
  lastTabSetNum = tabSetNum;
  lastObjectId = objectId;
  shownSegmentId = 0;
}

void KestDetailMgr_C::applyOptions(KestFullContent_C& page) {
  KestSession_C* session = page.Session_P();
  if (session == nullptr || page.GetFormNum("optChange", 0) == 0) return;
  // A posted value counts only when the options tab offers it; anything
  // else leaves that option as it was.
  KestDisplayOptions_S& options = session->Options();
  KestTakeOfferedOption(KestSecLevelOptions, page.GetFormNum("secLevel", 0), options.showSecLevel);
  KestTakeOfferedOption(KestBkgdFreqOptions, page.GetFormNum("bkgdFreq", 0), options.bkgdFreq);
  KestTakeOfferedOption(KestHiMouseOptions, page.GetFormNum("hiMouse", 0), options.hiOnMouseover);
  KestTakeOfferedOption(KestTipDelayOptions, page.GetFormNum("tipDelay", 0), options.popupTips);
  // Only a session with full access stores them for the installation; any
  // other keeps them for itself.
  KestSystem_C* system = page.System_P();
  if (system != nullptr && !system->IsReadOnly()) session->SaveOptions(page.Scratch());
}

KestTabSet_C* KestDetailMgr_C::setOf(KestManagedObject_C* object) const {
  switch (object->ObjectType()) {
    case KEST_OBJ_CONTROLLER:
      return GetTabSet(KEST_TABS_CONTROLLER);
    case KEST_OBJ_CHANNEL:
      return GetTabSet(KEST_TABS_CHANNEL);
    case KEST_OBJ_PHYSICAL: {
      const KestDevice_C* device = static_cast<const KestDevice_C*>(object);
      if (device->DeviceKind() == KEST_DEVICE_DISK && device->TypeQualifier() == 0) return GetTabSet(KEST_TABS_DRIVE);
      return GetTabSet(device->ExposesEnclosure() ? KEST_TABS_ENCLOSURE : KEST_TABS_DEVICE);
    }
    case KEST_OBJ_LOGICAL:
      return GetTabSet(KEST_TABS_LOGICAL);
    case KEST_OBJ_SEGMENT:
      return GetTabSet(KEST_TABS_DRIVE);
    default:
      return nullptr;
  }
}

void KestDetailMgr_C::RtnContent(VStream_C& s, KestFullContent_C& page) {
  // 1. The display options.
  applyOptions(page);
  // 2. The tab that was active in the last window, with its page state.
  const unsigned long prevTabSet = page.GetFormNum("prevTabSet", 0);
  const unsigned long activeTab = page.GetFormNum("activeTab", 0);
  const unsigned long tabFlags = page.GetFormNum("tabFlags", 0);
  SetActiveTab(KEST_TAB_SET_T(prevTabSet), activeTab, tabFlags);
  // 3. The object; an unknown one shows the system.
  unsigned long button = page.GetFormNum("hdrBtn", 0);
  const unsigned long id = page.GetFormNum("kestId", 0);
  KestManagedObject_C* object = id != 0 && page.Manager_P() != nullptr ? page.Manager_P()->GetObject(id) : nullptr;
  if (object == nullptr && (id != 0 || button == kObjectButton)) button = kSystemButton;
  // 4. The set and the window kind.
  KestTabSet_C* set = nullptr;
  KEST_DETAIL_WINDOW_T kind = KEST_WINDOW_SEL;
  shownSegmentId = 0;
  if (button == kObjectButton) {
    set = setOf(object);
    // A segment's pane is its drive's: the tabs show the drive, and the
    // window names the segment it was opened for.
    if (object->ObjectType() == KEST_OBJ_SEGMENT) {
      KestDevice_C* drive = static_cast<KestSegment_C*>(object)->Host_P();
      if (drive != nullptr) {
        shownSegmentId = object->ObjectId();
        object = drive;
      } else {
        set = nullptr;
      }
    }
  } else {
    const ButtonRow_S& row = buttonRow(button);
    set = GetTabSet(row.set);
    kind = row.kind;
  }
  // 5. The set writes itself; no set writes nothing.
  if (set != nullptr) set->ToStream(s, page, object, kind);
  // 6. What the pane shows now.
  lastTabSet_P = set;
  lastTabSetNum = 0;
  lastObjectId = object != nullptr ? object->ObjectId() : 0;
}
