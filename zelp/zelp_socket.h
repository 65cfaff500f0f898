// The client connection to zelpd.
//
// After the log-in a receiver thread reads everything the daemon sends:
// answers go to the call waiting for them, service events are queued until
// Check delivers them to the registered callbacks on the caller's thread,
// and requests for the tree this client serves are answered at once on the
// receiver thread (under the configuration lock). Every operation may be
// called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "socket_address.h"

class Configuration_C;
class ZELPTcpSocket_C;

namespace zelp {
class FrameWriter;
class SocketCore;  // the connection's inner state
}  // namespace zelp

// The daemon's port when a client or the daemon is given 0.
constexpr uint16_t kZelpDefaultPort = 3513;
// The daemon's address when a client is given no host.
constexpr const char kZelpDefaultHost[] = "127.0.0.1";
// The file (a system path) where a running daemon publishes the port it
// listens on, so that a client given port 0 finds a daemon on another one.
constexpr const char kZelpPortFile[] = "/var/run/zelpd.port";

// A message sent with SendWait.
class ZELPMessage_C {
 public:
  virtual ~ZELPMessage_C() = default;

 protected:
  friend class ZELPTcpSocket_C;
  ZELPMessage_C() = default;
  virtual uint16_t Kind() const = 0;
  virtual void WriteBody(zelp::FrameWriter&) const {}
  // Runs just before the message is sent.
  virtual void Sending(ZELPTcpSocket_C&) const {}
};

// Registers a configuration tree with the daemon: from then on other clients
// read and write the nodes below the root's children through their remote
// node, and the reads and writes reach this tree. Each child of the root is
// one store (a file-backed node); what other clients see side by side are
// the stores' children.
class ZELPMessageRegister_C : public ZELPMessage_C {
 public:
  static ZELPMessageRegister_C* Alloc(Configuration_C* root);

 protected:
  uint16_t Kind() const override;
  void Sending(ZELPTcpSocket_C& socket) const override;

 private:
  explicit ZELPMessageRegister_C(Configuration_C* root) : root_(root) {}
  Configuration_C* root_;
};

// Callback forms of the two event registrations; the record (256 bytes)
// belongs to the library and is copied by the callback when kept.
using IamEventCallback = int (*)(void* event, void* user);
using TvmEventCallback = int (*)(void* event);

class ZELPTcpSocket_C {
 public:
  // A new unconnected connection; the owner deletes it, which closes it.
  static ZELPTcpSocket_C* Alloc();
  virtual ~ZELPTcpSocket_C();
  ZELPTcpSocket_C(const ZELPTcpSocket_C&) = delete;
  ZELPTcpSocket_C& operator=(const ZELPTcpSocket_C&) = delete;

  // Connects and logs in. A null or empty host is the local daemon; port 0
  // is the port the local daemon published, else kZelpDefaultPort. A null or
  // empty user logs in without credentials (guest access). True when the
  // log-in is accepted, false when it is refused; throws SocketException_C
  // when the daemon cannot be reached or the connection fails meanwhile.
  bool Connect(const char* host, uint16_t port, const char* user, const char* password, const char* other,
               const char* clientName);
  // The access granted; throw SocketException_C when not connected.
  bool IsGuest();
  bool IsFull();
  bool IsConnected() const;

  // Delivers the queued events to the registered callbacks on this thread.
  void Check();
  // Services the connection for the given number of seconds, delivering
  // each event as it comes; it returns early only when the connection is
  // lost.
  void Check(unsigned long seconds);
  // Events dropped so far because the library's queue of events waiting
  // for Check was full (the oldest go first).
  uint64_t DroppedEvents() const;
  // Keep-alive: true when the daemon answered.
  bool NOP();
  // Sends the message, waits for its answer and deletes the message. True
  // when the daemon accepted it.
  bool SendWait(ZELPMessage_C* message);
  void Close();

  // ---- used by the service operations and the remote node ------------------
  // One service call: the record goes out, the answer's record comes back
  // (at most outSize bytes; *answered, when given, gets the bytes answered).
  // Returns the service status, 0xe0001 when the daemon cannot be reached.
  uint32_t Call(uint16_t call, uint16_t service, const void* in, size_t inSize, void* out, size_t outSize,
                size_t* answered = nullptr);
  // Adds or removes an event callback; the first one added asks the daemon
  // for events, the last one removed stops them. Status as Call.
  uint32_t AddEventCallback(IamEventCallback iam, TvmEventCallback tvm, void* user);
  uint32_t RemoveEventCallback(IamEventCallback iam, TvmEventCallback tvm, void* user);

  struct TreeAnswer {
    uint32_t status = 0;
    uint32_t owner = 0;
    uint32_t node = 0;
    uint8_t flags = 0;
    bool hasText = false;
    std::string text;
  };
  // One operation on a tree the daemon serves (owner and node as the daemon
  // named them; node 0 is the level above all served trees).
  TreeAnswer TreeRequest(uint8_t op, uint32_t owner, uint32_t node, uint32_t node2, const char* first,
                         const char* second);
  // Serves the tree at root to the daemon's other clients (see
  // ZELPMessageRegister_C); null stops serving.
  void ServeTree(Configuration_C* root);

 private:
  ZELPTcpSocket_C();
  zelp::SocketCore* core_;
};

// Access granted and service statuses of the library.
constexpr uint32_t kZelpStatusTransport = 0xe0001;     // daemon not reached, connection lost
constexpr uint32_t kZelpStatusNotServed = 0xa000e;     // unknown call or service
constexpr uint32_t kZelpStatusAccess = 0xa0010;        // access too low
constexpr uint32_t kZelpStatusBadParameter = 0xa0004;  // a refused argument
constexpr uint32_t kZelpStatusNoNode = 0x40006;        // no such node
// The service name of the I/O service, the second argument of every call.
constexpr int kZelpIoService = 3;
