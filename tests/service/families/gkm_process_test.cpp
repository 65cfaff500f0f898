// torvn with the controller-API family end to end: the daemon in the
// foreground on a simulated array adapter, a client of its IPC walking the
// published objects, the simulation changed through its control channel,
// and the family's events read back as service events.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "add_array_request.h"
#include "byte_fields.h"
#include "clock.h"
#include "component_record.h"
#include "control_client.h"
#include "engine_operation_block.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "object_manager.h"
#include "private_root.h"
#include "torvn_process.h"

namespace {

using testsupport::PrivateRoot;
using testsupport::TorvnProcess;

constexpr const char kScenario[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0\n"
    "  disk 0:1:0 size=36G vendor=ACME serial=A1\n"
    "  disk 0:2:0 size=36G vendor=ACME serial=A2\n"
    "  disk 0:3:0 size=36G vendor=ACME serial=A3\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=72G label=data\n"
    "  spare 0:3:0\n";

constexpr uint32_t kAnyStamp = 0xffffffff;
constexpr uint32_t kLevel = 2;
constexpr uint32_t kChangeLevel = 3;
// Longer than the family's 5-second poll.
constexpr int64_t kEventWaitMs = 15000;

using Record = std::vector<uint8_t>;

// Every object of one list, with its handle.
std::vector<std::pair<uint32_t, Record>> walkHandles(bool physical) {
  std::vector<std::pair<uint32_t, Record>> out;
  uint32_t cursor = 0;
  for (int guard = 0; guard < 1000; ++guard) {
    Record r(kComponentRecordSize);
    bytes::putU32(r.data(), 6, kAnyStamp);
    const uint32_t s = physical ? IpcGetNextPhysicalComponent(kLevel, &cursor, r.data())
                                : IpcGetNextLogicalComponent(kLevel, &cursor, r.data());
    if (s != 0) break;
    out.emplace_back(cursor, r);
  }
  return out;
}

std::vector<Record> walk(bool physical) {
  std::vector<Record> out;
  for (auto& object : walkHandles(physical)) out.push_back(object.second);
  return out;
}

// The handle of the first object of that type in one list; 0 when none.
uint32_t firstHandle(bool physical, uint16_t type) {
  for (const auto& object : walkHandles(physical))
    if (bytes::getU16(object.second.data(), 0) == type) return object.first;
  return 0;
}

std::vector<Record> ofType(const std::vector<Record>& records, uint16_t type) {
  std::vector<Record> out;
  for (const Record& r : records)
    if (bytes::getU16(r.data(), 0) == type) out.push_back(r);
  return out;
}

std::string text(const Record& r, size_t at) { return reinterpret_cast<const char*>(r.data() + at); }

class GkmProcess : public ::testing::Test {
 protected:
  virtual const char* scenario() const { return kScenario; }

  void SetUp() override {
    root_.writeFile("/scenario.scn", scenario());
    torvn_.setEnvironment("TORVANE_SCENARIO", root_.path("/scenario.scn"));
    ASSERT_TRUE(torvn_.start());
    ASSERT_TRUE(torvn_.waitServing()) << torvn_.output();
  }

  std::string control(const std::string& command) {
    std::string answer;
    EXPECT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), command, answer)) << command << ": " << answer;
    return answer;
  }

  // The next service event of the family's catalog (or another) with that
  // message.
  bool awaitEvent(uint32_t message, int64_t waitMs = kEventWaitMs, const char* catalog = "GKM.MSG") {
    const int64_t deadline = clk::monotonicMilliseconds() + waitMs;
    while (clk::monotonicMilliseconds() < deadline) {
      uint8_t event[kEventRecordSize] = {};
      while (IpcGetNextEvent(1, &sequence_, event) == 0) {
        if (std::strncmp(reinterpret_cast<char*>(event) + 69, catalog, 16) == 0 &&
            bytes::getU32(event, 85) == message)
          return true;
      }
      clk::sleepMilliseconds(100);
    }
    return false;
  }

  uint32_t adapterHandle() {
    std::vector<Record> adapters = ofType(walk(true), kObjAdapter);
    return adapters.empty() ? 0 : bytes::getU32(adapters[0].data(), 10);
  }

  PrivateRoot root_;
  TorvnProcess torvn_{root_, TORVN_PATH, TORVN_CATALOG};
  uint32_t sequence_ = 0;
};

TEST_F(GkmProcess, AClientWalksTheAdapterItsChannelsDisksAndArray) {
  const std::vector<Record> physical = walk(true);
  const std::vector<Record> adapters = ofType(physical, kObjAdapter);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0][adapterinfo::kFamilyId], 9);
  EXPECT_EQ(adapters[0][adapterinfo::kPresent], 1);
  EXPECT_EQ(text(adapters[0], adapterinfo::kName), "mxe0");
  EXPECT_EQ(adapters[0][adapterinfo::kChannelCount], 2);
  EXPECT_EQ(bytes::getU32(adapters[0].data(), adapterinfo::kAlarmBits), 0u) << "no alarm";
  EXPECT_EQ(bytes::getU32(adapters[0].data(), adapterinfo::kCacheKb), 65536u) << "the adapter's memory";
  EXPECT_EQ(ofType(physical, kObjChannel).size(), 2u);
  const std::vector<Record> disks = ofType(physical, kObjDevice);
  ASSERT_EQ(disks.size(), 4u);
  std::map<uint16_t, const Record*> byTarget;
  for (const Record& d : disks) byTarget[bytes::getU16(d.data(), deviceinfo::kTarget)] = &d;
  ASSERT_EQ(byTarget.size(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(byTarget[0]->data() + deviceinfo::kVendor), 4), "ACME");
  EXPECT_EQ(bytes::getU32(byTarget[0]->data(), deviceinfo::kSizeMb), 36u * 1024);
  EXPECT_EQ(bytes::getU16(byTarget[1]->data(), deviceinfo::kDriveState), 2) << "a member";
  EXPECT_EQ(bytes::getU16(byTarget[3]->data(), deviceinfo::kDriveState), 4) << "the spare";

  const std::vector<Record> logical = walk(false);
  const std::vector<Record> arrays = ofType(logical, kObjArray);
  ASSERT_EQ(arrays.size(), 1u);
  EXPECT_EQ(text(arrays[0], arrayinfo::kName), "data");
  EXPECT_EQ(bytes::getU32(arrays[0].data(), arrayinfo::kFamilyId), 9u);
  EXPECT_EQ(bytes::getU32(arrays[0].data(), arrayinfo::kMemberCount), 3u);
  EXPECT_EQ(bytes::getU32(arrays[0].data(), arrayinfo::kRaidCode), 8u) << "RAID-5";
  EXPECT_EQ(bytes::getU32(arrays[0].data(), arrayinfo::kBuildState), 3u) << "optimal";
  EXPECT_EQ(ofType(logical, kObjMember).size(), 3u);
  const std::vector<Record> spares = ofType(logical, kObjSpare);
  ASSERT_EQ(spares.size(), 1u);
  EXPECT_EQ(bytes::getU32(spares[0].data(), spareinfo::kFlags), 0x04u) << "a pool spare";
  EXPECT_EQ(bytes::getU32(spares[0].data(), spareinfo::kDeviceHandle),
            bytes::getU32(byTarget[3]->data(), compfield::kHandle));
}

// A member fails in the simulation (changed with torvane-simctl): the
// adapter's announcement reaches the client as the family's events (the
// drive failed, the array degraded), and the array's record reads degraded
// with one member missing.
TEST_F(GkmProcess, AFailedMemberReachesTheClientAsADegradedArray) {
  const std::string command = std::string(SIMCTL_PATH) + " fail-disk mxe0 0:1:0 2>&1";
  FILE* simctl = popen(command.c_str(), "r");
  ASSERT_NE(simctl, nullptr);
  char answer[256] = {};
  const size_t got = fread(answer, 1, sizeof answer - 1, simctl);
  ASSERT_EQ(pclose(simctl), 0) << std::string(answer, got);
  EXPECT_TRUE(awaitEvent(95)) << "the drive failed";
  EXPECT_TRUE(awaitEvent(20)) << "the array is degraded";
  bool degraded = false;
  const int64_t deadline = clk::monotonicMilliseconds() + kEventWaitMs;
  while (!degraded && clk::monotonicMilliseconds() < deadline) {
    for (const Record& a : ofType(walk(false), kObjArray)) {
      degraded = bytes::getU32(a.data(), arrayinfo::kBuildState) == 1 && a[arrayinfo::kMissingMembers] == 1;
    }
    if (!degraded) clk::sleepMilliseconds(100);
  }
  EXPECT_TRUE(degraded);
  EXPECT_EQ(ofType(walk(true), kObjDevice).size(), 4u) << "the failed disk stays on its bus";
}

// Deleting the array through the IPC removes its container from the
// adapter; the adapter's announcement, read by the poll, rediscovers the
// family, and the client sees the array gone.
// An adapter with an alarm publishes it as present and, as the adapter
// starts, enabled.
class GkmProcessAlarm : public GkmProcess {
 protected:
  const char* scenario() const override {
    return "array-adapter mxe0 channels=1 capabilities=0x800\n"
           "  disk 0:0:0 size=36G vendor=ACME serial=A0\n";
  }
};

TEST_F(GkmProcessAlarm, TheAdapterRecordSaysTheAlarmIsThereAndEnabled) {
  const std::vector<Record> adapters = ofType(walk(true), kObjAdapter);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(bytes::getU32(adapters[0].data(), adapterinfo::kAlarmBits), 3u);
}

TEST_F(GkmProcess, ADeletedArrayGoesFromTheAdapterAndFromTheClient) {
  const uint32_t array = firstHandle(false, kObjArray);
  ASSERT_NE(array, 0u);
  uint32_t stamp = 0;
  ASSERT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);
  ASSERT_EQ(IpcDeleteArray(kChangeLevel, array, stamp), 0u);
  EXPECT_NE(control("list").find("containers=0"), std::string::npos);
  EXPECT_TRUE(awaitEvent(23)) << "the container went";
  EXPECT_TRUE(awaitEvent(14)) << "rediscovered";
  EXPECT_TRUE(ofType(walk(false), kObjArray).empty());
  EXPECT_EQ(ofType(walk(true), kObjDevice).size(), 4u);
}

// An array made through the IPC's create request over the disks of a
// deleted one: the family builds it on the adapter, and a rescan shows it.
TEST_F(GkmProcess, AnArrayCreatedThroughTheIpcIsBuiltOnTheAdapter) {
  uint32_t stamp = 0;
  ASSERT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);
  ASSERT_EQ(IpcDeleteArray(kChangeLevel, firstHandle(false, kObjArray), stamp), 0u);
  ASSERT_TRUE(awaitEvent(14)) << "rediscovered without the array";
  std::vector<uint32_t> disks;
  for (const auto& object : walkHandles(true)) {
    const Record& r = object.second;
    if (bytes::getU16(r.data(), 0) == kObjDevice && bytes::getU16(r.data(), deviceinfo::kTarget) < 3)
      disks.push_back(object.first);
  }
  ASSERT_EQ(disks.size(), 3u);
  ASSERT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);
  const IpcCreateArrayRequest request = testsupport::AddArrayRequest(2, "fresh", stamp, disks);  // a RAID-5
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kChangeLevel, request, &tag), 0u);
  bool built = false;
  for (int i = 0; i < 50 && !built; ++i) {
    built = control("list").find("containers=1") != std::string::npos;
    if (!built) clk::sleepMilliseconds(100);
  }
  ASSERT_TRUE(built) << control("list");
  ASSERT_EQ(IpcRescanAll(kChangeLevel), 0u);
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) {
    for (const Record& a : ofType(walk(false), kObjArray)) shown = shown || text(a, arrayinfo::kName) == "fresh";
    if (!shown) clk::sleepMilliseconds(100);
  }
  EXPECT_TRUE(shown);
}

// The pause is answered at once; the service serves its clients while the
// adapter is paused, then resumes it.
TEST_F(GkmProcess, AThreeSecondPauseLetsTheServiceServeMeanwhile) {
  const uint32_t adapter = adapterHandle();
  ASSERT_NE(adapter, 0u);
  EXPECT_EQ(IpcPauseChannelIo(kChangeLevel, adapter, 255, 200, 0, kAnyStamp), 0xc0001u) << "over the adapter's limit";
  EXPECT_NE(control("list").find("paused=no"), std::string::npos);

  const int64_t start = clk::monotonicMilliseconds();
  ASSERT_EQ(IpcPauseChannelIo(kChangeLevel, adapter, 255, 3, 0, kAnyStamp), 0u);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 1000);
  EXPECT_NE(control("list").find("paused=yes"), std::string::npos);
  // Other requests are answered during the pause.
  const int64_t asked = clk::monotonicMilliseconds();
  EXPECT_EQ(ofType(walk(true), kObjAdapter).size(), 1u);
  EXPECT_LT(clk::monotonicMilliseconds() - asked, 1500);
  EXPECT_TRUE(awaitEvent(2)) << "the pause";
  EXPECT_TRUE(awaitEvent(36)) << "the resume";
  EXPECT_NE(control("list").find("paused=no"), std::string::npos);
  EXPECT_LT(clk::monotonicMilliseconds() - start, 3000 + 5000 + 5000 + 2000);
}

// A rebuild the adapter runs is a type-1 task of the job list until it ends.
TEST_F(GkmProcess, ARebuildInTheAdapterIsATaskOfTheJobList) {
  control("start-job mxe0 7 description=106 object=0 rate=0 announce=yes");
  ASSERT_TRUE(awaitEvent(10)) << "the rebuild started";
  uint32_t cursor = 0;
  IpcJobDescription job{};
  bool found = false;
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) found = found || job.type == 1;
  EXPECT_TRUE(found);
  control("finish-job mxe0 7");
  EXPECT_TRUE(awaitEvent(64)) << "the rebuild completed";
  cursor = 0;
  found = false;
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) found = found || job.type == 1;
  EXPECT_FALSE(found);
}

// A RAID-5 over half of three disks, two volumes of one size and a mirror.
constexpr const char kUtilityScenario[] =
    "array-adapter mxe0 channels=2\n"
    "  disk 0:0:0 size=36G serial=A0\n"
    "  disk 0:1:0 size=36G serial=A1\n"
    "  disk 0:2:0 size=36G serial=A2\n"
    "  disk 0:3:0 size=36G serial=A3\n"
    "  disk 0:4:0 size=36G serial=A4\n"
    "  disk 0:5:0 size=36G serial=A5\n"
    "  disk 0:6:0 size=36G serial=A6\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=36G label=data\n"
    "  container 1 type=volume members=0:3:0 size=10G label=left\n"
    "  container 2 type=volume members=0:4:0 size=10G label=right\n"
    "  container 3 type=mirror members=0:5:0,0:6:0 size=10G label=pair\n";

class GkmProcessUtilities : public GkmProcess {
 protected:
  const char* scenario() const override { return kUtilityScenario; }

  uint32_t arrayNamed(const char* name) {
    for (const auto& object : walkHandles(false))
      if (bytes::getU16(object.second.data(), 0) == kObjArray && text(object.second, arrayinfo::kName) == name)
        return object.first;
    return 0;
  }
  // A job of the IPC's create request on the named array, at medium
  // priority and at once, with the service's current stamp.
  IpcCreateArrayRequest jobOn(uint32_t kind, const char* array) {
    IpcCreateArrayRequest request{};
    uint8_t* head = reinterpret_cast<uint8_t*>(request.settingsHead);
    head[0] = 32;  // priority
    const uint32_t atOnce = 0x840;
    std::memcpy(head + 1, &atOnce, sizeof atOnce);
    request.kind = kind;
    uint32_t stamp = 0;
    EXPECT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);
    request.stamp = stamp;
    const uint32_t source = arrayNamed(array);
    EXPECT_NE(source, 0u) << array;
    request.source = source;
    return request;
  }
  uint32_t cacheOf(uint32_t array) {
    uint8_t settings[kCacheSettingsBytes] = {};
    EXPECT_EQ(IpcGetCacheInfo(kLevel, array, 0, settings), 0u);
    return bytes::getU32(settings, cachefield::kOn);
  }
};

// The write cache set through the IPC, either way, is what the adapter
// reports at the next read; a check of the host usage leaves it so.
TEST_F(GkmProcessUtilities, TheWriteCacheSetThroughTheIpcIsReadBack) {
  const uint32_t array = arrayNamed("data");
  ASSERT_NE(array, 0u);
  for (uint32_t on : {0u, 1u}) {
    uint8_t settings[kCacheSettingsBytes] = {};
    bytes::putU32(settings, cachefield::kOn, on);
    ASSERT_EQ(IpcSetCacheInfo(kChangeLevel, array, 0, settings), 0u) << on;
    EXPECT_EQ(cacheOf(array), on);
  }
  ASSERT_EQ(IpcEnableDisableCache(kChangeLevel, array, 0, 0), 0u);
  EXPECT_EQ(cacheOf(array), 0u);
  ASSERT_EQ(IpcEnableDisableCache(kChangeLevel, array, 0, 1), 0u);
  uint32_t inUse = 7;
  ASSERT_EQ(IpcCheckPartition(kLevel, array, kObjArray, kAnyStamp, &inUse), 0u);
  EXPECT_EQ(inUse, 0u) << "the host does not hold the array";
  EXPECT_EQ(cacheOf(array), 1u);
}

// A secondary array over two arrays through the IPC: the adapter joins
// them into a new container, which the client sees after a rescan.
TEST_F(GkmProcessUtilities, ASecondaryArrayMadeThroughTheIpcJoinsTwoArrays) {
  IpcExtArrayRequest request{};
  request.stamp = kAnyStamp;
  request.memberCount = 2;
  const uint32_t left = arrayNamed("left"), right = arrayNamed("right");
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  request.members[0] = left;
  request.members[1] = right;
  ASSERT_EQ(IpcAddExtArray(kChangeLevel, request), 0u);
  EXPECT_NE(control("list").find("containers=5"), std::string::npos) << control("list");
  ASSERT_EQ(IpcRescanAll(kChangeLevel), 0u);
  bool joined = false;
  for (int i = 0; i < 50 && !joined; ++i) {
    joined = ofType(walk(false), kObjArray).size() == 5;
    if (!joined) clk::sleepMilliseconds(100);
  }
  EXPECT_TRUE(joined) << "the new array beside the four";
}

// A zero of the mirror through the IPC's create request: the zero task
// starts the adapter's clear at the task's priority, and the clear's end
// finishes it with the message of a completed zero.
TEST_F(GkmProcessUtilities, AZeroThroughTheIpcEndsWithTheAdaptersClear) {
  IpcCreateArrayRequest request = jobOn(3, "pair");
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kChangeLevel, request, &tag), 0u);
  EXPECT_TRUE(awaitEvent(122)) << "the adapter's clear runs at the zero's priority";
  control("finish-job mxe0 1000");
  EXPECT_TRUE(awaitEvent(63)) << "the zero completed";
}

// A verify of the RAID-5 through the IPC's create request, checking only,
// then with repair: each runs as a type-6 task while the adapter verifies
// the array, and the end of the adapter's job finishes it with the message
// of a completed verify.
TEST_F(GkmProcessUtilities, AVerifyThroughTheIpcEndsWithTheAdaptersJob) {
  struct Case {
    uint8_t repair;
    const char* job;
  };
  const Case cases[] = {{0, "1000"}, {1, "1001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repair != 0 ? "with repair" : "checking only");
    IpcCreateArrayRequest request = jobOn(6, "data");
    reinterpret_cast<uint8_t*>(request.members)[1] = c.repair;
    uint32_t tag = 0;
    ASSERT_EQ(IpcCreateArray(kChangeLevel, request, &tag), 0u);
    EXPECT_TRUE(awaitEvent(125)) << "the adapter's verify runs at the task's priority";
    auto verifying = [] {
      IpcJobDescription job{};
      uint32_t cursor = 0;
      bool found = false;
      while (IpcGetNextJob(kLevel, &cursor, &job) == 0) found = found || job.type == 6;
      return found;
    };
    EXPECT_TRUE(verifying());
    control(std::string("finish-job mxe0 ") + c.job);
    EXPECT_TRUE(awaitEvent(62)) << "the verify completed";
    EXPECT_FALSE(verifying()) << "no verify task stays";
  }
}

// An expansion through the IPC's create request: the job is taken, and
// its start is refused, since the adapter cannot grow the array; the
// adapter is left as it was.
TEST_F(GkmProcessUtilities, AnExpansionThroughTheIpcIsRefusedAndChangesNothing) {
  uint32_t added = 0;
  for (const auto& object : walkHandles(true)) {
    const Record& r = object.second;
    if (bytes::getU16(r.data(), 0) == kObjDevice && bytes::getU16(r.data(), deviceinfo::kTarget) == 3) added = object.first;
  }
  ASSERT_NE(added, 0u);
  IpcCreateArrayRequest request = jobOn(13, "data");
  request.members[0] = added;
  request.memberCount = 1;
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kChangeLevel, request, &tag), 0u);
  EXPECT_TRUE(awaitEvent(100, kEventWaitMs, "TORVN.MSG")) << "the expansion could not start";
  EXPECT_NE(control("list").find("containers=4"), std::string::npos) << control("list");
  IpcJobDescription job{};
  uint32_t cursor = 0;
  bool left = false;
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) left = left || job.type == 13;
  EXPECT_FALSE(left) << "no expansion task stays";
}

}  // namespace
