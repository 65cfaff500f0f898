// InternalEvent: the 220-byte record of the internal event bus, and its
// 128-byte detail block. Built zeroed by the publisher, who keeps it.
//
//  off size field
//    0  2   event type (class); byte 1 zero
//    2  2   reserved
//    4  4   sub-kind
//    8  4   detail reference: 1 while a detail block travels with the
//           event (the bus hands the block beside it), else 0
//   12  1   severity 1..3
//   13  1   post flag: 1 = becomes a service event
//   14 16   source name (interface name or "Server")
//   30 16   message catalog file name
//   46  4   message number
//   50  4   parameter count
//   54 162  parameters ({u32 kind, u32 value} pairs, then texts), to +216
//  216  4   reserved
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct InternalEvent {
  uint16_t eventType;
  uint8_t reserved2[2];
  uint32_t subKind;
  uint32_t detailRef;
  uint8_t severity;
  uint8_t postFlag;
  char source[16];
  char catalog[16];
  uint32_t messageNumber;
  uint32_t parameterCount;
  uint8_t parameters[162];
  uint8_t reserved216[4];
};

//  off size field (the fields the service core reads)
//    0  1   family slot
//    1  1   adapter
//    4  1   array
//    8  1   channel
//   10  1   target
//   11  1   LUN
//   14  2   event code
//   24  4   detail word
//   44  4   second detail word
struct InternalEventDetail {
  uint8_t familySlot;
  uint8_t adapter;
  uint8_t reserved2[2];
  uint8_t array;
  uint8_t reserved5[3];
  uint8_t channel;
  uint8_t reserved9;
  uint8_t target;
  uint8_t lun;
  uint8_t reserved12[2];
  uint16_t eventCode;
  uint8_t reserved16[8];
  uint32_t detailWord;
  uint8_t reserved28[16];
  uint32_t detailWord2;
  uint8_t backEnd[80];
};
#pragma pack(pop)

static_assert(sizeof(InternalEvent) == 220, "InternalEvent is 220 bytes");
static_assert(offsetof(InternalEvent, subKind) == 4, "InternalEvent layout");
static_assert(offsetof(InternalEvent, detailRef) == 8, "InternalEvent layout");
static_assert(offsetof(InternalEvent, severity) == 12, "InternalEvent layout");
static_assert(offsetof(InternalEvent, postFlag) == 13, "InternalEvent layout");
static_assert(offsetof(InternalEvent, source) == 14, "InternalEvent layout");
static_assert(offsetof(InternalEvent, catalog) == 30, "InternalEvent layout");
static_assert(offsetof(InternalEvent, messageNumber) == 46, "InternalEvent layout");
static_assert(offsetof(InternalEvent, parameterCount) == 50, "InternalEvent layout");
static_assert(offsetof(InternalEvent, parameters) == 54, "InternalEvent layout");
static_assert(sizeof(InternalEventDetail) == 128, "InternalEventDetail is 128 bytes");
static_assert(offsetof(InternalEventDetail, array) == 4, "detail layout");
static_assert(offsetof(InternalEventDetail, channel) == 8, "detail layout");
static_assert(offsetof(InternalEventDetail, target) == 10, "detail layout");
static_assert(offsetof(InternalEventDetail, lun) == 11, "detail layout");
static_assert(offsetof(InternalEventDetail, eventCode) == 14, "detail layout");
static_assert(offsetof(InternalEventDetail, detailWord) == 24, "detail layout");
static_assert(offsetof(InternalEventDetail, detailWord2) == 44, "detail layout");

// Source of an internal event that starts at +14 and runs 203 bytes to +216.
constexpr size_t kInternalEventTailOffset = 14;
