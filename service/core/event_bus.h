// The internal event bus: 50 subscriber slots and a synchronous publish that
// hands each InternalEvent to every matching subscriber in two passes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal_event.h"

constexpr int kEventBusSlots = 50;
constexpr uint16_t kEventClassAll = 11;  // a filter that receives every event

struct EventBusSubscriber;
using EventBusCallback = uint32_t (*)(EventBusSubscriber* slot);

struct EventBusSubscriber {
  uint8_t used = 0;
  uint16_t classFilter = 0;
  uint32_t tag = 0;
  EventBusCallback callback = nullptr;
  InternalEvent event{};          // the event being delivered
  InternalEventDetail detail{};   // its detail block, valid when event.detailRef is 1
  uint8_t objectAddress[48] = {};
  uint8_t flag = 0;
  uint32_t word = 0;
  uint8_t pass = 0;               // 0 or 1
  void* context = nullptr;        // the subscriber's own data
};

// 1, or 0 when all slots are taken.
int EventBusSubscribe(const EventBusSubscriber& subscriberTemplate);
void EventBusUnsubscribe(uint32_t tag);
void EventBusPublish(const InternalEvent& event, const InternalEventDetail* detail = nullptr);
uint32_t EvtNewTag();
// Sets the flag byte of the first subscriber whose object address equals
// the 48 bytes that follow the holder's first word.
void EvtSetSubscriberFlag(const uint8_t* addressHolder, uint8_t flag);
// Writes "TORVN.MSG" as the event's catalog name and "Server" as its source.
void EvtSetServiceSource(InternalEvent* event);
// Writes a family's interface and catalog names into a source block
// (16 + 16 bytes).
void EvtSetFamilySource(char* sourceBlock, const char* interfaceName, const char* catalogName);
// The same with the names of the family in a slot of the family table.
void EvtSetFamilySource(char* sourceBlock, uint8_t familySlot);

// Parameters of an event: {u32 kind, u32 value} pairs from the start of the
// parameter area, then the texts that text parameters point at (offsets
// within the area). A parameter that does not fit is left out.
constexpr uint32_t kMaxEventParameters = 8;
constexpr size_t kEventTextAreaOffset = 8 * kMaxEventParameters;
void EvtAddParameter(InternalEvent* event, uint32_t kind, uint32_t value);
// Copies the text (cut to the room left) into the text area and adds a
// text parameter that points at it.
void EvtAddTextParameter(InternalEvent* event, const char* text);

struct EngHandleRecord;
// Builds the 48-byte object address of a back-end handle record.
void EvtMakeObjectAddress(uint8_t* address, const EngHandleRecord& record);

// Drops every subscription and restarts the tag counter (process start).
void EventBusReset();
