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
#include <cstring>
#include <string>

#include "clock.h"
#include "dispatcher.h"
#include "system_paths.h"

namespace {

IpcSharedHeader* serverHeader = nullptr;
// SIGUSR1 stays blocked while serving and is let in only during the poll
// sleep, so a wake-up that comes just before the sleep still ends it.
sigset_t pollSleepMask;
// When the held request semaphore was first seen held, -1 when not.
int64_t heldSinceMs = -1;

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
bool createSegment(IpcSharedHeader** header) {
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
  return true;
}

}  // namespace

int IpcCreate(IpcSharedHeader** header) {
  *header = nullptr;
  IpcSharedHeader* h = nullptr;
  if (!createSegment(&h)) return 1;
  // A failed set-up removes what it made: nothing would ever remove it.
  int tableSem = -1;
  int queue = -1;
  int requestSem = -1;
  auto undo = [&] {
    if (tableSem >= 0) semctl(tableSem, 0, IPC_RMID);
    if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
    if (requestSem >= 0) semctl(requestSem, 0, IPC_RMID);
    int shm = static_cast<int>(h->shmId);
    shmdt(h);
    shmctl(shm, IPC_RMID, nullptr);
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
  // Without a handler SIGUSR1 would end the process; it only has to cut
  // the poll sleep short.
  h->serverPid = static_cast<uint32_t>(getpid());
  heldSinceMs = -1;
  struct sigaction sa{};
  sa.sa_handler = wakeOnly;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &pollSleepMask);
  sigdelset(&pollSleepMask, SIGUSR1);
  *header = h;
  serverHeader = h;
  return 0;
}

int IpcDestroy(IpcSharedHeader* header) {
  if (header == nullptr) return 0;
  int tableSem = static_cast<int>(header->clientTableSem);
  int queue = static_cast<int>(header->requestQueue);
  int requestSem = static_cast<int>(header->requestSem);
  int shm = static_cast<int>(header->shmId);
  if (IpcSemLock(tableSem) == 0) IpcSemUnlockOwn(tableSem);
  semctl(tableSem, 0, IPC_RMID);
  msgctl(queue, IPC_RMID, nullptr);
  semctl(requestSem, 0, IPC_RMID);
  shmdt(header);
  shmctl(shm, IPC_RMID, nullptr);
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
void busyTest(IpcSharedHeader* h) {
  int sem = static_cast<int>(h->requestSem);
  if (IpcSemTryLock(sem) == 0) {
    IpcSemUnlock(sem);
    h->busySeen = 0;
    heldSinceMs = -1;
    return;
  }
  int64_t now = clk::monotonicMilliseconds();
  if (h->busySeen == 0 || heldSinceMs < 0) {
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
  int64_t budget = static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    int64_t start = clk::monotonicMilliseconds();
    busyTest(header);
    if (header->requestPending == 0) clk::sleepMillisecondsUntilSignal(kIpcPollSleepMs, &pollSleepMask);
    if (RequestDispatcher(header) == 1) return 1;
    if (stopRequested != nullptr && stopRequested()) return 0;
    int64_t elapsed = clk::monotonicMilliseconds() - start;
    if (elapsed >= budget) return 0;
    budget -= elapsed;
  }
}

int IpcReceiveRequest(IpcSharedHeader* header, IpcRequestRecord* record, size_t size) {
  IpcMessage message;
  ssize_t got;
  do {
    got = msgrcv(static_cast<int>(header->requestQueue), &message, sizeof(IpcRequestRecord), 0,
                 IPC_NOWAIT | MSG_NOERROR);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == ENOMSG ? 3 : 1;
  // A short message still yields a whole record: the rest reads as zero.
  std::memset(reinterpret_cast<uint8_t*>(&message.record) + got, 0, sizeof(IpcRequestRecord) - got);
  std::memcpy(record, &message.record, size < sizeof(IpcRequestRecord) ? size : sizeof(IpcRequestRecord));
  header->busySeen = 0;
  heldSinceMs = -1;
  return 0;
}

int IpcSendReply(IpcSharedHeader* header, const IpcRequestRecord* record, size_t size) {
  if (record->replyQueue == -1) return 1;
  // A reply sent into the request queue would come back as a request, and
  // its reply again, for ever.
  if (record->replyQueue == static_cast<int32_t>(header->requestQueue)) return 1;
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
  IpcSemRelease(static_cast<int>(header->requestSem));
  return 0;
}

int IpcSignalClients(IpcSharedHeader* header) {
  if (header == nullptr) return 0;
  int sem = static_cast<int>(header->clientTableSem);
  if (IpcSemLockWithin(sem, kIpcTableLockTimeoutMs) != 0) return 0;
  for (IpcClientSlot& slot : header->clients) {
    if (slot.pid != 0 && kill(static_cast<pid_t>(slot.pid), SIGUSR1) != 0) slot.pid = 0;
  }
  IpcSemUnlockOwn(sem);
  return 0;
}
