/*
 * Keeps the configuration records of all family slots in one static table and hands out raw
 * pointers into it, while ownership stays with the slot. Allocation and sizing calls create or
 * zero the records, discovery fills them, and the lookups then walk them. Array searches share one
 * walker that is limited by the slot's arrayCount, so records beyond that count are not found even
 * when allocated. A separate id map, shared by all slots, turns controller keys into 8-bit ids and
 * has to be reset or rebuilt when work moves to another slot.
 */
#include "config_records.h"

#include <cstring>
#include <new>

namespace {

FamilySlotRecord gSlots[kFamilySlotCount];
uint8_t gInitialisedSlots = 0;

struct ArrayIdEntry {
  uint8_t id = kArrayIdFree;
  uint32_t key = 0;
};
// A used entry's index equals its id, so only entries 0 to 253 are ever filled. Entry 0 doubles as
// the fresh-map marker.
ArrayIdEntry gIdMap[kArraySlotsPerSlot];

bool adapterMatches(const ArrayRecord& a, uint8_t adapter) { return a.inUse != 0 && a.adapter == adapter; }

bool listsPartition(const ArrayRecord& a, uint16_t id) {
  for (const PartitionEntry& p : a.partitions)
    if (p.arrayId == id) return true;
  return false;
}

// Compares channel and target only; the LUN plays no part in the match.
bool holdsDevice(const MemberEntry& m, const DeviceRecord* d) {
  return m.address[0] == d->bytes[devfield::kChannel] && m.address[1] == d->bytes[devfield::kTarget];
}

// The arrays in use of a slot, in array-slot order.
template <typename Fn>
ArrayRecord* firstArray(uint8_t slot, Fn matches) {
  // A callback that returns false throughout turns the search into a visit of every array;
  // CfgIsTopLevelArray and CfgListArraysOfDevice use it that way. Empty table places are skipped,
  // and the in-use test is left to the callback.
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->allocated == 0) return nullptr;
  for (uint32_t i = 0; i < s->arrayCount && i < s->arrays.size(); ++i) {
    ArrayRecord* a = s->arrays[i].get();
    if (a != nullptr && matches(*a)) return a;
  }
  return nullptr;
}

}  // namespace

FamilySlotRecord* CfgSlot(uint8_t slot) { return slot < kFamilySlotCount ? &gSlots[slot] : nullptr; }

uint8_t CfgInitialisedSlotCount() { return gInitialisedSlots; }
void CfgSetInitialisedSlotCount(uint8_t count) { gInitialisedSlots = count; }

int CfgAllocAdapter(uint8_t slot, uint8_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kAdaptersPerSlot) return 1;
  // A record already there is cleared in place, so pointers to it stay valid. The count is the
  // highest index plus one: allocating index 4 in an empty slot makes it 5 while places 0 to 3
  // stay null.
  if (n >= s->adaptersAllocated || s->adapters[n] == nullptr) {
    s->adapters[n].reset(new (std::nothrow) AdapterRecord());
    if (s->adapters[n] == nullptr) return 1;
    if (n >= s->adaptersAllocated) s->adaptersAllocated = static_cast<uint8_t>(n + 1);
  } else {
    *s->adapters[n] = AdapterRecord{};
  }
  s->allocated = 1;
  return 0;
}

int CfgAllocArray(uint8_t slot, uint16_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kArraySlotsPerSlot) return 1;
  // Growing the table moves only the owning pointers; ArrayRecords handed out earlier keep their
  // addresses.
  if (s->arrays.size() <= n) s->arrays.resize(n + 1u);
  if (n >= s->arraysAllocated || s->arrays[n] == nullptr) {
    s->arrays[n].reset(new (std::nothrow) ArrayRecord());
    if (s->arrays[n] == nullptr) return 1;
    if (n >= s->arraysAllocated) s->arraysAllocated = n + 1u;
  } else {
    *s->arrays[n] = ArrayRecord{};
  }
  s->allocated = 1;
  return 0;
}

void CfgFreeAdapters(uint8_t slot, uint8_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr) return;
  for (uint8_t i = 0; i < n && i < kAdaptersPerSlot; ++i) s->adapters[i].reset();
  // The count drops only when the freed range covers it. With 5 allocated and n = 3 it stays 5,
  // and the null test in CfgAllocAdapter makes places 0 to 2 anew.
  if (s->adaptersAllocated <= n) s->adaptersAllocated = 0;
}

void CfgFreeArrays(uint8_t slot, uint16_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr) return;
  for (uint32_t i = 0; i < n && i < s->arrays.size(); ++i) s->arrays[i].reset();
  if (s->arraysAllocated <= n) s->arraysAllocated = 0;
}

int CfgAllocAdapters(uint8_t slot, uint8_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n > kAdaptersPerSlot) return 1;
  CfgFreeAdapters(slot, kAdaptersPerSlot);
  for (uint8_t i = 0; i < n; ++i) {
    if (CfgAllocAdapter(slot, i) != 0) {
      CfgFreeAdapters(slot, i);
      return 1;
    }
  }
  return 0;
}

int CfgAllocArrays(uint8_t slot, uint16_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n > kArraySlotsPerSlot) return 1;
  // Free before clear: the call is given the table's size, which arraysAllocated never exceeds, so
  // the count returns to 0. Cleared first, the size would be 0 and the old count would survive.
  CfgFreeArrays(slot, static_cast<uint16_t>(s->arrays.size()));
  s->arrays.clear();
  for (uint16_t i = 0; i < n; ++i) {
    if (CfgAllocArray(slot, i) != 0) {
      CfgFreeArrays(slot, i);
      return 1;
    }
  }
  return 0;
}

void CfgFreeSlotRecords(uint8_t slot) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->allocated == 0) return;
  for (auto& a : s->adapters) a.reset();
  s->arrays.clear();
  s->locations.clear();
  // arrayCount is left alone; this zero is what makes the array walks and ArrayIdMapBuild skip the
  // slot.
  s->allocated = 0;
  s->adaptersAllocated = 0;
  s->arraysAllocated = 0;
}

int CfgSizeSlot(const CfgSlotSize& size) {
  FamilySlotRecord* s = CfgSlot(size.slot);
  if (s == nullptr || size.adapters > kAdaptersPerSlot || size.arrays > kArraySlotsPerSlot) return 1;
  // Records are reallocated only when the count differs. Going from 2 adapters and 10 arrays to 2
  // and 12 keeps the adapter records in place but replaces every array record, so old array
  // pointers die.
  if (size.adapters != s->adaptersAllocated && CfgAllocAdapters(size.slot, size.adapters) != 0) return 1;
  if (size.arrays != s->arraysAllocated && CfgAllocArrays(size.slot, size.arrays) != 0) return 1;
  for (uint8_t i = 0; i < size.adapters; ++i) *s->adapters[i] = AdapterRecord{};
  for (uint16_t i = 0; i < size.arrays; ++i) *s->arrays[i] = ArrayRecord{};
  return 0;
}

void CfgFreeAll() {
  for (FamilySlotRecord& s : gSlots) s = FamilySlotRecord{};
  gInitialisedSlots = 0;
  ArrayIdMapReset();
}

AdapterRecord* CfgGetAdapter(uint8_t slot, uint8_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kAdaptersPerSlot) return nullptr;
  return s->adapters[n].get();
}

ArrayRecord* CfgGetArraySlot(uint8_t slot, uint32_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kArraySlotsPerSlot || n >= s->arrays.size()) return nullptr;
  return s->arrays[n].get();
}

// For a sub-array's id the result is the partitioned array that contains it, so the returned
// arrayId may differ from the one asked for.
ArrayRecord* CfgFindArray(uint8_t slot, uint8_t adapter, uint16_t id) {
  return firstArray(slot, [&](const ArrayRecord& a) {
    return adapterMatches(a, adapter) && (a.arrayId == id || listsPartition(a, id));
  });
}

bool CfgIsTopLevelArray(uint8_t slot, uint8_t adapter, uint16_t id) {
  bool found = false;
  bool partition = false;
  // Every array has to be seen: one listing the id as a partition may come after the one that
  // carries it as its own id.
  firstArray(slot, [&](const ArrayRecord& a) {
    if (!adapterMatches(a, adapter)) return false;
    if (a.arrayId == id) found = true;
    if (listsPartition(a, id)) partition = true;
    return false;
  });
  return found && !partition;
}

ArrayRecord* CfgFindArrayOfDevice(uint8_t slot, const DeviceRecord* device) {
  if (device == nullptr) return nullptr;
  return firstArray(slot, [&](const ArrayRecord& a) {
    // The second group starts at memberCount: with memberCount 4 and 6 entries, only entries 4 and
    // 5 are compared.
    for (size_t i = a.memberCount; i < a.members.size(); ++i)
      if (holdsDevice(a.members[i], device)) return true;
    return false;
  });
}

int CfgListArraysOfDevice(uint8_t slot, const DeviceRecord* device, ArrayRecord** out, int outSize) {
  if (device == nullptr) return 0;
  int n = 0;
  firstArray(slot, [&](ArrayRecord& a) {
    for (size_t i = 0; i < a.memberCount && i < a.members.size(); ++i) {
      if (!holdsDevice(a.members[i], device)) continue;
      // Counting goes on when out is full or null, so the result can exceed outSize; a caller must
      // limit its reads to the smaller of the two.
      if (n < outSize && out != nullptr) out[n] = &a;
      ++n;
      break;
    }
    return false;
  });
  return n;
}

bool CfgIsAbsentMember(const MemberEntry& member) {
  return member.state == kMemberMissing || member.state == kMemberFailed;
}

int CfgCountAbsentMembers(const ArrayRecord* array) {
  if (array == nullptr) return 0;
  int n = 0;
  // Covers both member groups, so an absent entry of the second group counts too.
  for (const MemberEntry& m : array->members)
    if (CfgIsAbsentMember(m)) ++n;
  return n;
}

int CfgFirstAbsentMember(const ArrayRecord* array) {
  if (array == nullptr) return -1;
  for (size_t i = 0; i < array->members.size(); ++i)
    if (CfgIsAbsentMember(array->members[i])) return static_cast<int>(i);
  return -1;
}

bool CfgArrayTypeMatches(const ArrayRecord* array, uint8_t type) {
  if (array == nullptr) return false;
  // Mirror requests also accept the parity kind, and mirror-stripe requests the parity-stripe
  // kind. The reverse does not hold: a request for kRaidParity matches parity arrays alone.
  if (type == kRaidMirror) return array->raidKind == kRaidMirror || array->raidKind == kRaidParity;
  if (type == kRaidMirrorStripe) return array->raidKind == kRaidMirrorStripe || array->raidKind == kRaidParityStripe;
  return array->raidKind == type;
}

int CfgSpareIndexAt(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  const AdapterRecord* a = CfgGetAdapter(slot, adapter);
  for (uint8_t i = 0; a != nullptr && i < a->spareCount && i < kMaxSpareEntries; ++i) {
    const SpareEntry& e = a->spares[i];
    if (e.channel == channel && e.target == target && e.lun == lun) return i;
  }
  return -1;
}

DeviceRecord* EngDeviceRecord(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->state != kSlotPresent || adapter >= s->adapterCount) return nullptr;
  AdapterRecord* a = s->adapters[adapter].get();
  if (a == nullptr || channel >= a->channels.size() || target >= kTargetsPerChannel || lun >= kLunsPerTarget)
    return nullptr;
  // Points into the channels vector, so resizing that vector invalidates the result.
  DeviceRecord* d = &a->channels[channel].devices[target][lun];
  return d->bytes[devfield::kPresent] != 0 ? d : nullptr;
}

void ArrayIdMapReset() {
  for (ArrayIdEntry& e : gIdMap) e = ArrayIdEntry{};
  gIdMap[0].id = kArrayIdFresh;
}

void ArrayIdMapBuild(uint8_t slot) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->allocated == 0) return;
  // Leaves the map free rather than fresh, even when the slot has no arrays. With ids 0 and 2 in
  // use, the next new key gets 1.
  for (ArrayIdEntry& e : gIdMap) e = ArrayIdEntry{};
  for (uint32_t i = 0; i < s->arrayCount && i < s->arrays.size(); ++i) {
    const ArrayRecord* a = s->arrays[i].get();
    if (a == nullptr || a->inUse == 0 || a->arrayId > kLastArrayId) continue;
    gIdMap[a->arrayId] = {static_cast<uint8_t>(a->arrayId), a->identityWord};
  }
}

uint8_t ArrayIdMapLookup(uint32_t key) {
  if (gIdMap[0].id == kArrayIdFresh) {
    // The first key is stored under id 0 although 254 is returned, so asking for the same key
    // again gives 0.
    gIdMap[0] = {0, key};
    return kArrayIdFresh;
  }
  // Every entry is looked at: a free entry between two used ones (an array
  // that went away) must not hide the keys after it.
  for (const ArrayIdEntry& e : gIdMap)
    if (e.id != kArrayIdFree && e.key == key) return e.id;
  // A new key takes the first free id. Ids stop below the two marker values:
  // an id of 254 or 255 would read as a fresh map or a free entry.
  for (int n = 0; n <= kLastArrayId; ++n) {
    if (gIdMap[n].id != kArrayIdFree) continue;
    gIdMap[n] = {static_cast<uint8_t>(n), key};
    return static_cast<uint8_t>(n);
  }
  return kArrayIdFree;
}

void ArrayIdMapSet(uint32_t key, uint8_t id) {
  if (id > kLastArrayId) return;
  // A key has one id: an entry it held before is freed.
  for (ArrayIdEntry& e : gIdMap)
    if (e.id != kArrayIdFree && e.id != kArrayIdFresh && e.key == key) e = ArrayIdEntry{};
  // Written after the loop, since the key may have held this same id. Another key that held the id
  // loses it.
  gIdMap[id] = {id, key};
}
