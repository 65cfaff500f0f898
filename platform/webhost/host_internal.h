// What the host keeps behind the opaque records of module_api.h: the request
// arena, header tables and the client connection with its buffers.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "module_api.h"
#include "server.h"

// An arena: everything taken from it is released together when the request
// ends.
struct ap_pool {
  ap_pool() = default;
  ~ap_pool();
  ap_pool(const ap_pool&) = delete;
  ap_pool& operator=(const ap_pool&) = delete;

  void* allocate(size_t size);  // zeroed; null when memory is exhausted
  char* copy(const char* text, size_t length);

 private:
  static constexpr size_t kBlockBytes = 8192;  // small allocations share blocks of this size
  std::vector<char*> blocks_;
  char* free_ = nullptr;
  size_t freeBytes_ = 0;
};

struct ap_table {
  explicit ap_table(ap_pool* pool) : pool_(pool) {}
  const char* get(const char* name) const;
  void add(const char* name, size_t nameLength, const char* value, size_t valueLength);
  const std::vector<std::pair<const char*, const char*>>& entries() const { return entries_; }

 private:
  ap_pool* pool_;
  std::vector<std::pair<const char*, const char*>> entries_;
};

// One client connection. It is armed once at a time in the workers' common
// poller, and the one worker that takes its event owns it until it arms it
// again or closes it.
struct conn_rec {
  int fd = -1;
  const webhost::HostConfig* config = nullptr;
  webhost::HostStats* stats = nullptr;
  server_rec* server = nullptr;
  const std::atomic<bool>* stopping = nullptr;

  std::string in;          // received bytes not yet consumed
  size_t bodyOffset = 0;   // where the unread body of the current request starts in 'in'
  std::string out;         // answer bytes not yet sent
  bool broken = false;     // a read or write failed: close after this request
  bool peerClosed = false;
  bool lingerOnClose = false;  // input may still be on its way: drain it before closing

  // Bytes the request in hand needs in 'in' (head and body) before a worker
  // runs it; 0 while its head is not complete.
  size_t needBytes = 0;

  // Per request.
  bool chunked = false;
  bool expectContinue = false;
  bool continueSent = false;
  bool clientKeepAlive = false;
  bool keepAlive = false;  // decided when the header block is written
  int refusal = 0;         // status with which the body was refused

  // Read by the time-out sweep on another thread.
  std::atomic<int64_t> headStartMs{0};  // when the first bytes of the request in hand arrived; 0 when idle
  std::atomic<int64_t> bodyStartMs{0};  // when the head of a request whose body is still arriving was complete
  std::atomic<int64_t> lastActiveMs{0};
  std::atomic<bool> waiting{false};     // armed, waiting for bytes
  std::atomic<bool> bodyPending{false}; // its head is in, its body still arriving
  std::atomic<bool> evicted{false};     // shut down to make room for a new connection
  std::list<conn_rec*>::iterator place; // in the server's list, oldest first
  std::mutex handOver;                  // orders one owner's work before the next owner's
};

namespace webhost {

constexpr size_t kOutFlushBytes = 64 * 1024;  // answer bytes buffered before they are sent
constexpr size_t kReadChunkBytes = 16 * 1024; // one receive, bytes
constexpr int64_t kMaxDrainBytes = 64 * 1024; // unread body discarded to keep a connection

// Reason phrase of a status code; "" for one the host does not know.
const char* reasonPhrase(int status);

// Sends everything buffered in c.out (waiting at most the I/O time-out for
// each step); false and c.broken when the peer failed.
bool flushOut(conn_rec& c);

// Reads what the socket has without waiting; false when the peer closed or
// failed before sending anything new.
bool readAvailable(conn_rec& c, size_t limit);

// Receives up to n bytes, waiting at most the I/O time-out; the count, 0 at
// end of stream, -1 on failure or time-out.
long receive(conn_rec& c, char* buf, size_t n);

// Writes a complete small answer of the host itself (errors) and marks the
// connection to be closed.
void sendHostAnswer(conn_rec& c, int status);

// Ends the sending side and reads what the client still sends for a short
// while, so that closing with unread input does not reset the connection
// and destroy an answer the client has not read yet.
void lingeringClose(conn_rec& c);

// What to do with the connection after a worker handled its bytes.
enum class ConnNext { Wait, Close };

// Serves every complete request in c.in; Wait when the connection should go
// back to the poller for more bytes.
ConnNext serveConnection(conn_rec& c, int (*handler)(request_rec*));

}  // namespace webhost
