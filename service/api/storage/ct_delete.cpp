// Deleting a container (QbxContainer operations 10 to 13): the checks of
// host data, busy state and membership, the stop of the container's
// background jobs, the snapshot it takes part in, its removal from the
// host, and either the clearing of its partitions or the destruction of
// the container as a whole.
#include <cstring>
#include <vector>

#include "clock.h"
#include "os/qbux_ctrprep.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_events.h"
#include "qbx_jobs.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsHostData = 93;
constexpr QBX_STATUS kStsDiskMember = 315;
constexpr QBX_STATUS kStsHasParent = 402;
constexpr QBX_STATUS kStsNotThere = 421;
constexpr uint32_t kForcedDelete = 13;
constexpr uint32_t kHostType10 = 10;
constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
constexpr uint32_t kReportContainerId = 0x40000;
constexpr uint32_t kReportRecordBytes = 60;
constexpr uint32_t kCommandLevelUid = 3;
constexpr int64_t kAfterStopMs = 1000;
constexpr int64_t kPnpDelayMs = 20000;
constexpr uint32_t kJobStop = 2;
constexpr uint32_t kJobsMax = 32;
// A partition whose flag says its container is not configured as a whole:
// its entries are cleared one by one instead.
constexpr uint32_t kPartFlagLoose = 1u << 30;
// Snapshot kinds of QbxContainerSnapshot that remove a snapshot.
constexpr uint32_t kSnapshotRemove = 2, kSnapshotRemoveDead = 5;

// Masks of the pre-checks.
constexpr uint32_t kFlagsDiskSet = 0x800000, kUsageDiskSet = 13;
constexpr uint32_t kFlagsMemberWord = 0x8;
constexpr uint32_t kFlagsUnforced = 0x40080040;
constexpr uint32_t kFlagsReconfiguring = 0x40000;

bool stopsWithDelete(uint32_t jobType) { return QbxOneOf(jobType, {15, 16, 18}); }

bool present(const QbxContainerId& id) { return id.containerNumber != kNoNumber; }

// The container's information record (4088 bytes).
std::vector<uint8_t> readInfo(uint32_t handle, const QbxContainerId* id) {
  std::vector<uint8_t> info;
  try {
    info.assign(kQbxContainerInfoBytes, 0);
  } catch (const std::bad_alloc&) {
    QbxThrow("QbxContainer", QBX_STS_OUT_OF_MEMORY);
  }
  CT_ThrowUnlessOk(QbxReadContainerInfo(handle, 0, id, info.data(), kQbxContainerInfoBytes), "QbxContainer");
  return info;
}

const ContainerInfoHead& headOf(const std::vector<uint8_t>& info) {
  return *reinterpret_cast<const ContainerInfoHead*>(info.data());
}

void postReport(QBXAPI_CONTEXT* context, uint32_t bit, const QbxContainerId& id) {
  uint8_t record[kReportRecordBytes] = {};
  std::memcpy(record, &id, sizeof id);
  QbxAifPostApiReport(context, bit, record);
}

// The container's partitions are cleared one by one when one of them says
// the container is not configured as a whole; answers whether they were.
bool clearLoosePartitions(QBXAPI_CONTEXT* context, uint32_t number, uint32_t uid) {
  CT_MarkConfigChanged(context);
  QBX_STATUS status = CT_RefreshPartitionCache(context);
  if (status != QBX_STS_OK) QbxThrow("QbxContainer", status);
  QbxPartitionCache* cache = context->partitionCache.load();
  QbxMutexHold hold(cache->mutex);
  std::vector<const PartitionRecord*> matching;
  bool loose = false;
  for (const PartitionRecord& r : cache->records) {
    if (r.origin == kOriginFree) continue;
    uint32_t found = 0;
    bool named = false;
    if (PartitionKindIsContainer(r.kind) && CT_PartitionToUid(context, 0, &r, &found) == QBX_STS_OK)
      named = found == uid;
    if (!named && PartitionKindIsContainer(r.secondaryKind) && CT_PartitionToUid(context, 1, &r, &found) == QBX_STS_OK)
      named = found == uid;
    if (!named) continue;
    matching.push_back(&r);
    loose = loose || (r.flags & kPartFlagLoose) != 0;
  }
  if (!loose) return false;
  for (const PartitionRecord* r : matching) {
    bool ours = r->container == number || (r->secondaryMember != 0 && r->secondary == number);
    if (ours && r->origin != kOriginVirtual) CT_ZeroPartitionEntry(context, r->index);
  }
  CT_Reconfig(context, 0);
  CT_MarkConfigChanged(context);
  return true;
}

// One deletion.
struct Delete {
  QBXAPI_CONTEXT& context;
  uint32_t handle;
  const QbxContainerId* id;
  uint32_t operation;

  void pre(uint32_t number, uint32_t flags, uint32_t usage) const { QbxPreCheck(&context, number, flags, usage); }
  bool reports(uint32_t number, uint32_t flags, uint32_t usage) const {
    return PCK_CheckContainerOperation(&context, number, flags, usage, true) == 1;
  }

  QBX_STATUS run() {
    std::vector<uint8_t> info = readInfo(handle, id);
    const ContainerInfoHead& head = headOf(info);
    if (head.id.adapterId != id->adapterId) return kStsNoContainer;
    uint32_t number = id->containerNumber;
    bool force = operation == kForcedDelete;
    // Busy: a reconfiguration runs on it. Other jobs (a scrub, a clear)
    // are stopped by a forced delete; they do not make it busy.
    bool busy = reports(number, kFlagsReconfiguring, 0);
    uint32_t usage = CT_GetContainerUsage(&context, number);
    if (!force && !busy) {
      uint32_t member = 0;
      CT_ThrowUnlessOk(QbxIsCtrFtDiskMember(handle, id, &member), "QbxContainer");
      if (member != 0) return kStsDiskMember;
      if (reports(number, kFlagsDiskSet, kUsageDiskSet)) pre(number, kFlagsDiskSet, kUsageDiskSet);
    }
    if ((usage != QBX_CU_NONE && usage != QBX_CU_NOT_AVAILABLE) || !busy) {
      pre(number, kFlagsMemberWord, 0);
    } else {
      force = true;
    }
    const QbxContainerId& parent = head.related[0];
    if (!force) {
      pre(number, kFlagsUnforced, 0);
      if (present(parent) && parent.containerNumber != number) return kStsHasParent;
    }
    QbxContainerId target = *id;
    if (present(parent)) target = parent;
    number = target.containerNumber;
    if ((operation == 10 || operation == 11) && QbxOneOf(usage, {4, 7, 8, 9, 11, 13})) return kStsHostData;
    if (force && !busy) CT_StopContainerJobs(&context, number, 1);

    bool snapshot = head.type == QBX_CT_SNAPSHOT || head.type == QBX_CT_SNAPSHOT_SOURCE;
    bool partitionLevel = !snapshot;
    QbxRemovalToken saved, savedBacking;
    bool prepared = false, backingPrepared = false;
    uint32_t backing = head.snapshotOther.containerNumber;
    if (snapshot) {
      uint32_t kind = force ? kSnapshotRemoveDead : kSnapshotRemove;
      uint8_t record[3 * sizeof(QbxContainerId) + 4] = {};
      QBX_STATUS status = head.type == QBX_CT_SNAPSHOT
                              ? QbxContainerSnapshot(handle, kind, &target, nullptr, record, 0)
                              : QbxContainerSnapshot(handle, kind, &head.snapshotOther, &target, record, 0);
      CT_ThrowUnlessOk(status, "QbxContainer");
      CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&context, backing, 1, force ? 1 : 0, &savedBacking), "QbxContainer");
      backingPrepared = true;
      if (!reports(number, kFlagsReconfiguring, 0)) {
        CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&context, number, 1, force ? 1 : 0, &saved), "QbxContainer");
        prepared = true;
      }
    } else {
      if (!present(parent) && !CT_ContainerNumberInUse(&context, number, true)) return kStsNoContainer;
      if (QbxGetHostOsType() != kHostType10) {
        CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&context, number, 1, force ? 1 : 0, &saved), "QbxContainer");
        prepared = true;
      }
    }
    if (!QbxOneOf(usage, {QBX_CU_NONE, QBX_CU_NOT_AVAILABLE, QBX_CU_UNKNOWN})) CT_ZeroContainerSpace(&context, number, false);

    bool cleared = partitionLevel && clearLoosePartitions(&context, number, target.uniqueId);
    if (!cleared) destroy(number, target.uniqueId, head.type, force, partitionLevel);
    if (partitionLevel) {
      postReport(&context, kReportContainerId, target);
      qbos_ConfigReportHook(&context, number);
    }
    if (backingPrepared) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, backing, 0, savedBacking), "QbxContainer");
    if (prepared) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, number, 0, saved), "QbxContainer");
    return QBX_STS_OK;
  }

  // The container destroyed as a whole: by its unique id, or by its
  // number on older adapters and for pass-through containers.
  void destroy(uint32_t number, uint32_t uid, uint32_t type, bool force, bool partitionLevel) {
    bool byNumber = context.storage.commandLevel < kCommandLevelUid || type == QBX_CT_PASS_THROUGH;
    if (context.storage.commandLevel < kCommandLevelUid && CT_ContainerExists(&context, number) == 0)
      QbxThrow("QbxContainer", kStsNotThere);
    bool host10 = QbxGetHostOsType() == kHostType10;
    uint32_t window = 0;
    if (host10) {
      window = qbos_OpenPnpWindow(&context);
      if (window == 0) QbxDebugPrint("QbxContainer DELETE: Failure to open the PnP window\n");
    }
    CT_DestroyContainer(&context, byNumber ? number : uid, force ? 1 : 0, !byNumber);
    if (host10 && number < QbxContainerLimit(context) && !partitionLevel) {
      if (window != 0) {
        qbos_WaitForPnpArrival(&context);
      } else {
        clk::sleepMilliseconds(kPnpDelayMs);
      }
    }
    if (window != 0) qbos_ClosePnpWindow(&context);
  }
};

}  // namespace

QBX_STATUS CT_DeleteContainer(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id, uint32_t operation) {
  return Delete{context, handle, id, operation}.run();
}

uint32_t CT_ListRelatedContainers(QBXAPI_CONTEXT* context, uint32_t number, std::vector<uint32_t>& list) {
  size_t before = list.size();
  ContainerRecord record{};
  uint32_t kind = 0;
  if (CT_GetContainerInfo(context, number, reinterpret_cast<uint8_t*>(&record), &kind)) {
    for (uint32_t i = 0; i < std::min(record.members, kContainerMemberSlots); ++i) {
      if (record.member[i] == 0) continue;
      PartitionRecord p{};
      uint8_t raw[kFirmwarePartitionBytes];
      CT_GetPartitionEntry(context, record.member[i], raw);
      std::memcpy(&p, raw, sizeof raw);
      // A member without disk space is a container of its own.
      if (p.start == 0 && p.kind != kPartKindPassThrough && p.container != number) list.push_back(p.container);
    }
  }
  list.push_back(number);
  return static_cast<uint32_t>(list.size() - before);
}

void CT_StopContainerJobs(QBXAPI_CONTEXT* context, uint32_t number, uint32_t stop) {
  if (stop == 0) return;
  QbxContainerId self;
  QbxMakeContainerId(*context, &self, number);
  std::vector<uint8_t> info = readInfo(context->apiHandle, &self);
  const ContainerInfoHead& head = headOf(info);
  std::vector<uint32_t> containers;
  for (int i = 1; i <= 6; ++i) {
    const QbxContainerId& related = head.related[i % 6];
    if (present(related)) CT_ListRelatedContainers(context, related.containerNumber, containers);
  }
  bool snapshot = head.type == QBX_CT_SNAPSHOT || head.type == QBX_CT_SNAPSHOT_SOURCE;
  if (snapshot) {
    CT_ListRelatedContainers(context, number, containers);
    if (present(head.snapshotOther)) CT_ListRelatedContainers(context, head.snapshotOther.containerNumber, containers);
  }
  if (containers.empty() && head.type != QBX_CT_SNAPSHOT) CT_ListRelatedContainers(context, number, containers);
  for (uint32_t container : containers) {
    QbxAifJobEntry jobs[kJobsMax];
    uint32_t n = std::min(QbxAifGetContainerJobs(context, container, jobs, kJobsMax), kJobsMax);
    for (uint32_t i = 0; i < n; ++i) {
      QbxJobInfo job{};
      QbxTranslateJobDescription(context, jobs[i], &job);
      if (!stopsWithDelete(job.w[1])) continue;
      if (QbxControlJob(context->apiHandle, jobs[i].j[0], kJobStop) != QBX_STS_OK) continue;
      CT_ThrowUnlessOk(CT_WaitForJobCompletion(context, jobs[i].j[0]), "CT_StopContainerJobs");
      clk::sleepMilliseconds(kAfterStopMs);
    }
  }
}

QBX_STATUS QbxIsCtrFtDiskMember(uint32_t handle, const QbxContainerId* id, uint32_t* member) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (id == nullptr || member == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t owner = QbxFindContainerOwner(&context, id);
    if (owner != 0 && owner != handle) return QbxIsCtrFtDiskMember(owner, id, member);
    *member = qbos_IsCtrFtDiskMember(&context, id->containerNumber);
    return QBX_STS_OK;
  });
}
