/*
 * Decodes the event records a controller returns and turns each into published events, notices for
 * the enclosure manager and changes to the array, member and device records.
 * DecodeControllerEvents copies one record at a time and hands it to decodeRecord, which picks a
 * handler by class and sub-kind. A handler joins the adapter's identity with the path in the
 * record, looks up the array, member or device with that identity, and then updates state and
 * publishes. Some records go on to write a failed member down, take a spare, make a task or
 * announce a configuration change. Such a change can replace the records, so pointers found
 * earlier must not be used after it. The warning count and the utility counters outlive single
 * replies until EngResetEventState clears them.
 */
#include "eng_events.h"

#include <cstring>
#include <memory>

#include "byte_fields.h"
#include "clock.h"
#include "eng_array_commands.h"
#include "eng_config_change.h"
#include "eng_publication.h"
#include "eng_small_commands.h"
#include "eng_support.h"
#include "eng_tasks.h"
#include "event_bus.h"
#include "family_services.h"
#include "family_table.h"
#include "object_manager.h"
#include "scheduler.h"
#include "service_config.h"
#include "service_event_record.h"

namespace {

constexpr uint8_t kCritical = 1;
constexpr uint8_t kWarning = 2;
constexpr uint8_t kInformational = 3;
// Member failures and array conditions must carry this qualifier; records of those kinds with
// another one are dropped.
constexpr uint8_t kQualifierNormal = 6;
constexpr uint8_t kQualifierAdapter = 10;
constexpr size_t kFirstWarningAt = 9;  // device-record byte: a predictive failure was reported
constexpr uint8_t kDeviceRebuilding = 0x02;  // device-record byte 2

// Limits the event-count warning to two until EngResetEventState, so that a controller repeating a
// bad count does not fill the event log.
uint8_t gCountWarnings = 0;
// One counter per family slot and array slot, kept apart from the array records so that a
// rediscovery does not lose the count of a running utility.
EngUtilityCounter gCounters[kFamilySlotCount][kArraySlotsPerSlot] = {};

// The event of one record: cleared before every record, so that nothing of
// an earlier record carries over.
struct Out {
  // Both parts are value-initialised, so a field a handler does not set is published as zero.
  InternalEvent e{};
  InternalEventDetail d{};
  Out(uint16_t eventClass, uint8_t level, uint32_t message, uint8_t sourceSlot) {
    e.eventType = eventClass;
    e.severity = level;
    e.postFlag = 1;
    EvtSetFamilySource(e.source, sourceSlot);
    e.messageNumber = message;
  }
  void text(const char* t) { EvtAddTextParameter(&e, t); }
  void number(uint32_t v) { EvtAddParameter(&e, kParamSigned, v); }
  // Turns the channel number into its digit: channel 2 becomes '2'. This holds for channels 0 to
  // 9.
  void character(uint8_t channel) { EvtAddParameter(&e, kParamCharacter, static_cast<uint32_t>('0' + channel)); }
  // Fills in the place of an array. The array pointer may be null, which leaves array id 0;
  // channel, target and lun are for the caller to set.
  void at(const EngArrayPlace& p, uint16_t code) {
    d.familySlot = p.slot;
    d.adapter = p.adapter;
    d.array = p.array != nullptr ? static_cast<uint8_t>(p.array->arrayId) : 0;
    d.eventCode = code;
  }
  void publish() const { EventBusPublish(e, &d); }
};

// Reads the record's four value bytes, highest first: 00 00 01 02 gives 258. The casts come before
// the shifts because a byte would otherwise be promoted to a signed int, which a shift by 24 can
// overflow.
uint32_t bigEndianValue(const uint8_t* r) {
  return static_cast<uint32_t>(r[eventrec::kValue]) << 24 | static_cast<uint32_t>(r[eventrec::kValue + 1]) << 16 |
         static_cast<uint32_t>(r[eventrec::kValue + 2]) << 8 | r[eventrec::kValue + 3];
}

// ---- notice lists for the enclosure manager --------------------------------

struct NoticeList {
  // The list owns its nodes and frees them when it goes out of scope, after dispatch has returned.
  // It is used as a local and not copied, since two lists must not own the same nodes.
  EncNotifyNode* head = nullptr;
  ~NoticeList() {
    while (head != nullptr) {
      EncNotifyNode* next = head->next;
      delete head;
      head = next;
    }
  }
  // Adds a notice for a device that is present; a null or absent one is skipped. There is one node
  // per device handle: a second notice for the same device is merged into its code bits, so 0x10
  // followed by 2 leaves one node with 0x12.
  void add(const DeviceRecord* d, uint8_t slot, uint32_t code) {
    if (d == nullptr || d->bytes[devfield::kPresent] == 0) return;
    const uint32_t handle = EngDeviceObjectHandle(kObjDevice, slot, d->bytes[devfield::kAdapter],
                                                  d->bytes[devfield::kChannel], d->bytes[devfield::kTarget],
                                                  d->bytes[devfield::kLun]);
    for (EncNotifyNode* n = head; n != nullptr; n = n->next) {
      if (n->deviceHandle == handle) {
        n->code |= code;
        return;
      }
    }
    head = new EncNotifyNode{handle, code, head};
  }
  void dispatch() const {
    // An empty list is not dispatched, which happens when none of the devices concerned is
    // present.
    if (head != nullptr) EncDispatchControllerEvent(head);
  }
};

// Finds the device record at the member's address, where address[0] is the channel and address[1]
// the target. The result can be null, and callers check it before use.
DeviceRecord* memberDevice(const EngArrayPlace& p, const MemberEntry& m) {
  return EngDeviceRecord(p.slot, p.adapter, m.address[0], m.address[1], m.lun);
}

// Sends one notice list for all members of the array, its own spares included. The extra device is
// normally a member already, so its code is added to the node that member has.
void notifyArray(const EngArrayPlace& p, uint32_t code, const DeviceRecord* alsoDevice = nullptr,
                 uint32_t deviceCode = 0) {
  NoticeList list;
  for (const MemberEntry& m : p.array->members) list.add(memberDevice(p, m), p.slot, code);
  if (alsoDevice != nullptr) list.add(alsoDevice, p.slot, deviceCode);
  list.dispatch();
}

void notifyDevice(const DeviceRecord* d, uint8_t slot, uint32_t code) {
  NoticeList list;
  list.add(d, slot, code);
  list.dispatch();
}

// ---- look-ups ---------------------------------------------------------------

template <typename Fn>
bool eachArray(Fn fn) {
  // Walks the arrays in use in all present family slots and stops at the first for which fn
  // returns true; the result tells whether one did. The index is held below both the count and the
  // vector's size, as the two are separate values. fn must not start anything that replaces the
  // records while the walk is on.
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    for (uint32_t i = 0; i < s->arrayCount && i < s->arrays.size(); ++i) {
      ArrayRecord* a = s->arrays[i].get();
      if (a != nullptr && a->inUse != 0 && fn(slot, i, *a)) return true;
    }
  }
  return false;
}

DeviceIdentity identityOfDevice(const DeviceRecord& d) {
  DeviceIdentity id;
  // Copied out bytewise because the identity lies inside a plain byte array, where its words need
  // not be aligned.
  std::memcpy(&id, d.bytes + devfield::kIdentity, sizeof id);
  return id;
}

// The path without its last byte (the member index), and that byte.
bool splitMember(DeviceIdentity* id, uint8_t* member) {
  // A member's path is its array's path plus one index byte. A path of length 6 ending in 3 gives
  // member 3 and leaves the array's path of length 5. An empty path has no index to take off and
  // fails.
  const uint32_t length = EngIdentityLength(*id);
  if (length == 0) return false;
  uint8_t* path = reinterpret_cast<uint8_t*>(id) + 4;
  *member = path[length - 1];
  // The byte is cleared as well as cut off, so the shortened identity keeps no trace of the member
  // index.
  path[length - 1] = 0;
  id->words[0] = length - 1;
  return true;
}

// ---- member failure and replacement -------------------------------------------

bool utilityRuns(const ArrayRecord& a) { return a.taskExclusion != 0; }

// Members of the first group (not the array's own spares) that are gone.
int absentMembers(const ArrayRecord& a) {
  int n = 0;
  for (size_t i = 0; i < a.memberCount && i < a.members.size(); ++i) n += CfgIsAbsentMember(a.members[i]) ? 1 : 0;
  return n;
}

// Whether a spare may be taken for the array: a redundant array of type 1
// or 6, no utility running, and data left to rebuild from: a RAID-5 that
// lost one member at most, a mirror with a member still whole, (type 6) no
// more than two members gone. A spare put into a dead array is lost to the
// arrays that could use it.
bool mayTakeSpare(const ArrayRecord& a) {
  // A running utility is known by its byte in taskExclusion, which arrayUtility sets and clears.
  if (utilityRuns(a)) return false;
  const int absent = absentMembers(a);
  if (a.raidKind == kRaidParity) return absent <= 1;
  // For a mirror of two members, one gone passes (1 < 2) and two gone does not (2 < 2).
  if (a.raidKind == kRaidMirror) return absent < a.memberCount;
  return CfgArrayTypeMatches(&a, kRaidMirrorStripe) && CfgCountAbsentMembers(&a) <= 2;
}

// Both ends count: blocks 0 to 99 are 100 blocks. An entry whose last block lies before its first
// counts as 0 instead of wrapping round.
uint32_t memberBlocks(const MemberEntry& m) { return m.lastBlock >= m.firstBlock ? m.lastBlock - m.firstBlock + 1 : 0; }

// One search: each candidate is tested once; one that fails is marked and
// not tried again in this search.
uint32_t replaceMember(uint8_t slot, uint32_t arraySlot) {
  // Looks for a replacement for the first absent member, among the array's own spares first and
  // then among the adapter's. Returns 1 when the array may not take a spare, no member is absent
  // or no candidate fits; otherwise the result of EngReplaceMember.
  ArrayRecord* a = CfgGetArraySlot(slot, arraySlot);
  if (a == nullptr || !mayTakeSpare(*a)) return 1;
  const int failed = CfgFirstAbsentMember(a);
  // mayTakeSpare also passes an array with nothing missing, so this is where such an array stops.
  // An absent entry at or beyond memberCount is one of the array's own spares and needs no
  // replacement.
  if (failed < 0 || static_cast<size_t>(failed) >= a->memberCount) return 1;
  const uint32_t needed = memberBlocks(a->members[failed]);
  // Entries from memberCount onwards are the array's own spares. The last argument of
  // EngReplaceMember tells the two sources apart: false here, true for a spare of the adapter.
  for (size_t i = a->memberCount; i < a->members.size(); ++i) {
    MemberEntry& m = a->members[i];
    if (m.state != kMemberOnline && m.state != kMemberSpare) continue;
    const DeviceRecord* d = EngDeviceRecord(slot, a->adapter, m.address[0], m.address[1], m.lun);
    if (d == nullptr || EngTestDrive(slot, a->adapter, identityOfDevice(*d)) != kFamilyOk) {
      // The mark stays in the record, so later searches pass over this spare too as long as its
      // state is not set anew.
      m.state = kMemberFailed;
      continue;
    }
    return EngReplaceMember(slot, *a, static_cast<uint8_t>(failed), {m.address[0], m.address[1], m.lun}, false);
  }
  AdapterRecord* ad = CfgGetAdapter(slot, a->adapter);
  for (uint8_t i = 0; ad != nullptr && i < ad->spareCount && i < kMaxSpareEntries; ++i) {
    SpareEntry& e = ad->spares[i];
    const DeviceRecord* d = EngDeviceRecord(slot, a->adapter, e.channel, e.target, e.lun);
    // State 1 is a usable adapter spare; 2, set below when the drive test fails, takes it out of
    // later searches.
    if (e.state != 1 || d == nullptr) continue;
    if (EngTestDrive(slot, a->adapter, identityOfDevice(*d)) != kFamilyOk) {
      e.state = 2;
      continue;
    }
    // A spare that is too small keeps state 1, so it stays available to an array with smaller
    // members.
    if (bytes::getU32(d->bytes, devfield::kCapacityBlocks) < needed) continue;
    return EngReplaceMember(slot, *a, static_cast<uint8_t>(failed), {e.channel, e.target, e.lun}, true);
  }
  return 1;
}

// Common end of the member failure records: refreshes the array's state, marks the member failed,
// publishes the event and, unless the array is lost, writes the failure down and looks for a
// spare. With detail code 27 the event also carries the drive's address and the device record is
// marked failed; with 28 it names the array alone. The place is taken by value, so the caller's
// copy stays as it was.
void handleMemberFailure(uint16_t detailCode, uint32_t message, EngArrayPlace p) {
  ArrayRecord& a = *p.array;
  // An array already known to be offline is left alone, so later failures of its members cause no
  // further events here. The member index must be checked because a path can yield -1.
  if (a.state == kArrayOffline || p.member < 0 || static_cast<size_t>(p.member) >= a.members.size()) return;
  // This can change a.state, so the test above sees the state known before the record and the one
  // below sees the controller's answer.
  EngSendArrayStatusUpdate(p.slot, a.adapter, p.arraySlot);
  // The controller's own word: an array it holds offline has lost more
  // than it can be rebuilt from, whatever members the records know gone
  // (several may fail between two polls).
  const bool lost = a.state == kArrayOffline;
  MemberEntry& m = a.members[p.member];
  DeviceRecord* d = memberDevice(p, m);
  Out o(2, kCritical, message, p.slot);
  o.at(p, detailCode);
  o.d.detailWord = static_cast<uint32_t>(p.member);
  o.d.channel = m.address[0];
  o.d.target = m.address[1];
  o.d.lun = m.lun;
  o.text(a.name);
  if (detailCode == 27) {
    o.number(d != nullptr ? d->bytes[devfield::kAdapter] : a.adapter);
    o.character(m.address[0]);
    o.number(m.address[1]);
    if (d != nullptr) d->bytes[devfield::kState] = kDeviceFailed;
  }
  m.state = kMemberFailed;
  // Degraded, unless the controller holds the array offline: the record of
  // its loss that follows is announced only for an array known offline.
  a.state = lost ? kArrayOffline : kArrayDegraded;
  a.secondState = 0;
  // Published before the failure is written down and a spare is taken, so the failure event
  // precedes whatever those two steps cause.
  o.publish();
  // An array the controller holds offline has told its loss already; any
  // other gets the failure written into its configuration, which the
  // controller then reports as a change of the array.
  if (lost) return;
  // The write comes before the search for a spare, so the controller knows the member is down when
  // its replacement is requested.
  EngWriteMemberDown(p.slot, a, m);
  replaceMember(p.slot, p.arraySlot);
}

// ---- the record kinds ------------------------------------------------------------

// What the decoder needs of its adapter, copied at the start: a
// rediscovery started by a record replaces the adapter records.
struct AdapterView {
  // Held by value: the decoder uses this copy for the whole reply and does not go back to the
  // adapter record.
  DeviceIdentity identity;
  uint8_t slot;
  uint8_t index;
  uint32_t tag;
};

struct Record {
  const AdapterView& adapter;
  // Points to the decoder's own copy of the record, in which the slot and adapter bytes have been
  // overwritten with the real ones.
  uint8_t* r;
  uint8_t slot;
  uint8_t sub() const { return r[eventrec::kSubKind]; }
  uint8_t code() const { return r[eventrec::kCode]; }
  uint8_t qualifier() const { return r[eventrec::kQualifier]; }
  // Reads the path without regard to its stated length, so bytes beyond that length are whatever
  // the record holds there.
  uint8_t pathByte(size_t i) const { return r[eventrec::kPath + i]; }
};

bool joined(const Record& rec, DeviceIdentity* id) { return EngJoinEventIdentity(rec.adapter.identity, rec.r, id); }

// Resolves a path that ends in a member index. True means that the array was found; the member is
// still -1 when the index lies beyond the array's member list, so callers that need a member test
// it too.
bool arrayOfMemberPath(const Record& rec, EngArrayPlace* p) {
  DeviceIdentity id;
  uint8_t member = 0;
  if (!joined(rec, &id) || !splitMember(&id, &member) || !EngFindArrayByIdentity(id, p)) return false;
  p->member = member < p->array->members.size() ? member : -1;
  return true;
}

void memberFailure(const Record& rec) {
  EngArrayPlace p;
  if (rec.qualifier() != kQualifierNormal || !arrayOfMemberPath(rec, &p) || p.member < 0) return;
  const MemberEntry& m = p.array->members[p.member];
  // Code 0x83 brings no news for an array already offline or a member already missing, and is
  // dropped before any notice is sent.
  if (rec.code() == 0x83 && (p.array->state == kArrayOffline || m.state == kMemberMissing)) return;
  // All members get 0x10 and the failed one 2 as well, so its single node carries 0x12. Sent
  // first, while the place found above is still valid.
  notifyArray(p, 0x10, memberDevice(p, m), 2);
  // A member already marked failed gets the shorter event without the drive's address; a new
  // failure gets the full one, which also marks the device.
  if (m.state == kMemberFailed) handleMemberFailure(28, 13, p);
  else handleMemberFailure(27, 12, p);
}

void arrayFailure(const Record& rec, bool memberPath) {
  EngArrayPlace p;
  if (memberPath) {
    if (!arrayOfMemberPath(rec, &p)) return;
  } else {
    DeviceIdentity id;
    if (!joined(rec, &id) || !EngFindArrayByIdentity(id, &p)) return;
  }
  ArrayRecord& a = *p.array;
  notifyArray(p, 8);
  // A record that names the array itself is announced only if the array is already recorded
  // offline; a record with a member path is announced whatever the state.
  const bool announce = memberPath || a.state == kArrayOffline;
  if (announce) {
    Out o(2, kCritical, 14, p.slot);
    o.at(p, 27);
    // A path without a usable member index is reported as member 0.
    o.d.detailWord = static_cast<uint32_t>(p.member < 0 ? 0 : p.member);
    o.text(a.name);
    o.publish();
  }
  // The change is left out in one case: a member path for an array already offline with no utility
  // running. The status refresh comes first because the announcement can replace the record that a
  // refers to.
  if (!memberPath || a.state != kArrayOffline || utilityRuns(a)) {
    if (memberPath) EngSendArrayStatusUpdate(p.slot, a.adapter, p.arraySlot);
    EngAnnounceChange(p.slot, a.adapter, a.arrayId, kChangeArrayFailed);
  }
}

void memberGone(const Record& rec) {  // sub-kind 9
  EngArrayPlace p;
  if (!arrayOfMemberPath(rec, &p) || p.member < 0) return;
  // As in memberFailure, a repeated 0x83 for something already known gone is ignored.
  if (rec.code() == 0x83 && (p.array->state == kArrayOffline || p.array->members[p.member].state == kMemberMissing))
    return;
  handleMemberFailure(28, 13, p);
}

// Here the path is that of the device, not of the array plus an index, so the member is found by
// comparing device identities.
void memberLost(const Record& rec) {  // sub-kind 10
  DeviceIdentity id;
  EngArrayPlace p;
  if (!joined(rec, &id) || !EngFindMemberByIdentity(id, &p)) return;
  MemberEntry& m = p.array->members[p.member];
  if (m.state == kMemberMissing) return;
  // handleMemberFailure changes this to failed, except for an array already offline: there it
  // returns at once and the member stays missing.
  m.state = kMemberMissing;
  DeviceRecord* d = memberDevice(p, m);
  notifyDevice(d, p.slot, 2);
  // Cleared here; handleMemberFailure then sets the failed state, as it is called with detail code
  // 27, unless the array was already offline.
  if (d != nullptr) d->bytes[devfield::kState] = 0;
  handleMemberFailure(27, 26, p);
}

// A predictive failure is critical the first time, a warning afterwards
// (unless every report is to be critical).
uint8_t pfaLevel(DeviceRecord* d) {
  // Call this once per report, and only for a predictive failure: the first call marks the device
  // record, and the next one returns the lower level.
  if (Settings().warnAfterFirstPfa != 1 || d == nullptr) return kCritical;
  if (d->bytes[kFirstWarningAt] == 0) {
    d->bytes[kFirstWarningAt] = 1;
    return kCritical;
  }
  return kWarning;
}

void deviceReport(const Record& rec) {  // sub-kind 0
  const uint8_t code = rec.code();
  // 0x5D is the predictive failure; 0x80 is reported for array members only. Other codes are
  // ignored.
  if (code != 0x80 && code != 0x5D) return;
  DeviceIdentity id;
  if (!joined(rec, &id)) return;
  const bool pfa = code == 0x5D;
  EngArrayPlace p;
  if (EngFindMemberByIdentity(id, &p)) {
    const MemberEntry& m = p.array->members[p.member];
    DeviceRecord* d = memberDevice(p, m);
    const uint8_t level = pfa ? pfaLevel(d) : kWarning;
    if (pfa) notifyDevice(d, p.slot, 0x40);
    Out o(2, level, pfa ? 144 : 10, p.slot);
    o.at(p, 30);
    o.d.channel = m.address[0];
    o.d.target = m.address[1];
    o.d.lun = m.lun;
    o.d.detailWord = bigEndianValue(rec.r);
    o.text(p.array->name);
    o.number(p.array->arrayId);
    o.character(m.address[0]);
    o.number(m.address[1]);
    o.number(m.lun);
    o.publish();
    return;
  }
  uint8_t slot = 0;
  // A device that belongs to no array is looked up for a predictive failure only, and gets an
  // event with its address but no array name.
  DeviceRecord* d = pfa ? EngFindDeviceRecordByIdentity(id, &slot) : nullptr;
  if (d == nullptr) return;
  const uint8_t level = pfaLevel(d);
  notifyDevice(d, slot, 0x40);
  Out o(6, level, 145, slot);
  o.d.familySlot = slot;
  o.d.adapter = d->bytes[devfield::kAdapter];
  o.d.channel = d->bytes[devfield::kChannel];
  o.d.target = d->bytes[devfield::kTarget];
  o.d.lun = d->bytes[devfield::kLun];
  o.d.eventCode = 30;
  o.number(d->bytes[devfield::kAdapter]);
  o.character(d->bytes[devfield::kChannel]);
  o.number(d->bytes[devfield::kTarget]);
  o.number(d->bytes[devfield::kLun]);
  o.publish();
}

// Sub-kind 7: the utilities of arrays. Each row: the notice code, what
// happens to the utility's task, the event and the utility byte after it.
enum class TaskStep : uint8_t { None, Finish, Start };
// Report shows the collected count in the event, Add0 and Add1 raise it by one and set the
// counter's flag to 0 or 1, and Clear starts it anew.
enum class Count : uint8_t { None, Report, Add0, Add1, Clear };
struct UtilityRow {
  uint8_t code;
  // Notice code sent to all members of the array; 0 sends none.
  uint32_t notice;
  TaskStep step;
  // Also published as the event's sub-kind, even in rows that leave the tasks alone.
  uint8_t taskType;
  uint16_t eventClass;
  uint8_t level;        // 0: 3 when the count is 0, else 1
  uint16_t detailCode;
  uint32_t message;     // with counts: the message when the count is 0
  uint32_t messageFlag0, messageFlag1;  // with a count: by the counter's flag
  Count count;
  int utility;          // the utility byte after the event; -1 unchanged
  bool replaceAfter;    // look for a spare after the event
};
// Codes 19, 22, 23 and 20 in a row show the counting: 19 clears the counter, 22 makes it 1 with
// flag 0, 23 makes it 2 with flag 1, and 20 then publishes message 132 at level 1 with the number
// 2. With no 22 or 23 in between, 20 publishes message 22 at level 3.
constexpr UtilityRow kUtilityRows[] = {
    {1, 1, TaskStep::Finish, 6, 1, 0, 2, 43, 146, 134, Count::Report, 0, true},
    {14, 1, TaskStep::Finish, 1, 1, 3, 2, 16, 0, 0, Count::None, 0, false},
    {15, 0, TaskStep::Finish, 3, 1, 3, 2, 17, 0, 0, Count::None, 0, true},
    {16, 4, TaskStep::Start, 1, 0, 3, 0, 18, 0, 0, Count::None, 1, false},
    {17, 1, TaskStep::Finish, 1, 1, 3, 3, 19, 0, 0, Count::None, 0, false},
    {18, 0x100, TaskStep::Finish, 1, 1, 1, 1, 20, 0, 0, Count::None, 0, true},
    {19, 0x20, TaskStep::Start, 6, 0, 3, 0, 136, 0, 0, Count::Clear, 6, false},
    {20, 1, TaskStep::Finish, 6, 1, 0, 3, 22, 147, 132, Count::Report, 0, true},
    {21, 1, TaskStep::Finish, 6, 1, 1, 1, 23, 148, 133, Count::Report, 0, true},
    {22, 1, TaskStep::None, 6, 9, 1, 4, 181, 0, 0, Count::Add0, -1, false},
    {23, 0, TaskStep::None, 6, 9, 3, 5, 180, 0, 0, Count::Add1, -1, false},
    {25, 0, TaskStep::Start, 3, 0, 3, 0, 46, 0, 0, Count::None, 3, false},
    {26, 0, TaskStep::Finish, 3, 1, 3, 3, 24, 0, 0, Count::None, 0, false},
    {27, 0, TaskStep::Finish, 3, 1, 1, 1, 25, 0, 0, Count::None, 0, false},
    {37, 0, TaskStep::None, 9, 3, 3, 31, 44, 0, 0, Count::None, -1, false},
    {137, 4, TaskStep::Start, 1, 0, 3, 48, 18, 0, 0, Count::None, 1, false},
};

const UtilityRow* utilityRow(uint8_t code) {
  for (const UtilityRow& r : kUtilityRows)
    if (r.code == code) return &r;
  return nullptr;
}

// Members of the first group that are being rebuilt come up (start) or go
// down (an abort); a finished rebuild leaves them up and no longer rebuilt.
void membersUp(EngArrayPlace& p, bool finished) {
  // The rebuilding mark selects the members. It is kept at a start so that the later end or abort
  // finds the same members, and dropped once the rebuild is finished.
  for (size_t i = 0; i < p.array->memberCount && i < p.array->members.size(); ++i) {
    MemberEntry& m = p.array->members[i];
    if (m.rebuilding == 0) continue;
    m.state = kMemberOnline;
    if (finished) m.rebuilding = 0;
    if (DeviceRecord* d = memberDevice(p, m)) {
      d->bytes[devfield::kState] = kDeviceOnline;
      if (finished) d->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceRebuilding);
      else d->bytes[devfield::kBits] |= kDeviceRebuilding;
    }
  }
}
// The member's own rebuilding mark stays set, so a later start record brings the same member up
// again through membersUp.
void membersDown(EngArrayPlace& p) {
  for (size_t i = 0; i < p.array->memberCount && i < p.array->members.size(); ++i) {
    MemberEntry& m = p.array->members[i];
    if (m.rebuilding == 0) continue;
    m.state = kMemberMissing;
    if (DeviceRecord* d = memberDevice(p, m)) {
      d->bytes[devfield::kState] = 0;
      d->bytes[devfield::kBits] &= static_cast<uint8_t>(~kDeviceRebuilding);
    }
  }
}

// Carries out one table row: notice, task, event, record changes, utility byte and, where the row
// asks for it, the search for a spare. The event is built before the records change and published
// after, so it shows the old counter while listeners find the new state.
void arrayUtility(const Record& rec, const UtilityRow& row) {
  DeviceIdentity id;
  EngArrayPlace p;
  if (!joined(rec, &id) || !EngFindArrayByIdentity(id, &p)) return;
  // Kept by value: a rediscovery (code 137, a replacement) makes new records.
  const uint8_t adapterIndex = p.array->adapter;
  const uint32_t arrayId = p.array->arrayId;
  EngUtilityCounter& counter = EngUtilityCounterOf(p.slot, p.arraySlot);
  if (row.notice != 0) notifyArray(p, row.notice);
  uint8_t fix = 0;
  if (row.step == TaskStep::Finish) {
    EngFinishUtilityTask(p.slot, *p.array, row.taskType);
  } else if (row.step == TaskStep::Start) {
    // A utility the controller started has its task: found, or made now.
    if (TaskSlot* t = EngKeepUtilityTask(p.slot, *p.array, row.taskType)) {
      t->mark = 1;
      // Tells whether the verify also repairs; it selects the message of code 19 below.
      fix = t->verifyFlag;
    }
  }
  if (row.code == 137) {
    EngAnnounceChange(p.slot, adapterIndex, arrayId, kChangeNotice);
    if (!EngFindArrayByIdentity(id, &p)) return;  // the rediscovery made new records
  }
  // For a finished rebuild the state is refreshed before the event is built; code 1 does its
  // refresh after publishing.
  if (row.code == 17) EngSendArrayStatusUpdate(p.slot, adapterIndex, p.arraySlot);
  // Only Report rows with a count above 0 switch to the counted messages and add the number; a
  // count of 0 keeps the row's plain message.
  const bool counted = row.count == Count::Report && counter.count != 0;
  const uint8_t level = row.level != 0 ? row.level : (counted ? kCritical : kInformational);
  uint32_t message = row.message;
  if (counted) message = counter.flag == 0 ? row.messageFlag0 : row.messageFlag1;
  if (row.code == 19 && fix != 0) message = 135;
  Out o(row.eventClass, level, message, p.slot);
  o.e.subKind = row.taskType;
  o.at(p, row.detailCode);
  if (row.count == Count::Add0 || row.count == Count::Add1) o.d.detailWord = bigEndianValue(rec.r);
  // The count as it stood before this record: the first code 22 after a clear publishes 0 here and
  // then raises it to 1.
  o.d.detailWord2 = counter.count;
  o.text(p.array->name);
  if (counted) o.number(counter.count);
  if (row.count == Count::Add0 || row.count == Count::Add1) o.number(bigEndianValue(rec.r));
  if (row.code == 14) membersDown(p);
  if (row.code == 16 || row.code == 137) membersUp(p, false);
  if (row.code == 17) {
    membersUp(p, true);
    p.array->flagByte = 0;
  }
  if (row.code == 20) p.array->flagByte = 0;
  if (row.count == Count::Clear) counter = {};
  if (row.count == Count::Add0) counter = {counter.count + 1, 0};
  if (row.count == Count::Add1) counter = {counter.count + 1, 1};
  // Must come before the search for a spare, which refuses an array whose taskExclusion is not 0.
  // The rows that search all set it to 0 here.
  if (row.utility >= 0) {
    p.array->taskExclusion = static_cast<uint8_t>(row.utility);
    p.array->busy = row.utility != 0 ? 1 : 0;
  }
  o.publish();
  if (row.code == 1) EngSendArrayStatusUpdate(p.slot, adapterIndex, p.arraySlot);
  if (!row.replaceAfter) return;
  // From here on the place is used by its numbers alone, since a replacement can make new records.
  const uint32_t replaced = EngAutoReplaceFailedMember(p.arraySlot, p.slot);
  // When no spare was taken after code 18, the change of the array's state is announced from here.
  if (row.code == 18 && replaced != 0) {
    EngAnnounceChange(p.slot, adapterIndex, arrayId, kChangeArrayState);
  }
}

// Adapter events of sub-kind 7 that name a place without a look-up.
void adapterPlace(const Record& rec, uint16_t eventClass, uint8_t level, uint16_t detailCode, uint32_t message,
                  bool value) {
  // The path is read byte by byte: 1 is published as a number ahead of the channel, 2 is the
  // channel, 3 the target and 4 a last number. No identity is joined, so this works for a device
  // that has no record.
  Out o(eventClass, level, message, rec.slot);
  o.d.familySlot = rec.slot;
  o.d.adapter = rec.adapter.index;
  o.d.channel = rec.pathByte(2);
  o.d.target = rec.pathByte(3);
  o.d.eventCode = detailCode;
  o.number(rec.pathByte(1));
  o.character(rec.pathByte(2));
  o.number(rec.pathByte(3));
  o.number(rec.pathByte(4));
  if (value) o.number(bigEndianValue(rec.r));
  o.publish();
}

// Codes that concern the adapter or need special handling are dealt with in the switch; the rest
// go to the table, and a code without a row is ignored.
void utilityEvent(const Record& rec) {  // sub-kind 7
  const uint8_t code = rec.code();
  switch (code) {
    case 36: {
      Out o(6, kCritical, 131, rec.slot);
      o.d.familySlot = rec.slot;
      o.d.adapter = rec.adapter.index;
      o.d.eventCode = 69;
      o.publish();
      return;
    }
    case 38:
      adapterPlace(rec, 6, kInformational, 54, 39, false);
      return;
    case 39: {
      adapterPlace(rec, 6, kWarning, 55, 38, false);
      // Follows the event, because the announcement can start a rediscovery.
      EngAnnounceChange(rec.slot, rec.adapter.index, 0, kChangeSpares);
      return;
    }
    case 40:
      // The adapter byte is the one DecodeControllerEvents wrote into the copy, so it equals
      // rec.adapter.index.
      EngAdapterRescanDone(48, rec.slot, rec.r[eventrec::kAdapter]);
      return;
    case 50:
    case 51: {
      if (rec.qualifier() != kQualifierAdapter) return;
      DeviceIdentity id;
      EngArrayPlace p;
      if (!joined(rec, &id) || !EngFindArrayByIdentity(id, &p)) return;
      Out o(3, kInformational, code == 50 ? 151 : 150, p.slot);
      o.at(p, 0);
      o.text(p.array->name);
      o.publish();
      return;
    }
    case 130:
      adapterPlace(rec, 6, kCritical, 27, 173, false);
      EngAdapterRescanDone(27, rec.slot, rec.adapter.index);
      return;
    case 136:
      adapterPlace(rec, 6, kWarning, 71, 37, true);
      return;
    default:
      break;
  }
  if (const UtilityRow* row = utilityRow(code)) arrayUtility(rec, *row);
}

void conditionEvent(const Record& rec) {  // sub-kind 8
  const uint8_t code = rec.code();
  // Concerns the adapter as a whole, so it is handled before the qualifier and array checks.
  if (code == 0x85) {
    Out o(6, kInformational, 50, rec.slot);
    o.d.familySlot = rec.slot;
    o.d.adapter = rec.adapter.index;
    o.d.eventCode = 44;
    o.number(rec.adapter.tag);
    o.publish();
    return;
  }
  DeviceIdentity id;
  EngArrayPlace p;
  if (rec.qualifier() != kQualifierNormal || !joined(rec, &id) || !EngFindArrayByIdentity(id, &p)) return;
  static const struct {
    uint8_t code;
    uint32_t message;
    uint8_t taskType;
    uint8_t fix;
  } kConditions[] = {{0x20, 9, 6, 1}, {0x51, 170, 3, 0}, {0x52, 169, 6, 0}, {0x53, 171, 1, 0},
                     {0x54, 168, 0, 0}, {0x55, 169, 6, 1}, {0x56, 9, 0, 0}};
  for (const auto& c : kConditions) {
    if (c.code != code) continue;
    Out o(3, kWarning, c.message, p.slot);
    o.at(p, 25);
    o.text(p.array->name);
    // Marks the condition on the array; codes 17 and 20 in arrayUtility clear it when their
    // utility has finished.
    p.array->flagByte = 1;
    o.publish();
    // A dirty array (0x20) gets a verify only when the settings ask for it.
    if (c.taskType != 0 && (code != 0x20 || Settings().verifyIfDirty == 1))
      EngMakeArrayTask(c.taskType, p.slot, p.array->arrayId, c.fix);
    return;
  }
}

// Class 2: an error report of the controller, published as its numbers.
void errorReport(const Record& rec) {
  // A report with a zero qualifier or code is dropped without an event.
  if (rec.qualifier() == 0 || rec.code() == 0) return;
  Out o(6, kInformational, 70, 0);
  o.d.familySlot = rec.slot;
  o.d.adapter = rec.adapter.index;
  o.number(rec.qualifier());
  o.number(rec.code());
  o.number(rec.pathByte(0));
  o.character(rec.pathByte(1));
  o.number(rec.pathByte(2));
  o.publish();
}

// Controller events go by sub-kind: 3 and 4 carry a member path and 6 the path of the array
// itself, which arrayFailure must be told. Unknown classes and sub-kinds are dropped silently.
void decodeRecord(const Record& rec) {
  if (rec.r[eventrec::kClass] == kClassErrorReport) {
    errorReport(rec);
    return;
  }
  if (rec.r[eventrec::kClass] != kClassControllerEvent) return;
  switch (rec.sub()) {
    case 0: deviceReport(rec); return;
    case 2: case 5: memberFailure(rec); return;
    case 3: case 4: arrayFailure(rec, true); return;
    case 6: arrayFailure(rec, false); return;
    case 7: utilityEvent(rec); return;
    case 8: conditionEvent(rec); return;
    case 9: memberGone(rec); return;
    case 10: memberLost(rec); return;
    default: return;
  }
}

// The callers know just a number and no place, so the event gets a fixed slot and adapter.
void warning(uint32_t message, uint32_t value) {
  Out o(6, kInformational, message, 0);
  o.d.familySlot = 1;
  o.d.adapter = 0;
  o.number(value);
  o.publish();
}

}  // namespace

void EngEventCountWarning(uint32_t count) { warning(96, count); }
void EngEventPathWarning(uint32_t length) { warning(97, length); }

bool EngJoinEventIdentity(const AdapterRecord& adapter, const uint8_t* record, DeviceIdentity* out) {
  return EngJoinEventIdentity(adapter.identity, record, out);
}

bool EngJoinEventIdentity(const DeviceIdentity& adapterIdentity, const uint8_t* record, DeviceIdentity* out) {
  // Builds the full identity from the adapter's path followed by the record's relative path. On a
  // path that is too long it publishes a warning with the joined length and returns false.
  const uint16_t length = bytes::getU16(record, eventrec::kPathLength);
  // Checked before the copy: the first test keeps the path inside the local buffer and the
  // record's path area, the second keeps the joined path inside an identity.
  if (length >= kMaxEventPath || EngIdentityLength(adapterIdentity) + length > kIdentityPathBytes) {
    EngEventPathWarning(EngIdentityLength(adapterIdentity) + length);
    return false;
  }
  // EngAppendIdentity gets the path with its length in the first two bytes; the rest of the buffer
  // is zero.
  uint8_t relative[2 + kMaxEventPath] = {};
  bytes::putU16(relative, 0, length);
  std::memcpy(relative + 2, record + eventrec::kPath, length);
  return EngAppendIdentity(out, adapterIdentity, relative, sizeof relative);
}

// Fills in the place with member -1, as no member is known yet. Without a match the place is left
// untouched. The array pointer in it holds until the records are next replaced.
bool EngFindArrayByIdentity(const DeviceIdentity& id, EngArrayPlace* out) {
  return eachArray([&](uint8_t slot, uint32_t index, ArrayRecord& a) {
    if (!EngSameIdentity(a.identity, id)) return false;
    *out = EngArrayPlace{slot, a.adapter, index, &a, -1};
    return true;
  });
}

bool EngFindMemberByIdentity(const DeviceIdentity& id, EngArrayPlace* out) {
  return eachArray([&](uint8_t slot, uint32_t index, ArrayRecord& a) {
    // Covers the array's own spares too, so the index found can be memberCount or above. The
    // identity comes from the device record at the member's address; a member without one cannot
    // be found.
    for (size_t i = 0; i < a.members.size(); ++i) {
      const MemberEntry& m = a.members[i];
      const DeviceRecord* d = EngDeviceRecord(slot, a.adapter, m.address[0], m.address[1], m.lun);
      if (d == nullptr || !EngSameIdentity(identityOfDevice(*d), id)) continue;
      *out = EngArrayPlace{slot, a.adapter, index, &a, static_cast<int>(i)};
      return true;
    }
    return false;
  });
}

// Searches all devices present, whether in an array or not. slotOut is written only when a device
// is found.
DeviceRecord* EngFindDeviceRecordByIdentity(const DeviceIdentity& id, uint8_t* slotOut) {
  for (uint8_t slot = 0; slot < kFamilySlotCount; ++slot) {
    const FamilySlotRecord* s = CfgSlot(slot);
    if (s->state != kSlotPresent) continue;
    for (uint8_t ai = 0; ai < s->adapterCount && ai < kAdaptersPerSlot; ++ai) {
      AdapterRecord* a = CfgGetAdapter(slot, ai);
      for (uint32_t c = 0; a != nullptr && c < a->channels.size(); ++c)
        for (auto& target : a->channels[c].devices)
          for (DeviceRecord& d : target)
            if (d.bytes[devfield::kPresent] != 0 && EngSameIdentity(identityOfDevice(d), id)) {
              *slotOut = slot;
              return &d;
            }
    }
  }
  return nullptr;
}

// Entry for callers that have only the slots: the array must be degraded, with no utility running
// and a member absent. Returns 1 when there was nothing to do or no spare could be taken.
uint32_t EngAutoReplaceFailedMember(uint32_t arraySlot, uint8_t slot) {
  const ArrayRecord* a = CfgGetArraySlot(slot, arraySlot);
  if (a == nullptr || a->state != kArrayDegraded || utilityRuns(*a) || CfgFirstAbsentMember(a) < 0) return 1;
  return replaceMember(slot, arraySlot);
}

void EngAdapterRescanDone(uint16_t kind, uint8_t slot, uint8_t adapter) {
  FamilyClearRescanPending(slot);
  FamilySlotRecord* s = CfgSlot(slot);
  AdapterRecord* a = CfgGetAdapter(slot, adapter);
  if (s == nullptr || a == nullptr) return;
  // Several adapters rescanned together: the change is reported when the
  // last one is done.
  const bool last = adapter + 1 >= s->adapterCount;
  // With two adapters and scanByte 3, adapter 0 is set to 2 and returns, while adapter 1 (1 + 1 >=
  // 2) goes on to report the change. Any other kind is reported at once.
  if (kind == kChangeNotice && !last && a->scanByte == 3) {
    a->scanByte = 2;
    return;
  }
  // Set before the announcement, after which this adapter record may have been replaced.
  a->scanByte = 2;
  EngAnnounceChange(slot, adapter, 0, kind);
  // The slot is read anew on each pass, since the announcement and each replacement can change its
  // arrays. Arrays that need no spare are turned away inside the call.
  for (uint32_t i = 0; i < CfgSlot(slot)->arrayCount; ++i) EngAutoReplaceFailedMember(i, slot);
}

EngUtilityCounter& EngUtilityCounterOf(uint8_t slot, uint32_t arraySlot) {
  static EngUtilityCounter none;
  // Slots out of range share one counter that is zeroed on each such call, so callers can use the
  // reference without a check and nothing written to it is kept.
  if (slot >= kFamilySlotCount || arraySlot >= kArraySlotsPerSlot) return none = {};
  return gCounters[slot][arraySlot];
}

void EngResetEventState() {
  // Also allows the two count warnings again.
  gCountWarnings = 0;
  std::memset(gCounters, 0, sizeof gCounters);
}

void DecodeControllerEvents(AdapterRecord* adapter, const uint8_t* reply, size_t length) {
  // A reply too short for its header is ignored, which also keeps the subtraction below from
  // wrapping.
  if (adapter == nullptr || reply == nullptr || length < kEventRecordsAt) return;
  const uint32_t count = bytes::getU16(reply, 0);
  if (count > kEventCountLimit && gCountWarnings < 2) {
    ++gCountWarnings;
    EngEventCountWarning(count);
  }
  // Only the records the reply holds are read, whatever the count says.
  const uint32_t held = static_cast<uint32_t>((length - kEventRecordsAt) / kEventRecordBytes);
  const uint32_t n = count < held ? count : held;
  const AdapterView view{adapter->identity, adapter->slot, adapter->index, adapter->tag};
  for (uint32_t i = 0; i < n; ++i) {
    // Worked on as a copy, because the slot and adapter bytes are overwritten and the reply is
    // read-only.
    uint8_t r[kEventRecordBytes];
    std::memcpy(r, reply + kEventRecordsAt + i * kEventRecordBytes, sizeof r);
    // The caller's adapter decides where the record belongs, not what the controller put in these
    // bytes.
    r[eventrec::kSlot] = view.slot;
    r[eventrec::kAdapter] = view.index;
    decodeRecord(Record{view, r, view.slot});
    // Pauses for a second after each full group of records, so that a long reply does not flood
    // the receivers of the events.
    if ((i + 1) % kRecordsBetweenSleeps == 0) clk::sleepSeconds(1);
  }
}
