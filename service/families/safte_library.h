// The SAF-TE enclosure library: identifies SCSI enclosure processors,
// reads their configuration and status pages, sends them commands and turns
// status changes into notifications. It exists twice with one operation
// set: SafteExecuteLibraryCommand sends SCSI commands through the device's
// send function, ApiSafteExecuteLibraryCommand sends the same work as
// enclosure-management requests through the controller API's pass-through
// (the device's passThrough function). Main thread only.
//
// Operations (arguments: SafteCall, fields named per operation):
//    0  read processor buffer `bufferId` (its size, then its contents) into
//       `buffer` of `length` bytes; `length` out: the bytes read
//    1  operation 0 on the status buffer, checked against the device's
//       configuration page
//    2  WRITE BUFFER action 0x15 with the 24-bit `value` (low byte first):
//       slot `value & 0xff` gets the host flags `value >> 8 & 0xff`
//    3  INQUIRY into `buffer` (36 bytes; 54 for a processor of ANSI version
//       2 or 3 with response format 2); `length` out
//    4  the configuration page (64 bytes) into `buffer`
//    5  the device can be reached: it and its path are there
//    6  SEND DIAGNOSTIC, then operation 19
//    7  global flags: WRITE BUFFER action 0x13, the two bytes of `value`
//    8  WRITE BUFFER action 0x10: one host-flag byte per slot from `buffer`
//       (`length` slots)
//    9  WRITE BUFFER action 0x11: the temperature thresholds, warning in the
//       low byte of `value`, critical in the next
//   10  the host flags of every slot (processor buffer 2, 64 bytes)
//   11  the temperature thresholds (processor buffer 3, 64 bytes)
//   12  0 into `*word`
//   13  poll: read the status page, notify each change against the page
//       the device holds, keep the new page
//   14  hand the device's status page to the callback registered for its
//       (interface, family), as a notification of code 0
//   15  register `callback` for (`interfaceId`, `familyId`)
//   16  unregister (`interfaceId`, `familyId`)
//   17  hand `notification` to the callback registered for the device's
//       (interface, family)
//   18  identify the device (`announce`: notify 61727 when done)
//   19  the diagnostic result (16 bytes) into `buffer` when given; its first
//       byte into `*word` when given (0: passed)
//   20  drop every registration
//   21  free the device's buffers
//   22  nothing
//   23  give the device a work buffer
// Operation 24 and above answer 0xff010.
#pragma once

#include <cstdint>

#include "safte_records.h"

struct SafteCall {
  EnclosureDevice* device = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint8_t bufferId = 0;
  uint32_t value = 0;
  uint32_t* word = nullptr;
  uint8_t interfaceId = 0;
  uint8_t familyId = 0;
  EncNotificationFn callback = nullptr;
  const SafteNotification* notification = nullptr;
  bool announce = false;
};

using SafteLibraryFn = uint32_t (*)(void* arguments, uint32_t operation);
uint32_t SafteExecuteLibraryCommand(void* arguments, uint32_t operation);
uint32_t ApiSafteExecuteLibraryCommand(void* arguments, uint32_t operation);

// Whether a callback is registered for (interface, family).
bool SafteIsRegistered(uint8_t interfaceId, uint8_t familyId);

// The layout of the device's configuration page: 0, or the decoder's
// status (0xff00e when the device holds none).
uint32_t SafteDeviceLayout(const EnclosureDevice& device, SafteLayout* layout);

// Enclosure-management requests of the controller-API twin (command, and
// the sub-command whose bits select the transfer).
namespace safteapi {
constexpr uint32_t kInquiry = 4;          // sub 0x4000: the processor's inquiry data
constexpr uint32_t kBuffer = 5;           // sub 0x0020: the size of buffer param1 (u32 at record byte 36)
                                          // sub 0x4000: its contents
constexpr uint32_t kWriteList = 7;        // sub 0x8000: a WRITE BUFFER list
constexpr uint32_t kDiagnostic = 8;       // sub 0: send the diagnostic; sub 0x4000: its result
constexpr uint32_t kSubSize = 0x0020;
constexpr uint32_t kSubDataIn = 0x4000;
constexpr uint32_t kSubDataOut = 0x8000;
constexpr uint32_t kSubNone = 0;
}  // namespace safteapi

// Tests: the allocations after the next `count` fail (-1: none fail).
void SafteFailAllocationsAfter(int count);
