// The host-RAID controller's event queue, its utilities on the simulation
// clock, the status and statistics pages, member replacement, and what the
// control channel raises.
#include <algorithm>
#include <cstring>

#include "array_adapter.h"
#include "clock.h"
#include "hostraid_controller.h"
#include "os/hostraid_records.h"

namespace sim {
namespace {

using namespace hrsense;

constexpr size_t kEventsAt = 4;
constexpr size_t kMaxQueuedEvents = 512;  // the oldest go first when more come
constexpr size_t kDriverInfoBytes = 128;
constexpr size_t kArrayStatusBytes = 36;
constexpr size_t kStatisticsBytes = 16;

// Event codes of the utilities: start, then done, failed, aborted.
struct UtilityCodes {
  HrUtility kind;
  uint8_t start, done, failed, aborted;
};
constexpr UtilityCodes kUtilityCodes[] = {
    {HrUtility::Rebuild, 16, 17, 18, 14},
    {HrUtility::Verify, 19, 20, 21, 1},
    {HrUtility::Zero, 25, 26, 27, 15},
};

// A utility byte without a row falls back to the first one, so callers get a valid reference in
// every case. It points into a constant table and outlives the clearing of the array's utility
// byte, which finishUtility relies on.
const UtilityCodes& codesOf(uint8_t utility) {
  for (const UtilityCodes& c : kUtilityCodes)
    if (static_cast<uint8_t>(c.kind) == utility) return c;
  return kUtilityCodes[0];
}

// Copies the shorter of page and buffer: a request for 16 bytes of the 36-byte array status gets
// the first 16 and no error. A null buffer gets nothing.
void copyOut(const std::vector<uint8_t>& page, uint8_t* data, uint32_t length) {
  if (data != nullptr) std::memcpy(data, page.data(), std::min<size_t>(page.size(), length));
}

}  // namespace

// ---- the queue -------------------------------------------------------------------

// Record layout: u16 path length at 0, the path at 4, class 52, sub-kind 53,
// qualifier 58, a big-endian value at 59, the event code at 68.
void HostRaidController::queueEvent(const HrEvent& e) {
  std::array<uint8_t, kHrEventBytes> r{};
  // The path field ends at byte 51, so a longer path is cut at 48 bytes to keep it from running
  // into the class byte.
  const size_t n = std::min<size_t>(e.path.size(), 48);
  simPutHalf(r.data(), static_cast<uint32_t>(n));
  std::copy_n(e.path.begin(), n, r.begin() + 4);
  r[52] = e.eventClass;
  r[53] = e.sub;
  r[58] = e.qualifier;
  // Shifts of 24, 16, 8 and 0 put the highest byte first: 0x01020304 becomes 01 02 03 04 in bytes
  // 59 to 62.
  for (int i = 0; i < 4; ++i) r[59 + i] = static_cast<uint8_t>(e.value >> (24 - 8 * i));
  r[68] = e.code;
  // A once event is dropped while an identical record waits; after eventPage has taken that
  // record, the same event can be queued again. The test comes before the limit, so a duplicate
  // pushes out no older record.
  if (e.once && std::find(events_.begin(), events_.end(), r) != events_.end()) return;
  if (events_.size() >= kMaxQueuedEvents) events_.pop_front();
  events_.push_back(r);
}

void HostRaidController::queueArrayEvent(const HrArray& a, uint8_t sub, uint8_t code, std::vector<uint8_t> extra,
                                         bool once) {
  HrEvent e;
  e.sub = sub;
  e.code = code;
  e.once = once;
  e.path.reserve(1 + extra.size());
  e.path.push_back(static_cast<uint8_t>(kHrArrayBase + a.number));
  for (uint8_t b : extra) e.path.push_back(b);
  queueEvent(e);
}

// The count says how many records wait; the reply holds those that fit the
// allocation length, which leave the queue.
HostRaidController::Reply HostRaidController::eventPage(const uint8_t* cdb, uint8_t* data, uint32_t length) {
  const uint32_t allocation = static_cast<uint32_t>(cdb[7]) << 8 | cdb[8];
  // A length too short for the header or larger than the buffer is refused before any record
  // leaves the queue.
  if (allocation < kEventsAt || allocation > length || data == nullptr)
    return {hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidField, 0};
  const size_t fits = (allocation - kEventsAt) / kHrEventBytes;
  const size_t n = std::min(fits, events_.size());
  std::vector<uint8_t> page(kEventsAt + n * kHrEventBytes, 0);
  // The count is taken before the loop removes anything, so it includes the records in this reply:
  // with 5 waiting and room for 2 it says 5, and 3 remain for the next page.
  simPutHalf(page.data(), static_cast<uint32_t>(std::min<size_t>(events_.size(), 0xffff)));
  for (size_t i = 0; i < n; ++i) {
    std::copy(events_.front().begin(), events_.front().end(), page.begin() + kEventsAt + i * kHrEventBytes);
    events_.pop_front();
  }
  copyOut(page, data, length);
  return {};
}

// ---- pages ------------------------------------------------------------------------

HostRaidController::Reply HostRaidController::statisticsPage(uint8_t* data, uint32_t length) const {
  // The figures are derived from the number of logged requests, not from real transfers: 10
  // requests give the words 10, 5, 80 and 40.
  std::vector<uint8_t> page(kStatisticsBytes, 0);
  const uint32_t requests = static_cast<uint32_t>(log_.size());
  simPutWord(page.data(), requests);
  simPutWord(page.data() + 4, requests / 2);
  simPutWord(page.data() + 8, requests * 8);
  simPutWord(page.data() + 12, requests * 4);
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::driverInfo(uint8_t* data, uint32_t length) const {
  std::vector<uint8_t> page(kDriverInfoBytes, 0);
  const char text[] = "Ventrail driver";
  std::memcpy(page.data(), text, sizeof text - 1);
  page[66] = 2;   // version 2.10
  page[68] = 10;
  copyOut(page, data, length);
  return {};
}

HostRaidController::Reply HostRaidController::arrayStatus(const HrArray& a, uint8_t* data, uint32_t length) const {
  std::vector<uint8_t> page(kArrayStatusBytes, 0);
  page[0] = a.state;
  page[1] = a.utility;
  page[2] = a.percent;
  page[3] = a.raid;
  copyOut(page, data, length);
  return {};
}

// ---- utilities ----------------------------------------------------------------------

void HostRaidController::beginUtility(HrArray& a, HrUtility kind) {
  // The utility byte is set first because the start event's code is looked up from it. Callers
  // check beforehand that no utility runs, since progress is reset here without ending an old one.
  a.utility = static_cast<uint8_t>(kind);
  a.percent = 0;
  a.utilityMs = 0;
  queueArrayEvent(a, 7, codesOf(a.utility).start);
}

// Runs when the time is up, when a drive fails and when the control channel ends a utility. The
// codes and the rebuild flag are read first, because the utility byte they come from is cleared
// below.
void HostRaidController::finishUtility(HrArray& a, HrOutcome outcome) {
  const UtilityCodes& codes = codesOf(a.utility);
  const bool rebuild = a.utility == static_cast<uint8_t>(HrUtility::Rebuild);
  for (HrMember& m : a.members) {
    if (!rebuild || m.state != 3) continue;
    // A rebuilt member is whole; one whose rebuild stopped is gone again.
    m.state = outcome == HrOutcome::Done ? 1 : outcome == HrOutcome::Failed ? 4 : 0;
  }
  a.utility = 0;
  a.percent = outcome == HrOutcome::Done ? 100 : 0;
  a.utilityMs = 0;
  settleState(a);
  const uint8_t code = outcome == HrOutcome::Done ? codes.done : outcome == HrOutcome::Failed ? codes.failed : codes.aborted;
  queueArrayEvent(a, 7, code);
}

// Utilities have no timer of their own: progress catches up when this runs, so startUtility,
// endUtility and failDrive call it before they look at one.
void HostRaidController::advance() {
  const int64_t now = clk::monotonicMilliseconds();
  const int64_t elapsed = lastAdvanceMs_ < 0 ? 0 : now - lastAdvanceMs_;
  // The stamp moves even when the rate is 0, so time spent at that rate is not added later.
  lastAdvanceMs_ = now;
  if (elapsed <= 0 || utilityRate_ == 0) return;
  for (HrArray& a : arrays_) {
    if (a.utility == 0) continue;
    a.utilityMs += elapsed;
    // The rate is percent per second: at rate 5, 3000 ms give 15 percent and 20000 ms finish the
    // utility. Working from the total time keeps short calls from losing fractions: at rate 1,
    // three steps of 400 ms make 1200 ms and 1 percent.
    const int64_t percent = a.utilityMs * utilityRate_ / 1000;
    if (percent >= 100) finishUtility(a, HrOutcome::Done);
    else a.percent = static_cast<uint8_t>(percent);
  }
}

// 0xCD member, C, T, L, source: the drive (source 0 the array's own spare,
// 1 a pool spare) takes the place of a failed or missing member and is
// rebuilt. An offline array has lost more members than it can rebuild from.
HostRaidController::Reply HostRaidController::replaceMember(HrArray& a, const uint8_t* cdb) {
  const Reply refused{hostraid::kCompletionSense, kKeyIllegalRequest, kCodeInvalidField, 0};
  const uint8_t index = cdb[1];
  const HrAddress at{cdb[2], cdb[3], cdb[4]};
  if (index >= a.members.size() || a.members[index].spare || (a.members[index].state != 0 && a.members[index].state != 4) ||
      a.utility != 0 || a.state == 0)
    return refused;
  const HrDrive* d = driveAt(at);
  if (d == nullptr) return refused;
  // This test and the searches below come before anything is erased, so a refusal leaves the
  // members and the pool as they were.
  if (!d->answers) return {hostraid::kCompletionSense, kKeyNotReady, kCodeNotReady, 0};
  if (cdb[5] == 0) {
    auto it = std::find_if(a.members.begin(), a.members.end(), [&](const HrMember& m) { return m.spare && m.at == at; });
    if (it == a.members.end()) return refused;
    a.members.erase(it);
  } else {
    auto it = std::find(spares_.begin(), spares_.end(), at);
    if (it == spares_.end()) return refused;
    spares_.erase(it);
  }
  a.members[index] = {at, 3, false};
  settleState(a);
  beginUtility(a, HrUtility::Rebuild);
  return {};
}

// ---- the control channel ------------------------------------------------------------

bool HostRaidController::failDrive(const HrAddress& at, std::string& error) {
  // Progress is brought up to date first, so a rebuild whose time had run out counts as done
  // before the drive fails.
  advance();
  HrDrive* d = nullptr;
  for (HrDrive& x : drives_)
    if (x.at == at) d = &x;
  if (d == nullptr) {
    error = "no drive at that address";
    return false;
  }
  d->answers = false;
  for (HrArray& a : arrays_) {
    for (size_t i = 0; i < a.members.size(); ++i) {
      HrMember& m = a.members[i];
      // Members already missing or failed are passed over, so failing the same drive twice raises
      // no second event.
      if (!(m.at == at) || m.state == 0 || m.state == 4) continue;
      const bool wasRebuilt = m.state == 3;
      // The member is marked failed before the rebuild is ended, so finishUtility, which changes
      // members in state 3, leaves it alone.
      m.state = 4;
      if (m.spare) continue;
      if (wasRebuilt && a.utility != 0) finishUtility(a, HrOutcome::Failed);
      settleState(a);
      queueArrayEvent(a, 2, 0, {static_cast<uint8_t>(i)});
      // An array that has gone offline can't go on with a verify or zero either, so a utility
      // still running fails before the array's own event is queued.
      if (a.state == 0) {
        if (a.utility != 0) finishUtility(a, HrOutcome::Failed);
        queueArrayEvent(a, 6, 0);
      }
    }
  }
  return true;
}

bool HostRaidController::predictFailure(const HrAddress& at, std::string& error) {
  if (driveAt(at) == nullptr) {
    error = "no drive at that address";
    return false;
  }
  HrEvent e;
  e.sub = 0;
  e.code = 0x5D;
  // The path names the drive by channel plus 1, then target: channel 0, target 3 gives 01 03. The
  // drive itself goes on answering.
  e.path = {static_cast<uint8_t>(1 + at.channel), static_cast<uint8_t>(at.target)};
  queueEvent(e);
  return true;
}

bool HostRaidController::startUtility(uint32_t number, HrUtility kind, std::string& error) {
  advance();
  HrArray* a = arrayByNumber(number);
  if (a == nullptr || a->utility != 0) {
    error = a == nullptr ? "no such array" : "a utility runs on the array";
    return false;
  }
  if (kind == HrUtility::Rebuild) {
    // The first failed or missing regular member is taken and rebuilt on the drive at its own
    // address, which must exist and answer. Bringing in a different drive is the work of
    // replaceMember.
    auto gone = std::find_if(a->members.begin(), a->members.end(),
                             [](const HrMember& m) { return !m.spare && (m.state == 0 || m.state == 4); });
    if (a->state != 1 || gone == a->members.end() || driveAt(gone->at) == nullptr || !driveAt(gone->at)->answers) {
      error = "the array has no member to rebuild";
      return false;
    }
    gone->state = 3;
  } else if (kind == HrUtility::Verify && a->state != 2) {
    error = "only an optimal array is verified";
    return false;
  }
  beginUtility(*a, kind);
  return true;
}

bool HostRaidController::endUtility(uint32_t number, HrOutcome outcome, std::string& error) {
  // The utility may reach 100 percent in this very call; it is then finished already and the
  // request is refused, so no second end event is queued.
  advance();
  HrArray* a = arrayByNumber(number);
  if (a == nullptr || a->utility == 0) {
    error = a == nullptr ? "no such array" : "no utility runs on the array";
    return false;
  }
  finishUtility(*a, outcome);
  return true;
}

bool HostRaidController::raiseCondition(uint32_t number, uint8_t code, std::string& error) {
  const HrArray* a = arrayByNumber(number);
  if (a == nullptr) {
    error = "no such array";
    return false;
  }
  queueArrayEvent(*a, 8, code);
  return true;
}

bool HostRaidController::addDrive(const Node& drive, std::string& error) {
  if (!readDrive(drive, error)) return false;
  // The new drive is the last entry of drives_, so one at another LUN is taken off again here.
  if (drives_.back().at.lun != 0) {
    drives_.pop_back();
    error = "a drive added while running is at LUN 0";
    return false;
  }
  return true;
}

// The controller has looked at its channels again: one record, code 40.
void HostRaidController::rescanDone() {
  HrEvent e;
  e.code = 40;
  queueEvent(e);
}

}  // namespace sim
