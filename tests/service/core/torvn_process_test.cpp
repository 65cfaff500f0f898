// The built torvn daemon in a private root, against the client library and
// ipcs as outside peers.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "ipc_client.h"
#include "ipc_semaphores.h"
#include "private_root.h"
#include "scheduler.h"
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

// Who a process of the test runs as; uid 0 stays as the test is.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  gid_t supplementary = 0;  // a further group, 0 for none
};

// Drops to the identity in a child before it runs its program (root may
// keep its user and take another group).
void becomeIdentity(const Identity& who) {
  if (who.uid == 0 && who.gid == 0) return;
  const gid_t groups[2] = {who.gid, who.supplementary};
  if (setgroups(who.supplementary != 0 ? 2 : 1, groups) != 0 || setgid(who.gid) != 0 ||
      (who.uid != 0 && setuid(who.uid) != 0)) {
    _exit(122);
  }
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

  // wrapper: a program (and its options) that runs torvn, such as strace.
  void start(std::vector<std::string> args = {"F"}, Identity as = {}, std::vector<std::string> wrapper = {}) {
    copyCatalog();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      becomeIdentity(as);
      if (chdir(root_.dir().c_str()) != 0) _exit(120);
      std::vector<char*> argv;
      for (std::string& w : wrapper) argv.push_back(w.data());
      argv.push_back(const_cast<char*>(TORVN_PATH));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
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

  // The service's message catalogs in its start directory, given to the
  // service's user when it runs as one of its own.
  void copyCatalog() {
    testsupport::copyServiceCatalogs(root_.dir());
    if (owner_.uid == 0) return;
    DIR* d = opendir(root_.dir().c_str());
    for (dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".MSG") == 0) {
        chown((root_.dir() + "/" + name).c_str(), owner_.uid, owner_.gid);
      }
    }
    if (d != nullptr) closedir(d);
  }
  // Files the test writes for the service are given to this identity.
  void setOwner(Identity owner) { owner_ = owner; }
  pid_t pid() const { return pid_; }

 private:
  const testsupport::PrivateRoot& root_;
  pid_t pid_ = -1;
  int out_ = -1;
  IpcIds ids_;
  Identity owner_;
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

// The process a detached torvn goes on in, once it answers a connect; -1
// when it does not in time.
pid_t detachedService(Torvn& torvn) {
  int64_t deadline = clk::monotonicMilliseconds() + kStartTimeoutMs;
  while (!(torvn.readIds() && IpcClientConnect(nullptr, nullptr) == kStatusSuccess) &&
         clk::monotonicMilliseconds() < deadline) {
    clk::sleepMilliseconds(20);
  }
  if (!IpcClientConnected()) return -1;
  void* at = shmat(torvn.ids().shm, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return -1;
  pid_t daemon = static_cast<pid_t>(static_cast<const IpcSharedHeader*>(at)->serverPid);
  shmdt(at);
  IpcClientDisconnect();
  return daemon;
}

// Ends a detached service with SIGTERM (SIGKILL when it does not end in
// time); false when SIGTERM did not end it.
bool stopDetached(pid_t daemon) {
  kill(daemon, SIGTERM);
  int64_t deadline = clk::monotonicMilliseconds() + kStopTimeoutMs;
  while (!processEnded(daemon) && clk::monotonicMilliseconds() < deadline) clk::sleepMilliseconds(20);
  if (processEnded(daemon)) return true;
  kill(daemon, SIGKILL);
  return false;
}

TEST_F(TorvnProcessTest, DetachesAndTheChildRecordsItsPid) {
  Torvn torvn(root);
  torvn.start({});
  pid_t parent = torvn.pid();
  EXPECT_EQ(torvn.waitExit(kStartTimeoutMs), 0);
  pid_t daemon = detachedService(torvn);
  ASSERT_GT(daemon, 0);
  EXPECT_NE(daemon, parent);
  EXPECT_FALSE(processEnded(daemon));
  EXPECT_TRUE(stopDetached(daemon));
  EXPECT_EQ(ipcsLine("-m", torvn.ids().shm), "");
}

// The simulation's control thread does not survive the fork by itself: the
// process that goes on must serve the channel again.
TEST_F(TorvnProcessTest, ADetachedServiceOnAScenarioAnswersItsControlChannel) {
  setenv("TORVANE_SCENARIO", SIM_SCENARIOS "/two-adapters.scn", 1);
  Torvn torvn(root);
  torvn.start({});
  unsetenv("TORVANE_SCENARIO");
  EXPECT_EQ(torvn.waitExit(kStartTimeoutMs), 0);
  pid_t daemon = detachedService(torvn);
  ASSERT_GT(daemon, 0);
  const std::string answer = runCapture(std::string("timeout 20 ") + SIMCTL_PATH + " list 2>&1");
  EXPECT_EQ(answer.rfind("array-adapter mxe0", 0), 0u) << answer;
  EXPECT_NE(answer.find("\nok\n"), std::string::npos) << answer;
  EXPECT_TRUE(stopDetached(daemon));
  EXPECT_FALSE(root.exists("/tmp/torvane-sim.ctl"));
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

TEST_F(TorvnProcessTest, AKilledInstanceLeavesNothingOnceTheNextOneStarts) {
  IpcIds dead;
  {
    Torvn first(root);
    first.start();
    ASSERT_TRUE(first.waitServing());
    dead = first.ids();
    IpcClientDisconnect();
    kill(first.pid(), SIGKILL);
    ASSERT_EQ(first.waitExit(kStopTimeoutMs), 128 + SIGKILL);
    ASSERT_NE(ipcsLine("-m", dead.shm), "");  // what the kill left
    Torvn second(root);
    second.start();
    ASSERT_TRUE(second.waitServing());
    EXPECT_EQ(ipcsLine("-m", dead.shm), "");
    EXPECT_EQ(ipcsLine("-q", dead.queue), "");
    EXPECT_EQ(ipcsLine("-s", dead.requestSem), "");
    EXPECT_EQ(ipcsLine("-s", dead.tableSem), "");
    EXPECT_NE(second.ids().shm, dead.shm);
  }
  Torvn::removeIds(dead);
}

// ---- A hostile member of the IPC group ------------------------------------

// The service runs as a user of its own with the IPC group; the hostile
// client as another user in that group. Not being root, the test runs both
// as itself (and then never plants the id -1, which would reach its own
// processes).
class HostileClientTest : public TorvnProcessTest {
 protected:
  void SetUp() override {
    crossUser_ = geteuid() == 0;
    // Root runs the service and its peers in an IPC namespace of their own,
    // so that nothing they make or remove meets another program's objects.
    if (crossUser_) {
      if (unshare(CLONE_NEWIPC) != 0) GTEST_SKIP() << "no IPC namespace can be made: " << std::strerror(errno);
      // Ids of no user or group of this machine, spread over test processes.
      uid_t base = 61000 + static_cast<uid_t>(getpid() % 400) * 2;
      while (getpwuid(base) != nullptr || getpwuid(base + 1) != nullptr || getgrgid(base) != nullptr ||
             getgrgid(base + 1) != nullptr) {
        base += 2;
      }
      service_ = {base, base};
      hostile_ = {base + 1, base};
      chownTree(root.dir(), service_);
      // The test's own client makes its reply queue in the service's group,
      // as a client of a service that runs as another user must.
      ASSERT_EQ(setegid(service_.gid), 0);
    }
    writeTaskDatabase();
    startService(service_);
  }
  // The test's own client connects to the service started here.
  void startService(const Identity& as) {
    IpcClientDisconnect();
    torvn_ = std::make_unique<Torvn>(root);
    torvn_->setOwner(service_);
    torvn_->start({"F"}, as);
    ASSERT_TRUE(torvn_->waitServing());
  }
  void TearDown() override {
    for (pid_t p : sleepers_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    for (int q : victimQueues_) msgctl(q, IPC_RMID, nullptr);
    for (int sem : victimSems_) semctl(sem, 0, IPC_RMID);
    for (int shm : victimSegments_) shmctl(shm, IPC_RMID, nullptr);
    torvn_.reset();
    TorvnProcessTest::TearDown();
    if (crossUser_) setegid(0);
  }

  static void chownTree(const std::string& dir, Identity who) {
    static Identity target;
    target = who;
    nftw(dir.c_str(), [](const char* path, const struct stat*, int, FTW*) {
      return lchown(path, target.uid, target.gid);
    }, 16, FTW_PHYS);
  }

  // One periodic verify task that stays running: every second its overdue
  // notice becomes a service event, which signals the client table.
  void writeTaskDatabase() {
    TaskSlot t;
    std::memset(&t, 0, sizeof t);
    t.state = kTaskWaiting;
    t.type = 6;
    t.flags = kTaskPeriodic;
    t.period = 1;
    t.nextRun = 1;
    TaskRecordChecksum(&t);
    root.writeFile("/torvn.sch", std::string(reinterpret_cast<const char*>(&t), sizeof t));
    chown(root.path("/torvn.sch").c_str(), service_.uid, service_.gid);
  }

  // Runs the hostile client as the hostile user (or another); its standard
  // output.
  std::string hostile(std::vector<std::string> args) { return hostileAs(hostile_, std::move(args)); }
  std::string hostileAs(const Identity& who, std::vector<std::string> args) {
    return collect(spawn(who, std::move(args)));
  }

  // A hostile client started and not waited for; collect() reads its
  // standard output once it has ended.
  struct Running {
    pid_t pid = -1;
    int out = -1;
    std::string command;
  };
  Running spawn(const Identity& who, std::vector<std::string> args) {
    Running r;
    r.command = args.empty() ? "" : args[0];
    args.insert(args.begin(), std::to_string(torvn_->ids().shm));
    int fds[2];
    if (pipe(fds) != 0) return r;
    r.pid = fork();
    if (r.pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      becomeIdentity(who);
      std::vector<char*> argv{const_cast<char*>(HOSTILE_CLIENT_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(HOSTILE_CLIENT_PATH, argv.data());
      _exit(121);
    }
    close(fds[1]);
    r.out = fds[0];
    return r;
  }
  // The next line of its output (without the line end), as it comes.
  std::string readLine(Running& r) {
    std::string line;
    char ch;
    while (r.out >= 0 && read(r.out, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
  }
  std::string collect(Running r) {
    std::string out;
    char buf[256];
    ssize_t n;
    while (r.out >= 0 && (n = read(r.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    if (r.out >= 0) close(r.out);
    int status = 0;
    if (r.pid > 0) waitpid(r.pid, &status, 0);
    EXPECT_TRUE(r.pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hostile client " << r.command;
    return out;
  }

  // A sleep of the service's user, which the service would have the right to
  // signal (SIGUSR1 ends it); in a process group of its own when asked.
  pid_t sleeper(bool ownGroup) {
    pid_t child = fork();
    if (child == 0) {
      if (ownGroup) setpgid(0, 0);
      becomeIdentity(service_);
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(121);
    }
    sleepers_.push_back(child);
    return child;
  }

  // Objects of the service's user that the service could remove or write.
  int victimQueue(unsigned mode) {
    int q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    victimQueues_.push_back(q);
    msqid_ds ds{};
    msgctl(q, IPC_STAT, &ds);
    ds.msg_perm.uid = service_.uid;
    ds.msg_perm.gid = service_.gid;
    ds.msg_perm.mode = mode;
    msgctl(q, IPC_SET, &ds);
    return q;
  }
  int victimSem() {
    int sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    victimSems_.push_back(sem);
    semid_ds ds{};
    semctl(sem, 0, IPC_STAT, &ds);
    ds.sem_perm.uid = service_.uid;
    ds.sem_perm.gid = service_.gid;
    semctl(sem, 0, IPC_SET, &ds);
    return sem;
  }
  int victimSegment() {
    int shm = shmget(IPC_PRIVATE, 64, IPC_CREAT | 0600);
    victimSegments_.push_back(shm);
    shmid_ds ds{};
    shmctl(shm, IPC_STAT, &ds);
    ds.shm_perm.uid = service_.uid;
    ds.shm_perm.gid = service_.gid;
    shmctl(shm, IPC_SET, &ds);
    return shm;
  }

  uint32_t lastEvent() {
    uint32_t sequence = 0;
    uint8_t event[kEventRecordSize];
    return IpcGetLastEvent(1, &sequence, event) == 0 ? sequence : 0;
  }

  // User and system time of the service, in clock ticks.
  long cpuTicks() {
    std::ifstream in("/proc/" + std::to_string(torvn_->pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  }

  bool crossUser_ = false;
  Identity service_;
  Identity hostile_;
  std::unique_ptr<Torvn> torvn_;
  std::vector<pid_t> sleepers_;
  std::vector<int> victimQueues_, victimSems_, victimSegments_;
};

bool stillRunning(pid_t child) { return waitpid(child, nullptr, WNOHANG) == 0; }

TEST_F(HostileClientTest, PlantedProcessIdsAreNeverSignalled) {
  const pid_t lone = sleeper(false);
  const pid_t leader = sleeper(true);
  clk::sleepMilliseconds(100);  // both asleep under their own user
  std::vector<std::string> plant{"plant", std::to_string(lone), std::to_string(-leader)};
  if (crossUser_) plant.push_back("0xFFFFFFFF");  // every process the service may signal
  hostile(plant);
  const uint32_t before = lastEvent();
  const int64_t deadline = clk::monotonicMilliseconds() + 6000;
  while (lastEvent() < before + 3 && clk::monotonicMilliseconds() < deadline) clk::sleepMilliseconds(100);
  ASSERT_GE(lastEvent(), before + 3) << "no events were posted to signal the table";
  EXPECT_TRUE(stillRunning(lone));
  EXPECT_TRUE(stillRunning(leader));
  // The slots that failed the check are free again.
  void* at = shmat(torvn_->ids().shm, nullptr, SHM_RDONLY);
  ASSERT_NE(at, reinterpret_cast<void*>(-1));
  for (const IpcClientSlot& slot : static_cast<const IpcSharedHeader*>(at)->clients) EXPECT_EQ(+slot.pid, 0u);
  shmdt(at);
}

TEST_F(HostileClientTest, RepliesGoOnlyWhereTheSenderMayWrite) {
  EXPECT_EQ(hostile({"request", "own"}), "reply\n");
  const int theirs = victimQueue(0600);  // the service's user alone may write it
  EXPECT_EQ(hostile({"request", std::to_string(theirs)}), "no reply\n");
  msqid_ds ds{};
  ASSERT_EQ(msgctl(theirs, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u);
  // The service still answers its clients afterwards.
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
}

// A client whose effective group is its own, in the service's group only
// as a supplementary member: the library gives its reply queue the
// segment's group, so the service, another user, can answer it.
TEST_F(HostileClientTest, AMemberThroughASupplementaryGroupIsAnswered) {
  if (!crossUser_) GTEST_SKIP() << "only root can run the client as another user";
  const Identity member{hostile_.uid, hostile_.uid, service_.gid};
  ASSERT_EQ(chmod(root.dir().c_str(), 0750), 0);  // the group reaches the rendezvous file
  EXPECT_EQ(hostileAs(member, {"connect"}), "connected\n");
}

TEST_F(HostileClientTest, APendingFlagLeftSetCostsNoMoreThanIdling) {
  hostile({"pending"});
  clk::sleepMilliseconds(200);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const long before = cpuTicks();
  clk::sleepMilliseconds(2000);
  const long used = cpuTicks() - before;
  EXPECT_LT(used, ticksPerSecond * 2 / 20) << "ticks in 2 s";  // under 5 %
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
}

TEST_F(HostileClientTest, PokedObjectIdsChangeNothingTheServiceRemoves) {
  const int queue = victimQueue(0600);
  const int requestSem = victimSem();
  const int tableSem = victimSem();
  const int segment = victimSegment();
  hostile({"poke", "716", std::to_string(queue)});
  hostile({"poke", "732", std::to_string(requestSem)});
  hostile({"poke", "789", std::to_string(tableSem)});
  hostile({"poke", "797", std::to_string(segment)});
  // A connected client goes on being served through the service's own queue.
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
  const IpcIds real = torvn_->ids();
  ASSERT_EQ(torvn_->stop(SIGTERM), 0);
  EXPECT_NE(ipcsLine("-q", queue), "");
  EXPECT_NE(ipcsLine("-s", requestSem), "");
  EXPECT_NE(ipcsLine("-s", tableSem), "");
  EXPECT_NE(ipcsLine("-m", segment), "");
  EXPECT_EQ(ipcsLine("-q", real.queue), "");
  EXPECT_EQ(ipcsLine("-s", real.requestSem), "");
  EXPECT_EQ(ipcsLine("-s", real.tableSem), "");
  EXPECT_EQ(ipcsLine("-m", real.shm), "");
}

// A start after a crash removes what the dead instance made, known from the
// service's own record, and nothing that a member of the group pointed the
// header and the rendezvous file at: here objects of the service's own user
// that look like a dead instance's.
TEST_F(HostileClientTest, ARestartAfterACrashRemovesOnlyTheDeadInstancesObjects) {
  int queue = -1, requestSem = -1, tableSem = -1, segment = -1;
  ASSERT_EQ(std::sscanf(hostileAs(service_, {"victims"}).c_str(), "%d %d %d %d", &queue, &requestSem, &tableSem,
                        &segment),
            4);
  victimQueues_.push_back(queue);
  victimSems_.insert(victimSems_.end(), {requestSem, tableSem});
  victimSegments_.push_back(segment);
  hostile({"poke", "716", std::to_string(queue)});
  hostile({"poke", "732", std::to_string(requestSem)});
  hostile({"poke", "789", std::to_string(tableSem)});
  hostile({"poke", "797", std::to_string(segment)});
  ASSERT_EQ(chmod(root.dir().c_str(), 0750), 0);  // the group reaches the rendezvous file
  hostile({"rendezvous", std::to_string(segment)});
  struct stat record{};
  ASSERT_EQ(stat(root.path("/etc/TORVN.IPC").c_str(), &record), 0);
  EXPECT_EQ(record.st_mode & 0777, 0600u);
  EXPECT_EQ(record.st_uid, service_.uid);
  const IpcIds dead = torvn_->ids();
  IpcClientDisconnect();
  kill(torvn_->pid(), SIGKILL);
  ASSERT_EQ(torvn_->waitExit(kStopTimeoutMs), 128 + SIGKILL);
  const std::unique_ptr<Torvn> crashed = std::move(torvn_);  // keeps its objects until the end
  startService(service_);
  EXPECT_EQ(ipcsLine("-m", dead.shm), "");
  EXPECT_EQ(ipcsLine("-q", dead.queue), "");
  EXPECT_EQ(ipcsLine("-s", dead.requestSem), "");
  EXPECT_EQ(ipcsLine("-s", dead.tableSem), "");
  EXPECT_NE(ipcsLine("-q", queue), "");
  EXPECT_NE(ipcsLine("-s", requestSem), "");
  EXPECT_NE(ipcsLine("-s", tableSem), "");
  EXPECT_NE(ipcsLine("-m", segment), "");
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
}

// A member of the group takes a client's request out from behind a forged
// one of its own, round after round: the forgery names a queue that only
// root may write, and the client that lends it its place in the queue is
// root. The service runs as root in the IPC group.
class StolenRequestTest : public HostileClientTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the thief as a user of its own beside root";
    HostileClientTest::SetUp();
    if (HasFatalFailure()) return;
    torvn_.reset();
    startService({0, service_.gid});
  }
};

TEST_F(StolenRequestTest, NoReplyEverLandsInAQueueItsSenderCouldNotWrite) {
  const int rootOnly = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(rootOnly, 0);
  victimQueues_.push_back(rootOnly);
  constexpr int kRounds = 20;
  Running thief = spawn(hostile_, {"steal", std::to_string(kRounds), std::to_string(rootOnly)});
  const std::string ready = readLine(thief);
  if (ready != "ready") {
    collect(thief);
    FAIL() << "the thief did not get ready: " << ready;
  }
  Running lender = spawn({0, service_.gid}, {"client", std::to_string(kRounds), "200"});
  const std::string stolen = collect(thief);
  collect(lender);
  int count = 0;
  std::sscanf(stolen.c_str(), "stolen %d", &count);
  EXPECT_GE(count, kRounds / 2) << "the race did not happen often enough to show anything: " << stolen;
  msqid_ds ds{};
  ASSERT_EQ(msgctl(rootOnly, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u) << "replies in root's queue";
  EXPECT_EQ(bareRequest(0, REQ_CONNECT), 0u);
}

// ---- The service log across a kill ------------------------------------------

constexpr size_t kLogRecord = 421;

// A log of records numbered 1..count, one record short of a trim at 1 MB.
std::string logOfRecords(uint32_t count) {
  std::string log(count * kLogRecord, '\0');
  for (uint32_t n = 1; n <= count; ++n) {
    char* r = &log[(n - 1) * kLogRecord];
    const uint32_t magic = 0x5A5A, message = 74;
    std::memcpy(r, &magic, 4);
    std::memcpy(r + 16, &n, 4);
    r[20] = 6;
    r[21] = 3;
    std::memcpy(r + 106, "TORVN.MSG", 9);
    std::memcpy(r + 122, &message, 4);
  }
  return log;
}

std::vector<uint32_t> loggedNumbers(const testsupport::PrivateRoot& root) {
  std::string log = root.readFile("/torvn.log");
  std::vector<uint32_t> numbers;
  for (size_t at = 0; at + kLogRecord <= log.size(); at += kLogRecord) {
    uint32_t n = 0;
    std::memcpy(&n, log.data() + at + 16, 4);
    numbers.push_back(n);
  }
  return numbers;
}

bool risingThroughout(const std::vector<uint32_t>& numbers) {
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] <= numbers[i - 1]) return false;
  }
  return !numbers.empty();
}

// Records over 1 MB less five records: the first record the service writes
// starts a trim.
constexpr uint32_t kRecordsBeforeATrim = 2486;

TEST_F(TorvnProcessTest, AKillBetweenTheRenamesOfATrimLosesNoRecord) {
  if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string before = logOfRecords(kRecordsBeforeATrim);
  root.writeFile("/torvn.log", before);
  root.writeFile("/torvn.ini", "[SYSTEM]\nServerLogSizeInMegabytes=1\n");
  {
    // The second rename of the trim (the copy in place of the log) kills it.
    Torvn torvn(root);
    torvn.start({"F"}, {}, {"strace", "-o", "/dev/null", "-e", "trace=rename",
                            "-e", "inject=rename:signal=SIGKILL:when=2"});
    EXPECT_EQ(torvn.waitExit(kStartTimeoutMs), 128 + SIGKILL);
  }
  ASSERT_FALSE(root.exists("/torvn.log"));  // killed between the renames
  ASSERT_TRUE(root.exists("/tvmlog.bak"));
  // The next start takes the untrimmed log back and (with room for it) keeps
  // every record, the new ones numbered after them.
  root.writeFile("/torvn.ini", "[SYSTEM]\nServerLogSizeInMegabytes=2\n");
  Torvn again(root);
  again.start();
  ASSERT_TRUE(again.waitServing());
  const std::string after = root.readFile("/torvn.log");
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_GT(after.size(), before.size());
  EXPECT_TRUE(risingThroughout(loggedNumbers(root)));
  EXPECT_FALSE(root.exists("/tvmlog.bak"));
  EXPECT_FALSE(root.exists("/tvmlog.tmp"));
}

TEST_F(TorvnProcessTest, RecordNumbersRiseThroughTheLogAfterATrimAndAKill) {
  root.writeFile("/torvn.log", logOfRecords(kRecordsBeforeATrim));
  root.writeFile("/torvn.ini", "[SYSTEM]\nServerLogSizeInMegabytes=1\n");
  {
    Torvn first(root);
    first.start();
    ASSERT_TRUE(first.waitServing());
    IpcClientDisconnect();
    ASSERT_LT(loggedNumbers(root).size(), kRecordsBeforeATrim);  // trimmed
    kill(first.pid(), SIGKILL);
    first.waitExit(kStopTimeoutMs);
  }
  Torvn again(root);
  again.start();
  ASSERT_TRUE(again.waitServing());
  const std::vector<uint32_t> numbers = loggedNumbers(root);
  EXPECT_TRUE(risingThroughout(numbers));
  EXPECT_GT(numbers.back(), kRecordsBeforeATrim + 1);
}

TEST_F(TorvnProcessTest, TheSimulationsControlSocketGoesWithTheService) {
  setenv("TORVANE_SCENARIO", SIM_SCENARIOS "/two-adapters.scn", 1);
  Torvn torvn(root);
  torvn.start();
  unsetenv("TORVANE_SCENARIO");
  ASSERT_TRUE(torvn.waitServing());
  EXPECT_TRUE(root.exists("/tmp/torvane-sim.ctl"));
  EXPECT_EQ(torvn.stop(SIGTERM), 0);
  EXPECT_FALSE(root.exists("/tmp/torvane-sim.ctl"));
}

}  // namespace
