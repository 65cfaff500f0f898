// The enclosure manager's notification callback: each notification of the
// enclosure library becomes one class-13 internal event with a message of
// the service catalog, located at the enclosure's channel and target.
#include <cstring>

#include "byte_fields.h"
#include "eng_handle_record.h"
#include "enclosure_manager.h"
#include "event_bus.h"
#include "family_services.h"
#include "internal_event.h"
#include "object_manager.h"
#include "service_event_record.h"

namespace {

constexpr uint16_t kEnclosureEventClass = 13;
constexpr char kInterfaceName[] = "SAF-TE";
constexpr char kCatalog[] = "TORVN.MSG";

// What an event carries after the enclosure's channel and target.
enum Shape : uint8_t {
  kNothing,        // no more
  kElement,        // the element's number
  kElementValue,   // the element's number and a value (slot id, degrees)
  kSlotState,      // slot, state bits, host flags
  kInquiryTexts,   // the processor's vendor and product
};

struct EventRow {
  uint32_t code;
  uint32_t message;
  uint8_t severity;  // 1 critical, 2 warning, 3 informational
  Shape shape;
};

constexpr EventRow kEvents[] = {
    {saftecode::kFanOperational, 201, 3, kElement},
    {saftecode::kFanFailed, 202, 1, kElement},
    {saftecode::kFanNotInstalled, 203, 2, kElement},
    {saftecode::kFanUnknown, 204, 2, kElement},
    {saftecode::kSupplyOn, 205, 3, kElement},
    {saftecode::kSupplyOff, 206, 2, kElement},
    {saftecode::kSupplyFailedOn, 207, 1, kElement},
    {saftecode::kSupplyFailedOff, 208, 1, kElement},
    {saftecode::kSupplyAbsent, 209, 2, kElement},
    {saftecode::kSupplySilent, 210, 2, kElement},
    {saftecode::kSupplyUnknown, 211, 2, kElement},
    {saftecode::kNotAnswering, 212, 1, kNothing},
    {saftecode::kAnswering, 213, 3, kNothing},
    {saftecode::kDoorLocked, 214, 3, kNothing},
    {saftecode::kDoorUnlocked, 215, 2, kNothing},
    {saftecode::kDoorUnknown, 216, 2, kNothing},
    {saftecode::kSensorAlert, 217, 1, kElementValue},
    {saftecode::kAlarmOn, 218, 2, kNothing},
    {saftecode::kAlarmOff, 219, 3, kNothing},
    {saftecode::kSlotInserted, 220, 3, kElementValue},
    {saftecode::kSlotRemoved, 221, 2, kElementValue},
    {saftecode::kSlotChanged, 222, 3, kSlotState},
    {saftecode::kPageRefused, 223, 1, kNothing},
    {saftecode::kIdentified, 224, 3, kInquiryTexts},
    {saftecode::kSensorNormal, 225, 3, kElementValue},
    {saftecode::kTooHot, 226, 1, kNothing},
    {saftecode::kNotTooHot, 227, 3, kNothing},
};

const EventRow* rowOf(uint32_t code) {
  for (const EventRow& r : kEvents)
    if (r.code == code) return &r;
  return nullptr;
}

void addParameters(InternalEvent& e, const EventRow& row, const SafteNotification& n) {
  switch (row.shape) {
    case kNothing: break;
    case kElement: EvtAddParameter(&e, kParamUnsigned, n.argument[0]); break;
    case kElementValue:
      EvtAddParameter(&e, kParamUnsigned, n.argument[0]);
      EvtAddParameter(&e, row.code == saftecode::kSlotInserted || row.code == saftecode::kSlotRemoved ? kParamUnsigned
                                                                                                    : kParamSigned,
                      n.argument[1]);
      break;
    case kSlotState:
      for (uint32_t a : n.argument) EvtAddParameter(&e, kParamUnsigned, a);
      break;
    case kInquiryTexts:
      if (const EnclosureDevice* d = EncDeviceOfObject(n.device)) {
        EvtAddTextParameter(&e, d->vendor);
        EvtAddTextParameter(&e, d->product);
      }
      break;
  }
}

}  // namespace

uint32_t EnclosureNotification(void* notification) {
  const auto* n = static_cast<const SafteNotification*>(notification);
  if (n == nullptr) return 0;
  // A status page handed over after a read (code 0) is no change.
  const EventRow* row = rowOf(n->code);
  if (row == nullptr) return 0;
  InternalEvent e{};
  InternalEventDetail d{};
  e.eventType = kEnclosureEventClass;
  e.severity = row->severity;
  e.postFlag = 1;
  EvtSetFamilySource(e.source, kInterfaceName, kCatalog);
  e.messageNumber = row->message;
  const auto* h = static_cast<const EngHandleRecord*>(ObjGetPhysicalRecord(n->device));
  if (h != nullptr && h->magic == kEngHandleMagic) {
    d.familySlot = static_cast<uint8_t>(h->slot);
    d.adapter = static_cast<uint8_t>(h->adapter);
    d.channel = static_cast<uint8_t>(h->channel);
    d.target = static_cast<uint8_t>(h->target);
    d.lun = static_cast<uint8_t>(h->lun);
  }
  d.eventCode = static_cast<uint16_t>(n->code);
  d.detailWord = n->code;
  EvtAddParameter(&e, kParamUnsigned, d.channel);
  EvtAddParameter(&e, kParamUnsigned, d.target);
  addParameters(e, *row, *n);
  EventBusPublish(e, &d);
  return 0;
}
