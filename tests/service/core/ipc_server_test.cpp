#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "clock.h"
#include "dispatcher.h"
#include "ipc_client.h"
#include "ipc_server.h"
#include "private_root.h"

namespace {

class IpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(IpcCreate(&header), 0); }
  void TearDown() override {
    if (header != nullptr) IpcDestroy(header);
    for (int q : queues_) msgctl(q, IPC_RMID, nullptr);
  }
  int requestSem() const { return static_cast<int>(header->requestSem); }
  // A reply queue as the client library makes one: owner and group.
  int clientQueue() {
    const int q = msgget(IPC_PRIVATE, IPC_CREAT | kIpcObjectMode);
    if (q >= 0) queues_.push_back(q);
    return q;
  }
  int semValue() const { return semctl(requestSem(), 0, GETVAL); }
  void queueRequest(uint32_t code, int32_t replyQueue) {
    IpcMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = 1;
    m.record.code = code;
    m.record.accessLevel = 3;
    m.record.sequence = 5;
    m.record.replyQueue = replyQueue;
    ASSERT_EQ(msgsnd(static_cast<int>(header->requestQueue), &m, sizeof m.record, 0), 0);
  }

  testsupport::PrivateRoot root;
  IpcSharedHeader* header = nullptr;
  std::vector<int> queues_;
};

TEST_F(IpcServerTest, CreatesTheObjectsAndTheRendezvousFile) {
  std::string file = root.readFile("/etc/TORVN.SHM");
  ASSERT_EQ(file.size(), 8u);
  uint32_t words[2];
  std::memcpy(words, file.data(), 8);
  EXPECT_EQ(words[0], 55u);
  EXPECT_EQ(words[1], +header->shmId);
  struct stat st{};
  ASSERT_EQ(stat(root.path("/etc/TORVN.SHM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  shmid_ds shm{};
  ASSERT_EQ(shmctl(static_cast<int>(header->shmId), IPC_STAT, &shm), 0);
  EXPECT_EQ(shm.shm_segsz, 1205u);
  EXPECT_EQ(shm.shm_perm.mode & 0777, 0660u);
  msqid_ds q{};
  ASSERT_EQ(msgctl(static_cast<int>(header->requestQueue), IPC_STAT, &q), 0);
  EXPECT_EQ(q.msg_perm.mode & 0777, 0660u);
  for (uint32_t sem : {header->requestSem, header->clientTableSem}) {
    semid_ds s{};
    ASSERT_EQ(semctl(static_cast<int>(sem), 0, IPC_STAT, &s), 0);
    EXPECT_EQ(s.sem_perm.mode & 0777, 0660u);
    EXPECT_EQ(semctl(static_cast<int>(sem), 0, GETVAL), 1);
  }
  EXPECT_EQ(+header->recordSize, 1936u);
  EXPECT_EQ(+header->serverPid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(+header->connected, 0u);
  EXPECT_EQ(IpcServerHeader(), header);

  int shmId = static_cast<int>(header->shmId);
  int queue = static_cast<int>(header->requestQueue);
  IpcDestroy(header);
  header = nullptr;
  EXPECT_NE(shmctl(shmId, IPC_STAT, &shm), 0);
  EXPECT_NE(msgctl(queue, IPC_STAT, &q), 0);
  EXPECT_TRUE(root.exists("/etc/TORVN.SHM"));  // left, naming a removed segment
}

TEST_F(IpcServerTest, RestartReplacesTheRendezvousFile) {
  uint32_t first = header->shmId;
  IpcSharedHeader* second = nullptr;
  ASSERT_EQ(IpcCreate(&second), 0);
  std::string file = root.readFile("/etc/TORVN.SHM");
  uint32_t words[2];
  std::memcpy(words, file.data(), 8);
  EXPECT_EQ(words[1], +second->shmId);
  EXPECT_NE(words[1], first);
  IpcDestroy(second);
}

TEST_F(IpcServerTest, EmptyQueueUsesUpTheSlice) {
  clk::FakeClockGuard fake;
  int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(IpcServeRequests(header, 1), 0);
  int64_t used = clk::monotonicMilliseconds() - start;
  EXPECT_GE(used, 1000);
  EXPECT_LE(used, 1002);
}

TEST_F(IpcServerTest, HeldSemaphoreIsFreedOneSecondAfterItWasFirstSeen) {
  clk::FakeClockGuard fake;
  ASSERT_EQ(IpcSemTryLock(requestSem()), 0);
  // Several short slices: the bound counts from the first sighting, not
  // from the start of the current pass.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(IpcServeRequests(header, 0), 0);
    clk::sleepMilliseconds(300);
    EXPECT_EQ(semValue(), 0) << "slice " << i;
  }
  clk::sleepMilliseconds(150);
  EXPECT_EQ(IpcServeRequests(header, 0), 0);
  EXPECT_EQ(semValue(), 1);
  EXPECT_EQ(+header->busySeen, 0u);
}

TEST_F(IpcServerTest, ReplyGoesToTheNamedQueueAndFreesTheSemaphore) {
  clk::FakeClockGuard fake;
  int replies = clientQueue();
  ASSERT_GE(replies, 0);
  ASSERT_EQ(IpcSemLock(requestSem()), 0);
  header->requestPending = 1;
  queueRequest(REQ_CONNECT, replies);
  EXPECT_EQ(IpcServeRequests(header, 0), 0);
  IpcMessage m;
  ASSERT_EQ(msgrcv(replies, &m, sizeof m.record, 0, IPC_NOWAIT), static_cast<ssize_t>(sizeof m.record));
  EXPECT_EQ(m.type, 1);
  EXPECT_EQ(m.record.code, 0x1000au);
  EXPECT_EQ(m.record.status, 0u);
  EXPECT_EQ(m.record.sequence, 5u);
  EXPECT_EQ(+header->requestPending, 0u);
  EXPECT_EQ(semValue(), 1);
}

TEST_F(IpcServerTest, NoReplyWantedKeepsPendingAndSemaphore) {
  clk::FakeClockGuard fake;
  ASSERT_EQ(IpcSemLock(requestSem()), 0);
  header->requestPending = 1;
  queueRequest(REQ_CONNECT, -1);
  IpcRequestRecord r;
  ASSERT_EQ(IpcReceiveRequest(header, &r, sizeof r), 0);
  EXPECT_EQ(IpcReceiveRequest(header, &r, sizeof r), 3);
  EXPECT_EQ(IpcSendReply(header, &r, sizeof r), 1);
  EXPECT_EQ(+header->requestPending, 1u);
  EXPECT_EQ(semValue(), 0);
}

TEST_F(IpcServerTest, FullReplyQueueDropsTheReplyWithinItsBound) {
  clk::FakeClockGuard fake;
  int replies = clientQueue();
  ASSERT_GE(replies, 0);
  // Fill the client's queue the way a client that never reads would.
  IpcMessage filler;
  std::memset(&filler, 0, sizeof filler);
  filler.type = 1;
  while (msgsnd(replies, &filler, sizeof filler.record, IPC_NOWAIT) == 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(IpcSemLock(requestSem()), 0);
  header->requestPending = 1;
  queueRequest(REQ_CONNECT, replies);
  IpcRequestRecord r;
  ASSERT_EQ(IpcReceiveRequest(header, &r, sizeof r), 0);
  const int64_t start = clk::monotonicMilliseconds();
  EXPECT_EQ(IpcSendReply(header, &r, sizeof r), 1);
  const int64_t waited = clk::monotonicMilliseconds() - start;
  EXPECT_GE(waited, kIpcReplySendTimeoutMs);
  EXPECT_LE(waited, kIpcReplySendTimeoutMs + kIpcReplyRetryMs);
  // Nothing was freed: the forced free takes care of the semaphore.
  EXPECT_EQ(+header->requestPending, 1u);
  EXPECT_EQ(semValue(), 0);
}

// A client's first request binds its reply queue to it; every later reply
// of that process goes only there until a connect binds another one or a
// disconnect lets it go. A queue is bound only when the whole IPC group may
// write it, as the client library makes it.
TEST_F(IpcServerTest, RepliesGoOnlyIntoTheQueueBoundToTheSender) {
  constexpr uint32_t kAnyRequest = 3;  // not served: answered with its status
  const int a = clientQueue();
  const int b = clientQueue();
  const int own = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  queues_.push_back(own);
  // Made and owned by another group (the kernel lets the group of either
  // write); only root can make one here.
  int otherGroup = -1;
  const gid_t group = getegid();
  if (geteuid() == 0 && setegid(group + 1) == 0) {
    otherGroup = clientQueue();
    EXPECT_EQ(setegid(group), 0);
  }
  msqid_ds ds{};
  auto answered = [&](uint32_t code, int queue) {
    queueRequest(code, queue);
    EXPECT_EQ(RequestDispatcher(header), 0);
    IpcMessage m;
    return msgrcv(queue, &m, sizeof m.record, 0, IPC_NOWAIT) >= 0;
  };
  struct Step {
    const char* what;
    uint32_t code;
    int queue;
    bool answered;
  } steps[] = {
      {"a queue the group cannot write", kAnyRequest, own, false},
      {"a queue of another group", kAnyRequest, otherGroup, false},
      {"the first request binds its queue", kAnyRequest, a, true},
      {"another queue", kAnyRequest, b, false},
      {"a connect binds another queue", REQ_CONNECT, b, true},
      {"the queue bound before", kAnyRequest, a, false},
      {"the disconnect", REQ_DISCONNECT, b, true},
      {"after it, a first request again", kAnyRequest, a, true},
  };
  for (const Step& step : steps) {
    if (step.queue < 0) continue;
    EXPECT_EQ(answered(step.code, step.queue), step.answered) << step.what;
  }
  // A bound queue whose mode changed is checked afresh.
  ASSERT_EQ(msgctl(a, IPC_STAT, &ds), 0);
  ds.msg_perm.mode = 0600;
  ASSERT_EQ(msgctl(a, IPC_SET, &ds), 0);
  EXPECT_FALSE(answered(kAnyRequest, a));
}

// Only the protocol's message type is a request: a message of another
// type is dropped unanswered, and the queue is free again.
TEST_F(IpcServerTest, AMessageOfAnotherTypeIsNoRequest) {
  const int replies = clientQueue();
  IpcMessage m;
  std::memset(&m, 0, sizeof m);
  m.type = 2;
  m.record.code = REQ_CONNECT;
  m.record.replyQueue = replies;
  ASSERT_EQ(msgsnd(static_cast<int>(header->requestQueue), &m, sizeof m.record, 0), 0);
  IpcRequestRecord r;
  EXPECT_EQ(IpcReceiveRequest(header, &r, sizeof r), 3);
  msqid_ds ds{};
  ASSERT_EQ(msgctl(static_cast<int>(header->requestQueue), IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_qnum, 0u);
  EXPECT_LT(msgrcv(replies, &m, sizeof m.record, 0, IPC_NOWAIT), 0);
}

TEST_F(IpcServerTest, ReplyIntoTheRequestQueueIsDropped) {
  clk::FakeClockGuard fake;
  queueRequest(REQ_CONNECT, static_cast<int32_t>(header->requestQueue));
  EXPECT_EQ(IpcServeRequests(header, 0), 0);
  IpcRequestRecord r;
  EXPECT_EQ(IpcReceiveRequest(header, &r, sizeof r), 3);
}

TEST_F(IpcServerTest, VanishedClientsAreDroppedFromTheTable) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  header->clients[3].pid = static_cast<uint32_t>(child);  // gone now
  header->clients[7].pid = static_cast<uint32_t>(getpid());
  EXPECT_EQ(IpcSignalClients(header), 0);
  EXPECT_EQ(+header->clients[3].pid, 0u);
  EXPECT_EQ(+header->clients[7].pid, static_cast<uint32_t>(getpid()));
  header->clients[7].pid = 0;
}

TEST(IpcServerSetUp, UnwritableRendezvousLocationFails) {
  testsupport::PrivateRoot root;
  std::string etc = root.path("/etc");
  ASSERT_EQ(rmdir(etc.c_str()), 0);
  root.writeFile("/etc", "not a folder");
  IpcSharedHeader* header = reinterpret_cast<IpcSharedHeader*>(1);
  EXPECT_EQ(IpcCreate(&header), 1);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(IpcServerHeader(), nullptr);
}

// A rendezvous file that names live objects while the recorded process id
// now belongs to an unrelated process: the connect fails within its bound
// and that process is never signalled.
TEST(IpcClientConnect, StaleProcessIdFailsWithinTheBound) {
  testsupport::PrivateRoot root;
  pid_t bystander = fork();
  if (bystander == 0) {
    signal(SIGUSR1, SIG_DFL);
    for (;;) pause();
  }
  ASSERT_GT(bystander, 0);
  IpcSharedHeader* header = nullptr;
  ASSERT_EQ(IpcCreate(&header), 0);
  header->serverPid = static_cast<uint32_t>(bystander);
  int64_t start = clk::monotonicMilliseconds();
  uint16_t major = 0, minor = 0;
  EXPECT_EQ(IpcClientConnect(&major, &minor), kStatusTransport);
  int64_t took = clk::monotonicMilliseconds() - start;
  EXPECT_LE(took, kIpcConnectTimeoutMs + 1000);
  EXPECT_EQ(major, 5);
  int status = 0;
  EXPECT_EQ(waitpid(bystander, &status, WNOHANG), 0) << "the bystander was signalled";
  EXPECT_EQ(semctl(static_cast<int>(header->requestSem), 0, GETVAL), 1);
  kill(bystander, SIGKILL);
  waitpid(bystander, nullptr, 0);
  IpcDestroy(header);
}

// A service that ends while a client waits for its reply: the wait ends
// within a fraction of a second, not at the reply's time-out, even while
// the service is still a zombie of its parent.
TEST(IpcClientTransact, AServiceThatEndsMidRequestEndsTheWait) {
  testsupport::PrivateRoot root;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t service = fork();
  ASSERT_GE(service, 0);
  if (service == 0) {
    close(ready[0]);
    IpcSharedHeader* h = nullptr;
    if (IpcCreate(&h) != 0) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    IpcRequestRecord r;
    for (int served = 0; served < 2;) {
      if (IpcReceiveRequest(h, &r, sizeof r) != 0) {
        clk::sleepMilliseconds(1);
        continue;
      }
      if (++served == 1) {  // the connect is answered, the next request is not
        r.status = 0;
        r.code |= kIpcReplyCodeBit;
        IpcSendReply(h, &r, sizeof r);
      }
    }
    clk::sleepMilliseconds(200);
    IpcDestroy(h);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(IpcClientConnect(nullptr, nullptr), kStatusSuccess);
  const int64_t start = clk::monotonicMilliseconds();
  IpcRequestRecord r;
  IpcClientPrepareRecord(&r, 0, REQ_GET_TIME_STAMP);
  EXPECT_EQ(IpcClientTransact(&r, sizeof r), kStatusTransport);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 2000);
  EXPECT_EQ(waitpid(service, nullptr, 0), service);
  IpcClientDisconnect();
}

TEST(IpcClientConnect, NoServiceFailsAtOnceTable) {
  testsupport::PrivateRoot root;
  struct Case {
    const char* name;
    std::string file;
  };
  uint32_t wrongMark[2] = {54, 0};
  uint32_t removed[2] = {55, 0};
  int gone = shmget(IPC_PRIVATE, 1205, IPC_CREAT | 0600);
  ASSERT_GE(gone, 0);
  shmctl(gone, IPC_RMID, nullptr);
  removed[1] = static_cast<uint32_t>(gone);
  const Case cases[] = {
      {"no file", ""},
      {"short file", std::string("\x37\0\0", 3)},
      {"wrong mark", std::string(reinterpret_cast<char*>(wrongMark), 8)},
      {"removed segment", std::string(reinterpret_cast<char*>(removed), 8)},
  };
  for (const Case& c : cases) {
    unlink(root.path("/etc/TORVN.SHM").c_str());
    if (!c.file.empty()) root.writeFile("/etc/TORVN.SHM", c.file);
    int64_t start = clk::monotonicMilliseconds();
    EXPECT_EQ(IpcClientConnect(nullptr, nullptr), kStatusTransport) << c.name;
    EXPECT_LT(clk::monotonicMilliseconds() - start, 500) << c.name;
    EXPECT_FALSE(IpcClientConnected());
  }
  uint32_t stamp = 0;
  EXPECT_EQ(IpcGetTimeStamp(3, &stamp), kStatusTransport);
  EXPECT_EQ(IpcClientDisconnect(), kStatusTransport);
  EXPECT_EQ(IpcClientRegisterEvents(3, true, nullptr, nullptr), kStatusNoClientSlot);
}

}  // namespace
