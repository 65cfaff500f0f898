// Adapter lock files. A process that opens an adapter read-write holds an
// fcntl write lock on byte 0 of the adapter's lock file ("/tmp/.<name>lock");
// every other process then sees the adapter as available read-only. The
// locks a process holds are kept in one process-wide list, because a
// process cannot see its own fcntl locks and closing any descriptor of the
// file would drop them.
//
// Lock files are opened without following links, so a link planted at the
// path is refused rather than followed.
#pragma once

#include <cstdint>
#include <mutex>

#include "qbx_status.h"

constexpr uint32_t kQbxLockPathChars = 36;           // system path of a lock file, terminator included
constexpr uint32_t kQbxLockOpenRetryMs = 50;         // pause between two open attempts
constexpr uint32_t kQbxLockOpenTimeoutMs = 120000;   // open attempts stop after this long
constexpr uint32_t kQbxLockIdLimit = 10000;          // lock ids run 0 .. 9999 and repeat
constexpr uint32_t kQbxLockFileMode = 0666;

// One lock file as this process sees it.
class CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  uint32_t id = 0;
  char path[kQbxLockPathChars] = {0};  // the system path; resolved when opened
  int fd = -1;
  uint32_t users = 0;  // read-write channels of this process on the adapter
  CLock* next = nullptr;
};

// The lock-file path of an adapter: "/tmp/.<adapter>lock" ("" when the
// name does not fit).
void QbxLockPath(const char* adapter, char* path);

bool OpenLock(CLock* lock, const char* adapter);
void CreateLock(CLock* lock);
void CloseLock(CLock* lock);
// fcntl on byte 0 (length 1) with F_GETLK or F_SETLK and a lock type; the
// availability it reads (QBX_AVL_).
uint32_t fcntlLock(CLock* lock, int command, int type);
uint32_t QuerryLock(CLock* lock, const char* adapter);
bool TakeLock(CLock* lock, const char* adapter);
bool ReleaseLock(CLock* lock);

// The locks this process holds. Its destructor, at process exit, closes
// every listed file and so drops the locks.
class CAdapterLockHandler {
 public:
  CAdapterLockHandler() = default;
  ~CAdapterLockHandler();
  CAdapterLockHandler(const CAdapterLockHandler&) = delete;
  CAdapterLockHandler& operator=(const CAdapterLockHandler&) = delete;

  uint32_t QuerryAdapter(const char* adapter);
  // True when the adapter may be used in the mode: any mode but read-write
  // at once; read-write when this process holds or now takes the lock.
  bool TakeAdapter(const char* adapter, uint32_t mode);
  // Gives back one read-write use; the lock goes with the last one, so
  // closing one of two read-write sessions of this process keeps the lock.
  void ReleaseAdapter(const char* adapter);

  // List operations (callers hold the handler's mutex).
  CLock* findAdapterInList(const CLock* lock, CLock** previous);
  void addAdapter(CLock* lock);
  void delAdapter(const CLock* lock);
  CLock* getLastAdapter();
  uint32_t heldCount();

 private:
  // The open and close of adapters on several threads meet here.
  std::recursive_mutex mutex_;
  CLock* head_ = nullptr;
};

// The process-wide handler.
CAdapterLockHandler& QbxAdapterLocks();
