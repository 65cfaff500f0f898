// The service's table of client processes: an entry lives as long as its
// process, and the table stays bounded however many processes come.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "clock.h"
#include "ipc_records.h"
#include "ipc_senders.h"

namespace {

// Child processes that live until the test lets them go (the end of a pipe
// they wait on), each a client process as far as the table can tell.
class Clients {
 public:
  Clients() { EXPECT_EQ(pipe(hold_), 0); }
  ~Clients() {
    release();
    for (pid_t p : pids_) waitpid(p, nullptr, 0);
  }
  pid_t start() {
    const pid_t p = fork();
    if (p == 0) {
      close(hold_[1]);
      char c;
      while (read(hold_[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    pids_.push_back(p);
    return p;
  }
  // Every child ends; they stay unreaped (zombies) until the destructor.
  void release() {
    if (hold_[1] >= 0) close(hold_[1]);
    hold_[1] = -1;
  }
  // True once the process has ended, reaped or not.
  static bool ended(pid_t p) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string pid, name, state;
    return !(stat >> pid >> name >> state) || state == "Z" || state == "X";
  }
  bool allEnded(int64_t timeoutMs) const {
    const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
    for (pid_t p : pids_) {
      while (!ended(p)) {
        if (clk::monotonicMilliseconds() >= deadline) return false;
        clk::sleepMilliseconds(2);
      }
    }
    return true;
  }

 private:
  int hold_[2] = {-1, -1};
  std::vector<pid_t> pids_;
};

class IpcSendersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int q : queues_) msgctl(q, IPC_RMID, nullptr);
  }
  // A reply queue as the client library makes one.
  int clientQueue() {
    const int q = msgget(IPC_PRIVATE, IPC_CREAT | kIpcObjectMode);
    if (q >= 0) queues_.push_back(q);
    return q;
  }

  IpcSenders senders{getegid()};
  std::vector<int> queues_;
};

// A process that ended, even one still a zombie, is forgotten at the reply
// after its last request or at the sweep, so that its pid, once another
// process has it, is checked as at a first request.
TEST_F(IpcSendersTest, AnEndedProcessIsForgotten) {
  const int queue = clientQueue();
  ASSERT_GE(queue, 0);
  Clients clients;
  const pid_t answered = clients.start();
  const pid_t silent = clients.start();
  ASSERT_TRUE(senders.mayAnswer(answered, queue, false));
  ASSERT_TRUE(senders.mayAnswer(silent, queue, false));
  senders.confirm(answered);
  senders.forgetEnded();
  EXPECT_EQ(senders.known(), 2u) << "living processes were forgotten";
  clients.release();
  ASSERT_TRUE(clients.allEnded(5000));
  senders.confirm(answered);
  EXPECT_EQ(senders.known(), 1u);
  senders.forgetEnded();
  EXPECT_EQ(senders.known(), 0u);
}

// Past its bound the table forgets the process heard from least recently,
// and only that one: a known process keeps its queue (another one is not
// answered), a forgotten one is bound afresh to whatever it names.
TEST_F(IpcSendersTest, PastItsBoundTheLeastRecentlyHeardIsForgotten) {
  const int queue = clientQueue();
  const int other = clientQueue();
  ASSERT_GE(other, 0);
  Clients clients;
  std::vector<pid_t> pids;
  for (size_t i = 0; i < kIpcKnownSenders; ++i) {
    pids.push_back(clients.start());
    ASSERT_TRUE(senders.mayAnswer(pids.back(), queue, false)) << i;
  }
  ASSERT_TRUE(senders.mayAnswer(pids[0], queue, false));  // heard again: pids[1] is now the oldest
  ASSERT_TRUE(senders.mayAnswer(clients.start(), queue, false));
  EXPECT_EQ(senders.known(), kIpcKnownSenders);
  EXPECT_FALSE(senders.mayAnswer(pids[0], other, false));
  EXPECT_FALSE(senders.mayAnswer(pids[2], other, false));
  EXPECT_TRUE(senders.mayAnswer(pids[1], other, false));
}

}  // namespace
