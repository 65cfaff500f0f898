// The fans of an enclosure, one row each with its state, which the status
// updates replace by the id "fan" and its number.
#include "enclosure-lists.h"
#include "enclosure.h"
#include "tab-classes.h"

namespace {

using KestEnclosureLists_NS::StatusList_S;

constexpr unsigned kFanHead = 518;
constexpr unsigned kNoFans = 523;
const StatusList_S kFans = {{"width:98%; height:180px", "width:98%; height:180px; overflow:auto", 5, true},
                            kFanHead,
                            &HtmlMarkup_NS::alignLeft,
                            "fan",
                            kNoFans,
                            KestTabClass_NS::stdText};

}  // namespace

TabEnclosureFans_C::TabEnclosureFans_C() : KestTab_C(ResourceID_C(517), defJSInit_P) {}

void TabEnclosureFans_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                    unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  KestEnclosureLists_NS::WriteStatusList(s, page, indent, step, kFans, enclosure->Fans(),
                                         &KestFullContent_C::RtnFanStatus);
}
