// The client processes the service answers, as the service itself knows
// them. At a process's first request its credentials are read once and its
// reply queue is bound to it; every later request of that process is
// answered only into that queue, and a pidfd taken at the first request
// tells, in one call, that the pid still names the same process. What a
// client writes (the segment, the record) never decides where a reply may
// go beyond naming the queue.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Client processes remembered at once; past it the one heard from least
// recently is forgotten, and its next request is checked afresh.
constexpr size_t kIpcKnownSenders = 64;

class IpcSenders {
 public:
  // ipcGroup: the group of the service's objects, the group through which
  // every client reaches the request queue.
  explicit IpcSenders(gid_t ipcGroup);
  ~IpcSenders();
  IpcSenders(const IpcSenders&) = delete;
  IpcSenders& operator=(const IpcSenders&) = delete;

  // Whether the reply to a request of sender (0 when the sender is not
  // known) may go into queue. A reply goes only into the queue bound to its
  // sender; a process is bound at its first request, and again at a
  // connect, to a queue that:
  //   - the process owns (owner or creator is its effective user),
  //   - every member of the IPC group may write, as the client library
  //     makes it, so that whoever put a request there could have written
  //     the reply itself,
  //   - the process may write by its own credentials.
  bool mayAnswer(pid_t sender, int queue, bool connecting);
  // After a reply: forgets the sender when its pidfd shows that it has
  // ended, so that its pid, once another process has it, is checked as at a
  // first request. (Meanwhile a reply can only go into the queue bound to
  // the pid, one the whole group may write, so the check can follow the
  // reply rather than hold it up.)
  void confirm(pid_t sender);
  // The process left: its disconnect was answered.
  void forget(pid_t sender);
  // Forgets every process that has ended.
  void forgetEnded();
  size_t known() const { return senders_.size(); }

  // The queue as it was when it was bound: a queue removed and its id
  // given to another one, or one whose owner or mode changed, is not it.
  struct QueueFacts {
    uid_t uid = 0;
    uid_t cuid = 0;
    gid_t gid = 0;
    gid_t cgid = 0;
    unsigned mode = 0;
    bool operator==(const QueueFacts& o) const {
      return uid == o.uid && cuid == o.cuid && gid == o.gid && cgid == o.cgid && mode == o.mode;
    }
  };

 private:
  struct Sender {
    pid_t pid = 0;
    int pidfd = -1;        // -1 where the system has no pidfds: checked afresh each time
    int queue = -1;
    QueueFacts facts;
    uint64_t lastUse = 0;
  };

  Sender* find(pid_t pid);
  void drop(size_t index);
  bool bind(pid_t sender, int queue);
  void makeRoom();

  gid_t ipcGroup_;
  std::vector<Sender> senders_;
  uint64_t uses_ = 0;
};
