// A controller's versions and processor. A Ventrail controller reports
// neither: the tab is not offered for it.
#include "controller.h"
#include "html-markup.h"
#include "kest-content.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::htmltext;

constexpr unsigned kVersionLabels[] = {359, 360, 361, 362};
constexpr unsigned kProcessorLabel = 363;
constexpr unsigned kGigahertz = 364;
constexpr unsigned kMegahertz = 365;
// Processor texts by type code 0 to 10; 0, 9 and unknown codes have the
// general one.
constexpr unsigned kProcessorTexts[] = {372, 366, 367, 368, 369, 370, 371, 753, 755, 372, 754};
constexpr unsigned kOtherProcessor = 372;
constexpr uint32_t kHighestMegahertz = 999;

void writeProcessor(VStream_C& s, const KestController_C* controller) {
  const uint32_t speed = controller->ProcessorSpeed();
  if (speed > kHighestMegahertz) {
    s << VStream_NS::base10 << speed / 1000.0 << "&nbsp;" << ResourceID_C(kGigahertz) << ",&nbsp;";
  } else if (speed != 0) {
    s << VStream_NS::base10 << (unsigned long)speed << "&nbsp;" << ResourceID_C(kMegahertz) << ",&nbsp;";
  }
  const uint32_t type = controller->ProcessorType();
  s << ResourceID_C(type < sizeof kProcessorTexts / sizeof kProcessorTexts[0] ? kProcessorTexts[type]
                                                                               : kOtherProcessor);
}

}  // namespace

TabCtlrDetails_C::TabCtlrDetails_C() : KestTab_C(ResourceID_C(358), defJSInit_P) {}

void TabCtlrDetails_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  KestController_C* controller = ControllerOf(object);
  if (controller != nullptr && !controller->IsVentrail()) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabCtlrDetails_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object,
                                  unsigned long& indent, unsigned long& step) {
  KestController_C* controller = ControllerOf(object);
  if (controller == nullptr) return;
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  // 1. The versions the service reports.
  for (uint32_t i = 0; i < KestController_C::kVersionTexts; ++i) {
    const char* version = controller->Version_P(i);
    if (version != nullptr && version[0] != 0) EndRow(StartRow(s, indent, kVersionLabels[i]) << htmltext(version));
  }
  // 2. The processor.
  if (!controller->IsVentrail()) {
    writeProcessor(StartRow(s, indent, kProcessorLabel), controller);
    EndRow(s);
  }
  indent -= step;
  KestTabLine(s, indent) << -table;
}
