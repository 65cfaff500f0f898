// Status words the service answers to its clients and between its modules.
// 0 is success; every word crosses the local IPC, so the values are fixed.
#pragma once

#include <cstdint>

namespace svcstatus {

constexpr uint32_t kOk = 0;

// Object manager and handlers.
constexpr uint32_t kVersion4 = 0x20001;            // protocol major 4 answered
constexpr uint32_t kBufferTooSmall = 0x40005;
constexpr uint32_t kEndOfList = 0x40006;           // not found, end of a walk
constexpr uint32_t kHandleZero = 0x40007;          // handle 0 / unknown / wrong type
constexpr uint32_t kWrongObject = 0x4000b;         // callback for another object
constexpr uint32_t kNotServed = 0x4000d;           // callback does not serve the record
constexpr uint32_t kNoNewerEvent = 0x40011;
constexpr uint32_t kNoEvent = 0x40012;
constexpr uint32_t kMissingArgument = 0x40014;
constexpr uint32_t kMixedAdapters = 0x40015;
constexpr uint32_t kMemberCheckFailed = 0x40016;
constexpr uint32_t kNotSupported = 0x40017;
constexpr uint32_t kBadSource = 0x40019;
constexpr uint32_t kMemberCheckFailed2 = 0x4001a;

// Scheduler.
constexpr uint32_t kTaskTypeUnknown = 0x80001;
constexpr uint32_t kTaskNoCheck = 0x80002;
constexpr uint32_t kTaskRefused = 0x80003;
constexpr uint32_t kTaskDbOpen = 0x80004;
constexpr uint32_t kTaskDbCreate = 0x80005;
constexpr uint32_t kTaskDbRead = 0x80006;

// Service log.
constexpr uint32_t kLogOpen = 0x90007;
constexpr uint32_t kLogSeek = 0x90008;

// Requests.
constexpr uint32_t kNoTask = 0xa0003;
constexpr uint32_t kBadParameter = 0xa0004;
constexpr uint32_t kStaleStamp = 0xa0008;
constexpr uint32_t kVersionMismatch = 0xa000d;
constexpr uint32_t kSpareUnusable = 0xc0006;
constexpr uint32_t kCheckPartition1 = 0xc000a;
constexpr uint32_t kPartnerOwned = 0xc0035;
constexpr uint32_t kCheckPartition4 = 0xc003a;

// The stamp value that asks for no stamp check.
constexpr uint32_t kAnyStamp = 0xffffffff;

}  // namespace svcstatus
