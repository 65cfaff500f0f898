// torvn with the engine-process family end to end: the daemon finds and
// starts qvreng itself (skipping an untrusted candidate), caps the event
// logger's poll delay, turns the engine's log into service events that a
// client reads, and keeps serving its clients when the engine dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "add_array_request.h"
#include "client_events.h"
#include "clock.h"
#include "engine_process.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "object_manager.h"
#include "private_root.h"
#include "qvr_protocol.h"
#include "service_catalogs.h"

namespace {

using testsupport::PrivateRoot;

constexpr int64_t kStartMs = 15000;
// Longer than the family's 5-second event poll.
constexpr int64_t kPollWaitMs = 12000;

constexpr const char kScenario[] =
    "engine stamp=3\n"
    "  controller ctl0 channels=2\n"
    "    disk 0:0:0\n"
    "    disk 0:1:0\n"
    "    array data raid=1 members=0:0:0,0:1:0\n"
    "  controller ctl1\n"
    "    disk 0:3:0\n";

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

// Object types of one list, counted, and the adapters' names.
struct Walk {
  std::map<uint16_t, int> types;
  std::set<std::string> adapterNames;
  std::set<std::string> arrayNames;
  std::vector<uint32_t> freeDisks;  // handles of the devices whose product is "Free"
};

Walk walk(bool physical) {
  Walk out;
  uint32_t cursor = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    uint8_t r[kComponentRecordSize] = {};
    const uint32_t anyStamp = 0xffffffff;
    std::memcpy(r + 6, &anyStamp, 4);
    uint32_t s = physical ? IpcGetNextPhysicalComponent(2, &cursor, r) : IpcGetNextLogicalComponent(2, &cursor, r);
    if (s != 0) break;
    uint16_t type = 0;
    std::memcpy(&type, r, 2);
    ++out.types[type];
    if (physical && type == kObjAdapter) out.adapterNames.insert(std::string(reinterpret_cast<char*>(r) + 17));
    if (!physical && type == kObjArray) out.arrayNames.insert(std::string(reinterpret_cast<char*>(r) + 10));
    if (physical && type == kObjDevice && std::strncmp(reinterpret_cast<char*>(r) + 58, "Free", 5) == 0) {
      out.freeDisks.push_back(cursor);
    }
  }
  return out;
}

class KyrrinProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = root_.path("/srv/");
    testsupport::makeDirs(srv_);
    testsupport::copyServiceCatalogs(srv_);
    root_.writeFile("/qvr/qvrelog.ini", "[Event Logger]\nPoll Delay=5 min 0 sec\n");
    // Engines that are not to be trusted come first on the path and are
    // never started: one anyone may replace, a link (to a program that
    // would be trusted), one its group may write, and one in a folder its
    // group may write.
    const std::string planted = "#!/bin/sh\ntouch " + root_.path("/untrusted-ran") + "\n";
    for (const char* folder : {"/open", "/scripts", "/group-file", "/group-folder"}) {
      root_.writeFile(std::string(folder) + "/qvreng", planted);
      chmod(root_.path(std::string(folder) + "/qvreng").c_str(), 0755);
    }
    chmod(root_.path("/open/qvreng").c_str(), 0777);
    chmod(root_.path("/group-file/qvreng").c_str(), 0775);
    chmod(root_.path("/group-folder").c_str(), 0775);
    testsupport::makeDirs(root_.path("/link"));
    symlink(root_.path("/scripts/qvreng").c_str(), root_.path("/link/qvreng").c_str());
    testsupport::EngineProcess::install(root_, "/qvr");
    std::string path;
    for (const char* folder : {"/open", "/link", "/group-file", "/group-folder", "/qvr"}) path += root_.path(folder) + ":";
    setenv("QVRPATH", path.c_str(), 1);
    engine_.scenario(scenario());
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::freopen((srv_ + "stdout.txt").c_str(), "w", stdout);
      FILE* err = std::freopen((srv_ + "stderr.txt").c_str(), "w", stderr);
      if (out == nullptr || err == nullptr || chdir(srv_.c_str()) != 0) _exit(120);
      execl(TORVN_PATH, TORVN_PATH, "F", static_cast<char*>(nullptr));
      _exit(121);
    }
    int64_t deadline = clk::monotonicMilliseconds() + kStartMs;
    while (clk::monotonicMilliseconds() < deadline && IpcClientConnect(nullptr, nullptr) != 0) {
      clk::sleepMilliseconds(50);
    }
    ASSERT_TRUE(IpcClientConnected()) << root_.readFile("/srv/stdout.txt");
  }

  void TearDown() override {
    IpcClientDisconnect();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_t engine = enginePid();
    if (engine > 0) kill(engine, SIGKILL);
    if (engine > 0) kill(engine, SIGCONT);
    for (int i = 0; i < 100 && engine > 0 && kill(engine, 0) == 0; ++i) clk::sleepMilliseconds(10);
    testsupport::EngineProcess::removeQueue();
    unsetenv("QVRPATH");
  }

  virtual const char* scenario() const { return kScenario; }

  pid_t enginePid() const { return static_cast<pid_t>(std::atol(root_.readFile("/tmp/qvreng.LOCK").c_str())); }

  // Whether torvn's standard error says the text, within the wait.
  bool awaitSaid(const std::string& text) {
    int64_t deadline = clk::monotonicMilliseconds() + kPollWaitMs;
    while (root_.readFile("/srv/stderr.txt").find(text) == std::string::npos) {
      if (clk::monotonicMilliseconds() > deadline) return false;
      clk::sleepMilliseconds(100);
    }
    return true;
  }

  // The next service event of a catalog and message, within the wait.
  bool awaitEvent(const char* catalog, uint32_t message) {
    int64_t deadline = clk::monotonicMilliseconds() + kPollWaitMs;
    while (clk::monotonicMilliseconds() < deadline) {
      uint8_t event[kEventRecordSize] = {};
      while (IpcGetNextEvent(1, &sequence_, event) == 0) {
        uint32_t number = 0;
        std::memcpy(&number, event + 85, 4);
        if (std::strncmp(reinterpret_cast<char*>(event) + 69, catalog, 16) == 0 && number == message) return true;
      }
      clk::sleepMilliseconds(200);
    }
    return false;
  }

  PrivateRoot root_;
  testsupport::EngineProcess engine_{root_};
  std::string srv_;
  pid_t pid_ = -1;
  uint32_t sequence_ = 0;
};

TEST_F(KyrrinProcess, StartsTheEngineAndTurnsItsLogIntoServiceEvents) {
  // The service started the trusted engine, which holds its lock and queue.
  pid_t engine = enginePid();
  ASSERT_GT(engine, 0);
  EXPECT_NE(engine, pid_);
  EXPECT_EQ(kill(engine, 0), 0);
  EXPECT_FALSE(root_.exists("/untrusted-ran"));
  char key[16];
  std::snprintf(key, sizeof key, "0x%08x", static_cast<unsigned>(QvrEngineQueueKey()));
  std::string queues = run("ipcs -q");
  size_t line = queues.find(key);
  ASSERT_NE(line, std::string::npos) << queues;
  EXPECT_NE(queues.substr(line, queues.find('\n', line) - line).find(" 660 "), std::string::npos) << queues;
  // Both controllers were read and published; the logger's poll delay was capped.
  Walk physical = walk(true);
  EXPECT_EQ(physical.types[kObjAdapter], 2);
  EXPECT_EQ(physical.types[kObjChannel], 4);
  EXPECT_EQ(physical.types[kObjDevice], 3);
  EXPECT_EQ(physical.adapterNames, (std::set<std::string>{"I2O-0", "I2O-1"}));
  Walk logical = walk(false);
  EXPECT_EQ(logical.types[kObjArray], 1);
  EXPECT_EQ(logical.types[kObjMember], 2);
  EXPECT_NE(root_.readFile("/qvr/qvrelog.ini").find("Poll Delay=0 min 15 sec"), std::string::npos);

  // A rebuild on the engine becomes the family's service event.
  ASSERT_EQ(engine_.control("array-state ctl0 data rebuild"), "ok\n");
  EXPECT_TRUE(awaitEvent("KYRRIN.MSG", 72));
  // A changed configuration is announced and read again.
  ASSERT_EQ(engine_.control("bump-stamp"), "stamp 4\nok\n");
  EXPECT_TRUE(awaitEvent("KYRRIN.MSG", 328));

  // The engine dies: the service goes on serving its clients, starts an
  // engine anew, and the new engine's log reaches them.
  kill(engine, SIGKILL);
  ASSERT_TRUE(awaitSaid("the engine answers again"));
  uint32_t stamp = 0;
  EXPECT_EQ(IpcGetTimeStamp(1, &stamp), 0u);
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);
  EXPECT_NE(enginePid(), engine);
  EXPECT_EQ(kill(enginePid(), 0), 0);
  ASSERT_EQ(engine_.control("log ctl1 16 data=00000000"), "ok\n");
  EXPECT_TRUE(awaitEvent("KYRRIN.MSG", 160));
}

// Two free disks on the first controller, and one on the second.
constexpr const char kFreeDisks[] =
    "engine stamp=3\n"
    "  controller ctl0 channels=2\n"
    "    disk 0:0:0\n"
    "    disk 0:1:0\n"
    "    disk 0:2:0 product=Free\n"
    "    disk 1:2:0 product=Free\n"
    "    array data raid=1 members=0:0:0,0:1:0\n"
    "  controller ctl1\n"
    "    disk 0:3:0\n";

class KyrrinCreate : public KyrrinProcess {
 protected:
  const char* scenario() const override { return kFreeDisks; }
};

TEST_F(KyrrinCreate, AnArrayMadeThroughTheClientIsWalkedAndAnnounced) {
  constexpr uint32_t kLevel = 3;
  testsupport::ClientEvents events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, testsupport::ClientEvents::receive, &events), 0u);
  const std::vector<uint32_t> disks = walk(true).freeDisks;
  ASSERT_EQ(disks.size(), 2u);
  uint32_t stamp = 0;
  ASSERT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);

  // A mirror of the two, made at once.
  IpcCreateArrayRequest request = testsupport::AddArrayRequest(1, "fresh", stamp, {disks[0], disks[1]});
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kLevel, request, &tag), 0u);
  EXPECT_NE(tag, 0u);

  // The next walk shows it with its members; the change reached the client.
  Walk logical = walk(false);
  EXPECT_EQ(logical.types[kObjArray], 2);
  EXPECT_EQ(logical.types[kObjMember], 4);
  EXPECT_EQ(logical.arrayNames, (std::set<std::string>{"data", "fresh"}));
  EVMSG e{};
  ASSERT_TRUE(events.waitFor(322, &e));
  EXPECT_STREQ(e.catalog, "KYRRIN.MSG");
  EXPECT_EQ(+e.eventType, 5);
  EXPECT_EQ(testsupport::textParameter(e, 0), "fresh");
  // The job ended with the array made: no add-array job is listed.
  uint32_t cursor = 0;
  IpcJobDescription job{};
  for (int guard = 0; guard < 64 && IpcGetNextJob(kLevel, &cursor, &job) == 0; ++guard) EXPECT_NE(+job.type, 9);
  // A stale stamp is refused before anything reaches the engine.
  EXPECT_EQ(IpcCreateArray(kLevel, request, &tag), 0xa0008u);
  IpcClientUnregisterEvents();
}

}  // namespace

namespace {

// The engine misbehaves: its stamp moves at every check, its log never runs
// dry, or it stops answering (SIGSTOP) while it still exists. The service
// goes on answering its clients within a second each, across several of
// the family's polls, and stops within its normal time.
struct Misbehaviour {
  const char* what;
  const char* control;    // through the engine's control channel
  uint32_t heard;         // a KYRRIN.MSG message showing a poll met it
  int signal;             // sent to the engine instead
};

void PrintTo(const Misbehaviour& m, std::ostream* out) { *out << m.what; }

class KyrrinMisbehaving : public KyrrinProcess, public ::testing::WithParamInterface<Misbehaviour> {};

constexpr int kRequestsInARow = 20;
constexpr int64_t kRequestBoundMs = 1000;
// The requests span more than one of the family's 5-second polls.
constexpr int64_t kRequestSpacingMs = 300;
constexpr int64_t kStopBoundMs = 10000;

TEST_P(KyrrinMisbehaving, TheServiceKeepsAnsweringAndStopsInTime) {
  const Misbehaviour& m = GetParam();
  if (m.control != nullptr) {
    ASSERT_EQ(engine_.control(m.control), "ok\n");
    ASSERT_TRUE(awaitEvent("KYRRIN.MSG", m.heard)) << m.what;
  } else {
    ASSERT_EQ(kill(enginePid(), m.signal), 0);
    ASSERT_TRUE(awaitSaid("the engine does not answer")) << m.what;
  }
  for (int i = 0; i < kRequestsInARow; ++i) {
    const int64_t start = clk::monotonicMilliseconds();
    uint32_t stamp = 0;
    EXPECT_EQ(IpcGetTimeStamp(1, &stamp), 0u) << m.what << ", request " << i;
    EXPECT_LT(clk::monotonicMilliseconds() - start, kRequestBoundMs) << m.what << ", request " << i;
    clk::sleepMilliseconds(kRequestSpacingMs);
  }
  IpcClientDisconnect();
  const int64_t start = clk::monotonicMilliseconds();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = -1;
  while (waitpid(pid_, &status, WNOHANG) == 0 && clk::monotonicMilliseconds() - start < kStopBoundMs) {
    clk::sleepMilliseconds(20);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m.what << ": not stopped in time";
  if (WIFEXITED(status)) pid_ = -1;
}

INSTANTIATE_TEST_SUITE_P(Engine, KyrrinMisbehaving,
                         ::testing::Values(Misbehaviour{"MovingStamp", "misbehave moving-stamp", 328, 0},
                                           Misbehaviour{"EndlessLog", "misbehave endless-log", 2, 0},
                                           Misbehaviour{"Stopped", nullptr, 0, SIGSTOP}),
                         [](const ::testing::TestParamInfo<Misbehaviour>& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// However the family came up, a normal stop of the service leaves none of
// its engine exchange behind: ipcs lists no shared segment that torvn made.
struct StopCase {
  const char* what;
  const char* scenario;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.what; }

class KyrrinStop : public KyrrinProcess, public ::testing::WithParamInterface<StopCase> {
 protected:
  const char* scenario() const override { return GetParam().scenario; }
};

// The shared segments ipcs names with torvn's pid as their creator.
int segmentsOf(pid_t creator) {
  int count = 0;
  std::string listing = run("ipcs -m -p");
  size_t at = 0;
  while ((at = listing.find('\n', at)) != std::string::npos) {
    ++at;
    unsigned long id = 0, cpid = 0, lpid = 0;
    char owner[64];
    if (std::sscanf(listing.c_str() + at, "%lu %63s %lu %lu", &id, owner, &cpid, &lpid) == 4 &&
        cpid == static_cast<unsigned long>(creator)) {
      ++count;
    }
  }
  return count;
}

TEST_P(KyrrinStop, LeavesNoSharedSegmentOfTheService) {
  // A poll and a walk have run, so the exchange had its segment.
  uint32_t stamp = 0;
  ASSERT_EQ(IpcGetTimeStamp(1, &stamp), 0u);
  IpcClientDisconnect();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  const pid_t torvn = pid_;
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(segmentsOf(torvn), 0) << GetParam().what << ", torvn " << torvn << "\n" << run("ipcs -m -p");
}

INSTANTIATE_TEST_SUITE_P(Engine, KyrrinStop,
                         ::testing::Values(StopCase{"UpAndRunning", kScenario},
                                           StopCase{"AnotherEngineId",
                                                    "engine id=5\n  controller ctl0\n    disk 0:0:0\n"},
                                           StopCase{"NoControllers", "engine stamp=1\n"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.what); });

}  // namespace

namespace {

// The engine's answer about a controller fails while torvn reads its
// configuration at start and again at its first poll: the family lists no
// adapter, and a client's rescan of all families (request 39) brings the
// controllers in.
constexpr const char kFirstReadFails[] =
    "engine stamp=3\n"
    "  controller ctl0 channels=2\n"
    "    disk 0:0:0\n"
    "  controller ctl1\n"
    "    disk 0:3:0\n"
    "  fault command=70 kind=status value=1 count=2\n";

class KyrrinRescan : public KyrrinProcess {
 protected:
  const char* scenario() const override { return kFirstReadFails; }
};

TEST_F(KyrrinRescan, ARescanOfAllFamiliesReachesAFamilyWithoutAdapters) {
  EXPECT_EQ(walk(true).types[kObjAdapter], 0);
  ASSERT_EQ(IpcRescanAll(3), 0u);
  Walk after = walk(true);
  EXPECT_EQ(after.types[kObjAdapter], 2);
  EXPECT_EQ(after.adapterNames, (std::set<std::string>{"I2O-0", "I2O-1"}));
}

}  // namespace
