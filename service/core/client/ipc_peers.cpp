#include "ipc_peers.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The System V segments a process maps (each shows as "/SYSV<key>" with the
// segment id as inode); -1 when its map cannot be read.
int mappedSegments(uint32_t pid, uint32_t* ids, int most) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/maps", pid);
  FILE* maps = std::fopen(path, "re");
  if (maps == nullptr) return -1;
  char line[512];
  int n = 0;
  while (n < most && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long inode = 0;
    char name[256] = "";
    if (std::sscanf(line, "%*s %*s %*s %*s %lu %255s", &inode, name) == 2 && std::strncmp(name, "/SYSV", 5) == 0) {
      ids[n++] = static_cast<uint32_t>(inode);
    }
  }
  std::fclose(maps);
  return n;
}

constexpr int kMostSegments = 64;

}  // namespace

bool IpcProcessMapsSegment(uint32_t pid, uint32_t shmId) {
  if (static_cast<int32_t>(pid) <= 1) return false;
  uint32_t ids[kMostSegments];
  const int n = mappedSegments(pid, ids, kMostSegments);
  for (int i = 0; i < n; ++i) {
    if (ids[i] == shmId) return true;
  }
  return false;
}

bool IpcProcessMapsAnotherSegment(uint32_t pid, uint32_t shmId) {
  if (static_cast<int32_t>(pid) <= 1) return false;
  uint32_t ids[kMostSegments];
  const int n = mappedSegments(pid, ids, kMostSegments);
  if (n < 0) return !IpcProcessGone(pid);  // a live process whose map is closed to us
  for (int i = 0; i < n; ++i) {
    if (ids[i] != shmId) return true;
  }
  return false;
}

bool IpcProcessGone(uint32_t pid) {
  if (static_cast<int32_t>(pid) <= 0) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
