// The I/O service's client operations as libzelp offers them. Each takes
// the connection and the service name (kZelpIoService, 3) first and returns
// the service's status word: 0 success, 0x40006 end of a walk, 0xa0008 a
// stale configuration stamp, 0xa0010 access too low, 0xe0001 the daemon
// cannot be reached, 0xa000e an unknown service. Records are the packed
// little-endian layouts of the web application's service connection; the
// operations copy the answer back into them.
#pragma once

#include <cstdint>

#include "zelp_calls.h"
#include "zelp_socket.h"

#pragma pack(push, 1)
// The configuration stamp.
struct _UIGETTIMESTAMP {
  uint32_t stamp;
};
// A job's schedule, as a job's start fields name it.
struct _UISCHEDSTRUCT {
  uint8_t bytes[zelp::kScheduleBytes];
};
#pragma pack(pop)
static_assert(sizeof(_UIGETTIMESTAMP) == 4, "stamp record");
static_assert(sizeof(_UISCHEDSTRUCT) == zelp::kScheduleBytes, "schedule record");

// Queries.
uint32_t tvmGetTimeStamp(ZELPTcpSocket_C* s, int service, _UIGETTIMESTAMP* stamp);
// Text of up to 256 bytes, zero-terminated.
uint32_t tvmGetInstallationDirectory(ZELPTcpSocket_C* s, int service, char* directory);
// 8-byte answer: the service's version pair as u16 at 4 and 6.
uint32_t tvmGetServerInfo(ZELPTcpSocket_C* s, int service, void* info);
// Walks: the cursor (0 to start) in and out; *size in: the record's room,
// out: its size. The stamp at record +6 goes out with the call.
uint32_t tvmGetNextPhysicalComponent(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record, uint32_t* size);
uint32_t tvmGetNextLogicalComponent(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record, uint32_t* size);
uint32_t tvmGetPhysicalComponent(ZELPTcpSocket_C* s, int service, uint32_t id, void* record, uint32_t* size);
uint32_t tvmGetLogicalComponent(ZELPTcpSocket_C* s, int service, uint32_t id, void* record, uint32_t* size);
// 12-byte connection record: stamp in, then the two handles out.
uint32_t tvmGetNextPhysicalConnection(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record);
uint32_t tvmGetNextLogicalConnection(ZELPTcpSocket_C* s, int service, uint32_t* cursor, void* record);
uint32_t tvmGetNumberOfRecordsInServerLog(ZELPTcpSocket_C* s, int service, uint32_t* count);
// mode 2: by record number (1 = oldest); the 421-byte record out.
uint32_t tvmGetServerLogEntry(ZELPTcpSocket_C* s, int service, uint32_t mode, uint32_t number, void* record);
uint32_t tvmClearServerLog(ZELPTcpSocket_C* s, int service);

// Jobs: the 581-byte job request record and the 590-byte job record.
uint32_t tvmSubmitJob(ZELPTcpSocket_C* s, int service, void* jobRequest);
uint32_t tvmGetNextJob(ZELPTcpSocket_C* s, int service, void* job);
uint32_t tvmGetJob(ZELPTcpSocket_C* s, int service, void* job);
uint32_t tvmAbortJob(ZELPTcpSocket_C* s, int service, uint32_t tag);
uint32_t tvmDeleteJob(ZELPTcpSocket_C* s, int service, uint32_t tag);
// +0 u32 tag, +4 u8 priority.
uint32_t tvmChangePriority(ZELPTcpSocket_C* s, int service, void* record);
uint32_t tvmModifySched(ZELPTcpSocket_C* s, int service, uint32_t tag, const _UISCHEDSTRUCT* schedule);
// +0 u32 tag, +4 u32 percent (answer).
uint32_t tvmPercentComplete(ZELPTcpSocket_C* s, int service, void* record);

// Cache, channel, partition, rescan.
uint32_t tvmGetCacheInfo(ZELPTcpSocket_C* s, int service, void* cacheRecord);
uint32_t tvmSetCacheInfo(ZELPTcpSocket_C* s, int service, void* cacheRecord);
uint32_t tvmEnableDisableCache(ZELPTcpSocket_C* s, int service, void* cacheRecord, uint32_t mode);
uint32_t tvmRescanSCSI(ZELPTcpSocket_C* s, int service);
uint32_t tvmPauseChannelIO(ZELPTcpSocket_C* s, int service, void* record);
uint32_t tvmCheckPartition(ZELPTcpSocket_C* s, int service, void* record);

// Arrays, spares, devices, alarms, lights, enclosures: one record each.
uint32_t amCreateArray(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amCreateExtArray(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amDeleteArray(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amReactivateArray(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amChangeAlias(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amCreateSpare(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amAddPoolSpare(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amDeleteSpare(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amDelPoolSpare(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amDownADrive(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amInitQbxDevice(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amHostAdapterControl(ZELPTcpSocket_C* s, int service, void* record);
uint32_t amBlinkLight(ZELPTcpSocket_C* s, int service, void* record);
uint32_t enclEnclosureControl(ZELPTcpSocket_C* s, int service, void* record);

// Events: after registration the callback runs once per service event while
// the connection is serviced (Check). The two forms differ only in the
// callback's arguments.
uint32_t iamRegisterEvent(ZELPTcpSocket_C* s, int service, IamEventCallback callback, void* user);
uint32_t iamUnregisterEvent(ZELPTcpSocket_C* s, int service, IamEventCallback callback, void* user);
uint32_t tvmRegisterEvent(ZELPTcpSocket_C* s, int service, void* userData, TvmEventCallback callback);
uint32_t tvmUnregisterEvent(ZELPTcpSocket_C* s, int service, void* userData, TvmEventCallback callback);

// The fixed record size of each call's record, as the wire carries it
// (0: the call carries none).
size_t ZelpCallRecordBytes(uint16_t call);
