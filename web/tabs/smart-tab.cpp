// The SMART tab of a disk drive: whether failure prediction is on and
// whether it predicts a failure now. The status updates replace the second
// answer by its id.
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kEnabledLabel = 79;
constexpr unsigned kWarningLabel = 321;

VStream_C& startTable(VStream_C& s, unsigned long indent, unsigned label) {
  return Cells(KestTabLine(s, indent) << table, 2, 0, 0)
         << tr << td << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd << -nobr << -td << td << C::selText;
}

}  // namespace

TabSMART_C::TabSMART_C() : KestTab_C(ResourceID_C(155), defJSInit_P) {}

void TabSMART_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  const KestDevice_C* drive = PhysicalOf(object);
  const KestController_C* controller = drive != nullptr ? drive->Controller_P() : nullptr;
  if (drive != nullptr && drive->IsSmartCapable() && drive->Status() != KEST_STATUS_MISSING &&
      controller != nullptr && controller->IsSmartSupported()) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabSMART_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object, unsigned long& indent,
                            unsigned long&) {
  const KestDevice_C* drive = PhysicalOf(object);
  if (drive == nullptr) return;
  startTable(s, indent, kEnabledLabel) << nobr << ResourceID_C(drive->IsSmartEnabled() ? kYes : kNo) << -nobr << -td
                                       << -tr << -table;
  startTable(s, indent, kWarningLabel) << "<nobr id='smart" << VStream_NS::base10 << (unsigned long)drive->ObjectId()
                                       << "'>" << ResourceID_C(drive->IsSmartWarning() ? kYes : kNo) << -nobr << -td
                                       << -tr << -table;
}
