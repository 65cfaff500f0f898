// The host's threads: one poller that accepts connections and waits for
// bytes on idle ones, and a fixed pool of workers that serve the requests of
// a connection once bytes have arrived. A connection belongs to exactly one
// of them at a time: it is armed once (one-shot) in the poller and handed
// over whole when it becomes readable.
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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "clock.h"
#include "host_internal.h"

namespace webhost {

namespace {

constexpr int kListenBacklog = 512;     // pending connections
constexpr int kPollEvents = 64;         // events taken per wait
constexpr int kPollSliceMs = 100;       // longest poller wait, so time-outs are seen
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
  int wakeFd = -1;  // eventfd: a stop request
  std::atomic<bool> stopping{false};
  bool started = false;
  bool joined = false;

  std::mutex mutex;  // guards the queue, 'all' and each conn's inPoller
  std::condition_variable ready;
  std::deque<conn_rec*> queue;
  std::set<conn_rec*> all;
  std::vector<std::thread> workers;
  std::thread poller;

  Impl(const HostConfig& c, module* m) : config(c), mod(m) {}

  bool listen(std::string& error);
  void acceptAll();
  void arm(conn_rec* c, bool first);
  void close(conn_rec* c);
  void expireIdle();
  void pollLoop();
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
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;  // the listener
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
  ev.data.ptr = &wakeFd;
  ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);
  return true;
}

void Server::Impl::acceptAll() {
  for (;;) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // nothing pending, or a failure that the next wake retries
    stats.connections++;
    if (stats.open.load() >= config.maxConnections) {
      ::close(fd);  // over the limit: the client sees the connection close at once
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
      all.insert(c);
    }
    arm(c, true);
  }
}

// Hands the connection to the poller until it has bytes again.
// Under the mutex, so the poller cannot expire it before it is armed.
void Server::Impl::arm(conn_rec* c, bool first) {
  std::lock_guard<std::mutex> lock(mutex);
  c->inPoller = true;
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
    all.erase(c);
  }
  stats.open--;
  delete c;
}

// Closes waiting connections whose head did not complete in time or that
// stayed idle past the keep-alive time-out. Runs on the poller thread, which
// alone closes connections that are in the poller.
void Server::Impl::expireIdle() {
  const int64_t now = clk::monotonicMilliseconds();
  std::vector<conn_rec*> expired;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (conn_rec* c : all) {
      if (!c->inPoller) continue;
      const int64_t deadline = c->headStartMs != 0 ? c->headStartMs + config.headTimeoutMs
                                                   : c->lastActiveMs + config.idleTimeoutMs;
      if (now >= deadline) expired.push_back(c);
    }
  }
  for (conn_rec* c : expired) close(c);
}

void Server::Impl::pollLoop() {
  epoll_event events[kPollEvents];
  int64_t lastSweep = clk::monotonicMilliseconds();
  while (!stopping.load()) {
    const int n = ::epoll_wait(epollFd, events, kPollEvents, kPollSliceMs);
    for (int i = 0; i < n; ++i) {
      void* tag = events[i].data.ptr;
      if (tag == nullptr) {
        acceptAll();
      } else if (tag != &wakeFd) {
        auto* c = static_cast<conn_rec*>(tag);
        std::lock_guard<std::mutex> lock(mutex);
        c->inPoller = false;
        queue.push_back(c);
        ready.notify_one();
      }
    }
    const int64_t now = clk::monotonicMilliseconds();
    if (now - lastSweep >= kPollSliceMs) {
      expireIdle();
      lastSweep = now;
    }
  }
}

void Server::Impl::workLoop() {
  for (;;) {
    conn_rec* c = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [this] { return stopping.load() || !queue.empty(); });
      if (queue.empty()) return;
      c = queue.front();
      queue.pop_front();
    }
    if (!stopping.load() && serveConnection(*c, handler) == ConnNext::Wait) {
      arm(c, false);
      continue;
    }
    if (c->lingerOnClose && !c->peerClosed) lingeringClose(*c);
    close(c);
  }
}

void Server::Impl::shutdownAll() {
  stopping.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ready.notify_all();
  }
  if (poller.joinable()) poller.join();
  for (std::thread& t : workers) {
    if (t.joinable()) t.join();
  }
  std::vector<conn_rec*> rest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    rest.assign(all.begin(), all.end());
    queue.clear();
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
  s.poller = std::thread([&s] { s.pollLoop(); });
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
  s.poller.join();  // returns once a stop was requested
  s.shutdownAll();
  s.joined = true;
}

void Server::stop() {
  requestStop();
  wait();
}

const HostStats& Server::stats() const { return impl_->stats; }

}  // namespace webhost
