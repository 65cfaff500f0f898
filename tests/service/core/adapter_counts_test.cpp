/*
 * Checks the event that reports how many channels and devices each adapter has. A subscriber to
 * all event classes copies what is published into a global list, which the tests compare after
 * calling SvcAnnounceAdapterCounts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "byte_fields.h"
#include "event_bus.h"
#include "service_main.h"
#include "state_fixture.h"
#include "test_family.h"

namespace {

struct Announced {
  uint32_t message;
  uint32_t severity;
  std::vector<uint32_t> params;
};
std::vector<Announced> announced;

uint32_t capture(EventBusSubscriber* slot) {
  Announced a{slot->event.messageNumber, slot->event.severity, {}};
  for (uint32_t i = 0; i < slot->event.parameterCount; ++i) {
    // A parameter takes 8 bytes and its number sits in the last four, so parameter 1 is read at
    // offset 12.
    a.params.push_back(bytes::getU32(slot->event.parameters, 8 * i + 4));
  }
  announced.push_back(a);
  return 0;
}

// Object tables started and every published event captured.
class AdapterCounts : public statetest::StateTest {
 protected:
  void SetUp() override {
    ObjManagerStart();
    EventBusSubscriber s;
    s.classFilter = kEventClassAll;
    s.tag = EvtNewTag();
    s.callback = capture;
    ASSERT_EQ(EventBusSubscribe(s), 1);
    // The list outlives a test, so it is emptied for the next one.
    announced.clear();
  }
};

TEST_F(AdapterCounts, OneMessagePerAdapterWithItsChannelsAndDevices) {
  testfamily::Install();
  // Events published while the family is installed must not be counted.
  announced.clear();
  SvcAnnounceAdapterCounts();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].message, 125u);
  EXPECT_EQ(announced[0].severity, 3u);
  EXPECT_EQ(announced[0].params, (std::vector<uint32_t>{0, 1, 2}));  // adapter 0: 1 channel, 2 devices
}

TEST_F(AdapterCounts, NoAdapterNoMessage) {
  SvcAnnounceAdapterCounts();
  EXPECT_TRUE(announced.empty());
}

}  // namespace
