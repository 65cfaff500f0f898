// The device-control sender, device addresses and the versioned device and
// bus information queries.
#include "storage/ct_device_control.h"

#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsDataTooLong = 71;
constexpr QBX_STATUS kStsBadControlStatus = 72;
constexpr uint32_t kDeviceIdWordOffset = 20;  // FIB byte of the device id word
constexpr uint32_t kNextDeviceBytes = 12;

uint32_t wordAt(const uint8_t* bytes, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes + offset, 4);
  return le32toh(v);
}

}  // namespace

QBX_STATUS CT_SendScsiMethodCommand(QBXAPI_CONTEXT* context, uint32_t method, uint32_t deviceId,
                                    uint32_t controlCommand, void* data, uint32_t dataLength, bool throwOnFailure) {
  QBX_STATUS status = QbxCatchStatus([&]() -> QBX_STATUS {
    if (dataLength > kDeviceControlDataMax) {
      qbos_Trace(QBX_TRC_FIB, 3, "-- CT_SendScsiCommand: Unable to send scsi command, command is too large\n");
      return kStsDataTooLong;
    }
    QbxFib fib;
    fibPrepare(fib, kFibTransferStateHost, ContainerCommand,
               static_cast<uint16_t>(dataLength + kDeviceControlHeadBytes));
    uint32_t id = htole32(deviceId);
    std::memcpy(reinterpret_cast<uint8_t*>(&fib) + kDeviceIdWordOffset, &id, 4);
    const uint32_t head[5] = {kDeviceControlClass, kDeviceControlObject, method, deviceId, controlCommand};
    for (uint32_t i = 0; i < 5; ++i) fibSetWord(fib, i, head[i]);
    if (data != nullptr && dataLength > 0) std::memcpy(fib.payload + kDeviceControlHeadBytes, data, dataLength);
    QBX_STATUS sent = QbxSendReceiveFib(context, &fib, false);
    if (sent != QBX_STS_OK) return sent;
    if (data != nullptr && dataLength > 0) std::memcpy(data, fib.payload + kDeviceControlHeadBytes, dataLength);
    return fibWord(fib, 0) != 0 ? kStsBadControlStatus : QBX_STS_OK;
  });
  if (throwOnFailure && status != QBX_STS_OK) QbxThrow("CT_SendScsiCommand", status);
  return status;
}

QBX_STATUS CT_SendScsiCommand(QBXAPI_CONTEXT* context, uint32_t deviceId, uint32_t controlCommand, void* data,
                              uint32_t dataLength, bool throwOnFailure) {
  return CT_SendScsiMethodCommand(context, context->scsiMethod, deviceId, controlCommand, data, dataLength,
                                  throwOnFailure);
}

int32_t CT_DeviceAddressToId(QBXAPI_CONTEXT* context, const DeviceAddress* address) {
  if (address->kind != 0 && address->kind != 2) return -1;
  if (address->target > context->storage.highestTargetId) return -1;
  return static_cast<int32_t>(QbxMakeScsiId(address->bus, address->target, address->lun));
}

void CT_IdToDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address, uint32_t packedId) {
  QbxScsiId id = static_cast<QbxScsiId>(packedId);
  *address = DeviceAddress{0, QbxScsiIdToBus(id), QbxScsiIdToTarget(id), QbxScsiIdToLun(id), 0, context->adapterId()};
  if (id == kQbxNoDevice) return;
  DiskSetInfo set;
  if (DS_GetDeviceDiskSet(context, packedId, &set, nullptr) == QBX_STS_OK && set.ownerNode != 0) {
    address->nodeId = QbxMapAdapterId(static_cast<uint32_t>(set.ownerNode));
  }
}

QBX_STATUS QbxReadDeviceInformation(QBXAPI_CONTEXT* context, uint32_t deviceId, uint8_t reply[kDeviceInfoBytes]) {
  std::memset(reply, 0, kDeviceInfoBytes);
  QBX_STATUS status = CT_SendScsiCommand(context, deviceId, kDcDeviceInfo, reply, kDeviceInfoBytes, false);
  if (status != kStsBadControlStatus) return status;
  std::memset(reply, 0, kDeviceInfoBytes);
  status = CT_SendScsiCommand(context, deviceId, kDcDeviceInfoV1, reply, kDeviceInfoV1Bytes, false);
  std::memset(reply + kDiVersion, 0, 4);
  return status;
}

bool QbxDeviceInfoHasField(const uint8_t* reply, uint32_t offset) {
  if (offset < kDiVersion) return true;
  return wordAt(reply, kDiVersion) == kDeviceInfoVersion2 && (offset == kDiSpeed || offset == kDiMode || offset == kDiClass);
}

uint32_t QbxDeviceInfoClass(const uint8_t* reply) {
  if (!QbxDeviceInfoHasField(reply, kDiClass)) return 0;
  switch (wordAt(reply, kDiClass)) {
    case 1: return 0;
    case 2: return 2;
    default: return 1;
  }
}

QBX_STATUS CT_GetBusInfo(QBXAPI_CONTEXT* context, uint8_t reply[kBusInfoBytes]) {
  if (context == nullptr || reply == nullptr) return QBX_STS_BAD_PARAMETER;
  std::memset(reply, 0, kBusInfoBytes);
  QBX_STATUS status = CT_SendScsiCommand(context, 0, kDcBusInfo, reply, kBusInfoBytes, false);
  if (status != kStsBadControlStatus) return status;
  std::memset(reply, 0, kBusInfoBytes);
  status = CT_SendScsiCommand(context, 0, kDcBusInfoV1, reply, kBusInfoV1Bytes, false);
  std::memset(reply + kBusInfoVersion, 0, 4);
  return status;
}

bool QbxBusInfoHasField(const uint8_t* reply, uint32_t offset) {
  return offset < kBusInfoVersion || (wordAt(reply, kBusInfoVersion) == 2 && offset == kBusInfoVersion + 4);
}

QBX_STATUS CT_NextDevice(QBXAPI_CONTEXT* context, uint32_t afterId, bool first, uint32_t* found) {
  uint32_t request[3] = {htole32(afterId), htole32(afterId), htole32(first ? kNextDeviceFirst : kNextDeviceAfter)};
  QBX_STATUS status = CT_SendScsiCommand(context, afterId, kDcNextDevice, request, kNextDeviceBytes, false);
  if (status == QBX_STS_OK) *found = le32toh(request[0]);
  return status;
}

CtWalkSeen CT_DeviceWalkStart(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address) {
  CtWalkSeen seen;
  int32_t start = next != 0 && address != nullptr ? CT_DeviceAddressToId(context, address) : -1;
  if (start >= 0) seen.insert(static_cast<uint32_t>(start));
  return seen;
}

QBX_STATUS CT_DeviceWalkStep(QBXAPI_CONTEXT* context, uint32_t next, const DeviceAddress* address, uint32_t* device,
                             CtWalkSeen* seen) {
  constexpr QBX_STATUS kStsNoMoreDevices = 10;
  *device = 0;
  if (address != nullptr) {
    int32_t id = CT_DeviceAddressToId(context, address);
    if (id < 0) return QBX_STS_BAD_PARAMETER;
    *device = static_cast<uint32_t>(id);
  } else if (next == 0) {
    return QBX_STS_BAD_PARAMETER;
  }
  if (next != 0 && CT_NextDevice(context, *device, address == nullptr, device) != QBX_STS_OK) return kStsNoMoreDevices;
  if (next != 0 && seen != nullptr && !seen->insert(*device).second) return kStsNoMoreDevices;
  return QBX_STS_OK;
}

DeviceAddress QbxDeviceInfoAddress(const uint8_t* reply, uint32_t nodeId) {
  return DeviceAddress{QbxDeviceInfoClass(reply), static_cast<uint8_t>(wordAt(reply, kDiBus)),
                       static_cast<uint8_t>(wordAt(reply, kDiTarget)), static_cast<uint8_t>(wordAt(reply, kDiLun)), 0,
                       nodeId};
}

uint32_t CT_BusOwner(const QBXAPI_CONTEXT& context, uint32_t bus) {
  return bus < kQbxBusKindsMax ? context.busKinds[bus] : 0;
}

QBX_STATUS CT_CheckDeviceBus(const QBXAPI_CONTEXT& context, const DeviceAddress* address, uint32_t owner) {
  constexpr QBX_STATUS kStsNoSuchBus = 36;
  constexpr QBX_STATUS kStsOtherOwner = 28;
  if (address == nullptr) return QBX_STS_BAD_PARAMETER;
  if (address->bus >= context.systemInfo.busCount) return kStsNoSuchBus;
  if (CT_BusOwner(context, address->bus) != owner) return kStsOtherOwner;
  return QBX_STS_OK;
}
