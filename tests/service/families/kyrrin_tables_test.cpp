// Tables of the engine-process family without an engine: the event-log
// reader's walks and byte swaps, the snapshot's value translators, and the
// translation of log entries into event records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kyrrin_events.h"
#include "kyrrin_snapshot.h"
#include "qvr_event_log.h"
#include "service_event_record.h"

namespace {

struct Entry {
  uint16_t typeWord;
  std::vector<uint8_t> data;
  uint8_t entryByte = 0;
};

// A log block: header, then the entries; `total` overrides the length.
std::vector<uint8_t> block(const std::vector<Entry>& entries, int total = -1) {
  std::vector<uint8_t> b = {0xC5, 0, 0, 0};
  for (const auto& e : entries) {
    b.push_back(static_cast<uint8_t>(e.typeWord));
    b.push_back(static_cast<uint8_t>(e.typeWord >> 8));
    b.push_back(e.entryByte);
    b.push_back(static_cast<uint8_t>(e.data.size()));
    b.insert(b.end(), e.data.begin(), e.data.end());
  }
  uint16_t length = static_cast<uint16_t>(total >= 0 ? total : static_cast<int>(b.size() - 4));
  std::memcpy(&b[2], &length, 2);
  b.resize(b.size() + 16, 0);  // the buffer goes on past the entries
  return b;
}

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(0x10 + i);
  return d;
}

// ---- Readers -------------------------------------------------------------------

TEST(QvrEventLog, WalksWithinTheTotalLength) {
  auto b = block({{2, counting(4)}, {3, counting(8)}, {0xF000, counting(4)}});
  qvrHBAlog_C log;
  log.Attach(b.data(), b.size(), 0);
  EXPECT_EQ(log.HeaderLow6(), 5);
  EXPECT_EQ(log.Size(), 4 + 8 + 12 + 8);
  EXPECT_EQ(log.TypeWord(), 2);
  // The end entry is walked but counts for nothing.
  EXPECT_EQ(log.CounterA(), 8 + 12);
  log.Next();
  log.Next();
  EXPECT_EQ(log.TypeWord(), 0xF000);
  log.Next();
  EXPECT_FALSE(log.HasEntry());
  EXPECT_EQ(log.CounterB(), 20);
  EXPECT_EQ(log.TypeWord(), 0xFFFF);

  // Find compares the whole type word, flags included.
  auto f = block({{0x1003, counting(4)}, {0x0003, {9, 9, 9, 9}}});
  log.Attach(f.data(), f.size(), 0);
  ASSERT_NE(log.Find(0x0003, true), nullptr);
  EXPECT_EQ(log.Data()[0], 9);
  EXPECT_EQ(log.Find(0x0003, false), nullptr);

  struct {
    int total;
    bool entry;
  } cut[] = {{7, false}, {8, true}, {0, false}};
  for (const auto& c : cut) {
    auto t = block({{2, counting(4)}}, c.total);
    log.Attach(t.data(), t.size(), 0);
    EXPECT_EQ(log.HasEntry(), c.entry) << c.total;
  }
  // A total past the buffer never walks past it.
  auto big = block({{2, counting(4)}}, 60000);
  log.Attach(big.data(), 12, 0);
  EXPECT_TRUE(log.HasEntry());
  log.Next();
  EXPECT_FALSE(log.HasEntry());
  qvrSCSIlog_C none;
  EXPECT_EQ(none.HeaderLow6(), -1);
  EXPECT_EQ(none.TotalPlusHeader(), 0u);
}

TEST(QvrEventLog, SwapsTheFieldsOfEachEntryType) {
  struct {
    uint16_t type;
    size_t dataBytes;
    std::vector<int> swapped32;  // offsets from the entry's start
    std::vector<int> swapped16;
  } cases[] = {
      {1, 12, {4, 8, 12}, {}},
      {62, 12, {4, 12}, {}},
      {12, 12, {4, 10}, {14}},
      {13, 32, {4, 24, 28, 32}, {}},
      {31, 12, {4}, {12, 14}},
      {67, 8, {4}, {8, 10}},
      {0, 4, {4}, {}},
      {90, 4, {4}, {}},
      {13, 8, {4}, {}},  // fields past the entry's data stay as they are
  };
  for (const auto& c : cases) {
    auto data = counting(c.dataBytes);
    auto b = block({{static_cast<uint16_t>(c.type << 8 | c.type >> 8), data}});
    std::vector<uint8_t> original = b;
    // The total length arrives big-endian as well.
    std::swap(b[2], b[3]);
    qvrHBAlog_C log;
    log.Attach(b.data(), b.size(), 1);
    EXPECT_EQ(log.TypeWord(), c.type);
    std::vector<uint8_t> expected = original;
    expected[4] = static_cast<uint8_t>(c.type);
    expected[5] = static_cast<uint8_t>(c.type >> 8);
    for (int at : c.swapped32) std::reverse(expected.begin() + 4 + at, expected.begin() + 4 + at + 4);
    for (int at : c.swapped16) std::swap(expected[4 + at], expected[4 + at + 1]);
    EXPECT_EQ(b, expected) << "type " << c.type << ", " << c.dataBytes << " data bytes";
  }
}

// ---- Translators ----------------------------------------------------------------

TEST(KyrrinTranslators, Values) {
  EXPECT_EQ(KyrrinPriorityFromEngine(49), 0x40);
  EXPECT_EQ(KyrrinPriorityFromEngine(50), 0x20);
  EXPECT_EQ(KyrrinPriorityFromEngine(89), 0x20);
  EXPECT_EQ(KyrrinPriorityFromEngine(90), 0x08);
  EXPECT_EQ(KyrrinPriorityToEngine(0x40), 0);
  EXPECT_EQ(KyrrinPriorityToEngine(0x20), 50);
  EXPECT_EQ(KyrrinPriorityToEngine(0x08), 90);
  EXPECT_TRUE(QvrNameIsPrintable("ABCDEFGHIJKLMNOPQRST"));
  EXPECT_TRUE(QvrNameIsPrintable("ABCDEFGHIJKLMNO\x01"));  // only 15 are looked at
  EXPECT_FALSE(QvrNameIsPrintable("AB\x7f"));
  EXPECT_TRUE(QvrNameIsPrintable(""));
  char trimmed[] = "data   ", blanks[] = "   ";
  QvrTrimTrailingBlanks(trimmed);
  QvrTrimTrailingBlanks(blanks);
  EXPECT_STREQ(trimmed, "data");
  EXPECT_STREQ(blanks, "   ");

  struct {
    uint8_t status, flags, second, state;
  } devices[] = {{8, 0, 0, 6}, {0, 0, 0, 0}, {3, 0x80, 0, 1}, {6, 0, 0x80, 1}, {2, 0x80, 0x80, 0}, {7, 0, 0, 0}};
  for (const auto& d : devices) EXPECT_EQ(KyrrinDeviceStateOf(d.status, d.flags, d.second), d.state) << int(d.status);

  struct {
    uint16_t engine;
    uint8_t state, second;
  } arrays[] = {{0, 1, 3}, {1, 3, 2}, {5, 8, 2}, {255, 9, 3}, {7, 255, 3}};
  for (const auto& a : arrays) {
    KyrrinArrayStatus s = KyrrinArrayStatusOf(a.engine);
    EXPECT_EQ(s.state, a.state) << a.engine;
    EXPECT_EQ(s.secondState, a.second) << a.engine;
  }

  struct {
    uint8_t kind, sub, utility, busy, second;
  } jobs[] = {{0, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 2, 0, 0, 1}, {3, 10, 6, 0, 0}, {3, 9, 0, 0, 0},
              {6, 2, 1, 1, 0}, {6, 3, 13, 0, 0}, {6, 9, 6, 7, 0}, {4, 0, 0, 0, 1}, {9, 0, 0, 0, 1}};
  for (const auto& j : jobs) {
    KyrrinArrayJob job = KyrrinArrayJobOf(j.kind, j.sub);
    EXPECT_EQ(job.utility, j.utility) << int(j.kind) << "/" << int(j.sub);
    EXPECT_EQ(job.busy, j.busy) << int(j.kind) << "/" << int(j.sub);
    EXPECT_EQ(job.second, j.second) << int(j.kind) << "/" << int(j.sub);
  }
  for (uint8_t u : {1, 3, 6, 13, 16}) EXPECT_EQ(KyrrinTaskTypeOfUtility(u), u);
  EXPECT_EQ(KyrrinTaskTypeOfUtility(2), 255);

  struct {
    uint32_t flags;
    uint32_t size, mode, ratio;
  } caches[] = {{0x100, 100, 512, 1},    {0x1000, 64, 256, 8}, {0x40, 64, 0x8001, 16},
                {0, 64, 1, 8},           {0x2000, 64, 4, 8},   {0x4000 | 0x100, 100, 3, 1}};
  for (const auto& c : caches) {
    KyrrinCacheFields fields;
    QvrCacheRecord record{64, c.flags};
    ASSERT_TRUE(QvrCacheModeToAdapter(fields, record));
    EXPECT_EQ(fields.size, c.size) << std::hex << c.flags;
    EXPECT_EQ(fields.mode, c.mode) << std::hex << c.flags;
    EXPECT_EQ(fields.ratio, c.ratio) << std::hex << c.flags;
    EXPECT_EQ(record.size, 0u);
  }
  KyrrinCacheFields untouched;
  QvrCacheRecord empty{0, 0x100};
  EXPECT_FALSE(QvrCacheModeToAdapter(untouched, empty));
}

TEST(KyrrinTranslators, SortedAddressInsert) {
  QvrAddressList list;
  list.capacity = 3;
  const uint8_t a[4] = {0, 1, 2, 0}, b[4] = {9, 0, 5, 0}, c[4] = {0, 1, 2, 0}, d[4] = {0, 0, 0, 0};
  QvrSortedAddressInsert(list, 1, a);
  QvrSortedAddressInsert(list, 2, b);
  QvrSortedAddressInsert(list, 3, c);  // equal to a: after it
  std::vector<uint32_t> order;
  for (const auto& e : list.entries) order.push_back(e.value);
  EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3}));
  QvrSortedAddressInsert(list, 4, d);  // full: nothing changes
  EXPECT_EQ(list.entries.size(), 3u);
}

// ---- Log entries into records ----------------------------------------------------------

QvrEngineSnapshot oneAdapter() {
  KyrrinResetAdapterNames();
  QvrEngineSnapshot s;
  QvrSnapAdapter a;
  a.info.tag = 0x1001;
  QvrSnapArray data, hidden;
  data.info.tag = 0x2001;
  std::memcpy(data.info.address, "\x00\x07\x00\x00", 4);
  std::memcpy(data.info.name, "data", 4);
  data.arrayId = 3;
  hidden.info.tag = 0x2002;
  std::memcpy(hidden.info.address, "\x00\x07\x01\x00", 4);
  hidden.info.kind = 0xFE;
  hidden.arrayId = 4;
  a.arrays = {data, hidden};
  s.adapters.push_back(a);
  return s;
}

struct EntryCase {
  const char* what;
  uint16_t typeWord;
  std::vector<uint8_t> data;
  uint32_t message;
  uint8_t severity;
  uint16_t eventClass;
  uint8_t params;
};

// Type 11: d5 location (channel << 5 | target), d7 array flag, d8 utility,
// d9 new (low) and old (high) state.
std::vector<uint8_t> stateData(uint8_t location, bool array, uint8_t utility, uint8_t newState, uint8_t oldState) {
  std::vector<uint8_t> d(12, 0);
  d[5] = location;
  d[7] = array ? 1 : 0;
  d[8] = utility;
  d[9] = static_cast<uint8_t>(oldState << 4 | newState);
  return d;
}

TEST(KyrrinLogEntries, MessagesSeveritiesClassesAndParameters) {
  QvrEngineSnapshot s = oneAdapter();
  std::vector<uint8_t> d7(8, 0), d6(8, 0), d5(8, 0), d4(8, 0), wide(40, 0);
  auto with = [](std::vector<uint8_t> v, size_t at, uint8_t value) {
    v[at] = value;
    return v;
  };
  const EntryCase cases[] = {
      {"adapter start", 2, d4, 2, 3, 6, 1},
      {"recovered error", 0x1003, with(d7, 7, 16), 145, 3, 6, 5},
      {"error by code", 0x2003, with(d7, 7, 16), 149, 2, 6, 5},
      {"sense", 0x3004, wide, 156, 2, 6, 10},
      {"predicted failure", 6, wide, 157, 3, 6, 5},
      {"array needs attention", 9, with(d7, 0, 7 << 5), 158, 3, 3, 1},
      {"media error", 12, wide, 159, 3, 9, 6},
      {"battery low", 21, d4, 165, 3, 6, 1},
      {"battery replace", 23, d4, 167, 2, 6, 1},
      {"device added", 18, d4, 162, 3, 5, 4},
      {"fan", 27, with(d7, 6, 1), 171, 2, 6, 5},
      {"enclosure warning", 34, with(d7, 6, 2), 175, 2, 6, 5},
      {"enclosure event", 34, with(d7, 6, 1), 177, 3, 6, 5},
      {"configuration changed", 35, d4, 180, 3, 5, 1},
      {"cache", 37, with(d7, 5, 0x20), 187, 3, 6, 4},
      {"bus event", 38, with(with(d7, 5, 12), 7, 2), 200, 2, 6, 6},
      {"temperature", 40, with(d7, 7, 8), 231, 1, 6, 5},
      {"statistics", 49, wide, 235, 3, 6, 10},
      {"notice", 55, d4, 241, 3, 6, 1},
      {"channel notice", 83, with(with(wide, 4, 1), 5, 2), 302, 3, 6, 6},
      {"log full", 86, d4, 316, 3, 6, 1},
      {"unknown type", 99, d4, 1, 2, 6, 3},
      {"device failed", 11, stateData(0x22, false, 0, 2, 0), 11, 2, 6, 8},
      {"device online", 11, stateData(0x22, false, 0, 4, 3), 22, 3, 6, 8},
      {"device state out of table", 11, stateData(0x22, false, 0, 13, 0), 43, 3, 6, 8},
      {"array rebuilding", 11, stateData(7 << 5, true, 2, 2, 0), 72, 3, 0, 5},
      {"array rebuilt", 11, stateData(7 << 5, true, 2, 0, 2), 45, 3, 1, 5},
      {"array degraded", 11, stateData(7 << 5, true, 0, 1, 0), 54, 2, 6, 5},
      {"hidden array verifying", 11, stateData(7 << 5 | 1, true, 10, 10, 0), 122, 3, 0, 8},
      {"array state out of table", 11, stateData(7 << 5, true, 0, 14, 0), 138, 3, 6, 5},
  };
  for (const auto& c : cases) {
    auto b = block({{c.typeWord, c.data}});
    qvrHBAlog_C log;
    log.Attach(b.data(), b.size(), 0);
    KyrrinLogEventRecord r;
    ASSERT_TRUE(QvrTranslateLogEntry(s, 0, log, r)) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(r.severity, c.severity) << c.what;
    EXPECT_EQ(r.eventClass, c.eventClass) << c.what;
    EXPECT_EQ(r.paramCount, c.params) << c.what;
    EXPECT_EQ(r.params[0].kind, uint32_t{kParamText}) << c.what;
  }
  // Types 1 and 15 give no event.
  for (uint16_t type : {1, 15}) {
    auto b = block({{type, d4}});
    qvrHBAlog_C log;
    log.Attach(b.data(), b.size(), 0);
    KyrrinLogEventRecord r;
    EXPECT_FALSE(QvrTranslateLogEntry(s, 0, log, r)) << type;
  }
}

TEST(KyrrinLogEntries, TextsNameArraysAndStayInTheirArea) {
  QvrEngineSnapshot s = oneAdapter();
  auto textOf = [](const KyrrinLogEventRecord& r, int i) { return std::string(r.text + r.params[i].value); };
  struct {
    std::vector<uint8_t> data;
    uint8_t entryByte;
    std::string text;
    uint16_t arrayId;
  } cases[] = {
      {stateData(7 << 5, true, 2, 2, 0), 0, "data", 3},
      {stateData(3 << 5 | 9, true, 2, 2, 0), 0, "(I2O-0, 3, 9, 0)", 0},
      {stateData(3 << 5 | 9, true, 2, 2, 0), 12, "(I2O-0, 3, 12, 0)", 0},  // the entry byte names the target
  };
  for (const auto& c : cases) {
    auto b = block({{11, c.data, c.entryByte}});
    qvrHBAlog_C log;
    log.Attach(b.data(), b.size(), 0);
    KyrrinLogEventRecord r;
    ASSERT_TRUE(QvrTranslateLogEntry(s, 0, log, r));
    EXPECT_EQ(textOf(r, 0), c.text);
    EXPECT_EQ(r.arrayId, c.arrayId);
  }
  // An unknown entry's bytes as hex, cut with "..." at 81 characters.
  auto b = block({{99, counting(120)}});
  qvrHBAlog_C log;
  log.Attach(b.data(), b.size(), 0);
  KyrrinLogEventRecord r;
  ASSERT_TRUE(QvrTranslateLogEntry(s, 0, log, r));
  EXPECT_EQ(textOf(r, 0), "I2O-0");
  std::string dump = textOf(r, 2);
  EXPECT_LE(dump.size(), 81u);
  EXPECT_EQ(dump.substr(0, 12), "63 00 00 78 ");
  EXPECT_EQ(dump.substr(dump.size() - 3), "...");
  EXPECT_LE(r.textUsed, sizeof r.text);
}

}  // namespace
