// The disk-set FIB and the disk-set queries of devices.
#include "storage/ds_transport.h"

#include <cstring>

#include "os/qbos_trace.h"
#include "qbx_entry.h"
#include "qbx_fib_transport.h"
#include "qbx_util.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsTooLarge = 423;
constexpr QBX_STATUS kStsDiskSetFailed = 427;

// Firmware disk-set statuses and what they become.
struct StatusRow {
  uint32_t firmware;
  QBX_STATUS status;
};
constexpr StatusRow kStatusMap[] = {
    {kDsFwOk, QBX_STS_OK}, {kDsFwNoDevice, 12}, {9, 582}, {kDsFwNotOwned, kQbxStsDiskNotOwned}, {17, 459},
    {19, 536},             {21, 537},           {22, 538}, {23, 539},                            {24, 550},
};

QBX_STATUS mapStatus(uint32_t firmware) {
  for (const StatusRow& row : kStatusMap) {
    if (row.firmware == firmware) return row.status;
  }
  qbos_Trace(QBX_TRC_FIB, 3, "-- DS_SendReceiveFIB failed. status = %d\n", static_cast<int>(firmware));
  return kStsDiskSetFailed;
}

uint32_t word(const uint8_t* record, uint32_t index) {
  uint32_t v;
  std::memcpy(&v, record + 4 * index, 4);
  return le32toh(v);
}

uint64_t dword(const uint8_t* record, uint32_t index) {
  return static_cast<uint64_t>(word(record, index)) | static_cast<uint64_t>(word(record, index + 1)) << 32;
}

uint32_t channelKind(uint32_t state) {
  if ((state & kDsStateShared) != 0) return kDsChannelShared;
  if ((state & kDsStatePrivate) != 0) return kDsChannelPrivate;
  return kDsChannelNeither;
}

}  // namespace

QBX_STATUS DS_SendReceiveFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input, uint32_t inputSize,
                             void* output, uint32_t outputSize) {
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, ClusterCommand, kDsFibSize);
  fibSetWord(fib, 0, subCommand);
  if (inputSize > kDsDataMax || outputSize > kDsDataMax) return kStsTooLarge;
  if (input != nullptr && inputSize > 0) std::memcpy(fib.payload + kDsDataOffset, input, inputSize);
  QBX_STATUS sent = QbxSendReceiveFib(context, &fib, false);
  if (sent != QBX_STS_OK) return sent;
  if (output != nullptr && outputSize > 0) std::memcpy(output, fib.payload + kDsDataOffset, outputSize);
  return mapStatus(fibWord(fib, 0));
}

uint64_t DS_ContextNodeId(const QBXAPI_CONTEXT& context) {
  return static_cast<uint64_t>(context.systemInfo.clusterNode) << 32 | context.adapterId();
}

uint64_t DS_GetNodeId(uint32_t handle) {
  if (handle == 0) return 0;
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  return context != nullptr ? DS_ContextNodeId(*context) : 0;
}

QBX_STATUS DS_QueryDevice(QBXAPI_CONTEXT* context, uint32_t packedId, uint8_t record[kDsDeviceQueryBytes]) {
  std::memset(record, 0, kDsDeviceQueryBytes);
  uint32_t device = htole32(packedId), mode = htole32(1);
  std::memcpy(record + 4 * kDsWordDevice, &device, 4);
  std::memcpy(record + 4 * kDsWordQueryMode, &mode, 4);
  return DS_SendReceiveFIB(context, DS_CMD_GET_DEVICE_DISKSET, record, kDsDeviceQueryBytes, record,
                           kDsDeviceQueryBytes);
}

QBX_STATUS DS_GetDeviceDiskSet(QBXAPI_CONTEXT* context, uint32_t packedId, DiskSetInfo* out, uint32_t* sharedChannel) {
  uint8_t r[kDsDeviceQueryBytes];
  QBX_STATUS status = DS_QueryDevice(context, packedId, r);
  if (sharedChannel != nullptr) *sharedChannel = status == QBX_STS_OK || status == kQbxStsDiskNotOwned ? word(r, kDsWordSharedChannel) : 0;
  uint32_t state = word(r, kDsWordState);
  *out = DiskSetInfo{};
  if (status != QBX_STS_OK || (state & kDsStatePrivate) != 0) {
    out->attachState = kDsNotAttached;
    return status != QBX_STS_OK ? status : kQbxStsDiskNotOwned;
  }
  out->key = DiskSetKey{dword(r, 0), dword(r, 2)};
  std::memcpy(out->name, r + 16, sizeof out->name);
  out->ownerNode = dword(r, kDsWordOwner);
  out->memberCount = word(r, kDsWordMembers);
  uint32_t attributes = word(r, kDsWordAttributes);
  out->sparePool = (attributes & kDsAttrSparePool) != 0 ? 1 : 0;
  out->hostManaged = (attributes & kDsAttrHostManaged) != 0 ? 1 : 0;
  out->channelKind = channelKind(state);
  bool attached = (state & kDsStateAttached) != 0 && out->ownerNode == DS_ContextNodeId(*context);
  out->attachState = attached ? kDsAttached : kDsNotAttached;
  out->created = DS_UnpackStamp(dword(r, kDsWordStamp));
  return QBX_STS_OK;
}

QBX_STATUS DS_GetDeviceDiskSetInfo(QBXAPI_CONTEXT* context, uint32_t packedId, DiskSetInfo* out,
                                   uint32_t* sharedChannel) {
  QBX_STATUS status = DS_GetDeviceDiskSet(context, packedId, out, sharedChannel);
  if (status != QBX_STS_OK) *out = DiskSetInfo{};
  return status;
}

QBX_STATUS QbxGetDeviceDiskSet(uint32_t handle, uint32_t packedId, DiskSetInfo* out, uint32_t* sharedChannel) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    return DS_GetDeviceDiskSet(&context, packedId, out, sharedChannel);
  });
}

DiskSetDate DS_UnpackStamp(uint64_t stamp) {
  DiskSetDate date{};
  uint32_t year = ((stamp >> 24) & 0xFF) + 1900;
  if (year < 1997) year += 100;
  date.year = static_cast<uint16_t>(year);
  date.month = static_cast<uint16_t>((stamp >> 32) & 0x0F);
  date.day = static_cast<uint16_t>((stamp >> 36) & 0x3F);
  date.hour = static_cast<uint16_t>((stamp >> 42) & 0x3F);
  date.minute = static_cast<uint16_t>((stamp >> 48) & 0x3F);
  date.second = static_cast<uint16_t>((stamp >> 54) & 0x3F);
  return date;
}

uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT*, DeviceAddress*) { return QBX_STS_OK; }
uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT*, DeviceAddress*) { return QBX_STS_OK; }

QBX_STATUS CT_ToPartnerAddress(QBXAPI_CONTEXT* context, DeviceAddress* address) {
  constexpr QBX_STATUS kStsNoPartnerBus = 461;
  constexpr uint32_t kBusLast = 254;
  if (QbxLocalToClusterDeviceAddress(context, address) != QBX_STS_OK || address->bus > kBusLast) return kStsNoPartnerBus;
  return QBX_STS_OK;
}
