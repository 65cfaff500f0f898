#include "os/qbux_locks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "clock.h"
#include "os/qbos_trace.h"

namespace {

// Serial counters of the two handle kinds; identifiers repeat after 9999.
std::atomic<uint32_t> mutexSerial{0};
std::atomic<uint32_t> semaSerial{0};

uint32_t nextIdentifier(std::atomic<uint32_t>& serial) {
  uint32_t current = serial.load();
  while (!serial.compare_exchange_weak(current, (current + 1) % kQbxHandleIdLimit)) {
  }
  return current;
}

const char* truth(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

int qbos_CurrentThreadId() {
  thread_local int id = static_cast<int>(syscall(SYS_gettid));
  return id;
}

void qbos_Pause(uint32_t milliseconds) { clk::sleepMilliseconds(milliseconds); }

// ---- CMutexHandle ----

CMutexHandle::CMutexHandle(const char* name)
    : identifier_(nextIdentifier(mutexSerial)), name_(name != nullptr ? name : "") {}

CMutexHandle::~CMutexHandle() = default;

void CMutexHandle::createMutex() {
  qbos_Trace(QBX_TRC_MUTEX, 4, "-> createMutex-(%u,%d,%u:%s)\n", identifier_, owner(), lockCount(), name_.c_str());
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
  int result = pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (result != 0) QbxThrow("createMutex", QBX_STS_UX_MUTEX_CREATE);
  created_ = true;
  qbos_Trace(QBX_TRC_MUTEX, 4, "<- createMutex\n");
}

int CMutexHandle::owner() const {
  std::lock_guard<std::mutex> lock(state_);
  return owner_;
}

uint32_t CMutexHandle::lockCount() const {
  std::lock_guard<std::mutex> lock(state_);
  return lockCount_;
}

bool CMutexHandle::tryTake() {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  std::lock_guard<std::mutex> lock(state_);
  lockedFlag_ = 1;
  lockCount_ = 1;
  owner_ = qbos_CurrentThreadId();
  return true;
}

uint32_t CMutexHandle::waitForAndGetMutex(uint32_t timeoutMs) {
  const int self = qbos_CurrentThreadId();
  uint32_t wasLocked;
  {
    std::lock_guard<std::mutex> lock(state_);
    qbos_Trace(QBX_TRC_MUTEX, 5, "-> waitForAndGetMutex-(%u,%d,%u:%s) OKToLock=%s\n", identifier_, owner_, lockCount_,
               name_.c_str(), truth(lockCount_ == 0));
    if (owner_ == self) {
      ++lockCount_;
      qbos_Trace(QBX_TRC_MUTEX, 2, "-- waitForAndGetMutex: current thread already locked mutex\n");
      return 1;
    }
    wasLocked = lockedFlag_;
  }
  // One try per poll period of the time-out, and at least one.
  const uint32_t tries = std::max<uint32_t>(1, timeoutMs / kQbxWaitPollMs);
  for (uint32_t attempt = 0; attempt < tries; ++attempt) {
    if (tryTake()) {
      qbos_Trace(QBX_TRC_MUTEX, 5, "<- waitForAndGetMutex-(%u,%d,1:%s)\n", identifier_, self, name_.c_str());
      return 1;
    }
    if (timeoutMs > 0) qbos_Pause(kQbxWaitPollMs);
  }
  qbos_Trace(QBX_TRC_THROW, 2,
             wasLocked != 0
                 ? "-- waitForAndGetMutex: mutex is already locked, waiting to lock: throw QBX_STS_UX_MUTEX_GET_LOCK\n"
                 : "-- waitForAndGetMutex: mutex is not locked, waiting to lock: throw QBX_STS_UX_MUTEX_GET_LOCK\n");
  throw QBX_STS_UX_MUTEX_GET_LOCK;
}

uint32_t CMutexHandle::releaseMutex() {
  const int self = qbos_CurrentThreadId();
  std::lock_guard<std::mutex> lock(state_);
  qbos_Trace(QBX_TRC_MUTEX, 5, "-> releaseMutex-(%u,%d,%u:%s), OKToUnlock=%s\n", identifier_, owner_, lockCount_,
             name_.c_str(), truth(lockCount_ == 1));
  if (owner_ == self && lockCount_ == 1) {
    if (pthread_mutex_unlock(&mutex_) != 0) {
      qbos_Trace(QBX_TRC_THROW, 2,
                 "-- releaseMutex: current thread locked mutex but couldn't unlock, throw QBX_STS_UX_MUTEX_RELEASE\n");
      throw QBX_STS_UX_MUTEX_RELEASE;
    }
    owner_ = -1;
    lockCount_ = 0;
    lockedFlag_ = 0;
    return 1;
  }
  if (owner_ == self) {
    --lockCount_;
    qbos_Trace(QBX_TRC_MUTEX, 5, "- releaseMutex, decrementing lock count\n");
    return 1;
  }
  if (lockedFlag_ != 0) {
    qbos_Trace(QBX_TRC_MUTEX, 5, "- releaseMutex, MutexIsLocked by someone other than current thread: returning false\n");
  } else {
    qbos_Trace(QBX_TRC_MUTEX, 5, "- releaseMutex, unlock an unlocked mutex, should not happen: returning false\n");
  }
  return 0;
}

void CMutexHandle::destroyMutex() {
  qbos_Trace(QBX_TRC_MUTEX, 4, "-> destroyMutex-(%u,%d,%u:%s)\n", identifier_, owner(), lockCount(), name_.c_str());
  if (!created_) return;
  if (pthread_mutex_destroy(&mutex_) != 0) QbxThrow("destroyMutex", QBX_STS_UX_MUTEX_DESTROY);
  created_ = false;
}

uint32_t CMutexHandle::locked() {
  uint32_t answer = 1;
  if (pthread_mutex_trylock(&mutex_) == 0) {
    pthread_mutex_unlock(&mutex_);
    answer = 0;
  }
  qbos_Trace(QBX_TRC_MUTEX, 4, "<- locked-(%u:%s) %s\n", identifier_, name_.c_str(), truth(answer != 0));
  return answer;
}

// ---- CSemaHandle ----

CSemaHandle::CSemaHandle() : identifier_(nextIdentifier(semaSerial)) {}

CSemaHandle::~CSemaHandle() = default;

int CSemaHandle::count() {
  int value = 0;
  if (created_) sem_getvalue(&sema_, &value);
  return value;
}

void CSemaHandle::CreateSemaphore() {
  qbos_Trace(QBX_TRC_SEMA, 4, "-> CreateSemaphore:(%u,0,0)\n", identifier_);
  if (sem_init(&sema_, 0, 0) != 0) QbxThrow("CreateSemaphore", QBX_STS_UX_SEMA_CREATE);
  created_ = true;
  pthMutexWord_ = 0;  // InitializePthMutex
}

uint32_t CSemaHandle::WaitForSemaphore(uint32_t timeoutMs) {
  qbos_Trace(QBX_TRC_SEMA, 4, "-> WaitForSemaphore:(%u,0,%d)\n", identifier_, count());
  // 64 bits, so that "for ever" (0xFFFFFFFF ms) cannot wrap around.
  for (uint64_t elapsed = 0;; elapsed += kQbxWaitPollMs) {
    if (sem_trywait(&sema_) == 0) return 1;
    if (elapsed >= timeoutMs) break;
    qbos_Pause(kQbxWaitPollMs);
  }
  QbxThrow("WaitForSemaphore", QBX_STS_UX_SEMA_WAIT);
}

uint32_t CSemaHandle::SetSemaphore() {
  qbos_Trace(QBX_TRC_SEMA, 4, "-> SetSemaphore:(%u,0,%d)\n", identifier_, count());
  int result = sem_post(&sema_);
  if (result != 0) {
    qbos_Trace(QBX_TRC_THROW, 2, "-- SetSemaphore: throw QBX_STS_UX_SEMA_POST, ret: %d\n", result);
    throw QBX_STS_UX_SEMA_POST;
  }
  return 1;
}

uint32_t CSemaHandle::ResetSemaphore() {
  qbos_Trace(QBX_TRC_LATER, 2, "-> ResetSemaphore:(%u,0,%d)\n", identifier_, count());
  return 1;
}

void CSemaHandle::DestroySemaphore() {
  qbos_Trace(QBX_TRC_SEMA, 4, "-> DestroySemaphore:(%u,0,%d)\n", identifier_, count());
  if (!created_) return;
  if (sem_destroy(&sema_) != 0) QbxThrow("DestroySemaphore", QBX_STS_UX_SEMA_DESTROY);
  created_ = false;
}

// ---- OS-layer calls ----

namespace {

// Runs a handle's create step; a half-made handle is deleted before the
// status travels on.
template <class Handle>
Handle* createdOrDeleted(Handle* handle, void (Handle::*create)()) {
  try {
    (handle->*create)();
  } catch (QBX_STATUS) {
    delete handle;
    throw;
  }
  return handle;
}

}  // namespace

CMutexHandle* qbos_CreateMutex(const char* name) { return createdOrDeleted(new CMutexHandle(name), &CMutexHandle::createMutex); }

uint32_t qbos_WaitForMutex(CMutexHandle* handle) { return handle != nullptr ? handle->waitForAndGetMutex() : 1; }

uint32_t qbos_ReleaseMutex(CMutexHandle* handle) { return handle != nullptr ? handle->releaseMutex() : 0; }

uint32_t qbos_DestroyMutex(CMutexHandle* handle) {
  if (handle == nullptr) return 0;
  handle->destroyMutex();
  delete handle;
  return 1;
}

uint32_t qbos_IsMutexLocked(CMutexHandle* handle) { return handle != nullptr ? handle->locked() : 0; }

CSemaHandle* qbos_CreateSemaphore() { return createdOrDeleted(new CSemaHandle(), &CSemaHandle::CreateSemaphore); }

uint32_t qbos_WaitForSemaphore(CSemaHandle* handle, uint32_t timeoutMs) {
  if (handle == nullptr) QbxThrow("qbos_WaitForSemaphore", QBX_STS_UX_SEMA_WAIT);
  return handle->WaitForSemaphore(timeoutMs == kQbxWaitForever ? kQbxWaitForever : kQbxSemaWaitMs);
}

uint32_t qbos_SetSemaphore(CSemaHandle* handle) {
  if (handle == nullptr) QbxThrow("qbos_SetSemaphore", QBX_STS_UX_SEMA_POST);
  return handle->SetSemaphore();
}

uint32_t qbos_ResetSemaphore(CSemaHandle* handle) { return handle != nullptr ? handle->ResetSemaphore() : 1; }

uint32_t qbos_DestroySemaphore(CSemaHandle* handle) {
  if (handle == nullptr) return 1;
  handle->DestroySemaphore();
  delete handle;
  return 1;
}
