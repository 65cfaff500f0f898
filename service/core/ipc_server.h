// Server side of the local IPC: creates the shared segment, request queue,
// semaphores and the rendezvous file, serves requests in slices from the
// main loop, signals registered clients, and tears everything down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_records.h"
#include "ipc_semaphores.h"

// A request semaphore seen held this long is forced free (milliseconds).
constexpr int64_t kIpcForcedFreeMs = 1000;
// Sleep between polls while no request is pending (milliseconds).
constexpr int64_t kIpcPollSleepMs = 1;
// Longest wait for the client-table semaphore (milliseconds).
constexpr long kIpcTableLockTimeoutMs = 1000;
// Longest wait for room in a client's full reply queue (milliseconds); a
// client that never reads its replies must not stop the service.
constexpr int64_t kIpcReplySendTimeoutMs = 2000;
// Pause between tries to send into a full reply queue (milliseconds).
constexpr int64_t kIpcReplyRetryMs = 5;

// 0 with *header attached, 1 on failure (what was made so far is left).
int IpcCreate(IpcSharedHeader** header);
int IpcDestroy(IpcSharedHeader* header);

// Serves requests for the slice: 0 when it is used up (or a stop was
// asked for through stopRequested), 1 when the dispatcher reported a
// receive failure.
int IpcServeRequests(IpcSharedHeader* header, unsigned seconds,
                     bool (*stopRequested)() = nullptr);

// 0 with a record, 3 when the queue is empty, 1 on another failure.
int IpcReceiveRequest(IpcSharedHeader* header, IpcRequestRecord* record, size_t size);
// 0 sent, 1 not sent (reply-queue word -1 or a send failure).
int IpcSendReply(IpcSharedHeader* header, const IpcRequestRecord* record, size_t size);
// SIGUSR1 to every registered client; slots of vanished clients are freed.
int IpcSignalClients(IpcSharedHeader* header);

// The service's own attached header, or null before IpcCreate / after
// IpcDestroy.
IpcSharedHeader* IpcServerHeader();

// After a detach: the process that serves now is named in the header for
// the clients and in the service's own record for a start after a crash.
void IpcServerDetached(IpcSharedHeader* header, uint32_t pid);
