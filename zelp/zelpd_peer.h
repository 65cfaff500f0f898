// Who is at the other end of a client's connection: whether the peer is a
// process on this host that belongs to root or to zelpd's own user. zelpd
// lets only such a peer (or a full user) serve a configuration tree, so the
// notifier, which logs in without credentials, keeps serving its tree while
// any other guest is refused.
//
// The owner of the peer's socket is the user the kernel lists for it in
// "/proc/net/tcp": the line whose local address is the peer's address and
// whose remote address is zelpd's end of the connection. The kernel's own
// listing is read, never a copy below a private root, since it describes
// the live sockets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zelpd {

// One end of a TCP connection: an IPv4 address and a port, as the kernel
// stores them (the address in network order, the port in host order).
struct TcpEnd {
  uint32_t networkAddress = 0;
  uint16_t port = 0;
};

// The user of the socket whose local end is `local` and whose remote end is
// `remote`, read from a table in the format of "/proc/net/tcp"; false when
// no line matches or the matching line cannot be read.
bool FindSocketOwner(const std::string& table, const TcpEnd& local, const TcpEnd& remote, uid_t* owner);

// True when the peer of the connected socket fd is on this host (a loopback
// address or the address the connection came in on) and its socket belongs
// to root or to this process's effective user.
bool PeerIsTrustedLocalProcess(int fd);

}  // namespace zelpd
