// The engine-process transport: transfer buffers and id lists, the trusted
// file search, the lock files, and command exchanges with a real qvreng
// that answers late, wrongly, too much or not at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine_process.h"
#include "qvr_commands.h"
#include "qvr_connection.h"
#include "qvr_engine_io.h"

namespace {

using testsupport::EngineProcess;
using testsupport::PrivateRoot;

// A second, unprivileged user for the cases whose fault needs one.
constexpr uid_t kOtherUser = 4321;

// Runs body as kOtherUser in a child process and gives back what it
// returned (an IPC id), -1 when the child could not become that user.
int asOtherUser(const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int result = -1;
    if (setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
        setresuid(kOtherUser, kOtherUser, kOtherUser) == 0) {
      result = body();
    }
    if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  int result = -1;
  if (child < 0 || read(fds[0], &result, sizeof result) != sizeof result) result = -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return result;
}

#define NEEDS_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs root"

// ---- Buffers and lists ---------------------------------------------------------

TEST(QvrTransferBuffer, SizesAndBoundedCopies) {
  EXPECT_EQ(QvrTransferBuffer::Create(0), nullptr);
  EXPECT_EQ(QvrTransferBuffer::StorageBytes(1), 32u);
  EXPECT_EQ(QvrTransferBuffer::StorageBytes(1024), 1056u);

  QvrTransferBuffer* b = QvrTransferBuffer::Create(6);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->Put(uint32_t{0x11223344}));
  EXPECT_FALSE(b->Put(uint32_t{0x55667788}));  // only 2 bytes fit
  EXPECT_EQ(b->writeIndex(), 6u);
  EXPECT_TRUE(b->Write("", 0));  // a full buffer takes only nothing
  uint32_t word = 0;
  EXPECT_TRUE(b->Get(word));
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_FALSE(b->Get(word));  // 2 left
  EXPECT_TRUE(b->Read(nullptr, 0));
  EXPECT_EQ(b->SetWriteIndex(100), 6u);
  // A write index past the size (as a peer might claim) reads no further.
  b->header().writeIndex = 1000;
  b->Rewind();
  EXPECT_TRUE(b->Skip(6));
  EXPECT_FALSE(b->Skip(1));
  QvrTransferBuffer::Destroy(b);
  QvrTransferBuffer::Destroy(nullptr);
}

TEST(QvrIdList, LoadsWholeIdsAndKeepsItsCursor) {
  QvrTransferBuffer* b = QvrTransferBuffer::Create(64);
  for (uint32_t tag : {0x1001u, 0x1002u, 0x1003u}) {
    b->Put(tag);
    b->Put(uint16_t{7});
  }
  QvrIdList list;
  list.Init(2);
  EXPECT_EQ(list.EntryAt(-1), nullptr);
  struct {
    uint32_t bytes;
    uint16_t ids;
  } cases[] = {{18, 3}, {17, 2}, {5, 0}};
  for (const auto& c : cases) {
    b->SetWriteIndex(c.bytes);
    ASSERT_EQ(list.LoadFromBuffer(b), 0u);
    EXPECT_EQ(list.count(), c.ids) << c.bytes << " bytes";
  }
  b->SetWriteIndex(18);
  list.LoadFromBuffer(b);
  EXPECT_EQ(list.currentTag(), 0x1001u);
  EXPECT_EQ(list.Next()->tag, 0x1002u);
  EXPECT_EQ(list.Next()->tag, 0x1003u);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.cursor(), 2);
  EXPECT_EQ(list.Prev()->tag, 0x1002u);
  list.RemoveAt(0);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.currentTag(), 0x1002u);
  EXPECT_EQ(list.Append(QvrEngineId{0x2000, 1}), 0u);
  EXPECT_EQ(list.EntryAt(2)->tag, 0x2000u);
  EXPECT_EQ(list.EntryAt(3), nullptr);
  EXPECT_EQ(list.LoadFromBuffer(nullptr), kQvrNoMemory);
  QvrTransferBuffer::Destroy(b);
}

TEST(QvrSharedSegment, AreasFollowTheBufferSizes) {
  PrivateRoot root;
  ASSERT_NE(QvrAllocSharedSegment(1024, 1024), nullptr);
  QvrConnectionState s = QvrConnectionSnapshot();
  EXPECT_EQ(s.replyOffset, 1041u);
  shmid_ds info {};
  ASSERT_EQ(shmctl(s.segment, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, 2082u);
  EXPECT_EQ(info.shm_perm.mode & 0777, 0660u);
  QvrReleaseSharedSegment();
  EXPECT_EQ(QvrConnectionSnapshot().segment, -1);
  EXPECT_NE(shmctl(s.segment, IPC_STAT, &info), 0);
}

// ---- Finding the engine ------------------------------------------------------------

void writeProgram(const std::string& path, mode_t mode) {
  testsupport::makeDirs(path.substr(0, path.rfind('/')));
  std::ofstream(path) << "#!/bin/sh\n";
  chmod(path.c_str(), mode);
}

TEST(QvrFindFile, OnlyTrustedFilesOnTheTrustedPath) {
  PrivateRoot root;
  std::string open = root.path("/open"), good = root.path("/good"), inst = root.path("/usr/qvr");
  writeProgram(open + "/qvreng", 0777);   // writable by anyone: skipped
  writeProgram(good + "/qvreng", 0755);
  writeProgram(good + "/qvrelog.ini", 0644);
  setenv("QVRPATH", (".:relative:" + open + ":" + good).c_str(), 1);
  EXPECT_EQ(QvrFindFile("qvreng", kQvrFindExecute), good + "/qvreng");
  EXPECT_EQ(QvrEventLogIniPath(), good + "/qvrelog.ini");
  EXPECT_EQ(QvrFindFile("qvrelog.ini", kQvrFindExecute), "");  // not executable
  // The installation folder below the root comes before QVRPATH.
  writeProgram(inst + "/qvreng", 0700);
  EXPECT_EQ(QvrFindFile("qvreng", kQvrFindExecute), inst + "/qvreng");
  // A name with folders is tried as it stands below each folder first.
  writeProgram(good + "/sub/qvreng", 0755);
  EXPECT_EQ(QvrFindFile("sub/qvreng", kQvrFindExecute), good + "/sub/qvreng");
  // Never the working folder: "." and relative entries are not searched.
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(open);
  chmod((open + "/qvreng").c_str(), 0755);
  unlink((inst + "/qvreng").c_str());
  unsetenv("QVRPATH");
  EXPECT_EQ(QvrFindFile("qvreng", kQvrFindExecute), "");
  EXPECT_FALSE(QvrEngineProgramPresent());
  std::filesystem::current_path(cwd);
}

// A program counts only when it and every folder on its path are root's
// or the service's and nobody else may write them, group included: a
// link, a program its group may write, one in a folder its group may
// write or in another user's folder are passed over; a root-owned sticky
// folder is safe, and links in the folder path are followed to the real
// folders, which must be safe themselves.
TEST(QvrFindFile, AProgramCountsOnlyOnASafePath) {
  PrivateRoot root;
  const std::string real = root.path("/real/qvreng");
  writeProgram(real, 0755);
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;  // makes the folder and what is in it
    bool counts;
    bool needsRoot;
  } cases[] = {
      {"a safe folder", [](const std::string& f) { writeProgram(f + "/qvreng", 0755); }, true, false},
      {"a link", [&](const std::string& f) { testsupport::makeDirs(f); symlink(real.c_str(), (f + "/qvreng").c_str()); },
       false, false},
      {"a program its group may write", [](const std::string& f) { writeProgram(f + "/qvreng", 0775); }, false, false},
      {"a folder its group may write",
       [](const std::string& f) {
         writeProgram(f + "/qvreng", 0755);
         chmod(f.c_str(), 0775);
       },
       false, false},
      {"another user's folder",
       [](const std::string& f) {
         writeProgram(f + "/qvreng", 0755);
         if (chown(f.c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE() << "chown";
       },
       false, true},
      {"a root-owned sticky folder",
       [](const std::string& f) {
         writeProgram(f + "/qvreng", 0755);
         chmod(f.c_str(), 01777);
       },
       true, true},
      {"a folder reached through a link",
       [&](const std::string& f) {
         writeProgram(root.path("/elsewhere/qvreng"), 0755);
         symlink(root.path("/elsewhere").c_str(), f.c_str());
       },
       true, false},
      {"a link to a folder its group may write",
       [&](const std::string& f) {
         writeProgram(root.path("/open-elsewhere/qvreng"), 0755);
         chmod(root.path("/open-elsewhere").c_str(), 0775);
         symlink(root.path("/open-elsewhere").c_str(), f.c_str());
       },
       false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    const std::string folder = root.path("/case" + std::to_string(n++));
    c.plant(folder);
    setenv("QVRPATH", folder.c_str(), 1);
    EXPECT_EQ(QvrFindFile("qvreng", kQvrFindExecute), c.counts ? folder + "/qvreng" : "") << c.what;
  }
  unsetenv("QVRPATH");
}

TEST(QvrLock, HolderStates) {
  PrivateRoot root;
  EXPECT_EQ(QvrLockHolderAlive("qvreng"), 0);  // no file
  struct {
    std::string content;
    int alive;
  } cases[] = {
      {"0\n", -1},                                   // no pid written yet
      {std::to_string(getpid()) + "\n", 1},           // a live process
      {"999999999\n", 0},                            // no such process
  };
  for (const auto& c : cases) {
    root.writeFile("/tmp/qvreng.LOCK", c.content);
    EXPECT_EQ(QvrLockHolderAlive("qvreng"), c.alive) << c.content;
  }
  // A stale lock is taken over; a live one of another process is not.
  EXPECT_EQ(QvrTakeLock("qvreng"), 0);
  EXPECT_EQ(root.readFile("/tmp/qvreng.LOCK"), std::to_string(getpid()) + "\n");
  EXPECT_EQ(QvrTakeLock("qvreng"), 0);  // already ours
  root.writeFile("/tmp/qvreng.LOCK", std::to_string(getppid()) + "\n");
  EXPECT_EQ(QvrTakeLock("qvreng"), 1);
  QvrRemoveLock("qvreng");
  EXPECT_FALSE(root.exists("/tmp/qvreng.LOCK"));
}

// A lock counts only when it is a regular file of root or the service's
// user: a FIFO in its place is no lock and never blocks the reader, and
// another user's file is no lock whatever pid it names.
TEST(QvrLock, OnlyATrustedFileIsALock) {
  PrivateRoot root;
  const std::string lock = root.path("/tmp/qvreng.LOCK");
  ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
  int64_t started = clk::monotonicMilliseconds();
  EXPECT_EQ(QvrLockHolderAlive("qvreng"), 0);
  EXPECT_LT(clk::monotonicMilliseconds() - started, 1000);
  unlink(lock.c_str());
  if (geteuid() != 0) return;
  root.writeFile("/tmp/qvreng.LOCK", std::to_string(getpid()) + "\n");
  ASSERT_EQ(chown(lock.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(QvrLockHolderAlive("qvreng"), 0) << "another user's file";
  EXPECT_EQ(QvrTakeLock("qvreng"), 0) << "it is replaced";
  struct stat st {};
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  QvrRemoveLock("qvreng");
}

// The service uses the engine's queue only when root or its own user made
// and owns it and others have no access to it: a queue another user made
// first, even one handed to root afterwards, and one anyone may use are
// neither pinged nor removed; a trusted one that no engine answers is
// removed for the next engine.
TEST(QvrEngineQueue, OnlyATrustedQueueIsUsed) {
  NEEDS_ROOT();
  const struct {
    const char* what;
    bool otherUser, handToRoot;
    int mode;
    bool used;
  } cases[] = {
      {"made by another user", true, false, 0660, false},
      {"made by another user, handed to root", true, true, 0660, false},
      {"open to anyone", false, false, 0666, false},
      {"root's own", false, false, 0660, true},
  };
  for (const auto& c : cases) {
    PrivateRoot root;
    QvrConnectionReset();
    const key_t key = QvrEngineQueueKey();
    auto make = [&] {
      int q = msgget(key, IPC_CREAT | IPC_EXCL | c.mode);
      msqid_ds d {};
      if (q >= 0 && c.handToRoot && msgctl(q, IPC_STAT, &d) == 0) {
        d.msg_perm.uid = 0;
        if (msgctl(q, IPC_SET, &d) != 0) return -1;
      }
      return q;
    };
    const int queue = c.otherUser ? asOtherUser(make) : make();
    ASSERT_GE(queue, 0) << c.what;
    EXPECT_EQ(QvrOpenEngineQueue(kQvrControlType, true, 1), -1) << c.what;
    msqid_ds d {};
    const bool exists = msgctl(queue, IPC_STAT, &d) == 0;
    EXPECT_EQ(exists, !c.used) << c.what;
    if (exists) {
      EXPECT_EQ(d.msg_qnum, 0u) << c.what << ": pinged";
      msgctl(queue, IPC_RMID, nullptr);
    }
  }
}

// A queue another user made first under the engine's key neither catches
// the service's messages nor keeps the engine from starting: the engine
// removes it and makes its own, which the service then uses.
TEST(QvrEngineQueue, AQueueMadeFirstByAnotherUserDoesNotBlockTheEngine) {
  NEEDS_ROOT();
  PrivateRoot root;
  EngineProcess engine(root);
  QvrConnectionReset();
  const key_t key = QvrEngineQueueKey();
  const int squatter = asOtherUser([key] { return msgget(key, IPC_CREAT | IPC_EXCL | 0622); });
  ASSERT_GE(squatter, 0);
  engine.scenario("engine stamp=1\n  controller ctl0\n");
  ASSERT_TRUE(engine.start());
  msqid_ds d {};
  EXPECT_NE(msgctl(squatter, IPC_STAT, &d), 0) << "the other user's queue is gone";
  const int queue = msgget(key, 0);
  ASSERT_GE(queue, 0);
  ASSERT_EQ(msgctl(queue, IPC_STAT, &d), 0);
  EXPECT_EQ(d.msg_perm.cuid, 0u);
  EXPECT_EQ(QvrEngineConnectRunning(), 0u);
  EXPECT_EQ(QvrConnectionSnapshot().queue, queue);
  msgctl(squatter, IPC_RMID, nullptr);
}

// ---- Exchanges with a running engine ----------------------------------------------------

constexpr const char kTwoControllers[] =
    "engine stamp=7\n"
    "  controller ctl0\n"
    "    disk 0:0:0\n"
    "  controller ctl1\n";

class EngineExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    QvrConnectionReset();
    engine_.scenario(kTwoControllers);
    ASSERT_TRUE(engine_.start());
    // The engine is found in its build folder through QVRPATH.
    std::string folder = QVRENG_PATH;
    setenv("QVRPATH", folder.substr(0, folder.rfind('/')).c_str(), 1);
    ASSERT_EQ(QvrEngineConnect(), 0u);
  }
  void TearDown() override {
    QvrSetCommandTimeoutSeconds(0);
    unsetenv("QVRPATH");
  }

  PrivateRoot root_;
  EngineProcess engine_{root_};
  QVR_EngineIO_C io_{1024, 1024};
};

TEST_F(EngineExchange, OpensAHandleAndListsControllers) {
  EXPECT_EQ(io_.OpenHandle(kQvrExpectedEngineId, 1, 0, true), 0u);
  EXPECT_EQ(io_.engineId(), 4u);
  EXPECT_NE(io_.handle(), 0u);
  EXPECT_EQ(io_.SendLoadIds(kQvrCmdListControllers, 0), 0u);
  EXPECT_EQ(io_.ids().count(), 2);
  // A request with no data still carries its header.
  io_.request();
  ASSERT_EQ(io_.Send(kQvrCmdStamp, 0), 0u);
  uint32_t stamp = 0;
  io_.reply().Get(stamp);
  EXPECT_EQ(qvrbytes::getBe32(&stamp), 7u);
  // Expecting another engine closes the handle again.
  EXPECT_EQ(io_.OpenHandle(9, 1, 0, true), kQvrNoMemory);
  EXPECT_EQ(io_.handle(), 0u);
  EXPECT_EQ(QvrEngineDisconnect(), 0u);
}

// Seeks a given-up engine until it answers again, within a bound.
bool answersAgainWithin(int64_t ms) {
  const int64_t deadline = clk::monotonicMilliseconds() + ms;
  while (!QvrEngineAnswersAgain()) {
    if (clk::monotonicMilliseconds() > deadline) return false;
    clk::sleepMilliseconds(10);
  }
  return true;
}

TEST_F(EngineExchange, BadRepliesAreBoundedAndNeverResent) {
  QvrSetCommandTimeoutSeconds(1);
  struct {
    const char* fault;
    uint32_t status;
  } cases[] = {
      {"fault command=192 kind=silent count=1", kQvrReplyTimedOut},
      {"fault command=192 kind=late delay=1500 count=1", kQvrReplyTimedOut},
      {"fault command=192 kind=mismatch count=1", 0},       // the wrong reply is dropped
      {"fault command=192 kind=oversize count=1", kQvrReceiveFailed},
      {"fault command=192 kind=status value=9 count=1", 9},
  };
  int sent = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(engine_.control(c.fault), "ok\n") << c.fault;
    int64_t started = clk::monotonicMilliseconds();
    EXPECT_EQ(io_.Send(kQvrCmdStamp, 0), c.status) << c.fault;
    EXPECT_LT(clk::monotonicMilliseconds() - started, 1900) << c.fault;
    ++sent;
    // An engine that let a command time out is given up: nothing is sent
    // to it, nothing waits for it, until it answers a ping again.
    if (c.status == kQvrReplyTimedOut) {
      EXPECT_TRUE(QvrEngineGivenUp()) << c.fault;
      started = clk::monotonicMilliseconds();
      EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), kQvrEngineGone) << c.fault;
      EXPECT_LT(clk::monotonicMilliseconds() - started, 100) << c.fault;
      EXPECT_TRUE(answersAgainWithin(5000)) << c.fault;
    }
    // The next exchange is clean, whatever is still on its way.
    EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), 0u) << c.fault;
    EXPECT_EQ(io_.reply().writeIndex(), 12u) << c.fault;
  }
  clk::sleepMilliseconds(700);  // the late reply has come and gone
  EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), 0u);
  EXPECT_EQ(engine_.received(kQvrCmdStamp), sent);
}

// The engine writes a reply only into a segment its sender made for the
// exchange, whatever segment a command message names: never into another
// user's, into root's when it is closed to the group or open to anyone, or
// into one another process made; it runs nothing for such a command.
TEST_F(EngineExchange, TheEngineWritesOnlyIntoTheSendersExchangeSegment) {
  constexpr uint32_t kCapacity = 16, kOffset = kCapacity + kQvrAreaOverhead;
  constexpr size_t kBytes = 2 * kOffset;
  auto layOut = [](int id) {
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return false;
    QvrTransferHeader area{0, kCapacity, 0, 0};
    std::memcpy(at, &area, sizeof area);
    std::memcpy(static_cast<uint8_t*>(at) + kOffset, &area, sizeof area);
    return shmdt(at) == 0;
  };
  auto make = [&](int mode) {
    int id = shmget(IPC_PRIVATE, kBytes, IPC_CREAT | mode);
    return id >= 0 && layOut(id) ? id : -1;
  };
  auto byAnotherProcess = [&] {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      int id = make(kQvrIpcMode);
      _exit(write(fds[1], &id, sizeof id) == sizeof id ? 0 : 1);
    }
    close(fds[1]);
    int id = -1;
    if (read(fds[0], &id, sizeof id) != sizeof id) id = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return id;
  };
  const struct {
    const char* what;
    std::function<int()> segment;
    bool written;
    bool needsRoot;
  } cases[] = {
      {"the sender's own", [&] { return make(kQvrIpcMode); }, true, false},
      {"another user's", [&] { return asOtherUser([&] { return make(kQvrIpcMode); }); }, false, true},
      {"root's, closed to the group", [&] { return make(0600); }, false, false},
      {"root's, open to anyone", [&] { return make(0666); }, false, false},
      {"made by another process", byAnotherProcess, false, false},
  };
  const int queue = QvrConnectionSnapshot().queue;
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    const int id = c.segment();
    ASSERT_GE(id, 0) << c.what;
    QvrEngineMessage message{};
    message.type = kQvrCommandType;
    message.word[qvrword::kCode] = kQvrCmdStamp;
    message.word[qvrword::kSegment] = static_cast<uint32_t>(id);
    message.word[qvrword::kReplyOffset] = kOffset;
    message.word[qvrword::kReplyType] = static_cast<uint32_t>(getpid());
    ASSERT_EQ(msgsnd(queue, &message, kQvrMessageBodyBytes, 0), 0);
    QvrEngineMessage answer{};
    ASSERT_GE(msgrcv(queue, &answer, kQvrMessageBodyBytes, getpid(), 0), 0) << c.what;
    EXPECT_EQ(answer.word[qvrword::kStatus], c.written ? 0u : 4u) << c.what;
    auto* at = static_cast<uint8_t*>(shmat(id, nullptr, 0));
    ASSERT_NE(at, reinterpret_cast<uint8_t*>(-1));
    QvrTransferHeader reply{};
    std::memcpy(&reply, at + kOffset, sizeof reply);
    EXPECT_EQ(reply.writeIndex, c.written ? 4u : 0u) << c.what;
    shmdt(at);
    shmctl(id, IPC_RMID, nullptr);
  }
}

TEST_F(EngineExchange, ADeadEngineIsRefusedBeforeSending) {
  engine_.stop(SIGKILL);
  EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), kQvrEngineGone);
}

// An engine that stops answering (a stopped process that still exists)
// costs one bounded wait: then commands and the farewell are refused at
// once, and the engine is taken back when it answers again.
TEST_F(EngineExchange, AStoppedEngineCostsOneBoundedWait) {
  ASSERT_EQ(kill(engine_.pid(), SIGSTOP), 0);
  int64_t started = clk::monotonicMilliseconds();
  EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), kQvrReplyTimedOut);
  const int64_t waited = clk::monotonicMilliseconds() - started;
  EXPECT_GE(waited, kQvrCommandWaitMs);
  // One wait, not two; the slack is for a busy machine.
  EXPECT_LT(waited, 2 * kQvrCommandWaitMs);
  started = clk::monotonicMilliseconds();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(io_.Send(kQvrCmdStamp, 0), kQvrEngineGone);
  EXPECT_FALSE(QvrEngineAnswersAgain());
  EXPECT_FALSE(QvrEngineAnswersAgain());
  // Refused at once: the ten sends together take less than one wait would.
  EXPECT_LT(clk::monotonicMilliseconds() - started, kQvrCommandWaitMs);
  ASSERT_EQ(kill(engine_.pid(), SIGCONT), 0);
  EXPECT_TRUE(answersAgainWithin(5000));
  EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), 0u);
  EXPECT_EQ(io_.reply().writeIndex(), 12u);
  // A farewell to a given-up engine does not wait for its answer.
  ASSERT_EQ(kill(engine_.pid(), SIGSTOP), 0);
  EXPECT_EQ(io_.Send(kQvrCmdStamp, 0), kQvrReplyTimedOut);
  started = clk::monotonicMilliseconds();
  EXPECT_EQ(QvrEngineDisconnect(), kQvrEngineGone);
  EXPECT_LT(clk::monotonicMilliseconds() - started, kQvrCommandWaitMs);
  kill(engine_.pid(), SIGCONT);
}

TEST(QvrEngineConnect, StartsTheEngineWhenNoneAnswers) {
  PrivateRoot root;
  EngineProcess engine(root);
  engine.scenario(kTwoControllers);
  QvrConnectionReset();
  EXPECT_EQ(QvrEngineConnect(), kQvrNotConnected);  // not found: nothing started
  QvrConnectionReset();  // the program is looked up once per process
  std::string folder = QVRENG_PATH;
  setenv("QVRPATH", folder.substr(0, folder.rfind('/')).c_str(), 1);
  ASSERT_EQ(QvrEngineConnect(), 0u);
  EXPECT_EQ(QvrLockHolderAlive("qvreng"), 1);
  pid_t pid = QvrConnectionSnapshot().enginepid;
  EXPECT_EQ(root.readFile("/tmp/qvreng.LOCK"), std::to_string(pid) + "\n");
  // A second connect of a fresh process finds the running engine.
  QvrConnectionReset();
  ASSERT_EQ(QvrEngineConnectRunning(), 0u);
  EXPECT_EQ(QvrConnectionSnapshot().enginepid, pid);
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) clk::sleepMilliseconds(10);
  EXPECT_FALSE(root.exists("/tmp/qvreng.LOCK"));
  unsetenv("QVRPATH");
}

}  // namespace
