// Controller event decoding: the records of one event reply of a host-RAID
// adapter become changes of the configuration records, internal events,
// state changes of running tasks, new tasks, enclosure notices and
// follow-up commands to the controller. Records that match no
// configuration record are passed over.
//
// Event reply (read with LOG SENSE): u16 record count at 0, records of 88
// bytes from 4 (1,412 bytes hold 16). ControllerEventRecord, little-endian:
//    0  u16 path length (32 and above: refused)
//    4  48 bytes: the identity path of the object, relative to the adapter;
//       bytes 5..8 also read directly by records without a look-up (a
//       number, a channel, a target, a LUN)
//   50  u8 family slot, 51 u8 adapter (written by the decoder)
//   52  u8 class: 0x80 controller event, 2 error report, else passed over
//   53  u8 sub-kind 0..10
//   58  u8 qualifier (6 for most; 10 for codes 50 and 51)
//   59  4 bytes: a value, big-endian (codes 22, 23, 136)
//   68  u8 event code
#pragma once

#include <cstddef>
#include <cstdint>

#include "config_records.h"
#include "internal_event.h"

constexpr size_t kEventRecordBytes = 88;
constexpr size_t kEventRecordsAt = 4;
constexpr size_t kEventReplyBytes = 1412;
constexpr uint16_t kMaxEventPath = 32;   // a longer path is refused
constexpr uint32_t kEventCountLimit = 99;  // more records than this are warned of
constexpr uint32_t kRecordsBetweenSleeps = 10;

namespace eventrec {
constexpr size_t kPathLength = 0;
constexpr size_t kPath = 4;
constexpr size_t kSlot = 50;
constexpr size_t kAdapter = 51;
constexpr size_t kClass = 52;
constexpr size_t kSubKind = 53;
constexpr size_t kQualifier = 58;
constexpr size_t kValue = 59;
constexpr size_t kCode = 68;
}  // namespace eventrec

constexpr uint8_t kClassControllerEvent = 0x80;
constexpr uint8_t kClassErrorReport = 2;

// Decodes the records the reply holds (never past `length` bytes).
void DecodeControllerEvents(AdapterRecord* adapter, const uint8_t* reply, size_t length);
// Warnings of a reply with too many records (twice in the service's life
// at the most) and of a path too long to join.
void EngEventCountWarning(uint32_t count);
void EngEventPathWarning(uint32_t length);
// The adapter's identity with the record's path appended; false (and the
// path warning) when the path is 32 bytes or more or the join would pass
// 48 bytes.
bool EngJoinEventIdentity(const AdapterRecord& adapter, const uint8_t* record, DeviceIdentity* joined);
bool EngJoinEventIdentity(const DeviceIdentity& adapterIdentity, const uint8_t* record, DeviceIdentity* joined);

// Where a look-up found its object.
struct EngArrayPlace {
  uint8_t slot = 0;
  uint8_t adapter = 0;
  uint32_t arraySlot = 0;
  ArrayRecord* array = nullptr;
  int member = -1;
};
bool EngFindArrayByIdentity(const DeviceIdentity& id, EngArrayPlace* out);
bool EngFindMemberByIdentity(const DeviceIdentity& id, EngArrayPlace* out);
DeviceRecord* EngFindDeviceRecordByIdentity(const DeviceIdentity& id, uint8_t* slot);

// Member failure handling and replacement: 0 when a replacement command
// was sent, else 1.
uint32_t EngAutoReplaceFailedMember(uint32_t arraySlot, uint8_t slot);
void EngAdapterRescanDone(uint16_t kind, uint8_t slot, uint8_t adapter);

// Per-array utility counters (codes 22 and 23 count, 19 clears).
struct EngUtilityCounter {
  uint32_t count;
  uint16_t flag;
};
EngUtilityCounter& EngUtilityCounterOf(uint8_t slot, uint32_t arraySlot);
// Back to the start state: counters, the warning count (service start,
// tests).
void EngResetEventState();
