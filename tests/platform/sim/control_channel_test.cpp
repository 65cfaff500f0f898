/*
 * Drives a simulated machine through its control socket, as a program outside it would. A SimPort
 * loads scenario text and serves the socket; sendControlCommand connects by path, hands back the
 * reply text and returns whether the command succeeded. The tests cover replies, pausing around a
 * fork, and a path that is already taken. PrivateRoot comes before the port in each test, so it is
 * still there when the port is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "clock.h"
#include "control_client.h"
#include "private_root.h"
#include "sim_port.h"

namespace sim {
namespace {

TEST(SimControl, ChangesARunningSimulationFromOutside) {
  // Declared outside the inner block because it is asked about the socket after the port is gone.
  testsupport::PrivateRoot root;
  std::string path;
  {
    SimPort port;
    std::string error;
    ASSERT_TRUE(port.start("array-adapter mxe0\n  disk 0:0:0\n", true, error)) << error;
    path = port.controlPath();
    EXPECT_EQ(path, root.path("/tmp/torvane-sim.ctl"));
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string answer;
    EXPECT_TRUE(sendControlCommand(path, "pull-disk mxe0 0:0:0", answer));
    EXPECT_EQ(answer, "ok\n");
    // The first pull emptied the address, so the repeat fails: a change made over one call is
    // still there for the next.
    EXPECT_FALSE(sendControlCommand(path, "pull-disk mxe0 0:0:0", answer));
    EXPECT_EQ(answer, "error: no disk at that address\n");
    EXPECT_FALSE(sendControlCommand(path, "dance", answer));
    EXPECT_EQ(answer, "error: unknown command 'dance'; try help\n");
    EXPECT_TRUE(sendControlCommand(path, "list", answer));
    EXPECT_EQ(answer.rfind("array-adapter mxe0", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 3), "ok\n");
  }
  EXPECT_FALSE(root.exists("/tmp/torvane-sim.ctl")) << "the socket goes with the simulation";
  std::string answer;
  EXPECT_FALSE(sendControlCommand(path, "list", answer));
}

// Around a fork the channel stops serving and keeps its socket: a command
// sent meanwhile is answered once it serves again, and it can be paused and
// resumed more than once.
TEST(SimControl, ACommandSentWhilePausedIsAnsweredOnResume) {
  testsupport::PrivateRoot root;
  SimPort port;
  std::string error;
  ASSERT_TRUE(port.start("array-adapter mxe0\n  disk 0:0:0\n", true, error)) << error;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    port.beforeFork();
    // Atomic because the client thread sets it while this thread reads it; answer is plain and is
    // read only after the join.
    std::atomic<bool> answered{false};
    std::string answer;
    std::thread client([&] {
      sendControlCommand(port.controlPath(), "list", answer);
      answered = true;
    });
    clk::sleepMilliseconds(100);
    EXPECT_FALSE(answered) << "answered while paused";
    // Has to come before the join, since the client is still waiting for its reply.
    port.afterFork();
    client.join();
    EXPECT_EQ(answer.rfind("array-adapter mxe0", 0), 0u) << answer;
  }
}

TEST(SimControl, LeavesAnythingButAStaleSocketAlone) {
  testsupport::PrivateRoot root;
  root.writeFile("/tmp/torvane-sim.ctl", "not a socket");
  SimPort port;
  std::string error;
  EXPECT_FALSE(port.start("array-adapter mxe0\n", true, error));
  EXPECT_NE(error.find("something other than a socket"), std::string::npos) << error;
  EXPECT_EQ(root.readFile("/tmp/torvane-sim.ctl"), "not a socket");
}

}  // namespace
}  // namespace sim
