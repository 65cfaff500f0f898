// What the AIF thread does with an API event before the callback hears it,
// for events of this adapter and of its cluster partner.
#include <gtest/gtest.h>

#include <vector>

#include "../api_fixture.h"
#include "qbx_aif_thread.h"
#include "qbx_events.h"

namespace apitest {
namespace {

// Static because hearAll is a plain function and can't reach the fixture. It outlives a test, so
// SetUp has to empty it.
std::vector<uint32_t> gHeard;

uint32_t hearAll(uint32_t, uint32_t bit, void*, uintptr_t) {
  gHeard.push_back(bit);
  return 1;
}

class DeliveryTest : public ContextFixture {
 protected:
  void SetUp() override {
    ContextFixture::SetUp();
    gHeard.clear();
    QbxSetEventRegistration(*context_, QbxEventRegistration{hearAll, 0xFFFFFFFF, 0});
    partner_.adapterList[0].adapterId = 9;
    partner_.adapterListCount = 1;
  }
  // Answers 1 when the callback heard the event and 0 when it was swallowed, judged by whether
  // gHeard grew. Words not given stay zero; at most kQbxApiEventRecordWords may be given.
  uint32_t deliver(uint32_t bit, QBXAPI_CONTEXT* source, std::vector<uint32_t> words = {}) {
    uint32_t record[kQbxApiEventRecordWords] = {};
    for (size_t i = 0; i < words.size(); ++i) record[i] = words[i];
    size_t before = gHeard.size();
    QbxDeliverApiEvent(context_.get(), source, bit, record);
    return gHeard.size() > before ? 1 : 0;
  }
  QBXAPI_CONTEXT partner_;
};

// For two bits a record word decides whether the configuration counts as changed: word 3 for 0x100
// (4 and 19 do, 5 does not) and word 8 for 0x400000 (15 does, 2 does not). The callback hears
// every case either way.
TEST_F(DeliveryTest, EffectsInsideTheApi) {
  struct Case {
    uint32_t bit;
    std::vector<uint32_t> record;
    bool changes;
  } cases[] = {
      {0x4, {}, true},           {0x20, {}, true},          {0x20000, {}, true},      {0x40000, {}, true},
      {0x100, {3, 0, 0, 4}, true}, {0x100, {3, 0, 0, 19}, true}, {0x100, {3, 0, 0, 5}, false},
      {0x400000, {0, 0, 0, 0, 0, 0, 0, 0, 15}, true}, {0x400000, {0, 0, 0, 0, 0, 0, 0, 0, 2}, false},
      {0x8, {}, false},
  };
  for (const Case& c : cases) {
    uint32_t before = context_->configChanges.load();
    EXPECT_EQ(deliver(c.bit, nullptr, c.record), 1u);
    EXPECT_EQ(context_->configChanges.load() != before, c.changes) << "bit " << c.bit;
  }
  // Each step builds on the state the last one left: the partner's resume arrives while paused is
  // 1 and its pause while paused is 0, so acting on either would show.
  deliver(0x400, nullptr);
  EXPECT_EQ(context_->paused.load(), 1u);
  deliver(0x800, &partner_);
  EXPECT_EQ(context_->paused.load(), 1u) << "the partner's resume is not this adapter's";
  deliver(0x800, nullptr);
  EXPECT_EQ(context_->paused.load(), 0u);
  deliver(0x400, &partner_);
  EXPECT_EQ(context_->paused.load(), 0u) << "the partner's pause is not this adapter's";
}

// Word 0 decides: 1 is swallowed and leaves the flag at 0, while 2 is heard and sets it. The
// swallowed event must come first, as the flag is not reset in between.
TEST_F(DeliveryTest, PartnerStateMarksThePartnerBusyOnlyWithoutAPartner) {
  EXPECT_EQ(deliver(0x2000000, nullptr, {1}), 0u);
  EXPECT_EQ(context_->partnerCameOnline.load(), 0u);
  EXPECT_EQ(deliver(0x2000000, nullptr, {2}), 1u);
  EXPECT_EQ(context_->partnerCameOnline.load(), 1u);
}

TEST_F(DeliveryTest, EventsOfThePartnerAdapter) {
  struct Case {
    uint32_t bit;
    uint32_t delivered;
  } cases[] = {
      {0x1, 0},   {0x2, 0},    {0x10, 0},     {0x2000, 0},  {0x100000, 0}, {0x2000000, 0},
      {0x20, 0},  {0x100, 0},  {0x800000, 0},  // the partner's partition list does not hold them
      {0x8, 0},   // a device whose bus has no cluster counterpart: this context reads no bus map
      {0x4000, 1}, {0x8000000, 1},
  };
  // The record is the same for all cases, 3 in word 0 and zeros after it, so only the bit makes
  // the outcome differ.
  for (const Case& c : cases) EXPECT_EQ(deliver(c.bit, &partner_, {3}), c.delivered) << "bit " << c.bit;
}

}  // namespace
}  // namespace apitest
