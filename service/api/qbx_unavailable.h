// Operations this operating system does not offer. On this system only the
// local driver reaches an adapter: the remote and simulator branches of the
// API, and several host-OS services of the OS layer, answer fixed values.
// Each family below is one row of a rule table: its answer, and whether the
// answer is returned or thrown. Every stub writes one MISSED trace line with
// its source module and its own name.
#pragma once

#include <cstdint>

#include "qbx_status.h"

class QBXAPI_CONTEXT;

enum class QbxStubFamily : uint32_t {
  RemoteOperation = 0,   // remote branches of container, partition, device, adapter operations: 514
  RemoteFib = 1,         // the remote FIB transport: 514
  RemoteThrow = 2,       // remote AIF fetch, configuration-stale mark, close steps: throw 514
  RemoteStorage = 3,     // remote NVRAM, device, disk-set, container-preparation branches: 66
  SimulatorThrow = 4,    // simulator open, AIF source, open steps: throw 514
  SimulatorReturn = 5,   // simulator FIB transport: 514
  ClusterStep = 6,       // cluster-service steps of disk sets: 1, doing nothing
  LocalSynchFib = 7,     // the local synchronous FIB: throw 66
  LocalHostOperation = 8,  // host container operations: throw 514
  LocalHostQuery = 9,    // host container queries: 514
  LocalFileSystemFact = 10,  // FT-disk membership, dynamic disks: 0
};
constexpr uint32_t kQbxStubFamilyCount = 11;

// Source module names that stubs report in their trace line.
constexpr const char kQbxModOpenSup[] = "qbux_opensup";
constexpr const char kQbxModMisc[] = "qbux_misc";
constexpr const char kQbxModCtrPrep[] = "qbux_ctrprep";
constexpr const char kQbxModCtrExpand[] = "qbux_ctrexpand";

// Answers (or throws) the family's fixed value after the trace line.
QBX_STATUS QbxStubAnswer(QbxStubFamily family, const char* module, const char* function);

// The stubs the other modules name.
QBX_STATUS NetworkSendReceiveFib(QBXAPI_CONTEXT* context, uint8_t* fib);
QBX_STATUS NetworkEnumerateAdapters();
QBX_STATUS NetworkOpenAdapter();
QBX_STATUS NetworkCloseAdapter(QBXAPI_CONTEXT* context);
QBX_STATUS NetworkMarkConfigStale(QBXAPI_CONTEXT* context);  // throws 514
QBX_STATUS NetworkFetchAif(QBXAPI_CONTEXT* context);          // throws 514
QBX_STATUS NetworkGetPartitionList(QBXAPI_CONTEXT* context);  // 514
QBX_STATUS NetworkCtrGetUsage(QBXAPI_CONTEXT* context);       // 514
// The remote registration prints a warning through the silent debug print.
uint32_t NetworkRegisterOpenWithService(QBXAPI_CONTEXT* context);
void NetworkDeregisterWithService(QBXAPI_CONTEXT* context);

uint32_t SimIsPresent();                                 // 0: no simulator
QBX_STATUS SimOpenAdapter(QBXAPI_CONTEXT* context);      // throws 514
QBX_STATUS SimFetchAif(QBXAPI_CONTEXT* context);         // throws 514
QBX_STATUS SimSendReceiveFib(QBXAPI_CONTEXT* context, uint8_t* fib);

QBX_STATUS ClusterLinkDiskSetToHost(QBXAPI_CONTEXT* context);
QBX_STATUS ClusterPrepareCtrForOffline(QBXAPI_CONTEXT* context);
QBX_STATUS ClusterEnableContainerByDiskSet(QBXAPI_CONTEXT* context);

QBX_STATUS qbos_LocalSendReceiveSynchFib(QBXAPI_CONTEXT* context, uint8_t* fib);  // throws 66
// Host container operations A-G, M, N and the file-system list: throw 514.
QBX_STATUS qbos_HostCtrOp(QBXAPI_CONTEXT* context, char letter);
QBX_STATUS qbos_GetCtrFileSystemList(QBXAPI_CONTEXT* context);
// Host container queries H-L: 514 (L clears its output word first).
QBX_STATUS qbos_HostCtrQuery(QBXAPI_CONTEXT* context, char letter, uint32_t* out);
uint32_t qbos_IsCtrFtDiskMember(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t qbos_CtrIsDynamicDisk(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t qbos_CtrDynamicDiskHasPartitions(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t qbos_CtrDynamicDiskHasMultipleFileSystems(QBXAPI_CONTEXT* context, uint32_t containerNumber);
uint32_t qbos_CtrDynamicDiskVolumeSpan(QBXAPI_CONTEXT* context, uint32_t containerNumber);
void qbos_ConfigReportHook(QBXAPI_CONTEXT* context, uint32_t containerNumber);
