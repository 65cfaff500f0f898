#include "zelpd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "byte_fields.h"
#include "clock.h"
#include "configuration.h"
#include "debug-stream.h"
#include "ipc_client.h"
#include "system_paths.h"
#include "service_calls.h"
#include "zelp_calls.h"
#include "zelp_protocol.h"
#include "zelp_socket.h"
#include "zelpd_guesses.h"
#include "zelpd_peer.h"
#include "zelpd_requests.h"
#include "zelpd_users.h"

namespace zelpd {

namespace {

using namespace zelp;

constexpr size_t kMaxQueuedRequests = 64;     // per client; more is a misbehaving client
constexpr int kClientSendTimeoutSeconds = 5;  // one blocked send to a client
// The largest log-in frame: four texts of at most kMaxTextBytes. A client
// that has not logged in may send nothing larger, and nothing else.
constexpr size_t kMaxLoginFrameBytes = kFrameHeaderBytes + 4 * (2 + kMaxTextBytes);
constexpr int64_t kTorvnCheckPeriodMs = 2000; // link to torvn looked after
constexpr int kPollMs = 200;                  // accept and read slices
// Connections the kernel keeps waiting to be accepted: a burst of new
// clients beyond it would wait for the kernel's second connect attempt.
constexpr int kListenBacklog = 128;
constexpr int64_t kWaitSliceMs = 100;
constexpr uint32_t kEventLevel = kGuestLevel;

// Message types of the daemon's debug log.
enum LogType : unsigned long {
  kLogProgress = 50,
  kLogLogin = 51,
  kLogCall = 52,
  kLogEvent = 53,
  kLogTree = 54,
  kLogTorvn = 55,
  kLogError = 60,
};

struct Relay {
  bool done = false;
  uint32_t status = kZelpStatusTransport;
  std::vector<uint8_t> body;
};

bool sendAll(int fd, const std::vector<uint8_t>& frame) {
  size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits on cv until done() or the deadline, in slices read off the clock.
template <typename Done>
void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t timeoutMs, Done done) {
  const int64_t deadline = clk::monotonicMilliseconds() + timeoutMs;
  while (!done()) {
    int64_t left = deadline - clk::monotonicMilliseconds();
    if (left <= 0) return;
    cv.wait_for(lock, std::chrono::milliseconds(std::min(left, kWaitSliceMs)));
  }
}

struct Client {
  uint32_t id = 0;
  int fd = -1;
  uint32_t peerAddress = 0;  // network order
  int64_t acceptedAt = 0;
  std::atomic<int64_t> lastHeard{0};  // when the client last sent anything
  std::mutex write;
  std::thread reader;
  std::thread worker;
  std::atomic<bool> gone{false};
  std::atomic<bool> finished{false};  // the worker has ended
  std::atomic<bool> loggedIn{false};
  std::atomic<bool> events{false};
  std::atomic<bool> owner{false};
  // Set with the log-in (under the server's client lock), read after it.
  Access access = Access::Refused;
  bool trusted = false;  // a full user, or a local process of root or of zelpd's user
  std::string label;     // client name and user, for the log

  std::mutex queueMutex;
  std::condition_variable queued;
  std::deque<std::vector<uint8_t>> queue;
  size_t queuedBytes = 0;

  std::mutex relayMutex;
  std::condition_variable answered;
  std::map<uint32_t, Relay*> relays;
  uint32_t nextRelay = 1;
  std::set<uint32_t> servedNodes;  // the nodes this owner has named

  bool pending() const { return !loggedIn && !gone; }

  bool send(const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> lock(write);
    if (gone) return false;
    if (sendAll(fd, frame)) return true;
    drop();
    return false;
  }
  // Ends the connection; the threads see it and stop.
  void drop() {
    gone = true;
    shutdown(fd, SHUT_RDWR);
    { std::lock_guard<std::mutex> lock(queueMutex); queued.notify_all(); }
    { std::lock_guard<std::mutex> lock(relayMutex); answered.notify_all(); }
  }
};

using ClientPtr = std::shared_ptr<Client>;

class Server {
 public:
  explicit Server(const ServerOptions& options)
      : options_(options), limits_(options.limits), log_(0, DebugStream_C::ZELPD_MODULE, true),
        guesses_(options.limits.guesses) {}

  int run(const std::atomic<bool>* stop);

 private:
  // ---- clients ---------------------------------------------------------
  void accepted(int fd, uint32_t peerAddress);
  void readLoop(ClientPtr c);
  bool takeFrame(Client& c, const uint8_t* frame, const FrameView& f);
  void workLoop(ClientPtr c);
  bool handle(Client& c, const FrameView& f);
  bool login(Client& c, const FrameView& f);
  Access checkCredentials(Client& c, const std::string& user, const std::string& password, const std::string& label);
  bool admitSession(Client& c, Access access, const std::string& label);
  void serveTree(Client& c, const FrameView& f);
  void call(Client& c, const FrameView& f);
  void treeOp(Client& c, const FrameView& f);
  void answer(Client& c, uint16_t kind, uint32_t id, uint32_t status, const std::vector<uint8_t>* body = nullptr);
  void reap(bool all);
  void closeSilent();
  std::vector<ClientPtr> snapshot();

  // ---- trees -----------------------------------------------------------
  ZELPTcpSocket_C::TreeAnswer relay(Client& owner, uint8_t op, uint32_t node, uint32_t node2, const char* first,
                                    const char* second, int64_t deadline);
  ZELPTcpSocket_C::TreeAnswer firstTop(const std::vector<ClientPtr>& owners, size_t from, int64_t deadline);
  void dropOwner(Client& owner, const char* why);

  // ---- torvn -----------------------------------------------------------
  bool torvnUp();
  void torvnLost();
  void looksAfterTorvn();
  static void onEvent(const uint8_t* event, void* user);
  void fanOut(const uint8_t* event);

  ServerOptions options_;
  const ServerLimits limits_;
  DebugStream_C log_;
  GuessLimiter guesses_;
  std::mutex clientsMutex_;
  std::vector<ClientPtr> clients_;  // in the order they came: owners are asked in it
  uint32_t nextClient_ = 1;
  std::mutex torvnMutex_;
  bool torvnConnected_ = false;
  int64_t nextTorvnCheck_ = 0;
  // The number of the last event torvn had for zelpd; set before the
  // registration, then moved on by the IPC client's receiver thread alone.
  std::atomic<uint32_t> lastSequence_{0};
  uint64_t eventsMissed_ = 0;
};

// ---- listening ---------------------------------------------------------------

int listenOn(const std::string& address, uint16_t port, uint16_t* bound) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, kListenBacklog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = ntohs(a.sin_port);
  return fd;
}

void publishPort(uint16_t port) {
  std::string path = syspath::resolve(kZelpPortFile);
  mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
  std::string text = std::to_string(port) + "\n";
  std::string temporary = path + ".new";
  unlink(temporary.c_str());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

int Server::run(const std::atomic<bool>* stop) {
  uint16_t port = 0;
  int listener = listenOn(options_.address, options_.port != 0 ? options_.port : kZelpDefaultPort, &port);
  if (listener < 0) {
    log_.printf(kLogError, "zelpd: cannot listen on %s (%s)", options_.address.c_str(), std::strerror(errno));
    return 1;
  }
  publishPort(port);
  log_.printf(kLogProgress, "zelpd: listening on %s port %s", options_.address.c_str(), std::to_string(port).c_str());
  while (!*stop) {
    looksAfterTorvn();
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, kPollMs) == 1) {
      // Every connection the kernel holds, so that a burst of them is taken
      // before the kernel's queue overflows.
      for (;;) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0) break;
        accepted(fd, peer.sin_addr.s_addr);
      }
    }
    closeSilent();
    reap(false);
  }
  close(listener);
  unlink(syspath::resolve(kZelpPortFile).c_str());
  for (const ClientPtr& c : snapshot()) c->drop();
  reap(true);
  {
    std::lock_guard<std::mutex> lock(torvnMutex_);
    if (torvnConnected_) IpcClientDisconnect();
    torvnConnected_ = false;
  }
  log_.printf(kLogProgress, "zelpd: stopped", nullptr, nullptr);
  return 0;
}

// A new connection. Connections that have not logged in yet are bounded:
// the oldest of them makes room for the new one, so that connections that
// never log in cannot keep a user who does from logging in.
void Server::accepted(int fd, uint32_t peerAddress) {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  std::vector<ClientPtr> pending;
  for (const ClientPtr& o : clients_) {
    if (o->pending()) pending.push_back(o);
  }
  if (!pending.empty() && pending.size() >= limits_.maxPending) pending.front()->drop();
  if (clients_.size() >= limits_.maxSessions + limits_.maxPending) {
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{kClientSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  auto c = std::make_shared<Client>();
  c->id = nextClient_++;
  c->fd = fd;
  c->peerAddress = peerAddress;
  c->acceptedAt = clk::monotonicMilliseconds();
  c->lastHeard = c->acceptedAt;
  clients_.push_back(c);
  c->reader = std::thread(&Server::readLoop, this, c);
  c->worker = std::thread(&Server::workLoop, this, c);
}

std::vector<ClientPtr> Server::snapshot() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  return clients_;
}

void Server::reap(bool all) {
  std::vector<ClientPtr> done;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->gone && (all || (*it)->finished)) {
        done.push_back(*it);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const ClientPtr& c : done) {
    if (c->reader.joinable()) c->reader.join();
    if (c->worker.joinable()) c->worker.join();
    close(c->fd);
    if (c->loggedIn) log_.printf(kLogLogin, "client %s left", c->label.c_str(), nullptr);
  }
}

// ---- one client ------------------------------------------------------------------

// Closes the sessions that have sent nothing for the idle time; the
// connections that have not logged in end by their own log-in time-out.
void Server::closeSilent() {
  const int64_t now = clk::monotonicMilliseconds();
  for (const ClientPtr& c : snapshot()) {
    if (!c->loggedIn || c->gone || now - c->lastHeard < limits_.idleTimeoutMs) continue;
    log_.printf(kLogLogin, "client %s closed: nothing heard for %s s", c->label.c_str(),
                std::to_string(limits_.idleTimeoutMs / 1000).c_str());
    c->drop();
  }
}

// The declared length of the frame at the start of the inbox, 0 while its
// header is incomplete.
size_t declaredLength(const std::vector<uint8_t>& inbox) {
  return inbox.size() < kFrameHeaderBytes ? 0 : bytes::getU32(inbox.data(), 0);
}

void Server::readLoop(ClientPtr c) {
  std::vector<uint8_t> inbox;
  uint8_t buf[16384];
  bool ok = true;
  while (ok && !c->gone) {
    FrameView f;
    FrameStatus status;
    while (ok && (status = ParseFrame(inbox.data(), inbox.size(), f)) == FrameStatus::Complete) {
      ok = takeFrame(*c, inbox.data(), f);
      inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(f.frameBytes));
    }
    // A client that has not logged in may send its log-in and nothing
    // larger: it holds no more of the daemon than that.
    if (!ok || status == FrameStatus::Invalid || (!c->loggedIn && declaredLength(inbox) > kMaxLoginFrameBytes)) break;
    pollfd p{c->fd, POLLIN, 0};
    int ready = poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const size_t room = !c->loggedIn ? kMaxLoginFrameBytes + 1 - std::min(inbox.size(), kMaxLoginFrameBytes) : sizeof buf;
    ssize_t n = recv(c->fd, buf, std::min(room, sizeof buf), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    c->lastHeard = clk::monotonicMilliseconds();
    inbox.insert(inbox.end(), buf, buf + n);
  }
  c->drop();
}

// One frame read from the client; false when the client misbehaves and goes.
bool Server::takeFrame(Client& c, const uint8_t* frame, const FrameView& f) {
  if (f.IsAnswer()) {
    // An owner answering a relay; an answer nobody asked for is a client
    // that answers on and on, and it goes.
    std::lock_guard<std::mutex> lock(c.relayMutex);
    auto it = c.relays.find(f.id);
    if (it == c.relays.end() || it->second->done) return false;
    it->second->status = f.status;
    it->second->body.assign(f.body, f.body + f.bodyBytes);
    it->second->done = true;
    c.answered.notify_all();
    return true;
  }
  // Service calls are carried at once: only tree operations can wait on a
  // relay to this very client, and those go to the worker.
  if (c.loggedIn && (f.kind == kZelpCall || f.kind == kZelpNop)) return handle(c, f);
  std::lock_guard<std::mutex> lock(c.queueMutex);
  // Before its log-in is answered a client has nothing else to ask.
  if (!c.loggedIn && (f.kind != kZelpLogin || !c.queue.empty())) return false;
  if (c.queue.size() >= kMaxQueuedRequests || c.queuedBytes + f.frameBytes > limits_.maxQueuedBytes) return false;
  c.queue.emplace_back(frame, frame + f.frameBytes);
  c.queuedBytes += f.frameBytes;
  c.queued.notify_all();
  return true;
}

void Server::workLoop(ClientPtr c) {
  const int64_t loginDeadline = c->acceptedAt + limits_.loginTimeoutMs;
  while (!c->gone) {
    std::vector<uint8_t> frame;
    {
      std::unique_lock<std::mutex> lock(c->queueMutex);
      waitUntil(c->queued, lock,
                c->loggedIn ? limits_.loginTimeoutMs : loginDeadline - clk::monotonicMilliseconds(),
                [&] { return !c->queue.empty() || c->gone; });
      if (c->queue.empty()) {
        if (!c->loggedIn && clk::monotonicMilliseconds() >= loginDeadline) break;
        continue;
      }
      frame.swap(c->queue.front());
      c->queue.pop_front();
      c->queuedBytes -= frame.size();
    }
    FrameView f;
    if (ParseFrame(frame.data(), frame.size(), f) != FrameStatus::Complete || !handle(*c, f)) break;
  }
  // The reader ends on its own once the socket is shut; reap joins both.
  c->drop();
  c->finished = true;
}

bool Server::handle(Client& c, const FrameView& f) {
  if (!c.loggedIn) return f.kind == kZelpLogin && login(c, f);
  switch (f.kind) {
    case kZelpNop:
      answer(c, kZelpNop, f.id, 0);
      return true;
    case kZelpCall:
      call(c, f);
      return true;
    case kZelpEvents: {
      FieldReader r(f.body, f.bodyBytes);
      uint8_t on = r.U8();
      if (!r.Done()) return false;
      // Accepted also while torvn is away: its events flow once it is back.
      c.events = on != 0;
      if (c.events) torvnUp();
      answer(c, kZelpEvents, f.id, 0);
      return true;
    }
    case kZelpTreeOwn:
      serveTree(c, f);
      return true;
    case kZelpTreeOp:
      treeOp(c, f);
      return true;
    default:
      return false;  // a client never sends anything else
  }
}

void Server::answer(Client& c, uint16_t kind, uint32_t id, uint32_t status, const std::vector<uint8_t>* record) {
  FrameWriter w(static_cast<uint16_t>(kind | kZelpAnswerBit), id, status);
  if (record != nullptr && !record->empty()) w.Bytes(record->data(), record->size());
  std::vector<uint8_t> frame;
  if (w.Finish(frame)) c.send(frame);
}

bool Server::login(Client& c, const FrameView& f) {
  FieldReader r(f.body, f.bodyBytes);
  bool userNull = true;
  std::string user = r.Text(&userNull);
  std::string password = r.Text();
  r.Text();
  std::string client = r.Text();
  if (!r.Done()) return false;
  const bool anonymous = userNull || user.empty();
  const std::string label = client + (anonymous ? std::string(" (no user)") : " (" + user + ")");
  const Access access = anonymous ? Access::Guest : checkCredentials(c, user, password, label);
  std::fill(password.begin(), password.end(), '\0');
  // Refusals are answered at once: waiting here would hold the client that
  // logs in for someone else (a web-server worker) for someone's guessing.
  if (access == Access::Refused || !admitSession(c, access, label)) {
    answer(c, kZelpLogin, f.id, kZelpStatusAccess);
    return false;
  }
  log_.printf(kLogLogin, "log-in: %s with %s access", label.c_str(), access == Access::Full ? "full" : "guest");
  std::vector<uint8_t> body;
  FrameWriter w(static_cast<uint16_t>(kZelpLogin | kZelpAnswerBit), f.id, 0);
  w.U8(access == Access::Full ? kZelpFull : kZelpGuest);
  w.Finish(body);
  c.send(body);
  return true;
}

// The password checked against the user file, unless the user name or the
// peer address has no attempts left.
Access Server::checkCredentials(Client& c, const std::string& user, const std::string& password,
                                const std::string& label) {
  if (!guesses_.Admit(user, c.peerAddress)) {
    log_.printf(kLogLogin, "log-in refused, too many failed attempts for the name or the address: %s", label.c_str(),
                nullptr);
    return Access::Refused;
  }
  const Access access = CheckUser(options_.usersFile, user, password);
  if (access == Access::Refused) log_.printf(kLogLogin, "log-in refused: %s", label.c_str(), nullptr);
  else guesses_.Succeeded(user, c.peerAddress);
  return access;
}

// A session for the client when the table has room: guests from peers that
// are not trusted and guests of trusted local processes have bounds of
// their own, so that a full user (or the notifier) still logs in when
// either is reached.
bool Server::admitSession(Client& c, Access access, const std::string& label) {
  const bool trusted = access == Access::Full || PeerIsTrustedLocalProcess(c.fd);
  const bool guest = access != Access::Full;
  std::lock_guard<std::mutex> lock(clientsMutex_);
  size_t sessions = 0, alike = 0;
  for (const ClientPtr& o : clients_) {
    if (!o->loggedIn || o->gone) continue;
    ++sessions;
    if (o->access != Access::Full && o->trusted == trusted) ++alike;
  }
  const size_t guestBound = trusted ? limits_.maxLocalGuests : limits_.maxGuests;
  if (sessions >= limits_.maxSessions || (guest && alike >= guestBound)) {
    log_.printf(kLogLogin, "log-in refused, no room for another session: %s", label.c_str(), nullptr);
    return false;
  }
  c.access = access;
  c.trusted = trusted;
  c.label = label;
  c.loggedIn = true;
  return true;
}

// Only a trusted client serves the tree that full users read and write:
// a guest from elsewhere could otherwise answer for the notifier.
void Server::serveTree(Client& c, const FrameView& f) {
  if (!c.trusted) {
    log_.printf(kLogTree, "client %s may not serve a configuration tree", c.label.c_str(), nullptr);
    answer(c, kZelpTreeOwn, f.id, kZelpStatusAccess);
    return;
  }
  c.owner = true;
  log_.printf(kLogTree, "client %s serves a configuration tree", c.label.c_str(), nullptr);
  answer(c, kZelpTreeOwn, f.id, 0);
}

void Server::call(Client& c, const FrameView& f) {
  FieldReader r(f.body, f.bodyBytes);
  const uint16_t callId = r.U16();
  const uint16_t service = r.U16();
  size_t size = 0;
  const uint8_t* record = r.Bytes(&size);
  const RequestRow* row = FindRequestRow(callId);
  std::vector<uint8_t> wire;
  uint32_t status;
  if (!r.Done() || row == nullptr || service != kZelpIoService || size != ZelpCallRecordBytes(callId)) {
    status = kZelpStatusNotServed;
  } else if (row->change && c.access != Access::Full) {
    status = kZelpStatusAccess;
  } else if (!torvnUp()) {
    status = kZelpStatusTransport;
  } else {
    wire.assign(record, record + size);
    status = row->send(*row, c.access == Access::Full ? kFullLevel : kGuestLevel, wire.data());
    if (status == kZelpStatusTransport) torvnLost();
  }
  if (row != nullptr && status != 0) log_.printf(kLogCall, "%s: %s", row->name, std::to_string(status).c_str());
  answer(c, kZelpCall, f.id, status, &wire);
}

// ---- trees -------------------------------------------------------------------

void Server::dropOwner(Client& owner, const char* why) {
  log_.printf(kLogTree, "tree owner %s dropped: %s", owner.label.c_str(), why);
  owner.drop();
}

// One request to a tree's owner, answered within the owner's answer time
// and the request's deadline. An owner that does not answer in time, or
// names more nodes than a tree of settings has, goes, so that it holds up
// nobody's reads again.
ZELPTcpSocket_C::TreeAnswer Server::relay(Client& owner, uint8_t op, uint32_t node, uint32_t node2,
                                          const char* first, const char* second, int64_t deadline) {
  ZELPTcpSocket_C::TreeAnswer a;
  a.status = kZelpStatusNoNode;
  const int64_t wait = std::min(limits_.ownerAnswerMs, deadline - clk::monotonicMilliseconds());
  if (wait <= 0 || owner.gone) return a;
  Relay slot;
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(owner.relayMutex);
    id = owner.nextRelay++;
    owner.relays[id] = &slot;
  }
  FrameWriter w(kZelpTreeOp, id);
  w.U8(op).U32(0).U32(node).U32(node2).Text(first).Text(second);
  std::vector<uint8_t> frame;
  bool sent = w.Finish(frame) && owner.send(frame);
  bool tooMany = false;
  {
    std::unique_lock<std::mutex> lock(owner.relayMutex);
    if (sent) waitUntil(owner.answered, lock, wait, [&] { return slot.done || owner.gone; });
    owner.relays.erase(id);
    if (slot.done) {
      FieldReader r(slot.body.data(), slot.body.size());
      r.U32();
      a.node = r.U32();
      a.flags = r.U8();
      bool isNull = true;
      a.text = r.Text(&isNull);
      a.hasText = !isNull;
      a.status = r.Done() ? slot.status : kZelpStatusNoNode;
      a.owner = owner.id;
      if (a.status == 0 && a.node != 0 && owner.servedNodes.insert(a.node).second)
        tooMany = owner.servedNodes.size() > limits_.maxServedNodes;
    }
  }
  if (!slot.done) {
    // Only an owner given its whole answer time is judged by it.
    if (sent && !owner.gone && wait == limits_.ownerAnswerMs) dropOwner(owner, "no answer in time");
    return a;
  }
  if (tooMany) {
    dropOwner(owner, "more nodes than a tree of settings has");
    ZELPTcpSocket_C::TreeAnswer none;
    none.status = kZelpStatusNoNode;
    return none;
  }
  return a;
}

// The first served node of the owners from index `from` on.
ZELPTcpSocket_C::TreeAnswer Server::firstTop(const std::vector<ClientPtr>& owners, size_t from, int64_t deadline) {
  ZELPTcpSocket_C::TreeAnswer a;
  a.status = kZelpStatusNoNode;
  for (size_t i = from; i < owners.size(); ++i) {
    a = relay(*owners[i], kTreeFirstChild, 0, 0, nullptr, nullptr, deadline);
    if (a.status == 0) return a;
  }
  a.status = kZelpStatusNoNode;
  return a;
}

void Server::treeOp(Client& c, const FrameView& f) {
  FieldReader r(f.body, f.bodyBytes);
  const uint8_t op = r.U8();
  const uint32_t ownerId = r.U32();
  const uint32_t node = r.U32();
  const uint32_t node2 = r.U32();
  bool firstNull = true, secondNull = true;
  std::string first = r.Text(&firstNull);
  std::string second = r.Text(&secondNull);
  ZELPTcpSocket_C::TreeAnswer a;
  a.status = kZelpStatusNoNode;
  const int64_t deadline = clk::monotonicMilliseconds() + limits_.treeRequestMs;
  std::vector<ClientPtr> owners;
  for (const ClientPtr& o : snapshot()) {
    if (o->owner && !o->gone) owners.push_back(o);
  }
  if (!r.Done() || op < 1 || op > kLastTreeOp) {
    a.status = kZelpStatusBadParameter;
  } else if (TreeOpWrites(op) && c.access != Access::Full) {
    a.status = kZelpStatusAccess;
  } else if (TreeOpWrites(op) && (!ConfigurationTextAllowed(first.c_str()) ||
                                  !ConfigurationTextAllowed(second.c_str()))) {
    // Keys and values end up as mail addresses and header fields.
    a.status = kZelpStatusBadParameter;
  } else if (ownerId == 0 && node == 0 && op == kTreeFirstChild) {
    a = firstTop(owners, 0, deadline);
  } else {
    auto it = std::find_if(owners.begin(), owners.end(), [&](const ClientPtr& o) { return o->id == ownerId; });
    if (it != owners.end()) {
      a = relay(**it, op, node, node2, firstNull ? nullptr : first.c_str(), secondNull ? nullptr : second.c_str(),
                deadline);
      // Past the last top node of one owner come those of the next.
      if (op == kTreeNextSibling && a.status == kZelpStatusNoNode && (a.flags & kZelpTopLevel) != 0) {
        a = firstTop(owners, static_cast<size_t>(it - owners.begin()) + 1, deadline);
      }
    }
  }
  if (TreeOpWrites(op)) {
    log_.printf(kLogTree, "tree change by %s: %s", c.label.c_str(), a.status == 0 ? "done" : "refused");
  }
  FrameWriter w(static_cast<uint16_t>(kZelpTreeOp | kZelpAnswerBit), f.id, a.status);
  w.U32(a.owner).U32(a.node).U8(a.flags).Text(a.hasText ? a.text.c_str() : nullptr);
  std::vector<uint8_t> frame;
  if (w.Finish(frame)) c.send(frame);
}

// ---- torvn -------------------------------------------------------------------

bool Server::torvnUp() {
  std::lock_guard<std::mutex> lock(torvnMutex_);
  if (torvnConnected_) return true;
  if (IpcClientConnect(nullptr, nullptr) != 0) return false;
  torvnConnected_ = true;
  // The events come from the newest on: whatever torvn numbers past it and
  // zelpd never gets counts as missed, the first gap included.
  uint8_t newest[kEventRecordBytes];
  uint32_t sequence = 0;
  lastSequence_ = IpcGetLastEvent(kEventLevel, &sequence, newest) == 0 ? sequence : 0;
  uint32_t status = IpcClientRegisterEvents(kEventLevel, false, &Server::onEvent, this);
  log_.printf(kLogTorvn, "connected to torvn, events %s", status == 0 ? "registered" : "not registered", nullptr);
  return true;
}

void Server::torvnLost() {
  std::lock_guard<std::mutex> lock(torvnMutex_);
  if (!torvnConnected_) return;
  IpcClientDisconnect();
  torvnConnected_ = false;
  log_.printf(kLogTorvn, "lost torvn", nullptr, nullptr);
}

// Keeps the link up while clients want events, and notices a torvn that went
// away, so that events flow again once it is back.
void Server::looksAfterTorvn() {
  const int64_t now = clk::monotonicMilliseconds();
  if (now < nextTorvnCheck_) return;
  nextTorvnCheck_ = now + kTorvnCheckPeriodMs;
  bool connected;
  {
    std::lock_guard<std::mutex> lock(torvnMutex_);
    connected = torvnConnected_;
  }
  if (connected) {
    uint32_t stamp = 0;
    if (IpcGetTimeStamp(kGuestLevel, &stamp) == kZelpStatusTransport) torvnLost();
    return;
  }
  bool wanted = false;
  for (const ClientPtr& c : snapshot()) wanted = wanted || c->events;
  if (wanted) torvnUp();
}

void Server::onEvent(const uint8_t* event, void* user) { static_cast<Server*>(user)->fanOut(event); }

void Server::fanOut(const uint8_t* event) {
  const uint32_t sequence = bytes::getU32(event, 0);
  const uint32_t last = lastSequence_;
  if (const uint32_t missed = EventsMissedBetween(last, sequence)) {
    eventsMissed_ += missed;
    log_.printf(kLogError, "events %s did not reach zelpd: torvn's event queue had moved on (%s lost so far)",
                (std::to_string(last + 1) + "-" + std::to_string(sequence - 1)).c_str(),
                std::to_string(eventsMissed_).c_str());
  }
  lastSequence_ = sequence;
  FrameWriter w(kZelpEvent, 0);
  w.Bytes(event, kEventRecordBytes);
  std::vector<uint8_t> frame;
  if (!w.Finish(frame)) return;
  for (const ClientPtr& c : snapshot()) {
    if (!c->loggedIn || !c->events || c->gone || c->send(frame)) continue;
    log_.printf(kLogError, "client %s dropped: event %s could not be sent to it", c->label.c_str(),
                std::to_string(sequence).c_str());
  }
}

}  // namespace

int RunServer(const ServerOptions& options, const std::atomic<bool>* stop) {
  Server server(options);
  return server.run(stop);
}

}  // namespace zelpd
