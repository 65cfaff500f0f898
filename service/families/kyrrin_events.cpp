#include "kyrrin_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "byte_fields.h"
#include "event_bus.h"
#include "kyrrin_family.h"
#include "object_manager.h"
#include "os_services.h"
#include "qvr_connection.h"
#include "qvr_engine_io.h"
#include "scheduler.h"
#include "service_event_record.h"

namespace {

// Walk limits of one entry.
constexpr uint8_t kMinEntryData = 4;
constexpr uint8_t kMaxEntryData = 128;
constexpr uint16_t kLongEntryType = 29;
// Longest hex dump of an unknown entry, "..." included.
constexpr size_t kDumpChars = 81;

// Messages and codes of the stamp check.
constexpr uint32_t kMsgConfigurationChanged = 328;
constexpr uint16_t kCodeConfigurationChanged = 48;

// Offset of the location byte in the data of entry types 0..29.
constexpr uint8_t kLocationOffset[30] = {0, 0, 0, 4, 4, 4, 4, 0, 0, 6, 0, 5, 4, 4, 4,
                                         0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 0};

// Messages of a device state change [new 0-12][old 0-8].
constexpr uint16_t kDeviceStateMessages[13][9] = {
    {4, 5, 4, 4, 4, 4, 4, 6, 4},         {7, 8, 9, 10, 7, 7, 7, 7, 7},
    {11, 12, 11, 11, 11, 11, 11, 13, 11}, {14, 15, 16, 17, 18, 19, 20, 21, 14},
    {23, 24, 25, 22, 22, 22, 22, 26, 22}, {27, 28, 27, 27, 27, 27, 27, 29, 27},
    {30, 31, 32, 33, 34, 35, 36, 43, 43}, {37, 38, 38, 38, 38, 38, 38, 38, 38},
    {39, 43, 43, 43, 43, 43, 43, 43, 43}, {40, 40, 40, 40, 40, 40, 40, 40, 40},
    {41, 41, 41, 41, 41, 41, 41, 41, 41}, {43, 43, 43, 43, 43, 43, 43, 43, 43},
    {41, 41, 3, 41, 41, 41, 41, 41, 41},
};
constexpr uint16_t kDeviceStateOther = 43;

// Messages of an array state change [new 0-13][old 0-8].
constexpr uint16_t kArrayStateMessages[14][9] = {
    {45, 45, 45, 45, 48, 45, 45, 45, 45},           {54, 57, 60, 63, 66, 51, 51, 51, 69},
    {72, 75, 78, 138, 138, 138, 138, 138, 81},      {84, 84, 84, 84, 84, 84, 84, 84, 84},
    {90, 93, 96, 99, 102, 105, 108, 87, 111},       {114, 117, 117, 117, 117, 117, 117, 117, 117},
    {138, 138, 138, 138, 138, 138, 138, 138, 138},  {138, 138, 138, 138, 138, 138, 138, 138, 138},
    {138, 138, 138, 138, 138, 138, 138, 138, 138},  {138, 138, 138, 138, 138, 138, 138, 138, 138},
    {120, 123, 126, 126, 126, 126, 126, 126, 126},  {129, 129, 129, 129, 129, 129, 129, 129, 129},
    {132, 132, 132, 132, 132, 132, 132, 132, 132},  {138, 45, 132, 135, 138, 138, 138, 138, 138},
};
constexpr uint16_t kArrayStateOther = 138;
constexpr uint8_t kHiddenArrayKind = 0xFE;

// Entry types that carry only the adapter's name: message, and the
// severity when it is not the one of the flags (0).
struct NameOnlyRow {
  uint16_t type;
  uint16_t message;
  uint8_t severity;
};
constexpr NameOnlyRow kNameOnlyRows[] = {
    {2, 2, 0},     {16, 160, 0},  {17, 161, 3},  {19, 163, 0},  {20, 164, 3},  {21, 165, 0},  {22, 166, 3},
    {23, 167, 2},  {24, 168, 0},  {48, 234, 0},  {51, 237, 0},  {52, 238, 3},  {53, 239, 0},  {54, 240, 0},
    {55, 241, 3},  {56, 242, 0},  {57, 243, 0},  {58, 244, 3},  {59, 245, 0},  {71, 246, 0},  {72, 247, 3},
    {73, 248, 0},  {74, 249, 0},  {75, 250, 3},  {76, 251, 0},  {77, 252, 0},  {78, 253, 3},  {79, 254, 0},
    {86, 316, 3},
};

// Classes of internal events the poll treats specially.
constexpr uint16_t kClassUtilityStarted = 0;
constexpr uint16_t kClassUtilityEnded = 1;
constexpr uint16_t kClassArray = 3;
constexpr uint16_t kClassConfiguration = 5;
constexpr uint16_t kClassMedia = 9;

// Utility codes of state-change entries, as the families' task types.
uint8_t utilityOfState(uint32_t state) {
  switch (state) {
    case 3:
      return 13;
    case 2:
      return 1;
    case 10:
    case 11:
      return 6;
    default:
      return 0;
  }
}

bool utilityState(uint8_t state) { return state == 2 || state == 3 || state == 10 || state == 11; }

// The entry's data bytes, read only inside the entry.
struct EntryData {
  const uint8_t* data;
  uint8_t length;
  uint8_t d(size_t n) const { return n < length ? data[n] : 0; }
  uint32_t u32(size_t n) const { return n + 4 <= length ? bytes::getU32(data, n) : 0; }
  uint16_t u16(size_t n) const { return n + 2 <= length ? bytes::getU16(data, n) : 0; }
  uint32_t u24(size_t n) const { return n + 3 <= length ? qvrbytes::get24(data + n) : 0; }
};

class RecordBuilder {
 public:
  RecordBuilder(QvrEngineSnapshot& snapshot, size_t adapter, KyrrinLogEventRecord& record)
      : snapshot_(snapshot), adapter_(adapter), r_(record) {}

  void number(uint32_t kind, uint32_t value) {
    if (r_.paramCount >= kKyrrinLogParameters) return;
    r_.params[r_.paramCount++] = {kind, value};
  }
  void n3(uint32_t value) { number(kParamUnsigned, value); }
  void n4(uint32_t value) { number(kParamSigned, value); }
  // Texts are cut to what is left of the text area.
  void text(const char* t) {
    if (r_.paramCount >= kKyrrinLogParameters || r_.textUsed >= sizeof r_.text) return;
    size_t room = sizeof r_.text - r_.textUsed - 1;
    size_t n = std::min(std::strlen(t), room);
    std::memcpy(r_.text + r_.textUsed, t, n);
    r_.text[r_.textUsed + n] = '\0';
    r_.params[r_.paramCount++] = {kParamText, static_cast<uint32_t>(r_.textUsed)};
    r_.textUsed += n + 1;
  }
  void adapterName() { text(adapterNameText()); }
  // Characters a further text can hold.
  size_t room() const { return r_.textUsed + 1 < sizeof r_.text ? sizeof r_.text - r_.textUsed - 1 : 0; }
  void location() {
    adapterName();
    n4(r_.channel);
    n4(r_.target);
    n4(r_.lun);
  }
  // The array at the entry's address by name, else its location as text.
  QvrSnapArray* arrayText() {
    QvrSnapArray* a = arrayAtEntry();
    if (a != nullptr && a->info.name[0] != '\0') {
      char name[sizeof a->info.name + 1] = {};
      std::memcpy(name, a->info.name, sizeof a->info.name);
      text(name);
    } else {
      char t[64];
      std::snprintf(t, sizeof t, "(%s, %d, %d, %d)", adapterNameText(), r_.channel, r_.target, r_.lun);
      text(t);
    }
    return a;
  }
  QvrSnapArray* arrayAtEntry() {
    const uint8_t address[4] = {r_.adapterNumber, r_.channel, r_.target, r_.lun};
    return QvrSnapshotFindArrayByAddress(snapshot_, address);
  }
  QvrDeviceInfo* deviceAtEntry() { return QvrSnapshotFindDevice(snapshot_, adapter_, r_.channel, r_.target, r_.lun); }

 private:
  const char* adapterNameText() {
    return adapter_ < snapshot_.adapters.size() ? KyrrinAdapterName(snapshot_.adapters[adapter_].info.tag) : "I2O-?";
  }

  QvrEngineSnapshot& snapshot_;
  size_t adapter_;
  KyrrinLogEventRecord& r_;
};

uint8_t severityOfFlags(uint16_t flags) {
  if (flags == 0) return 3;
  if (flags <= 2) return 2;
  return 1;
}

void hexDump(RecordBuilder& b, const qvrSCSIlog_C& log) {
  const uint8_t* entry = log.Data() - 4;
  size_t n = size_t{log.DataLength()} + 4;
  const size_t limit = std::min(kDumpChars, b.room());
  std::string dump;
  size_t i = 0;
  for (; i < n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", entry[i]);
    size_t grown = dump.size() + (dump.empty() ? 2 : 3);
    if (grown + (i + 1 < n ? 3 : 0) > limit) break;
    if (!dump.empty()) dump += ' ';
    dump += hex;
  }
  if (i < n) dump += "...";
  b.text(dump.c_str());
}

void stateChange(RecordBuilder& b, KyrrinLogEventRecord& r, const EntryData& e) {
  uint8_t newState = e.d(9) & 0x0f, oldState = e.d(9) >> 4;
  uint8_t second = e.d(8) & 0x0f, secondHigh = e.d(8) >> 4;
  auto nibbles = [&] {
    b.n3(oldState);
    b.n3(newState);
    b.n3(second);
    b.n3(secondHigh);
  };
  if (e.d(7) == 0) {  // a device
    b.location();
    nibbles();
    r.message = newState < 13 && oldState < 9 ? kDeviceStateMessages[newState][oldState] : kDeviceStateOther;
    if (newState == 0 || newState == 4 || newState == 8 || newState == 10 || newState == 11) r.severity = 3;
    if (newState == 2 || newState == 5) r.severity = 2;
    QvrDeviceInfo* device = b.deviceAtEntry();
    if (oldState == 2 && newState == 4 && device != nullptr && static_cast<int8_t>(device->status) == -3) {
      r.eventClass = kClassConfiguration;
      r.eventCode = 11;
      r.republish = true;
    }
    return;
  }
  if (second == 12) r.republish = true;
  QvrSnapArray* array = b.arrayAtEntry();
  bool hidden = array != nullptr && array->info.kind == kHiddenArrayKind;
  if (hidden) {
    b.location();
  } else {
    b.arrayText();
  }
  nibbles();
  r.message = newState < 14 && oldState < 9 ? kArrayStateMessages[newState][oldState] : kArrayStateOther;
  if (hidden) r.message += 2;
  if (array != nullptr && array->info.parentTag != 0) r.message += 1;
  if (newState == 0 || newState == 2 || newState == 3 || newState == 10 || newState == 11 || newState == 12) r.severity = 3;
  if (newState == 1 || newState == 5) r.severity = 2;
  if (array != nullptr) r.arrayId = array->arrayId;
  if (newState == 12) {
    r.eventClass = kClassConfiguration;
    r.eventCode = hidden ? 9 : 17;
    r.republish = true;
  } else if (second == 12) {
    r.eventCode = hidden ? 7 : 16;
  }
  if (utilityState(newState)) {
    r.eventClass = kClassUtilityStarted;
    if (newState == 3) r.republish = true;
  } else if (utilityState(oldState)) {
    r.eventClass = kClassUtilityEnded;
  }
}

// Entries with messages chosen from their data; false for a type without
// a row of its own.
bool selectedRow(uint16_t type, uint16_t flags, RecordBuilder& b, KyrrinLogEventRecord& r, const EntryData& e) {
  switch (type) {
    case 3: {
      static const std::pair<uint8_t, uint16_t> kCodes[] = {{2, 146},  {4, 147},  {8, 148},  {16, 149},
                                                             {20, 150}, {24, 151}, {34, 152}, {40, 153}};
      r.message = 154;
      for (auto [code, message] : kCodes) {
        if (e.d(7) == code) r.message = message;
      }
      if (flags == 1) r.message = 145;
      r.severity = flags == 1 ? 3 : 2;
      b.location();
      b.n3(e.d(7));
      return true;
    }
    case 4:
      r.message = flags == 3 ? 156 : 155;
      r.severity = flags == 3 ? 2 : 3;
      b.location();
      b.n3(e.d(8) & 0xf);
      b.n3(e.d(18));
      b.n3(e.d(19));
      b.n3(e.u32(9));
      b.n3(e.u32(14));
      b.n3(e.u24(21));
      return true;
    case 5:
      r.message = 141;
      b.location();
      b.n3(e.d(6));
      return true;
    case 6:
      r.message = 157;
      r.eventCode = 30;
      r.severity = 3;
      b.location();
      b.n3(e.u32(8));
      return true;
    case 7:
      r.message = flags <= 1 ? 142 : flags == 2 ? 143 : 144;
      if (flags <= 1) r.severity = 3;
      b.adapterName();
      b.n3(e.u32(8));
      b.n4(r.channel);
      b.n4(r.target);
      b.n4(r.lun);
      return true;
    case 8:
      r.message = 44;
      b.adapterName();
      b.n3(e.u32(0));
      b.n3(e.u32(4));
      return true;
    case 9:
      r.message = 158;
      r.eventClass = kClassArray;
      if (QvrSnapArray* a = b.arrayText()) r.arrayId = a->arrayId;
      return true;
    case 11:
      stateChange(b, r, e);
      return true;
    case 12:
      r.message = 159;
      r.eventClass = kClassMedia;
      r.eventCode = 4;
      if (QvrSnapArray* a = b.arrayAtEntry()) r.arrayId = a->arrayId;
      b.location();
      b.n3(e.u32(6));
      b.n4(e.u16(10));
      return true;
    case 18:
      r.message = 162;
      r.eventClass = kClassConfiguration;
      r.eventCode = 27;
      b.location();
      return true;
    case 27:
      r.message = e.d(6) <= 2 ? 170 + e.d(6) : 173;
      r.eventCode = 81;
      r.severity = 2;
      b.location();
      b.n4(e.d(6));
      return true;
    case 34: {
      static const uint16_t kMessages[8] = {174, 177, 175, 178, 176, 179, 174, 174};
      uint8_t kind = e.d(6) & 7;
      r.message = kMessages[kind];
      r.severity = kind == 2 || kind == 3 ? 2 : 3;
      b.location();
      b.n3(e.d(6));
      return true;
    }
    case 35:
      r.message = 180;
      r.eventClass = kClassConfiguration;
      r.severity = 3;
      r.republish = true;
      b.adapterName();
      return true;
    case 36:
    case 37: {
      uint8_t v = e.d(5);
      uint16_t base = type == 36 ? 181 : 185;
      r.message = static_cast<uint16_t>(base + ((v & 0x40) ? 1 : (v & 0x20) ? 2 : (v & 0x10) ? 3 : 0));
      if (type == 37) r.severity = 3;
      b.adapterName();
      b.n3(v);
      b.n4(e.d(4) >> 5);
      b.n4(e.d(4) & 31);
      return true;
    }
    case 38:
    case 39: {
      uint8_t v = e.d(5);
      uint16_t first = type == 38 ? 189 : 210;
      uint16_t offset = 0;
      if (v >= 1 && v <= 9) offset = v;
      if (v >= 11 && v <= 13) offset = v - 1;
      if (v >= 15 && v <= 22) offset = v - 2;
      r.message = first + offset;
      if (type == 39) {
        r.severity = 3;
      } else if (e.d(7) == 3 || e.d(7) == 2 || e.d(7) == 4) {
        r.severity = e.d(7) == 3 ? 3 : e.d(7) == 2 ? 2 : 1;
      }
      b.adapterName();
      b.n4(e.d(4) >> 5);
      b.n4(e.d(4) & 31);
      b.n3(v);
      b.n4(e.d(6));
      b.n3(e.d(7));
      return true;
    }
    case 40: {
      uint8_t v = e.d(7);
      r.message = (v & 0xC) ? 231 : (v & 3) == 0 ? 233 : 232;
      r.severity = (v & 10) ? 1 : (v & 5) == 0 ? 3 : 2;
      b.adapterName();
      b.n4(e.d(4) >> 5);
      b.n4(e.d(4) & 31);
      b.n4(e.d(5));
      b.n3(v);
      return true;
    }
    case 49:
      r.message = static_cast<int32_t>(e.u32(4)) < 0 ? 236 : 235;
      r.eventCode = 44;
      if (flags == 1) r.severity = 3;
      b.adapterName();
      b.n3(e.u32(4));
      b.n4(e.u32(8));
      for (int i = 0; i < 7; ++i) b.n3(e.u32(12 + 4 * static_cast<size_t>(i)));
      return true;
    case 62:
    case 63:
    case 64:
    case 65:
      r.message = static_cast<uint16_t>(255 + (type - 62));
      r.eventCode = 71;
      if (type <= 63) r.severity = 3;
      b.adapterName();
      b.n4(e.d(4) >> 5);
      b.n4(e.d(4) & 31);
      b.n4(e.d(5));
      b.n3(e.u32(8));
      return true;
    case 66:
      r.message = 319;
      r.eventClass = kClassArray;
      r.eventCode = 71;
      if (QvrSnapArray* a = b.arrayText()) r.arrayId = a->arrayId;
      b.n3(e.u32(8));
      b.n3(e.u16(16));
      return true;
    case 67: {
      uint8_t selector = std::min<uint8_t>(e.d(4), 13);
      r.message = 259 + selector;
      r.eventCode = static_cast<uint16_t>(76 + selector);
      r.rereadAdapter = true;
      b.adapterName();
      b.n3(e.d(4));
      b.n3(e.u32(8));
      return true;
    }
    case 68:
    case 69:
    case 70: {
      static const uint16_t kFirst[] = {273, 275, 278};
      static const uint8_t kChoices[] = {2, 3, 5};
      int row = type - 68;
      r.message = static_cast<uint16_t>(kFirst[row] + e.d(4) % kChoices[row]);
      b.adapterName();
      b.n3(e.d(4));
      b.n3(e.u32(8));
      return true;
    }
    case 80:
      r.message = static_cast<int32_t>(e.u32(4)) >= 0 ? 284 : 283;
      b.adapterName();
      b.n4(e.u32(4));
      return true;
    case 81:
      r.message = e.u32(4) <= 5 ? 286 + e.u32(4) : 285;
      b.adapterName();
      b.n3(e.u32(4));
      b.n3(e.u32(8));
      return true;
    case 82:
      r.message = e.u32(4) == 0 ? 292 : e.u32(4) == 1 ? 293 : 294;
      b.adapterName();
      b.n3(e.u32(4));
      b.n3(e.u32(8));
      b.n3(e.u32(12));
      return true;
    case 83:
      r.message = 295 + 5 * std::min<uint8_t>(e.d(4), 3) + std::min<uint8_t>(e.d(5), 4);
      b.adapterName();
      b.n3(e.d(4));
      b.n3(e.d(5));
      b.n3(e.u32(8));
      b.n3(e.u32(12));
      b.n3(e.u32(16));
      return true;
    case 84:
      r.message = 317;
      b.adapterName();
      for (size_t i = 0; i < 9; ++i) b.n3(e.d(4 + i) * 0x01010101u);
      return true;
    case 85:
      r.message = 318;
      b.adapterName();
      b.n3(e.d(4));
      b.n3(e.d(5));
      return true;
    case 87:
      r.message = 315;
      b.adapterName();
      b.n4(e.d(4) >> 5);
      b.n4(e.d(4) & 31);
      b.n4(e.d(5));
      return true;
    default:
      return false;
  }
}

// ---- Publishing --------------------------------------------------------------------

// Running totals of media errors per (family slot, array id).
std::map<std::pair<uint8_t, uint16_t>, uint32_t>& mediaTotals() {
  static std::map<std::pair<uint8_t, uint16_t>, uint32_t> totals;
  return totals;
}

// Copies the record into the event: pairs first, the texts behind them,
// cut to the parameter area.
void fillEvent(const KyrrinLogEventRecord& r, InternalEvent& event) {
  event.eventType = r.eventClass;
  event.severity = r.severity;
  event.postFlag = 1;
  event.detailRef = 1;
  event.messageNumber = r.message;
  event.parameterCount = r.paramCount;
  const size_t textBase = size_t{r.paramCount} * 8;
  const size_t room = sizeof event.parameters - textBase;
  const size_t copied = std::min(r.textUsed, room);
  std::memcpy(event.parameters + textBase, r.text, copied);
  if (copied > 0 && copied < r.textUsed) event.parameters[sizeof event.parameters - 1] = '\0';
  for (uint8_t i = 0; i < r.paramCount; ++i) {
    uint32_t value = r.params[i].value;
    if (r.params[i].kind == kParamText) {
      // A text that no longer fits points at the area's closing zero.
      value = static_cast<uint32_t>(std::min(textBase + value, sizeof event.parameters - 1));
    }
    bytes::putU32(event.parameters, 8u * i, r.params[i].kind);
    bytes::putU32(event.parameters, 8u * i + 4, value);
  }
}

uint32_t paramValue(const KyrrinLogEventRecord& r, int index) {
  return index >= 0 && index < r.paramCount ? r.params[index].value : 0;
}

void utilityEnded(uint8_t slot, uint8_t adapter, const KyrrinLogEventRecord& r, InternalEventDetail& detail) {
  detail.array = static_cast<uint8_t>(r.arrayId);
  if (QvrSnapArray* a = QvrSnapshotFindArrayByArrayId(KyrrinSnapshot(), adapter, r.arrayId)) a->runningUtility = 0;
  uint8_t type = KyrrinTaskTypeOfUtility(utilityOfState(paramValue(r, r.paramCount - 2)));
  uint32_t tag = SchedFindRunningTask(type, slot, adapter, r.arrayId);
  detail.detailWord = tag;
  if (tag != 0) {
    if (TaskSlot* task = SchedFindTaskByTag(tag)) SchedFinishTask(task);
  }
  KyrrinSyncUtilityPriority();
}

void utilityStarted(uint8_t adapter, const KyrrinLogEventRecord& r, InternalEventDetail& detail) {
  detail.array = static_cast<uint8_t>(r.arrayId);
  uint8_t utility = utilityOfState(paramValue(r, r.paramCount - 3));
  QvrSnapArray* a = QvrSnapshotFindArrayByArrayId(KyrrinSnapshot(), adapter, r.arrayId);
  if (a != nullptr && KyrrinArrayRecord(adapter, r.arrayId) != nullptr && utility != 0) {
    a->runningUtility = utility;
    detail.detailWord = KyrrinStartUtilityTask(adapter, r.arrayId, utility, a->priority);
  }
  KyrrinSyncUtilityPriority();
}

void publish(uint8_t slot, uint8_t adapter, const KyrrinLogEventRecord& r) {
  InternalEvent event{};
  InternalEventDetail detail{};
  fillEvent(r, event);
  detail.familySlot = slot;
  detail.adapter = adapter;
  detail.eventCode = r.eventCode;
  switch (r.eventClass) {
    case kClassUtilityEnded:
      utilityEnded(slot, adapter, r, detail);
      break;
    case kClassUtilityStarted:
      utilityStarted(adapter, r, detail);
      break;
    case kClassArray:
      detail.array = static_cast<uint8_t>(r.arrayId);
      break;
    case kClassMedia: {
      detail.array = static_cast<uint8_t>(r.arrayId);
      detail.channel = r.channel;
      detail.target = r.target;
      detail.lun = r.lun;
      uint32_t& total = mediaTotals()[{slot, r.arrayId}];
      total += paramValue(r, 5);
      detail.detailWord2 = total;
      break;
    }
    default:
      break;
  }
  if (r.eventCode == 27 || r.eventCode == 30) {
    detail.channel = r.channel;
    detail.target = r.target;
    detail.lun = r.lun;
  }
  EvtSetFamilySource(event.source, slot);
  EventBusPublish(event, &detail);
}

}  // namespace

// ---- The reader -----------------------------------------------------------------------

uint32_t QvrLogReaderCreate(QvrLogReader** reader) {
  auto* r = new (std::nothrow) QvrLogReader();
  if (r == nullptr) return kKyrrinNoMemory;
  r->buffer = QvrTransferBuffer::Create(kQvrLogBlockBytes);
  if (r->buffer == nullptr) {
    delete r;
    return kKyrrinNoMemory;
  }
  *reader = r;
  return 0;
}

void QvrLogReaderDelete(QvrLogReader* reader) {
  if (reader == nullptr) return;
  QvrTransferBuffer::Destroy(reader->buffer);
  delete reader;
}

uint32_t QvrLogBegin(const QvrEngineSnapshot& snapshot, size_t adapter, uint32_t time) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request().Put(time);
  return io.Send(kQvrCmdLogBegin, snapshot.adapters[adapter].info.tag);
}

uint32_t QvrLogEnd(const QvrEngineSnapshot& snapshot, size_t adapter, uint32_t handedOver) {
  QVR_EngineIO_C& io = QvrEngine();
  io.request().Put(handedOver);
  return io.Send(kQvrCmdLogEnd, snapshot.adapters[adapter].info.tag);
}

uint32_t QvrLogHandedOver(const QvrLogReader& reader, uint32_t status) {
  if (status != kQvrLogPassFull) return kQvrLogAllBlocks;
  // The block's start, and the entries of it walked so far.
  const qvrSCSIlog_C& log = reader.log;
  return reader.position - log.CounterA() + log.CounterB();
}

bool QvrTranslateLogEntry(QvrEngineSnapshot& snapshot, size_t adapter, const qvrSCSIlog_C& log,
                          KyrrinLogEventRecord& record) {
  record = KyrrinLogEventRecord{};
  const uint16_t typeWord = log.TypeWord();
  const uint16_t type = typeWord & 0x0fff, flags = typeWord >> 12;
  const EntryData e{log.Data(), log.DataLength()};
  record.adapterNumber = adapter < snapshot.adapters.size() ? snapshot.adapters[adapter].number : 0;
  uint8_t location = e.d(type < 30 ? kLocationOffset[type] : 0);
  record.channel = location >> 5;
  record.target = log.EntryByte() != 0 ? log.EntryByte() : (location & 31);
  record.lun = e.d((type < 30 ? kLocationOffset[type] : 0) + 1);
  record.severity = severityOfFlags(flags);
  if (type == 1 || type == 15) return false;
  RecordBuilder b(snapshot, adapter, record);
  for (const auto& row : kNameOnlyRows) {
    if (row.type != type) continue;
    record.message = row.message;
    if (row.severity != 0) record.severity = row.severity;
    b.adapterName();
    return true;
  }
  if (selectedRow(type, flags, b, record, e)) return true;
  record.message = 1;
  record.severity = 2;
  b.adapterName();
  b.n3(typeWord);
  hexDump(b, log);
  return true;
}

uint32_t QvrLogNextEvent(QvrEngineSnapshot& snapshot, size_t adapter, QvrLogReader& reader,
                         KyrrinLogEventRecord& record) {
  if (adapter >= snapshot.adapters.size()) return kQvrLogDone;
  if (reader.taken >= kKyrrinLogEntriesPerPass || reader.republished >= kKyrrinRepublishesPerPass) {
    return kQvrLogPassFull;
  }
  // 1. A changed configuration comes before any entry.
  uint32_t status = QvrSnapshotStampCheck(snapshot);
  if (status == kKyrrinStampChanged) {
    ++reader.republished;
    record = KyrrinLogEventRecord{};
    record.message = kMsgConfigurationChanged;
    record.eventCode = kCodeConfigurationChanged;
    record.severity = 3;
    record.adapterNumber = snapshot.adapters[adapter].number;
    QvrRescan();
    KyrrinRepublish();
    return 0;
  }
  if (status != 0) return status;
  // 2. A used-up block is followed by the next one.
  qvrSCSIlog_C& log = reader.log;
  if (reader.readNeeded != 0 || log.CounterA() <= log.CounterB()) {
    QVR_EngineIO_C& io = QvrEngine();
    QvrTransferBuffer& request = io.request();
    request.Put(reader.position);
    status = io.SendBuffers(kQvrCmdLogRead, snapshot.adapters[adapter].info.tag, reader.buffer, &request);
    if (status != 0) return status;
    reader.readNeeded = 0;
    uint32_t bytesIn = std::min(reader.buffer->writeIndex(), reader.buffer->allocated());
    log.Attach(reader.buffer->data(), bytesIn, 0);
    log.First();
    if (log.CounterA() == 0) return kQvrLogDone;
    reader.position += log.CounterA();
  }
  // 3. The next entry that gives a record.
  while (log.HasEntry()) {
    if (reader.taken >= kKyrrinLogEntriesPerPass) return kQvrLogPassFull;
    uint8_t length = log.DataLength();
    if (length < kMinEntryData) break;
    // An entry longer than any translation reads is passed over; the
    // entries behind it still count.
    bool produced = (length <= kMaxEntryData || (log.TypeWord() & 0x0fff) == kLongEntryType) &&
                    QvrTranslateLogEntry(snapshot, adapter, log, record);
    ++reader.taken;
    log.Next();
    if (produced) return 0;
  }
  return kQvrLogDone;
}

uint32_t KyrrinPollAdapterLog(size_t adapter) {
  QvrEngineSnapshot& snapshot = KyrrinSnapshot();
  if (adapter >= snapshot.adapters.size()) return 0;
  std::time_t now = 0;
  OsGetTime(&now);
  uint32_t status = QvrLogBegin(snapshot, adapter, static_cast<uint32_t>(now));
  if (status != 0) return status;
  QvrLogReader* reader = nullptr;
  status = QvrLogReaderCreate(&reader);
  if (status != 0) return status;
  const uint8_t slot = KyrrinSlot();
  KyrrinLogEventRecord record;
  while ((status = QvrLogNextEvent(snapshot, adapter, *reader, record)) == 0) {
    publish(slot, static_cast<uint8_t>(adapter), record);
    if (record.rereadAdapter) KyrrinRefreshAdapter(adapter);
    if (record.republish) {
      ++reader->republished;
      QvrRescan();
      KyrrinRepublish();
    }
  }
  const uint32_t handedOver = QvrLogHandedOver(*reader, status);
  QvrLogReaderDelete(reader);
  if (status != kQvrLogDone && status != kQvrLogPassFull) return status;
  // A rediscovery may have left fewer controllers than the poll began with.
  return adapter < snapshot.adapters.size() ? QvrLogEnd(snapshot, adapter, handedOver) : 0;
}

void KyrrinSyncUtilityPriority() {
  QvrEngineSnapshot& snapshot = KyrrinSnapshot();
  for (auto& adapter : snapshot.adapters) {
    for (auto& array : adapter.arrays) {
      if (array.runningUtility == 0 || array.priority == 0) continue;
      uint16_t wanted = KyrrinPriorityToEngine(array.priority);
      if (wanted == adapter.info.utilityPriority) continue;
      QVR_EngineIO_C& io = QvrEngine();
      QvrTransferBuffer& request = io.request();
      request.Put(static_cast<uint16_t>(kQvrPropUtilityPriority));
      request.Put(wanted);
      // The priority takes effect at once: no commit, so the
      // configuration stamp stays.
      if (io.Send(kQvrCmdSetProperty, adapter.info.tag) != 0) continue;
      adapter.info.utilityPriority = wanted;
    }
  }
}
