#include "event_bus.h"

#include <cstring>

#include "byte_fields.h"
#include "eng_handle_record.h"
#include "family_table.h"
#include "service_event_record.h"

namespace {

EventBusSubscriber gSlots[kEventBusSlots];
uint32_t gTagCounter = 1;

bool wants(const EventBusSubscriber& s, uint8_t pass, uint16_t type) {
  return s.used != 0 && s.pass == pass && (s.classFilter == type || s.classFilter == kEventClassAll);
}

}  // namespace

int EventBusSubscribe(const EventBusSubscriber& subscriberTemplate) {
  for (EventBusSubscriber& s : gSlots) {
    if (s.used != 0) continue;
    s = subscriberTemplate;
    s.used = 1;
    return 1;
  }
  return 0;
}

void EventBusUnsubscribe(uint32_t tag) {
  for (EventBusSubscriber& s : gSlots) {
    if (s.tag == tag) {
      s = EventBusSubscriber{};
      return;
    }
  }
}

void EventBusPublish(const InternalEvent& event, const InternalEventDetail* detail) {
  InternalEvent local = event;
  InternalEventDetail localDetail{};
  local.detailRef = detail != nullptr ? 1 : 0;
  if (detail != nullptr) localDetail = *detail;
  for (uint8_t pass = 0; pass < 2; ++pass) {
    for (EventBusSubscriber& s : gSlots) {
      if (!wants(s, pass, local.eventType) || s.callback == nullptr) continue;
      // A callback may publish in turn and reach this same slot; keep the
      // copy it is working on and give it back when the nested call ends.
      InternalEvent savedEvent = s.event;
      InternalEventDetail savedDetail = s.detail;
      s.event = local;
      s.detail = localDetail;
      s.callback(&s);
      s.event = savedEvent;
      s.detail = savedDetail;
    }
  }
}

uint32_t EvtNewTag() {
  ++gTagCounter;
  if (gTagCounter <= 1) gTagCounter = 2;  // 1 is never handed out, even after a wrap
  return gTagCounter;
}

void EvtSetSubscriberFlag(const uint8_t* addressHolder, uint8_t flag) {
  const uint8_t* address = addressHolder + 4;
  for (uint8_t pass = 0; pass < 2; ++pass) {
    for (EventBusSubscriber& s : gSlots) {
      if (s.used != 0 && s.pass == pass && std::memcmp(s.objectAddress, address, 48) == 0) {
        s.flag = flag;
        return;
      }
    }
  }
}

void EvtSetServiceSource(InternalEvent* event) {
  bytes::putText(event->source, sizeof event->source, "Server");
  bytes::putText(event->catalog, sizeof event->catalog, "TORVN.MSG");
}

void EvtSetFamilySource(char* sourceBlock, const char* interfaceName, const char* catalogName) {
  bytes::putText(sourceBlock, 16, interfaceName);
  bytes::putText(sourceBlock + 16, 16, catalogName);
}

void EvtSetFamilySource(char* sourceBlock, uint8_t familySlot) {
  EvtSetFamilySource(sourceBlock, FamilyInterfaceName(familySlot), FamilyCatalogName(familySlot));
}

namespace {
// First free byte of the event's text area.
size_t textEnd(const InternalEvent& e) {
  size_t end = kEventTextAreaOffset;
  for (uint32_t i = 0; i < e.parameterCount && i < kMaxEventParameters; ++i) {
    if (bytes::getU32(e.parameters, 8 * i) != kParamText) continue;
    const size_t at = bytes::getU32(e.parameters, 8 * i + 4);
    if (at < kEventTextAreaOffset || at >= sizeof e.parameters) continue;
    const char* t = reinterpret_cast<const char*>(e.parameters) + at;
    const size_t stop = at + strnlen(t, sizeof e.parameters - at) + 1;
    if (stop > end) end = stop;
  }
  return end;
}
}  // namespace

void EvtAddParameter(InternalEvent* event, uint32_t kind, uint32_t value) {
  if (event->parameterCount >= kMaxEventParameters) return;
  const size_t at = 8 * static_cast<size_t>(event->parameterCount);
  bytes::putU32(event->parameters, at, kind);
  bytes::putU32(event->parameters, at + 4, value);
  ++event->parameterCount;
}

void EvtAddTextParameter(InternalEvent* event, const char* text) {
  const size_t at = textEnd(*event);
  if (at >= sizeof event->parameters || event->parameterCount >= kMaxEventParameters) return;
  bytes::putText(reinterpret_cast<char*>(event->parameters) + at, sizeof event->parameters - at,
                 text != nullptr ? text : "");
  EvtAddParameter(event, kParamText, static_cast<uint32_t>(at));
}

void EvtMakeObjectAddress(uint8_t* address, const EngHandleRecord& record) {
  std::memset(address, 0, 48);
  bytes::putU16(address, 0, 48);
  address[4] = 0xff;
  address[5] = 0xff;
  bytes::putU32(address, 6, record.magic);
  bytes::putU32(address, 12, record.slot);
  bytes::putU32(address, 16, record.adapter);
  bytes::putU32(address, 20, record.channel);
  bytes::putU32(address, 24, record.arrayId);
  bytes::putU32(address, 28, record.target);
  bytes::putU32(address, 32, record.spareIndex);
  bytes::putU32(address, 36, record.memberIndex);
}

void EventBusReset() {
  for (EventBusSubscriber& s : gSlots) s = EventBusSubscriber{};
  gTagCounter = 1;
}
