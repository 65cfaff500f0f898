// The cluster tab of a disk drive: the disk set it belongs to and whether
// that set is owned.
#include "device.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "twin-tabs.h"

TabPhyCluster_C::TabPhyCluster_C() : KestTab_C(ResourceID_C(275), defJSInit_P) {}

void TabPhyCluster_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  if (KestTwinTabs_NS::ClusterEnabled(KestTabRows_NS::PhysicalOf(object))) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabPhyCluster_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object,
                                 unsigned long& indent, unsigned long& step) {
  const KestDevice_C* drive = KestTabRows_NS::PhysicalOf(object);
  if (drive == nullptr) return;
  KestTwinTabs_NS::ClusterContent(s, indent, step, drive->Diskset_P());
}
