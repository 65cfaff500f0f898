// The request handlers of the local IPC protocol for the service state:
// object and relation queries, events, configuration requests that become
// engine operations, the service-log requests, the version exchange and the
// named operations. Each takes the whole 1936-byte request record (offsets
// below are record offsets; the payload starts at 36) and returns the
// status word the dispatcher writes into the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_operations.h"

constexpr size_t kRequestRecordBytes = 1936;
constexpr size_t kRequestPayloadOffset = 36;

using RequestHandlerFn = uint32_t (*)(uint8_t* record);

// The handler of a request code, or null when this module does not serve it.
RequestHandlerFn FindStateRequestHandler(uint32_t code);

// Named operations (the argument is the request payload, record offset 36;
// RESCAN_ALL takes {family slot, adapter}).
uint32_t NamedOpBlinkDevices(void* payload);
uint32_t NamedOpCheckPartition(void* payload);
uint32_t NamedOpProfilerStatistics(void* payload);
uint32_t NamedOpRescanAll(void* argument);
uint32_t NamedOpPassThrough(void* payload);
uint32_t NamedOpHaControl(void* payload);

// Job description written by requests 23 and 24 (record offsets; the
// layout is the client library's IpcJobDescription at 40).
namespace jobfield {
constexpr size_t kAt = 40;
constexpr size_t kTag = kAt + offsetof(IpcJobDescription, tag);                // u32
constexpr size_t kType = kAt + offsetof(IpcJobDescription, type);              // u8
constexpr size_t kState = kAt + offsetof(IpcJobDescription, state);            // u8
constexpr size_t kSlot = kAt + offsetof(IpcJobDescription, familySlot);        // u8
constexpr size_t kAdapter = kAt + offsetof(IpcJobDescription, adapter);        // u8
constexpr size_t kFlags = kAt + offsetof(IpcJobDescription, flags);            // u32
constexpr size_t kPeriod = kAt + offsetof(IpcJobDescription, period);          // u32
constexpr size_t kNextRun = kAt + offsetof(IpcJobDescription, nextRun);        // u32
constexpr size_t kResult = kAt + offsetof(IpcJobDescription, result);          // u32
constexpr size_t kObject = kAt + offsetof(IpcJobDescription, object);          // u32 array or device handle
constexpr size_t kMark = kAt + offsetof(IpcJobDescription, mark);              // u32
constexpr size_t kArray = kAt + offsetof(IpcJobDescription, arrayNumber);      // u16 array number
constexpr size_t kPriority = kAt + offsetof(IpcJobDescription, priority);       // u8
constexpr size_t kWeekday = kAt + offsetof(IpcJobDescription, weekday);         // u8
constexpr size_t kMonthDay = kAt + offsetof(IpcJobDescription, monthDay);       // u8
constexpr size_t kCalendarTime = kAt + offsetof(IpcJobDescription, calendarTime);  // u32
constexpr size_t kEnd = kAt + sizeof(IpcJobDescription);
}  // namespace jobfield
