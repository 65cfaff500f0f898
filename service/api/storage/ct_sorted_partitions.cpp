// The sorted partition list: every partition the adapter's configuration
// knows, every partition written in its disks' partition tables, and the
// free space between them, slice by slice in sector order. A partition in
// both sources is marked "both"; two configured partitions at one place
// (a mirror being created) make the build wait and start again.
#include <algorithm>
#include <cstring>

#include "clock.h"
#include "storage/ct_storage.h"

namespace {

using namespace qbx;

constexpr uint32_t kFirstSector = 128;       // usable space of a slice starts here
constexpr uint32_t kSliceTypeDisk = 6;       // slices of this type hold partitions
constexpr uint32_t kRetryLimit = 5;          // builds started again for matching partitions
constexpr int64_t kRetryPauseMs = 200;
constexpr QBX_STATUS kStsBadPartitionRead = 39;
// Bounds on what the adapter reports: entries of its table, slices (one
// per packed device id at most) and partitions on one disk.
constexpr uint32_t kTableEntriesMax = 1024;
constexpr uint32_t kSlicesMax = 8192;
constexpr uint32_t kDiskPartitionsMax = kQbxPartitionLimit;

uint64_t endOf(const PartitionRecord& r) { return static_cast<uint64_t>(r.start) + r.sectors; }
bool isFree(const PartitionRecord& r) { return r.origin == kOriginFree || r.origin == kOriginDeadFree; }
bool isPlaced(const PartitionRecord& r) {
  return r.origin == kOriginMemory || r.origin == kOriginDisk || r.origin == kOriginBoth;
}
bool keptApart(const PartitionRecord& r) { return r.inner0 != 0 || (r.flags & kPartFlagApart) != 0; }

uint32_t checkedCount(uint32_t count, uint32_t limit) {
  if (count > limit) QbxThrow("CT_GetSortedPartitionList", kStsBadPartitionRead);
  return count;
}

// A candidate: its record (offset 40 holds the slice during the build) and
// the device id the adapter gave it.
struct Candidate {
  PartitionRecord r;
  uint32_t device;
};

class SortedBuild {
 public:
  SortedBuild(QBXAPI_CONTEXT* context, uint32_t depth) : context_(context), depth_(depth) {}

  // False when the build must start again.
  bool run() {
    uint32_t age = CT_ReadConfigAge(context_);
    adapterCandidates();
    uint32_t slices = checkedCount(CT_GetSliceCount(context_), kSlicesMax);
    hasTable_.assign(slices, false);
    for (uint32_t slice = 0; slice < slices; ++slice) diskCandidates(slice, age);
    for (uint32_t slice = 0; slice < slices; ++slice) {
      if (!walkSlice(slice)) return false;
    }
    virtualEntries();
    trimFreeSpace();
    foldPairs();
    return true;
  }

  std::vector<PartitionRecord>& result() { return result_; }

 private:
  void adapterCandidates() {
    uint32_t count = checkedCount(CT_GetPartitionCount(context_), kTableEntriesMax);
    std::vector<PartitionRecord> table(count + 1);
    CT_GetAdapterPartitions(context_, table.data(), count + 1);
    // Entry 0 is not a partition.
    for (uint32_t i = 1; i < count; ++i) {
      PartitionRecord r = table[i];
      if (r.adapterId == 0) continue;
      uint32_t device = r.deviceId;
      r.origin = r.start == 0 ? kOriginVirtual : kOriginMemory;
      r.index = i;
      r.deviceId = r.slice;
      candidates_.push_back(Candidate{r, device});
    }
  }

  void diskCandidates(uint32_t slice, uint32_t age) {
    uint8_t mbr[kCtMbrBytes];
    uint32_t signature, count;
    if (!CT_ReadMbr(context_, slice, mbr)) return;
    std::memcpy(&signature, mbr, 4);
    std::memcpy(&count, mbr + 4, 4);
    if (le32toh(signature) != kCtMbrSignature) return;
    hasTable_[slice] = true;
    count = checkedCount(le32toh(count), kDiskPartitionsMax);
    std::vector<PartitionRecord> table(count);
    if (count > 0) CT_GetSlicePartitions(context_, slice, table.data(), count);
    for (PartitionRecord r : table) {
      if (r.adapterId == 0 || r.age > age || r.sectors == 0) continue;
      r.deviceId = slice;
      r.slice = slice;
      r.origin = kOriginDisk;
      candidates_.push_back(Candidate{r, slice});
    }
  }

  void place(const PartitionRecord& c) {
    PartitionRecord r = c;
    r.deviceId = sliceDevice_;
    r.diskSet = sliceDiskSet_;
    r.ownSide = kOwnSide;
    if (!hasTable_[slice_]) r.origin = kOriginDead;
    result_.push_back(r);
  }

  void placeFree(uint64_t start, uint64_t sectors) {
    PartitionRecord r{};
    r.start = static_cast<uint32_t>(start);
    r.sectors = static_cast<uint32_t>(sectors);
    r.deviceId = sliceDevice_;
    r.slice = slice_;
    r.diskSet = sliceDiskSet_;
    r.ownSide = kOwnSide;
    r.origin = hasTable_[slice_] ? kOriginFree : kOriginDeadFree;
    result_.push_back(r);
  }

  // A second candidate at the place of the last entry: false when the
  // build must start again.
  bool meet(PartitionRecord& last, const PartitionRecord& c) {
    if (c.sectors != last.sectors) {
      QbxDebugPrint("CT_GetSortedPartitionList: Used overlap larger than space\n");
      QbxDebugPrint("CT_GetSortedPartitionList: StartingSector=%d, SectorCounts=%d and %d\n", c.start,
                    last.sectors, c.sectors);
      last.sectors = std::min(last.sectors, c.sectors);
      return true;
    }
    if (last.origin == kOriginMemory && c.origin == kOriginDisk) {
      last.origin = kOriginBoth;
    } else if (last.origin == kOriginMemory && c.origin == kOriginMemory) {
      if (depth_ < kRetryLimit) {
        QbxDebugPrint("CT_GetSortedPartitionList: WARNING: Matching in-memory partitions, probably from mirror "
                      "create.\n");
        return false;
      }
      last.origin = kOriginBoth;
    }
    return true;
  }

  // Places the slice's candidates in sector order with the free space
  // between them; false when the build must start again.
  bool walkSlice(uint32_t slice) {
    CtSliceInfo info = CT_GetSliceInfoRecord(context_, slice);
    if (info.w[5] != kSliceTypeDisk) return true;
    slice_ = slice;
    sliceDevice_ = info.w[3];
    DS_GetDeviceDiskSetInfo(context_, sliceDevice_, &sliceDiskSet_, nullptr);
    const uint64_t end = static_cast<uint64_t>(info.w[6]) + kFirstSector;
    uint64_t next = kFirstSector;
    bool placedAny = false;
    for (;;) {
      bool left = false, atNext = false, placedInPass = false;
      Candidate* least = nullptr;
      for (Candidate& cand : candidates_) {
        PartitionRecord& c = cand.r;
        if (c.origin == kOriginUsed || c.origin == kOriginVirtual || c.deviceId != slice) continue;
        left = true;
        if (c.start != next) {
          if (least == nullptr || c.start < least->r.start) least = &cand;
          continue;
        }
        atNext = true;
        bool apart = keptApart(c) || (!result_.empty() && keptApart(result_.back()));
        if (!placedInPass || apart) {
          place(c);
          placedInPass = placedAny = true;
        } else if (!meet(result_.back(), c)) {
          return false;
        }
        c.origin = kOriginUsed;
      }
      if (!left) break;
      if (!atNext) {
        if (least->r.start <= next) {
          QbxDebugPrint("CT_GetSortedPartitionList: leastStartingSector=%d, nextFreeSector=%d\n", least->r.start,
                        next);
          least->r.origin = kOriginUsed;
          continue;
        }
        if (next >= end) {
          // Nothing fits the slice any more; go on from the candidate.
          next = least->r.start;
          continue;
        }
        placeFree(next, least->r.start - next);
      }
      next += result_.back().sectors;
    }
    if (next < end && (placedAny || hasTable_[slice])) placeFree(next, end - next);
    return true;
  }

  void virtualEntries() {
    for (Candidate& cand : candidates_) {
      if (cand.r.origin != kOriginVirtual) continue;
      PartitionRecord r = cand.r;
      r.deviceId = r.kind == kPartKindPassThrough ? CT_GetSliceInfoRecord(context_, r.deviceId).w[3] : cand.device;
      r.diskSet = DiskSetInfo{};
      r.ownSide = kOwnSide;
      result_.push_back(r);
    }
  }

  // Free space that a partition overhangs starts later; covered free space
  // goes.
  void trimFreeSpace() {
    for (PartitionRecord& f : result_) {
      if (!isFree(f)) continue;
      uint64_t overhang = 0;
      for (const PartitionRecord& e : result_) {
        if (!isPlaced(e) || e.deviceId != f.deviceId || e.start > f.start || endOf(e) <= f.start) continue;
        overhang = std::max(overhang, endOf(e) - f.start);
      }
      if (overhang == 0 || overhang > f.sectors) continue;
      f.start += static_cast<uint32_t>(overhang);
      f.sectors -= static_cast<uint32_t>(overhang);
    }
    result_.erase(std::remove_if(result_.begin(), result_.end(),
                                 [](const PartitionRecord& r) { return isFree(r) && r.sectors == 0; }),
                  result_.end());
  }

  // A partition listed once from the configuration and once from its disk
  // is one entry of both.
  void foldPairs() {
    for (size_t i = 0; i < result_.size(); ++i) {
      if (result_[i].origin != kOriginMemory) continue;
      for (size_t j = 0; j < result_.size(); ++j) {
        const PartitionRecord& o = result_[j];
        if (j == i || o.origin != kOriginDisk || o.deviceId != result_[i].deviceId || o.start != result_[i].start ||
            o.container != result_[i].container || o.sectors != result_[i].sectors)
          continue;
        result_[i].origin = kOriginBoth;
        result_.erase(result_.begin() + static_cast<std::ptrdiff_t>(j));
        if (j < i) --i;
        break;
      }
    }
  }

  QBXAPI_CONTEXT* context_;
  uint32_t depth_;
  std::vector<Candidate> candidates_;
  std::vector<bool> hasTable_;
  std::vector<PartitionRecord> result_;
  uint32_t slice_ = 0;
  uint32_t sliceDevice_ = 0;
  DiskSetInfo sliceDiskSet_{};
};

}  // namespace

std::vector<PartitionRecord> CT_GetSortedPartitionList(QBXAPI_CONTEXT* context, uint32_t retryDepth) {
  SortedBuild build(context, retryDepth);
  if (build.run()) return std::move(build.result());
  clk::sleepMilliseconds(kRetryPauseMs);
  return CT_GetSortedPartitionList(context, retryDepth + 1);
}
