// The simulated adapter's container engine: containers built from
// extents, stripe and volume sets over containers, moves, destruction,
// snapshots, growth and mirrors, the background jobs they start (the
// verify of a scrub and the clears run on the clock), the failover lists of the hot spares and
// the disks pulled out of the enclosure. README.md describes the requests.
#include <algorithm>
#include <cstring>

#include "array_adapter.h"
#include "storage/container_record.h"
#include "storage/ct_packet.h"
#include "storage/partition_record.h"
#include "storage/ppi_records.h"

namespace sim {
namespace {

constexpr uint32_t kSectorBytes = 512;
// Each handler answers by overwriting p0 with one of these statuses. 3 stands for a number with no
// usable container, and some handlers also use it for a disk index out of range or a target number
// already taken.
constexpr uint32_t kCtNoContainer = 3;
constexpr uint32_t kCtExists = 2, kCtBadExtent = 4;
// Caps the extent count taken from the packet: extent i uses words 3 + 3i to 5 + 3i, so 35 extents
// read no further than word 107 of the input.
constexpr uint32_t kExtentsMax = 35;
// The container value of a spare kept for all containers; it matches the default of SimSpare.
constexpr uint32_t kGlobalSpares = 99;
constexpr uint32_t kFailoverFlag = 0x80000000u;
constexpr uint32_t kSpareOk = 82, kSpareMissing = 83, kSpareListOk = 86;
// A scrub the host asks for runs as the container's verify: description
// 105 checks only, 107 repairs what it finds.
constexpr uint32_t kVerifyJob = 105, kVerifyRepairJob = 107;
// The adapter's own verify of every disk (CT 173, 175): description 400,
// not tied to an object.
constexpr uint32_t kAdapterVerifyJob = 400;
constexpr uint32_t kCtDone = 218;
constexpr uint32_t kJobEndedLimit = 99;  // a job status at or below it: ended
// A clear of the whole container is reported as the job of a zero.
constexpr uint32_t kClearJob = 101;
constexpr uint32_t kCtCacheSet = 264;
constexpr uint32_t kFirstJobId = 1000;
constexpr uint32_t kByUid = 2;
constexpr uint32_t kWhole = 0xFFFFFFFFu;

// The inverse of kindOfContainer for kinds 1 to 5. A kind outside that range is stored as a
// volume.
const char* typeOfKind(uint32_t kind) {
  switch (kind) {
    case 1: return "volume";
    case 2: return "mirror";
    case 3: return "stripe";
    case 4: return "raid5";
    case 5: return "snapshot";
    default: return "volume";
  }
}

// Word i of a packet's input, little-endian at byte 4 * i. It checks no length, so callers bound
// their counts first.
uint32_t word(const uint8_t* in, size_t i) { return simWord(in + 4 * i); }

// What the members of a container of a kind give it.
uint64_t containerSectors(uint32_t kind, const std::vector<uint64_t>& members) {
  // min_element on an empty list would give the end iterator, which must not be dereferenced.
  if (members.empty()) return 0;
  uint64_t smallest = *std::min_element(members.begin(), members.end());
  uint64_t total = 0;
  for (uint64_t m : members) total += m;
  // For members of 100, 80 and 120 sectors a mirror gives 80, a stripe 3 * 80 = 240, RAID-5 2 * 80
  // = 160 (one member's worth goes to parity) and a volume the full 300.
  switch (kind) {
    case 2: return smallest;
    case 3: return smallest * members.size();
    case 4: return smallest * (members.size() - 1);
    default: return total;
  }
}

}  // namespace

// The type is kept as text, and scenario spellings such as "raid1" and "raid0" share a kind with
// the engine's own names. An unknown or empty type counts as a volume.
uint32_t ArrayAdapter::kindOfContainer(const SimContainer& c) const {
  const std::string& t = c.type;
  if (t == "mirror" || t == "raid1") return 2;
  if (t == "stripe" || t == "raid0") return 3;
  if (t == "raid5") return 4;
  if (t == "snapshot") return 5;
  if (t == "snapshot-source") return 6;
  if (t == "morph") return 7;
  if (t == "pass-through") return 8;
  return 1;
}

uint64_t ArrayAdapter::containerBytes(const SimContainer& c) const {
  // An explicit size wins. Zero means the size is derived from the partitions the adapter's table
  // holds, so code that changes a container's members has to adjust sizeBytes only when it is not
  // zero.
  if (c.sizeBytes != 0) return c.sizeBytes;
  uint64_t sectors = 0;
  for (const SimPartition& p : partitions_) {
    if (p.inAdapter && p.memberOfContainer() == c.number) sectors += p.sectors;
  }
  return sectors * kSectorBytes;
}

// Takes the highest end of any partition on the disk and does not fill gaps: with partitions at
// 128 (1000 sectors) and 2000 (500 sectors) the new one starts at 2500. The disk's capacity is not
// checked here. The result is not yet in the table; the caller sets kind and container and appends
// it.
SimPartition ArrayAdapter::partitionAfter(const SimDisk& disk, uint64_t sectors) const {
  uint64_t start = kSimSliceFirstSector;
  for (const SimPartition& other : partitions_) {
    if (other.onDevice && other.bus == disk.bus && other.target == disk.target && other.lun == disk.lun)
      start = std::max<uint64_t>(start, uint64_t{other.start} + other.sectors);
  }
  SimPartition p;
  p.bus = disk.bus;
  p.target = disk.target;
  p.lun = disk.lun;
  p.start = static_cast<uint32_t>(start);
  p.sectors = static_cast<uint32_t>(sectors);
  return p;
}

// container names the member while memberOf names the parent, so memberOfContainer() answers the
// parent. The sectors stay 0, so the entry adds nothing in containerBytes, and the start of 0
// keeps it out of the member groups pullDisk builds.
SimPartition ArrayAdapter::levelPartition(const SimContainer& member, uint32_t parent) const {
  SimPartition level;
  level.onDevice = false;
  level.onDisk = false;
  level.start = 0;
  level.kind = kindOfContainer(member);
  level.container = member.number;
  level.memberOf = parent;
  return level;
}

// The id is one above the highest in use and at least 1000: with jobs 1000 and 1004 the next is
// 1005. The job makes its progress later, when advanceJobs reads the clock.
uint32_t ArrayAdapter::startJob(uint32_t description, uint32_t object) {
  uint32_t id = kFirstJobId;
  for (const SimJob& j : jobs_) id = std::max(id, j.id + 1);
  SimJob job;
  job.id = id;
  job.description = description;
  job.object = object;
  job.rate = s_.jobRate;
  std::string ignored;
  addJob(job, ignored);
  return id;
}

// A container that lost its disk to pullDisk still occupies its number but is treated here like a
// missing one. Handlers that test whether a number is free use findContainer instead, so they
// still see it.
SimContainer* ArrayAdapter::reportedContainer(uint32_t number) {
  SimContainer* c = findContainer(number);
  return c != nullptr && !c->pulled ? c : nullptr;
}

// The number is passed by value on purpose: a caller may read it from the very container that the
// erase below removes.
void ArrayAdapter::destroyContainer(uint32_t number) {
  vacated_.push_back(number);
  containers_.erase(std::remove_if(containers_.begin(), containers_.end(),
                                   [&](const SimContainer& c) { return c.number == number; }),
                    containers_.end());
  // Matching by memberOfContainer() also removes the level entries of a destroyed set, while the
  // partitions of its lower containers answer their own number and stay.
  partitions_.erase(std::remove_if(partitions_.begin(), partitions_.end(),
                                   [&](const SimPartition& p) { return p.memberOfContainer() == number; }),
                    partitions_.end());
  // The lower containers of a set stay, no longer members.
  for (SimPartition& p : partitions_) {
    // The kind is tested first because 0 is a valid container number as well as the value of an
    // unset secondary.
    if (p.secondaryKind != 0 && p.secondary == number) {
      p.secondaryKind = 0;
      p.secondary = 0;
    }
  }
  // A job's object may be a packed device id instead of a container number, so jobs with a
  // description below 100 are kept even when their object has the same value.
  jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [&](const SimJob& j) { return j.object == number && j.description >= 100; }),
              jobs_.end());
  spares_.erase(std::remove_if(spares_.begin(), spares_.end(), [&](const SimSpare& s) { return s.container == number; }),
                spares_.end());
  configChanged();
  raiseEvent({kEventContainerIdentity, number});
}

// p0 to p2 carry the arguments in and the results out, with p0 ending as the CT status. True means
// the command was recognised, even when it was refused; false means neither this switch nor
// simpleContainerCommand knows the code. The input must be long enough for every word the counts
// allow.
bool ArrayAdapter::engineCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t& p2, const uint8_t* in,
                                 std::vector<uint8_t>& out) {
  switch (code) {
    case qbx::CT_CREATE_CONTAINER: {
      // p0 the number, p1 the kind, p2 the chunk in sectors; the extents
      // as {slice, start, sectors} after count, alternate and size.
      uint32_t count = std::min(word(in, 0), kExtentsMax), sizeSectors = word(in, 2);
      // findContainer also sees a container that lost a disk, so its number cannot be reused until
      // it is destroyed.
      if (findContainer(p0) != nullptr) {
        p0 = kCtExists;
        return true;
      }
      // Extents are collected aside and stored after the last one has passed, so a bad extent
      // leaves the configuration as it was.
      std::vector<SimPartition> parts;
      std::vector<uint64_t> sizes;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t slice = word(in, 3 + 3 * i);
        if (slice >= disks_.size() || word(in, 5 + 3 * i) == 0) {
          p0 = kCtBadExtent;
          return true;
        }
        SimPartition part;
        part.bus = disks_[slice].bus;
        part.target = disks_[slice].target;
        part.lun = disks_[slice].lun;
        part.start = word(in, 4 + 3 * i);
        // A nonzero size word caps each extent: with 1000, an extent of 1500 sectors is cut to
        // 1000 and one of 800 stays. Zero takes the extents whole.
        part.sectors = sizeSectors != 0 ? std::min(sizeSectors, word(in, 5 + 3 * i)) : word(in, 5 + 3 * i);
        part.kind = p1;
        part.container = p0;
        parts.push_back(part);
        sizes.push_back(part.sectors);
      }
      SimContainer c;
      c.number = p0;
      c.type = typeOfKind(p1);
      // The chunk arrives in sectors and is kept in bytes: 128 becomes 65536. Zero keeps the
      // default of the new container.
      c.chunkBytes = p2 != 0 ? p2 * kSectorBytes : c.chunkBytes;
      c.sizeBytes = containerSectors(p1, sizes) * kSectorBytes;
      containers_.push_back(c);
      for (SimPartition& part : parts) partitions_.push_back(part);
      configChanged();
      raiseEvent({kEventContainerState, c.number});
      // p0 was the container number until here, so the status may replace it only once the
      // container and its partitions are stored.
      p0 = 1;
      return true;
    }
    case qbx::CT_CREATE_STRIPE_SET:
    case qbx::CT_CREATE_VOLUME_SET: {
      uint32_t kind = code == qbx::CT_CREATE_STRIPE_SET ? 3 : 1;
      uint32_t count = std::min<uint32_t>(word(in, 0), 48);
      // A set without members is refused with the same status as a number in use.
      if (findContainer(p0) != nullptr || count == 0) {
        p0 = kCtExists;
        return true;
      }
      // This first pass checks every member and gathers sizes before anything changes; the second
      // pass can then use findContainer's result without a null test.
      std::vector<uint64_t> sizes;
      for (uint32_t i = 0; i < count; ++i) {
        const SimContainer* m = findContainer(word(in, 2 + i));
        if (m == nullptr) {
          p0 = kCtNoContainer;
          return true;
        }
        sizes.push_back(containerBytes(*m) / kSectorBytes);
      }
      SimContainer set;
      set.number = p0;
      set.type = typeOfKind(kind);
      set.chunkBytes = word(in, 1) != 0 ? word(in, 1) * kSectorBytes : set.chunkBytes;
      set.sizeBytes = containerSectors(kind, sizes) * kSectorBytes;
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t member = word(in, 2 + i);
        const SimContainer* m = findContainer(member);
        // The member's own partitions learn which set lies above them. The level entry is appended
        // after this loop, since growing partitions_ inside it would invalidate the iteration.
        for (SimPartition& part : partitions_) {
          if (part.memberOfContainer() != member) continue;
          part.secondary = p0;
          part.secondaryKind = kind;
        }
        // The member as a partition of the set, without disk space.
        SimPartition level = levelPartition(*m, p0);
        level.secondary = p0;
        level.secondaryKind = kind;
        partitions_.push_back(level);
      }
      // The set's size is stored explicitly because its level entries hold no sectors to add up.
      // Appending may move the elements of containers_, so no pointer into it may be used after
      // this.
      containers_.push_back(set);
      configChanged();
      raiseEvent({kEventContainerState, set.number});
      p0 = code == qbx::CT_CREATE_STRIPE_SET ? 322 : 7;
      return true;
    }
    case qbx::CT_MOVE_CONTAINER: {
      SimContainer* c = reportedContainer(p0);
      if (c == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      // The target number must be free even of a container that is no longer reported.
      if (findContainer(p1) != nullptr) {
        p0 = 60;
        return true;
      }
      // Copies are needed because p0 and p1 are references that also carry the answer.
      uint32_t from = p0, to = p1;
      vacated_.push_back(from);
      c->number = to;
      // A partition can name the container in three ways: as its primary, as the set it is a
      // member of, and as the set above it. One left behind would tie it to the old number.
      for (SimPartition& part : partitions_) {
        if (part.container == from) part.container = to;
        if (part.memberOf == static_cast<int64_t>(from)) part.memberOf = to;
        if (part.secondaryKind != 0 && part.secondary == from) part.secondary = to;
      }
      for (SimJob& j : jobs_) {
        if (j.description >= 100 && j.object == from) j.object = to;
      }
      for (SimContainer& other : containers_) {
        if (other.snapshotOf == from) other.snapshotOf = to;
        if (other.snapshotFrom == from) other.snapshotFrom = to;
      }
      configChanged();
      p0 = 64;
      return true;
    }
    case qbx::CT_DESTROY_CONTAINER: {
      // The search includes containers that lost a disk, so those can still be destroyed. With p2
      // equal to 2, p0 is a unique id: container 5 without an explicit one matches 0x1005.
      const SimContainer* c = nullptr;
      for (const SimContainer& k : containers_) {
        uint32_t uid = k.uniqueId != 0 ? k.uniqueId : 0x1000 + k.number;
        if (p2 == kByUid ? uid == p0 : k.number == p0) c = &k;
      }
      if (c == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      destroyContainer(c->number);
      p0 = 59;
      return true;
    }
    case qbx::CT_ZERO_PAR_ENTRY: {
      // Indexes count from 1 over the entries in the adapter's table, skipping partitions found
      // only on a disk. If the second of three partitions is disk-only, index 2 removes the third.
      // The loop must end right after the erase, which invalidates the iterator.
      uint32_t index = 1;
      for (auto it = partitions_.begin(); it != partitions_.end(); ++it) {
        if (!it->inAdapter) continue;
        if (index++ == p0) {
          partitions_.erase(it);
          configChanged();
          break;
        }
      }
      p0 = 1;
      return true;
    }
    case qbx::CT_SCRUB:
    case qbx::CT_SCRUB2:
    case qbx::CT_SCRUB_NOFIX:
    case qbx::CT_SCRUB2_NOFIX:
      if (reportedContainer(p0) == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      // The two NOFIX codes start the checking job, the other two the repairing one. The answer
      // comes at once while the job runs on.
      startJob(code == qbx::CT_SCRUB || code == qbx::CT_SCRUB2 ? kVerifyRepairJob : kVerifyJob, p0);
      p0 = 163;
      return true;
    case qbx::CT_SET_COMMAND_173:
    case qbx::CT_QUERY_COMMAND_175: {
      // A suspended job (101) lies above the ended limit of 99 and so counts as running. A second
      // start then adds no job but is answered as done.
      bool running = std::any_of(jobs_.begin(), jobs_.end(), [](const SimJob& j) {
        return j.description == kAdapterVerifyJob && j.status > kJobEndedLimit;
      });
      if (code == qbx::CT_SET_COMMAND_173 && p0 != 0 && !running) startJob(kAdapterVerifyJob, 0);
      if (code == qbx::CT_QUERY_COMMAND_175) p1 = running ? 1 : 0;
      p0 = kCtDone;
      return true;
    }
    case qbx::CT_ZERO_CONTAINER_SPACE:
      if (reportedContainer(p0) == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      // Only a clear of the whole container starts a job; any other value of p1 is just answered
      // with 153.
      if (p1 == kWhole) startJob(kClearJob, p0);
      p0 = p1 == kWhole ? 159 : 153;
      return true;
    case qbx::CT_ASSIGN_FAILOVER:
    case qbx::CT_CLEAR_FAILOVER:
    case qbx::CT_CLEAR_FAILOVER2: {
      bool second = code == qbx::CT_CLEAR_FAILOVER2;
      // The slice is an index into disks_. The second clear form names only a disk, in p0, while
      // the other two commands take the container in p0 and the disk in p1.
      uint32_t slice = second ? p0 : p1, container = second ? kGlobalSpares : p0;
      if (slice >= disks_.size()) {
        p0 = kSpareMissing;
        return true;
      }
      uint32_t id = simPackedId(disks_[slice].bus, disks_[slice].target, disks_[slice].lun);
      // The second clear form takes the disk's first spare entry whatever container it is kept
      // for; the others need both disk and container to match.
      auto it = std::find_if(spares_.begin(), spares_.end(), [&](const SimSpare& s) {
        return s.device == id && (second || s.container == container);
      });
      if (code == qbx::CT_ASSIGN_FAILOVER) {
        // Assigning the same pair again adds no duplicate but still succeeds and raises the event.
        if (it == spares_.end()) spares_.push_back(SimSpare{id, container});
        p0 = kSpareOk;
      } else {
        // The status is taken before the erase, after which the iterator can no longer be
        // compared.
        p0 = it != spares_.end() ? kSpareOk : kSpareMissing;
        if (it != spares_.end()) spares_.erase(it);
      }
      // The list changed: a container's, or the global one (named by 0).
      if (p0 == kSpareOk) raiseEvent({kEventSpareList, container == kGlobalSpares ? 0 : container});
      return true;
    }
    case qbx::CT_GET_FAILOVER_DATA: {
      // A container's list holds its own spares and, flagged, the global
      // ones; the global list holds the global ones, flagged.
      out.assign(260, 0);
      uint32_t count = 0;
      for (const SimSpare& s : spares_) {
        uint32_t slice;
        // A spare whose disk is gone is left out of the list. The slice is set only when the disk
        // is found, so this test must come before its use.
        if (diskOfId(s.device, &slice) == nullptr || count >= 64) continue;
        bool global = s.container == kGlobalSpares;
        if (!global && s.container != p0) continue;
        // A global spare on disk index 2 is written as 0x80000002, one of the container's own as
        // 2.
        simPutWord(out.data() + 4 + 4 * count++, global ? slice | kFailoverFlag : slice);
      }
      simPutWord(out.data(), count);
      p0 = kSpareListOk;
      return true;
    }
    case qbx::CT_VOLUME_ADD: {
      SimContainer* c = reportedContainer(p0);
      if (c == nullptr || p1 >= disks_.size()) {
        p0 = kCtNoContainer;
        return true;
      }
      SimPartition part = partitionAfter(disks_[p1], p2);
      part.kind = kindOfContainer(*c);
      part.container = c->number;
      partitions_.push_back(part);
      // With a size of 0 the new partition is counted by containerBytes anyway; adding here would
      // turn the size into an explicit one covering just the added part.
      if (c->sizeBytes != 0) c->sizeBytes += uint64_t{p2} * kSectorBytes;
      configChanged();
      p0 = 7;
      return true;
    }
    case qbx::CT_VOLUME_ADD2: {
      SimContainer* c = reportedContainer(p0);
      SimContainer* added = reportedContainer(p1);
      if (c == nullptr || added == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      // The added container keeps its own entry and partitions. Its level partition has no
      // sectors, so its size has to go into an explicit total separately.
      uint64_t bytes = containerBytes(*added);
      partitions_.push_back(levelPartition(*added, p0));
      if (c->sizeBytes != 0) c->sizeBytes += bytes;
      configChanged();
      p0 = 7;
      return true;
    }
    case qbx::CT_GEN_MIRROR: {
      SimContainer* c = reportedContainer(p0);
      if (c == nullptr || p1 >= disks_.size()) {
        p0 = kCtNoContainer;
        return true;
      }
      // The size is read before the copy is added. A container of 2000 sectors sized from its
      // partitions would otherwise come out as 4000, which is also why the size is made explicit
      // below.
      uint64_t sectors = containerBytes(*c) / kSectorBytes;
      SimPartition part = partitionAfter(disks_[p1], sectors);
      part.kind = 2;
      part.container = c->number;
      for (SimPartition& other : partitions_) {
        if (other.memberOfContainer() == c->number) other.kind = 2;
      }
      c->sizeBytes = sectors * kSectorBytes;
      c->type = "mirror";
      partitions_.push_back(part);
      configChanged();
      p0 = 37;
      return true;
    }
    case qbx::CT_MAKE_SNAPSHOT: {
      // {source, backing, the backing's new number, chunk, without copy}:
      // the snapshot takes the backing container's old number.
      uint32_t source = word(in, 0), backing = word(in, 1), moved = word(in, 2);
      // The backing container must already have moved. With source 1, backing 2 and new number 3,
      // containers 1 and 3 must be reported and 2 must be free; the snapshot then becomes 2.
      if (reportedContainer(source) == nullptr || reportedContainer(moved) == nullptr || findContainer(backing) != nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      SimContainer snap;
      snap.number = backing;
      snap.type = "snapshot";
      snap.snapshotOf = source;
      snap.snapshotFrom = moved;
      snap.sizeBytes = containerBytes(*findContainer(source));
      snap.chunkBytes = word(in, 3) * kSectorBytes;
      containers_.push_back(snap);
      // The snapshot has no member partitions, so it needs a diskless one to appear in the
      // partition table.
      ensureVirtualPartition(snap);
      configChanged();
      p0 = 232;
      return true;
    }
    case qbx::CT_REMOVE_SNAPSHOT: {
      SimContainer* c = reportedContainer(p0);
      if (c == nullptr || c->type != "snapshot") {
        p0 = kCtNoContainer;
        return true;
      }
      destroyContainer(p0);
      p0 = 234;
      return true;
    }
    case qbx::CT_CACHE_SET: {
      // {number, write cache on (bit 0), option bits}: the container is
      // listed among those with a cache while its write cache is on.
      SimContainer* c = reportedContainer(word(in, 0));
      if (c == nullptr) {
        p0 = kCtNoContainer;
        return true;
      }
      // The container is named by the first payload word here, not by p0, which only takes the
      // answer.
      c->cached = (word(in, 1) & 1) != 0;
      p0 = kCtCacheSet;
      return true;
    }
    case qbx::CT_SET_DEAD: {
      deadMarks_.push_back(p0);
      // The same numbering as for CT_ZERO_PAR_ENTRY. The test order matters: the index advances
      // only on entries in the adapter's table.
      uint32_t index = 1;
      for (SimPartition& part : partitions_) {
        if (part.inAdapter && index++ == p0) part.flags |= qbx::kPartFlagFailed;
      }
      configChanged();
      p0 = 1;
      return true;
    }
    default:
      return simpleContainerCommand(code, p0, p1, p2, out);
  }
}

// Commands that change one container's state, or nothing at all here,
// and answer their CT status.
bool ArrayAdapter::simpleContainerCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t&,
                                          std::vector<uint8_t>&) {
  // Pairs a command with the status it answers on success.
  struct Answer {
    uint32_t code;
    uint32_t ok;
  };
  static const Answer kAnswers[] = {
      {qbx::CT_LOCK_CONTAINER, 11},  {qbx::CT_UNLOCK_CONTAINER, 13}, {qbx::CT_MAKE_READ_ONLY, 141},
      {qbx::CT_MAKE_READ_WRITE, 141}, {qbx::CT_PROMOTE, 186},         {qbx::CT_ADD_LEVEL, 216},
      {qbx::CT_RESTART_MORPH, 253},   {qbx::CT_ENABLE_RAID5, 287},    {qbx::CT_MIRROR_DELAY, 0},
      {qbx::CT_UNMIRROR, 89},         {qbx::CT_READ_USER_FLAGS, 237},
      {qbx::CT_WRITE_USER_FLAGS, 236}, {qbx::CT_GEN_MIRROR2, 37},   {qbx::CT_LOCK_DRAINIO, 308},
      {qbx::CT_CONTAINER_OFFLINE, 309},
  };
  for (const Answer& a : kAnswers) {
    if (a.code != code) continue;
    // CT_GEN_MIRROR2 is the one entry whose p0 is not looked up as a container. Its c stays null,
    // so code below may use c only for the other commands.
    bool named = code != qbx::CT_GEN_MIRROR2;
    SimContainer* c = named ? reportedContainer(p0) : nullptr;
    if (named && c == nullptr) {
      p0 = kCtNoContainer;
      return true;
    }
    if (code == qbx::CT_READ_USER_FLAGS) p1 = c->userFlags;
    // Only the low 16 bits are kept: 0x12345 is stored as 0x2345.
    if (code == qbx::CT_WRITE_USER_FLAGS) c->userFlags = p1 & 0xFFFF;
    // Clears the failed mark that CT_SET_DEAD sets, on every member partition of the container.
    if (code == qbx::CT_ENABLE_RAID5) {
      for (SimPartition& part : partitions_) {
        if (part.memberOfContainer() == p0) part.flags &= ~qbx::kPartFlagFailed;
      }
    }
    if (code == qbx::CT_PROMOTE || code == qbx::CT_ADD_LEVEL || code == qbx::CT_ENABLE_RAID5) configChanged();
    p0 = a.ok;
    return true;
  }
  if (code == qbx::CT_SET_CACHE_SIZE) {
    p0 = 218;
    return true;
  }
  // The automatic-rebuild setting: p0 the value in, p1 the value out.
  if (code == qbx::CT_SET_FAILOVER_OPTION || code == qbx::CT_GET_FAILOVER_OPTION) {
    if (code == qbx::CT_SET_FAILOVER_OPTION) failoverOption_ = p0;
    // Both commands answer the current value, so a set returns what was just stored. The store
    // must come before p0 takes the status.
    p1 = failoverOption_;
    p0 = 218;
    return true;
  }
  return false;
}

// Lists each container once, in partition order. It has to run before takePartitionsOffDisk, which
// clears the onDevice flag it looks for.
std::vector<uint32_t> ArrayAdapter::containersOnDisk(uint32_t packedId) const {
  std::vector<uint32_t> touched;
  for (const SimPartition& p : partitions_) {
    if (p.onDevice && simPackedId(p.bus, p.target, p.lun) == packedId &&
        std::find(touched.begin(), touched.end(), p.container) == touched.end())
      touched.push_back(p.container);
  }
  return touched;
}

// The entries stay in place with their sectors and inAdapter flag, so the table's indexes and the
// sizes derived from it do not change.
void ArrayAdapter::takePartitionsOffDisk(uint32_t packedId) {
  for (SimPartition& p : partitions_) {
    if (!p.onDevice || simPackedId(p.bus, p.target, p.lun) != packedId) continue;
    p.onDevice = false;
    p.onDisk = false;
    p.start = 0;
  }
}

// The pointer leads into disks_ and is invalid once that vector changes. The error text is set
// only when nothing matches.
SimDisk* ArrayAdapter::diskAt(uint32_t bus, uint32_t target, uint32_t lun, std::string& error) {
  for (SimDisk& d : disks_) {
    if (d.bus == bus && d.target == target && d.lun == lun) return &d;
  }
  error = "no disk at that address";
  return nullptr;
}

bool ArrayAdapter::pullDisk(uint32_t bus, uint32_t target, uint32_t lun, std::string& error) {
  SimDisk* disk = diskAt(bus, target, lun, error);
  if (disk == nullptr) return false;
  uint32_t id = simPackedId(bus, target, lun);
  // The disk pointer is dead after this, so the id was formed from the address. Every later disk
  // moves down by one slice index.
  disks_.erase(disks_.begin() + (disk - disks_.data()));
  // The configuration still expects the disk: the table of expected disks
  // says so, a group for each container with a member on it (the group's
  // first entry names the container, then one entry per member).
  bool spare = std::any_of(spares_.begin(), spares_.end(), [&](const SimSpare& s) { return s.device == id; });
  const std::vector<uint32_t> touched = containersOnDisk(id);
  for (uint32_t number : touched) {
    SimContainer* c = findContainer(number);
    if (c == nullptr) continue;
    uint32_t uid = c->uniqueId != 0 ? c->uniqueId : 0x1000 + c->number;
    std::vector<const SimPartition*> members;
    for (const SimPartition& p : partitions_) {
      // A start of 0 marks entries without disk space, which are not expected disks.
      if (p.inAdapter && p.memberOfContainer() == number && p.start != 0) members.push_back(&p);
    }
    SimPpiEntry head;
    head.first = uid;
    head.second = number;
    head.device = 0xFFFF;
    // The head counts itself: a container with two members has a head with group 3 and two entries
    // after it, of which those on the pulled disk are missing.
    head.group = static_cast<uint32_t>(members.size() + 1);
    head.missing = false;
    ppi_.push_back(head);
    for (const SimPartition* p : members) {
      SimPpiEntry e;
      e.first = uid;
      e.second = number;
      e.device = p->onDevice ? simPackedId(p->bus, p->target, p->lun) : 0xFFFF;
      e.missing = e.device == id;
      ppi_.push_back(e);
    }
    // The adapter no longer reports a container that lost a disk.
    c->pulled = true;
  }
  // A disk no container used gets a single missing entry, marked as a hot spare if it was one. Its
  // entry in spares_ is kept.
  if (touched.empty()) {
    SimPpiEntry e;
    e.device = id;
    e.kind = spare ? qbx::kPpiKindHotSpare : 1;
    ppi_.push_back(e);
  }
  // This must follow the table above: it sets the start to 0, so the lost member would be skipped
  // there and never listed as missing.
  takePartitionsOffDisk(id);
  ++s_.ppiAge;
  configChanged();
  // The adapter says so: the device went, and each container it held is
  // no longer the one the host knew.
  raiseEvent({kEventDevice, id});
  for (uint32_t number : touched) raiseEvent({kEventContainerIdentity, number});
  return true;
}

bool ArrayAdapter::failDisk(uint32_t bus, uint32_t target, uint32_t lun, std::string& error) {
  SimDisk* disk = diskAt(bus, target, lun, error);
  if (disk == nullptr) return false;
  const uint32_t id = simPackedId(bus, target, lun);
  // Unlike a pulled disk it stays in disks_, so slice indexes hold and the table of expected disks
  // is not touched. Failing it again finds no partitions left on it and raises just the device
  // event.
  disk->silent = true;
  // Its containers go on without it: each still reported, the member the
  // disk held without its disk.
  const std::vector<uint32_t> touched = containersOnDisk(id);
  takePartitionsOffDisk(id);
  configChanged();
  raiseEvent({kEventDevice, id});
  for (uint32_t number : touched) raiseEvent({kEventContainer, number, kContainerMembersChanged});
  return true;
}

}  // namespace sim
