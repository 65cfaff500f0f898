// Container-layer calls of the adapter layer, each one container command
// or a fixed answer (see ct_storage.h).
#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "storage/ct_packet.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

// CT statuses of the commands below.
constexpr uint32_t kCtPauseOk = 173;
constexpr uint32_t kCtReleaseOk = 174;
constexpr uint32_t kCtReleaseOkChanged = 175;
constexpr uint32_t kCtQueryOk = 1;
constexpr uint32_t kCtReadOk = 208;
constexpr uint32_t kCtNvSetOk = 192;
constexpr uint32_t kCtNoSlice = 0xFFFFFFFFu;

constexpr QBX_STATUS kStsNoSlice = 12;
constexpr QBX_STATUS kStsScsiDataTooLong = 71;
constexpr QBX_STATUS kStsScsiReplyStatus = 72;
constexpr QBX_STATUS kStsPauseFailed = 115;
constexpr QBX_STATUS kStsNvSetFailed = 161;
constexpr QBX_STATUS kStsAlarmDisabled = 605;

// SCSI controls of the bus information.
constexpr uint32_t kScsiBusInfo = 12;
constexpr uint32_t kScsiBusInfoBytes = 156;
constexpr uint32_t kScsiBusSecond = 9;
constexpr uint32_t kScsiBusSecondBytes = 32;

constexpr char kBreakText[] = "Break Time!\n";

// Sends a command with throwing on and answers its CT status.
uint32_t ctStatus(QBXAPI_CONTEXT* context, uint32_t code, uint32_t p0, uint32_t* p1 = nullptr,
                  uint32_t* p2 = nullptr, const void* in = nullptr, uint32_t inSize = 0, void* out = nullptr,
                  uint32_t outSize = 0) {
  CT_SendCommand(context, code, &p0, p1, p2, in, inSize, out, outSize, true);
  return p0;
}

[[noreturn]] void throwNoted(const char* function, uint32_t ct, QBX_STATUS status) {
  QbxCtStatusNote(ct);
  QbxThrow(function, status);
}

}  // namespace

void CT_MarkConfigChanged(QBXAPI_CONTEXT* context) {
  // The partition cache begins with its validity word; 0 makes the next
  // reader rebuild it.
  if (context->partitionCache != nullptr) *reinterpret_cast<uint32_t*>(context->partitionCache) = 0;
  context->configChanges.fetch_add(1);
}

uint32_t CT_ContainerHasPartition(QBXAPI_CONTEXT*, uint32_t) { return 0; }

uint32_t CT_DeviceAddressToId(QBXAPI_CONTEXT* context, const DeviceAddress* address) {
  if (address->kind != 0 && address->kind != 2) return 0xFFFFFFFFu;
  if (address->bus > context->systemInfo.busCount) return 0xFFFFFFFFu;
  return (static_cast<uint32_t>(address->bus & 63) << 7) | (static_cast<uint32_t>(address->lun & 7) << 4) |
         (address->target & 15u);
}

void CT_IdToDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address, uint32_t packedId) {
  *address = DeviceAddress{0, static_cast<uint8_t>((packedId >> 7) & 63), static_cast<uint8_t>(packedId & 15),
                           static_cast<uint8_t>((packedId >> 4) & 7), 0, context->adapterId()};
}

uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT*, DeviceAddress*) { return 1; }
uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT*, DeviceAddress*) { return 1; }

uint32_t QbxFindContainerOwner(QBXAPI_CONTEXT* context, const QbxContainerId* id) {
  if (id == nullptr || context->adapterListCount <= 1 || id->adapterId == context->adapterId()) return 0;
  for (uint32_t i = 1; i < context->adapterListCount && i < kQbxAdapterListMax; ++i) {
    if (context->adapterList[i].adapterId == id->adapterId) return context->adapterList[i].handle;
  }
  return 0;
}

uint32_t CT_GetContainerCount(QBXAPI_CONTEXT* context, uint32_t* param1, uint32_t* param2) {
  return ctStatus(context, CT_GET_CONTAINER_COUNT, 0, param1, param2);
}

QBX_STATUS CT_LookupContainerUid(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t* uniqueId) {
  return QbxCatchStatus([&]() -> QBX_STATUS {
    uint32_t uid = 0;
    uint32_t ct = ctStatus(context, CT_CID_TO_32BITS_UID, containerNumber, &uid);
    if (ct != kCtQueryOk) {
      QbxCtStatusNote(ct);
      return QBX_STS_GENERAL_FAILURE;
    }
    *uniqueId = uid;
    return QBX_STS_OK;
  });
}

void CT_PauseIo(QBXAPI_CONTEXT* context, uint32_t timeoutSeconds, uint32_t value1, uint32_t noRescan) {
  uint32_t ct = ctStatus(context, CT_PAUSE_IO, timeoutSeconds, &value1, &noRescan);
  if (ct != kCtPauseOk) throwNoted("CT_PauseIo", ct, kStsPauseFailed);
}

void CT_ReleaseIo(QBXAPI_CONTEXT* context) {
  uint32_t ct = ctStatus(context, CT_RELEASE_IO, 0);
  if (ct == kCtReleaseOkChanged) CT_MarkConfigChanged(context);
  if (ct != kCtReleaseOk && ct != kCtReleaseOkChanged) throwNoted("CT_ReleaseIo", ct, kQbxStsReleaseFailed);
}

void CT_OpenReadWrite(QBXAPI_CONTEXT* context) {
  if (context->accessMode != QBX_ACC_READ_WRITE && context->accessMode != QBX_ACC_LL_READ_WRITE) return;
  if (context->openReadWriteSent != 0) return;
  CT_SendCommand(context, CT_OPEN_READ_WRITE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, true);
  context->openReadWriteSent = 1;
}

int32_t CT_GetSliceFromDevt(QBXAPI_CONTEXT* context, uint32_t packedId, bool throwOnFailure, uint32_t* matchFlag) {
  if (matchFlag != nullptr) *matchFlag = 0;
  uint8_t reply[32] = {};
  uint32_t p0 = packedId;
  QBX_STATUS status = CT_SendCommand(context, CT_GET_SLICE_FROM_DEVT, &p0, nullptr, nullptr, nullptr, 0, reply,
                                     sizeof reply, false);
  if (status != QBX_STS_OK) {
    if (throwOnFailure) QbxThrow("CT_GetSliceFromDevt", status);
    return -1;
  }
  if (p0 == kCtNoSlice) {
    if (throwOnFailure) QbxThrow("CT_GetSliceFromDevt", kStsNoSlice);
    return -1;
  }
  if (matchFlag != nullptr) {
    uint32_t w[6];
    std::memcpy(w, reply, sizeof w);
    if (le32toh(w[2]) == context->adapterId() && le32toh(w[3]) == packedId) *matchFlag = le32toh(w[5]) == 7 ? 1 : 0;
  }
  return static_cast<int32_t>(p0);
}

bool CT_ReadData(QBXAPI_CONTEXT* context, uint32_t slice, uint32_t block, void* out, uint32_t bytes) {
  uint32_t p0 = slice, p1 = block;
  QBX_STATUS status = CT_SendCommand(context, CT_READ_DATA, &p0, &p1, nullptr, nullptr, 0, out, bytes, false);
  if (status != QBX_STS_OK) return false;
  if (p0 != kCtReadOk) {
    QbxCtStatusNote(p0);
    return false;
  }
  return true;
}

QBX_STATUS QbxGetStorageDeviceInfo(uint32_t handle, uint32_t, const DeviceAddress* address, void*) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    uint32_t id = CT_DeviceAddressToId(context, address);
    if (id == 0xFFFFFFFFu) return QBX_STS_BAD_PARAMETER;
    CT_GetSliceFromDevt(context, id, true, nullptr);
    return QBX_STS_OK;
  });
}

QBX_STATUS CT_SendScsiMethodCommand(QBXAPI_CONTEXT* context, uint32_t method, uint32_t objectWord,
                                    uint32_t controlCommand, void* data, uint32_t dataLength, bool throwOnFailure) {
  QBX_STATUS status = QbxCatchStatus([&]() -> QBX_STATUS {
    if (dataLength > kScsiPassDataMax) return kStsScsiDataTooLong;
    QbxFib fib;
    fibPrepare(fib, kFibTransferStateHost, ContainerCommand, static_cast<uint16_t>(dataLength + kScsiPassHeadBytes));
    const uint32_t head[5] = {kScsiPassClass, kScsiPassFunction, method, objectWord, controlCommand};
    for (uint32_t i = 0; i < 5; ++i) fibSetWord(fib, i, head[i]);
    if (data != nullptr && dataLength > 0) std::memcpy(fib.payload + kScsiPassHeadBytes, data, dataLength);
    QBX_STATUS sent = QbxSendReceiveFib(context, &fib, false);
    if (sent != QBX_STS_OK) return sent;
    if (data != nullptr && dataLength > 0) std::memcpy(data, fib.payload + kScsiPassHeadBytes, dataLength);
    return fibWord(fib, 0) != 0 ? kStsScsiReplyStatus : QBX_STS_OK;
  });
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("CT_SendScsiCommand", status);
  return status;
}

QBX_STATUS CT_SendScsiCommand(QBXAPI_CONTEXT* context, uint32_t objectWord, uint32_t controlCommand, void* data,
                              uint32_t dataLength, bool throwOnFailure) {
  return CT_SendScsiMethodCommand(context, context->scsiMethod, objectWord, controlCommand, data, dataLength,
                                  throwOnFailure);
}

QBX_STATUS CT_GetBusInfo(QBXAPI_CONTEXT* context, CtBusInfo* out) {
  uint8_t info[kScsiBusInfoBytes] = {};
  QBX_STATUS status = CT_SendScsiCommand(context, 0, kScsiBusInfo, info, sizeof info, false);
  if (status != QBX_STS_OK) return status;
  uint8_t second[kScsiBusSecondBytes] = {};
  status = CT_SendScsiCommand(context, 0, kScsiBusSecond, second, sizeof second, false);
  if (status != QBX_STS_OK) return status;
  std::memcpy(&out->busCount, info, 4);
  std::memcpy(&out->word1, info + 4, 4);
  out->busCount = le32toh(out->busCount);
  out->word1 = le32toh(out->word1);
  return QBX_STS_OK;
}

void CT_SetSerialNumber(QBXAPI_CONTEXT* context, const uint32_t words[2]) {
  uint32_t in[2] = {htole32(words[0]), htole32(words[1])};
  CT_SendCommand(context, CT_SET_SERIAL_NUMBER, nullptr, nullptr, nullptr, in, sizeof in, nullptr, 0, true);
}

void CT_ResetSerialNumber(QBXAPI_CONTEXT* context, uint32_t words[2]) {
  uint32_t out[2] = {};
  CT_SendCommand(context, CT_RESET_SERIAL_NUMBER, nullptr, nullptr, nullptr, nullptr, 0, out, sizeof out, true);
  words[0] = le32toh(out[0]);
  words[1] = le32toh(out[1]);
}

void CT_SendBreakFib(QBXAPI_CONTEXT* context) {
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, TakeABreakPt, sizeof kBreakText - 1);
  std::memcpy(fib.payload, kBreakText, sizeof kBreakText - 1);
  QbxSendReceiveFib(context, &fib, true);
}

void CT_PanicOnTakeABreak(QBXAPI_CONTEXT* context, uint32_t kind) { ctStatus(context, CT_PANIC_ON_TAKE_A_BREAK, kind); }

void CT_GetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, uint8_t out[8]) {
  CT_SendCommand(context, code, nullptr, nullptr, nullptr, nullptr, 0, out, 8, true);
}

QBX_STATUS CT_SetOptionBlock(QBXAPI_CONTEXT* context, uint32_t code, const uint8_t value[8]) {
  uint32_t p0 = 0, p1 = 0;
  CT_SendCommand(context, code, &p0, &p1, nullptr, value, 8, nullptr, 0, true);
  switch (p1) {
    case 1: return QBX_STS_OK;
    case 2: return QBX_STS_BAD_PARAMETER;
    case 3: return kStsAlarmDisabled;
    default: return kQbxStsAlarmFailed;
  }
}

uint32_t CT_GetCommonParamSize(QBXAPI_CONTEXT* context) { return ctStatus(context, CT_COMMON_PARAM_SIZE, 0); }
uint32_t CT_GetPlatformParamSize(QBXAPI_CONTEXT* context) { return ctStatus(context, CT_PLATFORM_PARAM_SIZE, 0); }
uint32_t CT_GetNvParamSize(QBXAPI_CONTEXT* context) { return ctStatus(context, CT_NV_PARAM_SIZE, 0); }

void CT_GetParamInfo(QBXAPI_CONTEXT* context, uint32_t index, uint8_t description[kCtParamDescriptionBytes],
                     char name[kCtParamNameChars + 1]) {
  uint32_t part = 0;
  ctStatus(context, CT_GET_PARAM, index, &part, nullptr, nullptr, 0, description, kCtParamDescriptionBytes);
  part = 1;
  std::memset(name, 0, kCtParamNameChars + 1);
  ctStatus(context, CT_GET_PARAM, index, &part, nullptr, nullptr, 0, name, kCtParamNameChars);
}

void CT_GetAdapterParam(QBXAPI_CONTEXT* context, uint32_t index, uint32_t* value) {
  ctStatus(context, CT_GET, index, value);
}

void CT_GetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, CtNvParam* out) {
  uint32_t raw[2] = {};
  ctStatus(context, CT_GET_NV_PARAM, slot, nullptr, nullptr, nullptr, 0, raw, sizeof raw);
  *out = CtNvParam{le32toh(raw[0]), le32toh(raw[1])};
}

void CT_SetNvParam(QBXAPI_CONTEXT* context, uint32_t slot, const CtNvParam& param) {
  uint32_t raw[2] = {htole32(param.index), htole32(param.value)};
  uint32_t ct = ctStatus(context, CT_SET_NV_PARAM, slot, nullptr, nullptr, raw, sizeof raw);
  if (ct != kCtNvSetOk) throwNoted("CT_SetNvParam", ct, kStsNvSetFailed);
}

namespace {
void split(QBXAPI_CONTEXT* context, uint32_t code, uint32_t containerNumber, uint32_t value) {
  constexpr uint32_t kCtSplitOk = 134;
  constexpr uint32_t kCtNoContainer = 3;
  constexpr QBX_STATUS kStsNoContainer = 42;
  constexpr QBX_STATUS kStsSplitFailed = 54;
  uint32_t serial = CT_DefaultSerialNumber;
  uint32_t ct = ctStatus(context, code, containerNumber, &value, &serial);
  if (ct == kCtSplitOk) {
    CT_MarkConfigChanged(context);
    return;
  }
  throwNoted("CT_Split", ct, ct == kCtNoContainer ? kStsNoContainer : kStsSplitFailed);
}
}  // namespace

void CT_Split(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  split(context, 30, containerNumber, value);
}
void CT_Split2(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t value) {
  split(context, 31, containerNumber, value);
}
