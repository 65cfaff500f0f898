// The cluster tab of an array: the disk set of its members and whether
// that set is owned.
#include "device.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "twin-tabs.h"

TabLogCluster_C::TabLogCluster_C() : KestTab_C(ResourceID_C(275), defJSInit_P) {}

void TabLogCluster_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  if (KestTwinTabs_NS::ClusterEnabled(KestTabRows_NS::LogicalOf(object))) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabLogCluster_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object,
                                 unsigned long& indent, unsigned long& step) {
  const KestDevice_C* drive = KestTabRows_NS::LogicalOf(object);
  if (drive == nullptr) return;
  KestTwinTabs_NS::ClusterContent(s, indent, step, drive->GetMyDiskset());
}
