#include "ipc_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clock.h"
#include "dispatcher.h"
#include "ipc_peers.h"
#include "stored_file.h"
#include "system_paths.h"

namespace {

// Every client of the IPC group can write the whole segment, so the service
// keeps what it relies on in its own memory: the ids of its objects, the
// busy-seen state, the sender of the request in hand. The segment's copies
// are written for the clients and never read back.
struct OwnObjects {
  int shm = -1;
  int tableSem = -1;
  int queue = -1;
  int requestSem = -1;
};

// One entry per set of objects this process made (tests make several);
// the service has one.
struct Instance {
  IpcSharedHeader* header;
  OwnObjects objects;
};
std::vector<Instance> instances;
IpcSharedHeader* serverHeader = nullptr;

const OwnObjects* ownOf(const IpcSharedHeader* h) {
  for (const Instance& i : instances) {
    if (i.header == h) return &i.objects;
  }
  return nullptr;
}
// SIGUSR1 stays blocked while serving and is let in only during the poll
// sleep, so a wake-up that comes just before the sleep still ends it.
sigset_t pollSleepMask;
// When the held request semaphore was first seen held, -1 when not.
int64_t heldSinceMs = -1;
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

// ---- Objects a killed instance left ---------------------------------------

bool ownedByUs(const ipc_perm& perm) { return perm.cuid == geteuid() && perm.uid == geteuid(); }

// Seconds between the creation of the objects of one instance, at most.
constexpr time_t kCreatedTogetherSeconds = 2;

// The process that last used an object of the dead instance is gone, or
// uses no other segment than the dead one: a client of the dead instance,
// or one that has let go of it. An object last used by a process of another
// live segment belongs to that one, whatever id the dead header names.
bool lastUserWasOfTheDeadInstance(uint32_t pid, uint32_t deadShm) {
  return IpcProcessGone(pid) || !IpcProcessMapsAnotherSegment(pid, deadShm);
}

bool semaphoreLeftBehind(int id, uint32_t deadShm) {
  semid_ds ds{};
  if (semctl(id, 0, IPC_STAT, &ds) != 0 || ds.sem_nsems != 1 || !ownedByUs(ds.sem_perm) ||
      ds.sem_perm.__key != IPC_PRIVATE) {
    return false;
  }
  const int last = semctl(id, 0, GETPID);
  return last > 0 && lastUserWasOfTheDeadInstance(static_cast<uint32_t>(last), deadShm);
}

bool queueLeftBehind(int id, uint32_t deadShm, time_t segmentMade) {
  msqid_ds ds{};
  if (msgctl(id, IPC_STAT, &ds) != 0 || !ownedByUs(ds.msg_perm) || ds.msg_perm.__key != IPC_PRIVATE) return false;
  // Never received from: only a queue made with the segment is its own.
  if (ds.msg_lrpid == 0) {
    return ds.msg_ctime >= segmentMade && ds.msg_ctime - segmentMade <= kCreatedTogetherSeconds;
  }
  return lastUserWasOfTheDeadInstance(static_cast<uint32_t>(ds.msg_lrpid), deadShm);
}

// The segment named by the rendezvous file of an instance that was killed:
// ours, of the header's size, its creator gone, and no process mapping it
// as the service. Only then are it and the objects its header names (each
// checked in turn, since any client could have written the header) removed,
// before new ones are made.
void removeObjectsOfADeadInstance() {
  const std::string path = syspath::resolve(kIpcRendezvousPath);
  const int fd = storedfile::open(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return;
  uint32_t words[2] = {0, 0};
  const bool read = ::read(fd, words, sizeof words) == static_cast<ssize_t>(sizeof words);
  close(fd);
  if (!read || words[0] != kIpcRendezvousMark) return;
  const uint32_t deadShm = words[1];
  const int shm = static_cast<int>(deadShm);
  shmid_ds ds{};
  if (shmctl(shm, IPC_STAT, &ds) != 0 || ds.shm_segsz != sizeof(IpcSharedHeader) || !ownedByUs(ds.shm_perm) ||
      !IpcProcessGone(static_cast<uint32_t>(ds.shm_cpid))) {
    return;
  }
  void* at = shmat(shm, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return;
  IpcSharedHeader old;
  std::memcpy(&old, at, sizeof old);
  shmdt(at);
  if (old.recordSize != kIpcRecordSize || IpcProcessMapsSegment(old.serverPid, deadShm)) return;
  for (uint32_t sem : {old.clientTableSem, old.requestSem}) {
    if (semaphoreLeftBehind(static_cast<int>(sem), deadShm)) semctl(static_cast<int>(sem), 0, IPC_RMID);
  }
  const int queue = static_cast<int>(old.requestQueue);
  if (queueLeftBehind(queue, deadShm, ds.shm_ctime)) msgctl(queue, IPC_RMID, nullptr);
  shmctl(shm, IPC_RMID, nullptr);
}

}  // namespace

int IpcCreate(IpcSharedHeader** header) {
  *header = nullptr;
  removeObjectsOfADeadInstance();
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
  // Without a handler SIGUSR1 would end the process; it only has to cut
  // the poll sleep short. Clients signal the process named in the header,
  // so the handler is in place before the header names this process.
  struct sigaction sa{};
  sa.sa_handler = wakeOnly;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &pollSleepMask);
  sigdelset(&pollSleepMask, SIGUSR1);
  h->serverPid = static_cast<uint32_t>(getpid());
  instances.push_back({h, own});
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
  if (IpcSemLock(own.tableSem) == 0) IpcSemUnlockOwn(own.tableSem);
  semctl(own.tableSem, 0, IPC_RMID);
  msgctl(own.queue, IPC_RMID, nullptr);
  semctl(own.requestSem, 0, IPC_RMID);
  shmdt(header);
  shmctl(own.shm, IPC_RMID, nullptr);
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i].header == header) instances.erase(instances.begin() + static_cast<long>(i));
  }
  if (serverHeader == header) {
    serverHeader = nullptr;
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  }
  return 0;
}

IpcSharedHeader* IpcServerHeader() { return serverHeader; }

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

}  // namespace

int IpcServeRequests(IpcSharedHeader* header, unsigned seconds, bool (*stopRequested)()) {
  const OwnObjects* own = ownOf(header);
  if (own == nullptr) return 1;
  int64_t budget = static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int64_t start = clk::monotonicMilliseconds();
    busyTest(header, *own);
    // The pending flag only saves the sleep while requests keep coming: a
    // flag left set by a client that died before queueing must not turn
    // the poll into a spin. A client's wake-up signal ends the sleep anyway.
    if (header->requestPending == 0 || !lastPassServed) {
      clk::sleepMillisecondsUntilSignal(kIpcPollSleepMs, &pollSleepMask);
    }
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
// of the message received; otherwise the sender is not known.
pid_t senderOfLastReceive(int queue) {
  msqid_ds ds{};
  if (msgctl(queue, IPC_STAT, &ds) != 0) return 0;
  if (ds.msg_qnum != 0 || ds.msg_lrpid != getpid()) return 0;
  return ds.msg_lspid;
}

struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string groups;  // " g1 g2 ... " as the process status lists them
};

// Effective user, file-system group and supplementary groups of a process.
bool credentialsOf(pid_t pid, Credentials* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char line[1024];
  int found = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(line, "Uid: %u %u %u %u", &a, &b, &c, &d) == 4) {
      out->uid = b;
      ++found;
    } else if (std::sscanf(line, "Gid: %u %u %u %u", &a, &b, &c, &d) == 4) {
      out->gid = d;
      ++found;
    } else if (std::strncmp(line, "Groups:", 7) == 0) {
      out->groups = " ";
      for (const char* p = line + 7; *p != '\0'; ++p) out->groups += (*p == '\t' || *p == '\n') ? ' ' : *p;
      out->groups += " ";
      ++found;
    }
  }
  std::fclose(f);
  return found == 3;
}

bool inGroups(const Credentials& c, gid_t gid) {
  return c.gid == gid || c.groups.find(" " + std::to_string(gid) + " ") != std::string::npos;
}

// The kernel's own rule for writing a queue, applied to the sender: owner
// bits for its owner or creator, group bits for their groups, else the rest.
bool senderMayWrite(pid_t sender, int queue) {
  if (sender <= 0) return false;
  msqid_ds ds{};
  Credentials c;
  if (msgctl(queue, IPC_STAT, &ds) != 0 || !credentialsOf(sender, &c)) return false;
  if (c.uid == 0) return true;
  const ipc_perm& p = ds.msg_perm;
  const unsigned mode = p.mode;
  if (c.uid == p.uid || c.uid == p.cuid) return (mode & 0200) != 0;
  if (inGroups(c, p.gid) || inGroups(c, p.cgid)) return (mode & 0020) != 0;
  return (mode & 0002) != 0;
}

}  // namespace

int IpcReceiveRequest(IpcSharedHeader* header, IpcRequestRecord* record, size_t size) {
  const OwnObjects* own = ownOf(header);
  if (own == nullptr) return 1;
  IpcMessage message;
  ssize_t got;
  do {
    got = msgrcv(own->queue, &message, sizeof(IpcRequestRecord), 0, IPC_NOWAIT | MSG_NOERROR);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == ENOMSG ? 3 : 1;
  requestSender = senderOfLastReceive(own->queue);
  // A short message still yields a whole record: the rest reads as zero.
  std::memset(reinterpret_cast<uint8_t*>(&message.record) + got, 0, sizeof(IpcRequestRecord) - got);
  std::memcpy(record, &message.record, size < sizeof(IpcRequestRecord) ? size : sizeof(IpcRequestRecord));
  header->busySeen = 0;
  heldSinceMs = -1;
  return 0;
}

int IpcSendReply(IpcSharedHeader* header, const IpcRequestRecord* record, size_t size) {
  const OwnObjects* own = ownOf(header);
  if (own == nullptr || record->replyQueue == -1) return 1;
  // A reply sent into the request queue would come back as a request, and
  // its reply again, for ever.
  if (record->replyQueue == own->queue) return 1;
  // A reply goes only where its sender could have written itself, so that
  // no client can make the service write into another's queue. A reply
  // that fails is dropped as for a client that died.
  const pid_t sender = requestSender;
  requestSender = 0;
  if (!senderMayWrite(sender, record->replyQueue)) return 1;
  IpcMessage message;
  message.type = 1;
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
  if (rc != 0) return 1;
  header->requestPending = 0;
  IpcSemRelease(own->requestSem);
  return 0;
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
