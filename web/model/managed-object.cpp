/*
 * Implements the shared behaviour of model objects and their tasks. A task joins its owner's own
 * list on construction, and AddTask then puts it in the display list of the owner and, with
 * passOn, of the objects above. Only the own list carries ownership, so RemTask and DeleteAllTasks
 * delete through it and merely unlist elsewhere. Progress changes travel back from the task to its
 * owner as change flags.
 */
#include "managed-object.h"

#include "kest-manager.h"
#include "model-lists.h"

// The constructor increments before use, so the first task gets id 1.
std::atomic<uint32_t> KestTask_C::taskCntr{0};

namespace {

// Index of the first listed task with that task id, or -1.
long FindTask(const PtrArray_TC<KestTask_C>& tasks, uint32_t taskId) {
  for (long i = 0; i < static_cast<long>(tasks.NumEntries()); ++i) {
    if (tasks[i]->TaskId() == taskId) return i;
  }
  return -1;
}

}  // namespace

// Register runs before the type, manager pointer and task lists are initialised, so it must not
// read them. Without a manager the id is 0.
KestManagedObject_C::KestManagedObject_C(KestManager_C* manager, KEST_OBJECT_T type)
    : objectId(manager != nullptr ? manager->Register(this) : 0), objectType(type), manager_P(manager) {}

KestManagedObject_C::~KestManagedObject_C() {
  if (manager_P != nullptr) manager_P->Remove(this);
  delete attachment_P;
  DeleteAllTasks();
}

void KestManagedObject_C::DeleteAllTasks() {
  KestDeleteAll(ownTasks);
  taskList.RemoveAll();
}

KestTask_C* KestManagedObject_C::GetMyActiveTask() {
  for (long i = 0; i < static_cast<long>(ownTasks.NumEntries()); ++i) {
    // A scheduled task holds 0xFFFFFFFF, which is above 100, so this test skips it just like a
    // finished one.
    if (ownTasks[i]->Progress() < KestTask_C::kFinished) return ownTasks[i];
  }
  return nullptr;
}

void KestManagedObject_C::Attach(KestHandlerAttachment_C* attachment) {
  // Attaching the current attachment again must not delete it.
  if (attachment == attachment_P) return;
  delete attachment_P;
  attachment_P = attachment;
  if (attachment_P != nullptr) {
    attachment_P->SetObject(this);
    attachment_P->SetTask(nullptr);
  }
}

void KestManagedObject_C::SetCreateRequest() {
  reqStatus = KEST_REQ_CREATE;
  // Setting both values keeps the planned state itself from counting as a status change.
  status = prevStatus = KEST_STATUS_MISSING;
}

void KestManagedObject_C::AddTask(KestTask_C* task, bool passOn) {
  // Ordered by start time; equal start times keep their arrival order.
  long at = static_cast<long>(taskList.NumEntries());
  // With start times 0, 50, 90, a new 50 goes to index 2.
  for (long i = 0; i < at; ++i) {
    if (taskList[i]->StartTime() > task->StartTime()) {
      at = i;
      break;
    }
  }
  taskList.Insert(at, task);
  // Objects above the owner have other ids, so only the owner flags the start.
  if (task->OwnerId() == objectId && task->Progress() < KestTask_C::kFinished) {
    task->SetStartTime(0);
    SetTaskStarted();
  }
  if (passOn) AddTaskToParent(task);
}

void KestManagedObject_C::RemTask(KestTask_C* task, bool passOn) {
  const uint32_t taskId = task->TaskId();
  // Parents drop their pointers before the owner deletes the task below.
  if (passOn) RemTaskFromParent(task);
  long listed = FindTask(taskList, taskId);
  if (listed >= 0) taskList.Remove(listed);
  long owned = FindTask(ownTasks, taskId);
  if (owned < 0) return;
  KestTask_C* own = ownTasks[owned];
  // A finished task already raised this flag in SetProgress, and a scheduled one never ran.
  if (own->Progress() < KestTask_C::kFinished) SetTaskStopped();
  ownTasks.Remove(owned);
  delete own;
}

KestTask_C::KestTask_C(KestManagedObject_C* owner, KEST_TASK_T type, KEST_TASK_PRIORITY priority,
                       unsigned long startTime)
    : taskId(++taskCntr),
      startTime(static_cast<uint32_t>(startTime)),
      progress(startTime == 0 ? 0 : kScheduled),
      taskType(type),
      priority(priority),
      requestedPriority(priority),
      owner_P(owner) {
  if (owner == nullptr) return;
  ownerId = owner->ObjectId();
  owner->ownTasks.InsertBack(this);
  // A task on a single drive keeps the priority it was started with.
  if (owner->ObjectType() == KEST_OBJ_PHYSICAL) flags |= kNoPriorityChange;
}

KestTask_C::~KestTask_C() { delete attachment_P; }

void KestTask_C::Attach(KestHandlerAttachment_C* attachment) {
  if (attachment == attachment_P) return;
  delete attachment_P;
  attachment_P = attachment;
  if (attachment_P != nullptr) {
    attachment_P->SetObject(owner_P);
    attachment_P->SetTask(this);
  }
}

void KestTask_C::SetProgress(unsigned long newProgress) {
  const uint32_t p = static_cast<uint32_t>(newProgress);
  const uint32_t old = progress;
  if (old != kFinished && p == kFinished) {
    // Going from scheduled straight to 100 raises stopped without started.
    if (owner_P != nullptr) owner_P->SetTaskStopped();
  } else if (old > kFinished && p < kFinished) {
    if (owner_P != nullptr) owner_P->SetTaskStarted();
    startTime = 0;
  }
  if (p != old) {
    flags |= kProgressChange;
    if (owner_P != nullptr) owner_P->SetTaskProgressChange();
  }
  progress = p;
}
