#include "ipc_senders.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Credentials {
  uid_t uid = 0;              // effective user
  gid_t gid = 0;              // file-system group, the one the kernel checks
  std::vector<gid_t> groups;  // supplementary groups
};

// Effective user, file-system group and supplementary groups of a process,
// as its status lists them.
bool readCredentials(pid_t pid, Credentials* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char line[1024];
  int found = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(line, "Uid: %u %u %u %u", &a, &b, &c, &d) == 4) {
      out->uid = b;
      ++found;
    } else if (std::sscanf(line, "Gid: %u %u %u %u", &a, &b, &c, &d) == 4) {
      out->gid = d;
      ++found;
    } else if (std::strncmp(line, "Groups:", 7) == 0) {
      out->groups.clear();
      char* p = line + 7;
      for (;;) {
        char* end = nullptr;
        const unsigned long g = std::strtoul(p, &end, 10);
        if (end == p) break;
        out->groups.push_back(static_cast<gid_t>(g));
        p = end;
      }
      ++found;
    }
  }
  std::fclose(f);
  return found == 3;
}

bool inGroup(const Credentials& c, gid_t gid) {
  if (c.gid == gid) return true;
  for (gid_t g : c.groups) {
    if (g == gid) return true;
  }
  return false;
}

bool factsOf(int queue, IpcSenders::QueueFacts* out) {
  msqid_ds ds{};
  if (msgctl(queue, IPC_STAT, &ds) != 0) return false;
  out->uid = ds.msg_perm.uid;
  out->cuid = ds.msg_perm.cuid;
  out->gid = ds.msg_perm.gid;
  out->cgid = ds.msg_perm.cgid;
  out->mode = ds.msg_perm.mode & 0777;
  return true;
}

// The kernel's own rule for writing a queue: owner bits for its owner or
// creator, group bits for their groups, else the rest; root writes all.
bool mayWrite(const Credentials& c, const IpcSenders::QueueFacts& q) {
  if (c.uid == 0) return true;
  if (c.uid == q.uid || c.uid == q.cuid) return (q.mode & 0200) != 0;
  if (inGroup(c, q.gid) || inGroup(c, q.cgid)) return (q.mode & 0020) != 0;
  return (q.mode & 0002) != 0;
}

// A descriptor of the process that has the pid now, -1 when there is none
// (errno ESRCH) or the system has no pidfds. The system call directly: the
// C library's declaration is not usable from C++ everywhere.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Readable once the process has ended (or when the descriptor fails).
bool ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

}  // namespace

IpcSenders::IpcSenders(gid_t ipcGroup) : ipcGroup_(ipcGroup) {}

IpcSenders::~IpcSenders() {
  for (Sender& s : senders_) {
    if (s.pidfd >= 0) close(s.pidfd);
  }
}

IpcSenders::Sender* IpcSenders::find(pid_t pid) {
  for (Sender& s : senders_) {
    if (s.pid == pid) return &s;
  }
  return nullptr;
}

void IpcSenders::drop(size_t index) {
  if (senders_[index].pidfd >= 0) close(senders_[index].pidfd);
  senders_[index] = senders_.back();
  senders_.pop_back();
}

void IpcSenders::makeRoom() {
  if (senders_.size() < kIpcKnownSenders) return;
  forgetEnded();
  if (senders_.size() < kIpcKnownSenders) return;
  size_t oldest = 0;
  for (size_t i = 1; i < senders_.size(); ++i) {
    if (senders_[i].lastUse < senders_[oldest].lastUse) oldest = i;
  }
  drop(oldest);
}

bool IpcSenders::bind(pid_t sender, int queue) {
  // The pidfd comes first: the credentials read after it belong to the
  // process it names as long as that process has not ended by then.
  const int pidfd = openPidfd(sender);
  if (pidfd < 0 && errno == ESRCH) return false;
  Credentials c;
  QueueFacts q;
  const bool owned = readCredentials(sender, &c) && factsOf(queue, &q) && (q.uid == c.uid || q.cuid == c.uid);
  const bool groupWrites = (q.mode & 0220) == 0220 && (q.gid == ipcGroup_ || q.cgid == ipcGroup_);
  if (!owned || !groupWrites || !mayWrite(c, q) || (pidfd >= 0 && ended(pidfd))) {
    if (pidfd >= 0) close(pidfd);
    return false;
  }
  Sender* s = find(sender);
  if (s == nullptr) {
    makeRoom();
    senders_.push_back(Sender{});
    s = &senders_.back();
  } else if (s->pidfd >= 0) {
    close(s->pidfd);
  }
  s->pid = sender;
  s->pidfd = pidfd;
  s->queue = queue;
  s->facts = q;
  s->lastUse = ++uses_;
  return true;
}

bool IpcSenders::mayAnswer(pid_t sender, int queue, bool connecting) {
  if (sender <= 0 || queue < 0) return false;
  Sender* s = find(sender);
  if (s != nullptr && s->pidfd >= 0) {
    // Only a connect binds a known process to a new queue.
    if (s->queue != queue) return connecting && bind(sender, queue);
    QueueFacts now;
    if (factsOf(queue, &now) && now == s->facts) {
      s->lastUse = ++uses_;
      return true;
    }
  }
  // Not known, or its queue is not the one it was: checked as at a first
  // request.
  return bind(sender, queue);
}

void IpcSenders::confirm(pid_t sender) {
  for (size_t i = 0; i < senders_.size(); ++i) {
    if (senders_[i].pid != sender) continue;
    if (senders_[i].pidfd < 0 || ended(senders_[i].pidfd)) drop(i);
    return;
  }
}

void IpcSenders::forget(pid_t sender) {
  for (size_t i = 0; i < senders_.size(); ++i) {
    if (senders_[i].pid == sender) {
      drop(i);
      return;
    }
  }
}

void IpcSenders::forgetEnded() {
  std::vector<pollfd> fds;
  for (const Sender& s : senders_) fds.push_back(pollfd{s.pidfd, POLLIN, 0});
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  // Backwards, so that dropping (which moves the last entry in) keeps the
  // indexes of the entries still to be looked at.
  for (size_t i = fds.size(); i-- > 0;) {
    if (fds[i].revents != 0) drop(i);
  }
}
