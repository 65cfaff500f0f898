// The controller's battery-backed cache (NVRAM): its status query, the
// toss of the container caches, the battery recondition and replacement;
// and two container entries of the same entry pattern: zeroing a container
// and a host-side container operation.
#include <cstring>

#include "os/qbux_ctrprep.h"
#include "qbx_entry.h"
#include "qbx_util.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "qbx_unavailable.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsBadResponse = 166;
constexpr QBX_STATUS kStsBadNvramCommand = 167;
constexpr QBX_STATUS kStsBadOperation = 92;
constexpr QBX_STATUS kStsNoReplacement = 601;
constexpr QBX_STATUS kStsNoRecondition = 602;
constexpr QBX_STATUS kStsReplacementFailed = 535;
constexpr QBX_STATUS kStsMaintenance = 209;
constexpr uint32_t kNvramClass = 30;
constexpr uint32_t kNvramQuery = 1, kNvramRecondition = 10;
constexpr uint16_t kNvramRequestBytes = 56;
constexpr uint32_t kNoSoftwareRecondition = 0x200;  // capability: reconditioning only by hand
constexpr uint32_t kAdapterTypeReplaceable = 18;
constexpr uint32_t kBatteryReplacement = 0xF0000;
constexpr uint32_t kBatteryMethod = 3;
// The container usage mask and flags of the checks before a container is
// zeroed or handed to the host.
constexpr uint32_t kZeroUsage = 13;
constexpr uint32_t kZeroFlags = 0x800008;

uint32_t stateOf(uint32_t state) { return state <= 3 ? state : 4; }

uint32_t kindOf(uint32_t code) {
  switch (code) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
  }
}

// The NVRAM FIB (command 300) with one request; the reply's words.
QBX_STATUS nvramRequest(QBXAPI_CONTEXT& context, uint32_t subCommand, QbxFib* reply) {
  fibPrepare(*reply, kFibTransferStateHost, NuFileSystem, kNvramRequestBytes);
  fibSetWord(*reply, 0, kNvramClass);
  fibSetWord(*reply, 1, subCommand);
  QbxSendReceiveFib(&context, reply, true);
  if (fibWord(*reply, 0) != 0) {
    QbxDebugPrint("QbxNvram: Bad response Status = %d\n", fibWord(*reply, 0));
    return kStsBadResponse;
  }
  if (fibWord(*reply, 1) != 0) {
    QbxDebugPrint("QbxNvram: Bad NVRAM Command status = %d\n", fibWord(*reply, 1));
    return kStsBadNvramCommand;
  }
  return QBX_STS_OK;
}

bool writable(const QBXAPI_CONTEXT& context) {
  return QbxOneOf(context.accessMode, {QBX_ACC_READ_WRITE, QBX_ACC_UTILITY, QBX_ACC_LL_READ_WRITE});
}

QBX_STATUS nvram(QBXAPI_CONTEXT& context, uint32_t operation, uint32_t* record) {
  if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
  uint32_t capabilities = context.systemInfo.capabilityFlags;
  QbxFib reply;
  switch (operation) {
    case 0: {
      // The query drops the container caches first; each one is written
      // to its disks before it is dropped.
      QBX_STATUS tossed = CT_TossAllContainerCaches(&context, 0);
      QBX_STATUS status = nvramRequest(context, kNvramQuery, &reply);
      if (status != QBX_STS_OK) return status;
      record[0] = tossed != QBX_STS_OK ? 2 : stateOf(fibWord(reply, 2));
      record[1] = kindOf(fibWord(reply, 3));
      record[2] = fibWord(reply, 108);
      record[3] = fibWord(reply, 107);
      return QBX_STS_OK;
    }
    case 1:
      if (!writable(context)) return QBX_STS_NEEDS_READ_WRITE;
      CT_TossAllContainerCaches(&context, 1);
      return QBX_STS_OK;
    case 2:
      if (!writable(context)) return QBX_STS_NEEDS_READ_WRITE;
      if ((capabilities & kNoSoftwareRecondition) != 0) return kStsNoRecondition;
      return nvramRequest(context, kNvramRecondition, &reply);
    case 3:
      if (!writable(context)) return QBX_STS_NEEDS_READ_WRITE;
      if (context.systemInfo.adapterType == kAdapterTypeReplaceable && (capabilities & kNoSoftwareRecondition) != 0)
        return kStsNoReplacement;
      return QbxVendorBatteryCommand(&context, static_cast<uint16_t>(record[4]));
    default:
      return kStsBadOperation;
  }
}

// The checks every entry that changes one container makes; forwards to
// the partner that owns it. 0 to go on here.
QBX_STATUS ownContainer(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id, bool* forwarded,
                        QBX_STATUS (*self)(uint32_t, const QbxContainerId*, uint32_t), uint32_t argument) {
  *forwarded = false;
  if (id == nullptr) return QBX_STS_BAD_PARAMETER;
  uint32_t owner = QbxFindContainerOwner(&context, id);
  if (owner != 0 && owner != handle) {
    *forwarded = true;
    return self(owner, id, argument);
  }
  QbxPreCheck(&context, id->containerNumber, kZeroFlags, kZeroUsage);
  return QBX_STS_OK;
}

QBX_STATUS zeroContainer(uint32_t handle, const QbxContainerId* id, uint32_t) { return QbxZeroContainer(handle, id); }

}  // namespace

QBX_STATUS QbxVendorBatteryCommand(QBXAPI_CONTEXT* context, uint16_t value) {
  uint32_t saved = context->scsiMethod;
  context->scsiMethod = kBatteryMethod;
  uint16_t data = htole16(value);
  QBX_STATUS status = CT_SendScsiCommand(context, 0, kBatteryReplacement, &data, sizeof data, false);
  context->scsiMethod = saved;
  return status == QBX_STS_OK ? QBX_STS_OK : kStsReplacementFailed;
}

QBX_STATUS QbxNvram(uint32_t handle, uint32_t operation, uint32_t* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return nvram(context, operation, record); });
}

QBX_STATUS QbxNvramOnAdapter(uint32_t handle, uint32_t index, uint32_t operation, uint32_t* record) {
  uint32_t target = 0;
  QBX_STATUS status = QbxGetAdapterHandleByIndex(handle, index, &target);
  if (status != QBX_STS_OK) return status;
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context != nullptr && context->connectionKind == QBX_CONN_REMOTE && index != 0) return QBX_STS_NOT_IMPLEMENTED;
  return QbxNvram(target, operation, record);
}

QBX_STATUS QbxZeroContainer(uint32_t handle, const QbxContainerId* id) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_IMPLEMENTED;
    bool forwarded;
    QBX_STATUS status = ownContainer(context, handle, id, &forwarded, zeroContainer, 0);
    if (forwarded || status != QBX_STS_OK) return status;
    uint32_t number = id->containerNumber;
    QbxRemovalToken token = qbos_PrepareCtrForRemoval(&context, number, 1, 0);
    CT_ZeroContainerSpace(&context, number, false);
    qbos_CtrRemovalComplete(&context, number, 0, token);
    status = CT_ExposeCtrToOs(&context, number, 0);
    if (status != QBX_STS_OK) QbxThrow("QbxZeroContainer", status);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxHostContainerOp(uint32_t handle, const QbxContainerId* id, uint32_t argument) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    if (context.connectionKind != QBX_CONN_LOCAL) return kQbxStsNoSuchTransport;
    bool forwarded;
    QBX_STATUS status = ownContainer(context, handle, id, &forwarded, QbxHostContainerOp, argument);
    if (forwarded || status != QBX_STS_OK) return status;
    if (context.storage.maintenanceMode != 0) return kStsMaintenance;
    if (context.localTransport != QBX_LOCAL_SIMULATOR) qbos_HostCtrOp(&context, 'M');
    return QBX_STS_OK;
  });
}
