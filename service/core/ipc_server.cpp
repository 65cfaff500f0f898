#include "ipc_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "dispatcher.h"
#include "ipc_instance_record.h"
#include "ipc_peers.h"
#include "ipc_senders.h"
#include "system_paths.h"

namespace {

// Every client of the IPC group can write the whole segment, so the service
// keeps what it relies on in its own memory: the ids of its objects, the
// busy-seen state, the sender of the request in hand and the clients it
// knows. The segment's copies are written for the clients and never read
// back.
using OwnObjects = IpcInstanceObjects;

// While no request is pending the serve loop waits in the receive itself,
// so that a request wakes it the moment it is queued, not through the
// client's wake-up signal (which then stays blocked): a timer of the serving
// thread ends the wait after the poll sleep, with a signal of its own. A
// request taken there is held for the next receive, with its sender, which
// is known only right after the receive.
struct RequestWait {
  IpcMessage message;
  ssize_t size = -1;  // bytes of the held request; -1 when none is held
  pid_t sender = 0;
  timer_t timer{};
  pid_t timerProcess = 0;  // the timer signals this process's serving thread; 0 before it is made
};

// One entry per set of objects this process made (tests make several);
// the service has one.
struct Instance {
  IpcSharedHeader* header;
  OwnObjects objects;
  pid_t self;  // the process that serves: this one, or the child after a detach
  std::unique_ptr<IpcSenders> senders;
  std::unique_ptr<RequestWait> wait;
};
std::vector<Instance> instances;
IpcSharedHeader* serverHeader = nullptr;

Instance* instanceOf(const IpcSharedHeader* h) {
  for (Instance& i : instances) {
    if (i.header == h) return &i;
  }
  return nullptr;
}

const OwnObjects* ownOf(const IpcSharedHeader* h) {
  const Instance* i = instanceOf(h);
  return i != nullptr ? &i->objects : nullptr;
}
// SIGUSR1 stays blocked while serving and is let in only during the poll
// sleep, so a wake-up that comes just before the sleep still ends it.
sigset_t pollSleepMask;
// The signal of the timer that ends a wait in the receive; blocked but for
// the wait.
int waitSignal() { return SIGRTMIN; }
// When the held request semaphore was first seen held, -1 when not.
int64_t heldSinceMs = -1;
// When the busy test last ran: once a poll sleep is enough for a bound of a
// second, and it stays out of the way of requests that follow one another.
int64_t lastBusyTestMs = -1;
// Process that queued the request being served; 0 when it is not known.
pid_t requestSender = 0;
// Whether the last pass took a request off the queue.
bool lastPassServed = false;

void wakeOnly(int) {}

int createSemaphore() {
  int id = semget(IPC_PRIVATE, 1, IPC_CREAT | kIpcObjectMode);
  if (id < 0) return -1;
  if (semctl(id, 0, SETVAL, 1) != 0) {
    semctl(id, 0, IPC_RMID);
    return -1;
  }
  return id;
}

bool writeAll(int fd, const void* data, size_t size) {
  return write(fd, data, size) == static_cast<ssize_t>(size);
}

// The rendezvous file names the zeroed segment, so a client can find it.
bool createSegment(IpcSharedHeader** header, OwnObjects* own) {
  std::string path = syspath::resolve(kIpcRendezvousPath);
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kIpcObjectMode);
  if (fd < 0) return false;
  fchmod(fd, kIpcObjectMode);
  int shm = -1;
  bool ok = writeAll(fd, &kIpcRendezvousMark, 4) &&
            (shm = shmget(IPC_PRIVATE, sizeof(IpcSharedHeader), IPC_CREAT | kIpcObjectMode)) >= 0 &&
            writeAll(fd, &shm, 4);
  close(fd);
  void* at = ok ? shmat(shm, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (at == reinterpret_cast<void*>(-1)) {
    if (shm >= 0) shmctl(shm, IPC_RMID, nullptr);
    return false;
  }
  *header = static_cast<IpcSharedHeader*>(at);
  std::memset(*header, 0, sizeof(IpcSharedHeader));
  (*header)->shmId = static_cast<uint32_t>(shm);
  (*header)->requestPending = 0;
  own->shm = shm;
  return true;
}

}  // namespace

int IpcCreate(IpcSharedHeader** header) {
  *header = nullptr;
  IpcReclaimDeadInstance();
  IpcSharedHeader* h = nullptr;
  OwnObjects own;
  if (!createSegment(&h, &own)) return 1;
  // A failed set-up removes what it made: nothing would ever remove it.
  int tableSem = -1;
  int queue = -1;
  int requestSem = -1;
  auto undo = [&] {
    if (tableSem >= 0) semctl(tableSem, 0, IPC_RMID);
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
    if (requestSem >= 0) semctl(requestSem, 0, IPC_RMID);
    shmdt(h);
    shmctl(own.shm, IPC_RMID, nullptr);
    return 1;
  };
  if ((tableSem = createSemaphore()) < 0) return undo();
  h->clientTableSem = static_cast<uint32_t>(tableSem);
  for (IpcClientSlot& slot : h->clients) slot.pid = 0;
  h->recordSize = kIpcRecordSize;
  if ((queue = msgget(IPC_PRIVATE, IPC_CREAT | kIpcObjectMode)) < 0) return undo();
  h->requestQueue = static_cast<uint32_t>(queue);
  if ((requestSem = createSemaphore()) < 0) return undo();
  h->requestSem = static_cast<uint32_t>(requestSem);
  own.tableSem = tableSem;
  own.queue = queue;
  own.requestSem = requestSem;
  requestSender = 0;
  lastPassServed = false;
  heldSinceMs = -1;
  lastBusyTestMs = -1;
  // Without a handler SIGUSR1 would end the process; it only has to cut
  // the poll sleep short. Clients signal the process named in the header,
  // so the handler is in place before the header names this process.
  struct sigaction sa{};
  sa.sa_handler = wakeOnly;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(waitSignal(), &sa, nullptr);
  sigset_t wakeUps;
  sigemptyset(&wakeUps);
  sigaddset(&wakeUps, SIGUSR1);
  sigaddset(&wakeUps, waitSignal());
  pthread_sigmask(SIG_BLOCK, &wakeUps, &pollSleepMask);
  sigdelset(&pollSleepMask, SIGUSR1);
  h->serverPid = static_cast<uint32_t>(getpid());
  // Clients reach the request queue through its group; a reply queue is a
  // client's only when that group may write it.
  msqid_ds ds{};
  msgctl(queue, IPC_STAT, &ds);
  IpcWriteInstanceRecord(own, getpid());
  instances.push_back(
      {h, own, getpid(), std::make_unique<IpcSenders>(ds.msg_perm.gid), std::make_unique<RequestWait>()});
  *header = h;
  serverHeader = h;
  return 0;
}

int IpcDestroy(IpcSharedHeader* header) {
  if (header == nullptr) return 0;
  const OwnObjects* found = ownOf(header);
  if (found == nullptr) {
    shmdt(header);  // not made here: nothing of it is ours to remove
    return 0;
  }
  const OwnObjects own = *found;
  const Instance& instance = *instanceOf(header);
  if (instance.wait->timerProcess == instance.self) timer_delete(instance.wait->timer);
  if (IpcSemLock(own.tableSem) == 0) IpcSemUnlockOwn(own.tableSem);
  semctl(own.tableSem, 0, IPC_RMID);
  msgctl(own.queue, IPC_RMID, nullptr);
  semctl(own.requestSem, 0, IPC_RMID);
  shmdt(header);
  shmctl(own.shm, IPC_RMID, nullptr);
  IpcRemoveInstanceRecord(own.shm);
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i].header == header) instances.erase(instances.begin() + static_cast<long>(i));
  }
  if (serverHeader == header) {
    serverHeader = nullptr;
    sigset_t wakeUps;
    sigemptyset(&wakeUps);
    sigaddset(&wakeUps, SIGUSR1);
    sigaddset(&wakeUps, waitSignal());
    pthread_sigmask(SIG_UNBLOCK, &wakeUps, nullptr);
  }
  return 0;
}

IpcSharedHeader* IpcServerHeader() { return serverHeader; }

void IpcServerDetached(IpcSharedHeader* header, uint32_t pid) {
  Instance* instance = instanceOf(header);
  if (instance == nullptr) return;
  instance->self = static_cast<pid_t>(pid);
  header->serverPid = pid;
  IpcRecordServingProcess(instance->objects.shm, static_cast<pid_t>(pid));
}

namespace {

// Frees the request semaphore once it has been held kIpcForcedFreeMs since
// it was first seen held: a client that died or wants no reply must not
// block every other client.
void busyTest(IpcSharedHeader* h, const OwnObjects& own) {
  int sem = own.requestSem;
  if (IpcSemTryLock(sem) == 0) {
    IpcSemUnlock(sem);
    h->busySeen = 0;
    heldSinceMs = -1;
    return;
  }
  int64_t now = clk::monotonicMilliseconds();
  if (heldSinceMs < 0) {
    h->busySeen = 1;
    heldSinceMs = now;
    return;
  }
  if (now - heldSinceMs >= kIpcForcedFreeMs) {
    h->busySeen = 0;
    heldSinceMs = -1;
    IpcSemRelease(sem);
  }
}

// The timer that ends a wait in the receive: made on the first wait of the
// serving thread, and again in the child after a detach (timers are not
// inherited). It repeats every poll sleep, so that an expiry that comes
// before the receive has begun (and is taken as the signal is let in) is
// followed by another one: no wait outlasts two periods. Between waits its
// signal stays blocked and pending, one at a time.
bool waitTimerRuns(RequestWait& w, const Instance& in) {
  if (w.timerProcess == in.self) return true;
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = waitSignal();
  ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (timer_create(CLOCK_MONOTONIC, &ev, &w.timer) != 0) return false;
  itimerspec t{};
  t.it_value.tv_nsec = kIpcPollSleepMs * 1000000;
  t.it_interval = t.it_value;
  if (timer_settime(w.timer, 0, &t, nullptr) != 0) {
    timer_delete(w.timer);
    return false;
  }
  w.timerProcess = in.self;
  return true;
}

pid_t senderOfLastReceive(int queue, pid_t self);

// Waits up to the timer's next expiry (at most two poll sleeps) for a
// request and holds one that comes for the next receive; a request queued
// before is taken at once. Only the timer's signal is let in for the wait.
// Under a test's clock, or without a timer, the wait is the poll sleep.
void waitForRequest(Instance& in) {
  RequestWait& w = *in.wait;
  if (w.size >= 0) return;
  if (!clk::isReal() || !waitTimerRuns(w, in)) {
    clk::sleepMillisecondsUntilSignal(kIpcPollSleepMs, &pollSleepMask);
    return;
  }
  sigset_t timerSignal;
  sigset_t serving;
  sigemptyset(&timerSignal);
  sigaddset(&timerSignal, waitSignal());
  pthread_sigmask(SIG_UNBLOCK, &timerSignal, &serving);
  const ssize_t got = msgrcv(in.objects.queue, &w.message, sizeof(IpcRequestRecord), kIpcMessageType, MSG_NOERROR);
  if (got >= 0) w.sender = senderOfLastReceive(in.objects.queue, in.self);
  pthread_sigmask(SIG_SETMASK, &serving, nullptr);
  if (got >= 0) w.size = got;
}

}  // namespace

int IpcServeRequests(IpcSharedHeader* header, unsigned seconds, bool (*stopRequested)()) {
  Instance* instance = instanceOf(header);
  if (instance == nullptr) return 1;
  const OwnObjects* own = &instance->objects;
  // Clients that ended without a disconnect are forgotten once a slice.
  instance->senders->forgetEnded();
  int64_t budget = static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int64_t start = clk::monotonicMilliseconds();
    if (start - lastBusyTestMs >= kIpcPollSleepMs || start < lastBusyTestMs) {
      lastBusyTestMs = start;
      busyTest(header, *own);
    }
    // The pending flag only saves the wait while requests keep coming: a
    // flag left set by a client that died before queueing must not turn
    // the poll into a spin.
    if (header->requestPending == 0 || !lastPassServed) waitForRequest(*instance);
    const int dispatched = RequestDispatcher(header);
    if (dispatched == 1) return 1;
    lastPassServed = dispatched == 0;
    if (stopRequested != nullptr && stopRequested()) return 0;
    int64_t elapsed = clk::monotonicMilliseconds() - start;
    if (elapsed >= budget) return 0;
    budget -= elapsed;
  }
}

namespace {

// The queue keeps the process of its last send. Right after a receive that
// emptied the queue, with no other receiver in between, that is the sender
// of the message received, provided every request has the protocol's one
// message type: a member of the group blocked in a receive of that type
// cannot then take a client's request out from behind a request of its own
// (the first of a type always goes first), and one of another type is never
// served. Otherwise the sender is not known.
pid_t senderOfLastReceive(int queue, pid_t self) {
  msqid_ds ds{};
  if (msgctl(queue, IPC_STAT, &ds) != 0) return 0;
  if (ds.msg_qnum != 0 || ds.msg_lrpid != self) return 0;
  return ds.msg_lspid;
}

// Messages of another type are no requests; they are dropped unanswered so
// that they cannot fill the queue (a bounded number per idle pass).
void dropForeignMessages(int queue) {
  constexpr int kMostPerPass = 64;
  IpcMessage message;
  for (int i = 0; i < kMostPerPass; ++i) {
    if (msgrcv(queue, &message, sizeof(IpcRequestRecord), kIpcMessageType, IPC_NOWAIT | MSG_NOERROR | MSG_EXCEPT) <
        0) {
      return;
    }
  }
}

}  // namespace

int IpcReceiveRequest(IpcSharedHeader* header, IpcRequestRecord* record, size_t size) {
  Instance* instance = instanceOf(header);
  if (instance == nullptr) return 1;
  const OwnObjects* own = &instance->objects;
  RequestWait& wait = *instance->wait;
  IpcMessage& message = wait.message;
  ssize_t got = wait.size;
  if (got >= 0) {
    wait.size = -1;
    requestSender = wait.sender;
  } else {
    do {
      got = msgrcv(own->queue, &message, sizeof(IpcRequestRecord), kIpcMessageType, IPC_NOWAIT | MSG_NOERROR);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == ENOMSG) {
      dropForeignMessages(own->queue);
      return 3;
    }
    if (got < 0) return 1;
    requestSender = senderOfLastReceive(own->queue, instance->self);
  }
  // A short message still yields a whole record: the rest reads as zero.
  std::memset(reinterpret_cast<uint8_t*>(&message.record) + got, 0, sizeof(IpcRequestRecord) - got);
  std::memcpy(record, &message.record, size < sizeof(IpcRequestRecord) ? size : sizeof(IpcRequestRecord));
  header->busySeen = 0;
  heldSinceMs = -1;
  return 0;
}

int IpcSendReply(IpcSharedHeader* header, const IpcRequestRecord* record, size_t size) {
  Instance* instance = instanceOf(header);
  if (instance == nullptr || record->replyQueue == -1) return 1;
  const OwnObjects& own = instance->objects;
  // A reply sent into the request queue would come back as a request, and
  // its reply again, for ever.
  if (record->replyQueue == own.queue) return 1;
  // A reply goes only into the queue bound to its sender, one its sender
  // and every other member of the group could have written itself, so that
  // no client can make the service write into another's queue. A reply
  // that fails is dropped as for a client that died.
  const pid_t sender = requestSender;
  requestSender = 0;
  const uint32_t code = record->code & ~kIpcReplyCodeBit;
  if (!instance->senders->mayAnswer(sender, record->replyQueue, code == REQ_CONNECT)) return 1;
  IpcMessage message;
  message.type = kIpcMessageType;
  std::memset(&message.record, 0, sizeof message.record);
  std::memcpy(&message.record, record, size < sizeof(IpcRequestRecord) ? size : sizeof(IpcRequestRecord));
  // The queue belongs to the client: when it stays full the reply is
  // dropped after a bound, and the request semaphore is left for the forced
  // free, as for a client that died.
  const int64_t deadline = clk::monotonicMilliseconds() + kIpcReplySendTimeoutMs;
  int rc;
  for (;;) {
    rc = msgsnd(record->replyQueue, &message, sizeof(IpcRequestRecord), IPC_NOWAIT);
    if (rc == 0 || (errno != EAGAIN && errno != EINTR)) break;
    if (clk::monotonicMilliseconds() >= deadline) break;
    if (errno == EAGAIN) clk::sleepMilliseconds(kIpcReplyRetryMs);
  }
  if (rc == 0) {
    header->requestPending = 0;
    IpcSemRelease(own.requestSem);
  }
  // The client's next request may come now; what the service learns of the
  // sender waits until then.
  if (code == REQ_DISCONNECT) {
    instance->senders->forget(sender);
  } else {
    instance->senders->confirm(sender);
  }
  return rc == 0 ? 0 : 1;
}

int IpcSignalClients(IpcSharedHeader* header) {
  const OwnObjects* own = header != nullptr ? ownOf(header) : nullptr;
  if (own == nullptr) return 0;
  if (IpcSemLockWithin(own->tableSem, kIpcTableLockTimeoutMs) != 0) return 0;
  // Only a process that maps the segment is a client: anything else written
  // into the table (an id above 1 of another process, a group as a negative
  // id, -1 for every process) is never signalled, and its slot is freed.
  for (IpcClientSlot& slot : header->clients) {
    const uint32_t pid = slot.pid;
    if (pid == 0) continue;
    if (!IpcProcessMapsSegment(pid, static_cast<uint32_t>(own->shm)) ||
        kill(static_cast<pid_t>(pid), SIGUSR1) != 0) {
      slot.pid = 0;
    }
  }
  IpcSemUnlockOwn(own->tableSem);
  return 0;
}
