// The firmware side of a simulated array adapter: container commands, SCSI
// pass-through requests, AIF requests for jobs and API reports, the jobs
// themselves on the simulation's clock, and the container disks the driver
// shows to the host. README.md describes what each request answers.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "array_adapter.h"
#include "clock.h"
#include "os/container_disk_records.h"
#include "os/driver_records.h"
#include "storage/ct_packet.h"

namespace sim {
namespace {

using qbx::QbxFib;

constexpr uint32_t kAifEvent = 1;
constexpr uint32_t kAifJobProgress = 2;
constexpr uint32_t kAifApiReport = 3;
constexpr uint32_t kAifDataOffset = 40;     // FIB byte of an AIF's data
constexpr uint32_t kJobEntryBytes = 36;
// The short entry is the first four words of the full one, so it carries id, description and
// object but no status or progress.
constexpr uint32_t kShortJobEntryBytes = 16;
constexpr uint32_t kReportBytes = 60;
constexpr uint32_t kContinueData = 83;
constexpr uint32_t kStopData = 84;

// Event types the adapter raises by itself.
constexpr uint32_t kEventConfigChanged = 3;
constexpr uint32_t kEventPaused = 9;
constexpr uint32_t kEventResumed = 10;

// Job status codes.
constexpr uint32_t kJobRunning = 102;
constexpr uint32_t kJobSuspended = 101;
constexpr uint32_t kJobFinished = 1;
constexpr uint32_t kJobTerminated = 3;
// A status at or below this counts as ended: 1 and 3 do, 101 and 102 do not. A new status code has
// to fall on the right side of it.
constexpr uint32_t kJobEndedLimit = 99;

// Reply kinds of job requests.
constexpr uint32_t kKindOk = 1, kKindNoJob = 4, kKindFinished = 5, kKindSuspended = 6, kKindRunning = 7;

// The parameter lists: names and default values.
struct SimParam {
  const char* name;
  uint32_t value;
};
const SimParam kCommonParams[] = {
    {"Rebuild Rate", 50},
    {"Cache Flush Delay", 5},
    {"Consistency Check Interval In Hours For Every Redundant Container Of This Adapter And Of Its Partners In "
     "The Cluster Set",
     24},
};
const SimParam kPlatformParams[] = {{"Alarm Volume", 3}};
constexpr uint32_t kPlatformBit = 0x80;

// The platform bit picks the list and the remaining bits the position in it: 0x80 is the first
// platform parameter, and 0x81 lies past the end and gives null.
const SimParam* paramOf(uint32_t index) {
  if ((index & kPlatformBit) != 0) {
    uint32_t i = index & ~kPlatformBit;
    return i < sizeof kPlatformParams / sizeof kPlatformParams[0] ? &kPlatformParams[i] : nullptr;
  }
  return index < sizeof kCommonParams / sizeof kCommonParams[0] ? &kCommonParams[index] : nullptr;
}

uint32_t packedIdOf(const SimDisk& d) { return simPackedId(d.bus, d.target, d.lun); }

// The description decides what a job's object is: a container number from 100 on, a packed disk id
// below.
bool isContainerJob(uint32_t description) { return description >= 100; }

void putWord(uint8_t* at, uint32_t value) { simPutWord(at, value); }

// Writes the first bytes / 4 words, so bytes must not exceed the 36 of the full entry.
void jobEntry(const SimJob& j, uint8_t* out, size_t bytes) {
  const uint32_t words[9] = {j.id, j.description, j.object, 0, j.status, j.total, j.done, 0, 0};
  for (size_t i = 0; i < bytes / 4; ++i) putWord(out + 4 * i, words[i]);
}

// An AIF as the adapter builds it: {command, 0, data}; the size counts the
// header.
QbxFib aif(uint32_t command, const void* data, size_t bytes) {
  QbxFib f;
  // The size covers the 40 bytes before the data too, so a 36-byte job entry makes an AIF of 76
  // bytes. The data must fit in what the FIB has left after byte 40.
  qbx::fibPrepare(f, qbx::kFibTransferStateHost, qbx::AifRequest, static_cast<uint16_t>(kAifDataOffset + bytes));
  qbx::fibSetWord(f, 0, command);
  std::memcpy(reinterpret_cast<uint8_t*>(&f) + kAifDataOffset, data, bytes);
  return f;
}

}  // namespace

// ---- jobs ----

bool ArrayAdapter::jobFromTokens(const std::vector<Token>& tokens, size_t first, SimJob& job, std::string& error) {
  // The id is the one token without a key and must come first. Attributes are written into job as
  // they are read, so a refusal later in the line leaves the earlier ones set.
  if (first >= tokens.size() || !tokens[first].key.empty()) {
    error = "a job is named by its id";
    return false;
  }
  uint64_t id;
  if (!parseNumber(tokens[first].value, id) || id == 0 || id > UINT32_MAX) {
    error = "a job id is a number above 0";
    return false;
  }
  job.id = static_cast<uint32_t>(id);
  for (size_t i = first + 1; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    bool* flag = t.key == "stoppable" ? &job.stoppable : t.key == "announce" ? &job.announce : nullptr;
    if (flag != nullptr) {
      if (!parseFlag(t.value, *flag)) {
        error = t.key + " is yes or no";
        return false;
      }
      continue;
    }
    uint64_t n = 0;
    uint32_t* field = t.key == "description" ? &job.description
                      : t.key == "object"    ? &job.object
                      : t.key == "total"     ? &job.total
                      : t.key == "done"      ? &job.done
                      : t.key == "rate"      ? &job.rate
                      : t.key == "step"      ? &job.step
                      : t.key == "status"    ? &job.status
                                             : nullptr;
    if (field == nullptr) {
      error = "a job has no attribute '" + (t.key.empty() ? t.value : t.key) + "'";
      return false;
    }
    if (!parseNumber(t.value, n) || n > UINT32_MAX) {
      error = "'" + t.value + "' is not a 32-bit number";
      return false;
    }
    *field = static_cast<uint32_t>(n);
  }
  if (job.step == 0) job.step = 1;
  // Work done before the job was defined is not reported: with done 500 and step 100 the first
  // progress AIF is due at 600.
  job.reported = job.done;
  return true;
}

bool ArrayAdapter::addJob(const SimJob& job, std::string& error) {
  // An ended job that is still in jobs_ keeps its id taken.
  if (findJob(job.id) != nullptr) {
    error = "job " + std::to_string(job.id) + " exists already";
    return false;
  }
  jobs_.push_back(job);
  // The clock of the job starts here, so that the first advance counts only time since it was
  // added.
  jobs_.back().lastMs = clk::monotonicMilliseconds();
  if (job.announce) raiseJobProgress(jobs_.back());
  return true;
}

// The pointer leads into jobs_ and is lost when a job is added.
SimJob* ArrayAdapter::findJob(uint32_t id) {
  for (SimJob& j : jobs_) {
    if (j.id == id) return &j;
  }
  return nullptr;
}

void ArrayAdapter::raiseJobProgress(const SimJob& job) {
  uint8_t entry[kJobEntryBytes];
  jobEntry(job, entry, sizeof entry);
  raiseAif(aif(kAifJobProgress, entry, sizeof entry));
}

bool ArrayAdapter::finishJob(uint32_t id, std::string& error) {
  SimJob* j = findJob(id);
  // A suspended job can be finished too, since its status lies above the limit.
  if (j == nullptr || j->status <= kJobEndedLimit) {
    error = "no running job " + std::to_string(id);
    return false;
  }
  j->done = j->total;
  j->status = kJobFinished;
  raiseJobProgress(*j);
  return true;
}

void ArrayAdapter::advanceJobs() {
  int64_t now = clk::monotonicMilliseconds();
  for (SimJob& j : jobs_) {
    // A negative lastMs means the job has not been timed yet, so this pass only sets its starting
    // point.
    int64_t elapsed = j.lastMs < 0 ? 0 : now - j.lastMs;
    // The stamp moves on for jobs that do not run as well. Otherwise the time a job spent
    // suspended would count as work once it resumes.
    j.lastMs = now;
    if (j.status != kJobRunning || elapsed <= 0) continue;
    // Work comes in whole units; the part of one that requests close
    // together leave counts on, so that they slow no job down.
    j.partialWork += static_cast<uint64_t>(j.rate) * static_cast<uint64_t>(elapsed);
    // The rate is units per second and partialWork holds thousandths of a unit. At rate 3, 500 ms
    // give 1500, which is one unit with 500 kept; the next 500 ms make 2000 and give two more.
    const uint64_t work = j.partialWork / 1000;
    j.partialWork %= 1000;
    if (work == 0) continue;
    // The sum is taken in 64 bits so that it cannot wrap before it is capped at the total.
    uint64_t done = j.done + work;
    j.done = done >= j.total ? j.total : static_cast<uint32_t>(done);
    if (j.done >= j.total) {
      j.status = kJobFinished;
      raiseJobProgress(j);
    } else if (j.done >= j.reported + j.step) {
      // A large jump raises one AIF, not one for each step passed: with step 10, going from 0 to
      // 35 reports once, and the next report is due at 45.
      j.reported = j.done;
      raiseJobProgress(j);
    }
  }
}

// ---- containers and disks ----

SimContainer* ArrayAdapter::findContainer(uint32_t number) {
  for (SimContainer& c : containers_) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

bool ArrayAdapter::addContainer(const SimContainer& container, std::string& error) {
  if (findContainer(container.number) != nullptr) {
    error = "container " + std::to_string(container.number) + " exists already";
    return false;
  }
  // Every member is checked before anything is stored, so a refused container leaves no trace.
  for (const SimDisk& m : container.members) {
    if (diskOfId(packedIdOf(m), nullptr) == nullptr) {
      error = "container " + std::to_string(container.number) + " names a member without a disk";
      return false;
    }
  }
  containers_.push_back(container);
  buildContainerPartitions(container);
  // While configuring_ is set the virtual partition is left out; the container's other partitions
  // are built either way.
  if (!configuring_) ensureVirtualPartition(container);
  configChanged();
  return true;
}

bool ArrayAdapter::removeContainer(uint32_t number, std::string& error) {
  for (auto it = containers_.begin(); it != containers_.end(); ++it) {
    if (it->number == number) {
      // The erase ends the use of the iterator, which is why the function returns from inside the
      // loop.
      containers_.erase(it);
      partitions_.erase(std::remove_if(partitions_.begin(), partitions_.end(),
                                       [&](const SimPartition& p) { return p.memberOfContainer() == number; }),
                        partitions_.end());
      configChanged();
      raiseEvent({kEventContainerIdentity, number});
      return true;
    }
  }
  error = "no container " + std::to_string(number);
  return false;
}

// Call this after the change is in place, since the event tells its receiver to look at the
// configuration again.
void ArrayAdapter::configChanged() {
  ++s_.configAge;
  raiseEvent({kEventConfigChanged});
}

bool ArrayAdapter::setContainer(uint32_t number, const std::vector<Token>& tokens, size_t first, std::string& error) {
  SimContainer* c = findContainer(number);
  if (c == nullptr) {
    error = "no container " + std::to_string(number);
    return false;
  }
  for (size_t i = first; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    bool* flag = t.key == "locked" ? &c->locked : t.key == "deleted" ? &c->deleted : t.key == "unmapped" ? &c->unmapped : nullptr;
    // Flags take effect one by one, so those before a bad token stay changed.
    if (flag == nullptr || !parseFlag(t.value, *flag)) {
      error = "set-container takes locked=, deleted= and unmapped= with yes or no";
      return false;
    }
  }
  return true;
}

// The slice is the disk's position in disks_. It is left untouched when no disk matches, which
// CT_GET_SLICE_FROM_DEVT relies on for its not-found value.
const SimDisk* ArrayAdapter::diskOfId(uint32_t packedId, uint32_t* slice) const {
  for (size_t i = 0; i < disks_.size(); ++i) {
    if (packedIdOf(disks_[i]) == packedId) {
      if (slice != nullptr) *slice = static_cast<uint32_t>(i);
      return &disks_[i];
    }
  }
  return nullptr;
}

uint32_t ArrayAdapter::readsOf(uint32_t packedId) const {
  auto it = reads_.find(packedId);
  return it == reads_.end() ? 0 : it->second;
}

size_t ArrayAdapter::raiseEvent(const std::vector<uint32_t>& words) {
  // An event fills the FIB to its end whatever the number of words: unused ones are zero, and
  // words that do not fit are dropped.
  uint8_t data[qbx::kFibBytes - kAifDataOffset] = {};
  size_t n = words.size() < sizeof data / 4 ? words.size() : sizeof data / 4;
  for (size_t i = 0; i < n; ++i) putWord(data + 4 * i, words[i]);
  return raiseAif(aif(kAifEvent, data, sizeof data));
}

int ArrayAdapter::queryDisk(void* arg) {
  if (arg == nullptr) return -EFAULT;
  auto* q = static_cast<qbx::QbxQueryDisk*>(arg);
  uint32_t number = le32toh(q->container);
  const SimContainer* c = findContainer(number);
  bool vacated = std::find(vacated_.begin(), vacated_.end(), number) != vacated_.end();
  if (c == nullptr && !vacated) return 0;  // the fields stay as sent: not valid
  q->bus = 0;
  // The host sees each container as a disk on bus 0 whose target is the container number.
  q->target = static_cast<int32_t>(htole32(number));
  q->lun = 0;
  q->instance = static_cast<int32_t>(htole32(static_cast<uint32_t>(s_.scsiHost)));
  q->valid = htole32(1);
  // The disk of a number a container has left stays until it is deleted;
  // it counts as deleted for the host.
  q->locked = htole32(c != nullptr && c->locked ? 1 : 0);
  q->deleted = htole32(c == nullptr || c->deleted ? 1 : 0);
  q->unmapped = htole32(c != nullptr && c->unmapped ? 1 : 0);
  std::memset(q->deviceName, 0, sizeof q->deviceName);
  // The letter repeats after 26 containers: number 1 and number 27 both give sdb.
  std::string name = "sd" + std::string(1, static_cast<char>('a' + number % 26));
  std::memcpy(q->deviceName, name.data(), name.size());
  return 0;
}

int ArrayAdapter::rawSrb(void* arg, void* data) {
  if (arg == nullptr) return -EFAULT;
  auto* srb = static_cast<qbx::QbxRawSrb*>(arg);
  bool moves = le32toh(srb->segmentCount) != 0;
  // A buffer is needed only when the request has segments; a command that moves no data may pass
  // null.
  if (moves && data == nullptr) return -EFAULT;
  bool present = false;
  for (const SimDisk& d : disks_) {
    present = present || (d.bus == le32toh(srb->bus) && d.target == le32toh(srb->target) && d.lun == le32toh(srb->lun));
  }
  srb->firmwareStatus = 0;
  // A missing disk answers selection time-out (request status 2) with
  // 18 bytes of sense; a present one moves all its data.
  srb->requestStatus = htole32(present ? 0 : 2);
  srb->transferred = htole32(present && moves ? le32toh(srb->dataBytes) : 0);
  srb->senseCount = htole32(present ? 0 : 18);
  if (!present) srb->sense[0] = 0x70;
  // Only a read fills the buffer, with a fixed pattern. Data sent to the disk is counted as
  // transferred but stored nowhere.
  if (present && moves && (le32toh(srb->flags) & qbx::kRawSrbFromDevice) != 0) {
    std::memset(data, 0xA5, le32toh(srb->dataBytes));
  }
  return 0;
}

int ArrayAdapter::deleteDisk(void* arg) {
  if (arg == nullptr) return -EFAULT;
  auto* d = static_cast<qbx::QbxDeleteDisk*>(arg);
  // The driver still has a disk for a number a container has left (moved
  // away or destroyed); any other number has none.
  uint32_t number = le32toh(d->container);
  SimContainer* c = findContainer(number);
  if (c != nullptr) {
    // The container itself stays; only its host disk is marked, and queryDisk reports it as
    // deleted from then on.
    c->deleted = true;
    return 0;
  }
  return std::find(vacated_.begin(), vacated_.end(), number) != vacated_.end() ? 0 : -ENOENT;
}

// ---- container commands ----

int ArrayAdapter::containerCommand(QbxFib& fib) {
  qbx::CtPacket p;
  std::memcpy(&p, fib.payload, sizeof p);
  uint32_t code = le32toh(p.code);
  // These three serve as the request's parameters and then as the reply's, so a case must use a
  // parameter before it overwrites it. One that no case touches returns as it was sent.
  uint32_t p0 = le32toh(p.param[0]), p1 = le32toh(p.param[1]), p2 = le32toh(p.param[2]);
  std::vector<uint8_t> out;
  uint32_t in0 = 0, in1 = 0;
  std::memcpy(&in0, p.data, 4);
  std::memcpy(&in1, p.data + 4, 4);
  in0 = le32toh(in0);
  in1 = le32toh(in1);
  bool known = le32toh(p.commandClass) == qbx::VM_ContainerConfig;
  uint32_t outputSize = le32toh(p.outputSize);
  auto setOut = [&](const void* bytes, size_t n) { out.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n); };
  SimCtFault fault;
  // Continue and stop packets take no faults, so a long reply forced by a fault can still be
  // fetched.
  bool faulted = known && code != kContinueData && code != kStopData && ctFault(code, fault);
  if (faulted && fault.overrideStatus) {
    // The command is answered with the given CT status and does nothing.
    p0 = fault.status;
  } else if (known && storageCommand(code, p0, p1, p2, p.data, outputSize, out)) {
    // Answered by the storage model.
  } else if (known) {
    // Reached only by codes that neither a status fault nor the storage model has answered. The
    // default case clears known, which turns the reply into a refusal below.
    switch (code) {
      case kContinueData: {
        // The reply that opens a transfer carries no data, so chunk 0 is the start of the output.
        // An outdated transfer id or a chunk past the end is answered with 2, and the last chunk
        // may be shorter.
        size_t at = static_cast<size_t>(le32toh(p.chunkIndex)) * qbx::kCtDataBytes;
        if (le32toh(p.continuationId) != transferId_ || at >= transfer_.size()) {
          p0 = 2;
          break;
        }
        setOut(transfer_.data() + at, std::min<size_t>(transfer_.size() - at, qbx::kCtDataBytes));
        p0 = 1;
        break;
      }
      case kStopData:
        // The transfer id stays, but with the data gone every later continuation fails the bounds
        // check.
        transfer_.clear();
        p0 = 198;
        break;
      case qbx::CT_CID_TO_32BITS_UID: {
        const SimContainer* c = findContainer(p0);
        if (c == nullptr) {
          p0 = 3;
        } else {
          // A container without an id of its own gets one from its number: container 5 answers
          // 0x1005.
          p1 = c->uniqueId != 0 ? c->uniqueId : 0x1000 + c->number;
          p0 = 1;
        }
        break;
      }
      case qbx::CT_PAUSE_IO:
        // The event marks the change to paused, so a repeated pause raises none and is still
        // answered 173.
        if (!s_.paused) raiseEvent({kEventPaused});
        s_.paused = true;
        p0 = 173;
        break;
      case qbx::CT_RELEASE_IO:
        // With resumeNever set the command is answered as usual but the adapter stays paused and
        // no event is raised.
        if (s_.paused && !s_.resumeNever) {
          s_.paused = false;
          raiseEvent({kEventResumed});
        }
        p0 = 174;
        break;
      case qbx::CT_GET: {
        const SimParam* param = paramOf(p0);
        p1 = param != nullptr ? param->value : 0;
        // A stored slot overrides the table's default. The search needs the index in p0, so the
        // status goes there only afterwards.
        for (const SimNvSlot& slot : nvSlots_) {
          if (slot.index == p0) p1 = slot.value;
        }
        p0 = param != nullptr ? 1 : 2;
        break;
      }
      case qbx::CT_GET_PARAM: {
        const SimParam* param = paramOf(p0);
        if (param != nullptr) {
          // Parameter 1 picks the form of the text: 0 puts the prefix before the name, other
          // values give the bare name. The cut to one byte below the data size leaves room for a
          // closing zero.
          std::string text = p1 == 0 ? std::string("Adapter parameter: ") + param->name : param->name;
          setOut(text.data(), std::min<size_t>(text.size(), qbx::kCtDataBytes - 1));
        }
        p0 = param != nullptr ? 1 : 2;
        break;
      }
      case qbx::CT_COMMON_PARAM_SIZE: p0 = sizeof kCommonParams / sizeof kCommonParams[0]; break;
      case qbx::CT_PLATFORM_PARAM_SIZE: p0 = sizeof kPlatformParams / sizeof kPlatformParams[0]; break;
      case qbx::CT_NV_PARAM_SIZE: p0 = static_cast<uint32_t>(nvSlots_.size()); break;
      case qbx::CT_GET_NV_PARAM:
        if (p0 < nvSlots_.size()) {
          const uint32_t slot[2] = {htole32(nvSlots_[p0].index), htole32(nvSlots_[p0].value)};
          setOut(slot, sizeof slot);
        }
        p0 = 1;
        break;
      case qbx::CT_SET_NV_PARAM:
        if (p0 < nvSlots_.size()) {
          // Index and value are both replaced, so a slot can be handed to another parameter; the
          // number of slots does not change.
          nvSlots_[p0] = SimNvSlot{in0, in1};
          p0 = 192;
        } else {
          p0 = 2;
        }
        break;
      case qbx::CT_READ_DATA: {
        if (p0 >= disks_.size()) {
          p0 = 2;
          break;
        }
        // Parameter 0 is a position in disks_, the slice diskOfId gives. The read is counted
        // before p0 turns into the status.
        ++reads_[packedIdOf(disks_[p0])];
        p0 = 208;
        // Blocks read as their own number, byte after byte.
        out.assign(outputSize, static_cast<uint8_t>(p1));
        break;
      }
      case qbx::CT_GET_SLICE_FROM_DEVT: {
        // This value is the answer when no disk has the id, because diskOfId then writes nothing.
        uint32_t slice = 0xFFFFFFFFu;
        diskOfId(p0, &slice);
        const uint32_t reply[4] = {0, 0, htole32(nodeId()), htole32(p0)};
        setOut(reply, sizeof reply);
        p0 = slice;
        break;
      }
      case qbx::CT_SET_SERIAL_NUMBER:
        serial_[0] = in0;
        serial_[1] = in1;
        p0 = 1;
        break;
      case qbx::CT_RESET_SERIAL_NUMBER:
        // The low half counts up and wraps within 16 bits while the high half is fixed: 0x5A5AFFFF
        // is followed by 0x5A5A0000.
        serial_[0] = 0x5A5A0000 | ((serial_[0] + 1) & 0xFFFF);
        serial_[1] = 0;
        {
          const uint32_t serial[2] = {htole32(serial_[0]), htole32(serial_[1])};
          setOut(serial, sizeof serial);
        }
        p0 = 1;
        break;
      case qbx::CT_GET_OPTION_BLOCK:
        setOut(optionBlock_, sizeof optionBlock_);
        p0 = 1;
        break;
      case qbx::CT_SET_OPTION_BLOCK_ENABLE:
      case qbx::CT_SET_OPTION_BLOCK_SOUND:
        // Sounding is refused while the alarm is disabled.
        if (code == qbx::CT_SET_OPTION_BLOCK_SOUND && (optionBlock_[0] & 0x2) == 0) {
          // The refusal is in parameter 1; parameter 0 is 1 in both outcomes.
          p1 = 3;
        } else {
          std::memcpy(optionBlock_, p.data, sizeof optionBlock_);
          // Bit 2 follows bit 0 whatever the caller sent for it: 0x3 is stored as 0x7, and 0x6 as
          // 0x2.
          if ((optionBlock_[0] & 0x1) != 0) optionBlock_[0] |= 0x4;
          else optionBlock_[0] &= static_cast<uint8_t>(~0x4);
          p1 = 1;
        }
        p0 = 1;
        break;
      case qbx::CT_PANIC_ON_TAKE_A_BREAK:
      case qbx::CT_OPEN_READ_WRITE:
        p0 = 0;
        break;
      default:
        known = false;
        break;
    }
  }
  if (!known) {
    // A packet this adapter does not know comes back refused (VM status 1).
    qbx::fibSetWord(fib, 0, 1);
    return 0;
  }
  if (faulted && fault.overrideTotal) {
    // A reply whose length is the fault's, its bytes counting up.
    out.resize(fault.total);
    // The pattern runs from 0 to 250 and starts again, so byte 256 is 5 and not 0, which keeps it
    // out of step with power-of-two offsets.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i % 251);
  }
  // A continue or stop packet must not open a transfer, as that would replace the one being read.
  bool transferPacket = code == kContinueData || code == kStopData;
  replyPacket(fib, p, out, !transferPacket && faulted && fault.overrideTotal, !transferPacket, p0, p1, p2);
  return 0;
}

void ArrayAdapter::replyPacket(QbxFib& fib, qbx::CtPacket& p, const std::vector<uint8_t>& out, bool forceLong,
                               bool mayContinue, uint32_t p0, uint32_t p1, uint32_t p2) {
  // The request's data is wiped here, so out has to be complete before the call. Short output is
  // thereby padded with zeros.
  std::memset(p.data, 0, sizeof p.data);
  if (mayContinue && (out.size() > qbx::kCtDataBytes || forceLong)) {
    // The first reply says the output continues: its total, the final
    // value of parameter 0 and the transfer's id.
    transfer_ = out;
    // The order matters: the final status moves to parameter 2 before 201 takes its place. A
    // status of 208 with 5000 bytes of output goes out as 201, 5000, 208.
    p2 = p0;
    p1 = static_cast<uint32_t>(transfer_.size());
    p0 = 201;
    // Each long reply gets a new id, so continuations of the transfer before it no longer match.
    p.continuationId = htole32(++transferId_);
  } else if (!out.empty()) {
    std::memcpy(p.data, out.data(), std::min<size_t>(out.size(), sizeof p.data));
  }
  p.commandClass = 0;
  p.param[0] = htole32(p0);
  p.param[1] = htole32(p1);
  p.param[2] = htole32(p2);
  std::memcpy(fib.payload, &p, sizeof p);
}

// ---- AIF requests ----

int ArrayAdapter::aifRequest(QbxFib& fib) {
  uint32_t sub = qbx::fibWord(fib, 0), arg = qbx::fibWord(fib, 1), value = qbx::fibWord(fib, 2);
  (void)value;
  // The answer is built apart and copied over the request at the end, so a refused sub-command
  // leaves the caller's FIB as it was.
  QbxFib reply;
  qbx::fibPrepare(reply, le32toh(fib.header.transferState), qbx::AifRequest, kAifDataOffset);
  reply.header = fib.header;
  reply.header.size = htole16(kAifDataOffset);
  uint8_t* entries = reinterpret_cast<uint8_t*>(&reply) + kAifDataOffset;
  size_t room = qbx::kFibBytes - kAifDataOffset;
  uint32_t count = 0;
  auto setKind = [&](uint32_t kind) { qbx::fibSetWord(reply, 1, kind); };
  auto entrySize = [&](size_t bytes) { reply.header.size = htole16(static_cast<uint16_t>(kAifDataOffset + bytes)); };
  // For the lists 101 and 102 the argument is an object and not a job id; they do not use this
  // result.
  SimJob* job = findJob(arg);
  bool ended = job != nullptr && job->status <= kJobEndedLimit;
  switch (sub) {
    case 100:
    case 101:
    case 102: {
      // All three lists leave out ended jobs. 100 gives short entries of every other job, 101 full
      // entries of one container's jobs, and 102 full entries of one disk's jobs.
      size_t bytes = sub == 100 ? kShortJobEntryBytes : kJobEntryBytes;
      for (const SimJob& j : jobs_) {
        if (j.status <= kJobEndedLimit) continue;
        if (sub == 101 && (!isContainerJob(j.description) || j.object != arg)) continue;
        if (sub == 102 && (isContainerJob(j.description) || j.object != arg)) continue;
        // Jobs that do not fit are left out, and the count covers just the entries written.
        if ((count + 1) * bytes > room) break;
        jobEntry(j, entries + count * bytes, bytes);
        ++count;
      }
      qbx::fibSetWord(reply, 1, count);
      entrySize(count * bytes);
      break;
    }
    case 103:
      if (job == nullptr) {
        setKind(kKindNoJob);
      } else if (ended) {
        // An ended job is answered by its kind alone, without an entry.
        setKind(kKindFinished);
      } else {
        setKind(kKindOk);
        jobEntry(*job, entries, kJobEntryBytes);
        entrySize(kJobEntryBytes);
      }
      break;
    case 104:
    case 105:
    case 106:
      if (job == nullptr) {
        setKind(kKindNoJob);
      } else if (ended) {
        setKind(kKindFinished);
      } else if (sub == 105 && job->status == kJobSuspended) {
        setKind(kKindSuspended);
      } else if (sub == 106 && job->status == kJobRunning) {
        setKind(kKindRunning);
      } else {
        // A job that cannot be stopped takes the request and runs on.
        if (sub != 104 || job->stoppable) {
          // Only stopping depends on stoppable; suspending and resuming work on any job that has
          // not ended. A stop raises an AIF with the final status, the other two raise none.
          job->status = sub == 104 ? kJobTerminated : sub == 105 ? kJobSuspended : kJobRunning;
          if (sub == 104) raiseJobProgress(*job);
        }
        setKind(kKindOk);
      }
      break;
    case 107: {
      uint8_t report[4 + kReportBytes] = {};
      // The report starts after the sub-command word: one leading word and 60 bytes, passed on
      // unchanged as an AIF of its own.
      std::memcpy(report, fib.payload + 4, sizeof report);
      raiseAif(aif(kAifApiReport, report, sizeof report));
      break;
    }
    case 110:
      // Unlike 104, this request answers an ended job as if it did not exist.
      if (job == nullptr || ended) {
        setKind(kKindNoJob);
      } else {
        if (job->stoppable) {
          job->status = kJobTerminated;
          raiseJobProgress(*job);
        }
        setKind(kKindOk);
      }
      break;
    default:
      // Sub-commands the adapter does not model are refused.
      return -EINVAL;
  }
  fib = reply;
  return 0;
}

}  // namespace sim
