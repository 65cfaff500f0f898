// A background job and the data frame's polls at the same time: a job that
// ends while several polls run is reported by exactly one of them, and a
// log out while a job runs and polls come leaves the job its manager until
// it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "data_fields.h"
#include "kest_fixture.h"

namespace pagestest {
namespace {

constexpr int kPollers = 3;

class JobThreads : public KestPageTest {
 protected:
  void SetUp() override {
    KestPageTest::SetUp();
    KestFullContent_C::SetExtraRequest(&kJobRow);
  }
  void TearDown() override {
    Script().Release();
    waitFor([] { return Script().rescanWaiting.load() == 0; });
    KestFullContent_C::SetExtraRequest(nullptr);
    KestPageTest::TearDown();
  }
  static void waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Pollers that count the final answers they see until stopped.
  void startPollers(const std::string& key) {
    for (int i = 0; i < kPollers; ++i) {
      pollers_.emplace_back([this, key] {
        while (!stop_.load()) {
          for (const std::string& f : Fields(get("frame=data", key).body)) {
            if (f == "request^success") ++finals_;
          }
        }
      });
    }
  }
  void stopPollers() {
    stop_ = true;
    for (std::thread& t : pollers_) t.join();
    pollers_.clear();
  }

  std::vector<std::thread> pollers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> finals_{0};
};

TEST_F(JobThreads, AJobEndingAmidPollsIsReportedOnce) {
  const std::string key = loggedIn();
  Script().rescanMode = 3;
  ASSERT_EQ(Fields(post("requestType=testJob", key, "frame=data").body), std::vector<std::string>{"request^accepted"});
  startPollers(key);
  waitFor([] { return Script().rescanWaiting.load() == 1; });
  Script().Release();
  waitFor([this] { return finals_.load() > 0; });
  // A few more rounds: none of them may report it again.
  for (int i = 0; i < 20; ++i) get("frame=data", key);
  stopPollers();
  EXPECT_EQ(finals_.load(), 1);
}

TEST_F(JobThreads, ALogOutDuringAJobLeavesItTheManager) {
  const std::string key = loggedIn();
  Script().rescanMode = 3;
  ASSERT_EQ(Fields(post("requestType=testJob", key, "frame=data").body), std::vector<std::string>{"request^accepted"});
  startPollers(key);
  waitFor([] { return Script().rescanWaiting.load() == 1; });
  std::thread logout([&] { EXPECT_EQ(get("logoff", key).status, 302u); });
  logout.join();
  EXPECT_EQ(Script().disconnects.load(), 0);
  Script().Release();
  waitFor([] { return Script().disconnects.load() == 1; });
  stopPollers();
  EXPECT_EQ(Script().disconnects.load(), 1);
  EXPECT_EQ(Script().rescans.load(), 1);
}

}  // namespace
}  // namespace pagestest
