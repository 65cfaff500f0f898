// The controller API's mutexes and semaphores. Both wait by polling (a try,
// then a 50 ms pause) rather than blocking in the system, so every wait
// ends in a status. The mutex is re-entrant for the thread that owns it:
// an owner and a lock count sit beside a plain system mutex.
//
// Failures are thrown as QBX_STATUS 485-492.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "qbx_status.h"

// Pause between two tries of a wait, in milliseconds.
constexpr uint32_t kQbxWaitPollMs = 50;
// How long a mutex wait tries before it gives up, in milliseconds (2400 tries).
constexpr uint32_t kQbxMutexWaitMs = 120000;
// The only bounded semaphore wait the OS layer offers, in milliseconds.
constexpr uint32_t kQbxSemaWaitMs = 5000;
// A semaphore time-out that means "until posted".
constexpr uint32_t kQbxWaitForever = 0xFFFFFFFFu;
// Handle identifiers run 0 .. kQbxHandleIdLimit - 1 and then repeat.
constexpr uint32_t kQbxHandleIdLimit = 10000;

// The kernel thread id of the calling thread (what trace lines print).
int qbos_CurrentThreadId();

// The API's millisecond pause (the same clock as every other wait).
void qbos_Pause(uint32_t milliseconds);

class CMutexHandle {
 public:
  explicit CMutexHandle(const char* name);
  ~CMutexHandle();
  CMutexHandle(const CMutexHandle&) = delete;
  CMutexHandle& operator=(const CMutexHandle&) = delete;

  void createMutex();
  // 1 when taken (or taken again by its owner); throws 486 when another
  // thread keeps it for the whole time-out. A time-out of 0 tries once.
  uint32_t waitForAndGetMutex(uint32_t timeoutMs = kQbxMutexWaitMs);
  // 1 released or count lowered; 0 the calling thread does not hold it.
  uint32_t releaseMutex();
  void destroyMutex();
  // 1 when some thread holds the system mutex.
  uint32_t locked();

  uint32_t identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  // Owner thread id (-1 when free) and lock count, read consistently.
  int owner() const;
  uint32_t lockCount() const;

 private:
  bool tryTake();

  uint32_t identifier_;
  std::string name_;
  pthread_mutex_t mutex_;
  bool created_ = false;
  // Guards the bookkeeping below, so a thread that does not hold the
  // system mutex still reads owner and count whole.
  mutable std::mutex state_;
  uint32_t lockedFlag_ = 0;
  uint32_t lockCount_ = 0;
  int owner_ = -1;
};

class CSemaHandle {
 public:
  CSemaHandle();
  ~CSemaHandle();
  CSemaHandle(const CSemaHandle&) = delete;
  CSemaHandle& operator=(const CSemaHandle&) = delete;

  void CreateSemaphore();
  // Tries until the count is above 0 or the time-out has passed (at least
  // one try, so a time-out of 0 tries once); throws 490 when it stays 0.
  uint32_t WaitForSemaphore(uint32_t timeoutMs);
  uint32_t SetSemaphore();
  uint32_t ResetSemaphore();
  void DestroySemaphore();

  uint32_t identifier() const { return identifier_; }
  int count();

 private:
  uint32_t identifier_;
  sem_t sema_;
  bool created_ = false;
  uint32_t pthMutexWord_ = 0;
};

// OS-layer calls the rest of the API uses.
CMutexHandle* qbos_CreateMutex(const char* name);
uint32_t qbos_WaitForMutex(CMutexHandle* handle);
uint32_t qbos_ReleaseMutex(CMutexHandle* handle);
uint32_t qbos_DestroyMutex(CMutexHandle* handle);
uint32_t qbos_IsMutexLocked(CMutexHandle* handle);

CSemaHandle* qbos_CreateSemaphore();
// -1 (kQbxWaitForever) waits until posted; any other time-out waits 5000 ms.
uint32_t qbos_WaitForSemaphore(CSemaHandle* handle, uint32_t timeoutMs);
uint32_t qbos_SetSemaphore(CSemaHandle* handle);
uint32_t qbos_ResetSemaphore(CSemaHandle* handle);
uint32_t qbos_DestroySemaphore(CSemaHandle* handle);

// Holds a mutex for a scope (released on every way out).
class QbxMutexHold {
 public:
  explicit QbxMutexHold(CMutexHandle* handle) : handle_(handle) { qbos_WaitForMutex(handle_); }
  ~QbxMutexHold() {
    try {
      qbos_ReleaseMutex(handle_);
    } catch (QBX_STATUS) {
      // A failed system unlock leaves nothing to undo here.
    }
  }
  QbxMutexHold(const QbxMutexHold&) = delete;
  QbxMutexHold& operator=(const QbxMutexHold&) = delete;

 private:
  CMutexHandle* handle_;
};
