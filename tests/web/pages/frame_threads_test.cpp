// Frames of one session at the same time: the session's mutex keeps the
// documents that read its model one at a time, and leaves the header free.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include "kest_fixture.h"

namespace pagestest {
namespace {

using FrameThreads = KestPageTest;

void waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(FrameThreads, AWaitingEventFrameHoldsBackTheNextButNotTheHeader) {
  const std::string key = loggedIn();
  Script().eventMode = 4;  // waits in the back end until released
  Script().events = 5;     // one page a frame
  std::atomic<int> eventsDone{0};
  std::thread first([&] {
    EXPECT_TRUE(get("frame=event", key).has("Velmora Event Log"));
    ++eventsDone;
  });
  waitFor([] { return Script().eventWaiting.load() == 1; });
  ASSERT_EQ(Script().eventWaiting.load(), 1);
  // The header is written without the session's mutex.
  EXPECT_TRUE(get("frame=header", key).has("id=\"hdrBtns\""));
  std::thread second([&] {
    EXPECT_TRUE(get("frame=event", key).has("Velmora Event Log"));
    ++eventsDone;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Script().eventCalls.load(), 1);  // the second waits for the mutex
  EXPECT_EQ(eventsDone.load(), 0);
  Script().Release();
  first.join();
  second.join();
  EXPECT_EQ(eventsDone.load(), 2);
  EXPECT_EQ(Script().eventCalls.load(), 2);
}

}  // namespace
}  // namespace pagestest
