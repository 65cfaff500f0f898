// The engine family core end to end: torvn_test on a fixture, driven
// through the IPC client, with the commands the family received read from
// its log.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "client_events.h"
#include "client_objects.h"
#include "clock.h"
#include "component_record.h"
#include "fixture_torvn.h"
#include "ipc_client.h"
#include "ipc_operations.h"
#include "object_manager.h"
#include "service_event_record.h"

namespace {

using bytes::getU32;
using bytes::getU8;
using bytes::putU16;
using bytes::putU32;

// Each test runs a torvn process on a private root and a fixture text, acts on it as an IPC
// client, and compares what the client sees with the commands the family logged. Small helpers
// turn the cursor-driven calls into plain lists, and array handles are found by name from a fresh
// walk. Requests that delete or schedule carry a generation stamp, and an outdated one is refused
// on a delete, so currentStamp() is read shortly before them. Tests that expect messages register
// for events before the request that causes them.
constexpr uint32_t kLevel = testsupport::kClientLevel;
constexpr uint32_t kAnyStamp = 0xffffffff;

using Object = testsupport::ClientObject;

std::vector<Object> walk(bool physical) { return testsupport::WalkObjects(physical); }
std::vector<Object> ofType(const std::vector<Object>& all, uint16_t type) {
  std::vector<Object> out;
  for (const Object& o : all)
    if (o.type() == type) out.push_back(o);
  return out;
}

// Relations of one list as {from, to} pairs.
using NextRelation = uint32_t (*)(uint32_t, uint32_t*, IpcRelationReply*);
// The three relation calls share one signature, so one loop serves them all. The cursor starts at
// 0 and is carried from call to call. The first non-zero answer ends the loop, so a call that
// fails looks like the end of the list and gives a shorter result.
std::vector<std::pair<uint32_t, uint32_t>> relations(NextRelation next) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t cursor = 0;
  IpcRelationReply reply{kAnyStamp, 0, 0};
  while (next(kLevel, &cursor, &reply) == 0) {
    out.emplace_back(reply.from, reply.to);
    // The reply is also input to the next call, so the stamp is set back to the value that fits
    // any generation.
    reply.stamp = kAnyStamp;
  }
  return out;
}
bool related(const std::vector<std::pair<uint32_t, uint32_t>>& rel, uint32_t from, uint32_t to) {
  for (const auto& r : rel)
    if (r.first == from && r.second == to) return true;
  return false;
}

// A failed call marks the test as failed but does not stop it, since EXPECT goes on.
uint32_t currentStamp() {
  uint32_t stamp = 0;
  EXPECT_EQ(IpcGetTimeStamp(kLevel, &stamp), 0u);
  return stamp;
}

using Events = testsupport::ClientEvents;
using testsupport::textParameter;

// Each kind of object has its source here: 0:4:0 becomes the logical device, 0:6:0 the enclosure,
// array 2 with its partition the partitioned array and its sub-array, and 1:2:0 the pool spare.
const char kMachine[] =
    "adapter Alpha channels=2 model=\"Fixture 1\" version=2.1 cache=64M\n"
    "  drive 0:0:0 vendor=ACME product=\"Disk A\" revision=1.5 size=36G\n"
    "  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n"
    "  drive 0:4:0 logical=yes\n"
    "  drive 0:6:0 type=3 vendor=ENCL product=Enclosure\n"
    "  drive 1:0:0\n  drive 1:1:0\n  drive 1:2:0\n  drive 1:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0 spares=0:3:0\n"
    "  array 1 name=Hidden raid=raid0 members=1:3:0 hidden=yes\n"
    "  array 2 name=Big raid=raid10\n"
    "    partition 10 raid=raid1 members=1:0:0,1:1:0\n"
    "  spare 1:2:0\n";

TEST(EngineFamilyProcessTest, PublishesEachKindOfObjectWithItsFields) {
  testsupport::PrivateRoot root;
  FixtureTorvn torvn(root, kMachine);
  ASSERT_TRUE(torvn.start()) << torvn.process().output();
  const std::vector<Object> physical = walk(true);
  const std::vector<Object> logical = walk(false);
  const Object adapter = ofType(physical, kObjAdapter).at(0);
  const std::vector<Object> channels = ofType(physical, kObjChannel);
  // Devices come in the order of the drive lines, so index 4 is drive 0:4:0, which the logical
  // device row below relies on.
  const std::vector<Object> devices = ofType(physical, kObjDevice);
  const Object enclosure = ofType(physical, kObjEnclosure).at(0);
  const Object disk = devices.at(0);  // 0:0:0, the first published
  ASSERT_EQ(channels.size(), 2u);
  // Ten drive lines less the enclosure at 0:6:0 leave nine.
  ASSERT_EQ(devices.size(), 9u);
  std::map<std::string, Object> arrays;
  // The sub-array is known by its flag and gets a fixed key, the others go by their text. Had the
  // hidden array been published, it would add a third key and fail the size check.
  for (const Object& o : ofType(logical, kObjArray)) arrays[o.u32(arrayinfo::kPartitionFlag) == 1 ? "sub" : o.text(10)] = o;
  ASSERT_EQ(arrays.size(), 2u);  // Data and the sub-array: nothing for the hidden one
  const Object data = arrays.at("Data");
  const Object sub = arrays.at("sub");
  // An array with partitions is published as kObjPartition and its partition as kObjArray, which
  // is why Big is not in the map above.
  const Object big = ofType(logical, kObjPartition).at(0);
  const std::vector<Object> members = ofType(logical, kObjMember);
  const std::vector<Object> spares = ofType(logical, kObjSpare);
  const Object logicalDevice = ofType(logical, kObjLogical5).at(0);
  ASSERT_EQ(members.size(), 5u);  // three of Data, two of the sub-array
  ASSERT_EQ(spares.size(), 2u);   // Data's own spare and the pool spare

  // All values are widened to uint32_t so that one loop can compare them. Version 2.1 becomes 2 *
  // 10 + 1 = 21, and 64M of cache is 64 * 1024 = 65536 KB. A 36G drive has 36 << 21 = 75497472
  // blocks of 512 bytes, or 36 << 10 = 36864 MB.
  struct Field {
    const char* what;
    uint32_t got;
    uint32_t want;
  } fields[] = {
      {"adapter family", adapter.u8(adapterinfo::kFamilyId), 1},
      {"adapter present", adapter.u8(adapterinfo::kPresent), 1},
      {"adapter version", adapter.u16(adapterinfo::kVersionMajor) * 10u + adapter.u16(adapterinfo::kVersionMinor), 21},
      {"adapter cache KB", adapter.u32(adapterinfo::kCacheKb), 65536},
      {"adapter channels", adapter.u8(adapterinfo::kChannelCount), 2},
      {"adapter signature", adapter.u16(adapterinfo::kSignature), 0x55aa},
      {"channel number", channels[1].u8(channelinfo::kNumber), 1},
      {"channel bus", channels[0].u32(channelinfo::kBusClass), 1},
      {"device class", disk.u16(deviceinfo::kClass), 0},
      {"device target", devices[1].u16(deviceinfo::kTarget), 1},
      {"device blocks", disk.u32(deviceinfo::kSizeBlocks), 36u << 21},
      {"device MB", disk.u32(deviceinfo::kSizeMb), 36u << 10},
      {"device state", disk.u32(deviceinfo::kState), 3},
      {"device fixed", disk.u8(deviceinfo::kRemovable), 2},
      {"device in an array", disk.u8(deviceinfo::kFlags) & 0x01u, 1},
      {"enclosure channel", enclosure.u32(30), 0},
      {"enclosure target", enclosure.u8(34), 6},
      {"enclosure inquiry type", enclosure.u8(deviceinfo::kEnclosureInquiry), 3},
      {"array family", data.u32(arrayinfo::kFamilyId), 1},
      {"array members", data.u32(arrayinfo::kMemberCount), 3},
      {"array second group", data.u32(arrayinfo::kSecondCount), 1},
      {"array RAID code", data.u32(arrayinfo::kRaidCode), 8},
      {"array build state", data.u32(arrayinfo::kBuildState), 3},
      {"array health", data.u32(arrayinfo::kHealth), 0},
      {"array number", data.u32(arrayinfo::kArrayNumber), 0},
      {"array missing", data.u8(arrayinfo::kMissingMembers), 0},
      {"sub-array RAID code", sub.u32(arrayinfo::kRaidCode), 3},
      {"sub-array number", sub.u32(arrayinfo::kArrayNumber), 10},
      {"partitioned partitions", big.u32(extarrayinfo::kPartitionCount), 1},
      {"partitioned RAID code", big.u32(extarrayinfo::kRaidCode), 6},
      {"member device", members[0].u32(memberinfo::kDeviceHandle), disk.handle},
      {"member blocks", members[0].u32(memberinfo::kBlockCount), 36u << 21},
      {"member slot", members[0].u8(memberinfo::kSlot), 0},
      {"logical device", logicalDevice.u32(logicaldeviceinfo::kDeviceHandle), devices[4].handle},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
  EXPECT_EQ(adapter.text(adapterinfo::kName), "Alpha");
  EXPECT_EQ(adapter.text(adapterinfo::kModel), "Fixture 1");
  EXPECT_EQ(disk.text(deviceinfo::kVendor), "ACME    ");  // INQUIRY texts are blank-padded
  EXPECT_EQ(disk.text(deviceinfo::kProduct), "Disk A          ");
  EXPECT_EQ(data.text(arrayinfo::kKindText), "Array");
  EXPECT_EQ(big.text(extarrayinfo::kName), "Big");
  std::map<uint32_t, uint32_t> spareFlags;
  // Two spares with the same flags would fall into one entry, so finding both keys shows that
  // there is one of each kind.
  for (const Object& s : spares) spareFlags[s.u32(spareinfo::kFlags)] = s.u32(spareinfo::kDeviceHandle);
  EXPECT_EQ(spareFlags.count(0x02), 1u);  // dedicated to Data
  EXPECT_EQ(spareFlags.count(0x04), 1u);  // the pool spare

  // Relations: adapter under the system, channel under the adapter, the
  // device under its channel; the array under the logical system, members
  // under it and from their devices; the sub-array under the partitioned one.
  const auto physicalRel = relations(IpcGetNextPhysicalConnection);
  const auto logicalRel = relations(IpcGetNextLogicalConnection);
  const auto crossRel = relations(IpcGetNextPhysLogConnection);
  // Handle 1 stands for the system in the physical list and again in the logical one.
  EXPECT_TRUE(related(physicalRel, 1, adapter.handle));
  EXPECT_TRUE(related(physicalRel, adapter.handle, channels[0].handle));
  EXPECT_TRUE(related(physicalRel, channels[0].handle, disk.handle));
  EXPECT_TRUE(related(logicalRel, 1, data.handle));
  EXPECT_TRUE(related(logicalRel, data.handle, members[0].handle));
  EXPECT_TRUE(related(logicalRel, big.handle, sub.handle));
  EXPECT_TRUE(related(crossRel, disk.handle, members[0].handle));

  // A healthy RAID-5 and everything else healthy: no fault, no warning.
  std::vector<uint8_t> system(kComponentRecordSize, 0);
  // The record is input as well: the stamp has to be at offset 6 before the call.
  putU32(system.data(), 6, kAnyStamp);
  ASSERT_EQ(IpcGetPhysicalComponent(kLevel, 1, system.data()), 0u);
  EXPECT_EQ(getU32(system.data(), 590), 0u);
  EXPECT_EQ(getU32(system.data(), 594), 0u);
  EXPECT_EQ(torvn.stop(), 0);
}

// A verify job (request 18): priority, schedule flags, start time, the
// array and the stamp at their places in the request.
uint32_t submitVerify(uint32_t array, uint32_t stamp, uint32_t flags, uint32_t startTime, uint32_t* tag) {
  IpcCreateArrayRequest request{};
  // The struct begins at record offset 44, so an index here is the record offset less 44: the
  // start time at 56 goes to 56 - 44 = 12. Access through uint8_t is allowed for any object.
  auto* settings = reinterpret_cast<uint8_t*>(&request);  // record offset 44 on
  settings[0] = 32;                                       // priority
  putU32(settings, 1, flags);                             // 45
  putU32(settings, 12, startTime);                        // 56
  // The kind comes back as the job's type: jobs() reports a 6 for it, and so does the stored task
  // record.
  request.kind = 6;
  request.stamp = stamp;
  request.source = array;
  return IpcCreateArray(kLevel, request, tag);
}

// The job list: {type, object handle} per job, but for the service's own
// spare test (type 7), which is always there.
std::vector<std::pair<uint8_t, uint32_t>> jobs() {
  std::vector<std::pair<uint8_t, uint32_t>> out;
  uint32_t cursor = 0;
  IpcJobDescription job{};
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0)
    if (job.type != 7) out.emplace_back(job.type, job.object);
  return out;
}

// Each call walks the objects anew, so the answer follows a rediscovery. A name that is not
// published gives 0, which the delete test takes as the sign that the array is gone.
uint32_t arrayHandle(const std::string& name) {
  for (const Object& o : ofType(walk(false), kObjArray))
    if (o.text(arrayinfo::kName) == name) return o.handle;
  return 0;
}

// The two arrays share no drive, so deleting Data leaves Other and a job on it in place.
const char kTwoArrays[] =
    "adapter Alpha channels=1\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 0:2:0\n  drive 0:3:0\n  drive 0:4:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  array 1 name=Other raid=raid1 members=0:3:0,0:4:0\n";

TEST(EngineFamilyProcessTest, DeletingAnArrayRediscoversAndTellsTheClients) {
  testsupport::PrivateRoot root;
  FixtureTorvn torvn(root, kTwoArrays);
  ASSERT_TRUE(torvn.start()) << torvn.process().output();
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  const uint32_t data = arrayHandle("Data");
  const uint32_t other = arrayHandle("Other");
  ASSERT_NE(data, 0u);
  uint32_t tag = 0;
  const uint32_t stamp = currentStamp();
  // The start lies an hour ahead so that the job is still waiting when its priority is changed at
  // the end. It is on Other because Data is about to go.
  ASSERT_EQ(submitVerify(other, stamp, 0x80040, static_cast<uint32_t>(clk::now()) + 3600, &tag), 0u);
  std::map<uint32_t, uint16_t> before;
  // Handles and types are kept from before the delete, to show that the rediscovery gives the
  // drives, channels and adapter the same handles again.
  for (const Object& o : walk(true)) before[o.handle] = o.type();

  // An old stamp: refused before anything reaches the family.
  EXPECT_EQ(IpcDeleteArray(kLevel, data, stamp - 1), 0xa0008u);
  EXPECT_TRUE(torvn.commandsOf(8).empty());

  // The current one: the command, then a rediscovery.
  ASSERT_EQ(IpcDeleteArray(kLevel, data, stamp), 0u);
  const std::vector<std::string> log = torvn.commandLog();
  ASSERT_GE(log.size(), 2u);
  // rfind with position 0 can match only at the very start, so this is a prefix test and the rest
  // of the logged line is left open. The delete must be second to last, directly before the
  // rediscovery.
  EXPECT_EQ(log[log.size() - 2].rfind("code=8 slot=0 adapter=0 location=0,", 0), 0u) << log[log.size() - 2];
  EXPECT_EQ(log.back().rfind("code=3 ", 0), 0u) << log.back();
  EXPECT_EQ(arrayHandle("Data"), 0u);
  EXPECT_EQ(arrayHandle("Other"), other);
  // A handle that was not there before gets type 0 from operator[], so an object that was given a
  // new handle fails the comparison.
  for (const Object& o : walk(true)) EXPECT_EQ(before[o.handle], o.type()) << o.handle;
  EXPECT_GT(currentStamp(), stamp);
  // The task was stamped with the new generation: it can be changed now.
  EXPECT_EQ(IpcChangePriority(kLevel, tag, 8), 0u);

  EVMSG e{};
  ASSERT_TRUE(events.waitFor(31, &e));
  EXPECT_EQ(+e.eventType, 5);
  EXPECT_EQ(+e.severity, 3);
  EXPECT_EQ(std::string(e.catalog), "TORVN.MSG");
  EXPECT_EQ(+e.parameterCount, 1u);
  EXPECT_EQ(textParameter(e, 0), "Data");
  // The callback was registered with the address of a local object, so it is taken off before that
  // object goes out of scope.
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn.stop(), 0);
}

// A record of torvn.sch with a task of the type in it.
bool storedTask(const testsupport::PrivateRoot& root, uint8_t type) {
  const std::string db = root.readFile("/torvn.sch");
  constexpr size_t kRecord = 22080;
  // The file is taken as a run of records of 22080 bytes, and the condition lets in whole ones
  // only, so bytes 4 and 12 are within the text. An empty file or a short tail gives no match. A
  // record whose byte 4 is zero is passed over even if its type fits.
  for (size_t at = 0; at + kRecord <= db.size(); at += kRecord)
    if (static_cast<uint8_t>(db[at + 12]) == type && db[at + 4] != 0) return true;
  return false;
}

bool waitForCommand(const FixtureTorvn& torvn, int code, int64_t timeoutMs) {
  // The deadline is on the monotonic clock, so setting the system time does not stretch or cut the
  // wait. The log is looked at about every 100 ms until then.
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (clk::monotonicMilliseconds() < deadline) {
    if (!torvn.commandsOf(code).empty()) return true;
    clk::sleepMilliseconds(100);
  }
  return false;
}

TEST(EngineFamilyProcessTest, AVerifyJobIsKeptAcrossARestartAndRunsWhenDue) {
  // The root is declared outside the inner block, so torvn.sch outlives the first process and the
  // second one starts on it.
  testsupport::PrivateRoot root;
  // Six seconds have to cover storing the job, the stop, the restart and the check that no verify
  // has run yet. A shorter time could let the job fall due before that check.
  constexpr uint32_t kDueIn = 6;
  uint32_t due = 0;
  {
    FixtureTorvn torvn(root, kTwoArrays);
    ASSERT_TRUE(torvn.start()) << torvn.process().output();
    const uint32_t data = arrayHandle("Data");
    due = static_cast<uint32_t>(clk::now()) + kDueIn;
    uint32_t tag = 0;
    ASSERT_EQ(submitVerify(data, currentStamp(), 0x80040, due, &tag), 0u);
    EXPECT_NE(tag, 0u);
    EXPECT_EQ(jobs(), (std::vector<std::pair<uint8_t, uint32_t>>{{6, data}}));
    EXPECT_TRUE(storedTask(root, 6));
    EXPECT_EQ(torvn.stop(), 0);
  }
  FixtureTorvn torvn(root, kTwoArrays);
  ASSERT_TRUE(torvn.start()) << torvn.process().output();
  // The handle is read again from the new process, so the job list below has to name the array as
  // it is published now.
  const uint32_t data = arrayHandle("Data");
  EXPECT_EQ(jobs(), (std::vector<std::pair<uint8_t, uint32_t>>{{6, data}}));
  EXPECT_TRUE(torvn.commandsOf(5).empty());
  // The limit is (6 + 10) * 1000 = 16000 ms from here. Part of the six seconds has already passed,
  // so more than ten remain after the due time.
  ASSERT_TRUE(waitForCommand(torvn, 5, (kDueIn + 10) * 1000));
  EXPECT_GE(static_cast<uint32_t>(clk::now()), due);
  EXPECT_EQ(torvn.commandsOf(5).at(0).rfind("code=5 slot=0 adapter=0 location=0,", 0), 0u);
  EXPECT_EQ(torvn.stop(), 0);
}

TEST(EngineFamilyProcessTest, ARefusedVerifyEndsItsJob) {
  testsupport::PrivateRoot root;
  // The added line makes the family answer command 5 with status 10, while the arrays and drives
  // stay the same as in the other tests.
  FixtureTorvn torvn(root, std::string(kTwoArrays) + "answer command=5 status=10\n");
  ASSERT_TRUE(torvn.start()) << torvn.process().output();
  Events events;
  ASSERT_EQ(IpcClientRegisterEvents(kLevel, false, Events::receive, &events), 0u);
  uint32_t tag = 0;
  // The flags are 0x800 + 0x40, where the scheduled jobs have 0x80000 + 0x40, and no start time is
  // given. The submission itself still returns 0: the refusal reaches the client as an event, not
  // as the result of the call.
  ASSERT_EQ(submitVerify(arrayHandle("Data"), currentStamp(), 0x840, 0, &tag), 0u);
  // The command is in the log as soon as the submission returns, with no polling as for a
  // scheduled job. A count of exactly one also shows that the refused command was not sent again.
  EXPECT_EQ(torvn.commandsOf(5).size(), 1u);
  EXPECT_TRUE(jobs().empty());
  EVMSG e{};
  // Submitted to run at once (flag 0x800): the refusal's own message, and
  // neither the scheduled nor the job-end announcement.
  ASSERT_TRUE(events.waitFor(78, &e));
  EXPECT_EQ(+e.eventType, 10);
  EXPECT_EQ(textParameter(e, 0), "Data");
  IpcClientUnregisterEvents();
  EXPECT_EQ(torvn.stop(), 0);
}

}  // namespace
