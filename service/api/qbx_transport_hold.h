// The adapter's transport lock (its adapter mutex) as the API's own threads
// take it around the FIBs they send, so that their requests never
// interleave with an entry's multi-packet transfer. The thread gives the
// lock up when it is told to stop, so that a closer that holds the lock
// while it waits for the thread is never held up by it.
#pragma once

#include "os/qbux_locks.h"

template <class Stopping>
class QbxTransportHold {
 public:
  QbxTransportHold(CMutexHandle* mutex, Stopping stopping) : mutex_(mutex) {
    if (mutex_ == nullptr) {
      held_ = true;
      return;
    }
    for (;;) {
      try {
        mutex_->waitForAndGetMutex(kQbxWaitPollMs);
        held_ = owns_ = true;
        return;
      } catch (QBX_STATUS) {
        if (stopping()) return;
      }
    }
  }
  ~QbxTransportHold() {
    if (owns_) mutex_->releaseMutex();
  }
  // False when the thread was told to stop before it got the lock.
  bool held() const { return held_; }
  QbxTransportHold(const QbxTransportHold&) = delete;
  QbxTransportHold& operator=(const QbxTransportHold&) = delete;

 private:
  CMutexHandle* mutex_;
  bool held_ = false;
  bool owns_ = false;
};
