// Entries that act on a whole adapter: pause and resume of its I/O, the
// paused state, the alarm, the battery, bus rescan, the serial number,
// debug breaks, and the forms that reach a cluster partner by index or id.
#pragma once

#include <cstdint>

#include "qbx_context.h"
#include "qbx_status.h"
#include "storage/ct_storage.h"

constexpr uint32_t kQbxPauseLimitSeconds = 150;    // longest pause asked for
constexpr int64_t kQbxResumeWaitMs = 120000;       // how long a resume waits for the adapter
constexpr int64_t kQbxResumePollMs = 2500;
constexpr QBX_STATUS kQbxStsPaused = QBX_STS_ADAPTER_PAUSED;          // paused-state answers
constexpr QBX_STATUS kQbxStsNotPaused = 299;

struct QbxAlarmRecord {
  uint32_t state;
  int32_t mode;
  int32_t value;
};

enum QBX_ALARM_OP : uint32_t {
  QBX_ALARM_READ_ENABLED = 0,
  QBX_ALARM_ENABLE = 1,
  QBX_ALARM_SET_SOUNDING = 2,
  QBX_ALARM_READ_SOUNDING = 3,
};

// Battery blocks (kind 1: 40 bytes, kind 2: 60 bytes), u32 words:
//   0      validity: bit 0 the battery query answered, bit 1 the status
//          query answered, bit 2 the extended query answered; 0 when the
//          adapter has no battery
//   1-6    the battery query's 24-byte reply
//   7      the battery status word
//   8-9    kind 1: the first 8 bytes of the extended reply
//   8-14   kind 2: the first 28 bytes of the extended reply
constexpr uint32_t kQbxBatteryBlockBytes1 = 40;
constexpr uint32_t kQbxBatteryBlockBytes2 = 60;
constexpr uint32_t kQbxBatteryValidQuery = 0x1;
constexpr uint32_t kQbxBatteryValidStatus = 0x2;
constexpr uint32_t kQbxBatteryValidExtended = 0x4;

QBX_STATUS QbxPauseResumeIo(uint32_t handle, uint32_t timeoutSeconds);
QBX_STATUS internalPauseResumeIo(uint32_t handle, uint32_t timeoutSeconds, uint32_t noRescan);
QBX_STATUS QbxGetPausedState(uint32_t handle, uint32_t* state);
// The system and adapter information the open recorded. A handle that is
// not in the table gives the default record: "No Information" for the
// names, the host OS type and no node identity; 9 then, else 1.
QBX_STATUS QbxGetAdapterSummary(uint32_t handle, QbxSystemInfo* info);
QBX_STATUS QbxGetPartnerPausedState(uint32_t handle, uint32_t index, uint32_t* state);
QBX_STATUS QbxRescanBus(uint32_t handle, uint32_t bus);
QBX_STATUS QbxRescanPartnerBus(uint32_t handle, uint32_t index, uint32_t bus);
QBX_STATUS QbxAdapterAlarm(uint32_t handle, uint32_t operation, QbxAlarmRecord* record);
QBX_STATUS QbxGetBatteryInfo(uint32_t handle, uint32_t kind, void* block);
QBX_STATUS QbxSerialNumber(uint32_t handle, uint32_t operation, uint32_t* wordA, uint32_t* wordB);
QBX_STATUS QbxAdapterBreak(uint32_t handle, uint32_t kind);
QBX_STATUS QbxSetPauseBookkeeping(uint32_t handle, uint32_t a, uint32_t b, uint32_t c);
QBX_STATUS QbxExposeExtendedContainer(uint32_t handle, const QbxContainerId* id);
QBX_STATUS QbxAdapterCommand(uint32_t handle, uint32_t mode);
QBX_STATUS QbxAdapterCommandById(uint32_t handle, uint32_t adapterId, uint32_t mode);
QBX_STATUS QbxAdapterCommandByIndex(uint32_t handle, uint32_t index, uint32_t mode);
QBX_STATUS QbxAdapterReset(uint32_t handle);
QBX_STATUS QbxAdapterResetByIndex(uint32_t handle, uint32_t index);

bool QbxAdapterTypeHasNoBattery(const QBXAPI_CONTEXT* context);
bool QbxBatteryNotAvailable(const QBXAPI_CONTEXT* context);
bool QbxIsSimulatorConnection(const QBXAPI_CONTEXT* context);
constexpr uint32_t kQbxDeviceRecordWords = 26;
void QbxInitDeviceRecord(int32_t* record);
void QbxResetDefaultDeviceRecord();
const int32_t* QbxDefaultDeviceRecord();
