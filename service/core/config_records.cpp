/*
 * Keeps the family slot records in one static table and hands out raw pointers into it, while
 * ownership stays with the table. A slot or index out of range gives null or 1. Allocation only
 * creates default records; adapterCount and arrayCount, which bound the lookups by id and by
 * location, are set elsewhere.
 */
#include "config_records.h"

namespace {

FamilySlotRecord gSlots[kFamilySlotCount];
uint8_t gInitialisedSlots = 0;

bool adapterMatches(const ArrayRecord& a, uint8_t adapter) { return a.inUse != 0 && a.adapter == adapter; }

}  // namespace

FamilySlotRecord* CfgSlot(uint8_t slot) { return slot < kFamilySlotCount ? &gSlots[slot] : nullptr; }

uint8_t CfgInitialisedSlotCount() { return gInitialisedSlots; }
void CfgSetInitialisedSlotCount(uint8_t count) { gInitialisedSlots = count; }

int CfgAllocAdapter(uint8_t slot, uint8_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kAdaptersPerSlot) return 1;
  // An adapter already at n is destroyed here, so pointers to it or its devices end.
  s->adapters[n] = std::make_unique<AdapterRecord>();
  return 0;
}

int CfgAllocArray(uint8_t slot, uint16_t n) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || n >= kArraySlotsPerSlot) return 1;
  // With n = 5 an empty list grows to six entries, 0 to 4 null. arrayCount is unchanged, so
  // CfgFindArray reaches the new record only once the count covers it.
  if (s->arrays.size() <= n) s->arrays.resize(n + 1u);
  s->arrays[n] = std::make_unique<ArrayRecord>();
  return 0;
}

void CfgFreeSlotRecords(uint8_t slot) {
  FamilySlotRecord* s = CfgSlot(slot);
  // Also zeroes the state and counts, so EngDeviceRecord then returns null; the slot's own address
  // stays valid.
  if (s != nullptr) *s = FamilySlotRecord{};
}

void CfgFreeAll() {
  for (uint8_t i = 0; i < kFamilySlotCount; ++i) CfgFreeSlotRecords(i);
  gInitialisedSlots = 0;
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

ArrayRecord* CfgFindArray(uint8_t slot, uint8_t adapter, uint16_t id) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr) return nullptr;
  for (uint32_t i = 0; i < s->arrayCount && i < s->arrays.size(); ++i) {
    ArrayRecord* a = s->arrays[i].get();
    if (a == nullptr || !adapterMatches(*a, adapter)) continue;
    if (a->arrayId == id) return a;
    for (uint16_t p : a->partitionIds)
      if (p == id) return a;
  }
  return nullptr;
}

bool CfgIsTopLevelArray(uint8_t slot, uint8_t adapter, uint16_t id) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr) return false;
  // A match is only remembered, because a later record may list the same id as a partition, which
  // overrules it.
  bool found = false;
  for (uint32_t i = 0; i < s->arrayCount && i < s->arrays.size(); ++i) {
    const ArrayRecord* a = s->arrays[i].get();
    if (a == nullptr || !adapterMatches(*a, adapter)) continue;
    if (a->arrayId == id) found = true;
    for (uint16_t p : a->partitionIds)
      if (p == id) return false;
  }
  return found;
}

DeviceRecord* EngDeviceRecord(uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun) {
  FamilySlotRecord* s = CfgSlot(slot);
  if (s == nullptr || s->state != kSlotPresent || adapter >= s->adapterCount) return nullptr;
  AdapterRecord* a = s->adapters[adapter].get();
  if (a == nullptr || channel >= a->channels.size() || target >= kTargetsPerChannel || lun >= kLunsPerTarget)
    return nullptr;
  DeviceRecord* d = &a->channels[channel].devices[target][lun];
  // Absent devices keep their place in the grid, so this byte decides.
  return d->bytes[devfield::kPresent] != 0 ? d : nullptr;
}
