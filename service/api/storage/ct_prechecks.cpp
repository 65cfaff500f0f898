// The container operation validator (its rules as one table) and the
// pre-check companions.
#include "storage/ct_prechecks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qbx_entry.h"
#include "qbx_jobs.h"
#include "qbx_unavailable.h"
#include "qbx_util.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr QBX_STATUS kStsNoContainer = 11;
constexpr QBX_STATUS kStsNoLevelMember = 128;
constexpr QBX_STATUS kStsSnapshotFlag = 107;
constexpr QBX_STATUS kStsDeviceJobs = 270;
constexpr QBX_STATUS kStsBadChunk = 26;
constexpr QBX_STATUS kStsContainerJobs = 145;
constexpr uint32_t kJobListBytes = 1800;
constexpr uint32_t kJobTypeReconfigure = 3;
constexpr uint32_t kJobsMax = 32;
constexpr uint64_t kExtentAlignment = 65536;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kFlagJobs = 0x40;
constexpr uint32_t kFlagMemberFlag = 0x8000000;
// A snapshot's two containers are checked with these flags of the caller.
constexpr uint32_t kSnapshotFirstFlags = 0x40 | 0x200 | 0x1000 | 0x2000 | 0x40000;
constexpr uint32_t kSnapshotSecondFlags = 0x40 | 0x40000;

bool isSnapshotKind(uint32_t kind) { return kind == kKindSnapshot || kind == kKindSnapshotSource; }

// Reads one firmware partition record (throws 39 when the adapter does not
// answer it).
PartitionRecord partitionEntry(QBXAPI_CONTEXT* context, uint32_t index) {
  uint8_t raw[kFirmwarePartitionBytes];
  CT_GetPartitionEntry(context, index, raw);
  PartitionRecord r{};
  std::memcpy(&r, raw, sizeof raw);
  return r;
}

bool readContainer(QBXAPI_CONTEXT* context, uint32_t number, ContainerRecord* record, uint32_t* kind) {
  *record = ContainerRecord{};
  return CT_GetContainerInfo(context, number, reinterpret_cast<uint8_t*>(record), kind);
}

uint32_t jobCount(QBXAPI_CONTEXT* context, uint32_t number) {
  return QbxAifGetContainerJobs(context, number, nullptr, 0);
}

// What the rules look at; the record and the level are read when a rule
// first needs them.
struct Check {
  QBXAPI_CONTEXT* context;
  uint32_t number;
  uint32_t flags;
  uint32_t usage;
  int depth;
  bool recordRead = false;
  bool exists = false;
  uint32_t kind = 0;
  ContainerRecord record{};
  // The level the level rules judge: the container itself when it is
  // single-level, else its first lower container.
  bool multiLevel = false;
  uint32_t levelKind = 0;
  ContainerRecord level{};
  bool levelMember = false;
  PartitionRecord levelFirst{};
  bool memberFlag = false;

  void read() {
    if (recordRead) return;
    recordRead = true;
    exists = readContainer(context, number, &record, &kind);
  }
  uint32_t osUsage(int i) {
    uint32_t values[4];
    CT_GetContainerOsUsage(context, number, values);
    return values[i];
  }
};

// ---- the rules ----

bool aboveHighest(Check& c) { return c.number > c.context->storage.highestContainer; }
bool hiddenNumber(Check& c) { return c.number >= QbxContainerLimit(*c.context); }
bool diskSetBusy(Check& c) { return CT_DiskSetBusy(c.context, c.number); }
bool osSecond(Check& c) { return c.osUsage(1) != 0; }
bool osFourth(Check& c) { return c.osUsage(3) != 0; }
bool osThird(Check& c) { return c.osUsage(2) != 0; }
bool osFirst(Check& c) { return c.osUsage(0) > 1; }
// The cluster-state list of a container comes from the host's cluster
// service, which this OS does not run: no entry is ever in state 2.
bool clusterBusy(Check&) { return false; }
bool jobsRun(Check& c) { return jobCount(c.context, c.number) != 0; }
bool reconfigurationRuns(Check& c) {
  std::vector<QbxAifJobEntry> jobs(kJobsMax);
  uint32_t n = std::min(QbxAifGetContainerJobs(c.context, c.number, jobs.data(), kJobsMax), kJobsMax);
  for (uint32_t i = 0; i < n; ++i) {
    QbxJobInfo info{};
    QbxTranslateJobDescription(c.context, jobs[i], &info);
    if (info.w[1] == kJobTypeReconfigure) return true;
  }
  return false;
}
bool hostData(Check& c) { return QbxOneOf(CT_GetContainerUsage(c.context, c.number), {7, 8, 9, 11, 13}); }
bool usage11(Check& c) { return CT_GetContainerUsage(c.context, c.number) == 11; }
bool absent(Check& c) {
  c.read();
  return !c.exists;
}
bool present(Check& c) { return c.exists; }
bool sameReference(Check& c) { return c.record.members == c.context->storage.referenceWord; }
bool bit28OrKind6(Check& c) { return (c.record.flags & kRecFlagBit28) != 0 || c.kind == kKindSnapshotSource; }
bool bit28Clear(Check& c) { return (c.record.flags & kRecFlagBit28) == 0; }
bool flag80(Check& c) { return (c.record.flags & kRecFlag80) != 0; }
bool notVolume(Check& c) { return c.kind != kKindVolume; }
bool notSnapshot(Check& c) { return !isSnapshotKind(c.kind); }
bool snapshot(Check& c) { return isSnapshotKind(c.kind); }
bool raid5(Check& c) { return c.kind == kKindRaid5; }
bool passThrough(Check& c) { return c.kind == kKindPassThrough; }
bool bit31(Check& c) { return (c.record.flags & kRecFlagBit31) != 0; }
bool usage13(Check& c) { return CT_GetContainerUsage(c.context, c.number) == 13; }
// Level rules.
bool multiLevel(Check& c) { return c.multiLevel; }
bool singleLevel(Check& c) { return !c.multiLevel; }
bool noMemberFlag(Check& c) { return !c.memberFlag; }
bool memberWord(Check& c) { return !c.multiLevel && c.record.memberWord != 0; }
bool mirrorOverOwnStripe(Check& c) {
  uint32_t lower = c.levelFirst.secondaryKind;
  return c.levelKind == kKindMirror && c.levelMember && (lower == kKindStripe || lower == kKindRaid5) &&
         c.levelFirst.secondary == c.number;
}
bool notMirror(Check& c) { return c.levelKind != kKindMirror; }
bool notMirrorNorRaid5(Check& c) { return c.levelKind != kKindMirror && c.levelKind != kKindRaid5; }
bool memberBytes(Check& c) { return c.levelMember && (c.levelFirst.related0 != 0 || c.levelFirst.related1 != 0); }
bool foreignDiskSet(Check& c) {
  DiskSetInfo block;
  CT_GetContainerPartitionBlock(c.context, c.number, &block);
  return block.key.serial != 0;
}

enum class Stage { Number, Record, Level };

struct Row {
  PckRule rule;
  Stage stage;
  bool (*fails)(Check&);
};

// In the order the rules are checked; bit 0 rules are always checked.
const Row kRows[] = {
    {{0, false, 41, false, "number above the highest"}, Stage::Number, aboveHighest},
    {{0x400, false, 173, true, "number of a hidden slot"}, Stage::Number, hiddenNumber},
    {{0x800000, false, 315, false, "disk set busy"}, Stage::Number, diskSetBusy},
    {{0x1, true, 531, false, "OS usage, second value"}, Stage::Number, osSecond},
    {{0x2, true, 529, false, "OS usage, fourth value"}, Stage::Number, osFourth},
    {{0x4, true, 530, false, "OS usage, third value"}, Stage::Number, osThird},
    {{0x8, true, 532, false, "OS usage, first value"}, Stage::Number, osFirst},
    {{0x2000000, false, 386, false, "cluster state"}, Stage::Number, clusterBusy},
    {{0x40, false, kStsContainerJobs, false, "a job runs"}, Stage::Number, jobsRun},
    {{0x40000, false, 205, false, "a reconfiguration job runs"}, Stage::Number, reconfigurationRuns},
    {{0x20000, false, 93, false, "host data on it"}, Stage::Number, hostData},
    {{0x20000000, false, 420, false, "usage 11"}, Stage::Number, usage11},
    {{0, false, kStsNoContainer, true, "no such container"}, Stage::Record, absent},
    {{0x100, false, 153, false, "the container exists"}, Stage::Record, present},
    {{0x800, false, 175, false, "the reference word"}, Stage::Record, sameReference},
    {{0x10, false, 143, false, "flag 28 or kind 6"}, Stage::Record, bit28OrKind6},
    {{0x20, false, 144, false, "flag 28 clear"}, Stage::Record, bit28Clear},
    {{0x10000000, false, 406, false, "flag 0x80"}, Stage::Record, flag80},
    {{0x80, false, 151, false, "not a volume"}, Stage::Record, notVolume},
    {{0x8000, false, 185, false, "not a snapshot"}, Stage::Record, notSnapshot},
    {{0x4000, false, 186, false, "a snapshot"}, Stage::Record, snapshot},
    {{0x100000, false, 223, false, "a RAID-5"}, Stage::Record, raid5},
    {{0x1000000, false, 356, false, "a pass-through container"}, Stage::Record, passThrough},
    {{0x40000000, false, 42, false, "flag 31"}, Stage::Record, bit31},
    {{0x10, true, 547, false, "usage 13"}, Stage::Record, usage13},
    {{0x4, false, kStsSnapshotFlag, false, "built of lower containers"}, Stage::Level, multiLevel},
    {{0x2, false, 141, false, "single-level"}, Stage::Level, singleLevel},
    {{0x8000000, false, 405, false, "no member flag"}, Stage::Level, noMemberFlag},
    {{0x8, false, 142, false, "a member word"}, Stage::Level, memberWord},
    {{0x200, false, 172, false, "a mirror over its own stripe"}, Stage::Level, mirrorOverOwnStripe},
    {{0x1000, false, 103, false, "first level not a mirror"}, Stage::Level, notMirror},
    {{0x2000, false, 180, false, "first level neither mirror nor RAID-5"}, Stage::Level, notMirrorNorRaid5},
    {{0x80000, false, 212, false, "member bytes"}, Stage::Level, memberBytes},
    {{0x80000000, false, 508, false, "a foreign disk set"}, Stage::Level, foreignDiskSet},
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

bool selected(const Check& c, const PckRule& rule) {
  if (rule.bit == 0) return true;
  return ((rule.usage ? c.usage : c.flags) & rule.bit) != 0;
}

uint32_t levelRuleBits() {
  uint32_t bits = 0;
  for (const Row& row : kRows) {
    if (row.stage == Stage::Level) bits |= row.rule.bit;
  }
  return bits;
}

QBX_STATUS validate(QBXAPI_CONTEXT* context, uint32_t number, uint32_t flags, uint32_t usage, int depth, bool* exists);

// A snapshot is judged through the two containers its record names, the
// other one first. Those are checked once, without looking further
// through their own snapshot records, so that a container naming itself
// cannot loop.
QBX_STATUS snapshotContainers(Check& c) {
  if ((c.flags & 0x4) != 0) return kStsSnapshotFlag;
  uint32_t a = c.record.snapshotOf, b = c.record.snapshotFrom;
  if (a == c.number) std::swap(a, b);
  bool ignored;
  QBX_STATUS status = validate(c.context, a, c.flags & kSnapshotFirstFlags, 0, c.depth + 1, &ignored);
  if (status != QBX_STS_OK) return status;
  return validate(c.context, b, c.flags & kSnapshotSecondFlags, 0, c.depth + 1, &ignored);
}

// Walks the members to find the level; a status other than 1 refuses.
QBX_STATUS findLevel(Check& c) {
  bool levelSet = false;
  for (uint32_t i = 0; i < std::min(c.record.members, kContainerMemberSlots); ++i) {
    uint32_t index = c.record.member[i];
    if (index == 0) continue;
    PartitionRecord p = partitionEntry(c.context, index);
    if (p.start == 0 && p.kind != kPartKindPassThrough) {
      c.multiLevel = true;
      if ((c.flags & kFlagJobs) != 0 && jobCount(c.context, p.container) != 0) return kStsContainerJobs;
      if (!levelSet || c.levelKind == kKindMirror || c.levelKind == kKindRaid5) {
        readContainer(c.context, p.container, &c.level, &c.levelKind);
        levelSet = true;
      }
      continue;
    }
    if (c.multiLevel) return kStsNoContainer;
    if ((c.flags & kFlagMemberFlag) == 0) break;
    c.memberFlag = c.memberFlag || (p.flags & kPartFlagFailed) != 0;
  }
  if (!c.multiLevel) {
    c.level = c.record;
    c.levelKind = c.kind;
  }
  for (uint32_t i = 0; i < std::min(c.level.members, kContainerMemberSlots) && !c.levelMember; ++i) {
    if (c.level.member[i] == 0) continue;
    c.levelFirst = partitionEntry(c.context, c.level.member[i]);
    c.levelMember = true;
  }
  return QBX_STS_OK;
}

// 1: go on with the level rules; 0: every rule passed; else a refusal.
QBX_STATUS levelStep(Check& c, bool* exists) {
  if (isSnapshotKind(c.kind)) {
    QBX_STATUS status = c.depth > 0 ? QBX_STS_OK : snapshotContainers(c);
    return status == QBX_STS_OK ? 0 : status;
  }
  if (c.kind == kKindMorph) return 0;
  QBX_STATUS status = findLevel(c);
  if (status != QBX_STS_OK) return status;
  if (c.multiLevel && !c.levelMember && (c.flags & levelRuleBits()) != 0) {
    *exists = false;
    return kStsNoLevelMember;
  }
  return QBX_STS_OK;
}

QBX_STATUS validate(QBXAPI_CONTEXT* context, uint32_t number, uint32_t flags, uint32_t usage, int depth, bool* exists) {
  *exists = true;
  return QbxCatchStatus([&]() -> QBX_STATUS {
    Check c{context, number, flags, usage, depth};
    bool levelDone = false;
    for (const Row& row : kRows) {
      if (row.stage == Stage::Level && !levelDone) {
        levelDone = true;
        QBX_STATUS step = levelStep(c, exists);
        if (step == 0) return QBX_STS_OK;
        if (step != QBX_STS_OK) return step;
      }
      if (!selected(c, row.rule) || !row.fails(c)) continue;
      if (row.rule.absent) *exists = false;
      return row.rule.refusal;
    }
    return QBX_STS_OK;
  });
}

}  // namespace

const PckRule* PCK_Rules(uint32_t* count) {
  static PckRule rules[kRowCount];
  for (uint32_t i = 0; i < kRowCount; ++i) rules[i] = kRows[i].rule;
  *count = kRowCount;
  return rules;
}

QBX_STATUS PCK_ValidateContainerOperation(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags,
                                          uint32_t usageFlags, bool* exists) {
  bool present = true;
  QBX_STATUS status = validate(context, containerNumber, flags, usageFlags, 0, &present);
  if (exists != nullptr) *exists = present;
  return status;
}

uint32_t PCK_CheckContainerOperation(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags,
                                     uint32_t usageFlags, bool answerOnly) {
  bool exists = true;
  QBX_STATUS status = PCK_ValidateContainerOperation(context, containerNumber, flags, usageFlags, &exists);
  if (status == QBX_STS_OK) return 0;
  if (answerOnly) return exists ? 1 : 0;
  QbxThrow("PCK_CheckContainerOperation", status);
}

void QbxPreCheck(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t flags, uint32_t usageFlags) {
  PCK_CheckContainerOperation(context, containerNumber, flags, usageFlags, false);
}

uint32_t PCK_CheckDeviceJobs(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t flags, bool answerOnly) {
  if ((flags & 1) == 0 || QbxAifGetDeviceJobs(context, packedId, nullptr, 0) == 0) return 0;
  if (answerOnly) return 1;
  QbxThrow("PCK_CheckDeviceJobs", kStsDeviceJobs);
}

void PCK_ValidateChunkSize(QBXAPI_CONTEXT* context, uint32_t chunkBytes, uint64_t sizeBytes) {
  const QbxStorageFacts& s = context->storage;
  if (chunkBytes < s.chunkMinimum || chunkBytes > s.chunkMaximum || s.chunkStep == 0 || chunkBytes % s.chunkStep != 0) {
    QbxDebugPrint("PCK_ValidateChunkSize: Chunk size did not match genInfo criteria, chunkSize = %d\n", chunkBytes);
    QbxThrow("PCK_ValidateChunkSize", kStsBadChunk);
  }
  if (sizeBytes % chunkBytes != 0) {
    QbxDebugPrint("PCK_ValidateChunkSize: Chunk size not multiple of size, sizeInBlocks=%d, chunk_size=%d\n",
                  sizeBytes / kSectorBytes, chunkBytes);
    QbxThrow("PCK_ValidateChunkSize", kStsBadChunk);
  }
}

void PCK_CheckDeviceOwnership(QBXAPI_CONTEXT* context, uint32_t owner, const DeviceAddress* devices, uint32_t count) {
  if (context == nullptr || devices == nullptr) QbxThrow("PCK_CheckDeviceOwnership", QBX_STS_BAD_PARAMETER);
  for (uint32_t i = 0; i < count; ++i) {
    QBX_STATUS status = CT_CheckDeviceBus(*context, &devices[i], owner);
    if (status != QBX_STS_OK) QbxThrow("PCK_CheckDeviceOwnership", status);
  }
}

namespace {

bool sameDevice(const DeviceAddress& a, const DeviceAddress& b) {
  return a.bus == b.bus && a.target == b.target && a.lun == b.lun;
}

uint64_t bytesOf(uint64_t sectors) { return sectors * kSectorBytes; }

// Where the extent starts: 1 in free space it fits in, else its refusal.
QBX_STATUS placeExtent(const std::vector<PartitionRecord>& records, uint32_t device, const DeviceExtent& e) {
  for (const PartitionRecord& r : records) {
    uint64_t from = bytesOf(r.start), to = bytesOf(static_cast<uint64_t>(r.start) + r.sectors);
    if (r.deviceId != device || e.start < from || e.start >= to) continue;
    if (r.origin != kOriginFree) return 148;
    if (e.start + e.length <= to) return QBX_STS_OK;
  }
  return 149;
}

}  // namespace

void PCK_ValidateCreateExtents(QBXAPI_CONTEXT* context, const DeviceExtent* extents, uint32_t count, bool allowSmall) {
  constexpr QBX_STATUS kStsTooManyOnDisk = 581;
  constexpr QBX_STATUS kStsNotAligned = 147;
  constexpr QBX_STATUS kStsOverlap = 150;
  constexpr QBX_STATUS kStsTooSmall = 146;
  CT_MarkConfigChanged(context);
  std::vector<PartitionRecord> records = CT_PartitionSnapshot(context);
  uint32_t own = context->adapterId();
  uint32_t perDisk = context->storage.partitionSlots / 3;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t same = 0;
    for (uint32_t j = i; j < count; ++j) same += sameDevice(extents[i].device, extents[j].device) ? 1 : 0;
    uint32_t id = static_cast<uint32_t>(CT_DeviceAddressToId(context, &extents[i].device));
    for (const PartitionRecord& r : records) same += r.adapterId == own && r.start != 0 && r.deviceId == id ? 1 : 0;
    if (same > perDisk) QbxThrow("PCK_ValidateCreateExtents", kStsTooManyOnDisk);
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const DeviceExtent& e = extents[i];
    if (e.start % kExtentAlignment != 0 || e.length % kExtentAlignment != 0)
      QbxThrow("PCK_ValidateCreateExtents", kStsNotAligned);
    PCK_CheckDeviceOwnership(context, 1, &e.device, 1);
    uint32_t id = static_cast<uint32_t>(CT_DeviceAddressToId(context, &e.device));
    QBX_STATUS placed = placeExtent(records, id, e);
    if (placed != QBX_STS_OK) QbxThrow("PCK_ValidateCreateExtents", placed);
    for (uint32_t j = i + 1; j < count; ++j) {
      const DeviceExtent& o = extents[j];
      bool overlap = (o.start >= e.start && o.start < e.start + e.length) ||
                     (e.start >= o.start && e.start < o.start + o.length);
      if (sameDevice(e.device, o.device) && overlap) QbxThrow("PCK_ValidateCreateExtents", kStsOverlap);
    }
    total += e.length;
  }
  if (!allowSmall && total < context->storage.minimumContainerBytes) QbxThrow("PCK_ValidateCreateExtents", kStsTooSmall);
}

void CT_PreCheckDevices(QBXAPI_CONTEXT* context, uint32_t flags, const DeviceAddress* devices, uint32_t count) {
  PCK_CheckDeviceOwnership(context, 1, devices, count);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = CT_DeviceAddressToId(context, &devices[i]);
    if (id < 0) QbxThrow("CT_PreCheckDevices", QBX_STS_BAD_PARAMETER);
    PCK_CheckDeviceJobs(context, static_cast<uint32_t>(id), flags, false);
  }
}

void CT_PreCheckDiskUse(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t flags, bool force) {
  if (force) return;
  uint32_t own = context->adapterId();
  std::vector<uint32_t> checked;
  for (const PartitionRecord& r : CT_PartitionSnapshot(context)) {
    if (r.adapterId != own || r.deviceId != packedId || !PartitionKindIsContainer(r.kind)) continue;
    if (std::find(checked.begin(), checked.end(), r.container) != checked.end()) continue;
    checked.push_back(r.container);
    PCK_CheckContainerOperation(context, r.container, flags, 0, false);
  }
}

void PCK_CheckJobList(QBXAPI_CONTEXT* context) {
  std::vector<uint8_t> list(kJobListBytes);
  uint32_t count = 0;
  QBX_STATUS status = QbxGetJobList(context->apiHandle, nullptr, nullptr, &count, list.data(), kJobListBytes);
  if (status != QBX_STS_OK && status != QBX_STS_BUFFER_TOO_SMALL) QbxThrow("PCK_CheckJobList", status);
}

QBX_STATUS QbxClearPpiTable(uint32_t handle) {
  return QbxPublicEntry(handle, QbxEntryClass::W, [&](QBXAPI_CONTEXT& context) -> QBX_STATUS {
    CT_SendCommand(&context, CT_CLEAR_PPI_TABLE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, true);
    return QBX_STS_OK;
  });
}

void CT_GetContainerOsUsage(QBXAPI_CONTEXT* context, uint32_t containerNumber, uint32_t values[4]) {
  values[0] = qbos_IsCtrFtDiskMember(context, containerNumber);
  values[1] = qbos_CtrIsDynamicDisk(context, containerNumber);
  values[2] = qbos_CtrDynamicDiskHasPartitions(context, containerNumber);
  values[3] = qbos_CtrDynamicDiskHasMultipleFileSystems(context, containerNumber);
}

bool CT_DiskSetBusy(QBXAPI_CONTEXT* context, uint32_t containerNumber) {
  DiskSetInfo block;
  CT_GetContainerPartitionBlock(context, containerNumber, &block);
  return block.key.serial != 0 && block.attachState != kDsAttached;
}

void PCK_RemoveDeviceContainers(QBXAPI_CONTEXT* context, uint32_t packedId, uint32_t allowed, uint32_t variant) {
  // Each round deletes what the device still carries; a container that
  // comes back every round ends the loop after the bound.
  constexpr int kRoundsMax = 16;
  constexpr QBX_STATUS kStsContainersOnDevice = 137;
  for (int round = 0; round < kRoundsMax; ++round) {
    std::vector<uint32_t> found = CT_CollectDeviceContainers(context, packedId);
    if (found.empty()) break;
    if (allowed == 0) QbxThrow("PCK_RemoveDeviceContainers", kStsContainersOnDevice);
    for (uint32_t number : found) {
      QbxContainerId id;
      QbxMakeContainerId(*context, &id, number);
      QBX_STATUS status = QbxContainer(context->apiHandle, &id, variant != 0 ? 13 : 12, nullptr);
      if (status != QBX_STS_OK) QbxThrow("PCK_RemoveDeviceContainers", status);
    }
  }
  CT_MarkConfigChanged(context);
  QBX_STATUS status = CT_RefreshPartitionCache(context);
  if (status != QBX_STS_OK) QbxThrow("PCK_RemoveDeviceContainers", status);
}
