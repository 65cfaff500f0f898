// The drive slots of an enclosure: each slot's number, the SCSI ID of the
// device in it, whether a device is inserted and whether the slot is
// prepared for operation. The status updates replace the last two by the
// ids "slotI" and "slotA" with the slot's number.
#include "device.h"
#include "enclosure-lists.h"
#include "enclosure.h"
#include "html-markup.h"
#include "tab-classes.h"
#include "tab-rows.h"
#include "vstream.h"

namespace {

using namespace HtmlMarkup_NS;
using KestEnclosureLists_NS::HeadCell;
namespace C = KestTabClass_NS;

constexpr unsigned kHeads[] = {539, 540, 682, 683};
constexpr unsigned kNoId = 569;
constexpr unsigned kNoSlots = 541;
const KestEnclosureLists_NS::ListFrame_S kFrame = {"width:auto; height:180px", "width:auto; height:180px; overflow:auto",
                                                   6, true};

// A SCSI ID that was never set: all ones, or the model's unset address.
bool isUnset(uint32_t scsiId) { return scsiId == KestEnclosureSlot_C::kNoSlotId || scsiId == KestDevice_C::kNoAddress; }

// The ID of the device in the slot, else the one the slot remembers;
// false when neither is known.
bool slotScsiId(const KestEnclosureSlot_C* slot, uint32_t& scsiId) {
  const KestDevice_C* device = slot->Device_P();
  scsiId = device != nullptr && !isUnset(device->DeviceAddress()) ? device->DeviceAddress() : slot->SlotId();
  return !isUnset(scsiId);
}

VStream_C& startCell(VStream_C& s, const MarkupStringAttribute_MC& align) {
  return s << td << colspan(3) << align << C::selText;
}

}  // namespace

TabEnclosureDevices_C::TabEnclosureDevices_C() : KestTab_C(ResourceID_C(538), "InitEncSlots") {}

void TabEnclosureDevices_C::RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object,
                                       unsigned long& indent, unsigned long& step) {
  KestDevEnclosure_C* enclosure = KestEnclosureLists_NS::EnclosureOf(object);
  if (enclosure == nullptr) return;
  const PtrArray_TC<KestEnclosureSlot_C>& slots = enclosure->Slots();
  KestEnclosureLists_NS::OpenList(s, indent, step, kFrame, slots.NumEntries());
  KestTabLine(s, indent) << tr;
  for (unsigned head : kHeads) HeadCell(s, 3, head);
  s << -tr;
  for (unsigned long i = 0; i < slots.NumEntries(); ++i) {
    const KestEnclosureSlot_C* slot = slots[long(i)];
    KestTabLine(s, indent) << tr;
    startCell(s, alignCenter) << nobr << VStream_NS::base10 << i << -nobr << -td;
    startCell(s, alignCenter) << nobr << "&nbsp;";
    uint32_t scsiId = 0;
    if (slotScsiId(slot, scsiId)) {
      KestTabRows_NS::TwoDigits(s, scsiId);
    } else {
      s << ResourceID_C(kNoId);
    }
    s << "&nbsp;" << -nobr << -td;
    startCell(s, alignLeft) << "<nobr id='slotI" << i << "'>"
                            << ResourceID_C(slot->IsDeviceInserted() ? KestTabRows_NS::kYes : KestTabRows_NS::kNo)
                            << -nobr << -td;
    startCell(s, alignLeft) << "<nobr id='slotA" << i << "'>"
                            << ResourceID_C(slot->IsPreparedForOperation() ? KestTabRows_NS::kYes : KestTabRows_NS::kNo)
                            << -nobr << -td << -tr;
  }
  if (slots.IsEmpty()) {
    KestTabLine(s, indent) << tr << td << colspan(9) << alignCenter << C::red << nobr << ResourceID_C(kNoSlots)
                           << -nobr << -td << -tr;
  }
  KestEnclosureLists_NS::CloseList(s, indent, step, kFrame);
}
