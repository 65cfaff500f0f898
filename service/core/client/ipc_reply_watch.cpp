#include "ipc_reply_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "clock.h"
#include "ipc_peers.h"

namespace {

struct Watch {
  std::mutex mutex;
  std::condition_variable changed;
  bool idle = false;      // the thread sleeps until the next wait
  bool waiting = false;
  bool woken = false;     // the wake-up of this wait was sent
  int queue = -1;
  uint32_t serverPid = 0;
  int64_t deadlineMs = 0;
  int64_t lastWaitMs = 0;
  // A pidfd of the server's process, which tells that it has ended even
  // while it is a zombie or its pid names another process since.
  uint32_t watchedPid = 0;
  int serverPidfd = -1;
};

// Whether the process of the wait's server has ended.
bool serverEnded(Watch* w) {
  if (static_cast<int32_t>(w->serverPid) <= 0) return true;
  if (w->watchedPid != w->serverPid) {
    if (w->serverPidfd >= 0) close(w->serverPidfd);
    w->watchedPid = w->serverPid;
    w->serverPidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(w->serverPid), 0));
    if (w->serverPidfd < 0 && errno == ESRCH) return true;
  }
  if (w->serverPidfd < 0) return IpcProcessGone(w->serverPid);
  pollfd p{w->serverPidfd, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

// Changed only by the transaction in progress. A child after a fork has a
// copy of its parent's, but not the thread (and perhaps a lock the thread
// held): it forgets it and makes its own.
Watch* current = nullptr;

void forgetInChild() { current = nullptr; }

void watch(Watch* w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  for (;;) {
    if (!w->waiting && clk::monotonicMilliseconds() - w->lastWaitMs >= kIpcWatchIdleMs) {
      w->idle = true;
      w->changed.wait(lock, [w] { return w->waiting; });
      w->idle = false;
    }
    w->changed.wait_for(lock, std::chrono::milliseconds(kIpcWatchPeriodMs));
    if (!w->waiting || w->woken) continue;
    if (clk::monotonicMilliseconds() < w->deadlineMs && !serverEnded(w)) continue;
    // A message of the type alone: the receive returns it like a reply.
    const long type = kIpcWakeMessageType;
    w->woken = msgsnd(w->queue, &type, 0, IPC_NOWAIT) == 0;
  }
}

bool startWatch() {
  static const bool forkHandled = pthread_atfork(nullptr, nullptr, forgetInChild) == 0;
  if (!forkHandled) return false;
  Watch* w = new (std::nothrow) Watch();
  if (w == nullptr) return false;
  w->lastWaitMs = clk::monotonicMilliseconds();
  try {
    std::thread(watch, w).detach();
  } catch (const std::system_error&) {
    delete w;
    return false;
  }
  current = w;
  return true;
}

}  // namespace

bool IpcReplyWatchBegin(int queue, uint32_t serverPid, int64_t deadlineMs) {
  if (current == nullptr && !startWatch()) return false;
  std::lock_guard<std::mutex> lock(current->mutex);
  current->waiting = true;
  current->woken = false;
  current->queue = queue;
  current->serverPid = serverPid;
  current->deadlineMs = deadlineMs;
  if (current->idle) current->changed.notify_one();
  return true;
}

bool IpcReplyWatchWoken() {
  std::lock_guard<std::mutex> lock(current->mutex);
  return current->woken;
}

void IpcReplyWatchEnd() {
  std::lock_guard<std::mutex> lock(current->mutex);
  current->waiting = false;
  current->woken = false;
  current->lastWaitMs = clk::monotonicMilliseconds();
}
