// torvn on simulated controllers of every kind, read through its IPC: the
// member records of arrays lie inside their disks and count 512-byte
// blocks, as their readers take them; and an array adapter whose device
// list never ends does not keep the service from serving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client_objects.h"
#include "component_record.h"
#include "engine_process.h"
#include "object_manager.h"
#include "private_root.h"
#include "torvn_process.h"

namespace {

using testsupport::ClientObject;
using testsupport::PrivateRoot;
using testsupport::TorvnProcess;

// Blocks ahead of an array adapter's slice, where it keeps its own table.
constexpr uint32_t kAdapterTableBlocks = 128;

// A mirror of two whole 1 GiB disks on each kind of controller.
constexpr const char kMirrors[] =
    "array-adapter mxe0\n"
    "  disk 0:0:0 size=1G\n  disk 0:1:0 size=1G\n"
    "  container 0 type=mirror members=0:0:0,0:1:0\n"
    "hostraid-controller hr0 channels=1\n"
    "  drive 0:0:0 size=1G\n  drive 0:1:0 size=1G\n"
    "  array 0 name=Mirror raid=raid1 members=0:0:0,0:1:0\n"
    "engine stamp=1\n"
    "  controller ctl0 channels=1\n"
    "    disk 0:0:0 size=1G\n    disk 0:1:0 size=1G\n"
    "    array data raid=1 members=0:0:0,0:1:0 size=1G\n";

class StorageRecordsProcess : public ::testing::Test {
 protected:
  void start(const std::string& scenario) {
    testsupport::EngineProcess::install(root_, "/qvr");
    root_.writeFile("/scenario.scn", scenario);
    torvn_.setEnvironment("TORVANE_SCENARIO", root_.path("/scenario.scn"));
    torvn_.setEnvironment("QVRPATH", root_.path("/qvr"));
    ASSERT_TRUE(torvn_.start());
    ASSERT_TRUE(torvn_.waitServing()) << torvn_.output();
  }

  void TearDown() override {
    torvn_.stop(SIGTERM);
    // The engine the service started, if any, goes with it.
    pid_t engine = static_cast<pid_t>(std::atol(root_.readFile("/tmp/qvreng.LOCK").c_str()));
    if (engine > 0) kill(engine, SIGKILL);
    for (int i = 0; i < 100 && engine > 0 && kill(engine, 0) == 0; ++i) clk::sleepMilliseconds(10);
    testsupport::EngineProcess::removeQueue();
  }

  PrivateRoot root_;
  TorvnProcess torvn_{root_, TORVN_PATH, TORVN_CATALOG};
};

TEST_F(StorageRecordsProcess, EveryMemberLiesInsideItsDiskAndCountsBlocks) {
  start(kMirrors);
  std::map<uint32_t, ClientObject> disks;
  for (const ClientObject& d : testsupport::WalkObjects(true, kObjDevice)) disks[d.handle] = d;
  std::vector<ClientObject> members = testsupport::WalkObjects(false, kObjMember);
  ASSERT_EQ(members.size(), 6u) << "two members of each controller's mirror";
  std::map<uint8_t, int> perFamilySlot;
  for (const ClientObject& m : members) {
    const uint8_t slot = m.u8(memberinfo::kSlot);
    ++perFamilySlot[slot];
    SCOPED_TRACE("family slot " + std::to_string(slot));
    auto disk = disks.find(m.u32(memberinfo::kDeviceHandle));
    ASSERT_NE(disk, disks.end()) << "the member's disk is published";
    // The size as a client takes it: MiB, in blocks of 512 bytes.
    const uint64_t diskBlocks = uint64_t{disk->second.u32(deviceinfo::kSizeMb)} << 11;
    const uint64_t first = m.u32(memberinfo::kFirstBlock), count = m.u32(memberinfo::kBlockCount);
    EXPECT_EQ(diskBlocks, uint64_t{1} << 21) << "a 1 GiB disk";
    EXPECT_LE(first + count, diskBlocks) << "the member ends inside its disk";
    EXPECT_GE(count + kAdapterTableBlocks, diskBlocks) << "a member of a whole disk covers it";
  }
  EXPECT_EQ(perFamilySlot.size(), 3u) << "members of three families";
}

// The disk on the adapter's shared bus answers itself as the next device:
// a walk of the private buses passes it over, and would for ever.
TEST_F(StorageRecordsProcess, AnAdapterWhoseDeviceListNeverEndsIsStillServed) {
  start("array-adapter mxe0 capabilities=0x6000\n"
        "  disk 0:0:0 size=1G\n  disk 0:1:0 size=1G\n  disk 1:0:0 size=1G repeats=yes\n");
  std::vector<std::string> seen;
  for (const ClientObject& d : testsupport::WalkObjects(true, kObjDevice)) {
    seen.push_back(std::to_string(d.u8(deviceinfo::kChannel)) + ":" + std::to_string(d.u16(deviceinfo::kTarget)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0", "0:1"}));
}

// Containers whose size has no member partition to share it among: a
// stripe made of lower containers (a stripe of mirrors given a size) and
// a stripe with no members at all. The service comes up and publishes
// them, with their mirrors.
TEST_F(StorageRecordsProcess, AContainerWithASizeAndNoMemberDisksIsServed) {
  start("array-adapter mxe0\n"
        "  disk 0:0:0 size=1G\n  disk 0:1:0 size=1G\n"
        "  container 0 type=stripe size=1G\n"
        "  partition none container=1 member-of=0\n"
        "  container 1 type=mirror members=0:0:0,0:1:0\n"
        "  container 2 type=stripe size=1G\n");
  EXPECT_EQ(testsupport::WalkObjects(false, kObjArray).size(), 3u) << torvn_.output();
}

}  // namespace
