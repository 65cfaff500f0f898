// The first tab of an enclosure's set: the enclosure's identity, from its
// inquiry data and written as element text, and one summary each of its
// fans, power supplies and temperatures, which the status updates replace
// by their ids.
#include "device.h"
#include "enclosure-lists.h"
#include "enclosure.h"
#include "html-markup.h"
#include "kest-content.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::htmltext;
namespace C = KestTabClass_NS;

constexpr unsigned kVendorLabel = 507;
constexpr unsigned kProductLabel = 505;
constexpr unsigned kRevisionLabel = 559;
constexpr unsigned kStatusLabel = 510;
constexpr unsigned kFansLabel = 517;
constexpr unsigned kSuppliesLabel = 524;
constexpr unsigned kTemperaturesLabel = 534;

void identityRow(VStream_C& s, unsigned long indent, unsigned label, int span, int spacers, const char* text) {
  KestTabLine(s, indent) << tr << td << colspan(span) << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd
                         << -nobr << -td;
  for (int i = 0; i < spacers; ++i) s << td << C::selText << "&nbsp;" << -td;
  s << td << C::selText << nobr << htmltext(text) << -nobr << -td << -tr;
}

void summaryRow(VStream_C& s, KestFullContent_C& page, unsigned long indent, unsigned label, const char* valueId,
                void (KestFullContent_C::*summary)(VStream_C&, KestDevEnclosure_C*), KestDevEnclosure_C* enclosure) {
  KestTabLine(s, indent) << tr << td << colspan(2) << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd
                         << -nobr << -td << td << C::selText << nobr << id(valueId);
  (page.*summary)(s, enclosure);
  s << -nobr << -td << -tr;
}

}  // namespace

TabEnclosureGen_C::TabEnclosureGen_C() : KestTab_C(ResourceID_C(504), defJSInit_P) {}

void TabEnclosureGen_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                   unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  const KestDevice_C* device = static_cast<const KestDevice_C*>(object);
  // 1. The identity.
  Cells(KestTabLine(s, indent) << table, 2, 0, 0) << astyle("margin-bottom: 20px;");
  indent += step;
  identityRow(s, indent, kVendorLabel, 2, 2, device->Vendor_P());
  identityRow(s, indent, kProductLabel, 2, 2, device->Product_P());
  identityRow(s, indent, kRevisionLabel, 4, 0, device->Revision_P());
  indent -= step;
  KestTabLine(s, indent) << -table;
  // 2. The summaries.
  Cells(KestTabLine(s, indent) << table, 2, 0, 0);
  indent += step;
  KestTabLine(s, indent) << tr << td << colspan(4) << C::selTitle << nobr << ResourceID_C(kStatusLabel) << kLabelEnd
                         << -nobr << -td << -tr;
  summaryRow(s, page, indent, kFansLabel, "fanSummary", &KestFullContent_C::RtnFanSummary, enclosure);
  summaryRow(s, page, indent, kSuppliesLabel, "psuSummary", &KestFullContent_C::RtnPsuSummary, enclosure);
  summaryRow(s, page, indent, kTemperaturesLabel, "tempSummary", &KestFullContent_C::RtnTempSummary, enclosure);
  indent -= step;
  KestTabLine(s, indent) << -table;
}
