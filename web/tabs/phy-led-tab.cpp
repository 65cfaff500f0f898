// The LED tab of a disk drive: its blink and unblink buttons, to which the
// LED script gives their requests.
#include "tab-classes.h"
#include "tab-rows.h"
#include "twin-tabs.h"

namespace {
constexpr unsigned kBlinkToolTip = 611;
}

TabPhyLED_C::TabPhyLED_C() : KestTab_C(ResourceID_C(609), "InitPhyLED") {}

void TabPhyLED_C::CheckEnable(KestFullContent_C& page, KestManagedObject_C* object) {
  if (KestTwinTabs_NS::LedEnabled(page, KestTabRows_NS::PhysicalOf(object))) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabPhyLED_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                             unsigned long& indent, unsigned long& step) {
  if (KestTabRows_NS::PhysicalOf(object) == nullptr) return;
  KestTwinTabs_NS::LedContent(s, page, indent, step, kBlinkToolTip);
}
