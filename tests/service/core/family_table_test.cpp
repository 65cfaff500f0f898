#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "family_table.h"

namespace {

// What the test families were asked, in order.
std::vector<std::string> calls;

uint32_t absentProbe(FamilyCommandPacket* p) {
  calls.push_back("probe-absent");
  p->status = 1;
  return 1;
}
uint32_t presentProbe(FamilyCommandPacket* p) {
  calls.push_back("probe@" + std::to_string(p->slot));
  p->status = 0;
  return 0;
}
uint32_t secondPhase(FamilyCommandPacket* p) {
  calls.push_back("second@" + std::to_string(p->slot));
  return 0;
}
uint32_t command(FamilyCommandPacket* p) {
  calls.push_back("cmd" + std::to_string(p->code) + "@" + std::to_string(p->slot));
  p->status = 0;
  return 0;
}

std::vector<FamilyFunction> commandTable() { return std::vector<FamilyFunction>(kFamilyCommandCount, command); }

class FamilyTableTest : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  void TearDown() override { FamilyTableUseRows(nullptr); }
  std::vector<FamilyFunction> commands = commandTable();
};

TEST_F(FamilyTableTest, NoFamilyMeansEveryLoopDoesNothing) {
  FamilyTableUseRows(nullptr);
  StartFamilies();
  EXPECT_EQ(FamilyPresentCount(), 0);
  FamilyDiscoverAll();
  FamilyStartAll();
  FamilyShutdownAll();
  EXPECT_TRUE(calls.empty());
  FamilyCommandPacket p{};
  p.code = kFamilyStart;
  EXPECT_EQ(FamilyCommand(&p), kFamilyStart);
  EXPECT_EQ(p.status, kFamilyNotSupported);
}

TEST_F(FamilyTableTest, SlotsAreDenseAndCommandsGoInSlotOrder) {
  const ControllerFamily rows[] = {
      {2, kNoFamilySlot, "ABSENT", "A.MSG", "IFA", absentProbe, secondPhase, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {9, kNoFamilySlot, "FIRST", "B.MSG", "IFB", presentProbe, secondPhase, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {11, kNoFamilySlot, "SECOND", "C.MSG", "IFC", presentProbe, secondPhase, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
  };
  FamilyTableUseRows(rows);
  StartFamilies();
  ASSERT_EQ(FamilyPresentCount(), 2);
  EXPECT_EQ(FamilyStaticRowCount(), 3);
  EXPECT_STREQ(FamilyInterfaceName(0), "IFB");
  EXPECT_STREQ(FamilyInterfaceName(1), "IFC");
  EXPECT_STREQ(FamilyCatalogName(1), "C.MSG");
  EXPECT_STREQ(FamilyCatalogName(2), "C.MSG");  // no slot 2: the static row of index 2
  FamilyDiscoverAll();
  FamilyStartAll();
  FamilyShutdownAll();
  const std::vector<std::string> expected{
      "probe-absent", "probe@0", "probe@1", "second@0", "second@1", "cmd3@0", "cmd3@1",
      "cmd2@0", "cmd2@1", "cmd4@0", "cmd4@1"};
  EXPECT_EQ(calls, expected);
}

TEST_F(FamilyTableTest, FamilyIdsAndRescanFlagsBySlot) {
  const ControllerFamily rows[] = {
      {2, kNoFamilySlot, "ABSENT", "A.MSG", "IFA", absentProbe, nullptr, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {9, kNoFamilySlot, "FIRST", "B.MSG", "IFB", presentProbe, nullptr, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {11, kNoFamilySlot, "SECOND", "C.MSG", "IFC", presentProbe, nullptr, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
  };
  FamilyTableUseRows(rows);
  StartFamilies();
  EXPECT_EQ(FamilyIdOfSlot(0), 9);
  EXPECT_EQ(FamilyIdOfSlot(1), 11);
  EXPECT_EQ(FamilyIdOfSlot(2), -1);
  FamilyMarkRescanPending();
  EXPECT_TRUE(FamilyRescanPending(0));
  EXPECT_TRUE(FamilyRescanPending(1));
  EXPECT_FALSE(FamilyRescanPending(2));
  FamilyClearRescanPending(1);
  EXPECT_TRUE(FamilyRescanPending(0));
  EXPECT_FALSE(FamilyRescanPending(1));
  StartFamilies();  // a new start forgets them
  EXPECT_FALSE(FamilyRescanPending(0));
}

TEST_F(FamilyTableTest, CodeZeroAndCodesFromSeventyAreRefused) {
  const ControllerFamily rows[] = {
      {1, kNoFamilySlot, "ONE", "A.MSG", "IFA", presentProbe, nullptr, nullptr, nullptr, kFamilyCommandCount, commands.data()},
      {kClosingFamilyId, kNoFamilySlot, "", "", "", nullptr, nullptr, nullptr, nullptr, 0, nullptr},
  };
  FamilyTableUseRows(rows);
  StartFamilies();
  calls.clear();
  for (uint16_t code : {uint16_t{0}, uint16_t{70}, uint16_t{71}, uint16_t{0xffff}}) {
    FamilyCommandPacket p{};
    p.code = code;
    EXPECT_EQ(FamilyCommand(&p), code);
    EXPECT_EQ(p.status, kFamilyNotSupported);
  }
  EXPECT_TRUE(calls.empty());
  FamilyCommandPacket p{};
  p.code = 69;
  FamilyCommand(&p);
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.commandTable, 1u);
  EXPECT_EQ(calls, std::vector<std::string>{"cmd69@0"});
}

}  // namespace
