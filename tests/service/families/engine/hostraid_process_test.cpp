// torvn on simulated host-RAID controllers, driven through the IPC client;
// what the controllers were sent is read from the simulation's request log
// through its control channel.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "byte_fields.h"
#include "client_events.h"
#include "client_objects.h"
#include "add_array_request.h"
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

// A mirror without a spare loses a member: the next poll tells clients of
// the failure and changes the array's and the drive's records in place;
// the controller's report of the failure written into the array's
// configuration comes with the poll after, and becomes the configuration
// change that takes the failed member's object away.
TEST_F(HostRaidProcess, AFailedMemberChangesTheRecordsInPlaceThenTheConfiguration) {
  root_.writeFile("/etc/machine.scn",
                  "hostraid-controller hr0 channels=1\n  drive 0:0:0\n  drive 0:1:0\n"
                  "  array 0 name=Pair raid=raid1 members=0:0:0,0:1:0\n");
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  const uint32_t before = stamp();
  const Object whole = arrayNamed("Pair");
  ASSERT_EQ(walk(false, kObjMember).size(), 2u);
  const uint32_t failing = walk(true, kObjDevice).at(1).handle;

  std::string answer;
  ASSERT_TRUE(sim::sendControlCommand(root_.path(sim::kControlPath), "hostraid-fail-drive hr0 0:1:0", answer)) << answer;
  ASSERT_TRUE(waitFor(events, 12, kPollWaitMs));
  auto changes = [&] {
    std::lock_guard<std::mutex> hold(events.lock);
    size_t n = 0;
    for (const EVMSG& e : events.got) n += e.eventType == 5 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(changes(), 0u);
  EXPECT_EQ(stamp(), before);
  const Object degraded = arrayNamed("Pair");
  EXPECT_NE(degraded.u32(arrayinfo::kBuildState), whole.u32(arrayinfo::kBuildState));
  EXPECT_NE(degraded.u32(arrayinfo::kHealth), whole.u32(arrayinfo::kHealth));
  bool found = false;
  for (const Object& d : walk(true, kObjDevice)) {
    if (d.handle != failing) continue;
    found = true;
    EXPECT_EQ(d.u32(deviceinfo::kState), 6u);  // failed
  }
  EXPECT_TRUE(found);

  EVMSG changed;
  ASSERT_TRUE(events.waitFor(15, &changed, kPollWaitMs));
  EXPECT_EQ(+changed.eventType, 5);
  EXPECT_EQ(textParameter(changed, 0), "Pair");
  EXPECT_EQ(changes(), 1u);
  EXPECT_NE(stamp(), before);
  EXPECT_EQ(walk(false, kObjMember).size(), 1u);
  EXPECT_EQ(arrayNamed("Pair").u32(arrayinfo::kBuildState), degraded.u32(arrayinfo::kBuildState));
  EXPECT_EQ(sent("hr0", "cdb=cc0001000000000000000000 path=000180 status=0"), 1u);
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

// ---- controllers larger than one read of their configuration -------------------

// A verify job on an array, due in an hour.
uint32_t laterVerify(uint32_t array, uint32_t stamp) {
  IpcCreateArrayRequest job{};
  auto* settings = reinterpret_cast<uint8_t*>(&job);
  settings[0] = 32;                                                   // priority
  putU32(settings, 1, 0x80040);                                       // at the time given
  putU32(settings, 12, static_cast<uint32_t>(clk::now()) + 3600);    // in an hour
  job.kind = 6;
  job.stamp = stamp;
  job.source = array;
  uint32_t tag = 0;
  EXPECT_EQ(IpcCreateArray(kLevel, job, &tag), 0u);
  return tag;
}

bool jobListed(uint32_t tag) {
  uint32_t cursor = 0;
  IpcJobDescription job{};
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) {
    if (job.tag == tag) return true;
    if (cursor == 0) break;
  }
  return false;
}

// Three channels of eight drives, two arrays and a pool spare: 30 entries
// in the configuration page, of which a 2,048-byte read takes 18. Every
// object is published, and a verify job on one array stays through the
// creation of a third, whose rediscovery is cut at the read as well.
TEST_F(HostRaidProcess, ALargeControllerIsPublishedWholeAndKeepsItsJobAcrossACreate) {
  std::ostringstream scenario;
  scenario << "hostraid-controller hr0 driver=rvk7100 host=0 channels=3\n";
  for (int c = 0; c < 3; ++c)
    for (int t = 0; t < 8; ++t) scenario << "  drive " << c << ":" << t << ":0\n";
  scenario << "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
              "  array 1 name=Logs raid=raid1 members=1:0:0,1:1:0\n"
              "  spare 2:7:0\n";
  root_.writeFile("/etc/machine.scn", scenario.str());
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  struct Count {
    bool physical;
    uint16_t type;
    size_t before, after;
  } counts[] = {
      {true, kObjAdapter, 1, 1}, {true, kObjChannel, 3, 3}, {true, kObjDevice, 24, 24},
      {false, kObjArray, 2, 3},  {false, kObjMember, 5, 7}, {false, kObjSpare, 1, 1},
  };
  for (const Count& c : counts) EXPECT_EQ(walk(c.physical, c.type).size(), c.before) << c.type;
  const uint32_t data = arrayNamed("Data").handle;
  ASSERT_NE(data, 0u);
  const uint32_t verify = laterVerify(data, stamp());
  ASSERT_TRUE(jobListed(verify));

  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  const std::vector<Object> drives = walk(true, kObjDevice);
  const IpcCreateArrayRequest create =
      testsupport::AddArrayRequest(1, "Fresh", stamp(), {drives.at(10).handle, drives.at(11).handle});
  uint32_t tag = 0;
  ASSERT_EQ(IpcCreateArray(kLevel, create, &tag), 0u);
  EVMSG made;
  ASSERT_TRUE(events.waitFor(36, &made, kEventWaitMs));
  EXPECT_EQ(textParameter(made, 0), "Fresh");
  for (const Count& c : counts) EXPECT_EQ(walk(c.physical, c.type).size(), c.after) << c.type;
  EXPECT_TRUE(jobListed(verify));
  EXPECT_EQ(arrayNamed("Data").handle, data);
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// The objects of both lists by handle, each with its record (without the
// stamp, which every republication moves on).
std::map<uint32_t, std::vector<uint8_t>> objectsByHandle() {
  std::map<uint32_t, std::vector<uint8_t>> out;
  for (bool physical : {true, false}) {
    for (Object& o : testsupport::WalkObjects(physical)) {
      std::fill(o.r.begin() + 6, o.r.begin() + 10, 0);
      out[(physical ? 0u : 0x80000000u) | o.handle] = o.r;
    }
  }
  return out;
}

class TwoControllers : public HostRaidProcess {
 protected:
  TwoControllers() {
    std::ifstream in(std::string(SIM_SCENARIOS) + "/two-hostraid.scn");
    std::stringstream text;
    text << in.rdbuf();
    root_.writeFile("/etc/machine.scn", text.str());
  }
};

// Both controllers' objects have the same identity paths below their
// controllers. Five rescans republish everything: every handle stays, with
// the same object behind it.
TEST_F(TwoControllers, EveryHandleStaysAcrossFiveRepublications) {
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const std::map<uint32_t, std::vector<uint8_t>> first = objectsByHandle();
  ASSERT_EQ(walk(true, kObjAdapter).size(), 2u);
  ASSERT_EQ(walk(false, kObjArray).size(), 2u);
  for (int round = 1; round <= 5; ++round) {
    const uint32_t before = stamp();
    ASSERT_EQ(IpcRescanAll(kLevel), 0u);
    EXPECT_NE(stamp(), before) << round;  // republished
    EXPECT_TRUE(objectsByHandle() == first) << round;
  }
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// Deleting the first controller's mirror: the stripe of the second keeps
// its handle, and the mirror's handle names nothing, so a second delete
// with it never reaches the second controller.
TEST_F(TwoControllers, DeletingAnArrayOnOneNeverTouchesTheOther) {
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const uint32_t mirror = arrayNamed("Mirror").handle;
  const uint32_t stripe = arrayNamed("Stripe").handle;
  ASSERT_NE(mirror, 0u);
  ASSERT_NE(stripe, 0u);
  ASSERT_EQ(IpcDeleteArray(kLevel, mirror, stamp()), 0u);
  EXPECT_EQ(sent("hr0", "cdb=c1"), 1u);
  EXPECT_EQ(arrayNamed("Stripe").handle, stripe);
  std::vector<uint8_t> r(kComponentRecordSize, 0);
  putU32(r.data(), 6, 0xffffffff);
  EXPECT_NE(IpcGetLogicalComponent(kLevel, mirror, r.data()), 0u);
  EXPECT_NE(IpcDeleteArray(kLevel, mirror, stamp()), 0u);
  EXPECT_EQ(sent("hr1", "cdb=c1"), 0u);
  EXPECT_EQ(walk(false, kObjArray).size(), 1u);
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

// ---- a job deletion that cannot be saved ------------------------------------------

// The task database cannot be rewritten (a folder stands where the new file
// is made): the deletion answers 0x80004, the job stays listed and in the
// file (a restart still has it), and nothing announces its end. Once the
// file can be written, the job goes and is announced once.
TEST_F(HostRaidProcess, AJobDeletionThatCannotBeSavedKeepsTheJob) {
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const uint32_t tag = laterVerify(arrayNamed("Mirror").handle, stamp());
  ASSERT_TRUE(jobListed(tag));
  ASSERT_TRUE(root_.exists("/torvn.sch"));
  const std::string blocker = root_.path("/torvn.sch.tmp");
  ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  EXPECT_EQ(IpcDeleteJob(kLevel, tag), 0x80004u);
  EXPECT_TRUE(jobListed(tag));
  // An event published after the refusal arrives; none of a job's end came
  // before it.
  ASSERT_EQ(IpcChangePriority(kLevel, tag, 64), 0u);
  ASSERT_TRUE(waitFor(events, 64));
  EXPECT_FALSE(events.waitFor(34, nullptr, 0));
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);

  ASSERT_EQ(::rmdir(blocker.c_str()), 0);
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  const std::vector<IpcJobDescription> kept = jobsOfType(6);
  ASSERT_EQ(kept.size(), 1u);  // read back from the file (with a new tag)
  events.clear();
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  ASSERT_EQ(IpcDeleteJob(kLevel, kept[0].tag), 0u);
  EXPECT_TRUE(jobsOfType(6).empty());
  ASSERT_TRUE(waitFor(events, 34));
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  EXPECT_TRUE(jobsOfType(6).empty());
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

TEST_F(HostRaidProcess, WithoutControllersTheServiceStartsAndStopsCleanly) {
  root_.writeFile("/etc/machine.scn", "# nothing\n");
  ASSERT_TRUE(torvn_.start() && torvn_.waitServing()) << torvn_.output();
  EXPECT_TRUE(walk(true, kObjAdapter).empty());
  EXPECT_EQ(torvn_.stop(SIGTERM), 0);
}

}  // namespace

