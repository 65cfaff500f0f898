/*
 * Checks the per-context AIF queue, event dispatch and call buffer directly, without going through
 * an API entry. The tests build raw FIBs byte by byte, push them, and read the popped copies back
 * by byte offset. Queue state lives in the fixture's context, so within a test each depth depends
 * on the pushes and pops before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "qbx_entry.h"

namespace {

using apitest::ContextFixture;

// An AIF: header, AIF command at payload byte 0, command data from byte 8.
std::vector<uint8_t> aif(uint32_t command, uint16_t size, std::initializer_list<uint32_t> data) {
  std::vector<uint8_t> fib(kQbxAifFibBytes, 0);
  // The size field sits at FIB byte 8 and the payload starts at 32, so payload byte 8 is FIB byte
  // 40. Data must fit in the rest of the FIB.
  std::memcpy(&fib[8], &size, 2);
  std::memcpy(&fib[32], &command, 4);
  size_t at = 40;
  for (uint32_t w : data) {
    std::memcpy(&fib[at], &w, 4);
    at += 4;
  }
  return fib;
}

uint32_t wordAt(const uint8_t* fib, size_t offset) {
  uint32_t v;
  std::memcpy(&v, fib + offset, 4);
  return v;
}

class ContextTest : public ContextFixture {};

TEST_F(ContextTest, AifQueueCollapsesRepeatsOfCollapsibleEvents) {
  auto event3 = aif(1, 176, {3, 9});
  auto event3other = aif(1, 176, {3, 10});
  auto event20 = aif(1, 176, {20, 9});
  QbxAifQueuePushDriverAif(*context_, event3.data());
  QbxAifQueuePushDriverAif(*context_, event3.data());       // same event: collapsed
  QbxAifQueuePushDriverAif(*context_, event3other.data());  // other bytes: queued
  QbxAifQueuePushDriverAif(*context_, event20.data());
  QbxAifQueuePushDriverAif(*context_, event20.data());  // code 20 always queued
  EXPECT_EQ(QbxAifQueueDepth(*context_), 4u);
  uint8_t out[kQbxAifFibBytes];
  ASSERT_TRUE(QbxAifQueuePop(*context_, out));
  // Byte 44 is the second data word, 9 in the first event pushed and 10 in the third.
  EXPECT_EQ(wordAt(out, 44), 9u) << "oldest first";
  while (QbxAifQueuePop(*context_, out)) {
  }
  EXPECT_FALSE(QbxAifQueuePop(*context_, out));
}

TEST_F(ContextTest, JobProgressBatchesAreSplitAndRepeatsTakeTheNewProgress) {
  // Two 36-byte entries {job, ..., word 4 = device, word 6 = progress}.
  auto batch = aif(2, 40 + 2 * 36, {1, 0, 0, 0, 5, 0, 10, 0, 0, /* second */ 2, 0, 0, 0, 5, 0, 20, 0, 0});
  QbxAifQueuePushDriverAif(*context_, batch.data());
  EXPECT_EQ(QbxAifQueueDepth(*context_), 2u);
  auto update = aif(2, 40 + 36, {1, 0, 0, 0, 5, 0, 70, 0, 0});
  QbxAifQueuePushDriverAif(*context_, update.data());
  // Job 1 is still waiting, so its update overwrites that entry and the depth stays 2.
  EXPECT_EQ(QbxAifQueueDepth(*context_), 2u);
  uint8_t out[kQbxAifFibBytes];
  ASSERT_TRUE(QbxAifQueuePop(*context_, out));
  EXPECT_EQ(wordAt(out, 40), 1u);
  EXPECT_EQ(wordAt(out, 40 + 24), 70u) << "the waiting copy took the newer progress";
  uint16_t size;
  std::memcpy(&size, out + 8, 2);
  // Each split entry carries its own size, 40 + 36, not the batch's 112.
  EXPECT_EQ(size, 76u);
  // A size from the adapter larger than the FIB splits no more than fits.
  auto lying = aif(2, 0xFFFF, {3});
  QbxAifQueuePushDriverAif(*context_, lying.data());
  // The 1 is job 2's entry, still waiting after job 1 was popped.
  EXPECT_LE(QbxAifQueueDepth(*context_), 1u + (kQbxAifFibBytes - 40) / 36);
}

// Counts through the address passed as user data, and answers 0 for a null record so that a test
// can provoke a refusal.
uint32_t countingCallback(uint32_t, uint32_t, void* record, uintptr_t user) {
  ++*reinterpret_cast<int*>(user);
  return record != nullptr ? 1 : 0;
}

TEST_F(ContextTest, EventDispatchCallsForMaskedBitsAndDropsRefusedOnes) {
  int calls = 0;
  QbxSetEventRegistration(*context_, {countingCallback, 0x3, reinterpret_cast<uintptr_t>(&calls)});
  int record = 0;
  QbxEventDispatch(*context_, 0x4, &record);
  EXPECT_EQ(calls, 0);
  QbxEventDispatch(*context_, 0x1, &record);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(QbxGetEventRegistration(*context_).mask, 0x3u);
  QbxEventDispatch(*context_, 0x2, nullptr);  // answers 0: bit removed
  EXPECT_EQ(QbxGetEventRegistration(*context_).mask, 0x1u);
}

TEST_F(ContextTest, ContextGuardFreesTheCallBuffer) {
  {
    CContextGuard guard(*context_);
    EXPECT_NE(QbxCallBufferAlloc(*context_, 4096), nullptr);
  }
  EXPECT_EQ(context_->callBuffer.data, nullptr);
}

}  // namespace
