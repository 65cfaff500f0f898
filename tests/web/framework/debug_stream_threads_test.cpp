#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug-stream.h"
#include "install-base.h"
#include "private_root.h"

namespace {

TEST(DebugLogThreads, MessagesOfManyThreadsStayWhole) {
  testsupport::PrivateRoot root;
  InstallBase_C::installRoot.clear();
  std::filesystem::create_symlink("/opt/kest/sbin/zelpd", root.path("/usr/sbin/zelpd"));
  testsupport::makeDirs(root.path("/opt/kest/debug"));
  root.writeFile("/opt/kest/etc/debug.cfg", "25");
  constexpr int kThreads = 4;
  constexpr int kMessages = 200;
  {
    DebugStream_C kest(0, DebugStream_C::KEST_MODULE, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&kest, t] {
        for (int i = 0; i < kMessages; ++i) kest.printf(25, "thread %d %s", t, "message");
      });
    }
    for (std::thread& t : threads) t.join();
  }
  std::istringstream lines(root.readFile("/opt/kest/debug/kest.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
    EXPECT_EQ(line.size(), std::string("thread 0 message").size()) << line;
  }
  EXPECT_EQ(count, kThreads * kMessages);
  InstallBase_C::installRoot.clear();
}

}  // namespace
