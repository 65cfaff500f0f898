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

}  // namespace zelp
