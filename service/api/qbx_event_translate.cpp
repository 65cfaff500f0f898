// Translation of adapter events into API events: one row per event type,
// and the tables of the container, battery, status-bits and extended
// events. Translation keeps no state; unknown values leave fields zero.
#include <cstring>

#include "qbx_events.h"
#include "storage/ct_storage.h"

namespace {

constexpr size_t kEventBytes = kQbxAdapterEventWords * 4;

// One adapter event being translated.
struct Translation {
  QBXAPI_CONTEXT* context;  // the adapter the event is for
  QBXAPI_CONTEXT* adapter;  // the adapter it arrived on (ids are built there)
  const uint32_t* e;        // event words, e0 first
  uint8_t bytes[kEventBytes];
  uint32_t* record;

  uint32_t adapterId() const { return adapter->adapterId(); }
  uint32_t u16At(size_t offset) const {
    uint16_t v;
    std::memcpy(&v, bytes + offset, 2);
    return le16toh(v);
  }
  void containerId(size_t word, uint32_t number) const {
    QbxContainerId id;
    QbxMakeContainerId(*adapter, &id, number);
    std::memcpy(record + word, &id, sizeof id);
  }
  void deviceAddress(size_t word, uint32_t packedId) const {
    DeviceAddress address;
    CT_IdToDeviceAddress(adapter, &address, packedId);
    std::memcpy(record + word, &address, sizeof address);
  }
};

void putBytes(uint32_t* record, size_t recordByte, const uint8_t* from, size_t count) {
  std::memcpy(reinterpret_cast<uint8_t*>(record) + recordByte, from, count);
}

// ---- container events (type 7) ----

struct SubCodeRow {
  uint32_t e2;
  uint32_t word3;
};
const SubCodeRow kContainerSubCodes[] = {
    {1, 0},   {3, 0},   {13, 0},  {14, 0},  {15, 0},  {26, 0},  {27, 0},  {29, 0},  {30, 0},  {31, 0},
    {36, 0},  {39, 0},  {4, 1},   {5, 2},   {6, 3},   {7, 4},   {8, 5},   {10, 7},  {11, 8},  {12, 9},
    {16, 10}, {17, 11}, {18, 12}, {19, 13}, {20, 14}, {21, 15}, {22, 16}, {23, 17}, {24, 18},
};

// ---- battery events (type 14) ----

struct BatteryRow {
  uint32_t word1;
  uint32_t word2PriorThree;
  uint32_t word2PriorZero;
  uint32_t word2Otherwise;
};
const BatteryRow kBatteryStates[] = {
    /* e2 = 0 */ {0, 6, 1, 1},
    /* e2 = 1 */ {2, 7, 2, 3},
    /* e2 = 2 */ {3, 8, 4, 4},
    /* e2 = 3 */ {1, 5, 5, 5},
};
const uint32_t kBatteryPriorWord0[] = {0, 2, 3, 1};

// ---- status-bits events (type 22) ----

struct StatusBitRow {
  uint32_t flag;        // bit of e2
  uint32_t word1Bit;    // what word 1 collects
  uint32_t e6Mask;      // bits of e6 that reach word 2 (in place)
  uint32_t fromByte, toByte, length;  // data copied (length 0: none)
};
const StatusBitRow kStatusBits[] = {
    {0x1, 0x1, 0xF, 0, 0, 0},      {0x2, 0x2, 0, 12, 20, 2},      {0x4, 0x4, 0, 14, 18, 2},
    {0x8, 0x20, 0x10, 0, 0, 0},    {0x10, 0x40, 0, 18, 22, 4},    {0x20, 0x800, 0, 16, 12, 2},
    {0x40, 0x1000, 0x20, 0, 0, 0}, {0x80, 0x2000, 0x40, 0, 0, 0}, {0x100, 0x4000, 0, 30, 40, 2},
    {0x200, 0x8000, 0, 28, 42, 2},
};

// ---- the event types ----

using Fill = bool (*)(Translation&, uint32_t& bit);

bool fillZero(Translation&, uint32_t&) { return true; }
bool fillRaw(Translation& t, uint32_t&) {
  putBytes(t.record, 0, t.bytes + 4, kQbxApiEventRecordBytes);
  return true;
}
bool fillDevice(Translation& t, uint32_t&) {
  t.deviceAddress(0, t.e[1]);
  return true;
}
bool fillContainer(Translation& t, uint32_t&) {
  t.containerId(0, t.e[1]);
  return true;
}
bool fillLimitedContainer(Translation& t, uint32_t&) {
  if (t.e[1] > QbxContainerLimit(*t.context)) return false;
  t.containerId(0, t.e[1]);
  return true;
}
bool fillContainerEvent(Translation& t, uint32_t&) {
  for (const SubCodeRow& row : kContainerSubCodes) {
    if (row.e2 == t.e[2]) {
      t.containerId(0, t.e[1]);
      t.record[3] = row.word3;
      return true;
    }
  }
  return false;
}
bool fillContainerEvent12(Translation& t, uint32_t&) {
  t.containerId(0, t.e[1]);
  t.record[3] = 19;
  return true;
}
bool fillEnclosure(Translation& t, uint32_t& bit) {
  uint32_t e3 = t.e[3];
  if (e3 >= 21 && e3 <= 25) {
    bit = QBX_EV_ENCLOSURE_DEVICE;
    t.deviceAddress(0, t.e[2]);
    t.record[3] = e3 - 21;
    return true;
  }
  t.record[0] = t.e[1];
  t.record[1] = t.e[2];
  if (e3 <= 19 || e3 == 26) {
    t.record[2] = e3 == 26 ? 20 : e3;
    t.record[3] = t.adapterId();
  }
  return true;
}
bool fillBattery(Translation& t, uint32_t&) {
  uint32_t current = t.e[2], prior = t.e[3];
  t.record[3] = t.adapterId();
  t.record[0] = prior < 4 ? kBatteryPriorWord0[prior] : 0;
  if (current < 4) {
    const BatteryRow& row = kBatteryStates[current];
    t.record[1] = row.word1;
    t.record[2] = prior == 3 ? row.word2PriorThree : prior == 0 ? row.word2PriorZero : row.word2Otherwise;
  }
  return true;
}
bool fillJobStatus(Translation& t, uint32_t&) {
  t.record[0] = t.e[3];
  t.record[1] = t.e[2];
  t.record[2] = t.e[5];
  t.record[3] = t.e[4];
  t.record[9] = t.adapterId();
  uint32_t state = t.e[1];
  t.record[8] = state >= 1 && state <= 12 ? state : state == 13 ? 15 : 100;
  return true;
}
bool fillPartner(Translation& t, uint32_t&) {
  t.record[0] = t.e[1] == 1 ? 2 : t.e[1] == 2 ? 1 : 100;
  return true;
}
bool fillContainerScsi(Translation& t, uint32_t&) {
  t.containerId(0, t.e[1]);
  t.deviceAddress(3, t.e[3]);
  t.record[6] = 0;
  return true;
}
bool fillStatusBits(Translation& t, uint32_t&) {
  uint32_t flags = t.e[2], e6 = t.e[6];
  t.record[0] = 1;
  for (const StatusBitRow& row : kStatusBits) {
    if ((flags & row.flag) == 0) continue;
    t.record[1] |= row.word1Bit;
    t.record[2] |= e6 & row.e6Mask;
    if (row.length != 0) putBytes(t.record, row.toByte, t.bytes + row.fromByte, row.length);
  }
  return true;
}
bool fillExtended(Translation& t, uint32_t&) {
  QbxTranslateExtendedEvent(t.adapter, t.adapterId(), t.bytes + 4, kEventBytes - 4, t.record);
  return true;
}

struct TypeRow {
  uint32_t bit;
  Fill fill;
};
// Indexed by the event type e0; types outside give bit 0 and a zero record.
const TypeRow kEventTypes[] = {
    /* 0 */ {0, fillZero},
    /* 1 */ {QBX_EV_RAW, fillRaw},
    /* 2 */ {0, fillZero},
    /* 3 */ {QBX_EV_CONFIG_CHANGED, fillZero},
    /* 4 */ {QBX_EV_CONTAINER_4, fillContainer},
    /* 5 */ {QBX_EV_DEVICE, fillDevice},
    /* 6 */ {0, fillZero},
    /* 7 */ {QBX_EV_CONTAINER, fillContainerEvent},
    /* 8 */ {QBX_EV_CONTAINER_8, fillContainer},
    /* 9 */ {QBX_EV_PAUSED, fillZero},
    /* 10 */ {QBX_EV_RESUMED, fillZero},
    /* 11 */ {QBX_EV_CONTAINER_11, fillLimitedContainer},
    /* 12 */ {QBX_EV_CONTAINER, fillContainerEvent12},
    /* 13 */ {QBX_EV_ENCLOSURE, fillEnclosure},
    /* 14 */ {QBX_EV_BATTERY, fillBattery},
    /* 15 */ {QBX_EV_CONTAINER_15, fillContainer},
    /* 16 */ {QBX_EV_CONTAINER_16, fillContainer},
    /* 17 */ {0, fillZero},
    /* 18 */ {QBX_EV_TYPE_18, fillZero},
    /* 19 */ {QBX_EV_PARTNER_STATE, fillPartner},
    /* 20 */ {QBX_EV_JOB_STATUS, fillJobStatus},
    /* 21 */ {QBX_EV_CONTAINER_SCSI, fillContainerScsi},
    /* 22 */ {QBX_EV_STATUS_BITS, fillStatusBits},
    /* 23 */ {QBX_EV_EXTENDED, fillExtended},
};
static_assert(sizeof(kEventTypes) / sizeof(kEventTypes[0]) == 24, "one row per event type 0-23");

// ---- extended events (type 23) ----

struct Extended {
  QBXAPI_CONTEXT* context;
  uint32_t adapterId;
  const uint8_t* data;
  uint32_t* record;

  uint32_t byte(size_t i) const { return data[i]; }
  uint32_t word(size_t i) const {
    uint32_t v;
    std::memcpy(&v, data + 4 * i, 4);
    return le32toh(v);
  }
  void copy(size_t recordWord, size_t dataByte, size_t count) const {
    putBytes(record, recordWord * 4, data + dataByte, count);
  }
  // {bus, target, LUN, 0, adapter id} from three data bytes.
  void shortAddress(size_t recordByte, size_t dataByte) const {
    uint8_t* out = reinterpret_cast<uint8_t*>(record) + recordByte;
    out[0] = data[dataByte];
    out[1] = data[dataByte + 1];
    out[2] = data[dataByte + 2];
    out[3] = 0;
    uint32_t id = htole32(adapterId);
    std::memcpy(out + 4, &id, 4);
  }
  void containerId(size_t recordWord, uint32_t number) const {
    QbxContainerId id;
    QbxMakeContainerId(*context, &id, number);
    std::memcpy(record + recordWord, &id, sizeof id);
  }
};

uint32_t inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi ? v : 0; }

void replacedSpare(const Extended& x) {
  x.shortAddress(16, 4);
  x.record[3] = inRange(x.word(0), 1, 3);
  uint32_t uid = x.word(2);
  if (uid == 0) return;
  x.record[9] = 1;
  uint32_t count = CT_GetContainerCount(x.context, nullptr, nullptr);
  for (uint32_t n = 0; n < count; ++n) {
    QbxContainerId id;
    QbxMakeContainerId(*x.context, &id, n);
    if (id.uniqueId == uid) {
      std::memcpy(x.record + 6, &id, sizeof id);
      return;
    }
  }
}

struct ExtendedRow {
  uint32_t type;
  uint32_t category;
  uint32_t code;
  void (*fill)(const Extended&);
};
const ExtendedRow kExtended[] = {
    {0x0, 1, 1, [](const Extended& x) { x.copy(3, 0, 12); x.record[7] = x.word(3); x.copy(8, 16, 108); }},
    {0x10000, 2, 1, [](const Extended& x) { x.shortAddress(12, 0); x.copy(5, 4, 120); }},
    {0x10001, 2, 2, [](const Extended& x) { x.copy(3, 0, 2); }},
    {0x10002, 2, 3, [](const Extended& x) { x.shortAddress(12, 0); x.record[5] = x.byte(3); }},
    {0x10003, 2, 4, [](const Extended& x) { x.shortAddress(12, 0); }},
    {0x10004, 2, 5,
     [](const Extended& x) {
       static const uint32_t kState[] = {1, 2, 3};
       x.shortAddress(12, 0);
       x.record[5] = x.byte(3) < 3 ? kState[x.byte(3)] : 0;
       x.record[6] = x.word(1);
       x.record[7] = x.word(2);
     }},
    {0x10005, 2, 2, [](const Extended& x) { x.shortAddress(12, 0); x.record[5] = inRange(x.word(1), 1, 3); }},
    {0x10008, 2, 7, [](const Extended& x) { x.shortAddress(12, 0); x.record[5] = x.word(1); x.record[6] = x.word(2); }},
    {0x10009, 2, 8, [](const Extended& x) { x.copy(3, 0, 2); }},
    {0x1000a, 2, 9, [](const Extended& x) { x.shortAddress(12, 0); }},
    {0x1000b, 2, 10, [](const Extended& x) { x.copy(3, 0, 1); x.record[4] = x.word(1); }},
    {0x1000c, 2, 11, [](const Extended& x) { x.shortAddress(12, 0); putBytes(x.record, 20, x.data + 3, 3); }},
    {0x1000d, 2, 12, [](const Extended& x) { x.shortAddress(12, 0); x.copy(5, 3, 12); x.copy(8, 15, 32); }},
    {0x1000e, 2, 13, [](const Extended& x) { x.shortAddress(12, 0); x.copy(5, 3, 12); }},
    {0x20000, 3, 1, [](const Extended& x) { x.containerId(3, x.word(0)); x.copy(6, 4, 120); }},
    {0x20001, 3, 2, [](const Extended& x) { x.containerId(3, x.word(0)); x.record[6] = x.word(1); }},
    {0x20002, 3, 3, [](const Extended& x) { x.record[3] = x.word(0); }},
    {0x20003, 3, 4, replacedSpare},
    {0x20004, 3, 5, [](const Extended& x) { x.shortAddress(12, 0); x.record[5] = inRange(x.word(1), 1, 2); }},
    {0x30000, 4, 1, [](const Extended& x) { x.containerId(3, x.word(0)); x.copy(6, 4, 120); }},
    {0x40000, 5, 0, [](const Extended&) {}},
    {0x70000000, 6, 1, [](const Extended& x) { x.copy(3, 0, 124); }},
};

// Data of the extended event starts 8 bytes into it; the longest row reads
// 136 data bytes.
constexpr size_t kExtendedHeadBytes = 8;
constexpr size_t kExtendedDataBytes = 136;

}  // namespace

void QbxAdapterEventWords(const uint8_t* fib, uint32_t* words) {
  std::memcpy(words, fib + kQbxAifDataOffset, kQbxAdapterEventWords * 4);
  for (size_t i = 0; i < kQbxAdapterEventWords; ++i) words[i] = le32toh(words[i]);
}

void QbxTranslateExtendedEvent(QBXAPI_CONTEXT* context, uint32_t adapterId, const uint8_t* extended,
                               size_t bytes, uint32_t* record) {
  uint8_t data[kExtendedDataBytes] = {};
  uint32_t head[2] = {};
  std::memcpy(head, extended, bytes < sizeof head ? bytes : sizeof head);
  if (bytes > kExtendedHeadBytes) {
    size_t n = bytes - kExtendedHeadBytes;
    std::memcpy(data, extended + kExtendedHeadBytes, n < sizeof data ? n : sizeof data);
  }
  uint32_t type = le32toh(head[0]), priority = le32toh(head[1]);
  record[0] = inRange(priority, 1, 4);
  for (const ExtendedRow& row : kExtended) {
    if (row.type != type) continue;
    record[1] = row.category;
    record[2] = row.code;
    row.fill(Extended{context, adapterId, data, record});
    return;
  }
}

uint32_t QbxTranslateAdapterEvent(QBXAPI_CONTEXT* context, QBXAPI_CONTEXT* source, const uint32_t* event,
                                  size_t words, uint32_t* bit, uint32_t* record) {
  std::memset(record, 0, kQbxApiEventRecordBytes);
  Translation t{context, source != nullptr ? source : context, nullptr, {}, record};
  uint32_t e[kQbxAdapterEventWords] = {};
  std::memcpy(e, event, (words < kQbxAdapterEventWords ? words : kQbxAdapterEventWords) * 4);
  t.e = e;
  for (size_t i = 0; i < kQbxAdapterEventWords; ++i) {
    uint32_t v = htole32(e[i]);
    std::memcpy(t.bytes + 4 * i, &v, 4);
  }
  uint32_t type = e[0];
  if (type >= sizeof(kEventTypes) / sizeof(kEventTypes[0])) {
    *bit = 0;
    return 1;
  }
  *bit = kEventTypes[type].bit;
  if (!kEventTypes[type].fill(t, *bit)) {
    std::memset(record, 0, kQbxApiEventRecordBytes);
    return 0;
  }
  return 1;
}

void QbxTranslateJobProgress(QBXAPI_CONTEXT* context, const QbxAifJobEntry& entry, uint32_t* bit,
                             uint32_t* record) {
  std::memset(record, 0, kQbxApiEventRecordBytes);
  *bit = QBX_EV_JOB_PROGRESS;
  QbxJobInfo job;
  QbxTranslateJobEntry(context, nullptr, entry, &job);
  std::memcpy(record, &job, sizeof job);
}
