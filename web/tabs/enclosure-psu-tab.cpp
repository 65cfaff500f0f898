// The power supplies of an enclosure, one row each with its state, which
// the status updates replace by the id "psu" and its number.
#include "enclosure-lists.h"
#include "enclosure.h"
#include "tab-classes.h"

namespace {

using KestEnclosureLists_NS::StatusList_S;

constexpr unsigned kSupplyHead = 525;
constexpr unsigned kNoSupplies = 568;
const StatusList_S kSupplies = {{"width:98%; height:180px", "width:98%; height:180px; overflow:auto", 5, false},
                                kSupplyHead,
                                nullptr,
                                "psu",
                                kNoSupplies,
                                KestTabClass_NS::selText};

}  // namespace

TabEnclosurePSU_C::TabEnclosurePSU_C() : KestTab_C(ResourceID_C(524), defJSInit_P) {}

void TabEnclosurePSU_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                   unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  KestEnclosureLists_NS::WriteStatusList(s, page, indent, step, kSupplies, enclosure->PowerSupplies(),
                                         &KestFullContent_C::RtnPsuStatus);
}
