#include "socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

SocketAddress_C::SocketAddress_C(uint32_t hostOrderAddress, uint16_t port)
    : address_(hostOrderAddress), port_(port) {}

bool SocketAddress_C::SetIPv4FromHostname(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  in_addr dotted{};
  if (inet_pton(AF_INET, name, &dotted) == 1) {
    address_ = ntohl(dotted.s_addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  address_ = ntohl(first->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

sockaddr_in SocketAddress_C::ToSockaddr() const {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(address_);
  return a;
}

SocketAddress_C SocketAddress_C::FromSockaddr(const sockaddr_in& address) {
  return SocketAddress_C(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
}
