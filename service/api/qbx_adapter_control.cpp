#include "qbx_adapter_control.h"

#include <cstring>
#include <cwchar>

#include "adapter_info_record.h"
#include "clock.h"
#include "os/qbos_trace.h"
#include "os/qbux_ctrprep.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "storage/ct_packet.h"

namespace {

constexpr QBX_STATUS kStsNoSuchBus = 36;
constexpr QBX_STATUS kStsPauseTooLong = 225;
constexpr QBX_STATUS kStsHostOsType10 = 533;

constexpr uint32_t kScsiRescan = 22;
constexpr uint32_t kScsiBattery = 0x30000;
constexpr uint32_t kScsiBatteryExtended = 0x700000;
constexpr uint32_t kScsiBatteryStatus = 0xA0000;
constexpr uint32_t kBatteryReplyBytes = 24;
constexpr uint32_t kBatteryExtendedBytes = 56;
constexpr uint32_t kCapBatteryExtended = 0x2000;
constexpr uint32_t kBreakFibKind = 3;

constexpr uint8_t kAlarmSounding = 0x1;  // bit 0: sounding
constexpr uint8_t kAlarmEnabled = 0x2;   // bit 1: enabled
constexpr uint8_t kAlarmOn = 0x4;        // bit 2: sounding now

int32_t gDefaultDeviceRecord[kQbxDeviceRecordWords];

bool writeMode(const QBXAPI_CONTEXT& context) { return QbxOneOf(context.accessMode, {1, 3, 6}); }

// The handle of adapter-list entry index; 0 when out of range.
uint32_t entryHandle(const QBXAPI_CONTEXT& context, uint32_t index) {
  if (index >= context.adapterListCount || index >= kQbxAdapterListMax) return 0;
  return context.adapterList[index].handle;
}

QBX_STATUS pauseResume(QBXAPI_CONTEXT& context, uint32_t timeoutSeconds, uint32_t noRescan) {
  // 1. the adapter's own view
  bool paused = QbxIsAdapterPaused(&context);
  // 2. pause: the flag only once the adapter took the pause
  if (timeoutSeconds != 0) {
    if (paused) return QBX_STS_ADAPTER_PAUSED;
    if (timeoutSeconds > kQbxPauseLimitSeconds) return kStsPauseTooLong;
    CT_PauseIo(&context, timeoutSeconds, 0, noRescan);
    context.paused.store(1);
    return QBX_STS_OK;
  }
  // 3. resume: an adapter that is not paused is paused first, then released
  if (!paused) {
    CT_PauseIo(&context, kQbxPauseLimitSeconds, 1, noRescan);
    context.paused.store(1);
  }
  CT_ReleaseIo(&context);
  int64_t start = clk::monotonicMilliseconds();
  while (context.paused.load() != 0 && clk::monotonicMilliseconds() - start < kQbxResumeWaitMs) {
    clk::sleepMilliseconds(kQbxResumePollMs);
    context.paused.store(QbxIsAdapterPaused(&context) ? 1 : 0);
  }
  // An adapter that never leaves the pause is a failed resume.
  return context.paused.load() != 0 ? kQbxStsReleaseFailed : QBX_STS_OK;
}

QBX_STATUS alarm(QBXAPI_CONTEXT& context, uint32_t operation, QbxAlarmRecord* record) {
  if ((context.systemInfo.capabilityFlags & qbx::kCapAlarm) == 0) return kQbxStsAlarmFailed;
  uint8_t block[8] = {};
  switch (operation) {
    case QBX_ALARM_READ_ENABLED:
      CT_GetOptionBlock(&context, qbx::CT_GET_OPTION_BLOCK, block);
      record->state = (block[0] & kAlarmEnabled) != 0 ? 1 : 0;
      return QBX_STS_OK;
    case QBX_ALARM_ENABLE:
      if (!writeMode(context)) return QBX_STS_NEEDS_READ_WRITE;
      if (record->state > 1) return QBX_STS_BAD_PARAMETER;
      CT_GetOptionBlock(&context, qbx::CT_GET_OPTION_BLOCK, block);
      block[0] = record->state != 0 ? (block[0] | kAlarmEnabled) : (block[0] & ~kAlarmEnabled);
      return CT_SetOptionBlock(&context, qbx::CT_SET_OPTION_BLOCK_ENABLE, block);
    case QBX_ALARM_SET_SOUNDING: {
      if (!writeMode(context)) return QBX_STS_NEEDS_READ_WRITE;
      if (record->state > 1) return QBX_STS_BAD_PARAMETER;
      CT_GetOptionBlock(&context, qbx::CT_GET_OPTION_BLOCK, block);
      if (record->state == 1) {
        int32_t second;
        if (record->mode == 2) {
          second = 2;
        } else if (record->mode == 3) {
          second = record->value;
        } else if (record->mode == -1) {
          second = -1;
        } else {
          return QBX_STS_BAD_PARAMETER;
        }
        block[0] |= kAlarmSounding;
        uint32_t le = htole32(static_cast<uint32_t>(second));
        std::memcpy(block + 4, &le, 4);
      } else {
        block[0] &= ~kAlarmSounding;
      }
      return CT_SetOptionBlock(&context, qbx::CT_SET_OPTION_BLOCK_SOUND, block);
    }
    case QBX_ALARM_READ_SOUNDING:
      CT_GetOptionBlock(&context, qbx::CT_GET_OPTION_BLOCK, block);
      record->state = (block[0] & kAlarmEnabled) == 0 ? 2 : (block[0] & kAlarmOn) != 0 ? 1 : 0;
      return QBX_STS_OK;
    default:
      return QBX_STS_BAD_PARAMETER;
  }
}

QBX_STATUS battery(QBXAPI_CONTEXT& context, uint32_t kind, void* out) {
  if (kind != 1 && kind != 2) return QBX_STS_BAD_PARAMETER;
  uint32_t bytes = kind == 1 ? kQbxBatteryBlockBytes1 : kQbxBatteryBlockBytes2;
  uint32_t block[kQbxBatteryBlockBytes2 / 4] = {};
  if (!QbxAdapterTypeHasNoBattery(&context)) {
    uint8_t reply[kBatteryReplyBytes] = {};
    if (CT_SendScsiCommand(&context, 0, kScsiBattery, reply, sizeof reply, false) == QBX_STS_OK) {
      block[0] |= kQbxBatteryValidQuery;
      std::memcpy(&block[1], reply, sizeof reply);
    }
    if ((context.systemInfo.capabilityFlags & kCapBatteryExtended) != 0) {
      uint8_t extended[kBatteryExtendedBytes] = {};
      if (CT_SendScsiCommand(&context, 0, kScsiBatteryExtended, extended, sizeof extended, false) == QBX_STS_OK) {
        block[0] |= kQbxBatteryValidExtended;
        std::memcpy(&block[8], extended, bytes - 32);
      }
      uint32_t status = 0;
      if (CT_SendScsiCommand(&context, 0, kScsiBatteryStatus, &status, sizeof status, false) == QBX_STS_OK) {
        block[0] |= kQbxBatteryValidStatus;
        block[7] = le32toh(status);
      }
    }
  }
  std::memset(out, 0, bytes);
  block[0] = htole32(block[0]);
  block[7] = htole32(block[7]);
  std::memcpy(out, block, bytes);
  return QBX_STS_OK;
}

QBX_STATUS adapterCommand(QBXAPI_CONTEXT& context, uint32_t mode) {
  if (mode == 1) {
    if (!QbxOneOf(context.accessMode, {1, 3, 4, 5, 6})) return QBX_STS_NEEDS_READ_WRITE;
    if (QbxHostOsIsType10(&context)) QbxThrow("QbxAdapterCommand", kStsHostOsType10);
  } else if (mode < 4 || mode > 6) {
    if (!writeMode(context)) return QBX_STS_NEEDS_READ_WRITE;
  }
  return QbxStubAnswer(QbxStubFamily::LocalHostOperation, kQbxModMisc, "qbos_AdapterCommand");
}

}  // namespace

QBX_STATUS internalPauseResumeIo(uint32_t handle, uint32_t timeoutSeconds, uint32_t noRescan) {
  return QbxPublicEntry(handle, QbxEntryClass::RN, [&](QBXAPI_CONTEXT& context) {
    return pauseResume(context, timeoutSeconds, noRescan);
  });
}

QBX_STATUS QbxPauseResumeIo(uint32_t handle, uint32_t timeoutSeconds) {
  return QbxPublicEntry(handle, QbxEntryClass::WP, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t count = context.adapterListCount != 0 ? context.adapterListCount : 1;
    for (uint32_t i = 0; i < count && i < kQbxAdapterListMax; ++i) {
      uint32_t entry = context.adapterListCount != 0 ? context.adapterList[i].handle : handle;
      QBX_STATUS status = internalPauseResumeIo(entry, timeoutSeconds, 0);
      if (status != QBX_STS_OK) return status;
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetPausedState(uint32_t handle, uint32_t* state) {
  return QbxPublicEntry(handle, QbxEntryClass::H, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    *state = context.paused.load() != 0 ? kQbxStsPaused : kQbxStsNotPaused;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetAdapterSummary(uint32_t handle, QbxSystemInfo* info) {
  if (info == nullptr) return QBX_STS_BAD_PARAMETER;
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context != nullptr) {
    *info = context->systemInfo;
    return QBX_STS_OK;
  }
  *info = QbxSystemInfo{};
  static const wchar_t kNoInformation[] = L"No Information";
  std::wmemcpy(info->hostName, kNoInformation, sizeof kNoInformation / sizeof(wchar_t));
  std::wmemcpy(info->adapterName, kNoInformation, sizeof kNoInformation / sizeof(wchar_t));
  info->hostOsType = QbxGetHostOsType();
  return QBX_STS_INVALID_HANDLE;
}

QBX_STATUS QbxGetPartnerPausedState(uint32_t handle, uint32_t index, uint32_t* state) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t entry = entryHandle(context, index);
    return entry == 0 ? QBX_STS_NO_SUCH_ADAPTER : QbxGetPausedState(entry, state);
  });
}

QBX_STATUS QbxRescanBus(uint32_t handle, uint32_t bus) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint8_t info[qbx::kBusInfoBytes];
    QBX_STATUS status = CT_GetBusInfo(&context, info);
    if (status != QBX_STS_OK) return status;
    uint32_t busCount;
    std::memcpy(&busCount, info, sizeof busCount);
    if (bus >= le32toh(busCount)) return kStsNoSuchBus;
    uint32_t word = htole32(bus);
    CT_SendScsiCommand(&context, 0, kScsiRescan, &word, sizeof word, true);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxRescanPartnerBus(uint32_t handle, uint32_t index, uint32_t bus) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t entry = entryHandle(context, index);
    return entry == 0 ? QBX_STS_NO_SUCH_ADAPTER : QbxRescanBus(entry, bus);
  });
}

QBX_STATUS QbxAdapterAlarm(uint32_t handle, uint32_t operation, QbxAlarmRecord* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return alarm(context, operation, record); });
}

QBX_STATUS QbxGetBatteryInfo(uint32_t handle, uint32_t kind, void* block) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) { return battery(context, kind, block); });
}

QBX_STATUS QbxSerialNumber(uint32_t handle, uint32_t operation, uint32_t* wordA, uint32_t* wordB) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t words[2] = {*wordA, *wordB};
    QBX_STATUS status = QBX_STS_OK;
    if (operation == 1) {
      status = CT_SetSerialNumber(&context, words);
    } else if (operation == 2) {
      status = CT_ResetSerialNumber(&context, words);
    } else {
      status = QBX_STS_NOT_IMPLEMENTED;
    }
    *wordA = words[0];
    *wordB = words[1];
    return status;
  });
}

QBX_STATUS QbxAdapterBreak(uint32_t handle, uint32_t kind) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (QbxIsSimulatorConnection(&context)) return QBX_STS_OK;
    if (kind == kBreakFibKind) {
      CT_SendBreakFib(&context);
    } else {
      CT_PanicOnTakeABreak(&context, kind);
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSetPauseBookkeeping(uint32_t handle, uint32_t a, uint32_t b, uint32_t c) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    context.pauseBookkeeping[0] = a;
    context.pauseBookkeeping[1] = b;
    context.pauseBookkeeping[2] = c;
    if (context.isPartner != 0) return QBX_STS_OK;
    for (uint32_t i = 1; i < context.adapterListCount && i < kQbxAdapterListMax; ++i) {
      QBX_STATUS status = QbxSetPauseBookkeeping(context.adapterList[i].handle, a, b, c);
      if (status != QBX_STS_OK) return status;
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxExposeExtendedContainer(uint32_t handle, const QbxContainerId* id) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    qbos_ExposeExtendedContainer(&context, id);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxAdapterCommand(uint32_t handle, uint32_t mode) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) { return adapterCommand(context, mode); });
}

QBX_STATUS QbxAdapterCommandById(uint32_t handle, uint32_t adapterId, uint32_t mode) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT&) -> QBX_STATUS {
    uint32_t target = 0;
    QBX_STATUS status = QbxGetHandleForAdapterId(handle, adapterId, &target);
    if (status != QBX_STS_OK) return status;
    return QbxAdapterCommand(target, mode);
  });
}

QBX_STATUS QbxAdapterCommandByIndex(uint32_t handle, uint32_t index, uint32_t mode) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t adapterId = 0;
    QBX_STATUS status = QbxGetAdapterIdByIndex(handle, index, &adapterId);
    if (status != QBX_STS_OK) return status;
    if (context.connectionKind == QBX_CONN_REMOTE && (context.systemInfo.capabilityFlags & 0x2) != 0)
      return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModMisc, "NetworkAdapterCommand");
    return QbxAdapterCommandById(handle, adapterId, mode);
  });
}

QBX_STATUS QbxAdapterReset(uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE)
      return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModMisc, "NetworkAdapterReset");
    return QbxStubAnswer(QbxStubFamily::LocalHostQuery, kQbxModMisc, "qbos_AdapterReset");
  });
}

QBX_STATUS QbxAdapterResetByIndex(uint32_t handle, uint32_t index) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t entry = entryHandle(context, index);
    return entry == 0 ? QBX_STS_NO_SUCH_ADAPTER : QbxAdapterReset(entry);
  });
}

bool QbxAdapterTypeHasNoBattery(const QBXAPI_CONTEXT* context) {
  uint32_t type = context->systemInfo.adapterType;
  return type == 9 || type == 13 || type == 14;
}

bool QbxBatteryNotAvailable(const QBXAPI_CONTEXT* context) {
  return QbxAdapterTypeHasNoBattery(context) || context->systemInfo.adapterType == 8;
}

bool QbxIsSimulatorConnection(const QBXAPI_CONTEXT* context) {
  return context->connectionKind == QBX_CONN_LOCAL && context->localTransport == QBX_LOCAL_SIMULATOR;
}

void QbxInitDeviceRecord(int32_t* record) {
  for (uint32_t i = 0; i < kQbxDeviceRecordWords; ++i) record[i] = i < 3 ? -2 : -1;
  record[3] = 0;
  record[4] = 1;
}

void QbxResetDefaultDeviceRecord() { QbxInitDeviceRecord(gDefaultDeviceRecord); }
const int32_t* QbxDefaultDeviceRecord() { return gDefaultDeviceRecord; }
