#include "clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Clock, RealClockMovesAndSleeps) {
  ASSERT_TRUE(clk::isReal());
  int64_t start = clk::monotonicMilliseconds();
  clk::sleepMilliseconds(20);
  EXPECT_GE(clk::monotonicMilliseconds() - start, 20);
  EXPECT_NEAR(static_cast<double>(clk::now()), static_cast<double>(time(nullptr)), 2.0);
}

TEST(Clock, FakeClockMovesOnlyWhenToldOrSlept) {
  clk::FakeClockGuard guard(1000);
  EXPECT_FALSE(clk::isReal());
  EXPECT_EQ(clk::now(), 1000);
  int64_t mono = clk::monotonicMilliseconds();
  clk::sleepSeconds(120);  // returns at once
  EXPECT_EQ(clk::now(), 1120);
  EXPECT_EQ(clk::monotonicMilliseconds() - mono, 120000);
  guard.clock().advance(500);
  EXPECT_EQ(clk::nowMilliseconds(), 1120500);
  guard.clock().set(5000);
  EXPECT_EQ(clk::now(), 5000);
  EXPECT_GT(clk::monotonicMilliseconds(), mono + 120500);
}

TEST(Clock, LocalTimeOfTheFakeClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  clk::FakeClockGuard guard(86400 + 2 * 3600);  // 2 Jan 1970, 02:00 UTC
  std::tm t = clk::localNow();
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_EQ(t.tm_hour, 2);
}

TEST(Clock, FakeClockIsSafeAcrossThreads) {
  clk::FakeClockGuard guard(0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 1000; ++j) clk::sleepMilliseconds(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(clk::nowMilliseconds(), 4000);
}

}  // namespace
