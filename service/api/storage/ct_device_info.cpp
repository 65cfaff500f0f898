// The device information entry as far as the identify jobs and the
// missing-disk list need it: whether a device at an address answers.
#include "qbx_entry.h"
#include "storage/ct_storage.h"

QBX_STATUS QbxGetStorageDeviceInfo(uint32_t handle, uint32_t next, const DeviceAddress* address, void*) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (next != 0 || address == nullptr) return QBX_STS_BAD_PARAMETER;
    int32_t id = CT_DeviceAddressToId(&context, address);
    if (id < 0) return QBX_STS_BAD_PARAMETER;
    CT_GetSliceFromDevt(&context, static_cast<uint32_t>(id), true, nullptr);
    return QBX_STS_OK;
  });
}
