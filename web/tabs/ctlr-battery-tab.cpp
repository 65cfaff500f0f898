// A controller's battery: its state, charge and run time left, and the
// button that starts a reconditioning when the battery asks for one. The
// status updates replace the three values and show or hide the button by
// their ids.
#include "buttons.h"
#include "controller.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kStatusLabel = 343;
constexpr unsigned kChargeLabel = 344;
constexpr unsigned kTimeLabel = 345;
constexpr unsigned kRecondition = 347;
constexpr unsigned kReconditionTip = 348;
// The texts the battery script reads, by position.
constexpr unsigned kReconditionTexts[] = {410, 410, 411, 412, 412};

VStream_C& startValue(VStream_C& s, unsigned long indent, unsigned label, const char* valueId) {
  return KestTabLine(s, indent) << tr << td << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd << -nobr
                                << -td << td << C::selText << nobr << id(valueId);
}

}  // namespace

TabCtlrBattery_C::TabCtlrBattery_C() : KestTab_C(ResourceID_C(342), "InitBattery") {}

void TabCtlrBattery_C::CheckEnable(KestFullContent_C&, KestManagedObject_C* object) {
  KestController_C* controller = ControllerOf(object);
  if (controller != nullptr && controller->Battery().IsInstalled()) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabCtlrBattery_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                  unsigned long& indent, unsigned long& step) {
  KestController_C* controller = ControllerOf(object);
  if (controller == nullptr) return;
  KestBattery_C* battery = &controller->Battery();
  // 1-3. State, charge and time, each in the cell its update replaces.
  Cells(KestTabLine(s, indent) << table << astyle("margin-bottom: 8px"), 0, 0, 0);
  indent += step;
  page.RtnBatteryStatus(startValue(s, indent, kStatusLabel, "batStatus"), battery);
  EndRow(s);
  page.RtnBatteryChargePercent(startValue(s, indent, kChargeLabel, "batCharge"), battery);
  EndRow(s);
  page.RtnBatteryTimeRemaining(startValue(s, indent, kTimeLabel, "batTime"), battery);
  EndRow(s);
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 4. The reconditioning, hidden while it runs and from a session that
  //    may only look.
  if (!battery->RequiresRecondition()) return;
  const bool hidden = battery->Status() == KEST_BATTERY_RECONDITIONING ||
                      (page.System_P() != nullptr && page.System_P()->IsReadOnly());
  KestButtonParams_C& params = page.ButtonParams();
  params.Reset(ResourceID_C(kRecondition), static_cast<const char*>(nullptr));
  params.cls = hidden ? "relOffS" : "relS";
  params.id = "batRecal";
  params.toolTip = ResourceID_C(kReconditionTip);
  KestTabLine(s, indent) << btnInfo(&params);
  HiddenTexts(s, indent, step, kReconditionTexts);
}
