// The system's tab (set 4) and a controller's information and alarm tabs
// (set 9). Names and texts of the model come from the service and are
// written as element text.
#include <string>

#include "buttons.h"
#include "controller.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "kest-system.h"
#include "tab-classes.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using VStream_NS::htmltext;
namespace C = KestTabClass_NS;

constexpr const char kLabelEnd[] = ":&nbsp;";

// Texts of the controller's rows.
constexpr unsigned kSystemName = 247;
constexpr unsigned kModel = 325;
constexpr unsigned kIdentifier = 326;
constexpr unsigned kLocation = 327;
constexpr unsigned kSecondSize = 328;
constexpr unsigned kMemory = 329;
constexpr unsigned kChannelCount = 330;
constexpr unsigned kReportedCount = 746;
constexpr unsigned kUnknownIdentifier = 381;
constexpr unsigned kLocationKind = 667;
constexpr unsigned kSlot = 668;
constexpr unsigned kUnknownSlot = 669;
constexpr char kUnknownIdentifierText[] = "ffffffff";

// The alarm's buttons: caption, element id and tooltip.
struct AlarmButton_S {
  unsigned caption;
  const char* id;
  unsigned toolTip;
};
constexpr AlarmButton_S kEnableButton = {331, "alarmEnaBtn", 332};
constexpr AlarmButton_S kDisableButton = {334, "alarmDisBtn", 335};
constexpr AlarmButton_S kSilenceButton = {337, "alarmSilBtn", 338};
constexpr AlarmButton_S kTestButton = {339, "alarmTstBtn", 340};
constexpr unsigned kDisabledState = 333;
constexpr unsigned kEnabledState = 336;
// The texts the alarm script reads, by position: the first group follows
// the alarm's state.
constexpr unsigned kDisabledTexts[] = {396, 396, 397, 398, 398};
constexpr unsigned kEnabledTexts[] = {399, 399, 400, 401, 401};
constexpr unsigned kSilenceTexts[] = {402, 402, 403, 404, 404};
constexpr unsigned kTestTexts[] = {405, 405, 406, 407, 407};

VStream_C& startTable(VStream_C& s) {
  return s << table << border(0, "px") << cellspacing(0, "px") << cellpadding(0, "px");
}

// The start of a row of the controller's table, up to its value cell.
VStream_C& startRow(VStream_C& s, unsigned long indent, unsigned label) {
  return KestTabLine(s, indent) << tr << td << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd << -nobr << -td
                            << td << C::selText << nobr;
}

VStream_C& endRow(VStream_C& s) { return s << -nobr << -td << -tr; }

void writeAlarmButton(VStream_C& s, KestFullContent_C& page, const AlarmButton_S& button) {
  KestButtonParams_C& params = page.ButtonParams();
  params.Reset(ResourceID_C(button.caption), static_cast<const char*>(nullptr));
  params.cls = "relS";
  params.id = button.id;
  params.toolTip = ResourceID_C(button.toolTip);
  s << btnInfo(&params);
}

}  // namespace

TabSysInfo_C::TabSysInfo_C() : KestTab_C(ResourceID_C(246), defJSInit_P) {}

void TabSysInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C*, unsigned long& indent,
                              unsigned long& step) {
  KestSystem_C* system = page.System_P();
  startTable(KestTabLine(s, indent));
  indent += step;
  KestTabLine(s, indent) << tr << td << C::stdTitle << nobr << ResourceID_C(kSystemName) << kLabelEnd << -nobr << -td << td
                     << C::stdText << htmltext(system != nullptr ? system->Name_P() : "") << -td << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
}

TabCtlrInfo_C::TabCtlrInfo_C() : KestTab_C(ResourceID_C(324), defJSInit_P) {}

void TabCtlrInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                               unsigned long& indent, unsigned long& step) {
  if (object == nullptr || object->ObjectType() != KEST_OBJ_CONTROLLER) return;
  KestController_C* controller = static_cast<KestController_C*>(object);
  startTable(KestTabLine(s, indent));
  indent += step;
  // 1-3. Model, identifier and location.
  startRow(s, indent, kModel) << htmltext(controller->Model_P());
  endRow(s);
  startRow(s, indent, kIdentifier);
  if (std::string(controller->Identifier_P()) == kUnknownIdentifierText) {
    s << ResourceID_C(kUnknownIdentifier);
  } else {
    s << htmltext(controller->Identifier_P());
  }
  endRow(s);
  startRow(s, indent, kLocation) << ResourceID_C(kLocationKind) << ", ";
  if (controller->Location() == KestController_C::kUnknownLocation) {
    s << ResourceID_C(kUnknownSlot);
  } else {
    s << ResourceID_C(kSlot) << (unsigned long)controller->Location();
  }
  endRow(s);
  // 4-5. The sizes, which a Ventrail controller does not report.
  if (!controller->IsVentrail()) {
    startRow(s, indent, kSecondSize);
    page.RtnPower1024(s, controller->SecondSize());
    endRow(s);
    startRow(s, indent, kMemory);
    page.RtnPower1024(s, controller->MemorySize());
    endRow(s);
  }
  // 6. The count the controller reports, else its channels.
  if (controller->ReportedCount() == 0) {
    startRow(s, indent, kChannelCount) << (unsigned long)controller->Channels().NumEntries();
  } else {
    startRow(s, indent, kReportedCount) << (unsigned long)controller->ReportedCount();
  }
  endRow(s);
  indent -= step;
  KestTabLine(s, indent) << -table;
}

TabCtlrAlarm_C::TabCtlrAlarm_C() : KestTab_C(ResourceID_C(341), "InitAlarm") {}

void TabCtlrAlarm_C::CheckEnable(KestFullContent_C& page, KestManagedObject_C* object) {
  const bool alarm = object != nullptr && object->ObjectType() == KEST_OBJ_CONTROLLER &&
                     static_cast<KestController_C*>(object)->HasAlarm();
  if (alarm && page.System_P() != nullptr && !page.System_P()->IsReadOnly()) {
    SetEnabled();
  } else {
    SetDisabled();
  }
}

void TabCtlrAlarm_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                unsigned long& indent, unsigned long& step) {
  if (object == nullptr || object->ObjectType() != KEST_OBJ_CONTROLLER) return;
  const bool enabled = static_cast<KestController_C*>(object)->IsAlarmEnabled();
  // 1-3. The state: the button that changes it and what it is now.
  KestTabLine(s, indent) << tdiv << aclass("relS") << astyle("margin-top: 8px; margin-bottom: 8px;");
  indent += step;
  KestTabLine(s, indent) << table << aclass("relS") << border(0, "px") << cellspacing(0, "px") << cellpadding(0, "px");
  indent += step;
  KestTabLine(s, indent) << tr << td << aclass("relS") << valignMiddle;
  writeAlarmButton(s, page, enabled ? kDisableButton : kEnableButton);
  s << -td << td << aclass("relS") << valignMiddle << tdiv << C::selText;
  if (enabled) {
    s << "&nbsp;(" << ResourceID_C(kEnabledState) << ")";
  } else {
    s << "&nbsp;(" << imgSmallWarning << "&nbsp;" << ResourceID_C(kDisabledState) << ")";
  }
  s << -tdiv << -td << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  // 4. Silence and test.
  for (const AlarmButton_S* button : {&kSilenceButton, &kTestButton}) {
    KestTabLine(s, indent) << tdiv << aclass("relS") << astyle("margin-bottom: 8px;");
    indent += step;
    KestTabLine(s, indent);
    writeAlarmButton(s, page, *button);
    indent -= step;
    KestTabLine(s, indent) << -tdiv;
  }
  // 5. The texts the script reads.
  KestTabLine(s, indent) << tdiv << absOffClass;
  indent += step;
  for (const unsigned* group : {enabled ? kEnabledTexts : kDisabledTexts, kSilenceTexts, kTestTexts}) {
    KestTabLine(s, indent) << tdiv << absOffClass;
    indent += step;
    for (int i = 0; i < 5; ++i) KestTabLine(s, indent) << tdiv << absOffClass << ResourceID_C(group[i]) << -tdiv;
    indent -= step;
    KestTabLine(s, indent) << -tdiv;
  }
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}
