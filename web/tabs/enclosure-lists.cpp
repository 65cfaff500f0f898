#include "enclosure-lists.h"

#include "device.h"
#include "enclosure.h"
#include "html-markup.h"
#include "tab-rows.h"
#include "tabs.h"
#include "vstream.h"

namespace KestEnclosureLists_NS {

using namespace HtmlMarkup_NS;

KestDevEnclosure_C* EnclosureOf(KestManagedObject_C* object) {
  KestDevice_C* device = KestTabRows_NS::PhysicalOf(object);
  if (device == nullptr) return nullptr;
  if (device->Enclosure_P() != nullptr) return device->Enclosure_P();
  // Never changed: it only stands in for the parts the model does not know.
  static KestDevEnclosure_C none(nullptr, 0);
  return &none;
}

void OpenList(VStream_C& s, unsigned long& indent, unsigned long step, const ListFrame_S& frame,
              unsigned long elements) {
  KestTabLine(s, indent) << "<CENTER>";
  KestTabLine(s, indent) << tdiv << astyle(elements > frame.longest ? frame.scrollingStyle : frame.style);
  indent += step;
  if (frame.innerCentre) KestTabLine(s, indent) << "<CENTER>";
  KestTabRows_NS::ListCells(KestTabLine(s, indent) << table << width(95, "%"), 1, 0, 2);
  indent += step;
}

VStream_C& HeadCell(VStream_C& s, int span, unsigned head) {
  return s << td << alignCenter << colspan(span) << KestTabClass_NS::selTitle << nobr << "&nbsp;" << ResourceID_C(head)
           << "&nbsp;" << -nobr << -td;
}

void CloseList(VStream_C& s, unsigned long& indent, unsigned long step, const ListFrame_S& frame) {
  indent -= step;
  KestTabLine(s, indent) << -table;
  if (frame.innerCentre) KestTabLine(s, indent) << "</CENTER>";
  indent -= step;
  KestTabLine(s, indent) << -tdiv;
  KestTabLine(s, indent) << "</CENTER>";
}

}  // namespace KestEnclosureLists_NS
