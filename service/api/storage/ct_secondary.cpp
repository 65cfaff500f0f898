// Secondary containers, built on containers instead of free space: stripe
// and volume sets over primary containers, snapshots, a container grown by
// an extent or by another container, and a mirror generated onto devices.
// A member stops being a container of its own for the host: it is
// prepared for removal and, where it is in the way, renumbered into the
// hidden number range.
#include <cstring>
#include <vector>

#include "adapter_info_record.h"
#include "clock.h"
#include "os/qbux_ctrprep.h"
#include "qbx_adapter_open.h"
#include "qbx_entry.h"
#include "qbx_handles.h"
#include "qbx_util.h"
#include "storage/ct_config_engine.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsBadKind = 22;
constexpr QBX_STATUS kStsTooMany = 24;
constexpr QBX_STATUS kStsSizesDiffer = 25;
constexpr QBX_STATUS kStsTooManyDevices = 27;
constexpr QBX_STATUS kStsFewerDevices = 154;
constexpr QBX_STATUS kStsBackingTooSmall = 189;
constexpr QBX_STATUS kStsNoSnapshotStats = 218;
constexpr QBX_STATUS kStsChunkTooSmall = 245;
constexpr QBX_STATUS kStsExtentTooSmall = 310;
constexpr QBX_STATUS kStsNoHiddenNumber = 388;
constexpr QBX_STATUS kStsSourceInUse = 420;
constexpr QBX_STATUS kStsBadSources = 421;
constexpr QBX_STATUS kStsNoSnapshots = 472;
constexpr QBX_STATUS kStsEmptySources = 474;
constexpr QBX_STATUS kStsSourceFlagged = 495;
constexpr QBX_STATUS kStsOtherDiskSet = 509;
constexpr QBX_STATUS kStsBatteryState = 525;
constexpr QBX_STATUS kStsSourceOpen = 547;
constexpr QBX_STATUS kStsDiskFull = 581;
constexpr QBX_STATUS kStsBadOperation = 92;
constexpr uint32_t kHostType3 = 3, kHostType10 = 10;
// Kind 4 shares the equal-size test with stripes in CT_GenerateSecondary, but
// FinishCreateSecondaryContainer accepts only 2 and 3 and answers it with kStsBadKind.
constexpr uint32_t kSecondaryStripe = 2, kSecondaryVolume = 3, kSecondaryChecked = 4;
constexpr uint32_t kSectorBytes = 512;
// In bytes: 0x2000000 is 32 MiB, or 65536 sectors of 512.
constexpr uint64_t kExtentMinimumBytes = 0x2000000;
constexpr uint32_t kMirrorDevicesMax = 32;
// Start value for the search for the lowest source number; a smaller source number replaces it.
constexpr uint32_t kNoNumber = 999;
constexpr int64_t kPnpDelayMs = 20000, kPnpShortDelayMs = 15000, kAfterMirrorMs = 1000;
constexpr uint32_t kCapSnapshots = 0x1;  // capability bit 0: the adapter makes snapshots
constexpr uint32_t kBatteryAllowsSnapshots = 3;

// Pre-check masks.
constexpr uint32_t kFlagsSourceKind3 = 0x4000404C, kFlagsSource = 0x4000400C;
constexpr uint32_t kFlagsFlag31 = 0x40000000;
constexpr uint32_t kFlagsDiskSet = 0x800000, kUsageDiskSet = 13;
constexpr uint32_t kFlagsSnapshotPair = 0x40004450;
constexpr uint32_t kFlagsSnapshot = 0x8000, kFlagsJobs = 0x40;
constexpr uint32_t kFlagsExtend = 0x400008DC;
constexpr uint32_t kFlagsAddition = 0x4000405C, kFlagsAppendTo = 0x400008D2;
constexpr uint32_t kFlagsSingleLevel = 0x2;

// Gate for creating and removing snapshots. The size and statistics queries do not ask for it, so
// they work in other access modes too.
bool writable(const QBXAPI_CONTEXT& context) {
  return QbxOneOf(context.accessMode, {QBX_ACC_SNAPSHOT, QBX_ACC_LL_SNAPSHOT, QBX_ACC_READ_WRITE, QBX_ACC_UTILITY,
                                       QBX_ACC_LL_READ_WRITE});
}

// Only an answer of exactly 1 counts as flagged; any other return value reads as "not flagged".
bool reports(QBXAPI_CONTEXT* context, uint32_t number, uint32_t flags, uint32_t usage = 0) {
  return PCK_CheckContainerOperation(context, number, flags, usage, true) == 1;
}

std::vector<uint8_t> containerInfo(uint32_t handle, const QbxContainerId* id) {
  std::vector<uint8_t> info(kQbxContainerInfoBytes);
  CT_ThrowUnlessOk(QbxReadContainerInfo(handle, 0, id, info.data(), kQbxContainerInfoBytes), "CT_GenerateSecondary");
  return info;
}
// The reference points into the vector's own buffer, so the vector must outlive it. Callers that
// pass a temporary copy the field out within the same expression, before the buffer is freed.
const ContainerInfoHead& headOf(const std::vector<uint8_t>& info) {
  return *reinterpret_cast<const ContainerInfoHead*>(info.data());
}
// Turns the byte size into whole sectors, dropping a remainder: 1048576 bytes give 2048 sectors,
// 1000 bytes give 1.
uint64_t sectorsOf(uint32_t handle, const QbxContainerId* id) {
  return uint64_t{headOf(containerInfo(handle, id)).size} / kSectorBytes;
}

// The extents' or devices' addresses in the partner's numbering.
QBX_STATUS toPartner(QBXAPI_CONTEXT& context, std::vector<DeviceExtent>& extents) {
  // Addresses are rewritten in place, and a failure part way leaves the earlier ones already
  // converted. Callers therefore pass a copy, which keeps the caller's const input as it was.
  for (DeviceExtent& e : extents) {
    QBX_STATUS status = CT_ToPartnerAddress(&context, &e.device);
    if (status != QBX_STS_OK) return status;
  }
  return QBX_STS_OK;
}
QBX_STATUS toPartner(QBXAPI_CONTEXT& context, std::vector<DeviceAddress>& devices) {
  for (DeviceAddress& d : devices) {
    QBX_STATUS status = CT_ToPartnerAddress(&context, &d);
    if (status != QBX_STS_OK) return status;
  }
  return QBX_STS_OK;
}

// The partner adapter that owns the devices' node, 0 for this one.
uint32_t partnerOfNode(QBXAPI_CONTEXT& context, uint32_t handle, uint32_t node) {
  // Node 0 counts as local. A lookup that yields 0 or this very handle also ends as 0, so the
  // caller then carries on with its own adapter.
  if (node == 0 || node == context.adapterId()) return 0;
  uint32_t partner = QbxGetAdapterHandleForId(&context, node);
  return partner != handle ? partner : 0;
}

// A nonzero result tells the caller to repeat the whole operation on that handle. The repeated
// call stops forwarding once the lookup names its own handle, because that case becomes 0 here.
uint32_t ownerOf(QBXAPI_CONTEXT& context, uint32_t handle, const QbxContainerId* id) {
  uint32_t owner = QbxFindContainerOwner(&context, id);
  return owner != handle ? owner : 0;
}

// Source size and result are both in sectors, and the bounds are inclusive: up to 4 GiB gives 16,
// up to 16 GiB gives 32, up to 128 GiB gives 64, beyond that 128. A 10 GiB source has 20971520
// sectors and so needs chunks of at least 32 sectors, 16 KiB.
uint32_t snapshotMinimumChunk(uint64_t sourceSectors) {
  if (sourceSectors <= 0x800000) return 16;
  if (sourceSectors <= 0x2000000) return 32;
  if (sourceSectors <= 0x10000000) return 64;
  return 128;
}

// What a backing container of a full snapshot must hold, in sectors.
uint64_t snapshotBackingSectors(uint64_t sourceSectors, uint32_t chunkSectors) {
  // One bit per chunk, rounded up to bytes and then to sectors, plus 8 sectors and the full source
  // size. For 8388608 source sectors and 16-sector chunks: 524288 chunks, 65536 bitmap bytes, 128
  // sectors, so 8388744 in total. chunkSectors is a divisor and must not be zero.
  uint64_t chunks = sourceSectors / chunkSectors;
  uint64_t bitmapBytes = (chunks + 7) / 8;
  return sourceSectors + 8 + (bitmapBytes + kSectorBytes - 1) / kSectorBytes;
}

QBX_STATUS verifySources(QBXAPI_CONTEXT* context, uint32_t kind, uint32_t count, const QbxContainerId* sources) {
  // The volume mask has one bit more than the other, 0x40, which is the bit kFlagsJobs names. A
  // source with that bit set is thus refused for a volume but not for a stripe.
  uint32_t mask = kind == kSecondaryVolume ? kFlagsSourceKind3 : kFlagsSource;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = sources[i].containerNumber;
    // A missing source and a flagged one give the same status; only the debug output tells them
    // apart.
    if (CT_ContainerExists(context, number) == 0) {
      QbxDebugPrint("VerifySourceContainers,! bCtrExists\n");
      return kStsBadSources;
    }
    bool flagged = reports(context, number, mask);
    QbxDebugPrint("VerifySourceContainers, bCtrIs: %d\n", flagged ? 1 : 0);
    if (flagged) return kStsBadSources;
  }
  return QBX_STS_OK;
}

}  // namespace

QBX_STATUS VerifySourceContainers(QBXAPI_CONTEXT* context, uint32_t kind, uint32_t count, const QbxContainerId* sources) {
  return QbxCatchStatus([&] { return verifySources(context, kind, count, sources); });
}

// Works in three stages: check all sources, move each one out of the way, then create, zero, name
// and expose the new container over the moved members. The chunk size is expected to be normalised
// already. The result id is written only after the exposure has succeeded, so an earlier failure
// leaves it untouched.
QBX_STATUS FinishCreateSecondaryContainer(QBXAPI_CONTEXT* context, QbxContainerId* result, uint32_t kind,
                                          const char* name, uint32_t count, const QbxContainerId* sources,
                                          uint32_t chunkBytes) {
  if (count == 0) return QBX_STS_BAD_PARAMETER;
  // The first source alone decides which adapter does the work. Forwarding goes to the public
  // CT_GenerateSecondary, so the owner runs its own full set of checks on the sources.
  uint32_t owner = ownerOf(*context, context->apiHandle, &sources[0]);
  if (owner != 0) {
    std::vector<QbxContainerId> copy(sources, sources + count);
    return CT_GenerateSecondary(owner, result, kind, name, count, copy.data(), chunkBytes);
  }
  uint32_t host = QbxGetHostOsType();
  bool validOnly = QbxContainerWord22IsOne(context, &sources[0]) == 0;
  uint32_t number = 0;
  // Host type 3 picks its number while the sources still hold theirs, so the new container cannot
  // get a source's number. Other hosts pick after the moves, when those numbers may have become
  // free.
  if (host == kHostType3) number = CT_FindFreeContainerNumber(context, false, validOnly);
  if (kind != kSecondaryStripe && kind != kSecondaryVolume) return kStsBadKind;
  if (count > context->storage.partitionsPerContainer) return kStsTooMany;
  std::vector<uint32_t> members;
  try {
    members.resize(count);
  } catch (const std::bad_alloc&) {
    QbxThrow("FinishCreateSecondaryContainer", QBX_STS_OUT_OF_MEMORY);
  }
  uint32_t lowest = kNoNumber;
  // This loop is separate from the one that moves the sources, so every source is checked before
  // the first is prepared or renumbered.
  for (uint32_t i = 0; i < count; ++i) {
    QbxPreCheck(context, sources[i].containerNumber, kFlagsSourceKind3, 0);
    lowest = std::min(lowest, sources[i].containerNumber);
  }
  // Zero means that no window is open, either because the host is not type 10 or because opening
  // failed. A failure is not fatal: the waits below fall back to fixed delays.
  uint32_t window = 0;
  if (host == kHostType10) {
    window = qbos_OpenPnpWindow(context);
    if (window == 0) QbxDebugPrint("FinishCreateSecondaryContainer: Failure to open the PnP window\n");
  }
  uint32_t limit = QbxContainerLimit(*context);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t source = sources[i].containerNumber;
    // The token links the preparation to its completion. Both must be given the same token and the
    // source's old number, even though the container may have been moved in between.
    QbxRemovalToken saved;
    CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(context, source, 1, 0, &saved), "FinishCreateSecondaryContainer");
    // Searched anew for each source, because the previous round may have used up the number it
    // found.
    uint32_t hidden = CT_FindFreeContainerNumber(context, true, validOnly);
    members[i] = source;
    // Moves only upwards. With 64 free, source 2 becomes member 64; with 65 free, source 70 stays
    // 70. members[] records the number that holds after this step, and the creation below depends
    // on that.
    if (hidden > source) {
      CT_MoveContainer(context, source, hidden);
      members[i] = hidden;
    }
    // Only numbers below the container limit lead to a wait. It comes after the move and before
    // the removal is completed.
    if (host == kHostType10 && source < limit) {
      if (window != 0) {
        qbos_WaitForPnpArrival(context);
      } else {
        clk::sleepMilliseconds(kPnpDelayMs);
      }
    }
    CT_ThrowUnlessOk(CT_CtrRemovalComplete(context, source, 0, saved), "FinishCreateSecondaryContainer");
  }
  CT_MarkConfigChanged(context);
  if (host != kHostType3) {
    number = CT_FindFreeContainerNumber(context, false, validOnly);
    // Outside host types 3 and 10 the new container may take over the lowest source number: with
    // sources 4 and 2 and a free number 5, it becomes 2. Host type 10 keeps what the search found.
    if (host != kHostType10) number = std::min(number, lowest);
  }
  CT_CreateSecondaryContainer(context, number, kind, members.data(), count, chunkBytes);
  // Three outcomes for a visible number: without a window a fixed 20 seconds, with a window that
  // asks for a delay 15 seconds, otherwise no wait.
  if (host == kHostType10 && number < limit) {
    if (window == 0) {
      clk::sleepMilliseconds(kPnpDelayMs);
    } else if (qbos_PnpWindowNeedsDelay(context) != 0) {
      clk::sleepMilliseconds(kPnpShortDelayMs);
    }
  }
  // The space is zeroed and the name written before the host gets to see the container. A null
  // name leaves this container unnamed.
  CT_ZeroContainerSpace(context, number, false);
  if (name != nullptr) CT_ThrowUnlessOk(CT_WriteContainerName(context, number, name), "FinishCreateSecondaryContainer");
  CT_ThrowUnlessOk(CT_ExposeCtrToOs(context, number, 0), "FinishCreateSecondaryContainer");
  if (result != nullptr) QbxMakeContainerId(*context, result, number);
  if (window != 0) qbos_ClosePnpWindow(context);
  return QBX_STS_OK;
}

QBX_STATUS CT_GenerateSecondary(uint32_t handle, QbxContainerId* result, uint32_t kind, const char* name,
                                uint32_t count, const QbxContainerId* sources, uint32_t chunkSize) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (sources == nullptr && count != 0) return QBX_STS_BAD_PARAMETER;
    // A count of zero ends here whether or not the source pointer is null; the test above refuses
    // only a null pointer with a nonzero count.
    if (count == 0) QbxThrow("FinishCreateSecondaryContainer", kStsEmptySources);
    CT_ThrowUnlessOk(CT_CheckSourceList(handle, sources, count), "CT_GenerateSecondary");
    uint32_t chunk = CT_NormaliseChunk(chunkSize);
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t host = QbxGetHostOsType();
    if (host == kHostType3) {
      QBX_STATUS status = VerifySourceContainers(&context, kind, count, sources);
      if (status != QBX_STS_OK) return status;
    }
    uint64_t size = sectorsOf(handle, &sources[0]);
    // Stripes need members of equal size, compared in whole sectors against the first source. A
    // volume may mix sizes and skips the comparison, though its first source must still be
    // readable.
    if (kind == kSecondaryStripe || kind == kSecondaryChecked) {
      for (uint32_t i = 1; i < count; ++i) {
        if (sectorsOf(handle, &sources[i]) != size) {
          QbxDebugPrint("CT_GenerateSecondary: Sizes of primary containers are different\n");
          return kStsSizesDiffer;
        }
      }
    }
    // Host type 3 refuses a source with any usage other than none or unknown. The other hosts in
    // this branch refuse just the open and unmapped states, each with its own status. The flag
    // test applies to both groups.
    if (host == kHostType3 || QbxHostOsNeedsExpose(host)) {
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t number = sources[i].containerNumber;
        uint32_t usage = CT_GetContainerUsage(&context, number);
        if (host != kHostType3 && usage == QBX_CU_UX_OPEN) return kStsSourceOpen;
        if (host != kHostType3 && usage == QBX_CU_UX_UNMAPPED) return kStsBadSources;
        if (host == kHostType3 && usage != QBX_CU_NONE && usage != QBX_CU_UNKNOWN) return kStsSourceInUse;
        if (reports(&context, number, kFlagsFlag31)) return kStsSourceFlagged;
      }
    }
    return FinishCreateSecondaryContainer(&context, result, kind, name, count, sources, chunk);
  });
}

namespace {

// Carries the arguments of one QbxContainerSnapshot call to the operation chosen by kind. The
// pointers are borrowed from the caller and arrive unchecked, so each operation tests the ones it
// needs for null.
struct SnapshotCall {
  QBXAPI_CONTEXT& context;
  uint32_t handle;
  uint32_t kind;
  const QbxContainerId* source;
  const QbxContainerId* target;
  void* output;
  uint32_t chunk;  // bytes

  // Turns the target into hidden backing storage for a snapshot of the source. The checks all come
  // before CT_PrepareCtrForRemoval, the first step that acts on the backing container, so a
  // refusal by one of them leaves it under its own number.
  QBX_STATUS create() {
    if (!writable(context)) return QBX_STS_NEEDS_READ_WRITE;
    if ((context.systemInfo.capabilityFlags & kCapSnapshots) == 0) return kStsNoSnapshots;
    if (source == nullptr || target == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t from = source->containerNumber, backing = target->containerNumber;
    QbxPreCheck(&context, from, kFlagsDiskSet, kUsageDiskSet);
    QbxPreCheck(&context, backing, kFlagsDiskSet, kUsageDiskSet);
    DiskSetInfo a, b;
    CT_GetContainerPartitionBlock(&context, from, &a);
    CT_GetContainerPartitionBlock(&context, backing, &b);
    // Source and backing must lie on the same adapter and in the same disk set; the set's key is
    // compared byte by byte.
    if (source->adapterId != target->adapterId || std::memcmp(&a.key, &b.key, sizeof a.key) != 0)
      return kStsOtherDiskSet;
    QbxPreCheck(&context, from, kFlagsSnapshotPair, 0);
    QbxPreCheck(&context, backing, kFlagsSnapshotPair, 0);
    uint32_t battery[4] = {};
    // A failed read and an unsuitable battery word give the same status, so the caller cannot tell
    // which it was.
    if (QbxNvram(handle, 0, battery) != QBX_STS_OK || battery[1] != kBatteryAllowsSnapshots) return kStsBatteryState;
    uint64_t sourceSectors = sectorsOf(handle, source);
    uint32_t chunkSectors = chunk / kSectorBytes;
    // A 6 GiB source has 12582912 sectors and needs chunks of 32 sectors, so a chunk of 8192
    // bytes, 16 sectors, is refused.
    if (chunkSectors == 0 || chunkSectors < snapshotMinimumChunk(sourceSectors)) return kStsChunkTooSmall;
    bool withoutCopy = kind == 1 || kind == 7;
    // Without a copy a fixed 0x5000 sectors are enough, which is 10 MiB and the same amount that
    // sizeRequirement() reports as 0xA00000 bytes. The two values must change together.
    uint64_t needed = withoutCopy ? 0x5000 : snapshotBackingSectors(sourceSectors, chunkSectors);
    if (sectorsOf(handle, target) < needed) return kStsBackingTooSmall;
    bool validOnly = QbxContainerWord22IsOne(&context, source) == 0;
    uint32_t limit = QbxContainerLimit(context);
    // A free number below the limit is not a hidden one. Testing this before the preparation
    // avoids having to undo it; the number actually used is looked up again afterwards.
    if (CT_FindFreeContainerNumber(&context, true, validOnly) < limit) return kStsNoHiddenNumber;
    QbxRemovalToken saved;
    CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&context, backing, 0, 0, &saved), "QbxContainerSnapshot");
    uint32_t hidden = CT_FindFreeContainerNumber(&context, true, validOnly);
    CT_MoveContainer(&context, backing, hidden);
    bool host10 = QbxGetHostOsType() == kHostType10;
    // The command needs both the old and the hidden number of the backing container, in exactly
    // this order of values. The other path passes the hidden number alone, since the move has
    // already happened.
    if (context.connectionKind == QBX_CONN_LOCAL && context.storage.snapshotByCommand != 0) {
      const uint32_t values[6] = {from, backing, hidden, chunkSectors, withoutCopy ? 1u : 0u, 0};
      CT_MakeSnapshot(&context, values);
    } else {
      // On this path host type 10 completes the removal before the snapshot is made; other host
      // types complete it afterwards, below.
      if (host10) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, backing, 0, saved), "QbxContainerSnapshot");
      qbux_snapshot(&context, 4, withoutCopy ? 1 : 0, chunkSectors, hidden);
    }
    if (!host10) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, backing, 1, saved), "QbxContainerSnapshot");
    // The source is read again after the snapshot exists, so the ids copied out are the current
    // ones. The caller's buffer must have room for two QbxContainerId.
    if (output != nullptr) {
      std::vector<uint8_t> info = containerInfo(handle, source);
      std::memcpy(output, headOf(info).related, 2 * sizeof(QbxContainerId));
    }
    return QBX_STS_OK;
  }

  // Deletes the snapshot and gives its number to the backing container, which becomes an ordinary
  // container again. Kind 2 also checks the jobs bit; kind 5 leaves that out and can go on when
  // the preparation fails.
  QBX_STATUS remove() {
    if (!writable(context)) return QBX_STS_NEEDS_READ_WRITE;
    if (source == nullptr) return QBX_STS_BAD_PARAMETER;
    uint32_t snapshot = source->containerNumber;
    QbxPreCheck(&context, snapshot, kind == 2 ? kFlagsSnapshot | kFlagsJobs : kFlagsSnapshot, 0);
    ContainerRecord record{};
    uint32_t firmwareKind = 0;
    if (!CT_GetContainerInfo(&context, snapshot, reinterpret_cast<uint8_t*>(&record), &firmwareKind))
      return kStsNoContainer;
    uint32_t backing = record.snapshotFrom;
    QbxPreCheck(&context, record.snapshotOf, kFlagsFlag31, 0);
    QbxPreCheck(&context, backing, kFlagsFlag31, 0);
    QbxRemovalToken saved;
    QBX_STATUS prepared = CT_PrepareCtrForRemoval(&context, backing, 1, 0, &saved);
    bool ignored = false;
    // Kind 5 tries a second time with other arguments. If that fails too, it continues only when
    // the snapshot's usage is QBX_CU_SNAPSHOT_DEAD; in any other state the failure is thrown
    // before anything is removed.
    if (prepared != QBX_STS_OK && kind == 5) {
      prepared = CT_PrepareCtrForRemoval(&context, backing, 0, 1, &saved);
      ignored = prepared != QBX_STS_OK && CT_GetContainerUsage(&context, snapshot) == QBX_CU_SNAPSHOT_DEAD;
    }
    if (prepared != QBX_STS_OK && !ignored) QbxThrow("QbxContainerSnapshot", prepared);
    // The order matters: the snapshot has to give up its number before the backing container can
    // move into it, and the zeroing then addresses the backing container under its new number.
    CT_RemoveSnapshot(&context, snapshot);
    CT_MoveContainer(&context, backing, snapshot);
    CT_ZeroContainerSpace(&context, snapshot, true);
    // If the failed preparation was ignored, there is no prepared removal to complete.
    if (!ignored) CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, backing, 1, saved), "QbxContainerSnapshot");
    return QBX_STS_OK;
  }

  // Fills a 20-byte record: the size without a copy at offset 0, zero at 4, the full backing size
  // in bytes at 8 and the smallest chunk in bytes at 16. A 4 GiB source with 8192-byte chunks
  // yields 4295036928 and 8192. The full size needs 64 bits, as it passes 4 GiB here.
  QBX_STATUS sizeRequirement() {
    if (source == nullptr || output == nullptr) return QBX_STS_BAD_PARAMETER;
    if (chunk == 0) return 26;
    uint64_t sourceSectors = sectorsOf(handle, source);
    uint8_t record[20] = {};
    uint32_t small = 0xA00000, zero = 0, minimum = snapshotMinimumChunk(sourceSectors) * kSectorBytes;
    uint64_t bytes = snapshotBackingSectors(sourceSectors, chunk / kSectorBytes) * kSectorBytes;
    std::memcpy(record, &small, 4);
    std::memcpy(record + 4, &zero, 4);
    std::memcpy(record + 8, &bytes, 8);
    std::memcpy(record + 16, &minimum, 4);
    std::memcpy(output, record, sizeof record);
    return QBX_STS_OK;
  }

  QBX_STATUS statistics() {
    if (source == nullptr || output == nullptr) return QBX_STS_BAD_PARAMETER;
    QbxPreCheck(&context, source->containerNumber, kFlagsSnapshot, 0);
    uint8_t raw[68] = {};
    CT_GetSnapshotInfo(&context, source->containerNumber, raw);
    uint32_t w[17];
    std::memcpy(w, raw, sizeof w);
    // The adapter delivers 17 little-endian words, which must be converted before any is tested or
    // added up.
    for (uint32_t& x : w) x = le32toh(x);
    if (w[1] == 0) return kStsNoSnapshotStats;
    // A ratio in thousandths: 250 of 2000 gives 125. The product is formed in 64 bits so that it
    // cannot overflow, and a zero divisor gives 0.
    uint32_t ratio = w[3] != 0 ? static_cast<uint32_t>(uint64_t{w[4]} * 1000 / w[3]) : 0;
    const uint32_t stats[10] = {w[2], ratio, w[6] + w[7] + w[8], w[9], w[10] + w[11], w[12], w[13], w[14], w[15], w[16]};
    std::memcpy(output, stats, sizeof stats);
    return QBX_STS_OK;
  }
};

}  // namespace

QBX_STATUS QbxContainerSnapshot(uint32_t handle, uint32_t kind, const QbxContainerId* source,
                                const QbxContainerId* target, void* output, uint32_t chunkSize) {
  return QbxPublicEntry(handle, QbxEntryClass::R, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    uint32_t chunk = CT_NormaliseChunk(chunkSize);
    if (source != nullptr) {
      uint32_t owner = ownerOf(context, handle, source);
      // Hands on the chunk size as the caller gave it, because the owner's call normalises it
      // itself.
      if (owner != 0) return QbxContainerSnapshot(owner, kind, source, target, output, chunkSize);
    }
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    SnapshotCall call{context, handle, kind, source, target, output, chunk};
    // Within this code kinds 6 and 7 behave like 0 and 1: only 1 and 7 create a snapshot without a
    // copy.
    switch (kind) {
      case 0:
      case 1:
      case 6:
      case 7:
        return call.create();
      case 2:
      case 5:
        return call.remove();
      case 3:
        return call.sizeRequirement();
      case 4:
        return call.statistics();
      default:
        return kStsBadOperation;
    }
  });
}

QBX_STATUS QbxExtendContainer(uint32_t handle, const QbxContainerId* container, const DeviceExtent* extent, uint32_t) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (container == nullptr || extent == nullptr) return QBX_STS_BAD_PARAMETER;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t partner = partnerOfNode(context, handle, extent->device.nodeId);
    if (partner != 0) {
      // The extent's address is translated for the partner in a one-element copy; the container id
      // goes over unchanged.
      std::vector<DeviceExtent> copy(extent, extent + 1);
      QBX_STATUS status = toPartner(context, copy);
      return status != QBX_STS_OK ? status : QbxExtendContainer(partner, container, copy.data(), 0);
    }
    uint32_t number = container->containerNumber;
    QbxPreCheck(&context, number, kFlagsExtend, 0);
    PCK_ValidateCreateExtents(&context, extent, 1, true);
    if (uint64_t{extent->length} < kExtentMinimumBytes) return kStsExtentTooSmall;
    int32_t id = CT_DeviceAddressToId(&context, &extent->device);
    if (id < 0) return QBX_STS_BAD_PARAMETER;
    int32_t slice = CT_GetSliceFromDevt(&context, static_cast<uint32_t>(id), true, nullptr);
    // The length is given in bytes but added in sectors: the minimum of 32 MiB becomes 65536. The
    // host is told only after the volume has grown.
    CT_VolumeAdd(&context, number, static_cast<uint32_t>(slice), static_cast<uint32_t>(extent->length / kSectorBytes));
    qbos_ExposeExtendedContainer(&context, container);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxAppendContainer(uint32_t handle, const QbxContainerId* container, const QbxContainerId* addition,
                              uint32_t) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (container == nullptr || addition == nullptr) return QBX_STS_BAD_PARAMETER;
    // The container being grown decides the adapter, not the addition.
    uint32_t owner = ownerOf(context, handle, container);
    if (owner != 0) return QbxAppendContainer(owner, container, addition, 0);
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    uint32_t number = container->containerNumber, added = addition->containerNumber;
    QbxPreCheck(&context, added, kFlagsAddition, 0);
    QbxPreCheck(&context, number, kFlagsAppendTo, 0);
    uint32_t hidden = CT_FindFreeContainerNumber(&context, true, false);
    // Checked before the addition is prepared, so a lack of hidden numbers changes nothing.
    if (hidden < QbxContainerLimit(context)) return kStsNoHiddenNumber;
    QbxRemovalToken saved;
    CT_ThrowUnlessOk(CT_PrepareCtrForRemoval(&context, added, 1, 0, &saved), "QbxAppendContainer");
    uint32_t member = added;
    if (hidden > added) {
      CT_MoveContainer(&context, added, hidden);
      member = hidden;
    }
    // The removal is completed under the old number before the volume takes the member in under
    // its current number, which is the hidden one if it was moved.
    CT_ThrowUnlessOk(CT_CtrRemovalComplete(&context, added, 0, saved), "QbxAppendContainer");
    CT_VolumeAdd2(&context, number, member);
    if (context.connectionKind != QBX_CONN_REMOTE || context.systemInfo.remoteHostOsType == 1)
      qbos_ExposeExtendedContainer(&context, container);
    return QBX_STS_OK;
  });
}

QBX_STATUS QbxGenerateMirror(uint32_t handle, QbxContainerId* container, uint32_t count, const DeviceAddress* devices) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    if (container == nullptr || (devices == nullptr && count != 0)) return QBX_STS_BAD_PARAMETER;
    if (context.connectionKind == QBX_CONN_REMOTE) return QBX_STS_NOT_ON_THIS_OS;
    // The first device's node decides for the whole list; an empty list stays on this adapter.
    uint32_t partner = count > 0 ? partnerOfNode(context, handle, devices[0].nodeId) : 0;
    if (partner != 0) {
      std::vector<DeviceAddress> copy(devices, devices + count);
      QBX_STATUS status = toPartner(context, copy);
      return status != QBX_STS_OK ? status : QbxGenerateMirror(partner, container, count, copy.data());
    }
    uint32_t number = container->containerNumber;
    QbxPreCheck(&context, number, kFlagsFlag31, 0);
    if (CT_ContainerExists(&context, number) == 0) return kStsNoContainer;
    CT_PreCheckDevices(&context, 0, devices, count);
    if (count > kMirrorDevicesMax) return kStsTooManyDevices;
    std::vector<uint32_t> slices;
    for (uint32_t i = 0; i < count; ++i) {
      // Each device needs room for one more partition within a third of the slots. With 48 slots
      // the bound is 16, so a disk that already holds 16 partitions is refused.
      if (CT_CountDevicePartitions(&context, &devices[i]) + 1 > context.storage.partitionSlots / 3) return kStsDiskFull;
      int32_t id = CT_DeviceAddressToId(&context, &devices[i]);
      if (id < 0) return QBX_STS_BAD_PARAMETER;
      slices.push_back(static_cast<uint32_t>(CT_GetSliceFromDevt(&context, static_cast<uint32_t>(id), true, nullptr)));
    }
    uint32_t members = headOf(containerInfo(handle, container)).members;
    // A flagged container may have one member at most, and only the first device is used.
    // Otherwise the list must hold exactly one device per member, with separate statuses for too
    // few and too many.
    if (reports(&context, number, kFlagsSingleLevel)) {
      if (members > 1) return kStsTooMany;
      if (slices.empty()) return QBX_STS_BAD_PARAMETER;
      CT_GenMirror(&context, number, slices[0]);
    } else {
      if (count < members) return kStsFewerDevices;
      if (count > members) return kStsTooManyDevices;
      // Little-endian record: container number and device count in 16 bits each, then one 32-bit
      // slice per device from offset 4. Container 5 with slices 3 and 4 starts 05 00 02 00 03 00
      // 00 00 04 00 00 00.
      uint8_t record[kCtGenMirror2Bytes] = {};
      uint16_t head[2] = {htole16(static_cast<uint16_t>(number)), htole16(static_cast<uint16_t>(count))};
      std::memcpy(record, head, sizeof head);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t s = htole32(slices[i]);
        std::memcpy(record + 4 + 4 * i, &s, 4);
      }
      CT_GenMirror2(&context, record);
    }
    clk::sleepMilliseconds(kAfterMirrorMs);
    // The parameter is input and output: the caller's id is rebuilt for the same number after the
    // mirror command and the pause.
    QbxMakeContainerId(context, container, number);
    return QBX_STS_OK;
  });
}
