/*
 * Turns the event records an adapter posts into updates of the service's array, device, adapter
 * and task records, and into published service events. GkmControllerEvent copies the raw buffer
 * into a Record, finds the row of kBits whose bit matches, and runs that row's handler while the
 * service is marked busy. Handlers take container numbers, disk addresses and states from fixed
 * word and byte positions, change the records they find, and announce the result through the
 * chained GkmEvent builder. Where the stored configuration may differ from the controller's, they
 * call GkmRediscoverAndPublish, and some copy names or states first because that call rereads the
 * configuration.
 */
#include "gkm_events.h"

#include <cstring>
#include <string>

#include "byte_fields.h"
#include "config_records.h"
#include "eng_config_change.h"
#include "eng_jobs.h"
#include "eng_publication.h"
#include "event_bus.h"
#include "family_services.h"
#include "family_table.h"
#include "gkm_operation_parts.h"
#include "object_manager.h"
#include "qbx_events.h"
#include "qbx_jobs.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_event_record.h"

namespace {

// ---- events ---------------------------------------------------------------------

constexpr uint8_t kCritical = 1, kWarning = 2, kInformational = 3;
constexpr uint16_t kClassTaskStart = 0, kClassTaskEnd = 1, kClassArray = 2, kClassObject = 3, kClassChange = 5,
                   kClassAdapter = 6, kClassTaskEvent = 10, kClassDevice = 14, kClassPriority = 8;
constexpr uint32_t kMsgRediscovered = 14;
// The report the adapter posts to every API client when a container's
// priority (its mirror delay) was set.
constexpr uint32_t kGkmPriorityReportBit = 0x200000;
constexpr uint32_t kUtilityTaskFlags = kTaskRunNow | kTaskCalendar;  // 0x840, one-shot
constexpr uint32_t kEventWords = kQbxApiEventRecordWords;
constexpr size_t kRecordOffset = 8;  // the record follows the bit and a reserved word

uint8_t slot() { return GkmFamilySlot(); }

// The record of one event, words and bytes.
struct Record {
  // Handlers mix word and byte positions over the same storage: byte(i) lies in w[i / 4], so
  // byte(12) to byte(14) are the first three bytes of w[3], and u16(18) is the second half of
  // w[4].
  uint32_t bit;
  uint32_t w[kEventWords];
  uint8_t byte(size_t i) const { return reinterpret_cast<const uint8_t*>(w)[i]; }
  uint16_t u16(size_t i) const { return bytes::getU16(w, i); }
};

// Accepts null, so an event about an array that has no record still carries its alias parameter,
// just empty.
std::string aliasOf(const ArrayRecord* a) { return a != nullptr ? a->name : ""; }

// ---- tasks -------------------------------------------------------------------------

TaskSlot* runningTask(uint8_t type, uint8_t adapter, uint16_t arrayId) {
  // The scheduler answers with a tag, where 0 means that no such task runs. The result is null in
  // that case and has to be checked by the caller.
  const uint32_t tag = SchedFindRunningTask(type, slot(), adapter, arrayId);
  return tag != 0 ? SchedFindTaskByTag(tag) : nullptr;
}

// Does nothing when no such task is running, so an end report may arrive without a matching start
// or more than once.
void finishTask(uint8_t type, uint8_t adapter, uint16_t arrayId) {
  if (TaskSlot* t = runningTask(type, adapter, arrayId)) SchedFinishTask(t);
}

// The array's own priority wins, then the configured one, then 8; a zero counts as not set in both
// places.
uint8_t defaultPriority(const ArrayRecord& a) {
  if (a.priority != 0) return a.priority;
  const uint8_t configured = Settings().recreatePriority;
  return configured != 0 ? configured : 8;
}

// ---- utilities on arrays ---------------------------------------------------------------

// The message of a utility event: one for plain arrays, one for extended
// (partitioned) ones.
struct UtilityMessage {
  uint32_t extended;
  uint32_t plain;
};
// For the pair {102, 8}, a partitioned array gets message 102 and a plain one gets 8. The extended
// number comes first in every pair.
uint32_t messageFor(const ArrayRecord& a, UtilityMessage m) { return a.partitions.empty() ? m.plain : m.extended; }

// Clears the array's utility marks and announces the end even when no task was found, because
// finishTask tolerates a missing one.
void utilityFinished(ArrayRecord& a, uint8_t type, uint32_t message) {
  const uint8_t adapter = a.adapter;
  if (type == kGkmTaskExpand) GkmRun(slot(), adapter, kGkmOpExpose, a.arrayId);
  a.utility = 0;
  a.busy = 0;
  // Only a finished verify settles the state here. After the other utilities the state stays as it
  // was until another report changes it.
  if (type == kGkmTaskVerify) a.state = kArrayOptimal;
  for (MemberEntry& m : a.members) m.rebuilding = 0;
  finishTask(type, adapter, a.arrayId);
  GkmEvent(kClassTaskEnd, kInformational, 1, message, adapter).text(a.name).publish();
}

// A repeated start report stops at the running task, so the marks are set and the start is
// announced once per task. If no task can be created (tag 0), the array stays unmarked and nothing
// is announced.
void utilityStarted(ArrayRecord& a, uint8_t type, uint32_t message) {
  if (runningTask(type, a.adapter, a.arrayId) != nullptr) return;
  const uint32_t tag = GkmStartUtilityTask(a.adapter, a.arrayId, type, defaultPriority(a));
  if (tag == 0) return;
  a.utility = type;
  a.busy = 1;
  for (MemberEntry& m : a.members) {
    // The rebuild targets are taken to be the members that are not online, leaving out the array's
    // spares. utilityFinished and containerJobEnded clear the mark for all members again.
    if (type == kGkmTaskRebuild && m.state != kMemberOnline && m.kind != kMemberKindSpare) m.rebuilding = 1;
  }
  GkmEvent(kClassTaskStart, kInformational, 1, message, a.adapter)
      .text(a.name)
      .text(FamilyCatalogName(slot()))
      .number(tag)
      .publish();
}

// The array state event; states 0 and 1 (offline, degraded) rediscover,
// even when the array is not known any more.
void arrayStateEvent(const ArrayRecord* a, uint8_t adapter, uint8_t state) {
  struct StateRow {
    uint8_t severity;
    uint16_t code;
    uint32_t message;
  };
  // Indexed by the array state, so the row order is part of the meaning: state 1 gives a warning
  // with code 21 and message 20. States of 4 and above are dropped by the check below.
  static const StateRow kStates[] = {
      {kCritical, 19, 22}, {kWarning, 21, 20}, {kInformational, 22, 19}, {kInformational, 20, 21}};
  if (state >= sizeof kStates / sizeof kStates[0]) return;
  const StateRow& row = kStates[state];
  // The name is read before the rediscovery, so the event does not depend on what the rediscovery
  // does to the record.
  if (a != nullptr) GkmEvent(kClassArray, row.severity, row.code, row.message, adapter).text(a->name).publish();
  if (state <= kArrayDegraded) GkmRediscoverAndPublish();
}

// ---- device events (8, 0x100000) ------------------------------------------------------

DeviceRecord* deviceOf(uint8_t adapter, const Record& r) {
  // Bytes 4 to 6, the first three of w[1], are channel, target and lun, in that order.
  return EngDeviceRecord(slot(), adapter, r.byte(4), r.byte(5), r.byte(6));
}

void deviceEvent(uint8_t adapter, const Record& r) {
  // The event below goes out whether or not the disk has a record; only the state byte needs one.
  if (DeviceRecord* d = deviceOf(adapter, r)) d->bytes[devfield::kState] = 0;
  GkmEvent(kClassDevice, kCritical, 27, 95, adapter)
      .number(r.byte(4))
      .number(r.byte(5))
      .number(r.byte(6))
      .text(GkmAdapterName(adapter))
      .publish();
}

// The enclosure slot of a disk reports on it.
void enclosureSlotEvent(uint8_t adapter, const Record& r) {
  struct SlotRow {
    uint32_t message;
    char code;
    uint8_t state;
    uint8_t severity;
  };
  // Indexed by w[3]: kind 1 gives message 131, code 'T', a warning, and state 13 in the disk's
  // record. Kinds of 5 and above are ignored.
  static const SlotRow kKinds[] = {
      {114, 'P', 9, kCritical}, {131, 'T', 13, kWarning}, {115, 'Q', 10, kWarning},
      {116, 'R', 11, kWarning}, {117, 'S', 12, kWarning},
  };
  const uint32_t kind = r.w[3];
  if (kind >= sizeof kKinds / sizeof kKinds[0]) return;
  const SlotRow& row = kKinds[kind];
  if (DeviceRecord* d = deviceOf(adapter, r)) {
    d->bytes[devfield::kState] = row.state;
    d->bytes[kGkmEnclosureReported] = 1;
  }
  GkmEvent(kClassDevice, row.severity, static_cast<uint16_t>(row.code), row.message, adapter)
      .number(r.byte(4))
      .number(r.byte(5))
      .number(r.byte(6))
      .text(GkmAdapterName(adapter))
      .publish();
}

// ---- container events (256) ----------------------------------------------------------------

enum class ContainerAction : uint8_t { None, Started, Finished, Members };
// A row says what to do with a sub-code, which message pair to use and which task type it
// concerns. The pair and the type are only read for Started and Finished.
struct SubCodeRow {
  ContainerAction action;
  UtilityMessage message;
  uint8_t type;
};
constexpr SubCodeRow kSubCodes[] = {
    /* 0 */ {ContainerAction::None, {0, 0}, 0},
    /* 1 */ {ContainerAction::None, {0, 0}, 0},
    /* 2 */ {ContainerAction::Finished, {102, 8}, kGkmTaskRebuild},
    /* 3 */ {ContainerAction::None, {0, 0}, 0},
    /* 4 */ {ContainerAction::Started, {104, 10}, kGkmTaskRebuild},
    /* 5 */ {ContainerAction::Finished, {106, 12}, kGkmTaskRebuild},
    /* 6 */ {ContainerAction::None, {0, 0}, 0},
    /* 7 */ {ContainerAction::Finished, {5, 5}, kGkmTaskRebuild},
    /* 8 */ {ContainerAction::Finished, {103, 9}, kGkmTaskRebuild},
    /* 9 */ {ContainerAction::Members, {0, 0}, 0},
    /* 10 */ {ContainerAction::Started, {104, 10}, kGkmTaskRebuild},
    /* 11 */ {ContainerAction::Started, {107, 13}, kGkmTaskRebuild},
    /* 12 */ {ContainerAction::Members, {0, 0}, 0},
    /* 13 */ {ContainerAction::Finished, {101, 6}, kGkmTaskRebuild},
    /* 14 */ {ContainerAction::Finished, {100, 7}, kGkmTaskVerify},
    /* 15 */ {ContainerAction::Finished, {103, 9}, kGkmTaskRebuild},
    /* 16 */ {ContainerAction::Finished, {102, 8}, kGkmTaskRebuild},
    /* 17 */ {ContainerAction::None, {0, 0}, 0},
    /* 18 */ {ContainerAction::None, {0, 0}, 0},
    /* 19 */ {ContainerAction::Finished, {105, 11}, kGkmTaskRebuild},
};
// Guards the number of rows but not their order. The position is the sub-code, so a row moved or
// inserted in the middle would change the meaning of those after it.
static_assert(sizeof kSubCodes / sizeof kSubCodes[0] == 20, "one row per sub-code 0-19");

// w[0] is the container number, cut to 16 bits, and w[3] the sub-code. Sub-code 14 on a plain
// array ends a verify: message 7 is published and the state becomes optimal; a partitioned array
// gets message 100.
void containerEvent(uint8_t adapter, const Record& r) {
  const uint32_t subCode = r.w[3];
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[0]));
  if (a == nullptr || subCode >= sizeof kSubCodes / sizeof kSubCodes[0]) return;
  const SubCodeRow& row = kSubCodes[subCode];
  switch (row.action) {
    case ContainerAction::Started:
      utilityStarted(*a, row.type, messageFor(*a, row.message));
      break;
    case ContainerAction::Finished:
      utilityFinished(*a, row.type, messageFor(*a, row.message));
      break;
    case ContainerAction::Members: {
      uint32_t changed = 0;
      if (GkmRun(slot(), adapter, kGkmOpMemberStates, a->arrayId, &changed) != gkmstatus::kOk) return;
      // The array is marked degraded only if the operation reports changed members, but the state
      // event follows either way, so an array that was already offline or degraded leads to
      // another rediscovery.
      if (changed != 0) a->state = kArrayDegraded;
      arrayStateEvent(a, adapter, a->state);
      break;
    }
    case ContainerAction::None:
      break;
  }
}

// ---- adapter events (1024, 2048, 0x8000000) -------------------------------------------------

void pausedEvent(uint8_t adapter, const Record&) {
  GkmMarkChannelsPaused(slot(), adapter);
  GkmEvent(kClassAdapter, kWarning, 45, 2, adapter).text(GkmAdapterName(adapter)).publish();
}

// Undoes pausedEvent: the pause is released, then the channel marks are cleared, and the
// rediscovery comes last, after the marks are gone.
void resumedEvent(uint8_t adapter, const Record&) {
  GkmReleasePause(adapter);
  GkmClearChannelsPaused(slot(), adapter);
  GkmEvent(kClassAdapter, kInformational, 46, 36, adapter).text(GkmAdapterName(adapter)).publish();
  GkmRediscoverAndPublish();
}

// Adapter states of the status-flag events.
constexpr uint8_t kAdapterNormal = 0, kAdapterStarting = 2, kAdapterWaiting = 3, kAdapterFault = 8,
                  kAdapterHeld = 9;

// w[1] is a mask of the fields this report covers and w[2] holds their values. An unset mask bit
// means no statement, so its value bit must not be read. Reports for an adapter that is still
// starting are dropped whole.
void statusFlagsEvent(uint8_t adapter, const Record& r) {
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  if (e == nullptr || e->state == kAdapterStarting) return;
  const uint32_t mask = r.w[1], values = r.w[2];
  // These two counters sit in halves of words: u16(20) is the first half of w[5] and u16(18) the
  // second half of w[4].
  if ((mask & 0x2) != 0) e->counters[0] = r.u16(20);
  if ((mask & 0x4) != 0) e->counters[1] = r.u16(18);
  const char* name = GkmAdapterName(adapter);
  if ((mask & 0x20) != 0) {
    if ((values & 0x10) == 0) {
      e->state = kAdapterNormal;
    } else {
      e->state = kAdapterFault;
      GkmEvent(kClassObject, kInformational, 'X', 88, adapter).text(name).publish();
    }
  }
  // The blocks run in order and a later one overrides the state set by an earlier one. With mask
  // 0x60 and value bit 0x10 clear, the state first becomes normal and then fault here.
  if ((mask & 0x40) != 0) {
    e->state = kAdapterFault;
    GkmEvent(kClassObject, kCritical, 'Z', 137, adapter)
        .number(r.byte(22))
        .number(r.byte(23))
        .number(r.byte(24))
        .number(r.byte(25))
        .publish();
  }
  // Value bit 0x4 going clear only ends the waiting state, while value bit 0x8 returns the adapter
  // to normal from any state, including a fault set a few lines above.
  if ((mask & 0x1) != 0 && ((e->state == kAdapterWaiting && (values & 0x4) == 0) || (values & 0x8) != 0)) {
    e->state = kAdapterNormal;
  }
  if ((mask & 0x1000) != 0) {
    e->statusValue = r.w[8];
    const bool set = (values & 0x20) != 0;
    GkmEvent(kClassObject, set ? kCritical : kInformational, set ? 'U' : 'V', set ? 134 : 136, adapter)
        .text(name)
        .publish();
  }
  // Handled after the other state bits, so when this bit is in the mask, held or normal is the
  // final state whatever the blocks above chose.
  if ((mask & 0x2000) != 0) {
    const bool set = (values & 0x40) != 0;
    e->state = set ? kAdapterHeld : kAdapterNormal;
    GkmEvent(kClassObject, set ? kCritical : kInformational, set ? 'U' : 'V', set ? 148 : 149, adapter)
        .text(name)
        .publish();
  }
  // The arrays' cache state follows the adapter's.
  FamilySlotRecord* s = CfgSlot(slot());
  // A missing slot record ends the loop at once. Slots not in use and arrays of other adapters are
  // skipped, and the result of each read is ignored, so one failing array does not stop the rest.
  for (uint32_t i = 0; s != nullptr && i < s->arrayCount; ++i) {
    ArrayRecord* a = CfgGetArraySlot(slot(), i);
    if (a != nullptr && a->inUse != 0 && a->adapter == adapter) GkmRun(slot(), adapter, kGkmOpArrayInfo, a->arrayId, a);
  }
}

// ---- spare and member lists (4096) ------------------------------------------------------------

bool listed(const DeviceAddress* list, uint32_t count, uint8_t channel, uint8_t target, uint8_t lun) {
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i].bus == channel && list[i].target == target && list[i].lun == lun) return true;
  }
  return false;
}

// Always returns true, so that the comparisons below can announce a difference and report it to
// their caller in one statement. An empty alias adds no parameter, which leaves spare events one
// parameter shorter than member events.
bool changeEvent(uint8_t adapter, uint32_t message, uint16_t code, const std::string& alias, uint8_t channel,
                 uint8_t target, uint8_t lun) {
  GkmEvent e(kClassChange, kInformational, code, message, adapter);
  e.text(GkmAdapterName(adapter));
  if (!alias.empty()) e.text(alias.c_str());
  e.location(channel, target, lun).publish();
  return true;
}

// Spares the API lists and the adapter record does not, and the other
// way round.
bool sparesChanged(uint8_t adapter) {
  const AdapterRecord* ad = CfgGetAdapter(slot(), adapter);
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  if (ad == nullptr || e == nullptr) return false;
  DeviceAddress spares[kMaxSpareEntries];
  const uint32_t count = GkmListGlobalSpares(*e, spares, kMaxSpareEntries);
  // No list means that nothing can be compared, which differs from an empty list: with a count of
  // 0, the first recorded spare is announced as lost.
  if (count == kGkmNoList) return false;
  // Limits the recorded count to the table size, so the loops below stay inside the spares array.
  const uint32_t known = ad->spareCount < kMaxSpareEntries ? ad->spareCount : kMaxSpareEntries;
  // Only the first difference is announced; the rediscovery in spareListEvent brings in the rest.
  // A larger count is searched for a new spare, an equal or smaller one for a lost spare, so one
  // spare swapped for another, 2 against 2, is announced as the loss of the old one.
  if (count > known) {
    for (uint32_t i = 0; i < count; ++i) {
      bool had = false;
      for (uint32_t k = 0; k < known && !had; ++k) {
        const SpareEntry& s = ad->spares[k];
        had = s.channel == spares[i].bus && s.target == spares[i].target && s.lun == spares[i].lun;
      }
      if (!had) return changeEvent(adapter, 26, 7, "", spares[i].bus, spares[i].target, spares[i].lun);
    }
    return false;
  }
  for (uint32_t k = 0; k < known; ++k) {
    const SpareEntry& s = ad->spares[k];
    if (!listed(spares, count, s.channel, s.target, s.lun)) {
      return changeEvent(adapter, 27, 9, "", s.channel, s.target, s.lun);
    }
  }
  return false;
}

// A member the container uses: present, and not one of the array's own
// spares (those the container does not list among its disks).
bool presentMember(const MemberEntry& m) { return m.kind != kMemberKindSpare && !CfgIsAbsentMember(m); }

// Members the container has gained or lost since the records were read.
bool membersChanged(uint8_t adapter, uint32_t number) {
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(number));
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  if (a == nullptr || e == nullptr) return false;
  DeviceAddress now[kMaxArrayMembers];
  const uint32_t count = GkmContainerMembers(*e, number, now, kMaxArrayMembers);
  if (count == kGkmNoList) return false;
  uint32_t recorded = 0;
  // Counts only members the container itself would list; counting absent disks or the array's
  // spares would make an unchanged array look as if it had lost some.
  for (const MemberEntry& m : a->members) recorded += presentMember(m) ? 1 : 0;
  // Here the counts decide: more listed than recorded looks for a gained member, fewer for a lost
  // one, and equal counts are taken as no change without comparing addresses.
  if (count > recorded) {
    for (uint32_t i = 0; i < count; ++i) {
      bool had = false;
      for (const MemberEntry& m : a->members) {
        had = had || (presentMember(m) && m.address[0] == now[i].bus && m.address[1] == now[i].target &&
                      m.lun == now[i].lun);
      }
      if (!had) return changeEvent(adapter, 25, 6, a->name, now[i].bus, now[i].target, now[i].lun);
    }
  } else if (count < recorded) {
    for (const MemberEntry& m : a->members) {
      if (presentMember(m) && !listed(now, count, m.address[0], m.address[1], m.lun)) {
        return changeEvent(adapter, 24, 8, a->name, m.address[0], m.address[1], m.lun);
      }
    }
  }
  return false;
}

void spareListEvent(uint8_t adapter, const Record& r) {
  // Both comparisons are run before the test, because each publishes its own event; calling them
  // inside the || would skip the second whenever the first found a change. One rediscovery then
  // covers both.
  const bool spares = sparesChanged(adapter);
  const bool members = membersChanged(adapter, r.w[0]);
  if (spares || members) GkmRediscoverAndPublish();
}

// ---- job events (32768, 0x200000) ---------------------------------------------------------

// A running task for a job the controller runs on a disk.
void startDeviceTask(uint8_t adapter, uint8_t type, uint32_t word) {
  // With no free task slot the job goes untracked, though deviceJobEvent still marks the disk and
  // announces the start.
  TaskSlot* t = SchedAllocTask();
  if (t == nullptr) return;
  t->stamp = ObjGenerationStamp();
  t->type = type;
  t->familySlot = slot();
  t->adapter = adapter;
  t->flags = kUtilityTaskFlags;
  t->priority = 8;
  t->reported = 1;
  t->state = kTaskRunning;
  uint8_t* args = t->packet + offsetof(FamilyCommandPacket, arguments);
  args[jobargs::kDeviceAddress] = adapter;
  // The word's bytes are not stored in their own order: bits 8-15 come first, then bits 16-23,
  // then the low byte. The word 0x00020105 gives 1, 2, 5 after the adapter number.
  args[jobargs::kDeviceAddress + 1] = static_cast<uint8_t>(word >> 8);
  args[jobargs::kDeviceAddress + 2] = static_cast<uint8_t>(word >> 16);
  args[jobargs::kDeviceAddress + 3] = static_cast<uint8_t>(word);
  // The whole word is kept as well; it is the same value that deviceJobEvent hands to
  // SchedFindRunningDeviceTask to look for this job.
  bytes::putU32(t, kTaskDeviceWordOffset, word);
  SchedAddTask(t);
}

// Jobs of a disk: format (type 0) and scrub (1, 12).
struct DeviceJob {
  uint8_t taskType;
  // startWithValue is used when the running report carries a non-zero value in w[10], start when
  // it carries 0.
  uint32_t start, startWithValue;
  uint32_t ends[3];  // states 2, 3, 4
};
constexpr DeviceJob kFormatJob = {kGkmTaskFormat, 46, 94, {47, 48, 49}};
constexpr DeviceJob kScrubJob = {kGkmTaskScrub, 50, 93, {51, 52, 53}};

bool deviceJobType(uint32_t type) { return type == 0 || type == 1 || type == 12; }

// The disk address is in bytes 12 to 14, the job type in w[1] and the job state in w[9]. The task
// is identified by its type and the packed device word, as there is no array to bind it to.
void deviceJobEvent(uint8_t adapter, const Record& r) {
  const uint32_t jobType = r.w[1], jobState = r.w[9], value = r.w[10];
  const DeviceJob& job = jobType == 0 ? kFormatJob : kScrubJob;
  const uint8_t channel = r.byte(12), target = r.byte(13), lun = r.byte(14);
  DeviceRecord* d = EngDeviceRecord(slot(), adapter, channel, target, lun);
  const uint32_t word = JobDeviceWord(adapter, channel, target, lun);
  if (jobState == QBX_JOB_RUNNING) {
    // A repeated running report adds no second task, but it does publish the start event again.
    // Values 1 to 999 were already dropped by jobEvent, so a non-zero value here is at least 1000.
    if (SchedFindRunningDeviceTask(job.taskType, slot(), word) == 0) startDeviceTask(adapter, job.taskType, word);
    if (d != nullptr) bytes::putU32(d->bytes, devfield::kInUse, 1);
    GkmEvent(kClassTaskStart, kInformational, 1, value != 0 ? job.startWithValue : job.start, adapter)
        .location(channel, target, lun)
        .publish();
    return;
  }
  // Also keeps the index into job.ends below within its three entries.
  if (jobState < QBX_JOB_FINISHED || jobState > QBX_JOB_STATE_4) return;
  const uint32_t tag = SchedFindRunningDeviceTask(job.taskType, slot(), word);
  if (TaskSlot* t = tag != 0 ? SchedFindTaskByTag(tag) : nullptr) SchedFinishTask(t);
  if (d != nullptr) bytes::putU32(d->bytes, devfield::kInUse, 0);
  // A failure is published as a task event instead of a task end. It is critical for a scrub but
  // stays informational for a format: the second entry of ends gives 52 for the scrub and 48 for
  // the format.
  const bool failed = jobState == QBX_JOB_STATE_3;
  GkmEvent(failed ? kClassTaskEvent : kClassTaskEnd, failed && jobType != 0 ? kCritical : kInformational, 1,
           job.ends[jobState - QBX_JOB_FINISHED], adapter)
      .location(channel, target, lun)
      .number(r.w[10])
      .number(r.w[11])
      .publish();
}

// How a container job ended: the message by index and task type. The job
// that finished takes index 0 and issues the array's state event, a
// suspended one index 1, a failed one 3, a stopped one 2.
uint32_t endIndexOf(uint32_t jobState) {
  switch (jobState) {
    case QBX_JOB_FINISHED: return 0;
    case QBX_JOB_SUSPENDED: return 1;
    case QBX_JOB_STATE_3: return 3;
    // Everything that is not finished, suspended or failed counts as stopped.
    default: return 2;
  }
}

uint32_t endMessage(const ArrayRecord& a, uint8_t type, uint32_t index) {
  struct EndRow {
    uint32_t verify, zero, rebuild, expand;
  };
  static const EndRow kPlain[] = {
      {62, 63, 64, 76}, {58, 59, 11, 77}, {39, 57, 37, 78}, {132, 61, 37, 79}, {65, 66, 67, 80},
  };
  // Partitioned arrays have their own texts for rebuild and verify, except for a stopped job
  // (index 2), which falls through to the plain table.
  if (!a.partitions.empty() && (type == kGkmTaskRebuild || type == kGkmTaskVerify) && index != 2) {
    // Closes the gap left by index 2, so 0, 1, 3 become 0, 1, 2. A failed verify gives 99 on a
    // partitioned array and 132 on a plain one.
    const uint32_t slotOf = index == 3 ? 2 : index;
    static const uint32_t kRebuild[] = {105, 109, 106};
    static const uint32_t kVerify[] = {97, 98, 99};
    return type == kGkmTaskRebuild ? kRebuild[slotOf] : kVerify[slotOf];
  }
  const EndRow& row = kPlain[index];
  switch (type) {
    case kGkmTaskVerify: return row.verify;
    case kGkmTaskZero: return row.zero;
    case kGkmTaskExpand: return row.expand;
    default: return row.rebuild;
  }
}

void containerJobEnded(ArrayRecord& a, uint8_t type, uint32_t jobState) {
  const uint32_t index = endIndexOf(jobState);
  const uint8_t adapter = a.adapter;
  // A completed expansion: the host is shown the grown container.
  if (type == kGkmTaskExpand && index == 0) GkmRun(slot(), adapter, kGkmOpExpose, a.arrayId);
  // Every ending clears these marks and finishes the task, a suspended job included, so a later
  // running report goes through utilityStarted as a new start.
  a.busy = 0;
  a.utility = 0;
  for (MemberEntry& m : a.members) {
    if (m.state == kMemberRebuilding) m.state = kMemberOnline;
    m.rebuilding = 0;
  }
  finishTask(type, adapter, a.arrayId);
  // Finished and suspended are informational, failed is critical and stopped is a warning.
  const uint8_t severity = index <= 1 ? kInformational : index == 3 ? kCritical : kWarning;
  GkmEvent(kClassTaskEnd, severity, 1, endMessage(a, type, index), adapter).text(a.name).publish();
  // A finished rebuild: the array's state as its container reports it,
  // and the records follow the members the controller now uses.
  if (type == kGkmTaskRebuild && index == 0) {
    // If the container cannot be read, a finished rebuild is taken to have left the array optimal.
    if (GkmRun(slot(), adapter, kGkmOpArrayInfo, a.arrayId, &a) != gkmstatus::kOk) a.state = kArrayOptimal;
    // Copied because arrayStateEvent may rediscover, and the decision below must rest on the state
    // that was announced.
    const uint8_t state = a.state;
    arrayStateEvent(&a, adapter, state);
    // arrayStateEvent already rediscovers for offline and degraded. This covers the states above
    // them, so each finished rebuild leads to exactly one rediscovery from here.
    if (state > kArrayDegraded) GkmRediscoverAndPublish();
  }
}

// Sorts job reports by stages: ignored types and plain progress first, then disk jobs, then
// container jobs. w[1] is the job type, w[9] its state and w[10] its progress value.
void jobEvent(uint8_t adapter, const Record& r) {
  const uint32_t jobType = r.w[1], jobState = r.w[9], value = r.w[10];
  constexpr uint32_t kVerifyJobType = 19;  // the adapter's own verify sweep
  if (jobType == kVerifyJobType) return;
  // Progress reports of a running job.
  if (jobState == QBX_JOB_RUNNING && value >= 1 && value <= 999) return;
  // Has to come before the array lookup: disk jobs are identified by a device address, and w[5] is
  // read as a container number only for the remaining types.
  if (deviceJobType(jobType)) return deviceJobEvent(adapter, r);
  if (jobType == 4) return;  // a job the family keeps no task for
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[5]));
  const uint8_t type = GkmTaskTypeOfJob(jobType);
  // Type 0 is GkmTaskTypeOfJob's answer for a job that has no task type here, such as job type 6.
  if (a == nullptr || type == 0) return;
  if (jobState == QBX_JOB_RUNNING) {
    static const UtilityMessage kStart[] = {{104, 10}, {56, 56}, {96, 55}};
    const UtilityMessage m = type == kGkmTaskRebuild ? kStart[0] : type == kGkmTaskZero ? kStart[1] : kStart[2];
    // A starting expansion creates no task and no event here; only its end is handled, by
    // containerJobEnded.
    if (type == kGkmTaskExpand) return;
    utilityStarted(*a, type, messageFor(*a, m));
    // Runs even when utilityStarted returned early because the task already existed.
    if (type == kGkmTaskRebuild) GkmRediscoverAndPublish();
    return;
  }
  if (jobState <= QBX_JOB_STATE_4) containerJobEnded(*a, type, jobState);
}

void priorityEvent(uint8_t adapter, const Record& r) {
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[0]));
  // Without a running utility there is no task whose priority could be updated, so the report is
  // dropped.
  if (a == nullptr || a->utility == 0) return;
  TaskSlot* t = runningTask(a->utility, adapter, a->arrayId);
  if (t == nullptr) return;
  // The operation that asked for the change gave the task its class.
  const uint8_t priority = GkmChunkCode(GkmPriorityToApi(t->priority));
  t->priority = priority;
  // Also stored in the array, where defaultPriority picks it up for the array's next utility.
  a->priority = priority;
  struct PriorityRow {
    uint32_t zero, verify, rebuild, expand;
  };
  static const PriorityRow kRows[] = {{121, 124, 127, 73}, {122, 125, 128, 74}, {123, 126, 129, 75}};
  // Priority 8 selects the first row, 32 the second and any other value the third. A rebuild at 32
  // is announced with message 128.
  const PriorityRow& row = kRows[priority == 8 ? 0 : priority == 32 ? 1 : 2];
  const uint32_t message = a->utility == kGkmTaskZero     ? row.zero
                           : a->utility == kGkmTaskVerify ? row.verify
                           : a->utility == kGkmTaskExpand ? row.expand
                                                          : row.rebuild;
  GkmEvent(kClassPriority, kInformational, '#', message, adapter).number(t->tag).text(a->name).publish();
}

// ---- container state and identity (0x20000, 0x40000) --------------------------------------

void containerStateEvent(uint8_t adapter, const Record& r) {
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[0]));
  if (a == nullptr) {
    GkmEvent(kClassChange, kInformational, 16, 30, adapter).publish();
    return GkmRediscoverAndPublish();
  }
  // Taken before the read below, which receives the array record itself and may overwrite its
  // state.
  const uint8_t before = a->state;
  if (GkmRun(slot(), adapter, kGkmOpArrayInfo, a->arrayId, a) != gkmstatus::kOk) return;
  if (a->state == kArrayOffline && a->name[0] != '\0') {
    GkmEvent(kClassObject, kCritical, 61, 81, adapter).text(a->name).publish();
  }
  // An array that is being zeroed or verified has the message of that job published again, under
  // the object class instead of as a task start.
  if (a->utility == kGkmTaskZero) GkmEvent(kClassObject, kInformational, 61, 56, adapter).text(a->name).publish();
  if (a->utility == kGkmTaskVerify) {
    GkmEvent(kClassObject, kInformational, 61, messageFor(*a, {96, 55}), adapter).text(a->name).publish();
  }
  // An array that was offline before gets the state event even if it still is, which leads to
  // another rediscovery; otherwise only a changed state is announced.
  if (before == kArrayOffline || before != a->state) {
    uint32_t changed = 0;
    GkmRun(slot(), adapter, kGkmOpMemberStates, a->arrayId, &changed);
    arrayStateEvent(a, adapter, a->state);
  }
}

void containerIdentityEvent(uint8_t adapter, const Record& r) {
  ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[0]));
  if (a == nullptr) return;
  // While an expansion runs, an identity report is taken as its end: the task is finished without
  // an end event and the rediscovery picks up the container as it now is.
  if (a->utility == kGkmTaskExpand) {
    finishTask(kGkmTaskExpand, adapter, a->arrayId);
    return GkmRediscoverAndPublish();
  }
  if (GkmRun(slot(), adapter, kGkmOpArrayInfo, a->arrayId, a) != gkmstatus::kOk) {
    // The container is gone.
    GkmEvent(kClassChange, kInformational, 17, 23, adapter).text(a->name).publish();
    return GkmRediscoverAndPublish();
  }
  // Only an offline array is announced, and arrayStateEvent then rediscovers. In the other states
  // the refreshed record is enough.
  if (a->state == kArrayOffline) arrayStateEvent(a, adapter, kArrayOffline);
}

// ---- disk sets, partners, extended events, enclosures ---------------------------------------

void diskSetEvent(uint8_t adapter, const Record& r) {
  constexpr uint32_t kUnknownState = 100;
  if (r.w[8] == kUnknownState) return;
  GkmAdapterEntry* e = GkmAdapterAt(adapter);
  char name[33] = {};
  if (e != nullptr) GkmDiskSetName(*e, reinterpret_cast<const uint8_t*>(r.w), name, sizeof name);
  // A copy and not the pointer: GkmAdapterName can return a pointer into the configuration
  // records, and the rediscovery runs before the event is built. partnerEvent does the same.
  const std::string adapterName = GkmAdapterName(adapter);
  GkmRediscoverAndPublish();
  GkmEvent(kClassChange, kInformational, '0', 120, adapter).text(adapterName.c_str()).text(name).publish();
}

void partnerEvent(uint8_t adapter, const Record& r) {
  const uint32_t state = r.w[0];
  if (state != 1 && state != 2) return;
  const std::string name = GkmAdapterName(adapter);
  GkmRediscoverAndPublish();
  GkmEvent(kClassChange, kInformational, '0', state == 1 ? 118 : 119, adapter).text(name.c_str()).publish();
}

uint8_t severityOfPriority(uint32_t priority) {
  return priority == 1 ? kCritical : priority == 2 ? kWarning : kInformational;
}

void extendedEvent(uint8_t adapter, const Record& r) {
  const uint32_t kind = r.w[1], code = r.w[2];
  const uint8_t severity = severityOfPriority(r.w[0]);
  const char* name = GkmAdapterName(adapter);
  if (kind == 2) {
    // Device reports by code; 3 and 4 are not announced.
    static const uint32_t kDeviceMessages[14] = {0, 0, 140, 0, 0, 138, 141, 144, 143, 145, 146, 147, 156, 157};
    // A zero entry means that the code is not announced, which holds for 0 and 1 too. Code 5 gives
    // message 138.
    if (code >= 14 || kDeviceMessages[code] == 0) return;
    GkmEvent(kClassAdapter, severity, 'E', kDeviceMessages[code], adapter)
        .text(name)
        .location(r.byte(12), r.byte(13), r.byte(14))
        .publish();
  } else if (kind == 3 && code == 2) {
    // The array may be unknown; aliasOf then supplies an empty text, so the adapter name keeps its
    // place as the second parameter.
    const ArrayRecord* a = CfgFindArray(slot(), adapter, static_cast<uint16_t>(r.w[3]));
    GkmEvent(kClassAdapter, severity, 'E', 139, adapter).text(aliasOf(a).c_str()).text(name).publish();
  } else if (kind == 3 && code == 4) {
    // A hot spare took the place of a member: by the spare's state.
    const uint32_t state = r.w[3];
    static const uint32_t kMessages[] = {150, 151, 152, 153};
    const uint32_t message = state < 4 ? kMessages[state] : 154;
    const uint16_t detail = state == 0 ? 6 : state < 4 ? '[' : '\\';
    GkmEvent(kClassAdapter, state == 0 || state >= 4 ? kWarning : kInformational, detail, message, adapter)
        .text(name)
        .location(r.byte(16), r.byte(17), r.byte(18))
        .publish();
  } else if (kind == 3 && code == 5) {
    GkmEvent(kClassAdapter, severity, 'E', 155, adapter).location(r.byte(12), r.byte(13), r.byte(14)).publish();
  }
}

void enclosureEvent(uint8_t adapter, const Record& r) {
  constexpr uint32_t kNoEnclosureWork = 6;
  if (r.w[2] == kNoEnclosureWork) return;
  uint8_t block[kEncControllerEventBytes] = {};
  bytes::putU32(block, enc_event::kSource, enc_event::kSourceControllerApi);
  bytes::putU32(block, enc_event::kFamily, kGkmFamilyId);
  block[enc_event::kSlot] = slot();
  block[enc_event::kAdapter] = adapter;
  // The whole record is passed on unread apart from w[2]. kRecordBytes must not exceed the size of
  // r.w, nor run past the end of the block.
  std::memcpy(block + enc_event::kRecord, r.w, enc_event::kRecordBytes);
  EncDispatchControllerEvent(block);
}

// ---- dispatch ----------------------------------------------------------------------------------

struct BitRow {
  uint32_t bit;
  void (*handle)(uint8_t adapter, const Record& record);
};
// Binds each event bit to its handler. A bit that has no row is ignored, and since the search
// stops at the first match, each bit should appear once.
constexpr BitRow kBits[] = {
    {QBX_EV_DEVICE, deviceEvent},
    {QBX_EV_CONTAINER, containerEvent},
    {QBX_EV_PAUSED, pausedEvent},
    {QBX_EV_RESUMED, resumedEvent},
    {QBX_EV_CONTAINER_11, spareListEvent},
    {QBX_EV_ENCLOSURE, enclosureEvent},
    {QBX_EV_JOB_PROGRESS, jobEvent},
    {QBX_EV_CONTAINER_15, containerStateEvent},
    {QBX_EV_CONTAINER_16, containerIdentityEvent},
    {QBX_EV_ENCLOSURE_DEVICE, enclosureSlotEvent},
    {kGkmPriorityReportBit, priorityEvent},
    {QBX_EV_JOB_STATUS, diskSetEvent},
    {QBX_EV_PARTNER_STATE, partnerEvent},
    {QBX_EV_STATUS_BITS, statusFlagsEvent},
    {QBX_EV_EXTENDED, extendedEvent},
};

}  // namespace

// ---- public ------------------------------------------------------------------------------------

uint8_t GkmTaskTypeOfJob(uint32_t jobType) {
  switch (jobType) {
    case 3: return kGkmTaskZero;
    case 5: case 8: case 17: return kGkmTaskRebuild;
    case 7: case 9: return kGkmTaskVerify;
    case 14: return kGkmTaskExpand;
    default: return 0;
  }
}

// Fills the event and its detail but sends nothing until publish() is called. Parameters are
// appended in call order, so the order of the chained calls must match the message's placeholders.
GkmEvent::GkmEvent(uint16_t eventClass, uint8_t severity, uint16_t code, uint32_t message, uint8_t adapter) {
  event.eventType = eventClass;
  event.severity = severity;
  event.postFlag = 1;
  event.detailRef = 1;
  event.messageNumber = message;
  detail.familySlot = GkmFamilySlot();
  detail.adapter = adapter;
  detail.eventCode = code;
  EvtSetFamilySource(event.source, GkmFamilySlot());
}

GkmEvent& GkmEvent::text(const char* value) {
  // A null text becomes an empty one, so the parameters after it keep their positions.
  EvtAddTextParameter(&event, value != nullptr ? value : "");
  return *this;
}
GkmEvent& GkmEvent::number(uint32_t value) {
  EvtAddParameter(&event, kParamUnsigned, value);
  return *this;
}
GkmEvent& GkmEvent::character(char value) {
  EvtAddParameter(&event, kParamCharacter, static_cast<uint8_t>(value));
  return *this;
}
// Stores the address in the detail and also appends it as three number parameters, so callers must
// not add those numbers again.
GkmEvent& GkmEvent::location(uint8_t channel, uint8_t target, uint8_t lun) {
  detail.channel = channel;
  detail.target = target;
  detail.lun = lun;
  return number(channel).number(target).number(lun);
}
// Many callers build the event as a temporary, so the event and the detail passed here live only
// until the end of that statement.
void GkmEvent::publish() { EventBusPublish(event, &detail); }

// Prefers the configured name, then the name in the adapter entry, then an empty text. The pointer
// belongs to those records, so copy the name if it is needed after a rediscovery.
const char* GkmAdapterName(uint8_t adapter) {
  const AdapterRecord* ad = CfgGetAdapter(GkmFamilySlot(), adapter);
  if (ad != nullptr && ad->name[0] != '\0') return ad->name;
  const GkmAdapterEntry* e = GkmAdapterAt(adapter);
  return e != nullptr ? e->name : "";
}

uint32_t GkmStartUtilityTask(uint8_t adapter, uint16_t arrayId, uint8_t type, uint8_t priority) {
  const uint8_t s = GkmFamilySlot();
  // Repeated calls for the same job return the tag of the running task instead of adding a second
  // one.
  if (const uint32_t tag = SchedFindRunningTask(type, s, adapter, arrayId)) return tag;
  const ArrayRecord* a = CfgFindArray(s, adapter, arrayId);
  // A slot is requested only for a known array. An unknown array and a full task table both end in
  // a return value of 0, which utilityStarted treats as no start.
  TaskSlot* t = a != nullptr ? SchedAllocTask() : nullptr;
  if (t == nullptr) return 0;
  t->stamp = ObjGenerationStamp();
  t->type = type;
  t->familySlot = s;
  t->adapter = adapter;
  t->arrayNumber = arrayId;
  t->flags = kUtilityTaskFlags;
  t->priority = priority;
  t->boundToArray = 1;
  t->arrayIdentity = a->identityWord;
  // The controller runs the job already: the task is running from the
  // start, and its start needs no announcement of the service.
  t->reported = 1;
  t->state = kTaskRunning;
  bytes::putU16(t->packet, offsetof(FamilyCommandPacket, arguments), arrayId);
  SchedAddTask(t);
  // The tag is read back with the same four keys that runningTask uses later. The fields they
  // match must therefore be set before SchedAddTask.
  return SchedFindRunningTask(type, s, adapter, arrayId);
}

// The order matters: the records are reread first, the objects are then published from them, the
// tasks are stamped, and only then are listeners told. That event always names adapter 0,
// whichever adapter caused it.
void GkmRediscoverAndPublish() {
  const uint8_t s = GkmFamilySlot();
  FamilyRediscover(s);
  PublishEngineObjects(0);
  // Tasks carry the new generation, as after every configuration change.
  SchedStampGeneration();
  GkmEvent(kClassChange, kInformational, '0', kMsgRediscovered, 0).publish();
}

void GkmControllerEvent(uint8_t adapter, const uint8_t* buffer) {
  if (buffer == nullptr) return;
  Record r{};
  std::memcpy(&r.bit, buffer, sizeof r.bit);
  // The buffer must hold at least 8 bytes plus the full record, since its length is not passed in.
  // Copying also means that it needs no particular alignment.
  std::memcpy(r.w, buffer + kRecordOffset, sizeof r.w);
  SvcEnterBusy();
  for (const BitRow& row : kBits) {
    // Compares the whole word, not a mask, so a buffer is expected to carry exactly one event bit;
    // two bits set together match no row.
    if (row.bit == r.bit) {
      row.handle(adapter, r);
      break;
    }
  }
  // Also reached when no row matched, which keeps the enter and leave calls paired.
  SvcLeaveBusy();
}
