// The engine-process transport: transfer buffers and id lists, the trusted
// file search, the lock files, and command exchanges with a real qvreng
// that answers late, wrongly, too much or not at all.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine_process.h"
#include "qvr_commands.h"
#include "qvr_connection.h"
#include "qvr_engine_io.h"

namespace {

using testsupport::EngineProcess;
using testsupport::PrivateRoot;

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
  EXPECT_LT(waited, kQvrCommandWaitMs + 1000);
  started = clk::monotonicMilliseconds();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(io_.Send(kQvrCmdStamp, 0), kQvrEngineGone);
  EXPECT_FALSE(QvrEngineAnswersAgain());
  EXPECT_FALSE(QvrEngineAnswersAgain());
  EXPECT_LT(clk::monotonicMilliseconds() - started, 100);
  ASSERT_EQ(kill(engine_.pid(), SIGCONT), 0);
  EXPECT_TRUE(answersAgainWithin(5000));
  EXPECT_EQ(io_.Send(kQvrCmdListControllers, 0), 0u);
  EXPECT_EQ(io_.reply().writeIndex(), 12u);
  // A farewell to a given-up engine does not wait for its answer.
  ASSERT_EQ(kill(engine_.pid(), SIGSTOP), 0);
  EXPECT_EQ(io_.Send(kQvrCmdStamp, 0), kQvrReplyTimedOut);
  started = clk::monotonicMilliseconds();
  EXPECT_EQ(QvrEngineDisconnect(), kQvrEngineGone);
  EXPECT_LT(clk::monotonicMilliseconds() - started, 100);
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
