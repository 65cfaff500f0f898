// The controller-API family's tables: the API status map with its events,
// and the converters between the family's codes and the API's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_bus.h"
#include "gkm_operations.h"

namespace {

// An event cut down to what the tests compare, copied in the callback so that it can be checked
// after the mapping call has returned.
struct Published {
  uint16_t eventClass;
  uint8_t severity;
  uint32_t message;
  uint16_t code;
  uint32_t firstNumber;
};
std::vector<Published> published;

// The first parameter's value is taken from byte 4 of the parameter area, behind a four-byte word;
// an event without parameters is recorded with 0.
uint32_t keep(EventBusSubscriber* s) {
  uint32_t number = 0;
  if (s->event.parameterCount > 0) std::memcpy(&number, s->event.parameters + 4, 4);
  published.push_back({s->event.eventType, s->event.severity, s->event.messageNumber, s->detail.eventCode, number});
  return 0;
}

class GkmTables : public ::testing::Test {
 protected:
  // The bus is emptied before the subscription and every class is let through, so an unexpected
  // event also lands in the list and upsets the counts.
  void SetUp() override {
    EventBusReset();
    published.clear();
    EventBusSubscriber s;
    s.classFilter = kEventClassAll;
    s.tag = EvtNewTag();
    s.callback = keep;
    EventBusSubscribe(s);
  }
  void TearDown() override { EventBusReset(); }
};

TEST_F(GkmTables, TheStatusMapWhole) {
  struct Row {
    QBX_STATUS api;
    uint32_t family;
  };
  const Row kMap[] = {
      {1, 0},    {6, 37},   {9, 26},   {11, 29},  {421, 29}, {12, 36},  {149, 36}, {395, 36}, {13, 25},
      {17, 25},  {496, 25}, {19, 27},  {20, 39},  {25, 30},  {325, 30}, {26, 31},  {324, 31}, {42, 41},
      {495, 41}, {72, 55},  {77, 20},  {93, 32},  {146, 33}, {147, 34}, {148, 35}, {319, 45}, {332, 45},
      {333, 45}, {339, 45}, {340, 45}, {341, 45}, {321, 46}, {329, 46}, {323, 48}, {326, 28}, {327, 47},
      {408, 42}, {446, 43}, {447, 44}, {522, 8},  {529, 56}, {530, 57}, {531, 58}, {532, 59}, {546, 14},
      {553, 38}, {578, 24}, {604, 49}, {605, 54}, {515, 10},
  };
  for (const Row& r : kMap) {
    EXPECT_EQ(MapApiStatus(r.api), r.family) << r.api;
  }
  // 515 maps to 10, the same code an unlisted status gets; the empty list is what tells the two
  // cases apart.
  EXPECT_TRUE(published.empty()) << "listed statuses publish nothing";
}

TEST_F(GkmTables, TheStatusThatHoldsTheAdapterElsewhereIsCritical) {
  EXPECT_EQ(MapApiStatus(134), 3u);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].eventClass, 6);
  EXPECT_EQ(published[0].severity, 1);
  EXPECT_EQ(published[0].code, 75);
  EXPECT_EQ(published[0].message, 54u);
}

// A status the map does not list is a failure, whatever its number: a
// warning names it (a status above 606 once read as success).
TEST_F(GkmTables, AnUnlistedStatusFailsWithAWarningThatNamesIt) {
  // 0 belongs here because the API's success is 1, which the table above maps to 0. Clearing the
  // list on each pass makes the count below one event per status.
  for (QBX_STATUS api : {2u, 606u, 607u, 9999u, 0u}) {
    published.clear();
    EXPECT_EQ(MapApiStatus(api), 10u) << api;
    ASSERT_EQ(published.size(), 1u) << api;
    EXPECT_EQ(published[0].severity, 2);
    EXPECT_EQ(published[0].code, 1);
    EXPECT_EQ(published[0].message, 89u);
    EXPECT_EQ(published[0].firstNumber, api);
  }
}

TEST_F(GkmTables, Converters) {
  struct Pair {
    uint32_t in, out;
  };
  // The scale is not proportional at its low end: 64 gives 100 and 32 gives 50, but 8 gives 0, not
  // 12.
  for (Pair p : {Pair{64, 100}, {32, 50}, {8, 0}, {0, 0}, {7, 0}}) EXPECT_EQ(GkmPriorityToApi(p.in), p.out) << p.in;
  for (Pair p : {Pair{0, 8}, {33, 8}, {34, 32}, {63, 32}, {64, 64}, {100, 64}}) EXPECT_EQ(GkmChunkCode(p.in), p.out) << p.in;
  const Pair kCreate[] = {{1, 2},   {3, 1},   {4, 11},  {5, 9},   {6, 13},  {7, 26},  {8, 4},  {9, 3},
                          {13, 17}, {14, 15}, {15, 18}, {16, 19}, {17, 20}, {18, 14}, {2, 22}, {19, 22}};
  for (Pair p : kCreate) EXPECT_EQ(GkmLevelToCreateType(p.in), p.out) << p.in;
  // The table is many to one, so a level cannot be turned back into its type: 4 and 8 both give 8,
  // 13 and 25 both give 6.
  const Pair kLevels[] = {{0, 0},   {1, 3},   {2, 1},   {3, 9},   {4, 8},   {8, 8},   {5, 12},  {6, 11},
                          {9, 5},   {10, 5},  {11, 4},  {12, 4},  {13, 6},  {25, 6},  {14, 18}, {15, 14},
                          {16, 19}, {17, 13}, {19, 16}, {20, 17}, {21, 254}, {26, 7}, {27, 7},  {7, 255},
                          {18, 255}, {28, 255}};
  for (Pair p : kLevels) EXPECT_EQ(GkmContainerTypeToLevel(p.in), p.out) << p.in;
  uint8_t level = 0, sub = 0;
  GkmLevelsOf(1, 13, false, &level, &sub);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(sub, 6);
  // sub still holds 6 from the call above, so the 0 shows that the function writes it.
  GkmLevelsOf(1, 13, true, &level, &sub);
  EXPECT_EQ(sub, 0) << "members have no sub-level";
  // On its own, type 12 converts to 4, so this 0 comes from the sub-level rule and not from the
  // table.
  GkmLevelsOf(1, 12, false, &level, &sub);
  EXPECT_EQ(sub, 0) << "sub-types below 13 give none";
  for (uint32_t t = 0; t < 30; ++t) {
    const bool array = t == 1 || t == 2 || t == 3 || t == 4 || t == 5 || t == 6 || t == 8 || t == 9 || t == 10 ||
                       t == 13 || t == 14 || t == 15;
    EXPECT_EQ(GkmIsArrayType(t), array) << t;
  }
}

}  // namespace
