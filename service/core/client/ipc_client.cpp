#include "ipc_client.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "clock.h"
#include "ipc_peers.h"
#include "ipc_reply_watch.h"
#include "ipc_semaphores.h"
#include "stored_file.h"
#include "system_paths.h"

namespace {

constexpr uint32_t kSequenceLimit = 32767;
// Under a test's clock a reply is polled for, with a sleep between polls
// through the clock module, and the server's process is checked this often
// (ms).
constexpr int64_t kReplyPollSleepMs = 1;
constexpr int64_t kServerCheckPeriodMs = 100;
// A cheap request is answered within microseconds: the reply queue is
// polled this long before the client sleeps in the receive, which saves
// the wake-up where another processor is free (ns).
constexpr int64_t kReplyPollNs = 20000;
// The service frees the request semaphore just after it has sent a reply,
// and the client whose reply that was is woken by the send: going on with
// its next request at once, it tries the semaphore this many times before
// it sleeps on it, rather than sleep for the microsecond that is left.
constexpr int kSemaphoreTries = 8;
// Longest wait for the client-table semaphore (ms).
constexpr long kTableLockTimeoutMs = 1000;
// Receiver thread: pause after a failed fetch and how many tries per wake.
constexpr int64_t kEventRetryPauseMs = 100;
constexpr int kEventFetchTries = 3;
// The receiver also looks for events this often without a wake-up: a signal
// the service could not send (its client table busy past its bound) or a
// fetch that failed must delay an event, never lose it.
constexpr int64_t kEventPollMs = 1000;

struct ClientContext {
  std::mutex mutex;                  // one transaction at a time
  IpcSharedHeader copy{};            // private copy with the client fields
  IpcSharedHeader* shared = nullptr; // attached segment
  uint32_t sequence = 0;
  uint32_t verifiedPid = 0;          // server pid shown to use the segment
  bool drainReplies = false;         // a reply may still come for a lost request

  // Event registration.
  std::mutex eventMutex;
  bool registered = false;
  int slot = -1;
  uint32_t eventLevel = 0;
  IpcEventCallback callback = nullptr;
  void* user = nullptr;
  std::thread receiver;
  sem_t wake;
  std::atomic<bool> stopReceiver{false};
};

ClientContext& context() {
  static ClientContext* c = new ClientContext();  // lives for the process
  return *c;
}

sem_t* wakeSemaphore = nullptr;

void onEventSignal(int) {
  if (wakeSemaphore != nullptr) sem_post(wakeSemaphore);
}

bool readRendezvous(uint32_t* shmId) {
  std::string path = syspath::resolve(kIpcRendezvousPath);
  // Something other than a file in its place (a FIFO would hold the open
  // for ever) means that no service runs.
  int fd = storedfile::open(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  uint32_t words[2] = {0, 0};
  ssize_t got = read(fd, words, sizeof words);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof words) || words[0] != kIpcRendezvousMark) return false;
  *shmId = words[1];
  return true;
}

void wakeServer(ClientContext& c) {
  uint32_t pid = c.shared->serverPid;
  if (pid != c.verifiedPid) c.verifiedPid = IpcProcessMapsSegment(pid, c.copy.clientShmId) ? pid : 0;
  if (c.verifiedPid != 0) kill(static_cast<pid_t>(pid), SIGUSR1);
}

uint32_t nextSequence(ClientContext& c) {
  uint32_t v = c.sequence;
  c.sequence = v >= kSequenceLimit ? 0 : v + 1;
  return v;
}

void dropLeftoverReplies(ClientContext& c) {
  IpcMessage m;
  while (msgrcv(static_cast<int>(c.copy.clientReplyQueue), &m, sizeof m.record, 0,
                IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
  c.drainReplies = false;
}

bool queueRequest(ClientContext& c, const IpcRequestRecord& record, int64_t deadline) {
  IpcMessage m;
  m.type = kIpcMessageType;
  std::memcpy(&m.record, &record, sizeof record);
  for (;;) {
    if (msgsnd(static_cast<int>(c.copy.clientRequestQueue), &m, sizeof m.record, IPC_NOWAIT) == 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
    if (clk::monotonicMilliseconds() >= deadline) return false;
    clk::sleepMilliseconds(kReplyPollSleepMs);
  }
}

bool takeReply(IpcMessage& m, ssize_t got, IpcRequestRecord* out) {
  std::memset(reinterpret_cast<uint8_t*>(&m.record) + got, 0, sizeof m.record - got);
  std::memcpy(out, &m.record, sizeof m.record);
  return true;
}

// Under a test's clock: polls, sleeping through the clock module.
bool pollReply(ClientContext& c, IpcRequestRecord* out, int64_t deadline) {
  IpcMessage m;
  int64_t nextCheck = 0;
  for (;;) {
    const ssize_t got = msgrcv(static_cast<int>(c.copy.clientReplyQueue), &m, sizeof m.record, 0,
                               IPC_NOWAIT | MSG_NOERROR);
    if (got >= 0 && m.type != kIpcWakeMessageType) return takeReply(m, got, out);
    if (got < 0 && errno != ENOMSG && errno != EINTR) return false;
    const int64_t now = clk::monotonicMilliseconds();
    if (now >= deadline) return false;
    if (now >= nextCheck) {
      if (IpcProcessGone(c.shared->serverPid)) return false;
      nextCheck = now + kServerCheckPeriodMs;
    }
    clk::sleepMilliseconds(kReplyPollSleepMs);
  }
}

int64_t pollClockNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The reply when it comes within kReplyPollNs.
bool pollShortly(int queue, IpcMessage& m, IpcRequestRecord* out) {
  const int64_t end = pollClockNs() + kReplyPollNs;
  do {
    const ssize_t got = msgrcv(queue, &m, sizeof m.record, 0, IPC_NOWAIT | MSG_NOERROR);
    if (got >= 0 && m.type != kIpcWakeMessageType) return takeReply(m, got, out);
  } while (pollClockNs() < end);
  return false;
}

// Polls for a moment, then sleeps in the receive until the reply comes, or
// until the watch wakes it because the deadline has passed or the server's
// process is gone.
bool awaitReply(ClientContext& c, IpcRequestRecord* out, int64_t deadline) {
  const int queue = static_cast<int>(c.copy.clientReplyQueue);
  if (!clk::isReal()) return pollReply(c, out, deadline);
  IpcMessage m;
  if (pollShortly(queue, m, out)) return true;
  if (!IpcReplyWatchBegin(queue, c.shared->serverPid, deadline)) return pollReply(c, out, deadline);
  bool replied = false;
  for (;;) {
    const ssize_t got = msgrcv(queue, &m, sizeof m.record, 0, MSG_NOERROR);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    // A wake-up sent for an earlier wait that its reply overtook is passed over.
    if (m.type == kIpcWakeMessageType) {
      if (IpcReplyWatchWoken()) break;
      continue;
    }
    replied = takeReply(m, got, out);
    break;
  }
  IpcReplyWatchEnd();
  return replied;
}

bool takeRequestSemaphore(int sem, int64_t timeoutMs) {
  for (int i = 0; i < kSemaphoreTries; ++i) {
    sembuf take{0, -1, IPC_NOWAIT | SEM_UNDO};
    if (semop(sem, &take, 1) == 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
  }
  return IpcSemLockWithin(sem, static_cast<long>(timeoutMs)) == 0;
}

// One request and its reply; the caller holds the context mutex.
uint32_t transactLocked(ClientContext& c, IpcRequestRecord* record, int64_t timeoutMs) {
  if (c.shared == nullptr) return kStatusTransport;
  if (c.drainReplies) dropLeftoverReplies(c);
  record->replyQueue = static_cast<int32_t>(c.copy.clientReplyQueue);
  int sem = static_cast<int>(c.copy.clientRequestSem);
  int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  if (!takeRequestSemaphore(sem, timeoutMs)) return kStatusTransport;
  c.shared->requestPending = 1;
  if (!queueRequest(c, *record, deadline)) {
    c.shared->requestPending = 0;
    IpcSemUnlockOwn(sem);
    return kStatusTransport;
  }
  wakeServer(c);
  uint32_t sequence = record->sequence;
  if (!awaitReply(c, record, deadline)) {
    // Nobody answered: give the semaphore back so that a service that
    // comes up later is not blocked, and drop the late reply if one comes.
    c.shared->requestPending = 0;
    IpcSemRelease(sem);
    c.drainReplies = true;
    return kStatusTransport;
  }
  return record->sequence != sequence ? kStatusSequenceMismatch : record->status;
}

void fillRecord(ClientContext& c, IpcRequestRecord* r, uint32_t level, uint32_t code) {
  std::memset(r, 0, sizeof *r);
  r->accessLevel = level;
  r->sequence = nextSequence(c);
  r->code = code;
  r->payloadSize = kIpcPayloadSize;
  r->status = 1;
}

// A request without payload (connect, disconnect) with its own bound.
uint32_t requestWithin(uint32_t code, int64_t timeoutMs) {
  ClientContext& c = context();
  std::unique_ptr<IpcRequestRecord> record(new (std::nothrow) IpcRequestRecord);
  if (!record) return kStatusClientAllocation;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.shared == nullptr) return kStatusTransport;
  fillRecord(c, record.get(), 0, code);
  return transactLocked(c, record.get(), timeoutMs);
}

bool detach(ClientContext& c) {
  bool ok = true;
  if (c.copy.clientReplyQueue != 0) ok = msgctl(static_cast<int>(c.copy.clientReplyQueue), IPC_RMID, nullptr) == 0;
  if (c.shared != nullptr) ok = shmdt(c.shared) == 0 && ok;
  c.shared = nullptr;
  c.verifiedPid = 0;
  std::memset(&c.copy, 0, sizeof c.copy);
  return ok;
}

// The reply queue belongs to the segment's group, the group through which
// the service reaches its clients: a service that runs as another user can
// then answer every member of that group, whatever the client's effective
// group. The mode stays owner and group; without the segment's status the
// queue keeps the client's group.
void giveQueueTheSegmentsGroup(int queue, int shmId) {
  shmid_ds segment{};
  msqid_ds reply{};
  if (shmctl(shmId, IPC_STAT, &segment) != 0 || msgctl(queue, IPC_STAT, &reply) != 0) return;
  if (reply.msg_perm.gid == segment.shm_perm.gid) return;
  reply.msg_perm.gid = segment.shm_perm.gid;
  msgctl(queue, IPC_SET, &reply);
}

// Attach step of the connect: rendezvous file, segment, private queue.
bool attach(ClientContext& c) {
  uint32_t shmId = 0;
  if (!readRendezvous(&shmId)) return false;
  void* at = shmat(static_cast<int>(shmId), nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return false;
  c.shared = static_cast<IpcSharedHeader*>(at);
  std::memcpy(&c.copy, c.shared, sizeof c.copy);
  if (c.copy.recordSize != kIpcRecordSize) {
    shmdt(c.shared);
    c.shared = nullptr;
    return false;
  }
  c.copy.clientShmId = shmId;
  c.copy.clientClientTableSem = c.copy.clientTableSem;
  c.copy.clientRequestQueue = c.copy.requestQueue;
  c.copy.clientRequestSem = c.copy.requestSem;
  int queue = msgget(IPC_PRIVATE, IPC_CREAT | kIpcObjectMode);
  if (queue < 0) {
    detach(c);
    return false;
  }
  giveQueueTheSegmentsGroup(queue, static_cast<int>(shmId));
  c.copy.clientReplyQueue = static_cast<uint32_t>(queue);
  c.verifiedPid = IpcProcessMapsSegment(c.shared->serverPid, shmId) ? c.shared->serverPid : 0;
  return true;
}

}  // namespace

uint32_t IpcClientConnect(uint16_t* major, uint16_t* minor) {
  if (major != nullptr) *major = kIpcVersionMajor;
  if (minor != nullptr) *minor = kIpcVersionMinor;
  ClientContext& c = context();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.copy.connected == 1) return kStatusSuccess;
    if (!attach(c)) return kStatusTransport;
  }
  uint32_t status = requestWithin(REQ_CONNECT, kIpcConnectTimeoutMs);
  std::lock_guard<std::mutex> lock(c.mutex);
  if (status != kStatusSuccess) {
    detach(c);
    return kStatusTransport;
  }
  c.copy.connected = 1;
  return kStatusSuccess;
}

bool IpcClientConnected() {
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.copy.connected == 1;
}

uint32_t IpcClientDisconnect() {
  ClientContext& c = context();
  if (!IpcClientConnected()) return kStatusTransport;
  IpcClientUnregisterEvents();
  uint32_t status = requestWithin(REQ_DISCONNECT, kIpcConnectTimeoutMs);
  std::lock_guard<std::mutex> lock(c.mutex);
  bool detached = detach(c);
  return status == kStatusSuccess && detached ? kStatusSuccess : kStatusTransport;
}

uint32_t IpcClientTransact(IpcRequestRecord* record, size_t size) {
  if (record == nullptr || size != sizeof(IpcRequestRecord)) return kStatusTransport;
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.copy.connected != 1) return kStatusTransport;
  return transactLocked(c, record, kIpcReplyTimeoutMs);
}

void IpcClientPrepareRecord(IpcRequestRecord* record, uint32_t level, uint32_t code) {
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  fillRecord(c, record, level, code);
}

uint32_t IpcClientNextSequence() {
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.sequence;
}

void IpcClientSetNextSequence(uint32_t value) {
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.sequence = value > kSequenceLimit ? 0 : value;
}

// ---- Events -----------------------------------------------------------------

namespace {

// True when woken, false when the wait ran out (or was cut by a signal).
// The semaphore takes a wall-clock deadline, so the clock module is not used.
bool waitForWake(sem_t* wake, int64_t ms) {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  return sem_timedwait(wake, &until) == 0;
}

void receiveEvents(ClientContext* c, uint32_t level, uint32_t cursor) {
  // The signal must reach this process even when the thread that
  // registered keeps it blocked (a process that serves as well does).
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  uint8_t event[kEventRecordSize];
  while (!c->stopReceiver.load()) {
    if (!waitForWake(&c->wake, kEventPollMs) && c->stopReceiver.load()) break;
    int failures = 0;
    while (!c->stopReceiver.load()) {
      uint32_t seq = cursor;
      uint32_t status = IpcGetNextEvent(level, &seq, event);
      if (status == kStatusSuccess) {
        cursor = seq;
        failures = 0;
        if (c->callback != nullptr) c->callback(event, c->user);
        continue;
      }
      if (status == kStatusNoNewerEvent || ++failures >= kEventFetchTries) break;
      clk::sleepMilliseconds(kEventRetryPauseMs);
    }
  }
}

bool changeOwnSlot(ClientContext& c, bool take) {
  int sem = static_cast<int>(c.copy.clientClientTableSem);
  if (IpcSemLockWithin(sem, kTableLockTimeoutMs) != 0) return false;
  bool done = false;
  uint32_t pid = static_cast<uint32_t>(getpid());
  if (take) {
    for (int i = 0; i < kIpcClientSlots && !done; ++i) {
      if (c.shared->clients[i].pid == 0) {
        c.shared->clients[i].pid = pid;
        c.slot = i;
        done = true;
      }
    }
  } else if (c.slot >= 0 && c.shared->clients[c.slot].pid == pid) {
    c.shared->clients[c.slot].pid = 0;
    done = true;
  }
  IpcSemUnlockOwn(sem);
  return done;
}

}  // namespace

uint32_t IpcClientRegisterEvents(uint32_t level, bool fromFirst, IpcEventCallback callback, void* user) {
  ClientContext& c = context();
  if (!IpcClientConnected()) return kStatusNoClientSlot;
  if (level == 0) return kStatusLevelTooLow;
  std::lock_guard<std::mutex> lock(c.eventMutex);
  if (c.registered) return kStatusSuccess;
  signal(SIGUSR1, SIG_IGN);
  bool taken;
  {
    std::lock_guard<std::mutex> tx(c.mutex);
    taken = c.shared != nullptr && changeOwnSlot(c, true);
  }
  if (!taken) return kStatusNoClientSlot;
  uint32_t cursor = 0;
  if (!fromFirst) {
    uint8_t event[kEventRecordSize];
    if (IpcGetLastEvent(level, &cursor, event) != kStatusSuccess) cursor = 0;
  }
  c.callback = callback;
  c.user = user;
  c.eventLevel = level;
  sem_init(&c.wake, 0, 0);
  wakeSemaphore = &c.wake;
  c.stopReceiver = false;
  c.receiver = std::thread(receiveEvents, &c, level, cursor);
  struct sigaction sa{};
  sa.sa_handler = onEventSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  c.registered = true;
  // Events posted before the handler was in place are fetched now.
  sem_post(&c.wake);
  return kStatusSuccess;
}

uint32_t IpcClientUnregisterEvents() {
  ClientContext& c = context();
  std::lock_guard<std::mutex> lock(c.eventMutex);
  if (!c.registered) return kStatusSuccess;
  {
    std::lock_guard<std::mutex> tx(c.mutex);
    if (c.shared != nullptr) changeOwnSlot(c, false);
  }
  // Stray signals from a service that has not seen the change yet must
  // not end the process.
  signal(SIGUSR1, SIG_IGN);
  c.stopReceiver = true;
  sem_post(&c.wake);
  if (c.receiver.joinable()) c.receiver.join();
  wakeSemaphore = nullptr;
  sem_destroy(&c.wake);
  c.registered = false;
  c.slot = -1;
  return kStatusSuccess;
}
