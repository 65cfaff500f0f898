#include <set>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "eng_handle_record.h"
#include "state_fixture.h"

namespace {

using statetest::StateTest;

std::vector<int> gCalls;

uint32_t record(EventBusSubscriber* s) {
  gCalls.push_back(static_cast<int>(s->word));
  return 0;
}

EventBusSubscriber subscriber(uint16_t filter, uint8_t pass, uint32_t id) {
  EventBusSubscriber s;
  s.classFilter = filter;
  s.pass = pass;
  s.tag = EvtNewTag();
  s.callback = record;
  s.word = id;
  return s;
}

InternalEvent eventOf(uint16_t type) {
  InternalEvent e{};
  e.eventType = type;
  return e;
}

class EventBus : public StateTest {
 protected:
  EventBus() { gCalls.clear(); }
};

TEST_F(EventBus, FiftySlotsThenRefused) {
  for (int i = 0; i < kEventBusSlots; ++i) ASSERT_EQ(EventBusSubscribe(subscriber(6, 0, 0)), 1);
  EXPECT_EQ(EventBusSubscribe(subscriber(6, 0, 0)), 0);
}

TEST_F(EventBus, FiltersAndPassOrder) {
  EventBusSubscribe(subscriber(6, 1, 1));
  EventBusSubscribe(subscriber(kEventClassAll, 0, 2));
  EventBusSubscribe(subscriber(6, 0, 3));
  EventBusSubscribe(subscriber(5, 0, 4));
  EventBusPublish(eventOf(6));
  EXPECT_EQ(gCalls, (std::vector<int>{2, 3, 1}));  // pass 0 first, slot order within a pass
  gCalls.clear();
  EventBusPublish(eventOf(8));
  EXPECT_EQ(gCalls, (std::vector<int>{2}));
}

TEST_F(EventBus, UnsubscribeFreesTheSlot) {
  EventBusSubscriber s = subscriber(6, 0, 9);
  EventBusSubscribe(s);
  EventBusUnsubscribe(s.tag);
  EventBusPublish(eventOf(6));
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(EventBus, TagsNeverRepeatAndNeverOne) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    uint32_t t = EvtNewTag();
    EXPECT_NE(t, 1u);
    EXPECT_TRUE(seen.insert(t).second);
  }
  EXPECT_EQ(*seen.begin(), 2u);
}

// A subscriber that publishes from its callback and reads its own copy after
// the nested publish has reached it too.
uint16_t gTypeAfterNested = 0;
uint32_t gDetailAfterNested = 0;
uint32_t nesting(EventBusSubscriber* s) {
  if (s->event.eventType == 6) {
    InternalEvent inner = eventOf(7);
    InternalEventDetail d{};
    d.detailWord = 77;
    EventBusPublish(inner, &d);
    gTypeAfterNested = s->event.eventType;
    gDetailAfterNested = s->detail.detailWord;
  }
  return 0;
}

TEST_F(EventBus, NestedPublishKeepsTheRunningCopy) {
  EventBusSubscriber s = subscriber(kEventClassAll, 0, 0);
  s.callback = nesting;
  EventBusSubscribe(s);
  InternalEventDetail d{};
  d.detailWord = 11;
  EventBusPublish(eventOf(6), &d);
  EXPECT_EQ(gTypeAfterNested, 6);
  EXPECT_EQ(gDetailAfterNested, 11u);
}

TEST_F(EventBus, SubscriberFlagByObjectAddress) {
  EngHandleRecord r;
  r.slot = 1;
  r.adapter = 2;
  EventBusSubscriber a = subscriber(6, 1, 0);
  EventBusSubscriber b = subscriber(6, 0, 0);
  EvtMakeObjectAddress(a.objectAddress, r);
  EvtMakeObjectAddress(b.objectAddress, r);
  a.callback = b.callback = [](EventBusSubscriber* s) -> uint32_t {
    gCalls.push_back(s->flag);
    return 0;
  };
  EventBusSubscribe(a);
  EventBusSubscribe(b);
  uint8_t holder[52] = {};
  EvtMakeObjectAddress(holder + 4, r);
  EXPECT_EQ(bytes::getU16(holder + 4, 0), 48);
  EvtSetSubscriberFlag(holder, 5);
  EventBusPublish(eventOf(6));
  EXPECT_EQ(gCalls, (std::vector<int>{5, 0}));  // the pass-0 subscriber was found first
}

TEST_F(EventBus, SourcesOfTheServiceAndOfAFamily) {
  InternalEvent e{};
  EvtSetServiceSource(&e);
  EXPECT_STREQ(e.source, "Server");
  EXPECT_STREQ(e.catalog, "TORVN.MSG");
  EvtSetFamilySource(e.source, "QBXAPI", "GKM.MSG");
  EXPECT_STREQ(e.source, "QBXAPI");
  EXPECT_STREQ(e.catalog, "GKM.MSG");
  EvtSetFamilySource(e.source, "AN-INTERFACE-NAME-TOO-LONG", "GKM.MSG");
  EXPECT_EQ(std::string(e.source), "AN-INTERFACE-NA");  // cut to its field
}

}  // namespace
