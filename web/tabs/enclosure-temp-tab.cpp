// The temperature sensors of an enclosure: their readings and states, and
// the choice of the unit they are shown in. The model holds the readings in
// degrees Fahrenheit, the unit checked when the page arrives; the page
// script shows them in Celsius when the user asks. The status updates
// replace a reading by the id "tempval" and a state by "tempstat" with the
// sensor's number.
#include <utility>

#include "enclosure-lists.h"
#include "enclosure.h"
#include "html-markup.h"
#include "kest-content.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr unsigned kCelsius = 531;
constexpr unsigned kFahrenheit = 532;
constexpr unsigned kSensorHead = 533;
constexpr unsigned kReadingHead = 534;
constexpr unsigned kStateHead = 519;
constexpr unsigned kNoSensors = 537;
// Sensors that fit without scrolling.
constexpr unsigned long kLongestList = 6;

void writeUnitChoice(VStream_C& s, unsigned long indent, const char* unit, bool on, const char* click,
                     unsigned label) {
  KestTabLine(s, indent) << td << inputRadio;
  if (on) s << checked;
  s << name("degreeType") << value(unit) << onclick(click) << -td;
  KestTabLine(s, indent) << td << onclick(click) << nobr << C::selClick << ResourceID_C(label) << "&nbsp;" << -nobr
                         << -td;
}

}  // namespace

TabEnclosureTemp_C::TabEnclosureTemp_C() : KestTab_C(ResourceID_C(530), defJSInit_P) {}

void TabEnclosureTemp_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                    unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  const PtrArray_TC<KestTempSensor_C>& sensors = enclosure->TempSensors();
  // 1-4. The unit, offered only when there is a reading.
  KestTabLine(s, indent) << "<CENTER>";
  KestTabRows_NS::ListCells(KestTabLine(s, indent) << table << width(95, "%"), 0, 0, 0) << astyle("margin-bottom: 8px");
  KestTabLine(s, indent) << tr << td << alignLeft << colspan(4);
  indent += step;
  KestTabRows_NS::ListCells(KestTabLine(s, indent) << table, 0, 0, 0) << astyle("margin-bottom: 8px") << tr;
  indent += step;
  if (!sensors.IsEmpty()) {
    writeUnitChoice(s, indent, "degC", false, "return SetDegreeView(0);", kCelsius);
    writeUnitChoice(s, indent, "degF", true, "return SetDegreeView(1);", kFahrenheit);
  }
  indent -= step;
  KestTabLine(s, indent) << -tr << -table;
  indent -= step;
  KestTabLine(s, indent) << -td << -tr;
  // 5-8. The sensors.
  KestTabLine(s, indent) << tr << td << alignLeft << colspan(9);
  indent += step;
  KestTabLine(s, indent) << tdiv
                         << astyle(sensors.NumEntries() > kLongestList ? "width:100%; height:180px; overflow:auto"
                                                                       : "width:100%; height:180px");
  indent += step;
  KestTabRows_NS::ListCells(KestTabLine(s, indent) << table << Markup_NS::attr(" id=\"TempTable\"") << width(95, "%"),
                            1, 0, 2);
  indent += step;
  KestTabLine(s, indent) << tr;
  for (const auto& head : {std::make_pair(2, kSensorHead), std::make_pair(3, kReadingHead), std::make_pair(3, kStateHead)}) {
    s << td << alignCenter << colspan(head.first) << C::selTitle << "&nbsp;" << ResourceID_C(head.second) << "&nbsp;"
      << -td;
  }
  s << -tr;
  for (unsigned long i = 0; i < sensors.NumEntries(); ++i) {
    KestTempSensor_C* sensor = sensors[long(i)];
    KestTabLine(s, indent) << tr << td << colspan(2) << alignCenter << C::selText << nobr << VStream_NS::base10 << i
                           << -nobr << -td << td << colspan(3) << alignCenter << C::selText << "<nobr id='tempval"
                           << i << "'>" << long(sensor->CurrentTemp()) << -nobr << -td << td << colspan(3)
                           << alignLeft << C::selText << "<nobr id='tempstat" << i << "'>";
    page.RtnTempStatus(s, sensor);
    s << -nobr << -td << -tr;
  }
  if (sensors.IsEmpty()) {
    KestTabLine(s, indent) << tr << td << colspan(9) << alignCenter << C::selText << nobr << ResourceID_C(kNoSensors)
                           << -nobr << -td << -tr;
  }
  // 9. The ends.
  indent -= step;
  KestTabLine(s, indent) << -table;
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  indent -= step;
  KestTabLine(s, indent) << -td << -tr;
  KestTabLine(s, indent) << -table;
  KestTabLine(s, indent) << "</CENTER>";
}
