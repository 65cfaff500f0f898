// The built torvn daemon in a private root, against the client library and
// ipcs as outside peers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "clock.h"
#include "ipc_client.h"
#include "ipc_semaphores.h"
#include "private_root.h"
#include "service_catalogs.h"

namespace {

constexpr int64_t kStartTimeoutMs = 5000;
constexpr int64_t kStopTimeoutMs = 8000;

struct IpcIds {
  int shm = -1;
  int queue = -1;
  int requestSem = -1;
  int tableSem = -1;
};

// A request of the given code with an empty payload.
uint32_t bareRequest(uint32_t level, uint32_t code) {
  IpcRequestRecord r;
  IpcClientPrepareRecord(&r, level, code);
  return IpcClientTransact(&r, sizeof r);
}

std::string runCapture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The ipcs line of one object id, "" when ipcs does not list it.
std::string ipcsLine(const char* kind, int id) {
  std::string out = runCapture(std::string("ipcs ") + kind + " 2>/dev/null");
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    char key[32];
    int listed = -1;
    if (std::sscanf(line.c_str(), "%31s %d", key, &listed) == 2 && listed == id) return line;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

// One torvn process started in the private root's folder; killed and its
// IPC objects removed whatever happens in the test.
class Torvn {
 public:
  explicit Torvn(const testsupport::PrivateRoot& root) : root_(root) {}
  ~Torvn() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    removeIds(ids_);
    if (out_ >= 0) close(out_);
  }

  static void removeIds(const IpcIds& ids) {
    if (ids.shm >= 0) shmctl(ids.shm, IPC_RMID, nullptr);
    if (ids.queue >= 0) msgctl(ids.queue, IPC_RMID, nullptr);
    if (ids.requestSem >= 0) semctl(ids.requestSem, 0, IPC_RMID);
    if (ids.tableSem >= 0) semctl(ids.tableSem, 0, IPC_RMID);
  }

  void start(std::vector<std::string> args = {"F"}) {
    copyCatalog();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      if (chdir(root_.dir().c_str()) != 0) _exit(120);
      std::vector<char*> argv{const_cast<char*>(TORVN_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TORVN_PATH, argv.data());
      _exit(121);
    }
    close(fds[1]);
    out_ = fds[0];
  }

  // Waits until the service answers a connect; records its object ids.
  bool waitServing() {
    int64_t deadline = clk::monotonicMilliseconds() + kStartTimeoutMs;
    while (clk::monotonicMilliseconds() < deadline) {
      if (readIds() && IpcClientConnect(nullptr, nullptr) == kStatusSuccess) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      clk::sleepMilliseconds(20);
    }
    return false;
  }

  bool readIds() {
    std::string file = root_.readFile("/etc/TORVN.SHM");
    if (file.size() != 8) return false;
    uint32_t words[2];
    std::memcpy(words, file.data(), 8);
    void* at = shmat(static_cast<int>(words[1]), nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return false;
    const auto* h = static_cast<const IpcSharedHeader*>(at);
    bool complete = h->requestSem != 0 || h->requestQueue != 0;
    if (complete) {
      ids_.shm = static_cast<int>(words[1]);
      ids_.queue = static_cast<int>(h->requestQueue);
      ids_.requestSem = static_cast<int>(h->requestSem);
      ids_.tableSem = static_cast<int>(h->clientTableSem);
    }
    shmdt(at);
    return complete;
  }

  // Exit code after the signal, or -1 when it does not end in time.
  int stop(int signo, int64_t* tookMs = nullptr) {
    IpcClientDisconnect();
    int64_t start = clk::monotonicMilliseconds();
    kill(pid_, signo);
    int code = waitExit(kStopTimeoutMs);
    if (tookMs != nullptr) *tookMs = clk::monotonicMilliseconds() - start;
    return code;
  }

  int waitExit(int64_t timeoutMs) {
    int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
    while (clk::monotonicMilliseconds() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      clk::sleepMilliseconds(10);
    }
    return -1;
  }

  std::string output() {
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }

  const IpcIds& ids() const { return ids_; }

  // The service's message catalogs in its start directory.
  void copyCatalog() { testsupport::copyServiceCatalogs(root_.dir()); }
  pid_t pid() const { return pid_; }

 private:
  const testsupport::PrivateRoot& root_;
  pid_t pid_ = -1;
  int out_ = -1;
  IpcIds ids_;
};

// Message numbers of the records of torvn.log, oldest first.
std::vector<uint32_t> loggedMessages(const testsupport::PrivateRoot& root) {
  constexpr size_t kRecord = 421;
  constexpr size_t kMessageAt = 122;
  std::string log = root.readFile("/torvn.log");
  std::vector<uint32_t> numbers;
  for (size_t at = 0; at + kRecord <= log.size(); at += kRecord) {
    uint32_t n = 0;
    std::memcpy(&n, log.data() + at + kMessageAt, 4);
    numbers.push_back(n);
  }
  return numbers;
}

size_t positionOf(const std::vector<uint32_t>& v, uint32_t n) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == n) return i;
  }
  return v.size();
}

class TorvnProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { IpcClientDisconnect(); }
  testsupport::PrivateRoot root;
};

TEST_F(TorvnProcessTest, ServesWithItsObjectsAndStopsLeavingNone) {
  Torvn torvn(root);
  torvn.start();
  ASSERT_TRUE(torvn.waitServing());
  std::string file = root.readFile("/etc/TORVN.SHM");
  ASSERT_EQ(file.size(), 8u);
  uint32_t words[2];
  std::memcpy(words, file.data(), 8);
  EXPECT_EQ(words[0], 55u);

  const IpcIds ids = torvn.ids();
  std::string shm = ipcsLine("-m", ids.shm);
  EXPECT_NE(shm.find(" 660 "), std::string::npos) << shm;
  EXPECT_NE(shm.find(" 1205 "), std::string::npos) << shm;
  EXPECT_NE(ipcsLine("-q", ids.queue).find(" 660 "), std::string::npos);
  EXPECT_NE(ipcsLine("-s", ids.requestSem).find(" 660 "), std::string::npos);
  EXPECT_NE(ipcsLine("-s", ids.tableSem).find(" 660 "), std::string::npos);

  int64_t took = 0;
  EXPECT_EQ(torvn.stop(SIGTERM, &took), 0);
  EXPECT_GE(took, 2900);  // 2 s before and 1 s after removing the objects
  // No torvn.ini: its message, then started, and stopping last.
  std::vector<uint32_t> logged = loggedMessages(root);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), 75u);
  EXPECT_LT(positionOf(logged, 80), positionOf(logged, 74));
  EXPECT_LT(positionOf(logged, 74), logged.size() - 1);
  EXPECT_EQ(ipcsLine("-m", ids.shm), "");
  EXPECT_EQ(ipcsLine("-q", ids.queue), "");
  EXPECT_EQ(ipcsLine("-s", ids.requestSem), "");
  EXPECT_EQ(ipcsLine("-s", ids.tableSem), "");
}

TEST_F(TorvnProcessTest, SecondInstanceIsRefusedAndTheFirstServesOn) {
  Torvn first(root);
  first.start();
  ASSERT_TRUE(first.waitServing());
  Torvn second(root);
  second.start();
  EXPECT_EQ(second.waitExit(kStartTimeoutMs + 3000), 1);
  EXPECT_EQ(second.output(), "Torvane is already running!\n");
  EXPECT_EQ(ipcsLine("-m", first.ids().shm).empty(), false);
  uint16_t major = 5, minor = 0;
  EXPECT_EQ(IpcCheckVersion(2, &major, &minor), 0u);
}

TEST_F(TorvnProcessTest, StaleRendezvousAfterACleanStopDoesNotBlock) {
  uint32_t oldShm = 0;
  root.writeFile("/torvn.ini", "[SYSTEM]\nPauseEnabled=NO\n");
  {
    Torvn torvn(root);
    torvn.start();
    ASSERT_TRUE(torvn.waitServing());
    oldShm = static_cast<uint32_t>(torvn.ids().shm);
    ASSERT_EQ(torvn.stop(SIGINT), 0);
  }
  std::vector<uint32_t> logged = loggedMessages(root);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), 75u);
  EXPECT_EQ(positionOf(logged, 80), logged.size());  // torvn.ini was readable
  ASSERT_TRUE(root.exists("/etc/TORVN.SHM"));
  Torvn again(root);
  again.start();
  ASSERT_TRUE(again.waitServing());
  EXPECT_NE(static_cast<uint32_t>(again.ids().shm), oldShm);
}

TEST_F(TorvnProcessTest, UnwritableRendezvousLocationExitsWithThree) {
  ASSERT_EQ(rmdir(root.path("/etc").c_str()), 0);
  root.writeFile("/etc", "a file where the folder should be");
  Torvn torvn(root);
  torvn.start();
  EXPECT_EQ(torvn.waitExit(kStartTimeoutMs + 3000), 3);
  EXPECT_EQ(torvn.output(), "Torvane Service Terminated: IPC Initialization failed!\n");
}

TEST_F(TorvnProcessTest, ClientRequestsAreCheckedAndAnswered) {
  Torvn torvn(root);
  torvn.start();
  ASSERT_TRUE(torvn.waitServing());
  struct Case {
    uint32_t level;
    uint32_t code;
    uint32_t status;
  };
  const Case cases[] = {
      {9, 0, kStatusNotServed},        {9, 64, kStatusNotServed},
      {9, 19, kStatusNotServed},       {2, REQ_CLEAR_SERVER_LOG, kStatusLevelTooLow},
      {1, REQ_CHECK_PARTITION, kStatusLevelTooLow}, {0, REQ_CONNECT, kStatusSuccess},
      {0, REQ_GET_NEXT_EVENT, kStatusLevelTooLow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bareRequest(c.level, c.code), c.status) << "code " << c.code;
  }
  // Codes without a client operation.
  for (uint32_t code : {3u, 10u, 11u, 31u, 33u, 61u, 63u}) EXPECT_FALSE(IpcIsClientOperation(code)) << code;

  uint16_t major = 5, minor = 9;
  EXPECT_EQ(IpcCheckVersion(2, &major, &minor), 0u);
  major = 6;
  minor = 0;
  EXPECT_EQ(IpcCheckVersion(2, &major, &minor), kStatusVersionMismatch);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 0);

  char dir[256];
  EXPECT_EQ(IpcGetInstallationDirectory(2, dir, sizeof dir), 0u);
  EXPECT_EQ(std::string(dir), root.dir() + "/");

  // The sequence counter wraps after 32767.
  IpcClientSetNextSequence(32767);
  IpcRequestRecord r;
  std::memset(&r, 0, sizeof r);
  r.code = REQ_CONNECT;
  r.sequence = 32767;
  EXPECT_EQ(IpcClientTransact(&r, sizeof r), 0u);
  EXPECT_EQ(r.code, 0x1000au);
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
  EXPECT_EQ(IpcClientNextSequence(), 0u);
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
  EXPECT_EQ(IpcClientNextSequence(), 1u);
}

TEST_F(TorvnProcessTest, EventRegistrationTakesAndFreesASlot) {
  Torvn torvn(root);
  torvn.start();
  ASSERT_TRUE(torvn.waitServing());
  EXPECT_EQ(IpcClientRegisterEvents(0, true, nullptr, nullptr), kStatusLevelTooLow);
  ASSERT_EQ(IpcClientRegisterEvents(1, false, nullptr, nullptr), 0u);
  void* at = shmat(torvn.ids().shm, nullptr, SHM_RDONLY);
  ASSERT_NE(at, reinterpret_cast<void*>(-1));
  const auto* h = static_cast<const IpcSharedHeader*>(at);
  auto slotsWithMe = [&] {
    int n = 0;
    for (const IpcClientSlot& s : h->clients) n += s.pid == static_cast<uint32_t>(getpid());
    return n;
  };
  EXPECT_EQ(slotsWithMe(), 1);
  EXPECT_EQ(IpcClientUnregisterEvents(), 0u);
  EXPECT_EQ(slotsWithMe(), 0);
  shmdt(at);
}

// True once the process has ended (or is only a zombie waiting for init).
bool processEnded(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::string stat;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return true;
  char buf[512] = "";
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  stat.assign(buf, n);
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(TorvnProcessTest, DetachesAndTheChildRecordsItsPid) {
  Torvn torvn(root);
  torvn.start({});
  pid_t parent = torvn.pid();
  EXPECT_EQ(torvn.waitExit(kStartTimeoutMs), 0);
  int64_t deadline = clk::monotonicMilliseconds() + kStartTimeoutMs;
  while (!(torvn.readIds() && IpcClientConnect(nullptr, nullptr) == kStatusSuccess) &&
         clk::monotonicMilliseconds() < deadline) {
    clk::sleepMilliseconds(20);
  }
  ASSERT_TRUE(IpcClientConnected());
  void* at = shmat(torvn.ids().shm, nullptr, SHM_RDONLY);
  ASSERT_NE(at, reinterpret_cast<void*>(-1));
  pid_t daemon = static_cast<pid_t>(static_cast<const IpcSharedHeader*>(at)->serverPid);
  shmdt(at);
  EXPECT_NE(daemon, parent);
  EXPECT_FALSE(processEnded(daemon));
  IpcClientDisconnect();
  kill(daemon, SIGTERM);
  deadline = clk::monotonicMilliseconds() + kStopTimeoutMs;
  while (!processEnded(daemon) && clk::monotonicMilliseconds() < deadline) clk::sleepMilliseconds(20);
  if (!processEnded(daemon)) kill(daemon, SIGKILL);
  EXPECT_EQ(ipcsLine("-m", torvn.ids().shm), "");
}

// Steps of a client that dies in the middle of its request.
enum class Death { HoldingTheSemaphore, AfterQueueing, NoReplyWanted };

void dieMidRequest(const testsupport::PrivateRoot& root, Death how, int reportFd) {
  std::string file = root.readFile("/etc/TORVN.SHM");
  uint32_t words[2];
  std::memcpy(words, file.data(), 8);
  auto* h = static_cast<IpcSharedHeader*>(shmat(static_cast<int>(words[1]), nullptr, 0));
  int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  if (write(reportFd, &queue, sizeof queue) != sizeof queue) _exit(1);
  IpcSemLock(static_cast<int>(h->requestSem));
  if (how != Death::HoldingTheSemaphore) {
    IpcMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = 1;
    m.record.code = REQ_CONNECT;
    m.record.replyQueue = how == Death::NoReplyWanted ? -1 : queue;
    h->requestPending = 1;
    msgsnd(static_cast<int>(h->requestQueue), &m, sizeof m.record, 0);
  }
  if (how == Death::NoReplyWanted) {
    // Lives on holding the semaphore: only the forced free helps others.
    char c;
    if (read(reportFd, &c, 1) < 0) _exit(0);
    _exit(0);
  }
  kill(getpid(), SIGKILL);
}

TEST_F(TorvnProcessTest, ADeadOrSilentClientNeverBlocksOthersPastTheBound) {
  Torvn torvn(root);
  torvn.start();
  ASSERT_TRUE(torvn.waitServing());
  for (Death how : {Death::HoldingTheSemaphore, Death::AfterQueueing, Death::NoReplyWanted}) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      dieMidRequest(root, how, fds[1]);
      _exit(0);
    }
    close(fds[1]);
    int childQueue = -1;
    ASSERT_EQ(read(fds[0], &childQueue, sizeof childQueue), static_cast<ssize_t>(sizeof childQueue));
    clk::sleepMilliseconds(100);  // let the child reach its request
    int64_t start = clk::monotonicMilliseconds();
    EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u) << static_cast<int>(how);
    EXPECT_LT(clk::monotonicMilliseconds() - start, 1600) << static_cast<int>(how);
    close(fds[0]);  // ends the silent child
    waitpid(child, nullptr, 0);
    msgctl(childQueue, IPC_RMID, nullptr);
    // Its exit must not have lifted the semaphore past one.
    EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
    EXPECT_LE(semctl(torvn.ids().requestSem, 0, GETVAL), 1) << static_cast<int>(how);
  }
}

}  // namespace
