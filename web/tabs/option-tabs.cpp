// The display options tab (set 2) and the two placeholders of set 1.
#include "html-markup.h"
#include "kest-content.h"
#include "kest.h"
#include "option-values.h"
#include "tab-classes.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

constexpr double kFastTipBrowser = 5.0;  // browsers from this version on are offered the quick tips

// One row: the label and the list of the choices; isSelected tells the
// chosen one, offered whether a choice is written at all.
template <size_t N, class SELECTED, class OFFERED>
void writeRow(VStream_C& s, unsigned long indent, unsigned label, const char* field,
              const KestOptionChoice_S (&choices)[N], SELECTED isSelected, OFFERED offered) {
  KestTabLine(s, indent) << tr << td << C::stdText << nobr << ResourceID_C(label) << ':' << -nobr << -td << td
                     << C::stdText << tselect << name(field) << onchange("return SetOptions()")
                     << onmousedown("return CancelBubble(event)");
  for (const KestOptionChoice_S& c : choices) {
    if (!offered(c.value)) continue;
    s << option << Markup_NS::attr(" value='") << Markup_NS::attr((unsigned long)c.value) << Markup_NS::attr("'");
    if (isSelected(c.value)) s << selected;
    s << ResourceID_C(c.text) << -option;
  }
  s << -tselect << -td << -tr;
}

}  // namespace

TabOptGeneral_C::TabOptGeneral_C() : KestTab_C(ResourceID_C(216), defJSInit_P) {}

void TabOptGeneral_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C*, unsigned long& indent,
                                 unsigned long& step) {
  KestSession_C* session = page.Session_P();
  if (session == nullptr) return;
  const KestDisplayOptions_S& o = session->Options();
  // The browser's version after "mozilla", as the main view reads it for
  // the tip delays.
  const double version = page.Response_P() != nullptr ? page.Response_P()->MozillaVersion() : 0;
  auto always = [](uint32_t) { return true; };
  KestTabLine(s, indent) << table << border(0, "px") << cellspacing(0, "px") << cellpadding(2, "px");
  indent += step;
  writeRow(s, indent, 217, "secLevel", KestSecLevelOptions, [&](uint32_t v) { return (v != 0) == (o.showSecLevel != 0); },
           always);
  // Each interval stands for the intervals up to it.
  writeRow(s, indent, 220, "bkgdFreq", KestBkgdFreqOptions,
           [&](uint32_t v) {
             switch (v) {
               case 15000: return o.bkgdFreq <= 15000;
               case 30000: return o.bkgdFreq > 15000 && o.bkgdFreq <= 30000;
               case 60000: return o.bkgdFreq > 30000 && o.bkgdFreq <= 60000;
               default: return o.bkgdFreq > 60000;
             }
           },
           always);
  writeRow(s, indent, 225, "hiMouse", KestHiMouseOptions,
           [&](uint32_t v) { return (v != 0) == (o.hiOnMouseover != 0); }, always);
  writeRow(s, indent, 230, "tipDelay", KestTipDelayOptions, [&](uint32_t v) { return v == o.popupTips; },
           [&](uint32_t v) { return v != 2 || version >= kFastTipBrowser; });
  indent -= step;
  KestTabLine(s, indent) << -table;
}

TabConnect_C::TabConnect_C() : KestTab_C(ResourceID_C(145), defJSInit_P) {}

void TabConnect_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C*, unsigned long& indent,
                              unsigned long&) {
  KestTabLine(s, indent) << p << C::stdText << "Connect to another system." << -p;
  KestTabLine(s, indent) << p << C::stdText << "(not yet implemented)" << -p;
}

TabGroups_C::TabGroups_C() : KestTab_C(ResourceID_C(146), defJSInit_P) {}

void TabGroups_C::CheckEnable(KestFullContent_C&, KestManagedObject_C*) { SetDisabled(); }

void TabGroups_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C*, unsigned long& indent,
                             unsigned long&) {
  KestTabLine(s, indent) << p << C::stdText << "Groups tab content not yet implemented." << -p;
}
