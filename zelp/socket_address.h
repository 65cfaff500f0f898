// An IPv4 socket address (address and port) and the exception of the
// protocol library's socket layer.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "exceptions.h"

class SocketAddress_C {
 public:
  // From an address in host order (0 is "any") and a port.
  explicit SocketAddress_C(uint32_t hostOrderAddress = 0, uint16_t port = 0);

  // True when the name (a dotted address or a host name) resolves to an
  // IPv4 address, which is then stored; the port stays.
  bool SetIPv4FromHostname(const char* name);
  void SetIPv4HostOrder(uint32_t address) { address_ = address; }
  uint32_t GetIPv4HostOrder() const { return address_; }
  void SetPort(uint16_t port) { port_ = port; }
  uint16_t GetPort() const { return port_; }

  sockaddr_in ToSockaddr() const;
  static SocketAddress_C FromSockaddr(const sockaddr_in& address);

 private:
  uint32_t address_;
  uint16_t port_;
};

// A failure of the connection: not connected, the peer gone, a refused
// transfer. The reason is a constant text.
class SocketException_C : public BaseException_C {
 public:
  using BaseException_C::BaseException_C;
};
