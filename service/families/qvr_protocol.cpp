#include "qvr_protocol.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system_paths.h"

namespace {

// Key of the real engine queue.
constexpr key_t kRealEngineKey = 2;
// Mode of lock files: the pid is public, the file is the owner's.
constexpr mode_t kLockFileMode = 0644;
// A lock file holds a pid and a newline.
constexpr size_t kLockReadBytes = 10;

// The decimal number at the start of a lock file, 0 when there is none,
// -1 when there is no lock an engine could have written: no file, or one
// that is not a regular file of root or the service's user (which never
// blocks the open, whatever it is).
long readLockPid(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !QvrTrustedOwner(st.st_uid)) {
    ::close(fd);
    return -1;
  }
  char text[kLockReadBytes + 1] = {};
  ssize_t n = ::read(fd, text, kLockReadBytes);
  ::close(fd);
  if (n <= 0) return 0;
  return std::strtol(text, nullptr, 10);
}

bool pidAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

bool writePid(int fd, pid_t pid) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(pid));
  bool ok = ::fchmod(fd, kLockFileMode) == 0 && ::write(fd, text, static_cast<size_t>(n)) == n;
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool QvrTrustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

bool QvrTrustedQueue(const ipc_perm& perm) {
  return QvrTrustedOwner(perm.uid) && QvrTrustedOwner(perm.cuid) && (perm.mode & 0007) == 0;
}

key_t QvrEngineQueueKey() {
  std::string root = syspath::root();
  if (root.empty()) return kRealEngineKey;
  // FNV-1a of the root path; the top byte keeps the key away from 0
  // (IPC_PRIVATE), from 2 and from small keys other programs choose.
  uint32_t hash = 2166136261u;
  for (unsigned char c : root) hash = (hash ^ c) * 16777619u;
  return static_cast<key_t>(0x51000000u | (hash & 0x00ffffffu));
}

std::string QvrLockPath(const char* name) { return syspath::resolve(std::string("/tmp/") + name + ".LOCK"); }

int QvrLockHolderAlive(const char* name) {
  long pid = readLockPid(QvrLockPath(name));
  if (pid < 0) return 0;
  if (pid == 0) return -1;
  return pidAlive(pid) ? 1 : 0;
}

int QvrTakeLock(const char* name) {
  std::string lock = QvrLockPath(name);
  std::string temp = syspath::resolve(std::string("/tmp/") + name + ".XXXXXX");
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return -1;
  if (!writePid(fd, ::getpid())) {
    ::unlink(temp.c_str());
    return -1;
  }
  if (::link(temp.c_str(), lock.c_str()) == 0) {
    ::unlink(temp.c_str());
    return 0;
  }
  // The lock exists: a live holder keeps it, and so does one that has not
  // written its pid yet; a dead holder's lock is stale.
  long pid = readLockPid(lock);
  if (pid == 0 || (pid > 0 && pidAlive(pid))) {
    ::unlink(temp.c_str());
    return pid == ::getpid() ? 0 : 1;
  }
  ::unlink(lock.c_str());
  int linked = ::link(temp.c_str(), lock.c_str());
  ::unlink(temp.c_str());
  return linked == 0 ? 0 : -1;
}

bool QvrWriteLock(const char* name, pid_t pid) {
  std::string lock = QvrLockPath(name);
  int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
  if (fd < 0) return false;
  return writePid(fd, pid);
}

void QvrRemoveLock(const char* name) { ::unlink(QvrLockPath(name).c_str()); }
