// The run functions of the built-in task types: each sends the one family
// command that starts its job on the controller; a refused command is
// announced and finishes the task, an accepted one leaves the task running
// until the controller's events or an operation on the task end it. Also
// the end functions of the two administrative types, the job
// announcements, and the tasks the service makes for itself.
#pragma once

#include <cstdint>
#include <string>

#include "config_records.h"
#include "internal_event.h"
#include "task_slot.h"

uint32_t EngRunRebuildTask(TaskSlot* task);
uint32_t EngRunTaskType2(TaskSlot* task);
uint32_t EngRunZeroTask(TaskSlot* task);
uint32_t EngEndTaskType4(TaskSlot* task);
uint32_t EngEndTaskType5(TaskSlot* task);
uint32_t EngRunTaskType6(TaskSlot* task);
uint32_t EngRunTestAllSparesTask(TaskSlot* task);
uint32_t EngRunAddArrayTask(TaskSlot* task);
uint32_t EngRunTaskType13(TaskSlot* task);
uint32_t EngRunTaskType15(TaskSlot* task);
uint32_t EngRunTaskType16(TaskSlot* task);
uint32_t EngRunTaskType17(TaskSlot* task);
// Binds the run functions to their types in the scheduler.
void EngRegisterTaskRunFunctions();

// What an announcement names a task by: its array's name ("UNKNOWN" when the
// array is gone), the adapter's name for a battery job, the device's place
// for device jobs.
std::string EngTaskName(const TaskSlot& task);
// An event of the service (TORVN.MSG) about a task: the event class, the
// task's type as sub-kind, the level and the message; its detail names the
// task's slot, adapter and array and carries its tag.
struct EngJobEvent {
  InternalEvent event;
  InternalEventDetail detail;
  EngJobEvent(uint16_t eventClass, const TaskSlot& task, uint8_t level, uint32_t message);
  void publish() const;
};

// A class-8 job announcement of the service (message of TORVN.MSG), with the
// task's type, slot and tag, and the texts given.
void EngAnnounceJob(const TaskSlot& task, uint32_t message, const char* text, const char* text2 = nullptr);
// The job-end announcement of a task (message 34 with its name).
void EngAnnounceJobEnd(const TaskSlot& task);

// Tasks the service makes for itself (flags 0x840): a rebuild of one of the
// array's members, a verify, a zero. Nothing happens when no task slot is
// free or the array is gone.
// A rebuild takes the last member of the first group that is absent (else
// the first not being rebuilt); a verify its fix byte.
void EngMakeArrayTask(uint8_t type, uint8_t slot, uint16_t arrayId, uint8_t fix = 0);
// The running task of a utility the controller runs on an array: found, or
// made (flags 0x840, running) so that clients see it and its end finds it.
TaskSlot* EngKeepUtilityTask(uint8_t slot, const ArrayRecord& array, uint8_t type);
// The running task of that type on the array finished; false when none runs.
bool EngFinishUtilityTask(uint8_t slot, const ArrayRecord& array, uint8_t type);
// A rebuild task for one member, for the event decoder: 0, 2 when no task
// slot is free, 0xc0028 when the array is missing, else the scheduler's
// refusal.
uint32_t EngMakeRebuildTask(uint8_t slot, uint16_t arrayId, uint8_t member);

// Reservation of an array for one requester: a reserved array is changed
// only for that requester.
bool EngReservationPasses(const ArrayRecord& array, uint32_t requester);
