// The service's own record of the IPC objects it made, kept where no client
// can write: a file of the service's user, mode 0600, beside the rendezvous
// file. A start after a crash removes what the dead instance made from this
// record alone, each object only while the system still shows it as the one
// recorded; ids written into the shared segment or the rendezvous file,
// which every member of the IPC group can change, are never used for it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr const char kIpcInstanceRecordPath[] = "/etc/TORVN.IPC";
// "TVIP": the mark that opens the record, and its version.
constexpr uint32_t kIpcInstanceRecordMark = 0x50495654;
constexpr uint32_t kIpcInstanceRecordVersion = 1;

#pragma pack(push, 1)

// One object: its id, its key (the service makes every object with
// IPC_PRIVATE) and its change time right after it was made.
struct IpcRecordedObject {
  int32_t id;
  int32_t key;
  int64_t changed;
};

// The record, 80 bytes, host byte order.
//   off  size  field
//     0     4  mark "TVIP" (0x50495654)
//     4     4  version, 1
//     8     4  process that serves (the detached child once it has detached)
//    12     4  process that made the segment (the segment's creator pid)
//    16    16  shared segment
//    32    16  client-table semaphore
//    48    16  request queue
//    64    16  request semaphore
struct IpcInstanceRecord {
  uint32_t mark;
  uint32_t version;
  uint32_t serverPid;
  uint32_t creatorPid;
  IpcRecordedObject segment;
  IpcRecordedObject tableSem;
  IpcRecordedObject queue;
  IpcRecordedObject requestSem;
};

#pragma pack(pop)

static_assert(sizeof(IpcRecordedObject) == 16, "instance record layout");
static_assert(sizeof(IpcInstanceRecord) == 80, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, serverPid) == 8, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, creatorPid) == 12, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, segment) == 16, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, tableSem) == 32, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, queue) == 48, "instance record layout");
static_assert(offsetof(IpcInstanceRecord, requestSem) == 64, "instance record layout");

// The ids of one instance's objects.
struct IpcInstanceObjects {
  int shm = -1;
  int tableSem = -1;
  int queue = -1;
  int requestSem = -1;
};

// Records the objects just made, served by the given process; false when
// the record cannot be written (nothing can then be reclaimed after a
// crash, and the service runs on).
bool IpcWriteInstanceRecord(const IpcInstanceObjects& objects, pid_t server);
// After a detach: the recorded instance is now served by this process.
bool IpcRecordServingProcess(int shm, pid_t server);
// Removes what a dead instance made, from the record alone, then the record.
// An instance whose serving process still maps its segment is left alone.
void IpcReclaimDeadInstance();
// At a stop, after the objects: the record goes when it names this segment.
void IpcRemoveInstanceRecord(int shm);
