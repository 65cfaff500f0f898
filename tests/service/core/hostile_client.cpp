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
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock.h"
#include "ipc_client.h"
#include "ipc_records.h"

namespace {

constexpr int64_t kReplyWaitMs = 1500;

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
  return 2;
}
