#include "storage/qbx_adapter_summary.h"

#include "os/qbux_opensup.h"
#include "qbx_entry.h"
#include "qbx_handles.h"
#include "qbx_util.h"
#include "storage/ct_wrappers.h"

QBX_STATUS QbxGetAdapterSummary(uint32_t handle, QbxSystemInfo* out) {
  if (out == nullptr) return QBX_STS_BAD_PARAMETER;
  QBXAPI_CONTEXT* context = handle != 0 ? QbxLookupHandle(handle) : nullptr;
  if (context != nullptr) {
    *out = context->systemInfo;
    return QBX_STS_OK;
  }
  *out = QbxSystemInfo{};
  QbxWideCopy(out->adapterName, L"No Information");
  out->oemId = qbos_GetOEMWithNoContext();
  out->hostOsType = qbos_GetHostOsType();
  return QBX_STS_OK;
}

QBX_STATUS QbxGetAdapterOemId(uint32_t handle, uint32_t* oemId) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    uint32_t value = 0;
    CT_GetOemId(&context, &value);
    if (oemId != nullptr) *oemId = value;
    return QBX_STS_OK;
  });
}
