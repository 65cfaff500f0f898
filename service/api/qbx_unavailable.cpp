#include "qbx_unavailable.h"

#include "os/qbos_trace.h"

namespace {

struct StubRule {
  bool throws;
  QBX_STATUS answer;
};

// Indexed by QbxStubFamily.
const StubRule kRules[] = {
    /* RemoteOperation     */ {false, QBX_STS_NOT_ON_THIS_OS},
    /* RemoteFib           */ {false, QBX_STS_NOT_ON_THIS_OS},
    /* RemoteThrow         */ {true, QBX_STS_NOT_ON_THIS_OS},
    /* RemoteStorage       */ {false, QBX_STS_NOT_IMPLEMENTED},
    /* SimulatorThrow      */ {true, QBX_STS_NOT_ON_THIS_OS},
    /* SimulatorReturn     */ {false, QBX_STS_NOT_ON_THIS_OS},
    /* ClusterStep         */ {false, QBX_STS_OK},
    /* LocalSynchFib       */ {true, QBX_STS_NOT_IMPLEMENTED},
    /* LocalHostOperation  */ {true, QBX_STS_NOT_ON_THIS_OS},
    /* LocalHostQuery      */ {false, QBX_STS_NOT_ON_THIS_OS},
    /* LocalFileSystemFact */ {false, 0},
};
static_assert(sizeof(kRules) / sizeof(kRules[0]) == kQbxStubFamilyCount, "one rule per stub family");

}  // namespace

QBX_STATUS QbxStubAnswer(QbxStubFamily family, const char* module, const char* function) {
  qbos_Trace(QBX_TRC_MISSED, 4, "%s:%s", module, function);
  const StubRule& rule = kRules[static_cast<uint32_t>(family)];
  if (rule.throws) QbxThrow(function, rule.answer);
  return rule.answer;
}

QBX_STATUS NetworkSendReceiveFib(QBXAPI_CONTEXT*, uint8_t*) {
  return QbxStubAnswer(QbxStubFamily::RemoteFib, kQbxModOpenSup, "NetworkSendReceiveFib");
}
QBX_STATUS NetworkEnumerateAdapters() {
  return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModOpenSup, "NetworkEnumerateAdapters");
}
QBX_STATUS NetworkOpenAdapter() { return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModOpenSup, "NetworkOpenAdapter"); }
QBX_STATUS NetworkCloseAdapter(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModOpenSup, "NetworkCloseAdapter");
}
QBX_STATUS NetworkMarkConfigStale(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::RemoteThrow, kQbxModOpenSup, "NetworkMarkConfigStale");
}
QBX_STATUS NetworkFetchAif(QBXAPI_CONTEXT*) { return QbxStubAnswer(QbxStubFamily::RemoteThrow, kQbxModOpenSup, "NetworkFetchAif"); }
QBX_STATUS NetworkGetPartitionList(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModMisc, "NetworkGetPartitionList");
}
QBX_STATUS NetworkCtrGetUsage(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::RemoteOperation, kQbxModMisc, "NetworkCtrGetUsage");
}

uint32_t NetworkRegisterOpenWithService(QBXAPI_CONTEXT*) {
  QbxDebugPrint(
      "NetworkRegisterOpenWithService: WARNING: Future Routine is being used, might need to add support for it.\n");
  return 0;
}

void NetworkDeregisterWithService(QBXAPI_CONTEXT*) {
  QbxDebugPrint("NetworkDeregisterWithService: WARNING: Future Routine is being used, might need to add support for it.\n");
}

uint32_t SimIsPresent() { return 0; }
QBX_STATUS SimOpenAdapter(QBXAPI_CONTEXT*) { return QbxStubAnswer(QbxStubFamily::SimulatorThrow, kQbxModOpenSup, "SimOpenAdapter"); }
QBX_STATUS SimFetchAif(QBXAPI_CONTEXT*) { return QbxStubAnswer(QbxStubFamily::SimulatorThrow, kQbxModOpenSup, "SimFetchAif"); }
QBX_STATUS SimSendReceiveFib(QBXAPI_CONTEXT*, uint8_t*) {
  return QbxStubAnswer(QbxStubFamily::SimulatorReturn, kQbxModOpenSup, "SimSendReceiveFib");
}

QBX_STATUS ClusterLinkDiskSetToHost(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::ClusterStep, kQbxModMisc, "ClusterLinkDiskSetToHost");
}
QBX_STATUS ClusterPrepareCtrForOffline(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::ClusterStep, kQbxModMisc, "ClusterPrepareCtrForOffline");
}
QBX_STATUS ClusterEnableContainerByDiskSet(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::ClusterStep, kQbxModMisc, "ClusterEnableContainerByDiskSet");
}

QBX_STATUS qbos_LocalSendReceiveSynchFib(QBXAPI_CONTEXT*, uint8_t*) {
  return QbxStubAnswer(QbxStubFamily::LocalSynchFib, kQbxModOpenSup, "qbos_LocalSendReceiveSynchFib");
}

QBX_STATUS qbos_HostCtrOp(QBXAPI_CONTEXT*, char letter) {
  char name[] = "qbos_HostCtrOp?";
  name[sizeof name - 2] = letter;
  return QbxStubAnswer(QbxStubFamily::LocalHostOperation, kQbxModCtrPrep, name);
}

QBX_STATUS qbos_GetCtrFileSystemList(QBXAPI_CONTEXT*) {
  return QbxStubAnswer(QbxStubFamily::LocalHostOperation, kQbxModCtrPrep, "qbos_GetCtrFileSystemList");
}

QBX_STATUS qbos_HostCtrQuery(QBXAPI_CONTEXT*, char letter, uint32_t* out) {
  if (letter == 'L' && out != nullptr) *out = 0;
  char name[] = "qbos_HostCtrOp?";
  name[sizeof name - 2] = letter;
  return QbxStubAnswer(QbxStubFamily::LocalHostQuery, kQbxModCtrPrep, name);
}

uint32_t qbos_IsCtrFtDiskMember(QBXAPI_CONTEXT*, uint32_t) {
  return QbxStubAnswer(QbxStubFamily::LocalFileSystemFact, kQbxModCtrPrep, "qbos_IsCtrFtDiskMember");
}
uint32_t qbos_CtrIsDynamicDisk(QBXAPI_CONTEXT*, uint32_t) {
  return QbxStubAnswer(QbxStubFamily::LocalFileSystemFact, kQbxModCtrPrep, "qbos_CtrIsDynamicDisk");
}
uint32_t qbos_CtrDynamicDiskHasPartitions(QBXAPI_CONTEXT*, uint32_t) {
  return QbxStubAnswer(QbxStubFamily::LocalFileSystemFact, kQbxModCtrPrep, "qbos_CtrDynamicDiskHasPartitions");
}
uint32_t qbos_CtrDynamicDiskHasMultipleFileSystems(QBXAPI_CONTEXT*, uint32_t) {
  return QbxStubAnswer(QbxStubFamily::LocalFileSystemFact, kQbxModCtrPrep, "qbos_CtrDynamicDiskHasMultipleFileSystems");
}
uint32_t qbos_CtrDynamicDiskVolumeSpan(QBXAPI_CONTEXT*, uint32_t) {
  return QbxStubAnswer(QbxStubFamily::LocalFileSystemFact, kQbxModCtrPrep, "qbos_CtrDynamicDiskVolumeSpan");
}

void qbos_ConfigReportHook(QBXAPI_CONTEXT*, uint32_t) {}
