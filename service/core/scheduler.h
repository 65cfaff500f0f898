// The task scheduler: 64 task slots mirrored record for record into
// "torvn.sch" in the start directory, run on the main thread by the main
// loop. What a task does is decided by its type through the task-type table.
#pragma once

#include <cstdint>
#include <string>

#include "task_slot.h"

using TaskRunFn = uint32_t (*)(TaskSlot* task);
using TaskCheckFn = int (*)(TaskSlot* task);  // non-zero: the task conflicts

constexpr uint8_t kTaskTypeSpareTest = 7;
constexpr uint8_t kFirstDynamicTaskType = 32;
constexpr uint8_t kLastTaskType = 63;

// Messages the scheduler writes or posts.
constexpr uint32_t kMsgTaskDbDamaged = 72;
constexpr uint32_t kMsgTaskDbCreated = 87;
constexpr uint32_t kMsgStaleArrayTask = 81;
constexpr uint32_t kMsgVerifyOverdue = 57;

// Start-up: the path is directory + "torvn.sch"; blanks the slots, fills the
// built-in task types, loads the file and, when spareSchedule is given (the
// stored TestAllSpares value), builds the spare-test task. A non-zero status
// means the database can be neither read nor written.
uint32_t SchedOpenTaskDatabase(const std::string& directory, const char* spareSchedule);
// Drops every slot and type (stop, and between tests).
void SchedCloseTaskDatabase();

uint8_t RegisterTaskType(uint8_t type, TaskRunFn run, TaskCheckFn check);
// The back-ends bind the run function of a built-in type here.
void SchedSetEngineRunFunction(uint8_t type, TaskRunFn run);

TaskSlot* SchedAllocTask();
uint32_t SchedAddTask(TaskSlot* task);
void SchedFreeTask(TaskSlot* task);
// Frees the task and rewrites the file. When the file cannot be rewritten
// the task stays in memory as the file still holds it: 0x80004.
uint32_t SchedDeleteTask(TaskSlot* task);
void SchedFinishTask(TaskSlot* task);
void EvaluateDueTasks();
void RunDueTasks();
uint32_t SaveTaskDatabase(const TaskSlot* task);
uint32_t LoadTaskDatabase();
uint32_t SchedCreateTaskDatabase();
uint32_t SchedCheckTaskType(TaskSlot* task);

int SchedNextVisibleTask(uint8_t* index, TaskSlot* copy);
TaskSlot* SchedFindTaskByTag(uint32_t tag, uint8_t* index = nullptr);
uint32_t SchedFindRunningTask(uint8_t type, uint8_t familySlot, uint8_t adapter, uint16_t arrayNumber);
uint32_t SchedFindRunningDeviceTask(uint8_t type, uint8_t familySlot, uint32_t deviceWord);
uint32_t SchedFindTaskOfType(uint8_t type, uint8_t familySlot, uint8_t arrayNumber);
TaskSlot* SchedFindArrayTask(uint8_t familySlot, uint8_t adapter, uint32_t identity, uint8_t* index = nullptr);
void SchedMarkTaskDue(TaskSlot* task);
void SchedStampGeneration();
void SchedRelinkArrayTasks(uint8_t familySlot, uint16_t arraySlotIndex);
void SchedDropStaleArrayTasks();
void SchedRearmTasks();
int ParseTestAllSparesSchedule(const std::string& value);

// Conflict checks of the built-in types.
int SchedCheckArrayTaskConflict(TaskSlot* task);
int SchedCheckRunningTypeConflict(TaskSlot* task);
int SchedCheckSameTargetConflict(TaskSlot* task);
int SchedCheckDeviceTaskConflict(TaskSlot* task);

// Check bytes of a stored record (bytes 4..22079).
void TaskRecordChecksum(TaskSlot* record);
bool TaskRecordVerify(const TaskSlot& record);

TaskSlot* SchedSlot(int index);
uint16_t SchedUsedCount();

// Makes the next save stop after writing this many records, as a process
// killed in the middle of a save would (-1: off).
void SchedInterruptNextSaveAfter(int records);
