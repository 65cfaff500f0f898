// What the enclosure tabs share: the enclosure of the set's device (an
// empty one for a device the model gave none, so every tab shows empty
// lists), and the frame of the fan, power-supply and slot lists.
#pragma once

#include "html-markup.h"
#include "kest-content.h"
#include "ptr-array.h"
#include "tabs.h"
#include "vstream.h"

class KestDevEnclosure_C;
class KestManagedObject_C;

namespace KestEnclosureLists_NS {

// The enclosure the device exposes; null when the object is no physical
// device.
KestDevEnclosure_C* EnclosureOf(KestManagedObject_C* object);

// How a list is framed: the division's style for a list that fits and for
// one that scrolls, and whether the table has a centring of its own inside
// the division.
struct ListFrame_S {
  const char* style;
  const char* scrollingStyle;
  unsigned long longest;  // elements that fit without scrolling
  bool innerCentre;
};
// Writes the frame up to the open table, raising the indentation for its
// rows; CloseList writes the rest and lowers it again.
void OpenList(VStream_C& s, unsigned long& indent, unsigned long step, const ListFrame_S& frame,
              unsigned long elements);
void CloseList(VStream_C& s, unsigned long& indent, unsigned long step, const ListFrame_S& frame);

// A list of parts with one state each (fans, power supplies): its frame,
// its first column's heading, the alignment of the state cells (null for
// none), the id prefix of the state cells the status updates replace, and
// the text and class of the one row of an empty list.
struct StatusList_S {
  ListFrame_S frame;
  unsigned partHead;
  const MarkupStringAttribute_MC* stateAlign;
  const char* idPrefix;
  unsigned emptyText;
  const MarkupStringAttribute_MC& emptyClass;
};

// The heading row's cell of a list: centred across span columns.
VStream_C& HeadCell(VStream_C& s, int span, unsigned head);

template <class PART>
void WriteStatusList(VStream_C& s, KestFullContent_C& page, unsigned long& indent, unsigned long step,
                     const StatusList_S& list, const PtrArray_TC<PART>& parts,
                     void (KestFullContent_C::*writeState)(VStream_C&, PART*)) {
  using namespace HtmlMarkup_NS;
  constexpr unsigned kStateHead = 519;
  OpenList(s, indent, step, list.frame, parts.NumEntries());
  HeadCell(HeadCell(KestTabLine(s, indent) << tr, 4, list.partHead), 4, kStateHead) << -tr;
  for (unsigned long i = 0; i < parts.NumEntries(); ++i) {
    KestTabLine(s, indent) << tr << td << colspan(4) << alignCenter << KestTabClass_NS::selText << VStream_NS::base10
                           << i << -td << td << colspan(4);
    if (list.stateAlign != nullptr) s << *list.stateAlign;
    s << KestTabClass_NS::selText << "<nobr id='" << list.idPrefix << i << "'>";
    (page.*writeState)(s, parts[long(i)]);
    s << -nobr << -td << -tr;
  }
  if (parts.IsEmpty()) {
    KestTabLine(s, indent) << tr << td << colspan(8) << alignCenter << list.emptyClass << nobr
                           << ResourceID_C(list.emptyText) << -nobr << -td << -tr;
  }
  CloseList(s, indent, step, list.frame);
}

}  // namespace KestEnclosureLists_NS
