// Configuration changes: rediscovery, republication and the one event that
// names the change.
#include <gtest/gtest.h>

#include "eng_config_change.h"
#include "engine_fixture.h"
#include "service_event_record.h"

namespace {

// Hand-built change records go straight into EngHandleConfigChange, and the tests check the
// events, family commands and object stamp that follow. SetUp starts the engine on the text below;
// start() clears the events and the command log as its last steps, so what a test counts comes
// from its own calls. Tests that load another text change only what the next discovery finds, and
// the records keep their old content until then. Array 1 differs from array 0 by announce=no,
// which lets one kind be tried on both.
const char kFixture[] =
    "adapter A channels=2\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n"
    "  drive 1:0:0\n  drive 1:1:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Quiet raid=raid1 members=1:0:0,1:1:0 announce=no\n"
    "  spare 0:3:0\n";

class ConfigChange : public enginetest::EngineTest {
 protected:
  void SetUp() override { start(kFixture); }

  // Location 1:4:2 is no drive of the fixture, so a parameter of 4, 1 or 2 in that place comes
  // from the record and not from a drive looked up. The values 7 and 9 show up for kind 26 as "#7
  // #9".
  void change(uint16_t kind, uint16_t arrayId = 0, uint8_t index = 0) {
    ConfigChangeRecord c{};
    c.slot = 0;
    c.arrayId = arrayId;
    c.channel = 1;
    c.target = 4;
    c.lun = 2;
    c.index = index;
    c.kind = kind;
    c.values[0] = 7;
    c.values[1] = 9;
    EngHandleConfigChange(&c, 0);
  }
  // The parameters of the last event as text.
  std::string parameters() const { return parametersOf(enginetest::events().back()); }
};

TEST_F(ConfigChange, EachKindPostsItsMessageAndParameters) {
  // Kind 20 runs on array 1 and still posts, so announce=no does not silence every kind.
  struct Case {
    uint16_t kind;
    uint16_t array;
    uint8_t index;
    uint32_t message;
    uint8_t level;
    const char* parameters;
  } cases[] = {
      {6, 0, 1, 28, 3, "Data #1 '0' #0"},  // the member's own drive: target 1, channel 0
      {7, 0, 0, 29, 3, "#3 '0' #0"},       // the adapter's spare 0:3:0
      {8, 0, 0, 27, 3, "Data #4 '1' #2"},  // the record's location
      {9, 0, 0, 30, 3, "#4 '1' #2"},
      {16, 0, 0, 36, 3, "Data"},
      {19, 0, 0, 15, 1, "Data"},
      {20, 1, 0, 83, 3, "Quiet"},
      {26, 0, 0, 7, 3, "Data #7 #9"},
      {27, 0, 0, 69, 3, ""},
      {51, 0, 0, 48, 3, "Data"},
      {52, 0, 0, 92, 3, "Data"},
      {99, 0, 0, 0, 3, ""},  // no row: message 0, no parameters
  };
  for (const Case& c : cases) {
    // Cleared per case so that the size check sees this change alone. The details keep growing,
    // which is why theirs is read with back().
    enginetest::events().clear();
    change(c.kind, c.array, c.index);
    ASSERT_EQ(enginetest::events().size(), 1u) << c.kind;
    const InternalEvent& e = enginetest::events().back();
    EXPECT_EQ(+e.eventType, kEventClassConfigChange) << c.kind;
    EXPECT_EQ(+e.messageNumber, c.message) << c.kind;
    EXPECT_EQ(+e.severity, c.level) << c.kind;
    EXPECT_EQ(+e.postFlag, 1) << c.kind;
    EXPECT_STREQ(e.catalog, fixturefamily::kCatalog);
    EXPECT_STREQ(e.source, fixturefamily::kInterfaceName);
    EXPECT_EQ(parameters(), c.parameters) << c.kind;
    EXPECT_EQ(+enginetest::details().back().eventCode, c.kind);
  }
}

TEST_F(ConfigChange, RediscoversRepublishesAndStampsTheTasks) {
  TaskSlot* t = SchedAllocTask();
  t->type = 6;
  // Stamp 0 makes the task plainly out of date, so the match below has to come from the change
  // itself.
  t->stamp = 0;
  t->state = kTaskWaiting;
  const uint32_t before = ObjGenerationStamp();
  const uint32_t array = EngArrayObjectHandle(kObjArray, 0, 0, 0);
  change(16);
  EXPECT_EQ(fixturefamily::CountOf(CMD_DISCOVER), 1u);
  EXPECT_EQ(ObjGenerationStamp(), before + 1);
  EXPECT_EQ(+t->stamp, ObjGenerationStamp());
  EXPECT_EQ(EngArrayObjectHandle(kObjArray, 0, 0, 0), array);  // same key, same handle
}

TEST_F(ConfigChange, AnArrayStateChangeOfAQuietArrayPostsNothing) {
  const uint32_t before = ObjGenerationStamp();
  // Kind 52 posts message 92 for array 0, so the silence here is due to announce=no.
  change(52, 1);
  EXPECT_TRUE(enginetest::events().empty());
  EXPECT_EQ(fixturefamily::CountOf(CMD_DISCOVER), 1u);
  EXPECT_EQ(ObjGenerationStamp(), before + 1);
}

TEST_F(ConfigChange, TheNoticeGivesMessage82OnceAfterItWasArmed) {
  change(48);
  // Arming lasts for one change: the same kind 48 gives 69 before it, 82 right after it and 69
  // again.
  EngArmChangeNotice();
  change(48);
  change(48);
  EXPECT_EQ(messages(), (std::vector<uint32_t>{69, 82, 69}));
}

TEST_F(ConfigChange, AMissingArrayIsUnknownAndADeletedOneIsNamedBeforeItGoes) {
  change(16, 42);
  EXPECT_EQ(parameters(), "UNKNOWN");
  // The controller no longer has array 0: the event still names it, and the
  // rediscovery after it takes the array away.
  std::string error;
  ASSERT_TRUE(fixturefamily::Load(
      "adapter A channels=2\n  drive 1:0:0\n  drive 1:1:0\n"
      "  array 1 name=Quiet raid=raid1 members=1:0:0,1:1:0 announce=no\n", error));
  change(17, 0);
  EXPECT_EQ(parameters(), "Data");
  EXPECT_EQ(CfgFindArray(0, 0, 0), nullptr);
  EXPECT_NE(CfgFindArray(0, 0, 1), nullptr);
}

TEST_F(ConfigChange, AdapterStartEventsForAdaptersWithAStartValue) {
  std::string error;
  ASSERT_TRUE(fixturefamily::Load("adapter A channels=1 start=5\nadapter B channels=1\nadapter C channels=1 start=9\n",
                                  error));
  // Without this the records would still hold SetUp's single adapter, which has no start value.
  FamilyRediscover(0);
  PostAdapterStartEvents();
  ASSERT_EQ(enginetest::events().size(), 2u);
  EXPECT_EQ(+enginetest::events()[0].eventType, kEventClassAdapter);
  EXPECT_EQ(+enginetest::events()[0].severity, 1);
  EXPECT_EQ(+enginetest::details()[0].adapter, 0);
  EXPECT_EQ(+enginetest::details()[0].detailWord, 5u);
  // The second event carries adapter number 2, not its place 1 among the events, because adapter B
  // is passed over.
  EXPECT_EQ(+enginetest::details()[1].adapter, 2);
  EXPECT_EQ(+enginetest::details()[1].eventCode, 37);
}

}  // namespace
