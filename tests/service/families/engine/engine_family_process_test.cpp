// The engine family core end to end: torvn_test on a fixture, driven
// through the IPC client.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "component_record.h"
#include "fixture_torvn.h"
#include "ipc_client.h"
#include "object_manager.h"

namespace {

using bytes::getU32;

constexpr uint32_t kLevel = 2;

struct Object {
  uint32_t handle = 0;
  std::vector<uint8_t> record;
};

// Every object of one list, in handle order.
std::vector<Object> walk(bool physical) {
  std::vector<Object> out;
  uint32_t cursor = 0;
  for (;;) {
    std::vector<uint8_t> r(kComponentRecordSize, 0);
    bytes::putU32(r.data(), 6, 0xffffffff);
    uint32_t s = physical ? IpcGetNextPhysicalComponent(kLevel, &cursor, r.data())
                          : IpcGetNextLogicalComponent(kLevel, &cursor, r.data());
    if (s != 0) break;
    out.push_back({cursor, r});
  }
  return out;
}

uint16_t typeOf(const Object& o) { return bytes::getU16(o.record.data(), 0); }

const char kOneArray[] =
    "adapter Alpha channels=1 model=\"Fixture 1\" version=2.1\n"
    "  drive 0:0:0 vendor=ACME product=\"Disk A\"\n"
    "  drive 0:1:0\n"
    "  drive 0:2:0\n"
    "  drive 0:3:0\n"
    "  array 0 name=Data raid=raid5 members=0:0:0,0:1:0,0:2:0\n"
    "  spare 0:3:0\n";

TEST(EngineFamilyProcessTest, PublishesTheFixtureAndStopsCleanly) {
  testsupport::PrivateRoot root;
  FixtureTorvn torvn(root, kOneArray);
  ASSERT_TRUE(torvn.start()) << torvn.process().output();
  std::vector<Object> physical = walk(true);
  std::map<uint16_t, int> count;
  for (const Object& o : physical) ++count[typeOf(o)];
  EXPECT_EQ(count[kObjAdapter], 1);
  EXPECT_EQ(count[kObjChannel], 1);
  EXPECT_EQ(count[kObjDevice], 4);
  std::vector<Object> logical = walk(false);
  std::map<uint16_t, int> lcount;
  for (const Object& o : logical) ++lcount[typeOf(o)];
  EXPECT_EQ(lcount[kObjArray], 1);
  EXPECT_EQ(lcount[kObjMember], 3);
  EXPECT_EQ(lcount[kObjSpare], 1);
  EXPECT_EQ(torvn.stop(), 0);
}

}  // namespace
