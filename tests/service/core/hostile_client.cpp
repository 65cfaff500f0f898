// A hostile member of the service's IPC group: it writes into the shared
// segment and queues requests as no client library would. Driven by the
// process tests, usually as a user of its own.
//   hostile_client SHMID plant PID...        pids into free client slots
//   hostile_client SHMID poke OFFSET VALUE   a word of the header
//   hostile_client SHMID request QUEUE|own   a connect whose reply goes to
//                                            QUEUE or a queue of its own;
//                                            prints "reply" or "no reply"
//   hostile_client SHMID pending             leaves the pending flag set
//   hostile_client SHMID connect             a connect through the client
//                                            library, as a member of the
//                                            group would; prints "connected"
//                                            or "refused"
//   hostile_client SHMID client ROUNDS MS    ROUNDS connects as a client does
//                                            (semaphore, pending flag, wake-
//                                            up), each waiting MS for its
//                                            reply; prints "replies N"
//   hostile_client SHMID steal ROUNDS QUEUE  takes clients' requests out from
//                                            behind forged ones naming QUEUE;
//                                            prints "ready" once it holds the
//                                            semaphore, then "stolen N"
//   hostile_client SHMID victims             objects of its user that look
//                                            like a dead instance's: prints
//                                            "QUEUE SEM SEM SEGMENT"
//   hostile_client SHMID rendezvous ID       points the rendezvous file at ID
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "clock.h"
#include "ipc_client.h"
#include "ipc_records.h"
#include "system_paths.h"

namespace {

constexpr int64_t kReplyWaitMs = 1500;
// Longest wait for a client to queue up behind the held semaphore, and for
// a forged request to leave the queue (ms).
constexpr int64_t kClientWaitMs = 3000;
constexpr int64_t kLeaveWaitMs = 500;

int request(IpcSharedHeader* h, const char* target) {
  const bool own = std::strcmp(target, "own") == 0;
  // Its own queue is made as the client library makes one: for owner and group.
  const int queue = own ? msgget(IPC_PRIVATE, IPC_CREAT | 0660) : std::atoi(target);
  if (queue < 0) return 2;
  IpcMessage m;
  std::memset(&m, 0, sizeof m);
  m.type = 1;
  m.record.code = REQ_CONNECT;
  m.record.sequence = 7;
  m.record.replyQueue = queue;
  sembuf lock{0, -1, SEM_UNDO};
  semop(static_cast<int>(h->requestSem), &lock, 1);
  h->requestPending = 1;
  if (msgsnd(static_cast<int>(h->requestQueue), &m, sizeof m.record, 0) != 0) return 2;
  bool replied = false;
  const int64_t deadline = clk::monotonicMilliseconds() + kReplyWaitMs;
  while (own && !replied && clk::monotonicMilliseconds() < deadline) {
    replied = msgrcv(queue, &m, sizeof m.record, 0, IPC_NOWAIT) >= 0;
    if (!replied) clk::sleepMilliseconds(5);
  }
  if (!own) clk::sleepMilliseconds(kReplyWaitMs);
  std::printf(replied ? "reply\n" : "no reply\n");
  if (own) msgctl(queue, IPC_RMID, nullptr);
  return 0;
}

IpcMessage connectMessage(int replyQueue, long type) {
  IpcMessage m;
  std::memset(&m, 0, sizeof m);
  m.type = type;
  m.record.code = REQ_CONNECT;
  m.record.sequence = 7;
  m.record.payloadSize = kIpcPayloadSize;
  m.record.status = 1;
  m.record.replyQueue = replyQueue;
  return m;
}

bool waitFor(int64_t ms, const std::function<bool()>& done) {
  const int64_t deadline = clk::monotonicMilliseconds() + ms;
  while (!done()) {
    if (clk::monotonicMilliseconds() >= deadline) return false;
    clk::sleepMilliseconds(1);
  }
  return true;
}

// Requests as the client library sends them, into a queue of its own;
// when no reply comes it gives the semaphore back, as the library does.
int client(IpcSharedHeader* h, int rounds, int64_t waitMs) {
  const int own = msgget(IPC_PRIVATE, IPC_CREAT | kIpcObjectMode);
  const int sem = static_cast<int>(h->requestSem);
  int replies = 0;
  for (int i = 0; i < rounds && own >= 0; ++i) {
    sembuf lock{0, -1, SEM_UNDO};
    timespec bound{kClientWaitMs / 1000, 0};
    if (semtimedop(sem, &lock, 1, &bound) != 0) break;
    h->requestPending = 1;
    IpcMessage m = connectMessage(own, kIpcMessageType);
    if (msgsnd(static_cast<int>(h->requestQueue), &m, sizeof m.record, 0) != 0) break;
    kill(static_cast<pid_t>(h->serverPid), SIGUSR1);
    if (waitFor(waitMs, [&] { return msgrcv(own, &m, sizeof m.record, 0, IPC_NOWAIT) >= 0; })) {
      ++replies;
    } else {
      semctl(sem, 0, SETVAL, 1);
    }
  }
  std::printf("replies %d\n", replies);
  if (own >= 0) msgctl(own, IPC_RMID, nullptr);
  return 0;
}

// Each round: hold the request semaphore until a client waits for it, let
// it go and at once queue a forged request of another type naming the
// victim's queue, while a thread blocked in a receive of the protocol's
// type takes the client's request the moment it is sent. The queue then
// holds the forgery alone, its last sender the client. Once the forgery has
// left the queue the client's request is put back.
int steal(IpcSharedHeader* h, int rounds, int victim) {
  const int queue = static_cast<int>(h->requestQueue);
  const int sem = static_cast<int>(h->requestSem);
  int stolen = 0;
  for (int i = 0; i < rounds; ++i) {
    IpcMessage taken;
    std::atomic<bool> got{false};
    std::thread thief([&] { got = msgrcv(queue, &taken, sizeof taken.record, kIpcMessageType, 0) >= 0; });
    sembuf lock{0, -1, SEM_UNDO};
    semop(sem, &lock, 1);
    if (i == 0) {
      std::printf("ready\n");  // the client may come now
      std::fflush(stdout);
    }
    if (!waitFor(kClientWaitMs, [&] { return semctl(sem, 0, GETNCNT) >= 1; })) {
      std::printf("stolen %d\n", stolen);
      std::fflush(stdout);
      _exit(0);  // no client came: the thief stays blocked
    }
    IpcMessage forged = connectMessage(victim, kIpcMessageType + 1);
    sembuf unlock{0, 1, SEM_UNDO};
    semop(sem, &unlock, 1);
    msgsnd(queue, &forged, sizeof forged.record, IPC_NOWAIT);
    thief.join();
    if (!got) continue;
    ++stolen;
    waitFor(kLeaveWaitMs, [&] {
      msqid_ds ds{};
      return msgctl(queue, IPC_STAT, &ds) == 0 && ds.msg_qnum == 0;
    });
    msgsnd(queue, &taken, sizeof taken.record, IPC_NOWAIT);
  }
  std::printf("stolen %d\n", stolen);
  return 0;
}

// A queue, two semaphores and a segment of this user, made and left at
// once, as a dead instance's objects look; the segment reads as that
// instance's header naming the others.
int victims() {
  const int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  const int sems[2] = {semget(IPC_PRIVATE, 1, IPC_CREAT | 0600), semget(IPC_PRIVATE, 1, IPC_CREAT | 0600)};
  for (int sem : sems) semctl(sem, 0, SETVAL, 1);
  const int shm = shmget(IPC_PRIVATE, sizeof(IpcSharedHeader), IPC_CREAT | 0600);
  auto* fake = static_cast<IpcSharedHeader*>(shmat(shm, nullptr, 0));
  if (queue < 0 || sems[0] < 0 || sems[1] < 0 || fake == reinterpret_cast<IpcSharedHeader*>(-1)) return 2;
  std::memset(fake, 0, sizeof *fake);
  fake->requestQueue = static_cast<uint32_t>(queue);
  fake->requestSem = static_cast<uint32_t>(sems[0]);
  fake->clientTableSem = static_cast<uint32_t>(sems[1]);
  fake->shmId = static_cast<uint32_t>(shm);
  fake->recordSize = kIpcRecordSize;
  shmdt(fake);
  std::printf("%d %d %d %d\n", queue, sems[0], sems[1], shm);
  return 0;
}

// The rendezvous file is the group's to write: it can name any segment.
int pointRendezvousAt(uint32_t shm) {
  const std::string path = syspath::resolve(kIpcRendezvousPath);
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  const uint32_t words[2] = {kIpcRendezvousMark, shm};
  const bool ok = fd >= 0 && write(fd, words, sizeof words) == static_cast<ssize_t>(sizeof words);
  if (fd >= 0) close(fd);
  return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto* h = static_cast<IpcSharedHeader*>(shmat(std::atoi(argv[1]), nullptr, 0));
  if (h == reinterpret_cast<IpcSharedHeader*>(-1)) {
    std::perror("shmat");
    return 2;
  }
  const std::string command = argv[2];
  if (command == "plant") {
    int slot = 0;
    for (int i = 3; i < argc; ++i) {
      while (slot < kIpcClientSlots && h->clients[slot].pid != 0) ++slot;
      if (slot == kIpcClientSlots) return 2;
      h->clients[slot].pid = static_cast<uint32_t>(std::strtoll(argv[i], nullptr, 0));
    }
    return 0;
  }
  if (command == "poke" && argc == 5) {
    const uint32_t value = static_cast<uint32_t>(std::strtoll(argv[4], nullptr, 0));
    std::memcpy(reinterpret_cast<uint8_t*>(h) + std::atoi(argv[3]), &value, 4);
    return 0;
  }
  if (command == "request" && argc == 4) return request(h, argv[3]);
  if (command == "connect") {
    shmdt(h);
    const bool connected = IpcClientConnect(nullptr, nullptr) == kStatusSuccess;
    std::printf(connected ? "connected\n" : "refused\n");
    if (connected) IpcClientDisconnect();
    return 0;
  }
  if (command == "pending") {
    h->requestPending = 1;
    return 0;
  }
  if (command == "client" && argc == 5) return client(h, std::atoi(argv[3]), std::atoll(argv[4]));
  if (command == "steal" && argc == 5) return steal(h, std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "victims") return victims();
  if (command == "rendezvous" && argc == 4) return pointRendezvousAt(static_cast<uint32_t>(std::atoll(argv[3])));
  return 2;
}
