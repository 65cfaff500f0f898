// EVMSG: one service event as clients receive it (256 bytes, byte-packed,
// little-endian; fields not listed are zero).
//
//  off size field
//    0  4   sequence number 1..0x7fffffff
//    4  8   reserved, zero
//   12  2   service version major (5)
//   14  2   service version minor (0)
//   16  4   time of posting, seconds since the epoch
//   20  1   severity: 1 critical, 2 warning, 3 informational
//   21  2   event type (6 for the service's own events)
//   23  4   event sub-kind
//   27  2   event code
//   29  4   configuration generation stamp at posting
//   33  4   handle of the object the event is about
//   37  4   handle of a second object
//   41  4   detail word
//   45  4   second detail word
//   49  4   service start time
//   53 16   source name
//   69 16   message catalog file name
//   85  4   message number in that catalog
//   89  4   parameter count
//   93 163  parameters: {u32 kind, u32 value} pairs, then their texts
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EVMSG {
  uint32_t sequence;
  uint8_t reserved4[8];
  uint16_t versionMajor;
  uint16_t versionMinor;
  uint32_t postedAt;
  uint8_t severity;
  uint16_t eventType;
  uint32_t subKind;
  uint16_t eventCode;
  uint32_t stamp;
  uint32_t handle;
  uint32_t handle2;
  uint32_t detail;
  uint32_t detail2;
  uint32_t startTime;
  char source[16];
  char catalog[16];
  uint32_t messageNumber;
  uint32_t parameterCount;
  uint8_t parameters[163];
};
#pragma pack(pop)

static_assert(sizeof(EVMSG) == 256, "EVMSG is 256 bytes");
static_assert(offsetof(EVMSG, versionMajor) == 12, "EVMSG layout");
static_assert(offsetof(EVMSG, postedAt) == 16, "EVMSG layout");
static_assert(offsetof(EVMSG, severity) == 20, "EVMSG layout");
static_assert(offsetof(EVMSG, eventType) == 21, "EVMSG layout");
static_assert(offsetof(EVMSG, subKind) == 23, "EVMSG layout");
static_assert(offsetof(EVMSG, eventCode) == 27, "EVMSG layout");
static_assert(offsetof(EVMSG, stamp) == 29, "EVMSG layout");
static_assert(offsetof(EVMSG, handle) == 33, "EVMSG layout");
static_assert(offsetof(EVMSG, handle2) == 37, "EVMSG layout");
static_assert(offsetof(EVMSG, detail) == 41, "EVMSG layout");
static_assert(offsetof(EVMSG, detail2) == 45, "EVMSG layout");
static_assert(offsetof(EVMSG, startTime) == 49, "EVMSG layout");
static_assert(offsetof(EVMSG, source) == 53, "EVMSG layout");
static_assert(offsetof(EVMSG, catalog) == 69, "EVMSG layout");
static_assert(offsetof(EVMSG, messageNumber) == 85, "EVMSG layout");
static_assert(offsetof(EVMSG, parameterCount) == 89, "EVMSG layout");
static_assert(offsetof(EVMSG, parameters) == 93, "EVMSG layout");

// The 203 bytes from the source name on travel unchanged from an internal
// event into a service event and from there into a log record.
constexpr size_t kEventTailOffset = 53;
constexpr size_t kEventTailBytes = 203;

// Parameter kinds of the parameter area.
enum EventParameterKind : uint32_t {
  kParamText = 1,       // value: offset of a NUL-ended text in the area
  kParamCharacter = 2,  // value: the character
  kParamUnsigned = 3,   // value: an unsigned number
  kParamSigned = 4,     // value: a signed number
};
