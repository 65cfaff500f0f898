// torvn on simulated host-RAID controllers, driven through the IPC client;
// what the controllers were sent is read from the simulation's request log
// through its control channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "client_events.h"
#include "client_objects.h"
#include "clock.h"
#include "component_record.h"
#include "control_client.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "object_manager.h"
#include "private_root.h"
#include "service_event_record.h"
#include "torvn_process.h"

namespace {

using bytes::getU32;
using bytes::putU32;

constexpr uint32_t kLevel = testsupport::kClientLevel;
constexpr int64_t kEventWaitMs = 5000;

const char kMachine[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0 size=36G vendor=ACME product=\"Disk 36\"\n"
    "  drive 0:1:0 size=36G vendor=ACME product=\"Disk 36\"\n"
    "  drive 1:0:0 size=36G\n"
    "  drive 1:1:0 size=36G\n"
    "  array 0 name=Mirror raid=raid1 members=0:0:0,0:1:0\n"
    "  spare 1:0:0\n"
    "hostraid-controller hr1 driver=rvk7100 host=1 channels=2\n"
    "  drive 0:0:0 size=18G\n"
    "  drive 0:1:0 size=18G\n"
    "  drive 1:0:0 inquiry=no\n"
    "  array 0 name=Stripe raid=raid0 members=0:0:0,0:1:0\n";

using Object = testsupport::ClientObject;

std::vector<Object> walk(bool physical, uint16_t type) { return testsupport::WalkObjects(physical, type); }

using Events = testsupport::ClientEvents;
using testsupport::textParameter;

// Waits for the message, the usual time or `ms`.
bool waitFor(Events& events, uint32_t message, int64_t ms = kEventWaitMs) {
  EVMSG e;
  return events.waitFor(message, &e, ms);
}

class HostRaidProcess : public ::testing::Test {
 protected:
  HostRaidProcess() : torvn_(root_, TORVN_PATH, TORVN_MSG_SOURCE) {
    root_.writeFile("/etc/machine.scn", kMachine);
    torvn_.setEnvironment("TORVANE_SCENARIO", root_.path("/etc/machine.scn"));
  }
  // The commands a controller was sent, one line each.
  std::vector<std::string> log(const std::string& controller) {
    std::string answer;
    EXPECT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), "hostraid-log " + controller, answer)) << answer;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < answer.size()) {
      const size_t end = answer.find('\n', at);
      const std::string line = answer.substr(at, end - at);
      if (line != "ok" && !line.empty()) lines.push_back(line);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }
  size_t sent(const std::string& controller, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : log(controller))
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  uint32_t stamp() {
    uint32_t s = 0;
    EXPECT_EQ(IpcGetTimeStamp(kLevel, &s), 0u);
    return s;
  }

  testsupport::PrivateRoot root_;
  testsupport::TorvnProcess torvn_;
};

TEST_F(HostRaidProcess, PublishesExactlyWhatTheControllersHold) {
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const std::vector<Object> adapters = walk(true, kObjAdapter);
  const std::vector<Object> channels = walk(true, kObjChannel);
  const std::vector<Object> drives = walk(true, kObjDevice);
  const std::vector<Object> arrays = walk(false, kObjArray);
  const std::vector<Object> members = walk(false, kObjMember);
  const std::vector<Object> spares = walk(false, kObjSpare);
  ASSERT_EQ(adapters.size(), 2u);
  ASSERT_EQ(channels.size(), 4u);
  ASSERT_EQ(drives.size(), 6u);  // the drive that does not answer is not there
  ASSERT_EQ(arrays.size(), 2u);
  ASSERT_EQ(members.size(), 4u);
  ASSERT_EQ(spares.size(), 1u);
  EXPECT_TRUE(walk(true, kObjEnclosure).empty());
  struct Field {
    const char* what;
    uint32_t got, want;
  } fields[] = {
      {"adapter family", adapters[0].u8(adapterinfo::kFamilyId), 1},
      {"adapter present", adapters[1].u8(adapterinfo::kPresent), 1},
      {"adapter channels", adapters[1].u8(adapterinfo::kChannelCount), 2},
      {"channel number", channels[1].u8(channelinfo::kNumber), 1},
      {"drive target", drives[1].u32(deviceinfo::kTarget) & 0xffff, 1},
      {"drive blocks", drives[0].u32(deviceinfo::kSizeBlocks), 36u << 21},
      {"drive state", drives[0].u32(deviceinfo::kState), 3},
      {"drive in an array", drives[0].u8(deviceinfo::kFlags) & 0x01u, 1},
      {"pool spare drive", drives[2].u8(deviceinfo::kFlags) & 0x04u, 4},
      {"unassigned drive", drives[3].u8(deviceinfo::kFlags), 0},
      {"mirror RAID code", arrays[0].u32(arrayinfo::kRaidCode), 3},
      {"mirror members", arrays[0].u32(arrayinfo::kMemberCount), 2},
      {"mirror condition", arrays[0].u32(arrayinfo::kBuildState), 3},
      {"mirror adapter", arrays[0].u8(arrayinfo::kAdapter), 0},
      {"stripe RAID code", arrays[1].u32(arrayinfo::kRaidCode), 1},
      {"stripe adapter", arrays[1].u8(arrayinfo::kAdapter), 1},
      {"member device", members[0].u32(memberinfo::kDeviceHandle), drives[0].handle},
      {"spare device", spares[0].u32(spareinfo::kDeviceHandle), drives[2].handle},
      {"spare is a pool spare", spares[0].u32(spareinfo::kFlags), 0x04},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
  EXPECT_EQ(adapters[0].text(adapterinfo::kName), "VENTRAIL");
  EXPECT_EQ(adapters[0].text(adapterinfo::kModel), "RVK7100");
  EXPECT_EQ(drives[0].text(deviceinfo::kVendor), "ACME    ");
  EXPECT_EQ(arrays[0].text(arrayinfo::kName), "Mirror");
  EXPECT_EQ(arrays[1].text(arrayinfo::kName), "Stripe");
  // Each controller was asked for its INQUIRY, its lists and its pages once.
  EXPECT_EQ(sent("hr1", "cdb=120000002400 path=00010200"), 1u);  // the silent drive
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(HostRaidProcess, ArrayAndSpareChangesReachTheControllerAndComeBack) {
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  const std::vector<Object> arrays = walk(false, kObjArray);
  const uint32_t mirror = arrays.at(0).handle;
  const uint32_t stripe = arrays.at(1).handle;
  const uint32_t unassigned = walk(true, kObjDevice).at(3).handle;  // hr0's 1:1:0

  // Deleting the stripe: our command to the array, and it is gone.
  ASSERT_EQ(IpcDeleteArray(kLevel, stripe, stamp()), 0u);
  EXPECT_EQ(sent("hr1", "cdb=c10000000000000000000000 path=000180 status=0"), 1u);
  ASSERT_EQ(walk(false, kObjArray).size(), 1u);
  EXPECT_EQ(walk(false, kObjArray)[0].handle, mirror);
  EXPECT_TRUE(waitFor(events, 31));

  // A pool spare from the unassigned drive of hr0.
  ASSERT_EQ(IpcPoolSpare13(kLevel, unassigned, stamp()), 0u);
  EXPECT_EQ(sent("hr0", "cdb=c70101000000000000000000 path=000100 status=0"), 1u);
  EXPECT_EQ(walk(false, kObjSpare).size(), 2u);
  EXPECT_TRUE(waitFor(events, 69));

  // A verify job on the mirror, due now: the controller is told to verify.
  // (A job run at once without announcement is only for parity arrays.)
  IpcCreateArrayRequest job{};
  auto* settings = reinterpret_cast<uint8_t*>(&job);
  settings[0] = 32;                                            // priority
  putU32(settings, 1, 0x80040);                                // at the time given
  putU32(settings, 12, static_cast<uint32_t>(clk::now()));    // now
  job.kind = 6;
  job.stamp = stamp();
  job.source = mirror;
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kLevel, job, &tag), 0u);
  const std::string verify = "cdb=c30000000000000000000000 path=000180 status=0";
  for (int i = 0; i < 50 && sent("hr0", verify) == 0; ++i) clk::sleepMilliseconds(100);
  EXPECT_EQ(sent("hr0", verify), 1u);
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// A RAID-5, a mirror and a pool spare; a rebuild takes about eight seconds
// of the simulation's clock, so that its start and its end come with
// different polls.
const char kRaidMachine[] =
    "hostraid-controller hr0 channels=2 utility-rate=12\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Logs raid=raid1 members=1:0:0,1:1:0\n"
    "  spare 1:2:0\n";
constexpr int64_t kPollWaitMs = 12000;  // the poll runs every five seconds

std::vector<IpcJobDescription> jobsOfType(uint8_t type) {
  std::vector<IpcJobDescription> out;
  uint32_t cursor = 0;
  IpcJobDescription job{};
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) {
    if (job.type == type) out.push_back(job);
    if (cursor == 0) break;
  }
  return out;
}

Object arrayNamed(const std::string& name) {
  for (const Object& a : walk(false, kObjArray))
    if (a.text(arrayinfo::kName) == name) return a;
  return {};
}

TEST_F(HostRaidProcess, AFailedMemberReachesClientsAndThePoolSpareIsRebuilt) {
  root_.writeFile("/etc/machine.scn", kRaidMachine);
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  const Object before = arrayNamed("Data");
  ASSERT_NE(before.handle, 0u);
  ASSERT_EQ(walk(false, kObjSpare).size(), 1u);
  EXPECT_TRUE(jobsOfType(1).empty());

  std::string answer;
  ASSERT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), "hostraid-fail-drive hr0 0:1:0", answer)) << answer;
  EVMSG failed;
  ASSERT_TRUE(events.waitFor(12, &failed, kPollWaitMs));
  EXPECT_EQ(textParameter(failed, 0), "Data");
  ASSERT_TRUE(waitFor(events, 29));  // the pool spare taken into use
  EXPECT_EQ(sent("hr0", "cdb=cd0101020001000000000000 path=000180 status=0"), 1u);
  const Object degraded = arrayNamed("Data");
  EXPECT_NE(degraded.u8(arrayinfo::kState), before.u8(arrayinfo::kState));
  EXPECT_EQ(degraded.u8(arrayinfo::kBusy), 1);
  EXPECT_TRUE(walk(false, kObjSpare).empty());
  EXPECT_EQ(jobsOfType(1).size(), 1u);

  // The controller's rebuild start (code 16), then its end (17).
  ASSERT_TRUE(waitFor(events, 18, kPollWaitMs));
  const std::vector<IpcJobDescription> running = jobsOfType(1);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].mark, 1u);
  ASSERT_TRUE(waitFor(events, 19, kPollWaitMs));
  EXPECT_TRUE(jobsOfType(1).empty());
  const Object rebuilt = arrayNamed("Data");
  EXPECT_EQ(rebuilt.u8(arrayinfo::kState), before.u8(arrayinfo::kState));
  EXPECT_EQ(rebuilt.u8(arrayinfo::kBusy), 0);
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(HostRaidProcess, ADriveAddedInTheModelIsPublishedWhenTheRescanAnswers) {
  root_.writeFile("/etc/machine.scn", kRaidMachine);
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const size_t drives = walk(true, kObjDevice).size();
  std::string answer;
  ASSERT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), "hostraid-add-drive hr0 1:3:0 size=18G", answer))
      << answer;
  EXPECT_EQ(walk(true, kObjDevice).size(), drives);
  ASSERT_EQ(IpcRescanAll(kLevel), 0u);
  EXPECT_EQ(walk(true, kObjDevice).size(), drives + 1);
  EXPECT_EQ(sent("hr0", "cdb=a20000000000000000000000 path=0001 status=0"), 1u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(HostRaidProcess, WithoutControllersTheServiceStartsAndStopsCleanly) {
  root_.writeFile("/etc/machine.scn", "# nothing\n");
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  EXPECT_TRUE(walk(true, kObjAdapter).empty());
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

}  // namespace
