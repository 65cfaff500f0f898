// The disk-set FIB, the disk-set serial and the read-only disk-set and
// cluster queries.
#include "storage/ds_transport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "clock.h"
#include "os/qbos_trace.h"
#include "os/qbux_opensup.h"
#include "qbx_entry.h"
#include "qbx_fib_transport.h"
#include "qbx_util.h"
#include "storage/qbx_adapter_summary.h"

namespace {

using namespace qbx;

// Firmware disk-set statuses and what they become; the synchronous variant
// knows only the rows marked so.
struct StatusRow {
  uint32_t firmware;
  QBX_STATUS status;
  bool synchronous;
};
constexpr StatusRow kStatusMap[] = {
    {kDsFwOk, QBX_STS_OK, true},           {kDsFwNoDevice, 12, true}, {9, 582, false},
    {kDsFwNotOwned, kQbxStsDiskNotOwned, true}, {17, 459, false},     {19, 536, true},
    {21, 537, true},                        {22, 538, true},           {23, 539, true},
    {24, 550, false},
};

uint64_t readU64(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return le64toh(v);
}

uint32_t channelKind(uint32_t state) {
  if ((state & kDsStateShared) != 0) return kDsChannelShared;
  if ((state & kDsStatePrivate) != 0) return kDsChannelPrivate;
  return kDsChannelNeither;
}

// The fields of the information record that the firmware's record gives
// alike to both queries.
void fillInfo(const uint8_t* r, DiskSetInfo* out) {
  out->key = DiskSetKey{dsDword(r, 0), dsDword(r, 2)};
  std::memcpy(out->name, r + 16, sizeof out->name);
  out->name[sizeof out->name - 1] = '\0';
  out->ownerNode = dsDword(r, kDsWordOwner);
  out->memberCount = dsWord(r, kDsWordMembers);
  uint32_t attributes = dsWord(r, kDsWordAttributes);
  out->sparePool = (attributes & kDsAttrSparePool) != 0 ? 1 : 0;
  out->hostManaged = (attributes & kDsAttrHostManaged) != 0 ? 1 : 0;
  out->channelKind = channelKind(dsWord(r, kDsWordState));
  out->created = DS_UnpackStamp(dsDword(r, kDsWordStamp));
}

enum class Send { Plain, Synchronous };

// The common body of both variants; page is the list's side page.
QBX_STATUS sendDiskSetFib(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input, uint32_t inputSize,
                          void* output, uint32_t outputSize, Send variant, void* page = nullptr) {
  QbxFib fib;
  fibPrepare(fib, kFibTransferStateHost, ClusterCommand, kDsFibSize);
  fibSetWord(fib, 0, subCommand);
  if (inputSize > kDsDataMax || outputSize > kDsDataMax) return kQbxStsDiskSetTooLarge;
  if (input != nullptr && inputSize > 0) std::memcpy(fib.payload + kDsDataOffset, input, inputSize);
  if (variant == Send::Synchronous) {
    QbxSendReceiveSynchFib(context, &fib);
  } else {
    QBX_STATUS sent = QbxSendReceiveFibWithPage(context, &fib, page);
    if (sent != QBX_STS_OK) return sent;
  }
  if (output != nullptr && outputSize > 0) std::memcpy(output, fib.payload + kDsDataOffset, outputSize);
  return DS_FirmwareStatus(fibWord(fib, 0), variant == Send::Synchronous);
}

// The partner linked to the context, or null.
QBXAPI_CONTEXT* partnerOf(const QBXAPI_CONTEXT& context) {
  return context.partnerHandle != 0 ? QbxLookupHandle(context.partnerHandle) : nullptr;
}

// The bus map of the adapter behind a handle: as many entries as it has
// buses, and never more than the cluster information holds; false when it
// cannot be read.
bool busMap(uint32_t handle, std::vector<ClusterBusEntry>& map) {
  QbxSystemInfo info;
  QbxGetAdapterSummary(handle, &info);
  uint32_t count = std::min(info.busCount, kDsClusterMapMax);
  if (count == 0) return false;
  map.assign(count, ClusterBusEntry{});
  if (QbxGetClusterInfo(handle, nullptr, nullptr, nullptr, &count, map.data()) != QBX_STS_OK) return false;
  map.resize(count);
  return true;
}

// Translates byte 4 of an address by a bus mapping; 433 when it has none.
QBX_STATUS translate(uint32_t handle, const DeviceAddress* in, DeviceAddress* out, bool toCluster) {
  if (in == nullptr || out == nullptr) return QBX_STS_BAD_PARAMETER;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    int32_t bus = toCluster ? DS_GetClusterBusId(handle, in->bus) : DS_GetLocalBus(handle, in->bus);
    if (bus < 0 || bus == 0xFF) return kQbxStsNoClusterBus;
    *out = *in;
    out->bus = static_cast<uint8_t>(bus);
    return QBX_STS_OK;
  });
}

}  // namespace

QBX_STATUS DS_FirmwareStatus(uint32_t firmware, bool synchronous) {
  for (const StatusRow& row : kStatusMap) {
    if (row.firmware == firmware && (row.synchronous || !synchronous)) return row.status;
  }
  if (synchronous) {
    qbos_Trace(QBX_TRC_FIB, 3, "-- DS_SendReceiveSynchFIB failed. Status = %d\n", static_cast<int>(firmware));
  } else {
    qbos_Trace(QBX_TRC_FIB, 3, "-- DS_SendReceiveFIB failed. status = %d\n", static_cast<int>(firmware));
  }
  return kQbxStsDiskSetFailed;
}

QBX_STATUS DS_SendReceiveFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input, uint32_t inputSize,
                             void* output, uint32_t outputSize) {
  return sendDiskSetFib(context, subCommand, input, inputSize, output, outputSize, Send::Plain);
}

QBX_STATUS DS_SendReceiveSynchFIB(QBXAPI_CONTEXT* context, uint32_t subCommand, const void* input,
                                  uint32_t inputSize, void* output, uint32_t outputSize) {
  return sendDiskSetFib(context, subCommand, input, inputSize, output, outputSize, Send::Synchronous);
}

QBX_STATUS DS_NotifyPartner(QBXAPI_CONTEXT* context, uint32_t reason) {
  if (context->connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
  uint32_t value = htole32(reason);
  return DS_SendReceiveFIB(context, DS_CMD_NOTIFY, &value, sizeof value, nullptr, 0);
}

// ---- node ids and serials ----

uint64_t DS_ContextNodeId(const QBXAPI_CONTEXT& context) {
  return static_cast<uint64_t>(context.systemInfo.clusterNode) << 32 | context.adapterId();
}

uint64_t DS_GetNodeId(uint32_t handle) {
  if (handle == 0) return 0;
  QbxSystemInfo info;
  QbxGetAdapterSummary(handle, &info);
  return static_cast<uint64_t>(info.clusterNode) << 32 | info.adapterId;
}

uint64_t DS_GetNodeIdByIndex(uint32_t handle, uint32_t index) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr || index >= context->adapterListCount) return 0;
  return DS_GetNodeId(context->adapterList[index].handle);
}

uint64_t DS_MakeSerial() {
  std::tm t = clk::localNow();
  uint32_t oem = qbos_GetOEMWithNoContext();
  const uint8_t mark[2][2] = {{192, 170}, {10, 175}};
  const uint8_t other[2] = {1, 240};
  const uint8_t* m = oem == 1 ? mark[0] : oem == 3 ? mark[1] : other;
  uint64_t serial = static_cast<uint64_t>(m[0]) | static_cast<uint64_t>(m[1]) << 8 |
                    static_cast<uint64_t>(static_cast<uint8_t>(t.tm_year)) << 24;
  serial |= static_cast<uint64_t>((t.tm_mon + 1) & 0x0F) << 32;
  serial |= static_cast<uint64_t>(t.tm_mday & 0x3F) << 36;
  serial |= static_cast<uint64_t>(t.tm_hour & 0x3F) << 42;
  serial |= static_cast<uint64_t>(t.tm_min & 0x3F) << 48;
  serial |= static_cast<uint64_t>(t.tm_sec & 0x3F) << 54;
  // Two serials taken in a row would otherwise be the same.
  clk::sleepMilliseconds(1000);
  return serial;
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

// ---- disk-set information ----

QBX_STATUS DS_GetInfo(QBXAPI_CONTEXT* context, const DiskSetKey* key, DiskSetInfo* out) {
  uint8_t r[kDsInfoBytes];
  return DS_GetInfoRecord(context, key, out, r);
}

QBX_STATUS DS_GetInfoRecord(QBXAPI_CONTEXT* context, const DiskSetKey* key, DiskSetInfo* out,
                            uint8_t r[kDsInfoBytes]) {
  *out = DiskSetInfo{};
  std::memset(r, 0, kDsInfoBytes);
  if (context->connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
  if (key == nullptr) return QBX_STS_BAD_PARAMETER;
  dsPutDword(r, 0, key->serial);
  dsPutDword(r, 2, key->creatorNode);
  QBX_STATUS status = DS_SendReceiveFIB(context, DS_CMD_GET_INFO, r, kDsInfoBytes, r, kDsInfoBytes);
  uint32_t state = dsWord(r, kDsWordState);
  // A disk set on a private channel leaves the record zero.
  if (status != QBX_STS_OK || (state & kDsStateShared) == 0) return status;
  fillInfo(r, out);
  out->attachState = kDsNotAttached;
  QBXAPI_CONTEXT* partner = partnerOf(*context);
  if (out->ownerNode == DS_ContextNodeId(*context)) {
    out->attachState = (state & kDsStateAttached) != 0 ? kDsAttached : kDsNotAttached;
  } else if (partner != nullptr && partner != context && out->ownerNode == DS_ContextNodeId(*partner)) {
    // The partner's own view; 0 when it cannot be read.
    DiskSetInfo theirs;
    QBX_STATUS seen = QbxCatchStatus([&] { return DS_GetInfo(partner, key, &theirs); });
    out->attachState = seen == QBX_STS_OK && theirs.key.serial != 0 ? theirs.attachState : 0;
  }
  return QBX_STS_OK;
}

QBX_STATUS QbxGetDiskSetInfo(uint32_t handle, const DiskSetKey* key, DiskSetInfo* out) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    if (out == nullptr) return QBX_STS_BAD_PARAMETER;
    return DS_GetInfo(&context, key, out);
  });
}

QBX_STATUS DS_QueryDevice(QBXAPI_CONTEXT* context, uint32_t packedId, uint8_t record[kDsDeviceQueryBytes]) {
  std::memset(record, 0, kDsDeviceQueryBytes);
  dsPutWord(record, kDsWordDevice, packedId);
  dsPutWord(record, kDsWordQueryMode, 1);
  return DS_SendReceiveFIB(context, DS_CMD_GET_DEVICE_DISKSET, record, kDsDeviceQueryBytes, record,
                           kDsDeviceQueryBytes);
}

QBX_STATUS DS_GetDeviceDiskSet(QBXAPI_CONTEXT* context, uint32_t packedId, DiskSetInfo* out, uint32_t* sharedChannel) {
  uint8_t r[kDsDeviceQueryBytes];
  QBX_STATUS status = DS_QueryDevice(context, packedId, r);
  if (sharedChannel != nullptr) *sharedChannel = status == QBX_STS_OK || status == kQbxStsDiskNotOwned ? dsWord(r, kDsWordSharedChannel) : 0;
  uint32_t state = dsWord(r, kDsWordState);
  *out = DiskSetInfo{};
  if (status != QBX_STS_OK || (state & kDsStatePrivate) != 0) {
    out->attachState = kDsNotAttached;
    return status != QBX_STS_OK ? status : kQbxStsDiskNotOwned;
  }
  fillInfo(r, out);
  bool attached = (state & kDsStateAttached) != 0 && out->ownerNode == DS_ContextNodeId(*context);
  out->attachState = attached ? kDsAttached : kDsNotAttached;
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

// ---- the list of disk sets ----

QBX_STATUS DS_ListDiskSets(QBXAPI_CONTEXT* context, DiskSetListEntry list[kDsListEntries], uint32_t* count) {
  *count = 0;
  // The side page is one aligned page the driver can name by address.
  std::unique_ptr<void, decltype(&std::free)> page(std::aligned_alloc(kDsSidePageBytes, kDsSidePageBytes), &std::free);
  if (page == nullptr) return QBX_STS_OUT_OF_MEMORY;
  std::memset(page.get(), 0, kDsSidePageBytes);
  uint8_t r[kDsListBytes] = {};
  dsPutWord(r, kDsListWordPageFlagA, 1);
  dsPutWord(r, kDsListWordPageFlagB, 1);
  dsPutWord(r, kDsListWordPageBytes, kDsSidePageBytes);
  QBX_STATUS status = sendDiskSetFib(context, DS_CMD_LIST, r, sizeof r, r, sizeof r, Send::Plain, page.get());
  if (status != QBX_STS_OK) return status;
  uint32_t sets = dsWord(r, kDsListWordCount);
  const auto* side = static_cast<const uint8_t*>(page.get());
  // From 17 on the page holds every serial, then every creator node id;
  // a count the page cannot hold is not read.
  if (sets > kDsListInReply && static_cast<uint64_t>(sets) * 16 > kDsSidePageBytes) return kQbxStsDiskSetFailed;
  uint32_t listed = sets < kDsListEntries ? sets : kDsListEntries;
  for (uint32_t i = 0; i < listed; ++i) {
    DiskSetListEntry& e = list[i];
    e = DiskSetListEntry{};
    if (sets <= kDsListInReply) {
      e.key = DiskSetKey{readU64(r + kDsListSerials + 8 * i), readU64(r + kDsListCreators + 8 * i)};
    } else {
      e.key = DiskSetKey{readU64(side + 8 * i), readU64(side + 8 * sets + 8 * i)};
    }
  }
  *count = listed;
  return QBX_STS_OK;
}

// ---- cluster information ----

QBX_STATUS QbxGetClusterInfo(uint32_t handle, char* text, uint64_t* value, uint32_t* word32, uint32_t* count,
                             ClusterBusEntry* busMap) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) {
    uint32_t wanted = count != nullptr && busMap != nullptr ? *count : 0;
    for (uint32_t i = 0; i < wanted; ++i) std::memset(&busMap[i], 0xFF, sizeof busMap[i]);
    uint8_t r[kDsClusterInfoBytes] = {};
    QBX_STATUS status = DS_SendReceiveFIB(&context, DS_CMD_GET_CLUSTER_INFO, nullptr, 0, r, sizeof r);
    if (status != QBX_STS_OK) return status;
    if (text != nullptr && r[0] != 0) {
      std::memcpy(text, r, kDsClusterTextBytes);
      text[kDsClusterTextBytes - 1] = '\0';
    }
    if (value != nullptr) *value = readU64(r + kDsClusterValue);
    if (word32 != nullptr) *word32 = dsWord(r, kDsClusterWord / 4);
    uint32_t given = dsWord(r, kDsClusterCount / 4);
    if (given > kDsClusterMapMax) given = kDsClusterMapMax;
    uint32_t copied = given < wanted ? given : wanted;
    if (copied > 0) std::memcpy(busMap, r + kDsClusterMap, 8 * copied);
    if (count != nullptr) *count = copied;
    return QBX_STS_OK;
  });
}

QBX_STATUS DS_FillClusterBusList(uint32_t handle, uint32_t* entries, uint32_t count, uint32_t* out) {
  uint64_t value = 0;
  std::vector<ClusterBusEntry> map(count);
  uint32_t filled = count;
  QbxGetClusterInfo(handle, nullptr, &value, nullptr, &filled, map.data());
  for (uint32_t i = 0; i < count; ++i) {
    entries[3 * i] = static_cast<uint32_t>(value);
    entries[3 * i + 1] = static_cast<uint32_t>(value >> 32);
    entries[3 * i + 2] = static_cast<uint32_t>(static_cast<int8_t>(map[i].bytes[0]));
  }
  if (out != nullptr) *out = 0;
  return QBX_STS_OK;
}

int32_t DS_GetClusterBusId(uint32_t handle, uint32_t bus) {
  std::vector<ClusterBusEntry> map;
  if (!busMap(handle, map) || bus >= map.size()) return -1;
  return static_cast<int8_t>(map[bus].bytes[0]);
}

int32_t DS_GetLocalBus(uint32_t handle, uint32_t clusterBus) {
  std::vector<ClusterBusEntry> map;
  if (!busMap(handle, map)) return -1;
  int32_t found = -1;
  for (uint32_t i = 0; i < map.size(); ++i) {
    if (map[i].bytes[0] == clusterBus) found = static_cast<int32_t>(i);
  }
  return found;
}

QBX_STATUS QbxLocalToClusterDeviceAddress(uint32_t handle, const DeviceAddress* in, DeviceAddress* out) {
  return translate(handle, in, out, true);
}

QBX_STATUS QbxClusterToLocalDeviceAddress(uint32_t handle, const DeviceAddress* in, DeviceAddress* out) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  // Only the access mode is checked: the AIF thread translates its
  // partner's events through here.
  const QbxEntryRule& rule = QbxEntryRuleOf(QbxEntryClass::RU);
  if (context->accessMode >= 32 || (rule.acceptedModes & (1u << context->accessMode)) == 0) return rule.refusal;
  return translate(handle, in, out, false);
}

uint32_t QbxClusterToLocalDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address) {
  return translate(context->apiHandle, address, address, false);
}

uint32_t QbxLocalToClusterDeviceAddress(QBXAPI_CONTEXT* context, DeviceAddress* address) {
  return translate(context->apiHandle, address, address, true);
}

QBX_STATUS CT_ToPartnerAddress(QBXAPI_CONTEXT* context, DeviceAddress* address) {
  constexpr QBX_STATUS kStsNoPartnerBus = 461;
  if (QbxLocalToClusterDeviceAddress(context, address) != QBX_STS_OK) return kStsNoPartnerBus;
  return QBX_STS_OK;
}

bool DS_ClusterSupported(uint32_t handle) {
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  return context != nullptr && DS_ClusterSupportedStep(*context);
}

bool DS_ClusterSupportedStep(QBXAPI_CONTEXT& context) {
  return context.clusterMode == 1 || (context.clusterMode == 2 && context.clusterEnable != 0);
}
