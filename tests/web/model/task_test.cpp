// Tasks: running or scheduled, progress reports to the owner, the lists of
// the owner and its parents, and deletion by the owner alone.
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace {

using modeltest::ModelTest;

// Counts how often tasks' attachments are deleted, i.e. tasks themselves.
int deletedAttachments = 0;
struct CountingAttachment : KestHandlerAttachment_C {
  CountingAttachment() : KestHandlerAttachment_C(0) {}
  ~CountingAttachment() override { ++deletedAttachments; }
};

constexpr uint32_t kFlags = KestManagedObject_C::kTaskStarted | KestManagedObject_C::kTaskStopped |
                            KestManagedObject_C::kTaskProgressChange;

TEST_F(ModelTest, RunningAndScheduledTasks) {
  KestDevice_C* disk = drive(100);
  auto* running = new KestTask_C(disk, KEST_TASK_NONE, KEST_PRIORITY_HIGH, 0);
  auto* later = new KestTask_C(disk, KEST_TASK_NONE, KEST_PRIORITY_LOW, 1700000000);
  EXPECT_EQ(running->Progress(), 0u);
  EXPECT_EQ(later->Progress(), KestTask_C::kScheduled);
  EXPECT_GT(later->TaskId(), running->TaskId());
  EXPECT_EQ(running->OwnerId(), disk->ObjectId());
  EXPECT_FALSE(running->CanChangePriority());  // a task on a single drive
  EXPECT_TRUE(running->CanAbort());

  later->SetProgress(KestTask_C::kScheduled);
  EXPECT_EQ(disk->ChangeFlags() & kFlags, 0u);
  later->SetProgress(5);  // it runs now
  EXPECT_EQ(later->StartTime(), 0u);
  EXPECT_EQ(disk->ChangeFlags() & kFlags, KestManagedObject_C::kTaskStarted | KestManagedObject_C::kTaskProgressChange);
  EXPECT_TRUE(later->IsProgressChange());
  later->ClrProgressChange();

  // Setting a task's progress tells its owner only what changed.
  struct Case {
    uint32_t from, to;
    uint32_t flags;
  };
  const Case cases[] = {
      {100, 100, 0},
      {40, 100, KestManagedObject_C::kTaskStopped | KestManagedObject_C::kTaskProgressChange},
      {40, 40, 0},
      {40, 60, KestManagedObject_C::kTaskProgressChange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    running->SetProgress(c.from);
    disk->ClrStatusChange();
    running->SetProgress(c.to);
    EXPECT_EQ(disk->ChangeFlags() & kFlags, c.flags);
  }

  running->SetPriorityRequest(KEST_PRIORITY_LOW);
  EXPECT_TRUE(running->IsPriorityRequest());
  running->SetPriority(KEST_PRIORITY_MEDIUM);
  EXPECT_FALSE(running->IsPriorityRequest());
  KestController_C* ctl = controller;
  auto* onController = new KestTask_C(ctl, KEST_TASK_NONE, KEST_PRIORITY_LOW, 0);
  EXPECT_TRUE(onController->CanChangePriority());
}

TEST_F(ModelTest, TasksReachEveryAncestorAndAreDeletedOnceByTheirOwner) {
  KestDevice_C* d1 = drive(100);
  KestDevice_C* d2 = drive(100);
  KestDevice_C* a = array(KEST_RAID1, {d1, d2});
  KestDevice_C* top = controller->NewLogDevice(KEST_RAID10, 128, KEST_DEVICE_DISK);
  top->NewComponent(a, 0, 100, 0);

  auto* verify = new KestTask_C(a, KEST_TASK_NONE, KEST_PRIORITY_LOW, 0);
  verify->Attach(new CountingAttachment);
  EXPECT_EQ(verify->Attachment_P()->Task_P(), verify);
  EXPECT_EQ(verify->Attachment_P()->Object_P(), a);
  auto* scheduled = new KestTask_C(d1, KEST_TASK_NONE, KEST_PRIORITY_LOW, 50);
  a->AddTask(verify, true);
  d1->AddTask(scheduled, true);

  // In the lists of the owner and of every ancestor, by start time.
  EXPECT_EQ(controller->TaskList().NumEntries(), 2u);
  ASSERT_EQ(system->TaskList().NumEntries(), 2u);
  EXPECT_EQ(system->TaskList()[0], verify);
  EXPECT_EQ(channel()->TaskList().NumEntries(), 1u);
  EXPECT_EQ(top->TaskList().NumEntries(), 1u);  // the array built on the leg
  EXPECT_TRUE(a->IsTaskStarted());
  EXPECT_TRUE(top->IsTaskStarted());
  EXPECT_FALSE(d1->IsTaskStarted());  // scheduled
  EXPECT_EQ(system->GetTask(verify->TaskId()), verify);
  EXPECT_EQ(a->GetMyActiveTask(), verify);

  // Removing through an ancestor only unlists it there.
  deletedAttachments = 0;
  system->RemTask(verify, true);
  EXPECT_EQ(deletedAttachments, 0);
  EXPECT_EQ(system->GetTask(verify->TaskId()), nullptr);
  EXPECT_EQ(a->TaskList().NumEntries(), 1u);
  // Through the owner it leaves every list and is deleted once.
  const uint32_t id = verify->TaskId();
  a->RemTask(verify, true);
  EXPECT_EQ(deletedAttachments, 1);
  EXPECT_TRUE(a->TaskList().IsEmpty());
  EXPECT_TRUE(top->TaskList().IsEmpty());
  EXPECT_TRUE(a->IsTaskStopped());
  EXPECT_EQ(controller->TaskList().NumEntries(), 1u);
  EXPECT_EQ(system->GetTask(id), nullptr);
  a->RemTask(scheduled, false);  // not a's task: nothing happens
  EXPECT_EQ(d1->TaskList().NumEntries(), 1u);

  // Deleting the tree deletes the tasks its objects own.
  auto* last = new KestTask_C(d2, KEST_TASK_NONE, KEST_PRIORITY_LOW, 0);
  last->Attach(new CountingAttachment);
  d2->AddTask(last, true);
  system->DeleteConfig();
  EXPECT_EQ(deletedAttachments, 2);
  EXPECT_TRUE(system->TaskList().IsEmpty());
}

TEST_F(ModelTest, ActiveTaskOfADeviceIsTheLeastAdvanced) {
  KestDevice_C* disk = drive(100);
  KestTask_C* tasks[3];
  const uint32_t progress[] = {70, 20, 20};
  for (int i = 0; i < 3; ++i) {
    tasks[i] = new KestTask_C(disk, KEST_TASK_NONE, KEST_PRIORITY_LOW, 0);
    tasks[i]->SetProgress(progress[i]);
    disk->AddTask(tasks[i], false);
  }
  EXPECT_EQ(disk->GetMyActiveTask(), tasks[1]);
  tasks[1]->SetProgress(100);
  tasks[2]->SetProgress(100);
  EXPECT_EQ(disk->GetMyActiveTask(), tasks[0]);
  tasks[0]->SetProgress(100);
  EXPECT_EQ(disk->GetMyActiveTask(), nullptr);
}

}  // namespace
