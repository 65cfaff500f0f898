// The small container entries: the older operation form, partition
// totals, verify, node and cluster commands, per-disk limits, the adapter
// mode and soft errors, cache size and statistics, the cache state of a
// container and the host-container operations this OS does not offer.
#include <cstring>
#include <vector>

#include "clock.h"
#include "os/qbux_ctrprep.h"
#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_handles.h"
#include "qbx_jobs.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsObsoleteOp = 30;
constexpr QBX_STATUS kStsBadLevels = 95;
constexpr QBX_STATUS kStsBadOperation = 92;
constexpr QBX_STATUS kStsModeFailed = 304;
constexpr QBX_STATUS kStsCacheTooSmall = 340;
constexpr QBX_STATUS kStsVerifyNotStarted = 504;
constexpr QBX_STATUS kStsVerifyRunning = 505;
constexpr QBX_STATUS kStsNoSoftErrors = 599;
constexpr uint32_t kJobTypeVerify = 19;
constexpr uint32_t kVerifyPolls = 5;
constexpr int64_t kVerifyPollMs = 200;
constexpr uint32_t kJobsMax = 32;
constexpr uint32_t kModeControl = 85, kSoftErrorControl = 86;
constexpr uint32_t kModeBytes = 240;
constexpr uint32_t kCacheStatWords = 7;
constexpr uint32_t kReadCacheMinimumKiB = 512;
constexpr uint32_t kReportCache = 0x400000;
constexpr uint32_t kCapSoftErrors = 0x2;
constexpr uint32_t kCacheListSelector = 1;

QBX_STATUS ownerOrHere(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id, uint32_t* owner) {
  if (id == nullptr) return QBX_STS_BAD_PARAMETER;
  if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
  *owner = QbxFindContainerOwner(&context, id);
  if (*owner == handle) *owner = 0;
  return QBX_STS_OK;
}

// The verify job of the adapter (type 19, running or suspended).
bool verifyJob(QBXAPI_CONTEXT& context, QbxJobInfo* out) {
  QbxAifJobEntry jobs[kJobsMax];
  uint32_t n = std::min(QbxAifGetAllJobs(&context, jobs, kJobsMax), kJobsMax);
  for (uint32_t i = 0; i < n; ++i) {
    QbxJobInfo job{};
    if (QbxGetJobInfo(context.apiHandle, jobs[i].j[0], &job) != QBX_STS_OK) continue;
    if (job.w[1] == kJobTypeVerify && (job.w[9] == QBX_JOB_RUNNING || job.w[9] == QBX_JOB_SUSPENDED)) {
      *out = job;
      return true;
    }
  }
  return false;
}

QBX_STATUS legacy(QBXAPI_CONTEXT& context, uint32_t handle, uint32_t op, const QbxContainerId* id,
                  QbxContainerId* result) {
  if (!QbxOneOf(context.accessMode, {QBX_ACC_READ_WRITE, QBX_ACC_UTILITY, QBX_ACC_LL_READ_WRITE}))
    return QBX_STS_NEEDS_READ_WRITE;
  uint32_t owner = 0;
  QBX_STATUS status = ownerOrHere(context, handle, id, &owner);
  if (status != QBX_STS_OK) return status;
  if (owner != 0) return QbxContainerLegacyOp(owner, op, id, result);
  uint32_t number = id->containerNumber;
  bool singleLevel = PCK_CheckContainerOperation(&context, number, 0x2, 0, true) == 1;
  switch (op) {
    case 0: {
      QbxPreCheck(&context, number, 0x40885000, 13);
      if (singleLevel) {
        CT_Unmirror(&context, number);
        return QBX_STS_OK;
      }
      std::vector<uint32_t> lower;
      CT_ListRelatedContainers(&context, number, lower);
      lower.pop_back();  // the container itself
      for (uint32_t m : lower) {
        ContainerRecord record{};
        uint32_t kind = 0;
        CT_GetContainerInfo(&context, m, reinterpret_cast<uint8_t*>(&record), &kind);
        if (kind == kKindStripe || kind == kKindVolume) return kStsBadLevels;
        CT_Unmirror(&context, m);
      }
      return QBX_STS_OK;
    }
    case 1: {
      QbxPreCheck(&context, number, 0x800000, 13);
      if (result == nullptr) return QBX_STS_BAD_PARAMETER;
      uint32_t fresh = CT_FindFreeContainerNumber(&context, false, false);
      QbxPreCheck(&context, number, 0x40885008, 29);
      if (context.connectionKind == QBX_CONN_REMOTE || context.storage.snapshotByCommand != 1) {
        qbux_snapshot(&context, singleLevel ? 2 : 3, 0, number, fresh);
      } else {
        (singleLevel ? CT_Split : CT_Split2)(&context, number, fresh);
      }
      status = CT_ExposeCtrToOs(&context, fresh, 1);
      if (status != QBX_STS_OK) return status;
      QbxMakeContainerId(context, result, fresh);
      return QBX_STS_OK;
    }
    case 4:
    case 5: {
      QbxDebugPrint("VEZOVA : Using obsolete function.  Use QbxContainer");
      QbxPreCheck(&context, number, 0x40002000, 0);
      return QbxContainer(handle, id, op == 4 ? 21 : 23, nullptr);
    }
    default:
      return kStsObsoleteOp;
  }
}

// One node command on every adapter of the cluster partner list.
template <class Each>
QBX_STATUS onPartners(QBXAPI_CONTEXT& context, Each&& each) {
  QBX_STATUS first = QBX_STS_OK;
  for (uint32_t i = 0; i < context.adapterListCount && i < kQbxAdapterListMax; ++i) {
    QBX_STATUS status = each(context.adapterList[i].handle);
    if (status != QBX_STS_OK && first == QBX_STS_OK) first = status;
  }
  return first;
}

QBX_STATUS adapterMode(QBXAPI_CONTEXT& context, uint32_t set, uint32_t* on) {
  uint8_t block[kModeBytes] = {};
  uint32_t words[2] = {htole32(set), htole32(on != nullptr ? *on : 0)};
  std::memcpy(block, words, sizeof words);
  QBX_STATUS status = CT_SendScsiCommand(&context, 0, kModeControl, block, sizeof block, false);
  if (status != QBX_STS_OK) return status == 72 ? kStsModeFailed : QBX_STS_GENERAL_FAILURE;
  std::memcpy(words, block, sizeof words);
  if (set == 0 && on != nullptr) *on = le32toh(words[1]);
  return QBX_STS_OK;
}

QBX_STATUS hostOp(uint32_t handle, QbxEntryClass cls, char letter, uint32_t* out) {
  return QbxPublicEntry(handle, cls, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    return letter >= 'H' ? qbos_HostCtrQuery(&context, letter, out) : qbos_HostCtrOp(&context, letter);
  });
}

}  // namespace

QBX_STATUS QbxContainerLegacyOp(uint32_t handle, uint32_t op, const QbxContainerId* id, QbxContainerId* result) {
  return QbxPublicEntry(handle, QbxEntryClass::R,
                        [&](QBXAPI_CONTEXT& context) { return legacy(context, handle, op, id, result); });
}

QBX_STATUS QbxGetContainerPartitionTotals(uint32_t handle, const QbxContainerId* id, QbxPartitionTotals* totals) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || totals == nullptr) return QBX_STS_BAD_PARAMETER;
    CT_MarkConfigChanged(&context);
    *totals = QbxPartitionTotals{};
    for (const PartitionRecord& r : CT_PartitionSnapshot(&context)) {
      if (r.adapterId != id->adapterId || !PartitionKindIsContainer(r.kind) || r.container != id->containerNumber)
        continue;
      ++totals->partitions;
      totals->bytes += uint64_t{r.sectors} * 512;
    }
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxStartVerify(uint32_t handle, uint32_t* jobId) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    QbxJobInfo job{};
    if (verifyJob(context, &job)) return kStsVerifyRunning;
    CT_SetCommand173(&context, 1);
    if (!verifyJob(context, &job)) return kStsVerifyNotStarted;
    if (job.w[9] == QBX_JOB_SUSPENDED) QbxControlJob(handle, job.w[0], QBX_JOB_RESUME);
    if (jobId != nullptr) *jobId = job.w[0];
    return QBX_STS_OK;
  });
}

bool CT_FindCommand175Job(QBXAPI_CONTEXT* context, QbxJobInfo* record) {
  std::memset(record->w, 0, kQbxJobListRecordBytes);
  if (CT_QueryCommand175(context) == 0) return false;
  // The adapter says its verify runs; the job list may show it a little
  // later. Each poll takes the job as it is then.
  for (uint32_t poll = 0; poll < kVerifyPolls; ++poll) {
    if (poll != 0) clk::sleepMilliseconds(kVerifyPollMs);
    QbxJobInfo job{};
    if (verifyJob(*context, &job)) *record = job;
  }
  return true;
}

QBX_STATUS QbxGetVerifyJob(uint32_t handle, QbxJobInfo* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (record == nullptr) return QBX_STS_BAD_PARAMETER;
    *record = QbxJobInfo{};
    CT_FindCommand175Job(&context, record);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxNodeQuery(uint32_t handle, uint32_t* value) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (value == nullptr) return QBX_STS_BAD_PARAMETER;
    *value = 0;
    return CT_Command176(&context, value);
  });
}

QBX_STATUS QbxClusterQuery(uint32_t handle, uint32_t* any) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (any == nullptr) return QBX_STS_BAD_PARAMETER;
    *any = 0;
    return onPartners(context, [&](uint32_t h) {
      uint32_t value = 0;
      QBX_STATUS status = QbxNodeQuery(h, &value);
      if (value != 0) *any = 1;
      return status;
    });
  });
}

QBX_STATUS QbxNodeCommand(uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) { return CT_Command177(&context); });
}

QBX_STATUS QbxClusterCommand(uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::W,
                        [&](QBXAPI_CONTEXT& context) { return onPartners(context, QbxNodeCommand); });
}

QBX_STATUS QbxGetPartitionPlan(uint32_t handle, uint32_t, uint32_t, uint32_t, void*, uint32_t, void*, uint32_t,
                               uint32_t*) {
  // The engine plans no partitions for callers: creation takes extents.
  return QbxPublicEntry(handle, QbxEntryClass::W, [](QBXAPI_CONTEXT&) { return QBX_STS_NOT_IMPLEMENTED; });
}

QBX_STATUS QbxGetMaxPartitionsPerDisk(uint32_t handle, uint32_t* max) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (max == nullptr) return QBX_STS_BAD_PARAMETER;
    *max = context.storage.partitionSlots / 3;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxCountDevicePartitions(uint32_t handle, const DeviceAddress* device, uint32_t* count) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (count == nullptr || device == nullptr) return QBX_STS_BAD_PARAMETER;
    *count = CT_CountDevicePartitions(&context, device);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSetAdapterMode(uint32_t handle, uint32_t on) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (on > 1) return kStsBadOperation;
    return adapterMode(context, 1, &on);
  });
}

QBX_STATUS QbxGetAdapterMode(uint32_t handle, uint32_t* on) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (on == nullptr) return QBX_STS_BAD_PARAMETER;
    return adapterMode(context, 0, on);
  });
}

QBX_STATUS QbxGetSoftErrorInfo(uint32_t handle, void* record, uint32_t bytes) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if ((context.systemInfo.capabilityFlags & kCapSoftErrors) == 0) return kStsNoSoftErrors;
    if (record == nullptr || bytes == 0 || bytes > kModeBytes) return 28;
    std::vector<uint8_t> block(bytes);
    QBX_STATUS status = CT_SendScsiCommand(&context, 0, kSoftErrorControl, block.data(), bytes, false);
    if (status != QBX_STS_OK) return status == 72 ? kStsModeFailed : QBX_STS_GENERAL_FAILURE;
    std::memcpy(record, block.data(), bytes);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetCacheStatistics(uint32_t handle, uint32_t* record) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (record == nullptr) return QBX_STS_BAD_PARAMETER;
    std::vector<uint32_t> words;
    try {
      words.assign(kCtDataBytes / 4, 0);
    } catch (const std::bad_alloc&) {
      return QBX_STS_OUT_OF_MEMORY;
    }
    QBX_STATUS status = CT_CacheStat(&context, 0, nullptr, words.data(), kCtDataBytes);
    if (status != QBX_STS_OK) return status;
    for (uint32_t i = 0; i < kCacheStatWords; ++i) record[i] = le32toh(words[i]);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxSetCacheSize(uint32_t handle, uint32_t readCacheKiB) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (readCacheKiB < kReadCacheMinimumKiB) return kStsCacheTooSmall;
    uint32_t statistics[kCacheStatWords] = {};
    QBX_STATUS status = CT_CacheStat(&context, 0, nullptr, statistics, sizeof statistics);
    if (status != QBX_STS_OK) return status;
    uint32_t p1 = 0;
    status = CT_SetCacheSize(&context, readCacheKiB, &p1);
    if (status != QBX_STS_OK) return status;
    uint8_t report[60] = {};
    QbxAifPostApiReport(&context, kReportCache, report);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetContainerCacheInfo(uint32_t handle, const QbxContainerId* id, QbxContainerCacheInfo* record,
                                    uint32_t bytes) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t owner = 0;
    QBX_STATUS status = ownerOrHere(context, handle, id, &owner);
    if (status != QBX_STS_OK) return status;
    if (owner != 0) return QbxGetContainerCacheInfo(owner, id, record, bytes);
    if (record == nullptr || bytes < sizeof(QbxContainerCacheInfo)) {
      if (record != nullptr && bytes >= sizeof(uint32_t)) record->needed = sizeof(QbxContainerCacheInfo);
      return QBX_STS_BUFFER_TOO_SMALL;
    }
    QbxContainerCacheInfo info{};
    info.needed = sizeof info;
    uint32_t battery[4] = {};
    if (QbxNvram(handle, 0, battery) == QBX_STS_OK) {
      info.nvramState = battery[0];
      info.batteryState = battery[1];
    }
    uint32_t numbers[kCtDataBytes / 4] = {};
    uint32_t count = 0;
    if (CT_CacheStat(&context, kCacheListSelector, &count, numbers, sizeof numbers) == QBX_STS_OK) {
      for (uint32_t i = 0; i < std::min<uint32_t>(count, kCtDataBytes / 4); ++i) {
        if (le32toh(numbers[i]) == id->containerNumber) info.cached = 1;
      }
    }
    DiskSetInfo block;
    CT_GetContainerPartitionBlock(&context, id->containerNumber, &block);
    info.inDiskSet = block.key.serial != 0 ? 1 : 0;
    *record = info;
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGetCtrFileSystemList(uint32_t handle, const QbxContainerId* id) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t owner = 0;
    QBX_STATUS status = ownerOrHere(context, handle, id, &owner);
    if (status != QBX_STS_OK) return status;
    if (owner != 0) return QbxGetCtrFileSystemList(owner, id);
    return qbos_GetCtrFileSystemList(&context);
  });
}

QBX_STATUS QbxHostCtrOpA(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'A', nullptr); }
QBX_STATUS QbxHostCtrOpB(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'B', nullptr); }
QBX_STATUS QbxHostCtrOpC(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'C', nullptr); }
QBX_STATUS QbxHostCtrOpD(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'D', nullptr); }
QBX_STATUS QbxHostCtrOpE(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'E', nullptr); }
QBX_STATUS QbxHostCtrOpF(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'F', nullptr); }
QBX_STATUS QbxHostCtrOpG(uint32_t handle) { return hostOp(handle, QbxEntryClass::W, 'G', nullptr); }
QBX_STATUS QbxHostCtrOpH(uint32_t handle, uint32_t* out) { return hostOp(handle, QbxEntryClass::W, 'H', out); }
QBX_STATUS QbxHostCtrOpI(uint32_t handle, uint32_t* out) { return hostOp(handle, QbxEntryClass::W, 'I', out); }
QBX_STATUS QbxHostCtrOpJ(uint32_t handle, uint32_t* out) { return hostOp(handle, QbxEntryClass::W, 'J', out); }
QBX_STATUS QbxHostCtrOpK(uint32_t handle, uint32_t* out) { return hostOp(handle, QbxEntryClass::R, 'K', out); }
QBX_STATUS QbxHostCtrOpL(uint32_t handle, uint32_t* out) { return hostOp(handle, QbxEntryClass::R, 'L', out); }
