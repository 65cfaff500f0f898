#include "tab-rows.h"

#include "channel.h"
#include "controller.h"
#include "device.h"
#include "html-markup.h"
#include "images.h"
#include "kest-content.h"
#include "vstream.h"

namespace KestTabRows_NS {

using namespace HtmlMarkup_NS;
namespace C = KestTabClass_NS;

VStream_C& Cells(VStream_C& s, unsigned padding, unsigned spacing, unsigned border) {
  return s << cellpadding(int(padding), "px") << cellspacing(int(spacing), "px") << HtmlMarkup_NS::border(int(border), "px");
}

VStream_C& ListCells(VStream_C& s, unsigned border, unsigned spacing, unsigned padding) {
  return s << HtmlMarkup_NS::border(int(border), "px") << cellspacing(int(spacing), "px") << cellpadding(int(padding), "px");
}

VStream_C& StartRow(VStream_C& s, unsigned long indent, unsigned label) {
  return KestTabLine(s, indent) << tr << td << C::selTitle << nobr << ResourceID_C(label) << kLabelEnd << -nobr << -td
                                << td << C::selText << nobr;
}

VStream_C& EndRow(VStream_C& s) { return s << -nobr << -td << -tr; }

void TextRow(VStream_C& s, unsigned long indent, unsigned label, unsigned text) {
  StartRow(s, indent, label) << ResourceID_C(text);
  EndRow(s);
}

VStream_C& TwoDigits(VStream_C& s, unsigned long value) {
  if (value <= 9) s << '0';
  return s << VStream_NS::base10 << value;
}

VStream_C& Grouped(VStream_C& s, uint64_t value) {
  return s << VStream_NS::base10 << -VStream_NS::no1000sep << (unsigned long long)value << VStream_NS::no1000sep;
}

VStream_C& Hex8(VStream_C& s, uint64_t value) {
  // The text carries its own "0x": the stream writes the digits alone,
  // whatever prefix it holds.
  const char prefix[2] = {s.GetHexPrefixChar(0), s.GetHexPrefixChar(1)};
  s.SetHexPrefixChar(0, 0);
  s << "0x" << VStream_NS::base16 << VStream_NS::numprecision(8) << (unsigned long long)value << VStream_NS::base10
    << VStream_NS::numprecision(0);
  s.SetHexPrefixChar(0, prefix[0]);
  s.SetHexPrefixChar(1, prefix[1]);
  return s;
}

void StatusRow(VStream_C& s, KestFullContent_C& page, unsigned long indent, const char* idPrefix,
               KestDevice_C* device) {
  constexpr unsigned kStatusLabel = 266;
  KestTabLine(s, indent) << tr << td << C::selTitle << nobr << ResourceID_C(kStatusLabel) << kLabelEnd << -nobr
                         << -td << td << C::selText << "<nobr id='" << idPrefix << (unsigned long)device->ObjectId()
                         << "'>";
  page.RtnPropertyPageStatus(s, device);
  s << -nobr << -td << -tr;
}

VStream_C& Address(VStream_C& s, const KestDevice_C* device) {
  constexpr unsigned kLunLabel = 273;
  TwoDigits(s, device->DeviceAddress()) << imgEmpty1 << width(20, "px") << height(1, "px") << span << C::selTitle
                                        << ResourceID_C(kLunLabel) << kLabelEnd << -span;
  return TwoDigits(s, device->Lun());
}

KestDevice_C* PhysicalOf(KestManagedObject_C* object) {
  return object != nullptr && object->ObjectType() == KEST_OBJ_PHYSICAL ? static_cast<KestDevice_C*>(object)
                                                                         : nullptr;
}

KestDevice_C* LogicalOf(KestManagedObject_C* object) {
  return object != nullptr && object->ObjectType() == KEST_OBJ_LOGICAL ? static_cast<KestDevice_C*>(object) : nullptr;
}

KestController_C* ControllerOf(KestManagedObject_C* object) {
  return object != nullptr && object->ObjectType() == KEST_OBJ_CONTROLLER ? static_cast<KestController_C*>(object)
                                                                          : nullptr;
}

KestChannel_C* ChannelOf(KestManagedObject_C* object) {
  return object != nullptr && object->ObjectType() == KEST_OBJ_CHANNEL ? static_cast<KestChannel_C*>(object)
                                                                       : nullptr;
}

void HiddenTexts(VStream_C& s, unsigned long& indent, unsigned long step, const unsigned (&texts)[5]) {
  KestTabLine(s, indent) << tdiv << absOffClass;
  indent += step;
  for (unsigned text : texts) KestTabLine(s, indent) << tdiv << absOffClass << ResourceID_C(text) << -tdiv;
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
}

}  // namespace KestTabRows_NS
