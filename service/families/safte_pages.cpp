#include "safte_pages.h"

namespace {

constexpr uint32_t kConfigurationFields = 8;  // bytes 0..7 carry the counts and thresholds

struct StatusCode {
  uint8_t value;
  uint32_t code;
};
constexpr StatusCode kFanCodes[] = {{safte::kFanOperational, saftecode::kFanOperational},
                                    {safte::kFanFailed, saftecode::kFanFailed},
                                    {safte::kFanNotInstalled, saftecode::kFanNotInstalled},
                                    {safte::kUnknown, saftecode::kFanUnknown}};
constexpr StatusCode kSupplyCodes[] = {
    {safte::kSupplyOn, saftecode::kSupplyOn},         {safte::kSupplyOff, saftecode::kSupplyOff},
    {safte::kSupplyFailedOn, saftecode::kSupplyFailedOn}, {safte::kSupplyFailedOff, saftecode::kSupplyFailedOff},
    {safte::kSupplyAbsent, saftecode::kSupplyAbsent}, {safte::kSupplySilent, saftecode::kSupplySilent},
    {safte::kUnknown, saftecode::kSupplyUnknown}};
constexpr StatusCode kDoorCodes[] = {{safte::kDoorLocked, saftecode::kDoorLocked},
                                     {safte::kDoorUnlocked, saftecode::kDoorUnlocked},
                                     {safte::kUnknown, saftecode::kDoorUnknown}};
constexpr StatusCode kSpeakerCodes[] = {{safte::kSpeakerOff, saftecode::kAlarmOff},
                                        {safte::kSpeakerOn, saftecode::kAlarmOn},
                                        {safte::kUnknown, 0}};

template <size_t N>
const StatusCode* find(const StatusCode (&table)[N], uint8_t value) {
  for (const StatusCode& row : table)
    if (row.value == value) return &row;
  return nullptr;
}

uint8_t warningByte(const SafteLayout& l, const uint8_t* page, uint32_t sensor) {
  return page[l.warningAt + (sensor < 8 ? 0 : 1)];
}

void emitChange(SafteChangeFn emit, void* context, uint32_t code, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
  if (code != 0) emit(SafteChange{code, {a0, a1, a2}}, context);
}

// Fans, power supplies and the door: one notification per element whose
// byte changed, coded by its new value.
template <size_t N>
void compareElements(const StatusCode (&table)[N], uint32_t at, uint32_t count, const uint8_t* before,
                     const uint8_t* after, SafteChangeFn emit, void* context) {
  for (uint32_t i = 0; i < count; ++i) {
    if (before[at + i] == after[at + i]) continue;
    const StatusCode* row = find(table, after[at + i]);
    if (row != nullptr) emitChange(emit, context, row->code, i);
  }
}

void compareSensors(const SafteLayout& l, const uint8_t* before, const uint8_t* after, SafteChangeFn emit,
                    void* context) {
  for (uint32_t s = 0; s < l.sensors; ++s) {
    const bool was = SafteSensorWarning(l, before, s), is = SafteSensorWarning(l, after, s);
    if (was != is)
      emitChange(emit, context, is ? saftecode::kSensorAlert : saftecode::kSensorNormal, s,
                 after[l.sensorAt + s] - safte::kTemperatureOffset);
  }
  const bool wasHot = SafteEnclosureTooHot(l, before), isHot = SafteEnclosureTooHot(l, after);
  if (wasHot != isHot) emitChange(emit, context, isHot ? saftecode::kTooHot : saftecode::kNotTooHot, 0);
}

void compareSlots(const SafteLayout& l, const uint8_t* before, const uint8_t* after, SafteChangeFn emit,
                  void* context) {
  for (uint32_t s = 0; s < l.slots; ++s) {
    const uint8_t id = SafteSlotId(l, after, s);
    const uint8_t wasState = SafteSlotState(l, before, s), state = SafteSlotState(l, after, s);
    const uint8_t wasFlags = SafteSlotHostFlags(l, before, s), flags = SafteSlotHostFlags(l, after, s);
    const bool wasIn = (wasState & safte::kSlotInserted) != 0, isIn = (state & safte::kSlotInserted) != 0;
    if (wasIn != isIn) {
      emitChange(emit, context, isIn ? saftecode::kSlotInserted : saftecode::kSlotRemoved, s, id);
    } else if (wasState != state || wasFlags != flags || SafteSlotId(l, before, s) != id) {
      emitChange(emit, context, saftecode::kSlotChanged, s, state, flags);
    }
  }
}

}  // namespace

uint32_t SafteDecodeConfiguration(const uint8_t* page, uint32_t length, SafteLayout* layout) {
  if (page == nullptr || layout == nullptr) return safte::kMissingArgument;
  if (length > safte::kConfigurationBytes) return safte::kBufferTooSmall;
  if (length < kConfigurationFields) return safte::kBadStatusValue;
  SafteLayout l;
  l.fans = page[0];
  l.supplies = page[1];
  l.slots = page[2];
  l.doors = page[3];
  l.sensors = page[4];
  l.speakers = page[5];
  l.warningDegrees = page[6];
  l.criticalDegrees = page[7];
  if (l.fans > safte::kMaxFans || l.supplies > safte::kMaxSupplies || l.slots > safte::kMaxSlots || l.doors > 1 ||
      l.sensors > safte::kMaxSensors || l.speakers > 1)
    return safte::kBadStatusValue;
  l.supplyAt = l.fans;
  l.slotIdAt = l.supplyAt + l.supplies;
  l.doorAt = l.slotIdAt + l.slots;
  l.speakerAt = l.doorAt + 1;
  l.sensorAt = l.speakerAt + 1;
  l.warningAt = l.sensorAt + l.sensors;
  l.slotTableAt = l.warningAt + 2;
  l.pageBytes = l.slotTableAt + kSafteSlotEntryBytes * l.slots;
  if (l.pageBytes > safte::kStatusBytes) return safte::kBufferTooSmall;
  *layout = l;
  return safte::kOk;
}

uint32_t SafteCheckStatusPage(const SafteLayout& l, const uint8_t* page, uint32_t length) {
  if (page == nullptr) return safte::kMissingArgument;
  if (length > safte::kStatusBytes) return safte::kBufferTooSmall;
  if (length != l.pageBytes || l.pageBytes == 0) return safte::kBadStatusValue;
  for (uint32_t i = 0; i < l.fans; ++i)
    if (find(kFanCodes, page[i]) == nullptr) return safte::kBadStatusValue;
  for (uint32_t i = 0; i < l.supplies; ++i)
    if (find(kSupplyCodes, page[l.supplyAt + i]) == nullptr) return safte::kBadStatusValue;
  if (find(kDoorCodes, page[l.doorAt]) == nullptr || find(kSpeakerCodes, page[l.speakerAt]) == nullptr)
    return safte::kBadStatusValue;
  return safte::kOk;
}

void SafteCompareStatus(const SafteLayout& l, const uint8_t* before, const uint8_t* after, SafteChangeFn emit,
                        void* context) {
  if (before == nullptr || after == nullptr || emit == nullptr) return;
  compareElements(kFanCodes, 0, l.fans, before, after, emit, context);
  compareElements(kSupplyCodes, l.supplyAt, l.supplies, before, after, emit, context);
  if (l.doors != 0) compareElements(kDoorCodes, l.doorAt, 1, before, after, emit, context);
  if (l.speakers != 0) compareElements(kSpeakerCodes, l.speakerAt, 1, before, after, emit, context);
  compareSensors(l, before, after, emit, context);
  compareSlots(l, before, after, emit, context);
}

uint8_t SafteFanStatus(const SafteLayout&, const uint8_t* page, uint32_t fan) { return page[fan]; }
uint8_t SafteSupplyStatus(const SafteLayout& l, const uint8_t* page, uint32_t supply) {
  return page[l.supplyAt + supply];
}
uint8_t SafteSlotId(const SafteLayout& l, const uint8_t* page, uint32_t slot) { return page[l.slotIdAt + slot]; }
uint8_t SafteSlotState(const SafteLayout& l, const uint8_t* page, uint32_t slot) {
  return page[l.slotTableAt + kSafteSlotEntryBytes * slot + kSafteSlotStateByte];
}
uint8_t SafteSlotHostFlags(const SafteLayout& l, const uint8_t* page, uint32_t slot) {
  return page[l.slotTableAt + kSafteSlotEntryBytes * slot];
}
bool SafteSensorWarning(const SafteLayout& l, const uint8_t* page, uint32_t sensor) {
  return (warningByte(l, page, sensor) >> (sensor % 8) & 1) != 0;
}
bool SafteEnclosureTooHot(const SafteLayout& l, const uint8_t* page) {
  return (page[l.warningAt + 1] & safte::kEnclosureTooHot) != 0;
}

bool SafteElementFault(const SafteLayout& l, const uint8_t* page) {
  for (uint32_t i = 0; i < l.fans; ++i)
    if (SafteFanStatus(l, page, i) == safte::kFanFailed) return true;
  for (uint32_t i = 0; i < l.supplies; ++i) {
    const uint8_t s = SafteSupplyStatus(l, page, i);
    if (s == safte::kSupplyFailedOn || s == safte::kSupplyFailedOff) return true;
  }
  for (uint32_t i = 0; i < l.sensors; ++i)
    if (SafteSensorWarning(l, page, i)) return true;
  return SafteEnclosureTooHot(l, page);
}

int SafteSlotOfId(const SafteLayout& l, const uint8_t* page, uint8_t id) {
  for (uint32_t s = 0; s < l.slots; ++s)
    if (SafteSlotId(l, page, s) == id) return static_cast<int>(s);
  return -1;
}
