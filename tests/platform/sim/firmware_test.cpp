// The simulated adapter's jobs and the errors of its new scenario objects.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "clock.h"
#include "fib_record.h"
#include "os/driver_records.h"
#include "private_root.h"
#include "sim_port.h"

namespace sim {
namespace {

TEST(SimFirmware, ScenarioErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"array-adapter mxe0\n  job 3 speed=4\n", "line 2: a job has no attribute 'speed'"},
      {"array-adapter mxe0\n  job 0\n", "line 2: a job id is a number above 0"},
      {"array-adapter mxe0\n  job 3\n  job 3\n", "line 3: job 3 exists already"},
      {"array-adapter mxe0\n  container 1 locked=maybe\n", "line 2: 'maybe' is not yes or no"},
      {"array-adapter mxe0 resume=later\n", "line 1: resume is 'normal' or 'never'"},
  };
  for (const auto& c : cases) {
    Machine m;
    std::string error;
    EXPECT_FALSE(m.load(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(SimFirmware, JobsMoveOnTheClockAndReportProgressByStep) {
  testsupport::PrivateRoot root;
  clk::FakeClockGuard clock;
  SimPort port;
  std::string error;
  ASSERT_TRUE(port.start("array-adapter mxe0\n  job 4 total=1000 rate=100 step=300\n", false, error)) << error;
  int fd = port.open("/dev/mxe0", O_RDWR);
  uint32_t channel = 0;
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, &channel, nullptr), 0);
  std::vector<uint32_t> done;
  std::vector<uint32_t> status;
  // At 100 units a second the steps of 300 fall due after 3, 6 and 9 seconds, and the job ends at
  // 1000 after 10, short of another step. The two seconds left over show that a finished job
  // reports nothing more.
  for (int second = 0; second < 12; ++second) {
    clock.clock().advance(1000);
    qbx::QbxGetNextAifRequest next{channel, 0, 0};
    qbx::QbxFib fib;
    // Drains what is waiting: a second may bring no report, and a nonzero result ends the loop.
    while (port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &fib) == 0) {
      EXPECT_EQ(qbx::fibWord(fib, 0), 2u) << "job progress";
      EXPECT_EQ(qbx::fibSize(fib), 40 + 36);
      // Word 2 carries the job's id from the scenario.
      EXPECT_EQ(qbx::fibWord(fib, 2), 4u);
      status.push_back(qbx::fibWord(fib, 6));
      done.push_back(qbx::fibWord(fib, 8));
    }
  }
  EXPECT_EQ(done, (std::vector<uint32_t>{300, 600, 900, 1000}));
  // Status 102 goes with the three reports under way, 1 with the one that completes the total.
  EXPECT_EQ(status, (std::vector<uint32_t>{102, 102, 102, 1}));
}

// Requests closer together than a unit of work takes: the time between
// them adds up, and the job moves on at its rate.
TEST(SimFirmware, FrequentRequestsLoseNoTimeOfAJob) {
  testsupport::PrivateRoot root;
  clk::FakeClockGuard clock;
  SimPort port;
  std::string error;
  ASSERT_TRUE(port.start("array-adapter mxe0\n  job 4 total=1000 rate=20 step=20\n", false, error)) << error;
  int fd = port.open("/dev/mxe0", O_RDWR);
  uint32_t channel = 0;
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, &channel, nullptr), 0);
  std::vector<uint32_t> done;
  // At 20 units a second one unit takes 50 ms, so a tick of 10 ms is a fifth of a unit. If each
  // request rounded down and dropped the rest, the job would never move.
  for (int tick = 0; tick < 300; ++tick) {
    clock.clock().advance(10);
    qbx::QbxGetNextAifRequest next{channel, 0, 0};
    qbx::QbxFib fib;
    while (port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &fib) == 0) done.push_back(qbx::fibWord(fib, 8));
  }
  // 300 ticks of 10 ms are 3 seconds, which makes 60 units and a report at each 20.
  EXPECT_EQ(done, (std::vector<uint32_t>{20, 40, 60}));
}

}  // namespace
}  // namespace sim
