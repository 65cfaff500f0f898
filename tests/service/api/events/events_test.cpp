// Adapter events raised on the simulated adapter, read back through the
// next-event call: one table of cases per event group.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "event_fixture.h"
#include "qbx_events.h"

namespace apitest {
namespace {

// Reads events through the opened handle on the fake clock. Each test starts with an open receive
// slot and nothing waiting in it.
class NextEventTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    // The first call opens the context's receive slot: only AIFs raised
    // after it reach the slot.
    ASSERT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);
  }

  // Writes the words in decimal into one simulator command, the event type first, and then makes a
  // single next-event call. An event that produced two answers would leave the second one for the
  // next case.
  NextEvent raise(const std::vector<uint32_t>& words) {
    std::ostringstream line;
    line << "raise-event mxe0";
    for (uint32_t w : words) line << " " << w;
    command(line.str());
    return nextEvent(handle_);
  }

  // Being a member, the fake clock is in place before SetUp opens the adapter and until after
  // TearDown has closed it.
  clk::FakeClockGuard clock_;
};

// Expected record words, by index; every word not named must be zero.
using Words = std::map<size_t, uint32_t>;

// Walks the whole record and not just the named words, so a value that strays into another word
// fails the case too.
void expectRecord(const NextEvent& e, const Words& words, const std::string& what) {
  for (size_t i = 0; i < kQbxApiEventRecordWords; ++i) {
    auto it = words.find(i);
    EXPECT_EQ(e.record[i], it == words.end() ? 0u : it->second) << what << ": word " << i;
  }
}

// Lays values over more from index first on, replacing what more holds there. at(3, {a, b}, {{0,
// 2}}) expects 2 in word 0, a in word 3 and b in word 4; calls can be nested to place several
// groups.
Words at(size_t first, const std::vector<uint32_t>& values, Words more = {}) {
  for (size_t i = 0; i < values.size(); ++i) more[first + i] = values[i];
  return more;
}

TEST_F(NextEventTest, AnEmptyChannelAnswersNoNewEvent) {
  EXPECT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);
  EXPECT_EQ(nextEvent(0x7777).status, QBX_STS_INVALID_HANDLE);
}

// Types 2, 6, 17 and 40 still answer OK, but with bit 0 and an empty record, so a caller can't
// take OK to mean that a bit is set. Packed device numbers hold the target in the low four bits,
// the LUN from bit 4 and the bus from bit 7: (1 << 7) | 2 comes back as bus 1, target 2, LUN 0.
TEST_F(NextEventTest, PlainEventTypes) {
  std::vector<uint32_t> c3 = containerId(3);
  struct Case {
    std::vector<uint32_t> event;
    uint32_t bit;
    Words record;
  } cases[] = {
      {{3}, 0x4, {}},
      {{4, 3}, 0x20, at(0, c3)},
      {{8, 3}, 0x80, at(0, c3)},
      {{11, 3}, 0x1000, at(0, c3)},
      {{15, 3}, 0x20000, at(0, c3)},
      {{16, 0}, 0x40000, at(0, containerId(0))},
      {{9}, 0x400, {}},
      {{10}, 0x800, {}},
      {{18}, 0x80000, {}},
      {{2, 5}, 0, {}},
      {{6, 5}, 0, {}},
      {{17, 5}, 0, {}},
      {{40, 5}, 0, {}},
      {{5, (1u << 7) | 2u}, 0x8, at(0, deviceAddress(1, 2, 0))},
      {{19, 1}, 0x2000000, {{0, 2}}},
      {{19, 2}, 0x2000000, {{0, 1}}},
      {{19, 7}, 0x2000000, {{0, 100}}},
      {{21, 3, 0, (0u << 7) | (1u << 4) | 1u}, 0x4000000, at(0, c3, at(3, deviceAddress(0, 1, 1)))},
      {{1, 11, 22, 33}, 0x10, {{0, 11}, {1, 22}, {2, 33}}},
  };
  for (const Case& c : cases) {
    std::string what = "type " + std::to_string(c.event[0]);
    NextEvent e = raise(c.event);
    ASSERT_EQ(e.status, QBX_STS_OK) << what;
    EXPECT_EQ(e.bit, c.bit) << what;
    expectRecord(e, c.record, what);
  }
}

// Word 3 holds a renumbered sub-code: 4 becomes 1, 10 becomes 7 and 24 becomes 18, while 1 and 39
// both become 0. Type 12 gives 19 here although its sub-code is 77. Sub-codes 2, 9 and 25 are
// dropped and the call reports that nothing is there.
TEST_F(NextEventTest, ContainerEventSubCodes) {
  struct Case {
    uint32_t type, e2;
    QBX_STATUS status;
    uint32_t word3;
  } cases[] = {
      {7, 1, QBX_STS_OK, 0},   {7, 39, QBX_STS_OK, 0},  {7, 4, QBX_STS_OK, 1},   {7, 8, QBX_STS_OK, 5},
      {7, 10, QBX_STS_OK, 7},  {7, 16, QBX_STS_OK, 10}, {7, 24, QBX_STS_OK, 18}, {12, 77, QBX_STS_OK, 19},
      {7, 9, QBX_STS_NO_NEW_EVENT, 0}, {7, 2, QBX_STS_NO_NEW_EVENT, 0}, {7, 25, QBX_STS_NO_NEW_EVENT, 0},
  };
  for (const Case& c : cases) {
    std::string what = "type " + std::to_string(c.type) + " sub-code " + std::to_string(c.e2);
    NextEvent e = raise({c.type, 3, c.e2});
    ASSERT_EQ(e.status, c.status) << what;
    // A dropped event leaves no record to compare.
    if (c.status != QBX_STS_OK) continue;
    EXPECT_EQ(e.bit, 0x100u) << what;
    expectRecord(e, at(0, containerId(3), {{3, c.word3}}), what);
  }
  // A type-11 event above the adapter's container limit is refused.
  EXPECT_EQ(raise({11, 25}).status, QBX_STS_NO_NEW_EVENT);
}

// The fourth event word picks the kind of answer. With 21 and 25 the packed disk number is
// unpacked into a device address under bit 0x100000; with the other values it stays packed in word
// 1 under bit 0x2000. For 20 and 27 only words 0 and 1 are filled, so even the adapter id is
// missing.
TEST_F(NextEventTest, EnclosureEvents) {
  uint32_t id = adapterId();
  uint32_t disk = (1u << 7) | 2u;
  struct Case {
    uint32_t e3;
    uint32_t bit;
    Words record;
  } cases[] = {
      {0, 0x2000, {{0, 9}, {1, disk}, {2, 0}, {3, id}}},
      {19, 0x2000, {{0, 9}, {1, disk}, {2, 19}, {3, id}}},
      {26, 0x2000, {{0, 9}, {1, disk}, {2, 20}, {3, id}}},
      {20, 0x2000, {{0, 9}, {1, disk}}},
      {27, 0x2000, {{0, 9}, {1, disk}}},
      {21, 0x100000, at(0, deviceAddress(1, 2, 0), {{3, 0}})},
      {25, 0x100000, at(0, deviceAddress(1, 2, 0), {{3, 4}})},
  };
  for (const Case& c : cases) {
    std::string what = "e3 " + std::to_string(c.e3);
    NextEvent e = raise({13, 9, disk, c.e3});
    ASSERT_EQ(e.status, QBX_STS_OK) << what;
    EXPECT_EQ(e.bit, c.bit) << what;
    expectRecord(e, c.record, what);
  }
}

// Words 0 to 2 depend on the current and the prior state together: current 1 gives 0, 2, 2 after
// prior 0 but 1, 2, 7 after prior 3. States outside the table, such as 7 and 9, leave all three at
// zero, yet the adapter id is still in word 3.
TEST_F(NextEventTest, BatteryEvents) {
  struct Case {
    uint32_t current, prior, w0, w1, w2;
  } cases[] = {
      {0, 0, 0, 0, 1}, {0, 3, 1, 0, 6}, {1, 0, 0, 2, 2}, {1, 1, 2, 2, 3}, {1, 3, 1, 2, 7},
      {2, 2, 3, 3, 4}, {2, 3, 1, 3, 8}, {3, 0, 0, 1, 5}, {3, 3, 1, 1, 5}, {7, 9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string what = "states " + std::to_string(c.current) + "/" + std::to_string(c.prior);
    NextEvent e = raise({14, 0, c.current, c.prior});
    ASSERT_EQ(e.status, QBX_STS_OK) << what;
    EXPECT_EQ(e.bit, 0x4000u) << what;
    Words w = {{3, adapterId()}};
    if (c.w0 != 0) w[0] = c.w0;
    if (c.w1 != 0) w[1] = c.w1;
    if (c.w2 != 0) w[2] = c.w2;
    expectRecord(e, w, what);
  }
}

// State 13 is reported as 15, and the values just outside the range, 0 and 14, as 100.
TEST_F(NextEventTest, JobStatusEvents) {
  struct Case {
    uint32_t state, expected;
  } cases[] = {{1, 1}, {12, 12}, {13, 15}, {0, 100}, {14, 100}};
  for (const Case& c : cases) {
    NextEvent e = raise({20, c.state, 1, 5, 7, 9});
    ASSERT_EQ(e.status, QBX_STS_OK);
    EXPECT_EQ(e.bit, 0x400000u);
    // The event carries each 64-bit count as two words, high word first, so 1, 5 must come back as
    // (1 << 32) + 5. The counts are copied out with memcpy because the record is an array of
    // 32-bit words.
    uint64_t first, second;
    std::memcpy(&first, e.record, 8);
    std::memcpy(&second, e.record + 2, 8);
    EXPECT_EQ(first, (1ull << 32) + 5);
    EXPECT_EQ(second, (7ull << 32) + 9);
    EXPECT_EQ(e.record[8], c.expected) << "state " << c.state;
    EXPECT_EQ(e.record[9], adapterId());
  }
}

TEST_F(NextEventTest, StatusBitsEvents) {
  // e2 selects, e6 gives the bits word 2 collects; the data bytes 12-31 of
  // the event are words e3-e7.
  const uint32_t e3 = 0x22221111, e4 = 0x44443333, e5 = 0x66665555, e6 = 0x7F, e7 = 0x88887777;
  // Each case sets one flag, so its own words can be told from those of the others. Word 1
  // renumbers the flag (0x8 becomes 0x20), and flags 0x1, 0x8, 0x40 and 0x80 take 0xF, 0x10, 0x20
  // and 0x40 out of e6. The 16-bit halves of e3, e4, e5 and e7 all differ, so a half taken from
  // the wrong place shows: flag 0x4 moves 0x2222, the upper half of e3, to the upper half of word
  // 4.
  struct Case {
    uint32_t flags;
    Words record;
  } cases[] = {
      {0x1, {{0, 1}, {1, 0x1}, {2, 0xF}}},
      {0x2, {{0, 1}, {1, 0x2}, {5, 0x1111}}},
      {0x4, {{0, 1}, {1, 0x4}, {4, 0x2222u << 16}}},
      {0x8, {{0, 1}, {1, 0x20}, {2, 0x10}}},
      {0x10, {{0, 1}, {1, 0x40}, {5, 0x4444u << 16}, {6, 0x5555}}},
      {0x20, {{0, 1}, {1, 0x800}, {3, 0x3333}}},
      {0x40, {{0, 1}, {1, 0x1000}, {2, 0x20}}},
      {0x80, {{0, 1}, {1, 0x2000}, {2, 0x40}}},
      {0x100, {{0, 1}, {1, 0x4000}, {10, 0x8888}}},
      {0x200, {{0, 1}, {1, 0x8000}, {10, 0x7777u << 16}}},
  };
  for (const Case& c : cases) {
    std::string what = "flag " + std::to_string(c.flags);
    NextEvent e = raise({22, 0, c.flags, e3, e4, e5, e6, e7});
    ASSERT_EQ(e.status, QBX_STS_OK) << what;
    EXPECT_EQ(e.bit, 0x8000000u) << what;
    expectRecord(e, c.record, what);
  }
}

TEST_F(NextEventTest, ExtendedEvents) {
  uint32_t id = adapterId();
  // Data words d0.. follow the type and the priority; d0 = 0x00030201 puts
  // bus 1, target 2, LUN 3 in data bytes 0-2 and 0 in byte 3.
  const uint32_t d0 = 0x00030201;
  // Data byte 3 is not part of the address. Cases that set it, as d0 | 0x07000000 does, still
  // expect plain d0 in the address word and find the byte's meaning in word 5.
  std::vector<uint32_t> shortAddress = {d0, id};
  // Word 0 keeps priorities 1 to 4, but 9 is recorded as 0. An unknown type such as 0x12345 leaves
  // nothing but the priority. For 0x20003 the third data word is a container uid: 0x4444 is
  // resolved to container 3 in words 6 to 8, while 0x9999 matches no container and leaves them
  // zero with word 9 still at 1.
  struct Case {
    uint32_t type, priority;
    std::vector<uint32_t> data;
    Words record;
  } cases[] = {
      {0x10003, 2, {d0}, at(3, shortAddress, {{0, 2}, {1, 2}, {2, 4}})},
      {0x10002, 9, {d0 | 0x07000000}, at(3, shortAddress, {{1, 2}, {2, 3}, {5, 7}})},
      {0x10004, 1, {d0 | 0x01000000, 55, 66}, at(3, shortAddress, {{0, 1}, {1, 2}, {2, 5}, {5, 2}, {6, 55}, {7, 66}})},
      {0x10005, 3, {d0, 2}, at(3, shortAddress, {{0, 3}, {1, 2}, {2, 2}, {5, 2}})},
      {0x10005, 3, {d0, 4}, at(3, shortAddress, {{0, 3}, {1, 2}, {2, 2}})},
      {0x10001, 4, {0x0000BBAA}, {{0, 4}, {1, 2}, {2, 2}, {3, 0xBBAA}}},
      {0x1000b, 1, {0x000000CC, 77}, {{0, 1}, {1, 2}, {2, 10}, {3, 0xCC}, {4, 77}}},
      {0x20001, 1, {3, 99}, at(3, containerId(3), {{0, 1}, {1, 3}, {2, 2}, {6, 99}})},
      {0x20002, 1, {42}, {{0, 1}, {1, 3}, {2, 3}, {3, 42}}},
      {0x20004, 1, {d0, 2}, at(3, shortAddress, {{0, 1}, {1, 3}, {2, 5}, {5, 2}})},
      {0x20004, 1, {d0, 3}, at(3, shortAddress, {{0, 1}, {1, 3}, {2, 5}})},
      {0x20003, 1, {2, d0, 0x4444}, at(4, shortAddress, at(6, containerId(3), {{0, 1}, {1, 3}, {2, 4}, {3, 2}, {9, 1}}))},
      {0x20003, 1, {5, d0, 0}, at(4, shortAddress, {{0, 1}, {1, 3}, {2, 4}})},
      {0x20003, 1, {1, d0, 0x9999}, at(4, shortAddress, {{0, 1}, {1, 3}, {2, 4}, {3, 1}, {9, 1}})},
      {0x40000, 2, {1, 2, 3}, {{0, 2}, {1, 5}}},
      {0x70000000, 2, {5, 6}, {{0, 2}, {1, 6}, {2, 1}, {3, 5}, {4, 6}}},
      {0x12345, 2, {5, 6}, {{0, 2}}},
  };
  for (const Case& c : cases) {
    std::ostringstream what;
    what << "extended 0x" << std::hex << c.type;
    std::vector<uint32_t> event = {23, c.type, c.priority};
    event.insert(event.end(), c.data.begin(), c.data.end());
    NextEvent e = raise(event);
    ASSERT_EQ(e.status, QBX_STS_OK) << what.str();
    EXPECT_EQ(e.bit, 0x10000000u) << what.str();
    expectRecord(e, c.record, what.str());
  }
}

// Reports posted by a caller and job progress come out of the same next-event call as the
// adapter's own events, with the bit telling them apart.
TEST_F(NextEventTest, ApiReportsAndJobProgressComeBackToo) {
  uint32_t record[80] = {3, 0x4444, adapterId()};
  ASSERT_EQ(QbxPostApiReport(handle_, 0x80, record), QBX_STS_OK);
  NextEvent e = nextEvent(handle_);
  ASSERT_EQ(e.status, QBX_STS_OK);
  EXPECT_EQ(e.bit, 0x80u);
  expectRecord(e, at(0, containerId(3)), "report");

  // Both commands run before the next read, and the one event read is the end. It reports 1000
  // thousandths, not the 250 that 100 of 400 would give.
  command("start-job mxe0 7 description=101 object=3 total=400 rate=0 done=100");
  command("finish-job mxe0 7");
  e = nextEvent(handle_);
  ASSERT_EQ(e.status, QBX_STS_OK);
  EXPECT_EQ(e.bit, 0x8000u);
  EXPECT_EQ(e.record[0], 7u);
  EXPECT_EQ(e.record[1], 3u) << "job type of description 101";
  EXPECT_EQ(e.record[9], 2u) << "finished";
  EXPECT_EQ(e.record[10], 1000u);
}

TEST_F(NextEventTest, ATooSmallBufferKeepsTheEventForTheNextCall) {
  // The event is raised by command and not through raise(), which would read it at once with a
  // full-sized buffer.
  command("raise-event mxe0 4 3");
  NextEvent small = nextEvent(handle_, kQbxNextEventBytes - 1);
  EXPECT_EQ(small.status, QBX_STS_BUFFER_TOO_SMALL);
  NextEvent e = nextEvent(handle_);
  ASSERT_EQ(e.status, QBX_STS_OK);
  EXPECT_EQ(e.bit, 0x20u);
  expectRecord(e, at(0, containerId(3)), "kept event");
  // The retry consumed the event, so it is delivered once and not again.
  EXPECT_EQ(nextEvent(handle_).status, QBX_STS_NO_NEW_EVENT);
}

}  // namespace
}  // namespace apitest
