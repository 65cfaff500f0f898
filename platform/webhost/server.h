// The web-server host: listens on 127.0.0.1, reads requests on keep-alive
// connections and hands each one whose path lies at or below the module's
// path to the module's content handler, on a bounded pool of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "module_api.h"

namespace webhost {

constexpr unsigned kDefaultThreads = 8;              // worker threads
constexpr unsigned kMaxThreads = 256;                // worker threads
constexpr unsigned kDefaultMaxConnections = 512;     // open client connections
constexpr int64_t kDefaultHeadTimeoutMs = 10000;     // to receive one whole request head
constexpr int64_t kDefaultIdleTimeoutMs = 5000;      // keep-alive wait for the next request
constexpr int64_t kDefaultIoTimeoutMs = 30000;       // each wait while reading a body or sending
constexpr int64_t kDefaultBodyTimeoutMs = 60000;     // to receive one whole request body after its head
// Announced request body, bytes (413 above): the module's body buffer, so
// no body reaches it cut short. The host reads a body whole before a worker
// takes the request.
constexpr int64_t kDefaultMaxBodyBytes = 2 * 1024 * 1024;
constexpr int64_t kMaxBodyBytesLimit = 256 * 1024 * 1024;

struct HostConfig {
  unsigned short port = 0;            // 0: any free port (see Server::port)
  std::string scriptPath = "/kest";   // the module's path; it and all below it go to the module
  std::string handlerName = "kest-handler";
  unsigned threads = kDefaultThreads;
  unsigned maxConnections = kDefaultMaxConnections;
  int64_t headTimeoutMs = kDefaultHeadTimeoutMs;
  int64_t idleTimeoutMs = kDefaultIdleTimeoutMs;
  int64_t ioTimeoutMs = kDefaultIoTimeoutMs;
  int64_t bodyTimeoutMs = kDefaultBodyTimeoutMs;
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  bool accessLog = false;             // one line per request on standard error, never the query
};

// Counters for tests and the operator.
struct HostStats {
  std::atomic<uint64_t> requests{0};       // heads that parsed
  std::atomic<uint64_t> refused{0};        // answered 400 for a broken head or path
  std::atomic<uint64_t> connections{0};    // accepted
  std::atomic<uint64_t> open{0};           // currently open
  std::atomic<uint64_t> evicted{0};        // waiting for a head or body, closed to make room at the cap
};

class Server {
 public:
  // The module record must outlive the server. Its handler table must name
  // config.handlerName.
  Server(const HostConfig& config, module* mod);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Checks the module record, binds and listens, runs the module's init hook
  // and starts the threads. False with a reason when any step fails.
  bool start(std::string& error);
  unsigned short port() const;

  // Safe from a signal handler: asks the threads to stop.
  void requestStop();
  // Waits until a stop was requested, then ends every thread and connection.
  void wait();
  // requestStop + wait.
  void stop();

  const HostStats& stats() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Checks that a module record was built for this interface and finds the
// content handler of that name; null with a reason otherwise.
int (*findHandler(const module* mod, const std::string& name, std::string& error))(request_rec*);

}  // namespace webhost
