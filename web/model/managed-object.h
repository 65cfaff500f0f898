// KestManagedObject_C: the base of every object of the model that the pages
// can name by its object id (groups, systems, controllers, disksets,
// channels, devices, segments). It carries the primary status with the value
// the pages last showed, the pending configuration request on the object,
// change flags that a page clears once it has shown the change, the handler's
// attachment and two task lists: every task that concerns the object or an
// object below it, and the tasks it owns.
//
// KestTask_C: one service task (verify, rebuild, ...) as the pages show it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kest-handler.h"
#include "kest-types.h"
#include "ptr-array.h"

class KestManager_C;
class KestTask_C;

class KestManagedObject_C {
 public:
  // Change flags shared by every kind of object.
  enum ChangeBits : uint32_t {
    kTaskStarted = 0x1,
    kTaskStopped = 0x2,
    kTaskProgressChange = 0x4,
  };

  // Registers with the manager, which hands out the object id.
  KestManagedObject_C(KestManager_C* manager, KEST_OBJECT_T type);
  KestManagedObject_C(const KestManagedObject_C&) = delete;
  KestManagedObject_C& operator=(const KestManagedObject_C&) = delete;

  // Pass a task on to the object above; the base has none.
  virtual void AddTaskToParent(KestTask_C*) {}
  virtual void RemTaskFromParent(KestTask_C*) {}
  // Leaves the manager's list, deletes the attachment and the own tasks.
  virtual ~KestManagedObject_C();
  virtual void SetTaskStarted() { changeFlags |= kTaskStarted; }
  virtual void SetTaskStopped() { changeFlags |= kTaskStopped; }
  virtual void SetTaskProgressChange() { changeFlags |= kTaskProgressChange; }
  // The first own task still running, or null.
  virtual KestTask_C* GetMyActiveTask();

  uint32_t ObjectId() const { return objectId; }
  KEST_OBJECT_T ObjectType() const { return objectType; }
  KestManager_C* Manager_P() const { return manager_P; }

  // Deletes the previous attachment and keeps the new one (may be null).
  void Attach(KestHandlerAttachment_C* attachment);
  KestHandlerAttachment_C* Attachment_P() const { return attachment_P; }

  KEST_PRIMARY_STATUS Status() const { return status; }
  KEST_PRIMARY_STATUS PrevStatus() const { return prevStatus; }
  void SetStatus(KEST_PRIMARY_STATUS value) { status = value; }
  // The change was shown: previous status := status, change flags := 0.
  void ClrStatusChange() {
    prevStatus = status;
    changeFlags = 0;
  }
  bool IsStatusChange() const { return status != prevStatus || changeFlags != 0; }

  KEST_REQUEST_STATUS ReqStatus() const { return reqStatus; }
  void SetReqStatus(KEST_REQUEST_STATUS value) { reqStatus = value; }
  void ClrReqStatus() { reqStatus = KEST_REQ_NONE; }
  // A planned object: status and previous status become missing (3).
  void SetCreateRequest();
  void SetCreateFailed() { reqStatus = KEST_REQ_CREATE_FAILED; }
  void SetDeleteRequest() { reqStatus = KEST_REQ_DELETE; }
  void SetDeleteFailed() { reqStatus = KEST_REQ_DELETE_FAILED; }
  void SetSpareRequest() { reqStatus = KEST_REQ_SPARE; }
  void SetSpareFailed() { reqStatus = KEST_REQ_SPARE_FAILED; }
  void SetModifyRequest() { reqStatus = KEST_REQ_MODIFY; }
  void SetModifyFailed() { reqStatus = KEST_REQ_MODIFY_FAILED; }
  bool IsCreateRequest() const { return reqStatus == KEST_REQ_CREATE; }
  bool IsCreateFailed() const { return reqStatus == KEST_REQ_CREATE_FAILED; }
  bool IsDeleteRequest() const { return reqStatus == KEST_REQ_DELETE; }
  bool IsDeleteFailed() const { return reqStatus == KEST_REQ_DELETE_FAILED; }
  bool IsSpareRequest() const { return reqStatus == KEST_REQ_SPARE; }
  bool IsSpareFailed() const { return reqStatus == KEST_REQ_SPARE_FAILED; }
  bool IsModifyRequest() const { return reqStatus == KEST_REQ_MODIFY; }
  bool IsModifyFailed() const { return reqStatus == KEST_REQ_MODIFY_FAILED; }

  uint32_t ChangeFlags() const { return changeFlags; }
  bool IsTaskStarted() const { return (changeFlags & kTaskStarted) != 0; }
  bool IsTaskStopped() const { return (changeFlags & kTaskStopped) != 0; }
  bool IsTaskProgressChange() const { return (changeFlags & kTaskProgressChange) != 0; }

  // Inserts the task by start time; passOn also hands it to the parents.
  void AddTask(KestTask_C* task, bool passOn);
  // Removes the task (from the parents first with passOn); the owner
  // deletes it.
  void RemTask(KestTask_C* task, bool passOn);
  PtrArray_TC<KestTask_C>& TaskList() { return taskList; }
  const PtrArray_TC<KestTask_C>& TaskList() const { return taskList; }
  const PtrArray_TC<KestTask_C>& OwnTasks() const { return ownTasks; }
  // Deletes every own task and empties both task lists. A task is also
  // listed on the objects above its owner, so a caller empties all of them
  // in one pass (the handler does when it reloads the service's jobs).
  void DeleteAllTasks();

 protected:
  void SetChangeFlags(uint32_t bits) { changeFlags |= bits; }

 private:
  friend class KestTask_C;  // a new task joins its owner's own tasks

  KEST_PRIMARY_STATUS status = KEST_STATUS_OPTIMAL;
  KEST_PRIMARY_STATUS prevStatus = KEST_STATUS_OPTIMAL;
  KEST_REQUEST_STATUS reqStatus = KEST_REQ_NONE;
  uint32_t changeFlags = 0;
  uint32_t objectId;
  KEST_OBJECT_T objectType;
  KestManager_C* manager_P;
  KestHandlerAttachment_C* attachment_P = nullptr;
  PtrArray_TC<KestTask_C> taskList{0, 4};
  PtrArray_TC<KestTask_C> ownTasks{0, 4};
};

class KestTask_C {
 public:
  static constexpr uint32_t kFinished = 100;            // progress of a finished task
  static constexpr uint32_t kScheduled = 0xFFFFFFFFu;   // progress of a task not yet running

  // Task ids of the whole process. Sessions make tasks on their own request
  // threads, so the counter is atomic.
  static std::atomic<uint32_t> taskCntr;

  // Start time 0 means running now (progress 0); any other start time
  // schedules the task. The task joins the owner's own tasks; the creator
  // calls the owner's AddTask to list it.
  KestTask_C(KestManagedObject_C* owner, KEST_TASK_T type, KEST_TASK_PRIORITY priority, unsigned long startTime);
  ~KestTask_C();  // deletes the attachment
  KestTask_C(const KestTask_C&) = delete;
  KestTask_C& operator=(const KestTask_C&) = delete;

  // Deletes the previous attachment and keeps the new one (may be null).
  void Attach(KestHandlerAttachment_C* attachment);
  KestHandlerAttachment_C* Attachment_P() const { return attachment_P; }

  // Moves the progress on and tells the owner what changed.
  void SetProgress(unsigned long progress);

  bool CanAbort() const { return (flags & kNoAbort) == 0; }
  void ClrCanAbort() { flags |= kNoAbort; }
  bool IsAbortRequest() const { return (flags & kAbortRequest) != 0; }
  void SetAbortRequest() { flags |= kAbortRequest; }
  void ClrAbortRequest() { flags &= ~kAbortRequest; }
  bool CanChangePriority() const { return (flags & kNoPriorityChange) == 0; }
  void ClrCanChangePriority() { flags |= kNoPriorityChange; }
  bool IsProgressChange() const { return (flags & kProgressChange) != 0; }
  void ClrProgressChange() { flags &= ~kProgressChange; }

  uint32_t TaskId() const { return taskId; }
  uint32_t StartTime() const { return startTime; }
  void SetStartTime(unsigned long time) { startTime = static_cast<uint32_t>(time); }
  uint32_t Progress() const { return progress; }
  KEST_TASK_T TaskType() const { return taskType; }
  KEST_TASK_PRIORITY Priority() const { return priority; }
  // Sets the priority and the requested priority.
  void SetPriority(KEST_TASK_PRIORITY value) { priority = requestedPriority = value; }
  KEST_TASK_PRIORITY RequestedPriority() const { return requestedPriority; }
  void SetPriorityRequest(KEST_TASK_PRIORITY value) { requestedPriority = value; }
  bool IsPriorityRequest() const { return requestedPriority != priority; }
  uint32_t OwnerId() const { return ownerId; }
  KestManagedObject_C* Owner_P() const { return owner_P; }

 private:
  enum FlagBits : uint32_t {
    kNoAbort = 0x1,
    kAbortRequest = 0x2,
    kNoPriorityChange = 0x4,
    kProgressChange = 0x100,
  };

  uint32_t flags = 0;
  uint32_t taskId;
  uint32_t startTime;
  uint32_t progress;
  KEST_TASK_T taskType;
  KEST_TASK_PRIORITY priority;
  KEST_TASK_PRIORITY requestedPriority;
  uint32_t ownerId = 0;
  KestManagedObject_C* owner_P;
  KestHandlerAttachment_C* attachment_P = nullptr;
};
