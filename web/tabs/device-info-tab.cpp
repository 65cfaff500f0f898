// The tab of a physical device that is no disk (a tape, an optical drive, a
// processor): its kind, identity texts, rate, capacity and address. The
// identity texts come from the device and are written as element text.
#include "device.h"
#include "html-markup.h"
#include "kest-content.h"
#include "property-texts.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace KestTabRows_NS;
using VStream_NS::htmltext;

constexpr unsigned kKind = 267;
constexpr unsigned kProduct = 268;
constexpr unsigned kVendor = 269;
constexpr unsigned kRevision = 270;
constexpr unsigned kRate = 271;
constexpr unsigned kCapacity = 157;
constexpr unsigned kAddress = 272;
constexpr unsigned kPerSecond = 10;
constexpr unsigned kBlocks = 323;

}  // namespace

TabDeviceInfo_C::TabDeviceInfo_C() : KestTab_C(ResourceID_C(322), defJSInit_P) {}

void TabDeviceInfo_C::RtnContent(VStream_C& s, KestFullContent_C& page, KestManagedObject_C* object,
                                 unsigned long& indent, unsigned long& step) {
  KestDevice_C* device = PhysicalOf(object);
  if (device == nullptr) return;
  Cells(KestTabLine(s, indent) << table, 0, 0, 0);
  indent += step;
  RtnDeviceType(StartRow(s, indent, kKind), device);
  EndRow(s);
  EndRow(StartRow(s, indent, kProduct) << htmltext(device->Product_P()));
  EndRow(StartRow(s, indent, kVendor) << htmltext(device->Vendor_P()));
  EndRow(StartRow(s, indent, kRevision) << htmltext(device->Revision_P()));
  // Every rate, even 0, in bytes per second.
  page.RtnPower1024(StartRow(s, indent, kRate), device->TransferRate());
  EndRow(s << ResourceID_C(kPerSecond));
  page.RtnPower1024(StartRow(s, indent, kCapacity), device->Size() * KestDevice_C::kBlockBytes);
  s << "&nbsp;(";
  Grouped(s, device->Size()) << "&nbsp;" << ResourceID_C(kBlocks) << ")";
  EndRow(s);
  Address(StartRow(s, indent, kAddress), device);
  EndRow(s);
  indent -= step;
  KestTabLine(s, indent) << -table;
}
