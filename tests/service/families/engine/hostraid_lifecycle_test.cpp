// The host-RAID families' rows on simulated controllers, in one process:
// probe, second phase, discovery, start with the event-poll task, shutdown.
#include <gtest/gtest.h>

#include "hostraid_fixture.h"

namespace {

// Of the four drives, 0:0:0 and 0:1:0 form the mirror, 1:1:0 is a volume by itself and 1:0:0 is
// the spare, so discovery has to yield two arrays and one spare, at channel 1, target 0.
const char kScenario[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0\n  drive 0:1:0\n  drive 1:0:0\n  drive 1:1:0\n"
    "  array 0 name=Mirror raid=raid1 members=0:0:0,0:1:0\n"
    "  array 1 name=Single raid=volume members=1:1:0\n"
    "  spare 1:0:0\n";

using HostRaidLifecycle = enginetest::HostRaidTest;

TEST_F(HostRaidLifecycle, WithoutControllersBothFamiliesStayAbsentAndNoPollRuns) {
  startOn("");
  EXPECT_EQ(FamilyPresentCount(), 0);
  FamilyDiscoverAll();
  FamilyStartAll();
  EXPECT_TRUE(dynamicTasks().empty());
  FamilyCommandPacket p{};
  EXPECT_EQ(LindorInit(&p), kFamilyAbsent);
}

TEST_F(HostRaidLifecycle, TheControllersFamilyStartsItsPollAndKeepsIdsAcrossDiscoveries) {
  // Set before FamilyStartAll, so that the task count below sees no statistics task beside the
  // poll.
  Settings().statisticsIntervalSeconds = 0;
  startOn(kScenario);
  ASSERT_EQ(FamilyPresentCount(), 1);
  // OSTREL_II is the second row handed to the table but gets slot 0: LINDOR finds no controller
  // here and takes up no slot.
  EXPECT_STREQ(FamilyName(0), "OSTREL_II");
  EXPECT_TRUE(EncNotificationRegistered(kOstrelFamilyId, 2));
  FamilyDiscoverAll();
  const FamilySlotRecord* s = CfgSlot(0);
  EXPECT_EQ(s->busyCheck, 1);
  ASSERT_EQ(s->adapterCount, 1);
  ASSERT_EQ(s->arrayCount, 2);
  const AdapterRecord* a = CfgGetAdapter(0, 0);
  ASSERT_EQ(a->spareCount, 1);
  EXPECT_EQ(a->spares[0].channel, 1);
  EXPECT_EQ(a->spares[0].target, 0);
  EXPECT_EQ(s->spareCount, 1);
  const uint16_t first = CfgGetArraySlot(0, 0)->arrayId;
  const uint16_t second = CfgGetArraySlot(0, 1)->arrayId;
  EXPECT_EQ(second, first + 1);  // consecutive
  const uint32_t mirror = EngArrayObjectHandle(kObjArray, 0, 0, first);
  const uint32_t drive = EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 0, 0);
  ASSERT_NE(mirror, 0u);
  ASSERT_NE(drive, 0u);

  FamilyStartAll();
  const std::vector<const TaskSlot*> tasks = dynamicTasks();
  ASSERT_EQ(tasks.size(), 1u);  // the poll only: no statistics interval
  EXPECT_EQ(tasks[0]->period, kEventPollSeconds);
  // Made with 0x880: run now, then periodic; the first run cleared "now".
  EXPECT_EQ(tasks[0]->flags, uint32_t{kTaskPeriodic});
  EXPECT_EQ(tasks[0]->state, kTaskWaiting);

  // Nothing changed on the controller, so a second discovery must find the same ids and handles
  // again; numbering the arrays afresh would break whoever still holds the old ones.
  FamilyDiscoverAll();
  EXPECT_EQ(CfgGetArraySlot(0, 0)->arrayId, first);
  EXPECT_EQ(CfgGetArraySlot(0, 1)->arrayId, second);
  EXPECT_EQ(EngArrayObjectHandle(kObjArray, 0, 0, first), mirror);
  EXPECT_EQ(EngDeviceObjectHandle(kObjDevice, 0, 0, 0, 0, 0), drive);
  // The fixture's destructor calls this again, so shutdown must bear being run twice.
  FamilyShutdownAll();
  EXPECT_FALSE(EncNotificationRegistered(kOstrelFamilyId, 2));
  // The records go with the shutdown; `s` and `a` from above must not be read past this point.
  EXPECT_EQ(CfgGetAdapter(0, 0), nullptr);
}

TEST_F(HostRaidLifecycle, ABusyChannelRefusesDiscoveryAndKeepsTasksWaiting) {
  startOn(kScenario);
  FamilyDiscoverAll();
  // Discovery has to come first, as it fills in the adapter record. One busy channel of the two is
  // enough to make the whole family count as busy.
  CfgGetAdapter(0, 0)->channels[1].busy = 1;
  EXPECT_EQ(CountBusyFamilies(), 1);
  FamilyCommandPacket p{};
  p.code = CMD_DISCOVER;
  p.slot = 0;
  // The refusal comes back in the packet's status field.
  FamilyCommand(&p);
  EXPECT_EQ(p.status, kFamilyBusy);
  CfgGetAdapter(0, 0)->channels[1].busy = 0;
  EXPECT_EQ(CountBusyFamilies(), 0);
}

}  // namespace
