// The host's threads: a fixed pool of workers that share one poller. A
// connection is armed in it once (one-shot); the worker whose wait returns
// its event owns it, serves the requests it has bytes for, and arms it again
// or closes it. Nothing else ever frees a connection: the time-out sweep
// only shuts an idle socket down, and the worker that takes the resulting
// event closes it.
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "clock.h"
#include "host_internal.h"

namespace webhost {

namespace {

constexpr int kListenBacklog = 512;     // pending connections
constexpr int kPollSliceMs = 100;       // longest wait of a worker, so a stop and time-outs are seen
constexpr const char kHostAddress[] = "127.0.0.1";

bool setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

int (*findHandler(const module* mod, const std::string& name, std::string& error))(request_rec*) {
  if (mod == nullptr) {
    error = "no module record";
    return nullptr;
  }
  if (mod->magic != MODULE_MAGIC_COOKIE || mod->version != MODULE_MAGIC_NUMBER_MAJOR) {
    error = "the module record was not built for this host";
    return nullptr;
  }
  for (const handler_rec* h = mod->handlers; h != nullptr && h->content_type != nullptr; ++h) {
    if (name == h->content_type && h->handler != nullptr) return h->handler;
  }
  error = "the module has no handler \"" + name + "\"";
  return nullptr;
}

struct Server::Impl {
  HostConfig config;
  module* mod;
  int (*handler)(request_rec*) = nullptr;
  server_rec serverRec{kHostAddress, 0};
  HostStats stats;

  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;  // eventfd, readable once a stop is requested
  std::atomic<bool> stopping{false};
  std::atomic<int64_t> lastSweepMs{0};
  bool started = false;
  bool joined = false;

  std::mutex mutex;  // guards 'all'
  std::list<conn_rec*> all;  // in the order they were accepted
  std::vector<std::thread> workers;

  Impl(const HostConfig& c, module* m) : config(c), mod(m) {}

  bool listen(std::string& error);
  void acceptAll();
  bool evictLongestWaiting();
  void arm(conn_rec* c, bool first);
  void close(conn_rec* c);
  void sweepIfDue();
  void serve(conn_rec* c);
  void workLoop();
  void shutdownAll();
};

bool Server::Impl::listen(std::string& error) {
  listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(config.port);
  ::inet_pton(AF_INET, kHostAddress, &addr.sin_addr);
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd, kListenBacklog) != 0 || !setNonBlocking(listenFd)) {
    error = std::string("cannot listen on 127.0.0.1:") + std::to_string(config.port) + ": " +
            std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  serverRec.port = ntohs(addr.sin_port);
  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epollFd < 0 || wakeFd < 0) {
    error = std::string("epoll: ") + std::strerror(errno);
    return false;
  }
  // Both stay armed: the listener for every worker that is free to accept,
  // the stop event (never read) so that every worker sees it.
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
  ev.data.ptr = &wakeFd;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);
  return true;
}

void Server::Impl::acceptAll() {
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing pending (another worker took it), or a failure the next wake retries
    stats.connections++;
    if (stats.open.load() >= config.maxConnections && !evictLongestWaiting()) {
      ::close(fd);  // every connection is busy: the client sees this one close at once
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* c = new conn_rec;
    c->fd = fd;
    c->config = &config;
    c->stats = &stats;
    c->server = &serverRec;
    c->stopping = &stopping;
    c->lastActiveMs = clk::monotonicMilliseconds();
    stats.open++;
    {
      std::lock_guard<std::mutex> lock(mutex);
      c->place = all.insert(all.end(), c);
    }
    arm(c, true);
  }
}

// At the cap, the connection that has waited longest for the rest of its
// request makes room: the head or the body of the request in hand since its
// first bytes came, or the next request of an idle connection since the
// last one ended. Connections that only hold a socket open, or trickle a
// head or a body, cannot keep new clients out. Its owner-to-be finds the
// end of the stream and closes it.
bool Server::Impl::evictLongestWaiting() {
  std::lock_guard<std::mutex> lock(mutex);
  conn_rec* longest = nullptr;
  int64_t longestSince = 0;
  for (conn_rec* c : all) {
    if (!c->waiting || c->evicted) continue;
    const int64_t head = c->headStartMs;
    const int64_t since = head != 0 ? head : c->lastActiveMs.load();
    if (longest == nullptr || since < longestSince) {
      longest = c;
      longestSince = since;
    }
  }
  if (longest == nullptr) return false;
  longest->evicted = true;
  ::shutdown(longest->fd, SHUT_RDWR);
  stats.evicted++;
  return true;
}

// After this the connection belongs to whichever worker takes its event.
void Server::Impl::arm(conn_rec* c, bool first) {
  // Held until the poller has it, so the next owner (which takes the same
  // lock) starts after everything this worker did with it.
  std::lock_guard<std::mutex> handOver(c->handOver);
  c->waiting = true;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  ev.data.ptr = c;
  ::epoll_ctl(epollFd, first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c->fd, &ev);
}

void Server::Impl::close(conn_rec* c) {
  ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
  ::close(c->fd);
  {
    std::lock_guard<std::mutex> lock(mutex);
    all.erase(c->place);
  }
  stats.open--;
  delete c;
}

// Every sweep period one worker shuts down the waiting connections whose
// head did not complete in time, whose body stopped arriving or did not
// complete in time, or that stayed idle past the keep-alive time-out; their
// owner-to-be then finds the end of the stream and closes.
void Server::Impl::sweepIfDue() {
  const int64_t now = clk::monotonicMilliseconds();
  int64_t last = lastSweepMs.load();
  if (now - last < kPollSliceMs || !lastSweepMs.compare_exchange_strong(last, now)) return;
  std::lock_guard<std::mutex> lock(mutex);
  for (conn_rec* c : all) {
    if (!c->waiting) continue;
    const int64_t head = c->headStartMs;
    // A body must keep arriving and be complete in time, however it
    // trickles; a head must be complete in time; an idle connection must be
    // used again in time.
    const int64_t deadline = c->bodyPending ? std::min<int64_t>(c->lastActiveMs + config.ioTimeoutMs,
                                                                c->bodyStartMs + config.bodyTimeoutMs)
                             : head != 0    ? head + config.headTimeoutMs
                                            : c->lastActiveMs + config.idleTimeoutMs;
    if (now >= deadline) ::shutdown(c->fd, SHUT_RDWR);
  }
}

void Server::Impl::serve(conn_rec* c) {
  {
    std::lock_guard<std::mutex> handOver(c->handOver);
    c->waiting = false;
  }
  if (!stopping.load() && serveConnection(*c, handler) == ConnNext::Wait) {
    arm(c, false);
    return;
  }
  if (c->lingerOnClose && !c->peerClosed) lingeringClose(*c);
  close(c);
}

void Server::Impl::workLoop() {
  epoll_event ev;
  while (!stopping.load()) {
    // One event at a time, so that ready connections spread over the workers.
    const int n = ::epoll_wait(epollFd, &ev, 1, kPollSliceMs);
    if (n == 1 && ev.data.ptr == nullptr) {
      acceptAll();
    } else if (n == 1 && ev.data.ptr != &wakeFd) {
      serve(static_cast<conn_rec*>(ev.data.ptr));
    }
    sweepIfDue();
  }
}

// Waits for the workers, which end once a stop is requested; then no
// connection has an owner any more.
void Server::Impl::shutdownAll() {
  for (std::thread& t : workers) {
    if (t.joinable()) t.join();
  }
  std::vector<conn_rec*> rest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    rest.assign(all.begin(), all.end());
  }
  for (conn_rec* c : rest) close(c);
}

Server::Server(const HostConfig& config, module* mod) : impl_(new Impl(config, mod)) {}

Server::~Server() {
  stop();
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  if (impl_->epollFd >= 0) ::close(impl_->epollFd);
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

bool Server::start(std::string& error) {
  Impl& s = *impl_;
  if (s.config.threads == 0 || s.config.threads > kMaxThreads) {
    error = "the number of threads must lie between 1 and " + std::to_string(kMaxThreads);
    return false;
  }
  if (s.config.scriptPath.empty() || s.config.scriptPath.front() != '/' ||
      s.config.scriptPath.back() == '/') {
    error = "the module path must start with '/' and not end with one";
    return false;
  }
  s.handler = findHandler(s.mod, s.config.handlerName, error);
  if (s.handler == nullptr || !s.listen(error)) return false;
  if (s.mod->init != nullptr) {
    ap_pool initPool;
    s.mod->init(&s.serverRec, &initPool);
  }
  s.started = true;
  for (unsigned i = 0; i < s.config.threads; ++i) s.workers.emplace_back([&s] { s.workLoop(); });
  return true;
}

unsigned short Server::port() const { return impl_->serverRec.port; }

void Server::requestStop() {
  impl_->stopping.store(true);
  if (impl_->wakeFd >= 0) {
    const uint64_t one = 1;
    const ssize_t ignored = ::write(impl_->wakeFd, &one, sizeof one);
    (void)ignored;
  }
}

void Server::wait() {
  Impl& s = *impl_;
  if (!s.started || s.joined) return;
  s.shutdownAll();  // the workers end once a stop was requested
  s.joined = true;
}

void Server::stop() {
  requestStop();
  wait();
}

const HostStats& Server::stats() const { return impl_->stats; }

}  // namespace webhost
