// The new-task form's schedule fields.
#include "task-schedule.h"

#include <cstring>

#include "clock.h"
#include "html-markup.h"
#include "images.h"
#include "resource_db.h"
#include "stream-properties.h"
#include "tabs.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kNowText = 435;
constexpr unsigned kScheduleText = 436;
constexpr unsigned kSundayText = 450;  // 450..456, Sunday first
constexpr unsigned kDays = 7;
// The units of the hour: before noon, after noon, a 24-hour clock.
constexpr unsigned kUnitTexts[] = {429, 430, 458};
constexpr const char* kUnitValues[] = {"0", "1", "2"};
constexpr const char kTwentyFourHours[] = "2";

// The attributes every table of the form has.
VStream_C& noSpacing(VStream_C& s) { return s << border(0, "px") << cellpadding(0, "px") << cellspacing(0, "px"); }

// The filler image at a width.
VStream_C& filler(VStream_C& s, int widthPx) { return s << imgEmpty1 << width(widthPx, "px") << height(1, "px"); }

VStream_C& timeInput(VStream_C& s, const char* field, const char* initial) {
  return s << inputText << name(field) << size(2) << maxlength(2) << value(initial) << onchange("return ClickTime();");
}

bool isEnglish(const VStream_C& s) {
  const BasicStreamProperties_C* properties = s.StreamProperties_P();
  return properties == nullptr || std::strncmp(properties->Language_P(), "en", 2) == 0;
}

}  // namespace

void RtnTaskSchedule(VStream_C& s, unsigned long& indent, unsigned long& step) {
  // 1. Tomorrow's weekday, Sunday after Saturday.
  const unsigned tomorrow = unsigned(clk::localNow().tm_wday + 1) % kDays;
  // 2.1 Now.
  noSpacing(KestTabLine(s, indent) << table) << astyle("margin-top: 8px");
  indent += step;
  KestTabLine(s, indent) << tr << td << C::selText << inputRadio << name("taskstart") << value("now") << checked
                         << onclick("return ClickNow();") << -td << td << C::selClick << onclick("return ClickNow();")
                         << nobr << nbsp << ResourceID_C(kNowText) << -nobr << -td << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 2.2 On a schedule.
  noSpacing(KestTabLine(s, indent) << table);
  indent += step;
  KestTabLine(s, indent) << tr;
  indent += step;
  KestTabLine(s, indent) << td << C::selText << inputRadio << name("taskstart") << value("schedule")
                         << onclick("return ClickSched();") << -td;
  KestTabLine(s, indent) << td << C::selClick << onclick("return ClickSched();") << nobr << nbsp
                         << ResourceID_C(kScheduleText) << -nobr << -td;
  filler(KestTabLine(s, indent) << td, 15) << -td;
  KestTabLine(s, indent) << td;
  indent += step;
  // 2.3 The schedule, hidden until the scripts show it.
  noSpacing(KestTabLine(s, indent) << table << id("detSched") << astyle("visibility: hidden;"));
  indent += step;
  KestTabLine(s, indent) << tr;
  indent += step;
  KestTabLine(s, indent) << td << tselect << name("taskday") << onmousedown("return CancelBubble(event)");
  indent += step;
  for (unsigned day = 0; day < kDays; ++day) {
    const char digit[2] = {char('0' + day), '\0'};
    KestTabLine(s, indent) << option << value(digit);
    if (day == tomorrow) s << selected;
    s << ResourceID_C(kSundayText + day) << -option;
  }
  indent -= step;
  KestTabLine(s, indent) << -tselect << -td;
  filler(KestTabLine(s, indent) << td, 15) << -td;
  timeInput(KestTabLine(s, indent) << td, "taskhour", "12") << -td;
  KestTabLine(s, indent) << td << nbsp << ':' << nbsp << -td;
  timeInput(KestTabLine(s, indent) << td, "taskmin", "00") << -td;
  filler(KestTabLine(s, indent) << td, 5) << -td;
  KestTabLine(s, indent) << td;
  if (isEnglish(s)) {
    s << tselect << name("timeunits") << onchange("return ClickTime();") << onmousedown("return CancelBubble(event)");
    indent += step;
    for (unsigned i = 0; i < sizeof kUnitTexts / sizeof kUnitTexts[0]; ++i) {
      KestTabLine(s, indent) << option << value(kUnitValues[i]);
      if (i == 0) s << selected;
      s << ResourceID_C(kUnitTexts[i]) << -option;
    }
    indent -= step;
    KestTabLine(s, indent) << -tselect;
  } else {
    s << inputHidden << name("timeunits") << value(kTwentyFourHours);
  }
  s << -td;
  indent -= step;
  KestTabLine(s, indent) << -tr;
  indent -= step;
  // 2.4 The ends of the schedule table, its cell and the second table.
  KestTabLine(s, indent) << -table;
  indent -= step;
  KestTabLine(s, indent) << -td;
  indent -= step;
  KestTabLine(s, indent) << -tr;
  indent -= step;
  KestTabLine(s, indent) << -table;
}
