#include "zelp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "clock.h"
#include "configuration.h"
#include "system_paths.h"
#include "zelp_protocol.h"

namespace zelp {

namespace {

constexpr int64_t kConnectTimeoutMs = 5000;   // TCP connect to the daemon
constexpr int64_t kLoginTimeoutMs = 10000;    // answer to the log-in
// Answer to a call: the daemon waits up to two minutes for the service.
constexpr int64_t kCallTimeoutMs = 130000;
constexpr int64_t kTreeTimeoutMs = 15000;     // answer to a tree operation
constexpr int kSendTimeoutSeconds = 10;       // one blocked send
constexpr int kReaderPollMs = 200;            // how often the receiver looks at its stop flag
constexpr int64_t kWaitSliceMs = 100;         // one wait of a bounded wait loop
constexpr size_t kEventBytes = 256;
// Events kept for Check; beyond this the oldest are dropped, so that a
// client that never calls Check cannot make the library grow without end.
constexpr size_t kMaxQueuedEvents = 1024;

struct Pending {
  bool done = false;
  uint32_t status = kZelpStatusTransport;
  std::vector<uint8_t> body;
};

struct Sink {
  IamEventCallback iam;
  TvmEventCallback tvm;
  void* user;
  bool operator==(const Sink& o) const { return iam == o.iam && tvm == o.tvm && user == o.user; }
};

using EventRecord = std::array<uint8_t, kEventBytes>;

uint16_t publishedPort() {
  std::string path = syspath::resolve(kZelpPortFile);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return kZelpDefaultPort;
  char text[16] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return kZelpDefaultPort;
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (end == text || port < 1 || port > 65535) return kZelpDefaultPort;
  return static_cast<uint16_t>(port);
}

bool sendAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int connectWithin(const sockaddr_in& address, int64_t timeoutMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    if (poll(&p, 1, static_cast<int>(timeoutMs)) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
        error == 0) {
      r = 0;
    }
  }
  if (r != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{kSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace

class SocketCore {
 public:
  // ---- connection --------------------------------------------------------
  std::mutex lifecycle;                 // one Connect or Close at a time
  std::mutex writeMutex;                // one frame on the wire at a time; guards fd
  int fd = -1;
  std::atomic<bool> connected{false};
  std::atomic<uint8_t> access{0};
  std::thread reader;
  std::atomic<bool> stopping{false};
  std::vector<uint8_t> inbox;           // bytes read but not yet parsed

  // ---- answers, events, callbacks (under mutex) ------------------------------
  std::mutex mutex;
  std::condition_variable changed;
  std::map<uint32_t, Pending*> pending;
  uint32_t nextId = 1;
  std::deque<EventRecord> events;
  std::atomic<uint64_t> droppedEvents{0};
  std::vector<Sink> sinks;
  std::mutex deliverMutex;              // events reach the callbacks in order

  // ---- the tree served to the daemon (under the configuration lock) ------------
  Configuration_C* served = nullptr;
  std::map<uint32_t, Configuration_C*> nodeById;
  std::map<Configuration_C*, uint32_t> idByNode;
  uint32_t nextNode = 1;

  uint32_t newId() {
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t id = nextId++;
    if (nextId == 0) nextId = 1;
    return id;
  }

  bool send(const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> lock(writeMutex);
    return fd >= 0 && sendAll(fd, frame.data(), frame.size());
  }

  // Sends a request and waits for its answer.
  uint32_t exchange(uint32_t id, const std::vector<uint8_t>& frame, std::vector<uint8_t>* body, int64_t timeoutMs) {
    if (!connected) return kZelpStatusTransport;
    Pending slot;
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending[id] = &slot;
    }
    bool sent = send(frame);
    std::unique_lock<std::mutex> lock(mutex);
    if (sent) {
      const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
      while (!slot.done && connected) {
        int64_t left = deadline - clk::monotonicMilliseconds();
        if (left <= 0) break;
        changed.wait_for(lock, std::chrono::milliseconds(std::min(left, kWaitSliceMs)));
      }
    }
    pending.erase(id);
    if (!slot.done) return kZelpStatusTransport;
    if (body != nullptr) body->swap(slot.body);
    return slot.status;
  }

  uint32_t simple(uint16_t kind, int64_t timeoutMs, const std::function<void(FrameWriter&)>& fill = nullptr,
                  std::vector<uint8_t>* body = nullptr) {
    uint32_t id = newId();
    FrameWriter w(kind, id);
    if (fill) fill(w);
    std::vector<uint8_t> frame;
    if (!w.Finish(frame)) return kZelpStatusBadParameter;
    return exchange(id, frame, body, timeoutMs);
  }

  void failPending() {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }

  void receive(int socket);
  void dispatch(const FrameView& frame);
  void serveTreeOp(const FrameView& frame);
  ZELPTcpSocket_C::TreeAnswer serve(uint8_t op, uint32_t node, uint32_t node2, const std::string& first,
                                    bool firstNull, const std::string& second, bool secondNull);
  uint32_t idOf(Configuration_C* node);
  Configuration_C* nodeOf(uint32_t id);
  bool isTop(Configuration_C* node) const;
  Configuration_C* firstTopAfter(Configuration_C* store);
  void forget(Configuration_C* node);
  void deliver();
};

void SocketCore::receive(int socket) {
  uint8_t buf[16384];
  for (;;) {
    FrameView frame;
    FrameStatus status;
    while ((status = ParseFrame(inbox.data(), inbox.size(), frame)) == FrameStatus::Complete) {
      dispatch(frame);
      inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(frame.frameBytes));
    }
    if (status == FrameStatus::Invalid || stopping) break;
    pollfd p{socket, POLLIN, 0};
    int ready = poll(&p, 1, kReaderPollMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = recv(socket, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    inbox.insert(inbox.end(), buf, buf + n);
  }
  connected = false;
  failPending();
}

void SocketCore::dispatch(const FrameView& frame) {
  if (frame.IsAnswer()) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pending.find(frame.id);
    if (it == pending.end()) return;  // an answer nobody waits for any more
    it->second->status = frame.status;
    it->second->body.assign(frame.body, frame.body + frame.bodyBytes);
    it->second->done = true;
    changed.notify_all();
    return;
  }
  if (frame.kind == kZelpEvent) {
    FieldReader r(frame.body, frame.bodyBytes);
    size_t size = 0;
    const uint8_t* bytes = r.Bytes(&size);
    if (!r.Done() || size != kEventBytes) return;
    EventRecord record;
    std::memcpy(record.data(), bytes, kEventBytes);
    std::lock_guard<std::mutex> lock(mutex);
    if (events.size() >= kMaxQueuedEvents) {
      events.pop_front();
      ++droppedEvents;
    }
    events.push_back(record);
    changed.notify_all();
    return;
  }
  if (frame.kind == kZelpTreeOp) serveTreeOp(frame);
}

void SocketCore::serveTreeOp(const FrameView& frame) {
  FieldReader r(frame.body, frame.bodyBytes);
  const uint8_t op = r.U8();
  r.U32();  // owner: always this client
  const uint32_t node = r.U32();
  const uint32_t node2 = r.U32();
  bool firstNull = false, secondNull = false;
  std::string first = r.Text(&firstNull);
  std::string second = r.Text(&secondNull);
  ZELPTcpSocket_C::TreeAnswer answer;
  if (!r.Done() || op < 1 || op > kLastTreeOp) {
    answer.status = kZelpStatusBadParameter;
  } else {
    answer = serve(op, node, node2, first, firstNull, second, secondNull);
  }
  FrameWriter w(static_cast<uint16_t>(kZelpTreeOp | kZelpAnswerBit), frame.id, answer.status);
  w.U32(0).U32(answer.node).U8(answer.flags).Text(answer.hasText ? answer.text.c_str() : nullptr);
  std::vector<uint8_t> out;
  if (w.Finish(out)) send(out);
}

uint32_t SocketCore::idOf(Configuration_C* node) {
  if (node == nullptr) return 0;
  auto it = idByNode.find(node);
  if (it != idByNode.end()) return it->second;
  uint32_t id = nextNode++;
  idByNode[node] = id;
  nodeById[id] = node;
  return id;
}

namespace {
bool contains(Configuration_C* from, Configuration_C* wanted) {
  for (Configuration_C* c = from->GetChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c == wanted || contains(c, wanted)) return true;
  }
  return false;
}
}  // namespace

// A node named by an id, only while it is still part of the served tree:
// the owner may have removed it since the id was handed out.
Configuration_C* SocketCore::nodeOf(uint32_t id) {
  auto it = nodeById.find(id);
  if (it == nodeById.end() || served == nullptr) return nullptr;
  if (!contains(served, it->second)) {
    idByNode.erase(it->second);
    nodeById.erase(it);
    return nullptr;
  }
  return it->second;
}

bool SocketCore::isTop(Configuration_C* node) const {
  return node != nullptr && node->Parent() != nullptr && node->Parent()->Parent() == served;
}

// The first served node of the stores after the given one (the first store
// when null).
Configuration_C* SocketCore::firstTopAfter(Configuration_C* store) {
  Configuration_C* s = store == nullptr ? served->GetChild() : store->GetNextSibling();
  for (; s != nullptr; s = s->GetNextSibling()) {
    if (Configuration_C* c = s->GetChild()) return c;
  }
  return nullptr;
}

void SocketCore::forget(Configuration_C* node) {
  for (Configuration_C* c = node->GetChild(); c != nullptr; c = c->GetNextSibling()) forget(c);
  auto it = idByNode.find(node);
  if (it == idByNode.end()) return;
  nodeById.erase(it->second);
  idByNode.erase(it);
}

ZELPTcpSocket_C::TreeAnswer SocketCore::serve(uint8_t op, uint32_t node, uint32_t node2, const std::string& first,
                                              bool firstNull, const std::string& second, bool secondNull) {
  ConfigurationGuard_C guard;
  ZELPTcpSocket_C::TreeAnswer a;
  a.status = kZelpStatusNoNode;
  if (served == nullptr) return a;
  Configuration_C* p = node != 0 ? nodeOf(node) : nullptr;
  if (node != 0 && p == nullptr) return a;
  auto answerNode = [&](Configuration_C* n) {
    a.status = n != nullptr ? 0 : kZelpStatusNoNode;
    a.node = idOf(n);
    a.flags = isTop(n) ? kZelpTopLevel : 0;
  };
  auto answerText = [&](char* text, Configuration_C* from) {
    a.status = 0;
    a.hasText = text != nullptr;
    if (text != nullptr) a.text = text;
    from->ReturnText(text);
  };
  const char* firstText = firstNull ? nullptr : first.c_str();
  switch (op) {
    case kTreeFirstChild:
      answerNode(p == nullptr ? firstTopAfter(nullptr) : p->GetChild());
      break;
    case kTreeNextSibling:
      if (p == nullptr) break;
      if (Configuration_C* s = p->GetNextSibling()) answerNode(s);
      else answerNode(isTop(p) ? firstTopAfter(p->Parent()) : nullptr);
      break;
    case kTreeGetKey:
      if (p != nullptr) answerText(p->GetKey(), p);
      break;
    case kTreeGetContent:
      if (p != nullptr) answerText(p->GetContent(), p);
      break;
    case kTreeSetContent:
      if (p != nullptr) a.status = p->SetContent(firstText) ? 0 : kZelpStatusBadParameter;
      break;
    case kTreeAddChild:
      if (p == nullptr) break;
      if (Configuration_C* c = p->AddChild(firstText, secondNull ? nullptr : second.c_str())) answerNode(c);
      else a.status = kZelpStatusBadParameter;
      break;
    case kTreeRemoveChild: {
      Configuration_C* child = nodeOf(node2);
      if (p == nullptr || child == nullptr || child->Parent() != p) break;
      forget(child);
      a.status = p->RemoveChild(child) ? 0 : kZelpStatusBadParameter;
      break;
    }
  }
  return a;
}

void SocketCore::deliver() {
  std::lock_guard<std::mutex> order(deliverMutex);
  for (;;) {
    EventRecord record;
    std::vector<Sink> targets;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (events.empty()) return;
      record = events.front();
      events.pop_front();
      targets = sinks;
    }
    for (const Sink& s : targets) {
      // Each callback gets its own copy: one may scribble on it.
      EventRecord copy = record;
      try {
        if (s.iam != nullptr) s.iam(copy.data(), s.user);
        if (s.tvm != nullptr) s.tvm(copy.data());
      } catch (...) {
        // A callback's failure must not stop the others or the caller.
      }
    }
  }
}

}  // namespace zelp

using zelp::FieldReader;
using zelp::FrameWriter;

// ---- ZELPTcpSocket_C -------------------------------------------------------

ZELPTcpSocket_C::ZELPTcpSocket_C() : core_(new zelp::SocketCore()) {}

ZELPTcpSocket_C* ZELPTcpSocket_C::Alloc() { return new (std::nothrow) ZELPTcpSocket_C(); }

ZELPTcpSocket_C::~ZELPTcpSocket_C() {
  Close();
  delete core_;
}

bool ZELPTcpSocket_C::Connect(const char* host, uint16_t port, const char* user, const char* password,
                              const char* other, const char* clientName) {
  Close();
  std::lock_guard<std::mutex> life(core_->lifecycle);
  SocketAddress_C address;
  const char* name = host != nullptr && *host != '\0' ? host : kZelpDefaultHost;
  if (!address.SetIPv4FromHostname(name)) KEST_THROW(SocketException_C, "daemon host name does not resolve");
  address.SetPort(port != 0 ? port : zelp::publishedPort());
  int fd = zelp::connectWithin(address.ToSockaddr(), zelp::kConnectTimeoutMs);
  if (fd < 0) KEST_THROW(SocketException_C, "daemon cannot be reached");

  // Log-in, answered before anything else is read.
  FrameWriter w(zelp::kZelpLogin, 1);
  const bool anonymous = user == nullptr || *user == '\0';
  w.Text(anonymous ? nullptr : user).Text(anonymous ? nullptr : password).Text(other).Text(clientName);
  std::vector<uint8_t> frame;
  w.Finish(frame);
  bool sent = zelp::sendAll(fd, frame.data(), frame.size());
  // The password must not stay in freed memory.
  std::fill(frame.begin(), frame.end(), 0);
  std::vector<uint8_t> inbox;
  zelp::FrameView answer;
  zelp::FrameStatus status = zelp::FrameStatus::Incomplete;
  const int64_t deadline = clk::monotonicMilliseconds() + zelp::kLoginTimeoutMs;
  while (sent && status == zelp::FrameStatus::Incomplete) {
    int64_t left = deadline - clk::monotonicMilliseconds();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    uint8_t buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    inbox.insert(inbox.end(), buf, buf + n);
    status = zelp::ParseFrame(inbox.data(), inbox.size(), answer);
  }
  if (status != zelp::FrameStatus::Complete || answer.kind != (zelp::kZelpLogin | zelp::kZelpAnswerBit)) {
    close(fd);
    KEST_THROW(SocketException_C, "log-in not answered");
  }
  if (answer.status != 0) {
    close(fd);
    return false;
  }
  FieldReader r(answer.body, answer.bodyBytes);
  const uint8_t access = r.U8();
  inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(answer.frameBytes));
  {
    std::lock_guard<std::mutex> lock(core_->writeMutex);
    core_->fd = fd;
  }
  core_->inbox = inbox;
  core_->access = access;
  core_->stopping = false;
  core_->connected = true;
  core_->reader = std::thread([this, fd] { core_->receive(fd); });
  return true;
}

bool ZELPTcpSocket_C::IsGuest() {
  if (!IsConnected()) KEST_THROW(SocketException_C, "not connected");
  return (core_->access & zelp::kZelpGuest) != 0;
}

bool ZELPTcpSocket_C::IsFull() {
  if (!IsConnected()) KEST_THROW(SocketException_C, "not connected");
  return (core_->access & zelp::kZelpFull) != 0;
}

bool ZELPTcpSocket_C::IsConnected() const { return core_->connected; }

void ZELPTcpSocket_C::Check() { core_->deliver(); }

// The whole time asked: events are delivered as they come, so a caller that
// pauses for that long (a paused channel, a wait for an event of one type)
// is not cut short by the first event of any type.
void ZELPTcpSocket_C::Check(unsigned long seconds) {
  const int64_t deadline = clk::monotonicMilliseconds() + static_cast<int64_t>(seconds) * 1000;
  for (;;) {
    core_->deliver();
    std::unique_lock<std::mutex> lock(core_->mutex);
    const int64_t left = deadline - clk::monotonicMilliseconds();
    // A lost connection brings no more events: nothing is left to wait for.
    if (left <= 0 || !core_->connected) break;
    if (core_->events.empty())
      core_->changed.wait_for(lock, std::chrono::milliseconds(std::min(left, zelp::kWaitSliceMs)));
  }
  core_->deliver();
}

uint64_t ZELPTcpSocket_C::DroppedEvents() const { return core_->droppedEvents; }

bool ZELPTcpSocket_C::NOP() { return core_->simple(zelp::kZelpNop, zelp::kTreeTimeoutMs) == 0; }

bool ZELPTcpSocket_C::SendWait(ZELPMessage_C* message) {
  std::unique_ptr<ZELPMessage_C> owned(message);
  if (message == nullptr || !IsConnected()) return false;
  message->Sending(*this);
  return core_->simple(message->Kind(), zelp::kTreeTimeoutMs, [message](FrameWriter& w) { message->WriteBody(w); }) ==
         0;
}

void ZELPTcpSocket_C::Close() {
  std::lock_guard<std::mutex> life(core_->lifecycle);
  core_->stopping = true;
  {
    std::lock_guard<std::mutex> lock(core_->writeMutex);
    if (core_->fd >= 0) shutdown(core_->fd, SHUT_RDWR);
  }
  if (core_->reader.joinable() && core_->reader.get_id() != std::this_thread::get_id()) core_->reader.join();
  {
    std::lock_guard<std::mutex> lock(core_->writeMutex);
    if (core_->fd >= 0) close(core_->fd);
    core_->fd = -1;
  }
  core_->connected = false;
  core_->access = 0;
  core_->inbox.clear();
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->events.clear();
    core_->sinks.clear();
    core_->changed.notify_all();
  }
  ServeTree(nullptr);
}

uint32_t ZELPTcpSocket_C::Call(uint16_t call, uint16_t service, const void* in, size_t inSize, void* out,
                               size_t outSize, size_t* answered) {
  if (answered != nullptr) *answered = 0;
  std::vector<uint8_t> body;
  uint32_t status = core_->simple(
      zelp::kZelpCall, zelp::kCallTimeoutMs, [&](FrameWriter& w) { w.U16(call).U16(service).Bytes(in, inSize); },
      &body);
  if (status == kZelpStatusTransport || body.empty()) return status;
  FieldReader r(body.data(), body.size());
  size_t size = 0;
  const uint8_t* record = r.Bytes(&size);
  if (!r.Done()) return kZelpStatusTransport;
  if (out != nullptr && size > 0) std::memcpy(out, record, std::min(size, outSize));
  if (answered != nullptr) *answered = size;
  return status;
}

uint32_t ZELPTcpSocket_C::AddEventCallback(IamEventCallback iam, TvmEventCallback tvm, void* user) {
  if (!IsConnected()) return kZelpStatusTransport;
  bool first;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    first = core_->sinks.empty();
    core_->sinks.push_back({iam, tvm, user});
  }
  if (!first) return 0;
  uint32_t status = core_->simple(zelp::kZelpEvents, zelp::kTreeTimeoutMs, [](FrameWriter& w) { w.U8(1); });
  if (status != 0) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto& s = core_->sinks;
    s.erase(std::remove(s.begin(), s.end(), zelp::Sink{iam, tvm, user}), s.end());
  }
  return status;
}

uint32_t ZELPTcpSocket_C::RemoveEventCallback(IamEventCallback iam, TvmEventCallback tvm, void* user) {
  bool last;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto& s = core_->sinks;
    auto it = std::find(s.begin(), s.end(), zelp::Sink{iam, tvm, user});
    if (it == s.end()) return kZelpStatusNoNode;
    s.erase(it);
    last = s.empty();
  }
  if (!last) return 0;
  return core_->simple(zelp::kZelpEvents, zelp::kTreeTimeoutMs, [](FrameWriter& w) { w.U8(0); });
}

ZELPTcpSocket_C::TreeAnswer ZELPTcpSocket_C::TreeRequest(uint8_t op, uint32_t owner, uint32_t node, uint32_t node2,
                                                         const char* first, const char* second) {
  TreeAnswer a;
  std::vector<uint8_t> body;
  a.status = core_->simple(
      zelp::kZelpTreeOp, zelp::kTreeTimeoutMs,
      [&](FrameWriter& w) { w.U8(op).U32(owner).U32(node).U32(node2).Text(first).Text(second); }, &body);
  if (a.status == kZelpStatusTransport || body.empty()) return a;
  FieldReader r(body.data(), body.size());
  a.owner = r.U32();
  a.node = r.U32();
  a.flags = r.U8();
  bool isNull = true;
  a.text = r.Text(&isNull);
  a.hasText = !isNull;
  if (!r.Done()) a.status = kZelpStatusTransport;
  return a;
}

void ZELPTcpSocket_C::ServeTree(Configuration_C* root) {
  ConfigurationGuard_C guard;
  core_->served = root;
  core_->nodeById.clear();
  core_->idByNode.clear();
}

ZELPMessageRegister_C* ZELPMessageRegister_C::Alloc(Configuration_C* root) {
  return new (std::nothrow) ZELPMessageRegister_C(root);
}

uint16_t ZELPMessageRegister_C::Kind() const { return zelp::kZelpTreeOwn; }

void ZELPMessageRegister_C::Sending(ZELPTcpSocket_C& socket) const { socket.ServeTree(root_); }
