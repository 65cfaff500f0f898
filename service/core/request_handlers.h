// The request handlers of the local IPC protocol for the service state:
// object and relation queries, events, configuration requests that become
// engine operations, the service-log requests, the version exchange and the
// named operations. Each takes the whole 1936-byte request record (offsets
// below are record offsets; the payload starts at 36) and returns the
// status word the dispatcher writes into the record.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kRequestRecordBytes = 1936;
constexpr size_t kRequestPayloadOffset = 36;

using RequestHandlerFn = uint32_t (*)(uint8_t* record);

// The handler of a request code, or null when this module does not serve it.
RequestHandlerFn FindStateRequestHandler(uint32_t code);

// The enclosure manager's identify step, called before a blink (null: none).
void SetEnclosureBlinkHook(uint32_t (*blink)(uint8_t* payload));

// Named operations (the argument is the request payload, record offset 36;
// RESCAN_ALL takes {family slot, adapter}).
uint32_t NamedOpBlinkDevices(void* payload);
uint32_t NamedOpCheckPartition(void* payload);
uint32_t NamedOpProfilerStatistics(void* payload);
uint32_t NamedOpRescanAll(void* argument);
uint32_t NamedOpPassThrough(void* payload);
uint32_t NamedOpHaControl(void* payload);

// Job description written by requests 23 and 24 (record offsets).
namespace jobfield {
constexpr size_t kTag = 40;       // u32
constexpr size_t kType = 44;      // u8
constexpr size_t kState = 45;     // u8
constexpr size_t kSlot = 46;      // u8 family slot
constexpr size_t kAdapter = 47;   // u8
constexpr size_t kFlags = 48;     // u32
constexpr size_t kPeriod = 52;    // u32
constexpr size_t kNextRun = 56;   // u32
constexpr size_t kResult = 60;    // u32
constexpr size_t kObject = 64;    // u32 handle of the array or device object
constexpr size_t kMark = 68;      // u32
constexpr size_t kArray = 72;     // u16 array number
}  // namespace jobfield
