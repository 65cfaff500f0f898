#include "os/qbux_adapterlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "clock.h"
#include "os/qbos_trace.h"
#include "qbx_access.h"
#include "qbx_msg_catalog.h"
#include "system_paths.h"

namespace {

std::atomic<uint32_t> lockSerial{0};

uint32_t nextLockId() {
  uint32_t id = lockSerial.load();
  while (!lockSerial.compare_exchange_weak(id, id + 1 >= kQbxLockIdLimit ? 0 : id + 1)) {
  }
  return id;
}

std::string resolvedPath(const CLock* lock) { return syspath::resolve(lock->path); }

bool samePath(const CLock* a, const CLock* b) { return std::strncmp(a->path, b->path, kQbxLockPathChars) == 0; }

// Records the dynamic message of a lock failure and throws its status.
[[noreturn]] void lockFailure(const char* function, uint32_t formatId, uint32_t slotId, int error,
                              QBX_STATUS status) {
  QbxMsgFormatDynamic(formatId, slotId, error, std::strerror(error));
  QbxThrow(function, status);
}

}  // namespace

CLock::CLock() : id(nextLockId()) {}

CLock::~CLock() {
  if (fd >= 0) ::close(fd);
}

void QbxLockPath(const char* adapter, char* path) {
  int n = std::snprintf(path, kQbxLockPathChars, "%s/.%slock", "/tmp", adapter);
  if (n < 0 || static_cast<uint32_t>(n) >= kQbxLockPathChars) path[0] = '\0';
}

void CreateLock(CLock* lock) {
  qbos_Trace(QBX_TRC_LOCK, 3, "-> CreateLock %u %s\n", lock->id, lock->path);
  std::string file = resolvedPath(lock);
  // O_EXCL and O_NOFOLLOW: nothing already at the path, link or file, is
  // ever written through.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kQbxLockFileMode);
  if (fd < 0) {
    // Another process created it first: it is there to be opened.
    if (errno == EEXIST) return;
    lockFailure("CreateLock", kQbxMsgLockCreateFormat, kQbxMsgLockCreateSlot, errno, QBX_STS_UX_LOCK_CREATE_FAILED);
  }
  // The mode is set on the descriptor so that the umask cannot narrow it
  // and no other file can be changed in its place.
  bool ok = ::fchmod(fd, kQbxLockFileMode) == 0 &&
            ::pwrite(fd, file.c_str(), file.size(), 0) == static_cast<ssize_t>(file.size());
  int error = errno;
  ::close(fd);
  if (!ok) lockFailure("CreateLock", kQbxMsgLockCreateFormat, kQbxMsgLockCreateSlot, error, QBX_STS_UX_LOCK_CREATE_FAILED);
  qbos_Trace(QBX_TRC_LOCK, 3, "<- CreateLock %u\n", lock->id);
}

bool OpenLock(CLock* lock, const char* adapter) {
  qbos_Trace(QBX_TRC_LOCK, 3, "-> OpenLock %u %s\n", lock->id, adapter);
  if (lock->fd < 0 && lock->path[0] == '\0') QbxLockPath(adapter, lock->path);
  int error = ENAMETOOLONG;
  int64_t start = clk::monotonicMilliseconds();
  while (lock->path[0] != '\0') {
    int fd = ::open(resolvedPath(lock).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      CreateLock(lock);
      fd = ::open(resolvedPath(lock).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd >= 0) {
      lock->fd = fd;
      qbos_Trace(QBX_TRC_LOCK, 3, "<- OpenLock %u fd=%d\n", lock->id, fd);
      return true;
    }
    error = errno;
    if (clk::monotonicMilliseconds() - start >= kQbxLockOpenTimeoutMs) break;
    clk::sleepMilliseconds(kQbxLockOpenRetryMs);
  }
  lockFailure("OpenLock", kQbxMsgLockOpenFormat, kQbxMsgLockOpenSlot, error, QBX_STS_UX_LOCK_OPEN_FAILED);
}

void CloseLock(CLock* lock) {
  if (lock->fd < 0) {
    qbos_Trace(QBX_TRC_LOCK, 3, "<> CloseLock %u already closed\n", lock->id);
    return;
  }
  int rc = ::close(lock->fd);
  int error = errno;
  lock->fd = -1;
  if (rc != 0) lockFailure("CloseLock", kQbxMsgLockCloseFormat, kQbxMsgLockCloseSlot, error, QBX_STS_UX_LOCK_CLOSE_FAILED);
  qbos_Trace(QBX_TRC_LOCK, 3, "<> CloseLock %u\n", lock->id);
}

uint32_t fcntlLock(CLock* lock, int command, int type) {
  if (lock->fd < 0) return QBX_AVL_UNKNOWN;
  struct flock record {};
  record.l_type = static_cast<short>(type);
  record.l_whence = SEEK_SET;
  record.l_start = 0;
  record.l_len = 1;
  if (::fcntl(lock->fd, command, &record) != 0) {
    int error = errno;
    // EACCES is the other answer POSIX allows for a lock held elsewhere.
    if (error == EAGAIN || error == EACCES) return QBX_AVL_READ_ONLY;
    lockFailure("fcntlLock", kQbxMsgLockFcntlFormat, kQbxMsgLockFcntlSlot, error, QBX_STS_UX_LOCK_FCNTL_FAILED);
  }
  uint32_t availability = record.l_type == F_UNLCK ? QBX_AVL_READ_WRITE : QBX_AVL_READ_ONLY;
  qbos_Trace(QBX_TRC_LOCK, 4, "<> fcntlLock %u %s\n", lock->id, qbos_AvailabilityName(availability));
  return availability;
}

uint32_t QuerryLock(CLock* lock, const char* adapter) {
  if (lock->fd >= 0) return fcntlLock(lock, F_GETLK, F_WRLCK);
  if (!OpenLock(lock, adapter)) return QBX_AVL_UNKNOWN;
  uint32_t availability = QBX_AVL_UNKNOWN;
  try {
    availability = fcntlLock(lock, F_GETLK, F_WRLCK);
  } catch (QBX_STATUS) {
    CloseLock(lock);
    throw;
  }
  CloseLock(lock);
  return availability;
}

bool TakeLock(CLock* lock, const char* adapter) {
  if (QuerryLock(lock, adapter) != QBX_AVL_READ_WRITE) return false;
  OpenLock(lock, adapter);
  // Another process may have taken it between the query and now; F_SETLK
  // then fails with EAGAIN and the set reads as refused.
  bool taken = false;
  struct flock record {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_len = 1;
  if (::fcntl(lock->fd, F_SETLK, &record) == 0) {
    taken = true;
  } else if (errno != EAGAIN && errno != EACCES) {
    int error = errno;
    CloseLock(lock);
    lockFailure("TakeLock", kQbxMsgLockFcntlFormat, kQbxMsgLockFcntlSlot, error, QBX_STS_UX_LOCK_FCNTL_FAILED);
  }
  if (!taken) CloseLock(lock);
  qbos_Trace(QBX_TRC_LOCK, 3, "<> TakeLock %u %s\n", lock->id, taken ? "taken" : "refused");
  return taken;
}

bool ReleaseLock(CLock* lock) {
  bool released = fcntlLock(lock, F_SETLK, F_UNLCK) == QBX_AVL_READ_WRITE;
  CloseLock(lock);
  return released;
}

CAdapterLockHandler::~CAdapterLockHandler() {
  while (head_ != nullptr) {
    CLock* next = head_->next;
    delete head_;
    head_ = next;
  }
}

CLock* CAdapterLockHandler::findAdapterInList(const CLock* lock, CLock** previous) {
  CLock* before = nullptr;
  for (CLock* l = head_; l != nullptr; before = l, l = l->next) {
    if (samePath(l, lock)) {
      if (previous != nullptr) *previous = before;
      return l;
    }
  }
  return nullptr;
}

CLock* CAdapterLockHandler::getLastAdapter() {
  CLock* last = head_;
  while (last != nullptr && last->next != nullptr) last = last->next;
  return last;
}

void CAdapterLockHandler::addAdapter(CLock* lock) {
  if (findAdapterInList(lock, nullptr) != nullptr) return;
  lock->next = nullptr;
  CLock* last = getLastAdapter();
  if (last == nullptr) {
    head_ = lock;
  } else {
    last->next = lock;
  }
}

void CAdapterLockHandler::delAdapter(const CLock* lock) {
  CLock* previous = nullptr;
  CLock* listed = findAdapterInList(lock, &previous);
  if (listed == nullptr) return;
  if (previous == nullptr) {
    head_ = listed->next;
  } else {
    previous->next = listed->next;
  }
  listed->next = nullptr;
}

uint32_t CAdapterLockHandler::heldCount() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  uint32_t n = 0;
  for (CLock* l = head_; l != nullptr; l = l->next) ++n;
  return n;
}

uint32_t CAdapterLockHandler::QuerryAdapter(const char* adapter) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  CLock probe;
  QbxLockPath(adapter, probe.path);
  // Asking about its own lock must never open and close the file: closing
  // any descriptor of it would drop this process's lock.
  if (findAdapterInList(&probe, nullptr) != nullptr) return QBX_AVL_READ_WRITE;
  return QuerryLock(&probe, adapter);
}

bool CAdapterLockHandler::TakeAdapter(const char* adapter, uint32_t mode) {
  if (mode != QBX_ACC_READ_WRITE) return true;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto* lock = new CLock;
  QbxLockPath(adapter, lock->path);
  if (CLock* held = findAdapterInList(lock, nullptr)) {
    ++held->users;
    delete lock;
    return true;
  }
  bool taken = false;
  try {
    taken = TakeLock(lock, adapter);
  } catch (QBX_STATUS) {
    delete lock;
    throw;
  }
  if (!taken) {
    delete lock;
    return false;
  }
  lock->users = 1;
  addAdapter(lock);
  return true;
}

void CAdapterLockHandler::ReleaseAdapter(const char* adapter) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  CLock probe;
  QbxLockPath(adapter, probe.path);
  CLock* listed = findAdapterInList(&probe, nullptr);
  if (listed == nullptr || --listed->users > 0) return;
  delAdapter(listed);
  try {
    CloseLock(listed);
  } catch (QBX_STATUS) {
    delete listed;
    throw;
  }
  delete listed;
}

CAdapterLockHandler& QbxAdapterLocks() {
  // Built before first use and destroyed at process exit, which closes the
  // files that are still held.
  static CAdapterLockHandler handler;
  return handler;
}
