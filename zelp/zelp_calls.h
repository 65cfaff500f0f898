// The service calls that travel through zelpd: their numbers on the wire
// and the size of the record each one carries. Each call's record is laid
// out as its operation in service_calls.h describes; zelpd turns it into the
// service's request (zelpd_requests.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelp {

enum ZelpCall : uint16_t {
  kCallGetTimeStamp = 1,
  kCallGetInstallationDirectory = 2,
  kCallGetServerInfo = 3,
  kCallGetNextPhysicalComponent = 4,
  kCallGetNextLogicalComponent = 5,
  kCallGetPhysicalComponent = 6,
  kCallGetLogicalComponent = 7,
  kCallGetNextPhysicalConnection = 8,
  kCallGetNextLogicalConnection = 9,
  kCallGetNumberOfRecordsInServerLog = 10,
  kCallGetServerLogEntry = 11,
  kCallClearServerLog = 12,
  kCallSubmitJob = 13,
  kCallGetNextJob = 14,
  kCallGetJob = 15,
  kCallAbortJob = 16,
  kCallDeleteJob = 17,
  kCallChangePriority = 18,
  kCallModifySched = 19,
  kCallPercentComplete = 20,
  kCallGetCacheInfo = 21,
  kCallSetCacheInfo = 22,
  kCallEnableDisableCache = 23,
  kCallRescanSCSI = 24,
  kCallPauseChannelIO = 25,
  kCallCheckPartition = 26,
  kCallCreateArray = 27,
  kCallCreateExtArray = 28,
  kCallDeleteArray = 29,
  kCallReactivateArray = 30,
  kCallChangeAlias = 31,
  kCallCreateSpare = 32,
  kCallAddPoolSpare = 33,
  kCallDeleteSpare = 34,
  kCallDelPoolSpare = 35,
  kCallDownADrive = 36,
  kCallInitQbxDevice = 37,
  kCallHostAdapterControl = 38,
  kCallBlinkLight = 39,
  kCallEnclosureControl = 40,
};
constexpr uint16_t kLastCall = kCallEnclosureControl;

// Sizes of the records the calls carry (bytes).
constexpr size_t kComponentBytes = 635;
constexpr size_t kConnectionBytes = 12;
constexpr size_t kServerLogBytes = 421;
constexpr size_t kJobRequestBytes = 581;
constexpr size_t kJobInfoBytes = 590;
constexpr size_t kCacheInfoBytes = 64;
constexpr size_t kScheduleBytes = 36;
constexpr size_t kCreateArrayBytes = 1744;
constexpr size_t kCreateExtArrayBytes = 362;
constexpr size_t kInstallDirBytes = 256;
constexpr size_t kServerInfoBytes = 8;
constexpr size_t kEventRecordBytes = 256;

// The service numbers its events 1..0x7fffffff, one after another. The
// events missing between the last one a client had and the next one it got:
// the service's queue had moved on past them. A number not above the last
// (the service started again, or its numbering came round) misses nothing.
constexpr uint32_t kLastEventSequence = 0x7fffffff;
inline uint32_t EventsMissedBetween(uint32_t last, uint32_t next) {
  if (last == 0 || next <= last) return 0;
  return next - last - 1;
}

// The job request record (581 bytes, tvmSubmitJob), byte offsets.
namespace jobreq {
constexpr size_t kType = 6;        // u8 job type
constexpr size_t kPriority = 8;    // u8 priority (8 high, 32 medium, 64 low)
constexpr size_t kSchedule = 9;    // u32 schedule word
constexpr size_t kStart = 20;      // u32 start time (schedule 0x80040)
constexpr size_t kStamp = 64;      // u32 configuration stamp
constexpr size_t kTarget = 69;     // u32 array, device or controller
constexpr size_t kArguments = 73;  // the type's fields (member ids, flags)
constexpr size_t kCount = 329;     // u16 member count of a rebuild
// An expand (type 13) has fields of its own before its members: u32
// member count at 91, u32 member ids from 95.
constexpr uint8_t kExpandType = 13;
constexpr size_t kExpandCount = 91;
constexpr size_t kExpandMembers = 95;
constexpr uint32_t kStartNow = 0x840;
constexpr uint32_t kStartAtTime = 0x80040;
}  // namespace jobreq

// The job record (590 bytes, tvmGetNextJob and tvmGetJob), byte offsets.
namespace jobrec {
constexpr size_t kCursor = 2;       // u8 walk cursor: the next job is asked after it
constexpr size_t kTag = 3;          // u32 job tag
constexpr size_t kType = 7;         // u8 job type
constexpr size_t kPriority = 9;     // u8 priority
constexpr size_t kSchedule = 10;    // u32 schedule word
constexpr size_t kWeekday = 15;     // u8 weekday of a weekly job (Sunday 0)
constexpr size_t kTimeOfDay = 21;   // u32 seconds after midnight of a daily or weekly job's runs; the
                                    // moment (seconds since the epoch) of one that runs at a time; 0: at once
constexpr size_t kStamp = 73;       // u32 stamp (in)
constexpr size_t kStatus = 77;      // u8 job status (3, 6, 7 waiting, 4 ready, 5 running, 8 complete)
constexpr size_t kTarget = 78;      // u32 array or device
constexpr size_t kScrubFlag = 82;   // u16
constexpr size_t kRepairFlag = 83;  // u8
}  // namespace jobrec

}  // namespace zelp
