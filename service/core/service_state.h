// Calls that start-up, the main loop, the stop sequence and the request
// dispatcher make into the service's state modules: object and handle
// manager, request handlers, service events, event bus, service log,
// message catalogs and task scheduler. Every entry answers a ServiceStatus
// word (0 = success) unless noted.
#pragma once

#include <cstdint>

#include "ipc_records.h"

// ---- Start-up and stop -----------------------------------------------------

// Tells the object manager the host, the system and the family table.
void BindObjectManager();

// Empties the event ring, subscribes the service-event writer to the event
// bus and reads the stored configuration stamp from torvn.evt.
void EventQueueStart();

// Loads "TORVN.MSG" and the catalog of every controller family; 0x90007
// when any is missing or unreadable. FreeMessageCatalogs frees them all.
uint32_t LoadMessageCatalogs();
void FreeMessageCatalogs();

// Opens or creates torvn.log; 0x90007 when an existing file cannot be opened.
uint32_t OpenServiceLog();

// Object tables: started once after the IPC objects exist, torn down at stop.
// 0, or 1 when a start-up step was refused (the result is not looked at).
int ObjManagerStart();
void ObjManagerStop();

// Busy counter around every request and start-up; returns the previous value.
int SvcEnterBusy();
int SvcLeaveBusy();

// Opens torvn.sch (non-zero: unreadable or unwritable).
uint32_t SchedOpenTaskDatabase(const char* programName);
// Re-arms the stored tasks against the discovered configuration.
void SchedRearmTasks();
// Runs the scheduler tasks that are due.
void RunDueTasks();

// Posts one of the service's own events ("Server", "TORVN.MSG", no
// parameters): message number, severity, category (event type), the event
// code at +27, and whether it goes to the log only.
uint32_t SvcPostServerEvent(uint32_t message, uint8_t severity, uint8_t category,
                            uint16_t eventCode, bool logOnly);

// Publishes an internal event of the service itself ("TORVN.MSG") with up to
// eight decimal parameters, e.g. message 125 with the adapter counts.
void SvcPublishMessageEvent(uint32_t message, uint8_t severity, uint8_t category,
                            const uint32_t* params, int paramCount);

// ---- Request entries (the dispatcher has checked code and level) ----------
// Each takes the whole record (payload fields by record offset), fills the
// results into the payload and returns the reply status.

// Object and relation queries.
uint32_t ObjNextLogicalObject(IpcRequestRecord& record);
uint32_t ObjNextPhysicalObject(IpcRequestRecord& record);
uint32_t ObjGetLogicalObjectInfo(IpcRequestRecord& record);
uint32_t ObjGetPhysicalObjectInfo(IpcRequestRecord& record);
uint32_t ObjNextLogicalRelation(IpcRequestRecord& record);
uint32_t ObjNextPhysicalRelation(IpcRequestRecord& record);
uint32_t ObjGetLogicalRelation(IpcRequestRecord& record);
uint32_t ObjGetPhysicalRelation(IpcRequestRecord& record);
uint32_t ObjNextPhysicalLogicalRelation(IpcRequestRecord& record);
uint32_t ObjGetPhysicalLogicalRelation(IpcRequestRecord& record);

// Named operations offered by objects; kind 1 physical, 2 logical.
uint32_t ObjCallNamedOperation(uint32_t handle, uint32_t kind, const char* name,
                               void* argument, uint32_t stamp);
uint32_t ObjCallNamedOperationOnAll(const char* name, void* argument, uint32_t stamp);
uint32_t SvcRescanAll();

// Service events.
uint32_t NextServiceEvent(IpcRequestRecord& record);
uint32_t LastServiceEvent(IpcRequestRecord& record);

// Request handlers.
uint32_t ReqCreateArray(IpcRequestRecord& record);
uint32_t ReqChangePriority(IpcRequestRecord& record);
uint32_t ReqDeleteJob(IpcRequestRecord& record);
uint32_t ReqAbortJob(IpcRequestRecord& record);
uint32_t ReqGetJob(IpcRequestRecord& record);
uint32_t ReqGetNextJob(IpcRequestRecord& record);
uint32_t ReqPauseChannelIo(IpcRequestRecord& record);
uint32_t ReqPercentComplete(IpcRequestRecord& record);
uint32_t ReqSubmitJob(IpcRequestRecord& record);
uint32_t ReqChangeAlias(IpcRequestRecord& record);
uint32_t ReqNoAction31(IpcRequestRecord& record);
uint32_t ReqDeleteArray(IpcRequestRecord& record);
uint32_t ReqArrayChange18(IpcRequestRecord& record);
uint32_t ReqDedicatedSpare11(IpcRequestRecord& record);
uint32_t ReqDedicatedSpare10(IpcRequestRecord& record);
uint32_t ReqPoolSpare13(IpcRequestRecord& record);
uint32_t ReqPoolSpare12(IpcRequestRecord& record);
uint32_t ReqChangeArrayUnitNumber(IpcRequestRecord& record);
uint32_t ReqDownDrive(IpcRequestRecord& record);
uint32_t ReqGetTimeStamp(IpcRequestRecord& record);
uint32_t ReqGetNextServerLogEntry(IpcRequestRecord& record);
uint32_t ReqGetServerLogEntry(IpcRequestRecord& record);
uint32_t ReqClearServerLog(IpcRequestRecord& record);
uint32_t ReqGetNumberOfRecordsInServerLog(IpcRequestRecord& record);
uint32_t ReqNoAction47(IpcRequestRecord& record);
uint32_t ReqGetCacheInfo(IpcRequestRecord& record);
uint32_t ReqSetCacheInfo(IpcRequestRecord& record);
uint32_t ReqEnableDisableCache(IpcRequestRecord& record);
uint32_t ReqGetCacheStatistics(IpcRequestRecord& record);
uint32_t ReqCheckVersion(IpcRequestRecord& record);
uint32_t ReqSetCacheBias(IpcRequestRecord& record);
uint32_t ReqAddExtArray(IpcRequestRecord& record);
uint32_t ReqInitQbxDevice(IpcRequestRecord& record);
