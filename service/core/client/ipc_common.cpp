#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <cstdint>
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
// The kernel's own clock, not the clock module's: the semaphore times out in
// real time, whatever clock the tests install.
int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A signal (the service's own wake-up, say) cuts a wait short; the wait goes
// on for the time that is left, so a timed lock fails only when its time is
// really over.
int semStep(int semId, short delta, short flags, const timespec* timeout) {
  sembuf op{0, delta, flags};
  if (timeout == nullptr) {
    int rc;
    do {
      rc = semop(semId, &op, 1);
    } while (rc != 0 && errno == EINTR);
    return rc;
  }
  const int64_t end = monotonicNs() + static_cast<int64_t>(timeout->tv_sec) * 1000000000LL + timeout->tv_nsec;
  timespec left = *timeout;
  for (;;) {
    if (semtimedop(semId, &op, 1, &left) == 0) return 0;
    if (errno != EINTR) return -1;
    const int64_t rest = end - monotonicNs();
    if (rest <= 0) {
      errno = EAGAIN;
      return -1;
    }
    left.tv_sec = static_cast<time_t>(rest / 1000000000LL);
    left.tv_nsec = static_cast<long>(rest % 1000000000LL);
  }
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
