#include "qbx_adapter_open.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "os/qbos_trace.h"
#include "os/qbux_identify.h"
#include "qbx_aif_thread.h"
#include "os/qbux_misc.h"
#include "os/qbux_opensup.h"
#include "qbx_context.h"
#include "qbx_fib_transport.h"
#include "qbx_handles.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "qbx_version.h"
#include "storage/ct_storage.h"
#include "storage/ds_transport.h"

static_assert(__BYTE_ORDER == __LITTLE_ENDIAN, "adapter replies are copied as they are on a little-endian host");

namespace {

constexpr QBX_STATUS kStsAdapterTooOld = 85;
constexpr QBX_STATUS kStsAdapterRefusesLibrary = 88;

constexpr uint32_t kTransferLimitDriver = 0xA00000;
constexpr uint32_t kTransferLimitSimulator = 0x80000;
constexpr uint32_t kEventClosing = 2;  // event bit dispatched when a context closes

// Process switches.
std::atomic<bool> registrationDisabled{false};
std::atomic<bool> clusterOnAnyHostOs{false};
std::atomic<bool> aifThreadsDisabled{false};

// ---- default steps of other parts of the API ----

constexpr QbxOpenSteps kDefaultSteps = {CT_ReadScsiMethodStep,    CT_ReadStorageFactsStep, QbxAifThreadStartStep,
                                        QbxAifThreadStopStep,     QbxBlinkCreateList,      QbxBlinkDeleteList,
                                        CT_LoadStorageCachesStep, CT_FreeStorageCachesStep, DS_ClusterSupportedStep,
                                        qbos_OpenClusterPartnerAdapter};
QbxOpenSteps steps = kDefaultSteps;

// ---- adapter information ----

uint32_t adapterTypeCode(uint32_t kind, uint32_t subKind) {
  struct Row {
    uint32_t kind;
    uint32_t code;
  };
  static constexpr Row kCodes[] = {{1, 0}, {3, 5}, {5, 7}, {9, 9}, {10, 10}};
  if (kind == 2) return subKind >= 1 && subKind <= 4 ? subKind : 8;
  for (const auto& row : kCodes) {
    if (row.kind == kind) return row.code;
  }
  return 6;
}

uint32_t modeWordOf(uint32_t word21) {
  switch (word21) {
    case 1: case 4: case 5: return 1;
    case 2: return 3;
    case 3: return 4;
    default: return 2;
  }
}

// The reply of one host FIB of the open sequence.
QbxFib hostFib(uint16_t command, uint16_t size) {
  QbxFib fib;
  qbx::fibPrepare(fib, qbx::kFibTransferStateHost, command, size);
  return fib;
}

// ---- enumeration ----

QBX_STATUS enumerateRemote(const wchar_t* host, const wchar_t* secondName) {
  wchar_t names[2][kQbxRemoteNameChars + 1] = {{0}, {0}};
  if (host != nullptr) QbxWideCopyN(names[0], host, kQbxRemoteNameChars);
  if (secondName != nullptr) QbxWideCopyN(names[1], secondName, kQbxRemoteNameChars);
  QbxWideUpper(names[0]);
  QbxWideUpper(names[1]);
  return NetworkEnumerateAdapters();
}

bool isLocalHost(const wchar_t* host) { return host == nullptr || host[0] == 0 || QbxWideCompare(host, L".") == 0; }

void toWide(const char* in, wchar_t* out, size_t count) {
  out[0] = 0;
  if (in != nullptr) QbxMbToWide(out, in, count);
  out[count] = 0;
}

// ---- open ----

void deleteFailedContext(QBXAPI_CONTEXT* context) {
  if (context->apiHandle != 0) QbxRemoveHandle(context->apiHandle);
  delete context;
}

QBX_STATUS openLocal(const wchar_t* adapterPart, const wchar_t* hostPart, uint32_t applicationBuild, uint32_t mode,
                     uint32_t* handle) {
  QBX_STATUS status = QbxValidHostOs();
  if (status != QBX_STS_OK) return status;
  auto* context = new (std::nothrow) QBXAPI_CONTEXT;
  if (context == nullptr) return QBX_STS_OUT_OF_MEMORY;
  context->accessMode = mode;
  // The driver channel: device prefix, lock file, device node, adapter.
  int opened = 0;
  try {
    opened = qbos_OpenChannelToAdapter(context, adapterPart);
  } catch (QBX_STATUS thrown) {
    delete context;
    return thrown;
  }
  if (opened == 0) {
    delete context;
    return QBX_STS_NO_SUCH_ADAPTER;
  }
  context->localTransport = QBX_LOCAL_DRIVER;
  context->accessMode = mode;
  char mutexName[64] = "KojWrapperMutex";
  QbxWideToMb(mutexName + std::strlen(mutexName), adapterPart, kQbxAdapterNameChars);
  mutexName[sizeof mutexName - 1] = '\0';
  status = QbxCatchStatus([&]() -> QBX_STATUS {
    context->adapterMutex = qbos_CreateMutex(mutexName);
    return QbxInitAdapterContext(context, applicationBuild);
  });
  if (status != QBX_STS_OK) {
    // Everything the initialisation set up goes again; the context's
    // destructor takes the adapter mutex. A started AIF thread must have
    // left before the context goes.
    if (context->aif.started.load() != 0) steps.stopAifThread(*context);
    QbxCatchStatus([&]() -> QBX_STATUS {
      if (context->aif.pollingSlot != nullptr) qbos_CloseAIFReceiveChannel(context, context->aif.pollingSlot);
      if (context->aif.threadSlot != nullptr) qbos_CloseAIFReceiveChannel(context, context->aif.threadSlot);
      return QBX_STS_OK;
    });
    steps.deleteIdentifyJobs(*context);
    QbxCatchStatus([&]() -> QBX_STATUS {
      qbos_CloseChannelToAdapter(context);
      return QBX_STS_OK;
    });
    deleteFailedContext(context);
    return status;
  }
  QbxWideCopyN(context->systemInfo.adapterName, adapterPart, kQbxAdapterNameChars - 1);
  QbxWideCopyN(context->systemInfo.hostName, hostPart, kQbxHostNameChars - 1);
  *handle = context->apiHandle;
  context->adapterList[0] = QbxAdapterListEntry{context->apiHandle, context->systemInfo.adapterId,
                                                context->systemInfo.clusterNode};
  context->adapterListCount = 1;
  if (!registrationDisabled.load()) context->registrationId = NetworkRegisterOpenWithService(context);
  return QBX_STS_OK;
}

QBX_STATUS openRemote(uint32_t* handle) {
  auto* context = new (std::nothrow) QBXAPI_CONTEXT;
  if (context == nullptr) return QBX_STS_OUT_OF_MEMORY;
  context->connectionKind = QBX_CONN_REMOTE;
  context->apiHandle = QbxAddHandle(context);
  if (context->apiHandle == 0) {
    delete context;
    return QBX_STS_NO_HANDLE;
  }
  QBX_STATUS status = QbxCatchStatus([&] { return NetworkOpenAdapter(); });
  if (status != QBX_STS_OK) {
    deleteFailedContext(context);
    return status;
  }
  *handle = context->apiHandle;
  return QBX_STS_OK;
}

// Closes the channel of a local context by its transport.
void closeLocalChannel(QBXAPI_CONTEXT* context) {
  switch (context->localTransport) {
    case QBX_LOCAL_DRIVER: qbos_CloseChannelToAdapter(context); break;
    case QBX_LOCAL_SIMULATOR: break;  // the simulator keeps no channel here
    default: QbxThrow("QbxCloseAdapter", kQbxStsNoSuchTransport);
  }
}

}  // namespace

// ---- adapter information record ----

void QbxFillAdapterInfo(QbxAdapterInfo* record, const qbx::QbxAdapterInfoReply* info,
                        const qbx::QbxSupplementReply* supplement) {
  size_t from = offsetof(QbxAdapterInfo, info);
  std::memset(reinterpret_cast<uint8_t*>(record) + from, 0, sizeof *record - from);
  if (info == nullptr) return;
  record->info = *info;
  if (supplement != nullptr) std::memcpy(record->supplement, supplement, sizeof record->supplement);
  uint32_t type = QbxAdapterTypeFromInfo(info->kind, info->subKind);
  if (type == 0 && supplement != nullptr) type = 22;
  record->adapterType = type;
  char text[qbx::kTypeNameChars] = {0};
  if (supplement != nullptr) std::memcpy(text, supplement->typeName, qbx::kTypeNameChars - 1);
  if (text[0] != '\0') {
    QbxMbToWide(record->typeName, text, qbx::kTypeNameChars - 1);
  } else {
    QbxAdapterTypeName(type, info->subType, record->typeName);
  }
  record->clustered = info->clusterMode == 1 || (info->clusterMode == 2 && info->clusterEnable != 0) ? 1 : 0;
  record->featureA = info->featureA;
  record->featureB = info->featureB;
  record->maxTargets = info->maxTargets;
  record->channelCount = info->channelCount;
  record->subType = info->subType;
  record->supplementWord7 = supplement != nullptr ? supplement->word7 : 0;
}

// ---- enumeration ----

QBX_STATUS QbxEnumerateLocalAdapters(void* user, QbxEnumCallback callback, bool mergePartner) {
  qbos_Trace(QBX_TRC_DRIVER, 2, "-> QbxEnumerateLocalAdapters\n");
  return QbxCatchStatus([&]() -> QBX_STATUS {
    // 1. a simulator would answer first; there is none in this build
    for (uint32_t probe = 0; probe < kQbxSimulatorProbes; ++probe) {
      if (SimIsPresent() != 0) break;
    }
    // 2. the adapters of the driver, by device index
    bool reported = false;
    QbxAdapterInfo record;
    for (int index = 0; index < static_cast<int>(kQbxDeviceIndexLimit);) {
      int found = qbos_GetAdapterInfo(index, &record);
      if (found < 0) break;
      if (mergePartner && record.clustered != 0) qbos_GetPartnerAdapterInfo(nullptr);
      reported = true;
      if (callback(kQbxEnumAdapter, &record, user) != QBX_STS_OK) return QBX_STS_OK;
      index = found + 1;
    }
    // 3. the end
    callback(kQbxEnumEnd, nullptr, user);
    return reported ? QBX_STS_OK : QBX_STS_NO_SUCH_ADAPTER;
  });
}

QBX_STATUS QbxEnumerateAdapters(const wchar_t* host, const wchar_t* secondName, void* user, QbxEnumCallback callback) {
  if (!isLocalHost(host)) return enumerateRemote(host, secondName);
  return QbxEnumerateLocalAdapters(user, callback, true);
}

QBX_STATUS QbxEnumerateAdaptersMb(const char* host, const char* secondName, void* user, QbxEnumCallback callback) {
  wchar_t wideHost[kQbxRemoteNameChars + 1];
  wchar_t wideSecond[kQbxRemoteNameChars + 1];
  toWide(host, wideHost, kQbxRemoteNameChars);
  toWide(secondName, wideSecond, kQbxRemoteNameChars);
  return QbxEnumerateAdapters(host != nullptr ? wideHost : nullptr, wideSecond, user, callback);
}

QBX_STATUS QbxEnumerateAdaptersNoPartner(void* user, QbxEnumCallback callback) {
  return QbxEnumerateLocalAdapters(user, callback, false);
}

// ---- open and close ----

QBX_STATUS QbxOpenAdapterWithLogin(const wchar_t* name, const wchar_t* domain, uint32_t applicationBuild,
                                   uint32_t mode, uint32_t flag, QbxLoginCallback login, void* user,
                                   uint32_t* handle, uint32_t* partnerHandle) {
  (void)flag;
  (void)login;
  (void)user;
  qbos_Trace(QBX_TRC_DRIVER, 2, "-> QbxOpenAdapterWithLogin %ls %s\n", name != nullptr ? name : L"",
             qbos_AccessModeName(mode));
  // 1. the open-only aliases of the modes
  if (mode == QBX_ACC_OPEN_ALIAS_READ_ONLY) mode = QBX_ACC_READ_ONLY;
  if (mode == QBX_ACC_OPEN_ALIAS_READ_WRITE) mode = QBX_ACC_READ_WRITE;
  if (partnerHandle != nullptr) *partnerHandle = 0;
  if (handle == nullptr) return QBX_STS_BAD_PARAMETER;
  *handle = 0;
  // 2. the name
  wchar_t adapter[kQbxAdapterPartChars];
  wchar_t host[kQbxHostPartChars];
  wchar_t nameDomain[kQbxHostNameChars + 1];
  QBX_STATUS status = QbxParseAdapterName(name, adapter, host, nameDomain);
  if (status != QBX_STS_OK) return status;
  if (adapter[0] == 0) return QBX_STS_BAD_ADAPTER_NAME;
  // 3. one domain at most
  if (domain != nullptr && domain[0] != 0) {
    if (nameDomain[0] != 0) return QBX_STS_DOMAIN_TWICE;
    QbxWideCopyN(nameDomain, domain, kQbxHostNameChars);
  }
  // 4. this host by any name is "."
  wchar_t local[kQbxHostNameChars] = {0};
  uint32_t count = kQbxHostNameChars;
  qbos_GetHostName(local, &count);
  QbxWideUpper(local);
  if (host[0] == 0 || QbxWideCompareN(host, local, kQbxHostNameChars - 1) == 0) QbxWideCopy(host, L".");
  // 5. a remote host
  if (QbxWideCompare(host, L".") != 0) {
    status = openRemote(handle);
    if (status != QBX_STS_NOT_REMOTE_ADAPTER) return status;
  }
  // 6-10. this host
  status = openLocal(adapter, host, applicationBuild, mode, handle);
  if (status != QBX_STS_OK) return status;
  // 11. cluster partners
  QBXAPI_CONTEXT* context = QbxLookupHandle(*handle);
  if (context != nullptr && steps.clusterSupported(*context)) {
    if (!QbxClusterHostOsOk(QbxGetHostOsType()) && !clusterOnAnyHostOs.load()) {
      QbxCloseAdapter(*handle);
      *handle = 0;
      return QBX_STS_CLUSTERING_NOT_SUPPORTED;
    }
    if (partnerHandle != nullptr && steps.openClusterPartner(context) == QBX_STS_PARTNER_OPENED_READ_WRITE) {
      // The open failed: what it opened (context, lock file, AIF thread)
      // goes again, as for every other failed open.
      QbxCloseAdapter(*handle);
      *handle = 0;
      return QBX_STS_PARTNER_OPENED_READ_WRITE;
    }
  }
  qbos_Trace(QBX_TRC_DRIVER, 2, "<- QbxOpenAdapterWithLogin handle %u\n", *handle);
  return QBX_STS_OK;
}

QBX_STATUS QbxOpenAdapterWithLoginMb(const char* name, const char* domain, uint32_t applicationBuild, uint32_t mode,
                                     uint32_t flag, QbxLoginCallbackMb login, void* user, uint32_t* handle,
                                     uint32_t* partnerHandle) {
  (void)login;
  if (handle != nullptr) *handle = 0;
  if (partnerHandle != nullptr) *partnerHandle = 0;
  // A name longer than the longest valid one is refused before it is
  // converted, so nothing is cut and accepted by mistake.
  if (name != nullptr && std::strlen(name) > kQbxNameMaxChars) return QBX_STS_NAME_TOO_LONG;
  wchar_t wideName[kQbxNameMaxChars + 1];
  wchar_t wideDomain[kQbxHostNameChars + 1];
  toWide(name, wideName, kQbxNameMaxChars);
  toWide(domain, wideDomain, kQbxHostNameChars);
  return QbxOpenAdapterWithLogin(name != nullptr ? wideName : nullptr, wideDomain, applicationBuild, mode, flag,
                                 nullptr, user, handle, partnerHandle);
}

QBX_STATUS QbxOpenAdapter(const wchar_t* name, const wchar_t* domain, uint32_t applicationBuild, uint32_t mode,
                          uint32_t* handle, uint32_t* partnerHandle) {
  return QbxOpenAdapterWithLogin(name, domain, applicationBuild, mode, 1, nullptr, nullptr, handle, partnerHandle);
}

QBX_STATUS QbxOpenAdapterMb(const char* name, const char* domain, uint32_t applicationBuild, uint32_t mode,
                            uint32_t* handle, uint32_t* partnerHandle) {
  return QbxOpenAdapterWithLoginMb(name, domain, applicationBuild, mode, 1, nullptr, nullptr, handle, partnerHandle);
}

QBX_STATUS QbxInitAdapterContext(QBXAPI_CONTEXT* context, uint32_t applicationBuild) {
  QbxSystemInfo& info = context->systemInfo;
  // 1. the application
  if (!QbxVersionCompatible(kQbxComponentApi, kQbxComponentApplication, applicationBuild)) return QBX_STS_APP_TOO_OLD;
  // 2. the handle
  context->connectionKind = QBX_CONN_LOCAL;
  context->apiHandle = QbxAddHandle(context);
  if (context->apiHandle == 0) return QBX_STS_NO_HANDLE;
  context->applicationBuild = applicationBuild;
  // 3. a paused adapter is not opened
  if (QbxIsAdapterPaused(context)) return QBX_STS_OPEN_WHILE_PAUSED;
  // 4. SCSI method and access
  QBX_STATUS status = steps.readScsiMethod(*context);
  if (status != QBX_STS_OK) return status;
  status = qbos_CheckAdapterAccess(context, context->accessMode);
  if (status != QBX_STS_OK) return status;
  // 5. the adapter software
  QbxFib fib = hostFib(qbx::CheckRevision, 12);
  qbx::fibSetWord(fib, 0, kQbxComponentApi);
  qbx::fibSetWord(fib, 1, kQbxLibraryVersion);
  qbx::fibSetWord(fib, 2, kQbxLibraryBuild);
  QbxSendReceiveFib(context, &fib, true);
  if (qbx::fibWord(fib, 0) == 0) return kStsAdapterRefusesLibrary;
  if (!QbxVersionCompatible(kQbxComponentApi, kQbxComponentAdapter, qbx::fibWord(fib, 2))) return kStsAdapterTooOld;
  info.libraryVersion = kQbxLibraryVersion;
  info.libraryBuild = kQbxLibraryBuild;
  for (uint32_t i = 0; i < 3; ++i) info.revision[i] = qbx::fibWord(fib, i);
  // 6. the adapter information, with its supplement when offered
  fib = hostFib(qbx::RequestAdapterInfo, 4);
  QbxSendReceiveFib(context, &fib, true);
  qbx::QbxAdapterInfoReply reply;
  std::memcpy(&reply, fib.payload, sizeof reply);
  qbx::QbxSupplementReply supplement;
  bool haveSupplement = false;
  if ((reply.capabilities & qbx::kCapSupplement) != 0) {
    fib = hostFib(qbx::RequestSupplementInfo, 4);
    haveSupplement = QbxSendReceiveFib(context, &fib, false) == QBX_STS_OK;
    if (haveSupplement) std::memcpy(&supplement, fib.payload, sizeof supplement);
  }
  QbxAdapterInfo record;
  QbxFillAdapterInfo(&record, &reply, haveSupplement ? &supplement : nullptr);
  info.capabilityFlags = reply.capabilities;
  context->clusterMode = reply.clusterMode;
  context->clusterEnable = reply.clusterEnable;
  info.revision[3] = reply.monitorRevision;
  info.revision[4] = record.supplementWord7;
  // 7. the adapter type
  info.adapterType = adapterTypeCode(reply.kind, reply.subKind);
  // 8. the transport and the driver
  if (context->localTransport == QBX_LOCAL_DRIVER) {
    info.limits[0] = kTransferLimitDriver;
    status = qbos_CheckDriverCompatibility(context);
    if (status != QBX_STS_OK) return status;
  } else {
    info.limits[0] = kTransferLimitSimulator;
  }
  // 9-11. OEM id, alarm, buses and limits of the storage layer
  info.busCount = std::min<uint32_t>(reply.channelCount, kQbxBusesMax);
  info.adapterId = reply.nodeId[0];
  info.clusterNode = reply.nodeId[1];
  status = steps.readStorageFacts(*context);
  if (status != QBX_STS_OK) return status;
  for (uint32_t bus = 0; bus < kQbxBusKindsMax; ++bus) {
    bool shared = bus == 1 && (reply.capabilities & qbx::kCapSharedBusA) != 0 &&
                  (reply.capabilities & qbx::kCapSharedBusB) != 0;
    context->busKinds[bus] = shared ? 2 : 1;
    info.busKinds[bus] = context->busKinds[bus];
  }
  // 12. fixed values and the host
  info.revision[5] = modeWordOf(reply.subType);
  info.hostOsType = qbos_GetHostOsType();
  info.remoteHostOsType = 0;
  uint16_t pciBus = 0, pciSlot = 0;
  qbos_GetPCIBusAndSlotInfo(context, &pciBus, &pciSlot);
  info.pciBus = pciBus;
  info.pciSlot = pciSlot;
  info.onlineExpansion = qbos_IsThereOCE(context);
  // 13. the adapter-initiated FIB thread
  uint32_t mode = context->accessMode;
  if (mode == QBX_ACC_READ_ONLY || mode == QBX_ACC_READ_WRITE || mode == QBX_ACC_SNAPSHOT ||
      mode == QBX_MXE_CLUSTER_MANAGER) {
    context->aif.stopRequest = 0;
    if (aifThreadsDisabled.load()) context->noAifThread = 1;
    if (context->noAifThread == 0) {
      status = steps.startAifThread(*context);
      if (status != QBX_STS_OK) return status;
    }
  } else {
    context->noAifThread = 1;
  }
  // 14. the rest
  info.accessMode = mode;
  status = steps.createIdentifyJobs(*context);
  if (status != QBX_STS_OK) return status;
  return steps.loadStorageCaches(*context);
}

QBX_STATUS QbxCloseAdapter(uint32_t handle) {
  qbos_Trace(QBX_TRC_DRIVER, 2, "-> QbxCloseAdapter %u\n", handle);
  // 1. the context
  QBXAPI_CONTEXT* context = QbxLookupHandle(handle);
  if (context == nullptr) return QBX_STS_INVALID_HANDLE;
  QBX_STATUS partnerStatus = QBX_STS_OK;
  QBX_STATUS status = QbxCatchStatus([&]() -> QBX_STATUS {
    // 2. the adapter-initiated FIB thread and the polling channel
    if (context->noAifThread == 0) steps.stopAifThread(*context);
    if (context->aif.pollingSlot != nullptr) {
      QbxAifReceiveSlot* slot = context->aif.pollingSlot;
      context->aif.pollingSlot = nullptr;
      qbos_CloseAIFReceiveChannel(context, slot);
    }
    // 3. the cluster partner
    if (context->partnerHandle != 0) {
      uint32_t partner = context->partnerHandle;
      context->partnerHandle = 0;
      if (QbxCloseAdapter(partner) != QBX_STS_OK) partnerStatus = QBX_STS_PARTNER_CLOSE_FAILED;
    }
    // 4-5. the channel
    if (context->connectionKind == QBX_CONN_LOCAL) {
      steps.deleteIdentifyJobs(*context);
      closeLocalChannel(context);
      if (!registrationDisabled.load()) NetworkDeregisterWithService(context);
      return QBX_STS_OK;
    }
    if (context->connectionKind == QBX_CONN_REMOTE) return NetworkCloseAdapter(context);
    return kQbxStsNoSuchConnection;
  });
  // 6. the last event, the caches and the context; the handle goes first
  // so that no other thread finds a context that is being deleted
  QbxEventDispatch(*context, kEventClosing, nullptr);
  steps.freeStorageCaches(*context);
  QbxRemoveHandle(handle);
  delete context;
  // 7. the result
  if (status == QBX_STS_OK && partnerStatus != QBX_STS_OK) status = partnerStatus;
  qbos_Trace(QBX_TRC_DRIVER, 2, "<- QbxCloseAdapter %u\n", status);
  return status;
}

// ---- host OS ----

QBX_STATUS QbxValidHostOs() {
  uint32_t type = qbos_GetHostOsType();
  return type == 2 || type == 7 || type == 8 ? QBX_STS_HOST_OS_NOT_SUPPORTED : QBX_STS_OK;
}

uint32_t QbxGetHostOsType() { return qbos_GetHostOsType(); }

bool QbxHostOsNeedsExpose(uint32_t type) {
  return type == 4 || type == 5 || type == 9 || type == 11 || type == 12;
}

bool QbxClusterHostOsOk(uint32_t type) { return type == 1 || type == 8 || type == 10; }

bool QbxHostOsIsType10(const QBXAPI_CONTEXT* context) {
  const QbxSystemInfo& info = context->systemInfo;
  return (info.remoteHostOsType != 0 ? info.remoteHostOsType : info.hostOsType) == 10;
}

// ---- process switches ----

void QbxDisableServiceRegistration() { registrationDisabled.store(true); }
bool QbxIsServiceRegistrationDisabled() { return registrationDisabled.load(); }
void QbxAllowClusterOnAnyHostOs() { clusterOnAnyHostOs.store(true); }

uint32_t QbxDisableAifThreads() {
  // The OS layer decides whether threads may be switched off.
  uint32_t allowed = qbos_DisableAifThreadsAllowed();
  if (allowed == 1) aifThreadsDisabled.store(true);
  return allowed;
}

void QbxResetProcessSwitches() {
  registrationDisabled.store(false);
  clusterOnAnyHostOs.store(false);
  aifThreadsDisabled.store(false);
}

// ---- steps of other parts ----

void QbxSetOpenSteps(const QbxOpenSteps& replacement) {
  if (replacement.readScsiMethod != nullptr) steps.readScsiMethod = replacement.readScsiMethod;
  if (replacement.readStorageFacts != nullptr) steps.readStorageFacts = replacement.readStorageFacts;
  if (replacement.startAifThread != nullptr) steps.startAifThread = replacement.startAifThread;
  if (replacement.stopAifThread != nullptr) steps.stopAifThread = replacement.stopAifThread;
  if (replacement.createIdentifyJobs != nullptr) steps.createIdentifyJobs = replacement.createIdentifyJobs;
  if (replacement.deleteIdentifyJobs != nullptr) steps.deleteIdentifyJobs = replacement.deleteIdentifyJobs;
  if (replacement.loadStorageCaches != nullptr) steps.loadStorageCaches = replacement.loadStorageCaches;
  if (replacement.freeStorageCaches != nullptr) steps.freeStorageCaches = replacement.freeStorageCaches;
  if (replacement.clusterSupported != nullptr) steps.clusterSupported = replacement.clusterSupported;
  if (replacement.openClusterPartner != nullptr) steps.openClusterPartner = replacement.openClusterPartner;
}

QbxOpenSteps QbxGetOpenSteps() { return steps; }

void QbxResetOpenSteps() { steps = kDefaultSteps; }
