#include "engine_server.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include "clock.h"
#include <vector>

#include "qvr_protocol.h"

namespace qvreng {

namespace {

// Status of a command whose segment is not the sender's exchange segment:
// nothing is run, nothing written.
constexpr uint32_t kSegmentRefused = 4;
// Status of a command whose reply does not fit the reply area.
constexpr uint32_t kReplyTooLarge = 5;
// Bytes an oversize fault claims beyond the reply area's capacity.
constexpr uint32_t kOversizeExcess = 4096;
// A mismatch fault first answers with this bit flipped in the command.
constexpr uint32_t kMismatchBit = 0x8000;

void sendReply(int queue, QvrEngineMessage& message, long type) {
  message.type = type;
  while (::msgsnd(queue, &message, kQvrMessageBodyBytes, 0) != 0 && errno == EINTR) {
  }
}

// The sender's segment stays attached from one command to the next: a
// sender keeps its segment for many commands, and attaching costs more
// than the exchange itself. A segment is known by its id, its creator and
// its creation time, so that a new segment that got an old id is attached
// anew. The process's exit detaches the last one.
struct Attachment {
  int id = -1;
  pid_t creator = 0;
  time_t created = 0;
  uint8_t* base = nullptr;
  size_t bytes = 0;

  void drop() {
    if (base != nullptr) ::shmdt(base);
    id = -1;
    creator = 0;
    created = 0;
    base = nullptr;
    bytes = 0;
  }
};

Attachment& attachment() {
  static Attachment a;
  return a;
}

void answerControl(int queue, QvrEngineMessage message) {
  // A sender that disconnects removes its segment: the engine lets go of
  // it, so that it is gone with the sender's removal.
  Attachment& a = attachment();
  if (message.word[qvrword::kCode] == kQvrDisconnect && a.creator == static_cast<pid_t>(message.word[0])) a.drop();
  if (message.word[qvrword::kCode] == kQvrConnect) {
    long type = static_cast<long>(message.word[qvrword::kReplyType]);
    message.word[qvrword::kReplyType] = static_cast<uint32_t>(::getpid());
    sendReply(queue, message, type);
    return;
  }
  sendReply(queue, message, static_cast<long>(message.word[qvrword::kReplyType]));
}

// The engine writes only into a segment its sender made for the exchange:
// a private one, made and owned by root or the engine's user, open to owner
// and group only as the exchange makes it, made by the process the reply
// goes to and not yet removed. Any other segment a message names is never
// attached, so that no sender has the engine write where it could not.
bool exchangeSegment(const shmid_ds& info, pid_t sender) {
  const ipc_perm& perm = info.shm_perm;
  return perm.__key == IPC_PRIVATE && QvrTrustedOwner(perm.uid) && QvrTrustedOwner(perm.cuid) &&
         (perm.mode & 0777) == kQvrIpcMode && (perm.mode & SHM_DEST) == 0 && info.shm_cpid == sender;
}

uint8_t* attach(int id, pid_t sender, size_t* bytes) {
  shmid_ds info {};
  if (::shmctl(id, IPC_STAT, &info) != 0 || !exchangeSegment(info, sender)) return nullptr;
  Attachment& a = attachment();
  if (a.base != nullptr && a.id == id && a.creator == info.shm_cpid && a.created == info.shm_ctime) {
    *bytes = a.bytes;
    return a.base;
  }
  a.drop();
  void* address = ::shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return nullptr;
  a.id = id;
  a.creator = info.shm_cpid;
  a.created = info.shm_ctime;
  a.base = static_cast<uint8_t*>(address);
  a.bytes = info.shm_segsz;
  *bytes = a.bytes;
  return a.base;
}

// The two areas of a sender's segment, checked against the segment's size.
struct Segment {
  uint8_t* base = nullptr;
  size_t bytes = 0;
  uint32_t replyOffset = 0;
  uint32_t replyCapacity = 0;
  std::vector<uint8_t> request;

  bool attach(int id, pid_t sender, uint32_t offset) {
    base = qvreng::attach(id, sender, &bytes);
    if (base == nullptr) return false;
    QvrTransferHeader to {}, from {};
    if (offset < kQvrAreaOverhead || size_t{offset} + kQvrAreaOverhead > bytes) return false;
    std::memcpy(&to, base, sizeof to);
    std::memcpy(&from, base + offset, sizeof from);
    if (to.writeIndex > to.allocated || size_t{to.allocated} + kQvrAreaOverhead > offset) return false;
    if (size_t{offset} + kQvrAreaOverhead + from.allocated > bytes) return false;
    request.assign(base + sizeof to, base + sizeof to + to.writeIndex);
    replyOffset = offset;
    replyCapacity = from.allocated;
    return true;
  }

  void writeReply(const std::vector<uint8_t>& reply, uint32_t claimed) {
    QvrTransferHeader from {};
    std::memcpy(&from, base + replyOffset, sizeof from);
    from.allocated = replyCapacity;
    from.writeIndex = claimed;
    from.readIndex = 0;
    std::memcpy(base + replyOffset, &from, sizeof from);
    if (!reply.empty()) std::memcpy(base + replyOffset + sizeof from, reply.data(), reply.size());
    base[replyOffset + sizeof from + reply.size()] = 0;
  }
};

void answerCommand(Engine& engine, int queue, QvrEngineMessage message) {
  uint32_t command = message.word[qvrword::kCode];
  long type = static_cast<long>(message.word[qvrword::kReplyType]);
  Segment segment;
  if (!segment.attach(static_cast<int>(message.word[qvrword::kSegment]), static_cast<pid_t>(type),
                      message.word[qvrword::kReplyOffset])) {
    message.word[qvrword::kStatus] = kSegmentRefused;
    sendReply(queue, message, type);
    return;
  }
  std::vector<uint8_t> reply;
  Fault fault;
  bool faulty;
  uint32_t status;
  {
    std::lock_guard<std::mutex> guard(engine.lock());
    faulty = engine.takeFault(command, fault);
    status = engine.run(command, message.word[qvrword::kTag], segment.request, reply);
  }
  if (faulty && fault.kind == FaultKind::kSilent) return;
  if (reply.size() > segment.replyCapacity) {
    status = kReplyTooLarge;
    reply.clear();
  }
  bool oversize = faulty && fault.kind == FaultKind::kOversize;
  segment.writeReply(reply, oversize ? segment.replyCapacity + kOversizeExcess : static_cast<uint32_t>(reply.size()));
  if (faulty && fault.kind == FaultKind::kStatus) status = fault.value;
  if (faulty && fault.delayMs > 0) clk::sleepMilliseconds(fault.delayMs);
  message.word[qvrword::kStatus] = status;
  if (faulty && fault.kind == FaultKind::kMismatch) {
    QvrEngineMessage wrong = message;
    wrong.word[qvrword::kCode] ^= kMismatchBit;
    sendReply(queue, wrong, type);
  }
  sendReply(queue, message, type);
}

}  // namespace

void serveQueue(Engine& engine, int queue, const volatile std::sig_atomic_t& stop) {
  while (!stop) {
    QvrEngineMessage message {};
    // Types 1 and 2 only: replies to others travel on the same queue.
    if (::msgrcv(queue, &message, kQvrMessageBodyBytes, -kQvrCommandType, 0) < 0) {
      if (errno == EINTR) continue;
      return;  // the queue is gone
    }
    if (message.type == kQvrControlType) {
      answerControl(queue, message);
    } else {
      answerCommand(engine, queue, message);
    }
  }
}

}  // namespace qvreng
