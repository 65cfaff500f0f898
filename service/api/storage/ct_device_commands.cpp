// Storage-device control and the bus walk (qbx_device_commands.h).
#include <cstring>

#include "qbx_entry.h"
#include "storage/ct_storage.h"
#include "storage/qbx_device_commands.h"

namespace {

constexpr QBX_STATUS kStsOperationNotValid = 92;
constexpr QBX_STATUS kStsNoBus = 3;

bool knownMode(uint32_t mode) {
  switch (mode) {
    case QBX_DEVICE_SCRUB:
    case QBX_DEVICE_SCRUB_REPAIR:
    case QBX_DEVICE_FORMAT:
    case QBX_DEVICE_TEST:
    case QBX_DEVICE_FORMAT_VERIFY:
    case QBX_DEVICE_IDENTIFY:
      return true;
    default:
      return false;
  }
}

QBX_STATUS deviceControl(QBXAPI_CONTEXT& context, const DeviceAddress* address, uint32_t mode, uint32_t* job) {
  if (address == nullptr) return QBX_STS_BAD_PARAMETER;
  if (!knownMode(mode)) return kStsOperationNotValid;
  const int32_t id = CT_DeviceAddressToId(&context, address);
  if (id < 0 || address->bus >= context.systemInfo.busCount) return QBX_STS_BAD_PARAMETER;
  uint32_t data[2] = {htole32(mode), htole32(job != nullptr ? *job : 0)};
  QBX_STATUS status = CT_SendScsiCommand(&context, static_cast<uint32_t>(id), kQbxDcStorageControl, data,
                                         kQbxDcStorageControlBytes, false);
  if (status == QBX_STS_OK && job != nullptr) *job = le32toh(data[1]);
  return status;
}

}  // namespace

QBX_STATUS QbxStorageDeviceControl(uint32_t handle, const DeviceAddress* address, uint32_t mode, uint32_t* job) {
  return QbxPublicEntry(handle, QbxEntryClass::W,
                        [&](QBXAPI_CONTEXT& context) { return deviceControl(context, address, mode, job); });
}

QBX_STATUS QbxEnumerateScsiBuses(uint32_t handle, QbxBusCallback callback, void* user) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (callback == nullptr) return QBX_STS_BAD_PARAMETER;
    const uint32_t count = context.systemInfo.busCount;
    if (count == 0) return kStsNoBus;
    for (uint32_t bus = 0; bus < count && bus < kQbxBusKindsMax; ++bus) {
      const QbxScsiBus record{bus, context.storage.highestTargetId, CT_BusOwner(context, bus)};
      if (callback(&record, user) != QBX_STS_OK) break;
    }
    return QBX_STS_OK;
  });
}
