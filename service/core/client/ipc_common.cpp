#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ipc_records.h"
#include "ipc_semaphores.h"

uint32_t IpcRecordWord(const IpcRequestRecord& record, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= sizeof record) std::memcpy(&v, record.bytes() + offset, 4);
  return v;
}

namespace {
int semStep(int semId, short delta, short flags, const timespec* timeout) {
  sembuf op{0, delta, flags};
  int rc;
  do {
    rc = timeout != nullptr ? semtimedop(semId, &op, 1, timeout) : semop(semId, &op, 1);
  } while (rc != 0 && errno == EINTR && timeout == nullptr);
  return rc;
}
}  // namespace

int IpcSemLock(int semId) { return semStep(semId, -1, SEM_UNDO, nullptr); }

int IpcSemLockWithin(int semId, long timeoutMs) {
  timespec t{timeoutMs / 1000, (timeoutMs % 1000) * 1000000};
  return semStep(semId, -1, SEM_UNDO, &t);
}

int IpcSemTryLock(int semId) { return semStep(semId, -1, IPC_NOWAIT, nullptr); }
int IpcSemUnlock(int semId) { return semStep(semId, 1, 0, nullptr); }
int IpcSemUnlockOwn(int semId) { return semStep(semId, 1, SEM_UNDO, nullptr); }
int IpcSemRelease(int semId) { return semctl(semId, 0, SETVAL, 1); }
