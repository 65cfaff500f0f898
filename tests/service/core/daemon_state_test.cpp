// The real torvn program with its state files: the stamp kept in torvn.evt
// comes back at start, the started event is served to a client, and the
// log holds the start and the stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_client.h"
#include "private_root.h"
#include "service_catalogs.h"

namespace {

// Together the tries allow the daemon about 3 seconds to start answering.
constexpr int kConnectTries = 300;  // 10 ms apart
constexpr int kStopWaitMs = 15000;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Copies the four bytes because offsets such as 29 and 85 are not aligned. The caller must make
// sure that at + 4 lies within the string.
uint32_t word(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

class DaemonState : public ::testing::Test {
 protected:
  DaemonState() : dir_(root_.path("/srv/")) {
    testsupport::makeDirs(dir_);
    testsupport::copyServiceCatalogs(dir_);
  }
  // Reached with a live child when a check failed before stop() or the stop timed out. The wait
  // after the kill keeps it from staying behind as a zombie.
  ~DaemonState() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void start() {
    pid_ = fork();
    if (pid_ == 0) {
      // The child uses _exit on failure so that it does not run the exit handlers of the test
      // program it was forked from.
      if (chdir(dir_.c_str()) != 0) _exit(127);
      // The output goes to a file so that a failed start or stop can show it in its message.
      int fd = open((dir_ + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      execl(TORVN_BINARY, "torvn", "F", static_cast<char*>(nullptr));
      _exit(127);
    }
    uint16_t major = 0, minor = 0;
    for (int i = 0; i < kConnectTries && IpcClientConnect(&major, &minor) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A failed assertion leaves only start(), not the test that called it.
    ASSERT_TRUE(IpcClientConnected()) << readAll(dir_ + "stdout.txt");
  }

  int stop() {
    IpcClientDisconnect();
    kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < kStopWaitMs; waited += 10) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is gone and its number may be used again, so the destructor must not kill
        // it. After a timeout pid_ stays set and the destructor does the killing.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // root_ must stay declared before dir_, because members are initialised in this order and dir_
  // is made from root_.
  testsupport::PrivateRoot root_;
  std::string dir_;
  pid_t pid_ = 0;
};

TEST_F(DaemonState, StampSurvivesRestartsAndTheLogHoldsStartAndStop) {
  // A 20-byte state file with the mark at byte 4 and the stamp at byte 8; the rest is zero.
  std::string evt(20, '\0');
  const uint32_t magic = 0x5A5A, stamp = 7;
  std::memcpy(&evt[4], &magic, 4);
  std::memcpy(&evt[8], &stamp, 4);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // daemon starts.
  std::ofstream(dir_ + "torvn.evt", std::ios::binary) << evt;

  for (int run = 0; run < 2; ++run) {
    start();
    uint32_t served = 0;
    EXPECT_EQ(IpcGetTimeStamp(1, &served), 0u);
    EXPECT_EQ(served, stamp) << "run " << run;
    uint32_t sequence = 0;
    uint8_t event[kEventRecordSize] = {};
    ASSERT_EQ(IpcGetLastEvent(1, &sequence, event), 0u);
    EXPECT_EQ(sequence, 1u);  // numbering starts again at every start
    // The message number lies at byte 85 of the event and the stamp at 29. 74 is the started
    // event, also seen in the log below.
    EXPECT_EQ(word(std::string(reinterpret_cast<char*>(event), sizeof event), 85), 74u);
    EXPECT_EQ(word(std::string(reinterpret_cast<char*>(event), sizeof event), 29), stamp);
    // The walk starts with the system object.
    uint32_t cursor = 0;
    uint8_t record[kComponentRecordSize] = {};
    std::memset(record + 6, 0xff, 4);
    ASSERT_EQ(IpcGetNextPhysicalComponent(2, &cursor, record), 0u);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(stop(), 0) << readAll(dir_ + "stdout.txt");
  }
  const std::string log = readAll(dir_ + "torvn.log");
  // Log records have a fixed length of 421 bytes, so a remainder would mean a partly written one.
  // The message number is at byte 122 of each.
  ASSERT_EQ(log.size() % 421, 0u);
  std::vector<uint32_t> messages;
  for (size_t at = 0; at < log.size(); at += 421) messages.push_back(word(log, at + 122));
  // Log created, no torvn.ini, task database created, started, stopping;
  // then the second run finds both files.
  EXPECT_EQ(messages, (std::vector<uint32_t>{88, 80, 87, 74, 75, 80, 74, 75}));
  // Two full runs must leave the stamp as it was written at the start.
  EXPECT_EQ(word(readAll(dir_ + "torvn.evt"), 8), stamp);
  EXPECT_EQ(readAll(dir_ + "torvn.sch").size(), 64u * 22080u);
}

}  // namespace
