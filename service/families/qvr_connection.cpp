#include "qvr_connection.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clock.h"
#include "system_paths.h"

extern char** environ;

namespace {

// Installation folders of the engine (below the private root).
const char* const kInstallFolders[] = {"/usr/qvr", "/opt/MOLKhwrdg", "/opt/MOLKhwrdc", "/opt/qvr/lib", "/usr/lpp/qvr",
                                       "/var/qvr"};
constexpr const char kEnginePathVariable[] = "QVRPATH";
constexpr const char kEventLogIniName[] = "qvrelog.ini";
// Rounds a late answer to a ping is awaited: 60 seconds in all.
constexpr int kLateAnswerSeconds = 60;
// close_range(2) flag: mark the descriptors close-on-exec instead of
// closing them.
constexpr unsigned kCloseRangeCloseOnExec = 1u << 2;
// A waiting receive first yields this often before it sleeps.
constexpr int kReceiveSpinRounds = 200;
// Longest single sleep of a waiting receive (ms).
constexpr int64_t kReceiveSleepMaxMs = 10;

struct Connection {
  int queue = -1;
  pid_t enginePid = 0;
  int segment = -1;
  uint8_t* address = nullptr;
  uint32_t requestCapacity = 0;
  uint32_t replyCapacity = 0;
  uint32_t replyOffset = 0;
  bool programLookedUp = false;
  std::string programPath;  // empty: no trusted engine program
  bool givenUp = false;     // a command timed out: nothing is sent until it answers again
  bool pingSent = false;    // a ping to the given-up engine waits for its answer
};

Connection& conn() {
  static Connection c;
  return c;
}

long ownType() { return static_cast<long>(::getpid()); }

// ---- Finding files -----------------------------------------------------------

// The folder part of a path with its last separator, "" when it has none.
std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of("/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string lastComponent(const std::string& path) {
  size_t cut = path.find_last_of("/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder of the running program, from the kernel (never from the
// process list or the shell's "_").
std::string ownProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  return folderOf(path);
}

// A candidate is trusted when root or the service's own user owns it and
// nobody else may write it.
bool trustedFile(const std::string& path, int mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!QvrTrustedOwner(st.st_uid)) return false;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  return ::access(path.c_str(), mode) == 0;
}

// A folder on the way to a program is safe when root or the service's user
// owns it and nobody else may change what it holds; in a root-owned sticky
// folder (such as /tmp) nobody may replace another's file, so it counts too.
bool safeFolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !QvrTrustedOwner(st.st_uid)) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0);
}

bool mayExecute(int fd) {
  if (::faccessat(fd, "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0) return true;
  if (errno != EINVAL) return false;
  // A system without the empty-path form: the descriptor's own name.
  return ::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), X_OK) == 0;
}

// Opens a program to start, following no link (the descriptor is O_PATH
// and close-on-exec): every folder from / down to it must be safe, and the
// program a regular file of root or the service's user that nobody else
// may write, group included, and that may be executed. Links in the
// program's folder path are resolved first, so the folders checked are
// the real ones; a link that appears during the walk ends it. -1 when the
// candidate is not trusted.
int openTrustedProgram(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return -1;
  char folder[PATH_MAX];
  if (::realpath(cut == 0 ? "/" : path.substr(0, cut).c_str(), folder) == nullptr) return -1;
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string walk = folder;
  size_t at = 1;
  while (dir >= 0 && safeFolder(dir) && at < walk.size()) {
    const size_t end = std::min(walk.find('/', at), walk.size());
    const int next = ::openat(dir, walk.substr(at, end - at).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
    at = end + 1;
  }
  if (dir < 0) return -1;
  int fd = safeFolder(dir) ? ::openat(dir, path.c_str() + cut + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
  ::close(dir);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !QvrTrustedOwner(st.st_uid) ||
                  (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !mayExecute(fd))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Whether a candidate of a look-up counts: a program by the strict rules
// above, a settings file when it is trusted.
bool candidateCounts(const std::string& path, int mode) {
  if (mode != kQvrFindExecute) return trustedFile(path, mode);
  const int fd = openTrustedProgram(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Only absolute folders: the working folder is never searched.
    if (end > start && path[start] == '/') out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---- Queue exchanges -----------------------------------------------------------

// Receives one message of the own type within a bound: 0, ETIMEDOUT, or
// the errno of the failed receive.
int receiveWithin(int queue, QvrEngineMessage& message, int64_t boundMs) {
  int64_t deadline = clk::monotonicMilliseconds() + boundMs;
  int64_t sleepMs = 1;
  for (int round = 0;; ++round) {
    if (::msgrcv(queue, &message, kQvrMessageBodyBytes, ownType(), IPC_NOWAIT) >= 0) return 0;
    if (errno == EINTR) continue;
    if (errno != ENOMSG) return errno;
    if (clk::monotonicMilliseconds() >= deadline) return ETIMEDOUT;
    // A reply usually comes within microseconds: yield first, then back
    // off so that a slow engine costs no CPU.
    if (round < kReceiveSpinRounds) {
      ::sched_yield();
      continue;
    }
    clk::sleepMilliseconds(sleepMs);
    sleepMs = std::min(sleepMs * 2, kReceiveSleepMaxMs);
  }
}

void drain(int queue) {
  QvrEngineMessage message;
  while (::msgrcv(queue, &message, kQvrMessageBodyBytes, ownType(), IPC_NOWAIT) >= 0) {
  }
}

bool sendMessage(int queue, QvrEngineMessage& message) {
  for (;;) {
    if (::msgsnd(queue, &message, kQvrMessageBodyBytes, IPC_NOWAIT) == 0) return true;
    if (errno != EINTR) return false;
  }
}

QvrEngineMessage controlMessage(long receiverType, uint32_t code) {
  QvrEngineMessage message {};
  message.type = receiverType;
  uint32_t pid = static_cast<uint32_t>(::getpid());
  message.word[0] = message.word[1] = pid;
  message.word[qvrword::kCode] = code;
  message.word[qvrword::kReplyType] = pid;
  return message;
}

// A control reply echoes the sender's pid in its first word; a command
// reply carries a handle there.
bool isControlReply(const QvrEngineMessage& m, uint32_t code) {
  return m.word[0] == static_cast<uint32_t>(::getpid()) && m.word[qvrword::kCode] == code;
}

bool queueIsOurs(int queue) {
  msqid_ds info {};
  return ::msgctl(queue, IPC_STAT, &info) == 0 && QvrTrustedQueue(info.msg_perm);
}

// ---- Starting the engine -------------------------------------------------------

// Runs the very file that was checked, through its descriptor.
void execEngine(int program, const std::string& path) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The engine gets none of the service's descriptors: all close as the
  // program starts, the program's own one included.
  ::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloseOnExec);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::fexecve(program, argv, environ);
  ::_exit(1);
}

// Waits, within a bound, until the engine's first process has gone.
void reapStarter(pid_t child) {
  int64_t deadline = clk::monotonicMilliseconds() + kQvrStartReapMs;
  for (;;) {
    pid_t done = ::waitpid(child, nullptr, WNOHANG);
    if (done != 0) return;  // reaped, or wait failed
    if (clk::monotonicMilliseconds() >= deadline) return;
    clk::sleepMilliseconds(10);
  }
}

bool startEngine() {
  Connection& c = conn();
  if (!c.programLookedUp) {
    c.programPath = QvrFindFile(kQvrEngineName, kQvrFindExecute);
    c.programLookedUp = true;
  }
  if (c.programPath.empty()) return false;
  // Checked again now, on the descriptor that is then executed, so that no
  // link, swap or rename since the look-up changes what runs.
  const int program = openTrustedProgram(c.programPath);
  if (program < 0) return false;
  pid_t child = ::fork();
  if (child == 0) execEngine(program, c.programPath);
  ::close(program);
  if (child < 0) return false;
  reapStarter(child);
  return true;
}

// ---- Transfer steps ------------------------------------------------------------

void copyOut(const QvrTransferBuffer* request, const QvrTransferBuffer* reply) {
  Connection& c = conn();
  uint32_t requestBytes = std::min(request->writeIndex(), request->allocated()) + kQvrAreaOverhead;
  std::memcpy(c.address, request, requestBytes);
  std::memcpy(c.address + c.replyOffset, reply, kQvrAreaOverhead);
}

// Takes the reply area back into the reply buffer. The engine's write index
// is checked against the capacity before anything is copied, and the
// buffer keeps its own id and size.
bool copyBack(QvrTransferBuffer* reply) {
  Connection& c = conn();
  QvrTransferHeader area;
  std::memcpy(&area, c.address + c.replyOffset, sizeof area);
  if (area.writeIndex > reply->allocated() || area.readIndex > area.writeIndex) return false;
  std::memcpy(reply->data(), c.address + c.replyOffset + sizeof area, area.writeIndex + 1);
  reply->header().writeIndex = area.writeIndex;
  reply->header().readIndex = area.readIndex;
  return true;
}

}  // namespace

// ---- Finding files -----------------------------------------------------------

std::string QvrSearchPath() {
  std::string path = ownProgramFolder();
  for (const char* folder : kInstallFolders) path += ":" + syspath::resolve(folder);
  const char* extra = std::getenv(kEnginePathVariable);
  if (extra != nullptr && *extra != '\0') path += std::string(":") + extra;
  return path;
}

std::string QvrFindFile(const std::string& name, int mode) {
  if (name.empty()) return std::string();
  std::vector<std::string> folders;
  std::string own = folderOf(name);
  if (!own.empty() && own[0] == '/') folders.push_back(own);
  for (auto& folder : splitPath(QvrSearchPath())) folders.push_back(folder);
  std::vector<std::string> names;
  // A name with folders is tried as it is below each entry first, then by
  // its last component; a plain name only once.
  if (!own.empty() && name[0] != '/') names.push_back(name);
  names.push_back(lastComponent(name));
  for (const auto& n : names) {
    for (const auto& folder : folders) {
      std::string candidate = folder + (folder.back() == '/' ? "" : "/") + n;
      if (candidateCounts(candidate, mode)) return candidate;
    }
  }
  return std::string();
}

bool QvrEngineProgramPresent() { return !QvrFindFile(kQvrEngineName, kQvrFindExecute).empty(); }

std::string QvrEventLogIniPath() { return QvrFindFile(kEventLogIniName, kQvrFindReadWrite); }

// ---- Control exchanges ---------------------------------------------------------

int QvrSendControl(long receiverType, int queue, uint32_t code, int seconds) {
  drain(queue);
  QvrEngineMessage message = controlMessage(receiverType, code);
  if (!sendMessage(queue, message)) return 1;
  int64_t boundMs = int64_t{seconds > 0 ? seconds : kQvrControlSeconds} * 1000;
  for (;;) {
    QvrEngineMessage reply {};
    int result = receiveWithin(queue, reply, boundMs);
    if (result == ETIMEDOUT) return kQvrControlTimedOut;
    if (result != 0) return result;
    if (reply.word[qvrword::kCode] != code) continue;
    if (code == kQvrConnect && conn().enginePid == 0) conn().enginePid = static_cast<pid_t>(reply.word[qvrword::kReplyType]);
    return 0;
  }
}

int QvrOpenEngineQueue(long receiverType, bool removeIfDead, int seconds) {
  if (seconds <= 0) seconds = kQvrControlSeconds;
  int queue = ::msgget(QvrEngineQueueKey(), kQvrIpcMode);
  if (queue < 0 || !queueIsOurs(queue)) return -1;
  if (QvrSendControl(receiverType, queue, kQvrPing, seconds) == 0) return queue;
  // A live engine may be busy: wait for a late answer while its lock
  // names a live process.
  for (int round = 0; round < kLateAnswerSeconds / seconds; ++round) {
    if (QvrLockHolderAlive(kQvrEngineName) == 0) break;
    QvrEngineMessage message {};
    int result = receiveWithin(queue, message, int64_t{seconds} * 1000);
    if (result == 0) return queue;
    if (result != ETIMEDOUT) break;
  }
  if (removeIfDead) ::msgctl(queue, IPC_RMID, nullptr);
  return -1;
}

namespace {
uint32_t connect(bool mayStart) {
  Connection& c = conn();
  if (c.queue < 0) c.queue = QvrOpenEngineQueue(kQvrControlType, true, kQvrControlSeconds);
  if (c.queue < 0 && mayStart && startEngine()) {
    for (int round = 0; round < kQvrStartQueueRounds && c.queue < 0; ++round) {
      c.queue = QvrOpenEngineQueue(kQvrControlType, true, kQvrControlSeconds);
      if (c.queue < 0) clk::sleepSeconds(1);
    }
  }
  if (c.queue < 0) return kQvrNotConnected;
  return static_cast<uint32_t>(QvrSendControl(kQvrControlType, c.queue, kQvrConnect, kQvrControlSeconds));
}
}  // namespace

uint32_t QvrEngineConnect() { return connect(true); }
uint32_t QvrEngineConnectRunning() { return connect(false); }

uint32_t QvrEngineDisconnect() {
  Connection& c = conn();
  uint32_t result = kQvrNotConnected;
  // An engine that is given up or gone would only let the farewell wait:
  // it is told without waiting for its answer, so that one that comes back
  // still lets go of the segment.
  if (c.queue >= 0 && (c.givenUp || (c.enginePid != 0 && !QvrEngineAlive()))) {
    QvrEngineMessage farewell = controlMessage(kQvrControlType, kQvrDisconnect);
    sendMessage(c.queue, farewell);
    result = kQvrEngineGone;
  } else if (c.queue >= 0) {
    int sent = QvrSendControl(kQvrControlType, c.queue, kQvrDisconnect, kQvrControlSeconds);
    result = sent == EIDRM ? 0 : static_cast<uint32_t>(sent);
  }
  QvrReleaseSharedSegment();
  return result;
}

bool QvrEngineAlive() {
  pid_t pid = conn().enginePid;
  return pid != 0 && ::kill(pid, 0) == 0;
}

bool QvrEngineGivenUp() { return conn().givenUp; }

bool QvrEngineAnswersAgain() {
  Connection& c = conn();
  if (!c.givenUp) return true;
  if (c.queue < 0) return false;
  // Whatever came meanwhile is taken off the queue: late replies of the
  // commands that were given up are dropped with it.
  bool answered = false;
  QvrEngineMessage message;
  while (::msgrcv(c.queue, &message, kQvrMessageBodyBytes, ownType(), IPC_NOWAIT) >= 0) {
    answered = answered || (c.pingSent && isControlReply(message, kQvrPing));
  }
  if (answered) {
    c.givenUp = c.pingSent = false;
    return true;
  }
  if (!c.pingSent) {
    QvrEngineMessage ping = controlMessage(kQvrControlType, kQvrPing);
    c.pingSent = sendMessage(c.queue, ping);
  }
  return false;
}

void QvrConnectionForget() {
  QvrReleaseSharedSegment();
  Connection& c = conn();
  c.queue = -1;
  c.enginePid = 0;
  c.givenUp = c.pingSent = false;
}

// ---- Command exchanges -----------------------------------------------------------

void* QvrAllocSharedSegment(uint32_t requestCapacity, uint32_t replyCapacity) {
  QvrReleaseSharedSegment();
  Connection& c = conn();
  size_t bytes = size_t{requestCapacity} + kQvrAreaOverhead + replyCapacity + kQvrAreaOverhead;
  int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | kQvrIpcMode);
  if (id < 0) return nullptr;
  void* address = ::shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  c.segment = id;
  c.address = static_cast<uint8_t*>(address);
  c.requestCapacity = requestCapacity;
  c.replyCapacity = replyCapacity;
  c.replyOffset = requestCapacity + kQvrAreaOverhead;
  return address;
}

void QvrReleaseSharedSegment() {
  Connection& c = conn();
  if (c.segment >= 0) {
    if (c.address != nullptr) ::shmdt(c.address);
    ::shmctl(c.segment, IPC_RMID, nullptr);
    c.segment = -1;
  }
  c.address = nullptr;
  c.requestCapacity = c.replyCapacity = c.replyOffset = 0;
}

uint32_t QvrSendCommand(uint32_t handle, uint32_t command, uint32_t tag, QvrTransferBuffer* reply,
                        QvrTransferBuffer* request, int seconds) {
  Connection& c = conn();
  if (c.queue < 0) return kQvrNoQueue;
  if (c.givenUp || (c.enginePid != 0 && !QvrEngineAlive())) return kQvrEngineGone;
  drain(c.queue);
  if (c.address == nullptr || reply->allocated() > c.replyCapacity || request->allocated() > c.requestCapacity) {
    if (QvrAllocSharedSegment(request->allocated(), reply->allocated()) == nullptr) {
      std::printf("\nShared Memory Allocation Failed, To Size = %x, From Size = %x, Errno = %x", request->allocated(),
                  reply->allocated(), errno);
      std::fflush(stdout);
      return kQvrSegmentFailed;
    }
  }
  copyOut(request, reply);
  QvrEngineMessage message {};
  message.type = kQvrCommandType;
  message.word[qvrword::kHandle] = handle;
  message.word[qvrword::kTag] = tag;
  message.word[qvrword::kCode] = command;
  message.word[qvrword::kSegment] = static_cast<uint32_t>(c.segment);
  message.word[qvrword::kReplyOffset] = c.replyOffset;
  message.word[qvrword::kReplyType] = static_cast<uint32_t>(::getpid());
  message.word[qvrword::kSeconds] = static_cast<uint32_t>(seconds);
  if (!sendMessage(c.queue, message)) return kQvrSendFailed;
  int64_t boundMs = seconds > 0 ? int64_t{seconds} * 1000 : kQvrCommandWaitMs;
  int64_t deadline = clk::monotonicMilliseconds() + boundMs;
  for (;;) {
    QvrEngineMessage answer {};
    int result = receiveWithin(c.queue, answer, std::max<int64_t>(0, deadline - clk::monotonicMilliseconds()));
    if (result != 0) {
      // The segment goes with the exchange, so a reply that still comes
      // names a segment no later command uses and is dropped.
      QvrReleaseSharedSegment();
      if (result != ETIMEDOUT) return kQvrReceiveFailed;
      // An engine that does not answer in time is not waited for again.
      c.givenUp = true;
      c.pingSent = false;
      return kQvrReplyTimedOut;
    }
    // A reply to another command or segment is late: it is dropped, and
    // the command is never sent again for it.
    if (answer.word[qvrword::kCode] != command || answer.word[qvrword::kSegment] != static_cast<uint32_t>(c.segment)) {
      continue;
    }
    if (!copyBack(reply)) {
      QvrReleaseSharedSegment();
      return kQvrReceiveFailed;
    }
    return answer.word[qvrword::kStatus];
  }
}

QvrConnectionState QvrConnectionSnapshot() {
  Connection& c = conn();
  return QvrConnectionState{c.queue, static_cast<int>(c.enginePid), c.segment, c.requestCapacity, c.replyCapacity,
                            c.replyOffset};
}

void QvrConnectionReset() {
  QvrConnectionForget();
  Connection& c = conn();
  c.programLookedUp = false;
  c.programPath.clear();
}
