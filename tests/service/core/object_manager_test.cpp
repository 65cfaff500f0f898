#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "service_status.h"
#include "state_fixture.h"
#include "test_family.h"

namespace {

using statetest::StateTest;

uint32_t plainInfo(ComponentRecord* r, uint32_t type, void*, uint32_t handle) {
  if (r != nullptr) {
    std::memset(r, 0, sizeof *r);
    r->type = static_cast<uint16_t>(type);
    bytes::putU32(r, compfield::kHandle, handle);
  }
  return 0;
}

class ObjectManager : public StateTest {
 protected:
  ObjectManager() { EXPECT_EQ(ObjManagerStart(), 0); }

  std::vector<uint32_t> walk(bool physical, uint32_t stamp = svcstatus::kAnyStamp) {
    std::vector<uint32_t> handles;
    uint32_t cursor = 0;
    ComponentRecord r{};
    for (;;) {
      r.stamp = stamp;
      uint32_t s = physical ? ObjNextPhysicalObject(&cursor, &r) : ObjNextLogicalObject(&cursor, &r);
      if (s != 0) break;
      handles.push_back(cursor);
    }
    return handles;
  }
};

TEST_F(ObjectManager, StartCreatesSystemAndRoots) {
  EXPECT_EQ(walk(true), (std::vector<uint32_t>{1}));
  EXPECT_EQ(walk(false), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(ObjArrayGroupRootHandle(), 2u);
  EXPECT_EQ(ObjSparePoolRootHandle(), 3u);
  ComponentRecord r{};
  r.stamp = svcstatus::kAnyStamp;
  ASSERT_EQ(ObjGetLogicalObjectInfo(2, &r, sizeof r), 0u);
  EXPECT_EQ(+r.type, kObjArrayGroupRoot);
  EXPECT_STREQ(reinterpret_cast<char*>(&r) + 10, "Array group");
  RelationReply rel{svcstatus::kAnyStamp, 0, 0};
  uint32_t cursor = 0;
  ASSERT_EQ(ObjNextLogicalRelation(&cursor, &rel), 0u);
  EXPECT_EQ(cursor, 1u);
  EXPECT_EQ(rel.to, 2u);
  ASSERT_EQ(ObjNextLogicalRelation(&cursor, &rel), 0u);
  EXPECT_EQ(rel.to, 3u);
  EXPECT_EQ(ObjNextLogicalRelation(&cursor, &rel), svcstatus::kEndOfList);
  EXPECT_EQ(ObjManagerStart(), 0);  // later calls change nothing
  EXPECT_EQ(walk(false).size(), 3u);
}

TEST_F(ObjectManager, WalkFromZeroGivesSystemFirstThenAscendingHandles) {
  testfamily::Published p = testfamily::Install();
  std::vector<uint32_t> phys = walk(true);
  ASSERT_EQ(phys.size(), 5u);
  EXPECT_EQ(phys.front(), 1u);
  for (size_t i = 1; i < phys.size(); ++i) EXPECT_LT(phys[i - 1], phys[i]);
  EXPECT_EQ(std::set<uint32_t>(phys.begin(), phys.end()),
            (std::set<uint32_t>{1, p.adapter, p.channel, p.devices[0], p.devices[1]}));
  EXPECT_EQ(walk(false).size(), 6u);
}

TEST_F(ObjectManager, OldStampAfterRepublishIsStale) {
  testfamily::Install();
  const uint32_t old = ObjGenerationStamp();
  uint32_t cursor = 0;
  ComponentRecord r{};
  r.stamp = old;
  ASSERT_EQ(ObjNextPhysicalObject(&cursor, &r), 0u);
  EXPECT_EQ(+r.stamp, old);  // the record carries the stamp it was made under
  testfamily::Republish();
  r.stamp = old;
  EXPECT_EQ(ObjNextPhysicalObject(&cursor, &r), svcstatus::kStaleStamp);
  RelationReply rel{old, 0, 0};
  uint32_t relCursor = 0;
  EXPECT_EQ(ObjNextPhysicalRelation(&relCursor, &rel), svcstatus::kStaleStamp);
  EXPECT_EQ(ObjCallNamedOperation(1, kObjKindPhysical, "RESCAN_ALL", nullptr, old), svcstatus::kStaleStamp);
  EXPECT_EQ(walk(true, ObjGenerationStamp()).size(), 5u);
}

TEST_F(ObjectManager, RepublishedKeyedObjectKeepsHandleAndUserWords) {
  testfamily::Published first = testfamily::Install();
  const uint32_t words[4] = {7, 8, 9, 10};
  ASSERT_EQ(ObjSetUserWords(kObjKindPhysical, +first.devices[1], words), 0);
  testfamily::Published again = testfamily::Republish();
  EXPECT_EQ(again.adapter, +first.adapter);
  EXPECT_EQ(again.devices[1], +first.devices[1]);
  EXPECT_EQ(again.array, +first.array);
  const uint32_t* kept = ObjGetUserWords(kObjKindPhysical, again.devices[1]);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(kept, kept + 4), (std::vector<uint32_t>{7, 8, 9, 10}));
  testfamily::Published keyless = testfamily::Republish(false);
  testfamily::Published fresh = testfamily::Republish(false);
  EXPECT_NE(fresh.adapter, keyless.adapter);  // without a key: a new handle each time
  EXPECT_EQ(ObjSetUserWords(kObjKindPhysical, 999, words), -1);
}

TEST_F(ObjectManager, CreationRefusals) {
  const uint32_t owner = ObjNewOwnerId();
  uint8_t key[49] = {1};
  struct Case {
    bool physical;
    ObjInfoCallback cb;
    uint32_t type;
    const void* key;
    uint32_t keyLength;
    uint32_t owner;
  } refused[] = {
      {true, nullptr, kObjAdapter, nullptr, 0, owner},      // no callback
      {true, plainInfo, kObjAdapter, nullptr, 0, owner + 1},  // owner never issued
      {true, plainInfo, kObjAdapter, nullptr, 0, 0},        // owner 0 for a published kind
      {true, plainInfo, kObjAdapter, key, 49, owner},       // key too long
      {true, plainInfo, kObjAdapter, key, 0, owner},        // key without length
      {true, plainInfo, kObjArray, nullptr, 0, owner},      // logical type in the physical list
      {false, plainInfo, kObjDevice, nullptr, 0, owner},    // physical type in the logical list
      {true, plainInfo, kObjSystem, nullptr, 0, 0},         // a second system object
  };
  for (const Case& c : refused) {
    uint32_t h = c.physical ? ObjCreatePhysicalObject(c.cb, 0, c.type, c.key, c.keyLength, nullptr, c.owner, nullptr)
                            : ObjCreateLogicalObject(c.cb, 0, c.type, c.key, c.keyLength, nullptr, c.owner, nullptr);
    EXPECT_EQ(h, 0u) << c.type << "/" << c.owner;
  }
  EXPECT_EQ(ObjCreatePhysicalObject(plainInfo, 0, kObjAdapter, key, 48, nullptr, owner, nullptr), 2u);
}

TEST_F(ObjectManager, RelationDuplicateRules) {
  const uint32_t owner = ObjNewOwnerId();
  uint32_t a = ObjCreateLogicalObject(plainInfo, 0, kObjArray, nullptr, 0, nullptr, owner, nullptr);
  uint32_t b = ObjCreateLogicalObject(plainInfo, 0, kObjMember, nullptr, 0, nullptr, owner, nullptr);
  uint32_t d = ObjCreatePhysicalObject(plainInfo, 0, kObjDevice, nullptr, 0, nullptr, owner, nullptr);
  EXPECT_NE(ObjAddLogicalRelation(a, b, owner), 0u);
  EXPECT_EQ(ObjAddLogicalRelation(a, b, owner), 0u);
  EXPECT_EQ(ObjAddLogicalRelation(b, a, owner), 0u);  // either direction
  EXPECT_EQ(ObjAddLogicalRelation(a, 999, owner), 0u);
  EXPECT_NE(ObjAddPhysicalLogicalRelation(d, b, owner), 0u);
  EXPECT_EQ(ObjAddPhysicalLogicalRelation(d, b, owner), 0u);
  EXPECT_EQ(ObjAddPhysicalLogicalRelation(b, d, owner), 0u);  // b is no physical object
  EXPECT_EQ(ObjGetLinkedPhysicalRecord(b, kObjDevice), nullptr);  // the device has no record
  ObjPurgeOwner(owner);
  RelationReply rel{svcstatus::kAnyStamp, 0, 0};
  uint32_t cursor = 2;  // past the two relations of the roots
  EXPECT_EQ(ObjNextLogicalRelation(&cursor, &rel), svcstatus::kEndOfList);
  EXPECT_EQ(ObjGetPhysicalLogicalRelation(1, &rel), svcstatus::kEndOfList);
}

// Physical and logical handles are counted apart, so a physical-logical
// relation may join the same two numbers the other way round.
TEST_F(ObjectManager, PhysicalLogicalRelationsAreOrderedPairs) {
  const uint32_t owner = ObjNewOwnerId();
  std::vector<uint32_t> physical, logical;
  for (int i = 0; i < 4; ++i)
    physical.push_back(ObjCreatePhysicalObject(plainInfo, 0, kObjDevice, nullptr, 0, nullptr, owner, nullptr));
  for (int i = 0; i < 2; ++i)
    logical.push_back(ObjCreateLogicalObject(plainInfo, 0, kObjMember, nullptr, 0, nullptr, owner, nullptr));
  ASSERT_EQ(physical, (std::vector<uint32_t>{2, 3, 4, 5}));
  ASSERT_EQ(logical, (std::vector<uint32_t>{4, 5}));
  struct Case {
    uint32_t from, to;
    bool added;
  } cases[] = {
      {4, 5, true},
      {5, 4, true},   // the reverse numbers are another relation
      {4, 5, false},  // the same ordered pair again
      {5, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ObjAddPhysicalLogicalRelation(c.from, c.to, owner) != 0, c.added) << c.from << "->" << c.to;
  RelationReply rel{svcstatus::kAnyStamp, 0, 0};
  ASSERT_EQ(ObjGetPhysicalLogicalRelation(2, &rel), 0u);
  EXPECT_EQ(rel.from, 5u);
  EXPECT_EQ(rel.to, 4u);
}

TEST_F(ObjectManager, ObjectInfoChecks) {
  testfamily::Published p = testfamily::Install();
  ComponentRecord r{};
  r.stamp = svcstatus::kAnyStamp;
  EXPECT_EQ(ObjGetPhysicalObjectInfo(0, &r, sizeof r), svcstatus::kHandleZero);
  EXPECT_EQ(ObjGetPhysicalObjectInfo(p.adapter, &r, 634), svcstatus::kBufferTooSmall);
  EXPECT_EQ(ObjGetPhysicalObjectInfo(999, &r, sizeof r), svcstatus::kEndOfList);
  ASSERT_EQ(ObjGetPhysicalObjectInfo(p.adapter, &r, sizeof r), 0u);
  EXPECT_EQ(+r.type, kObjAdapter);
  EXPECT_EQ(bytes::getU32(&r, 10), p.adapter);
  EXPECT_EQ(ObjSystemInfo(&r, kObjAdapter, nullptr, 1), svcstatus::kWrongObject);
  EXPECT_EQ(ObjFindHandleByRecord(testfamily::owner(), kObjAdapter, ObjGetPhysicalRecord(p.adapter)), p.adapter);
  EXPECT_EQ(ObjFindHandleByRecord(testfamily::owner() + 1, kObjAdapter, ObjGetPhysicalRecord(p.adapter)), 0u);
  EXPECT_EQ(ObjGetTypedRecord(testfamily::owner(), kObjArray, p.array), ObjGetLogicalRecord(p.array));
  EXPECT_EQ(ObjGetTypedRecord(testfamily::owner(), kObjMember, p.array), nullptr);
  EXPECT_EQ(ObjGetLinkedPhysicalRecord(p.members[1], kObjDevice), ObjGetPhysicalRecord(p.devices[1]));
}

TEST_F(ObjectManager, SystemRecordSummarisesHealth) {
  ObjServiceView view;
  view.hostName = "box";
  view.osRelease = "6.1";
  view.familyRowCount = [] { return uint8_t{4}; };
  ObjSetServiceView(view);
  testfamily::Install();
  auto system = [] {
    ComponentRecord r{};
    r.stamp = svcstatus::kAnyStamp;
    EXPECT_EQ(ObjGetPhysicalObjectInfo(1, &r, sizeof r), 0u);
    SystemComponentRecord s;
    std::memcpy(&s, &r, sizeof s);
    return s;
  };
  SystemComponentRecord s = system();
  EXPECT_EQ(+s.serviceState, 0);  // still starting
  SvcLeaveBusy();                 // start-up done: the service is idle
  s = system();
  EXPECT_EQ(+s.serviceState, kServiceRunning);
  EXPECT_STREQ(+s.hostName, "box");
  EXPECT_STREQ(+s.osRelease, "6.1");
  EXPECT_EQ(+s.familyCount, 4);
  EXPECT_EQ(+s.osType, 8);
  EXPECT_EQ(+s.faultBits, 0u);
  EXPECT_EQ(+s.warningBits, 0u);
  struct Case {
    uint32_t device;
    uint8_t adapter;
    uint32_t array;
    uint32_t fault, warning;
  } cases[] = {
      {6, 0, 2, kSummaryDevices, 0},  // a failed device
      {0, 0, 2, kSummaryDevices, 0},  // state 0 without bit 0 of byte 46
      {10, 0, 2, 0, kSummaryDevices},
      {3, 5, 2, kSummaryAdapters, 0},
      {3, 1, 2, 0, kSummaryAdapters},
      {3, 0, 1, 0, kSummaryArrays},
      {3, 0, 5, kSummaryArrays, 0},
  };
  for (const Case& c : cases) {
    testfamily::health().deviceState[1] = c.device;
    testfamily::health().adapterState = c.adapter;
    testfamily::health().arrayState = c.array;
    s = system();
    EXPECT_EQ(+s.faultBits, c.fault) << c.device << "/" << int(c.adapter) << "/" << c.array;
    EXPECT_EQ(+s.warningBits, c.warning) << c.device << "/" << int(c.adapter) << "/" << c.array;
  }
}

int gCalled = 0;
uint32_t countingOp(void*) {
  ++gCalled;
  return 0x123;
}

TEST_F(ObjectManager, NamedOperations) {
  const NamedOperation* table = ServiceNamedOperationTable();
  std::vector<std::string> names;
  for (const NamedOperation* row = table; row->fn != nullptr; ++row) names.emplace_back(row->name);
  EXPECT_EQ(names, (std::vector<std::string>{"BLINK_DEVICES", "CHECK_PARTITION", "PROFILER_STATISTICS", "RESCAN_ALL",
                                             "PASS_THROUGH", "HA_CONTROL"}));
  EXPECT_EQ(ObjCallNamedOperation(1, kObjKindPhysical, "NO_SUCH_OP", nullptr, svcstatus::kAnyStamp),
            svcstatus::kBadParameter);
  EXPECT_EQ(ObjCallNamedOperation(1, 3, "RESCAN_ALL", nullptr, svcstatus::kAnyStamp), svcstatus::kBadParameter);
  EXPECT_EQ(ObjCallNamedOperation(99, kObjKindLogical, "RESCAN_ALL", nullptr, svcstatus::kAnyStamp),
            svcstatus::kBadParameter);
  static const NamedOperation mine[] = {{"COUNT", countingOp}, {"rescan_all", countingOp}, {"", nullptr}};
  const uint32_t owner = ObjNewOwnerId();
  ObjCreatePhysicalObject(plainInfo, 0, kObjAdapter, nullptr, 0, nullptr, owner, mine);
  ObjCreatePhysicalObject(plainInfo, 0, kObjAdapter, nullptr, 0, nullptr, owner, mine);
  gCalled = 0;
  EXPECT_EQ(ObjCallNamedOperation(2, kObjKindPhysical, "COUNT", nullptr, svcstatus::kAnyStamp), 0x123u);
  EXPECT_EQ(ObjCallNamedOperation(2, kObjKindPhysical, "RESCAN_ALL", nullptr, svcstatus::kAnyStamp),
            svcstatus::kBadParameter);  // names match exactly
  EXPECT_EQ(ObjCallNamedOperationOnAll("COUNT", nullptr, svcstatus::kAnyStamp), 0x123u);
  EXPECT_EQ(gCalled, 2);  // once per distinct table, not per object
}

TEST_F(ObjectManager, BusyCounter) {
  EXPECT_FALSE(SvcIsIdle());
  EXPECT_EQ(SvcLeaveBusy(), 0);
  EXPECT_TRUE(SvcIsIdle());
  EXPECT_EQ(SvcLeaveBusy(), 1);  // never above 1
  EXPECT_EQ(SvcEnterBusy(), 1);
  EXPECT_FALSE(SvcIsIdle());
  EXPECT_EQ(SvcLeaveBusy(), 0);
  EXPECT_TRUE(SvcIsIdle());
}

}  // namespace
