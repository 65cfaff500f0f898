// The LED tab of an array, which blinks its disks: its blink and unblink buttons, to which the
// LED script gives their requests.
#include "tab-classes.h"
#include "tab-rows.h"
#include "twin-tabs.h"

namespace {
constexpr unsigned kBlinkToolTip = 752;
}

TabLogLED_C::TabLogLED_C() : KestTab_C(ResourceID_C(609), "InitPhyLED") {}

void TabLogLED_C::CheckEnable(KestFullContent_C& page, KestManagedObject_C* object) {
  if (KestTwinTabs_NS::LedEnabled(page, KestTabRows_NS::LogicalOf(object))) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabLogLED_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                             unsigned long& indent, unsigned long& step) {
  if (KestTabRows_NS::LogicalOf(object) == nullptr) return;
  KestTwinTabs_NS::LedContent(s, page, indent, step, kBlinkToolTip);
}
