// Configuration records: allocation, look-ups and the array-id map.
#include <gtest/gtest.h>

#include "config_records.h"

namespace {

// The tests fill records of slot 2 by hand and then question the look-ups. SetUp frees all records
// and marks the slot present; array() allocates a record, gives it an id and raises the slot's
// count to cover it. Records and the array-id map live outside the test object, so CfgFreeAll runs
// before and after each test, and the map tests start with a reset.
constexpr uint8_t kSlot = 2;

class ConfigRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CfgFreeAll();
    CfgSlot(kSlot)->state = kSlotPresent;
  }
  void TearDown() override { CfgFreeAll(); }

  // n is the record's index and id its array id; array(0, 4) puts id 4 at index 0. The count only
  // grows, so filling a lower index later leaves it alone. The allocation is checked with EXPECT
  // because ASSERT needs a function that returns void.
  ArrayRecord* array(uint16_t n, uint16_t id) {
    EXPECT_EQ(CfgAllocArray(kSlot, n), 0);
    ArrayRecord* a = CfgGetArraySlot(kSlot, n);
    a->inUse = 1;
    a->arrayId = id;
    FamilySlotRecord* s = CfgSlot(kSlot);
    if (s->arrayCount <= n) s->arrayCount = n + 1;
    return a;
  }
  static MemberEntry member(uint8_t channel, uint8_t target, uint8_t state = kMemberOnline) {
    MemberEntry m{};
    m.address[0] = channel;
    m.address[1] = target;
    m.state = state;
    return m;
  }
};

TEST_F(ConfigRecordsTest, ArraySlotsEndAt831AndBadSlotsAreRefused) {
  EXPECT_EQ(CfgAllocArray(kSlot, 831), 0);
  EXPECT_NE(CfgGetArraySlot(kSlot, 831), nullptr);
  EXPECT_EQ(CfgGetArraySlot(kSlot, 832), nullptr);
  EXPECT_EQ(CfgAllocArray(kSlot, 832), 1);
  EXPECT_EQ(CfgAllocAdapter(10, 0), 1);
  EXPECT_EQ(CfgAllocAdapter(kSlot, 13), 1);
  EXPECT_EQ(CfgSlot(10), nullptr);
}

TEST_F(ConfigRecordsTest, AnAllocatedRecordIsZeroedForReuseAndFreeingKeepsTheSlot) {
  ASSERT_EQ(CfgAllocAdapter(kSlot, 0), 0);
  AdapterRecord* first = CfgGetAdapter(kSlot, 0);
  // The mark shows that the second allocation clears the record, and the pointer check that it
  // does so in place.
  first->present = 1;
  ASSERT_EQ(CfgAllocAdapter(kSlot, 0), 0);
  EXPECT_EQ(CfgGetAdapter(kSlot, 0), first);
  EXPECT_EQ(first->present, 0);
  CfgFreeSlotRecords(kSlot);
  EXPECT_EQ(CfgGetAdapter(kSlot, 0), nullptr);
  EXPECT_EQ(CfgSlot(kSlot)->allocated, 0);
  EXPECT_EQ(CfgSlot(kSlot)->state, kSlotPresent);
  ASSERT_EQ(CfgSizeSlot({kSlot, 2, 3}), 0);
  EXPECT_NE(CfgGetAdapter(kSlot, 1), nullptr);
  EXPECT_NE(CfgGetArraySlot(kSlot, 2), nullptr);
}

TEST_F(ConfigRecordsTest, APartitionIdFindsItsArrayButIsNoTopLevelArray) {
  ArrayRecord* outer = array(0, 4);
  PartitionEntry p{};
  p.arrayId = 9;
  outer->partitions.push_back(p);
  EXPECT_EQ(CfgFindArray(kSlot, 0, 9), outer);
  EXPECT_FALSE(CfgIsTopLevelArray(kSlot, 0, 9));
  EXPECT_TRUE(CfgIsTopLevelArray(kSlot, 0, 4));
  EXPECT_EQ(CfgFindArray(kSlot, 1, 4), nullptr);  // another adapter
  // Clearing inUse is enough to hide a record from the look-up; it stays allocated.
  outer->inUse = 0;
  EXPECT_EQ(CfgFindArray(kSlot, 0, 4), nullptr);
}

TEST_F(ConfigRecordsTest, DeviceLookUpsByMemberGroup) {
  DeviceRecord d{};
  d.bytes[devfield::kChannel] = 1;
  d.bytes[devfield::kTarget] = 3;
  ArrayRecord* a = array(0, 0);
  ArrayRecord* b = array(1, 1);
  ArrayRecord* c = array(2, 2);
  for (ArrayRecord* r : {a, b}) {
    r->members = {member(1, 3), member(1, 4)};
    r->memberCount = 2;
  }
  c->members = {member(0, 0), member(1, 3, kMemberSpare)};
  // With a count of 1 the second entry, drive 1:3, lies past the members proper. So the list gives
  // a and b without c, while the single look-up gives c.
  c->memberCount = 1;
  ArrayRecord* out[4] = {};
  EXPECT_EQ(CfgListArraysOfDevice(kSlot, &d, out, 4), 2);
  EXPECT_EQ(out[0], a);
  EXPECT_EQ(out[1], b);
  EXPECT_EQ(CfgFindArrayOfDevice(kSlot, &d), c);
}

TEST_F(ConfigRecordsTest, AbsentMembersAreMissingOrFailed) {
  ArrayRecord* a = array(0, 0);
  a->members = {member(0, 0), member(0, 1, kMemberFailed), member(0, 2, kMemberMissing), member(0, 3, kMemberSpare)};
  EXPECT_EQ(CfgCountAbsentMembers(a), 2);
  // This is an index, not a count: the failed member at 1 comes before the missing one at 2.
  EXPECT_EQ(CfgFirstAbsentMember(a), 1);
  a->members.resize(1);
  EXPECT_EQ(CfgFirstAbsentMember(a), -1);
}

TEST_F(ConfigRecordsTest, ArrayIdMapStartsFreshAndKeepsIdsAcrossARebuild) {
  ArrayIdMapReset();
  EXPECT_EQ(ArrayIdMapLookup(0xAAAA), kArrayIdFresh);  // stored with id 0
  EXPECT_EQ(ArrayIdMapLookup(0xAAAA), 0);
  EXPECT_EQ(ArrayIdMapLookup(0xBBBB), 1);
  ArrayRecord* a = array(0, 7);
  a->identityWord = 0xCCCC;
  // The rebuild takes id 7 from the record and drops the earlier keys, so id 0, held by 0xAAAA
  // until now, is free again.
  ArrayIdMapBuild(kSlot);
  EXPECT_EQ(ArrayIdMapLookup(0xCCCC), 7);
  EXPECT_EQ(ArrayIdMapLookup(0xDDDD), 0);  // the first free id
}

TEST_F(ConfigRecordsTest, AFullIdSpaceGivesNoIdInsteadOfTheMarkerValues) {
  ArrayIdMapReset();
  ArrayIdMapLookup(0);  // the fresh map's first key takes id 0
  // Key 0 holds id 0, so each further key gets the id equal to itself.
  for (uint32_t key = 1; key <= kLastArrayId; ++key) ASSERT_EQ(ArrayIdMapLookup(key), key);
  EXPECT_EQ(ArrayIdMapLookup(0x10000), kArrayIdFree);
  EXPECT_EQ(ArrayIdMapLookup(17), 17);  // known keys still answer
}

}  // namespace
