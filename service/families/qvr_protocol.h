// The wire protocol between the service and the engine program qvreng: the
// queue message, the control codes, the shared transfer areas, the lock
// file that names the running engine and the queue key. Both sides include
// this header; platform/qvreng/PROTOCOL.md lays out the command records.
#pragma once

#include <sys/ipc.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Message types on the engine queue: the engine reads types 1 and 2; a
// reply goes back with the asking process's pid as its type.
constexpr long kQvrControlType = 1;
constexpr long kQvrCommandType = 2;

// QvrEngineMessage body: eight u32 words, host byte order.
//  off size  control message (type 1)       command message (type 2)
//    0   4   sender pid                      engine handle of the sender
//    4   4   sender pid                      tag: engine object addressed
//    8   4   control code (echoed)           command number (echoed)
//   12   4   0                               shared segment id (echoed)
//   16   4   0                               offset of the reply area
//   20   4   reply type; engine pid in       sender pid (the reply type)
//            the reply to connect
//   24   4   0                               status: 0 out, result back
//   28   4   0                               seconds the sender waits
constexpr size_t kQvrMessageBodyBytes = 32;

struct QvrEngineMessage {
  long type;
  uint32_t word[8];
};
static_assert(sizeof(QvrEngineMessage::word) == kQvrMessageBodyBytes, "message body is 32 bytes");

namespace qvrword {
constexpr int kHandle = 0;
constexpr int kTag = 1;
constexpr int kCode = 2;
constexpr int kSegment = 3;
constexpr int kReplyOffset = 4;
constexpr int kReplyType = 5;
constexpr int kStatus = 6;
constexpr int kSeconds = 7;
}  // namespace qvrword

enum QvrControlCode : uint32_t {
  kQvrPing = 0,
  kQvrConnect = 1,
  kQvrDisconnect = 2,
};

// Transfer area (the layout of a QvrTransferBuffer):
//  off size field
//    0   4  id
//    4   4  allocated size n: data bytes that may be written
//    8   4  write index
//   12   4  read index
//   16   n  data, then one spare byte
// The shared segment holds the request area at 0 and the reply area right
// behind it; each area is capacity + 17 bytes.
#pragma pack(push, 1)
struct QvrTransferHeader {
  uint32_t id;
  uint32_t allocated;
  uint32_t writeIndex;
  uint32_t readIndex;
};
#pragma pack(pop)
static_assert(sizeof(QvrTransferHeader) == 16, "transfer header is 16 bytes");
static_assert(offsetof(QvrTransferHeader, writeIndex) == 8, "transfer header layout");
constexpr uint32_t kQvrAreaOverhead = sizeof(QvrTransferHeader) + 1;

// Mode of the queue and of every shared segment: owner and group only.
constexpr int kQvrIpcMode = 0660;

// Root or the user the process runs as: the only owners whose files and
// IPC objects the service and the engine take as their own.
bool QvrTrustedOwner(uid_t uid);
// The engine's queue counts only when root or the service's user made it
// and owns it (the creator cannot be changed afterwards, the owner can),
// and others may not use it.
bool QvrTrustedQueue(const ipc_perm& perm);

// Queue key of the engine: 2 on a real system; below a private root a key
// derived from the root, so that engines of parallel test roots never meet.
key_t QvrEngineQueueKey();

// Lock files "/tmp/NAME.LOCK" (below the private root) holding the decimal
// pid of the process that owns NAME.
std::string QvrLockPath(const char* name);
// 0 no live holder (no file or a dead pid), 1 a live holder, -1 a file
// that names no pid yet.
int QvrLockHolderAlive(const char* name);
// 0 taken (or already ours), 1 held by another live process, -1 failure.
int QvrTakeLock(const char* name);
// Rewrites the lock with a pid (the engine after it went to the background).
bool QvrWriteLock(const char* name, pid_t pid);
void QvrRemoveLock(const char* name);

// The engine's own name: its program and its lock.
constexpr const char kQvrEngineName[] = "qvreng";
