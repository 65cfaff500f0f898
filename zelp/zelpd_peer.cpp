#include "zelpd_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelpd {

namespace {

// The kernel's table of IPv4 TCP sockets (not a system path of ours: see
// the header).
constexpr const char kTcpTable[] = "/proc/net/tcp";
constexpr uint32_t kLoopbackNet = 0x7f000000;  // 127.0.0.0/8, host order
constexpr uint32_t kLoopbackMask = 0xff000000;

// "0100007F:1F90": the address as the kernel prints its stored word, then
// the port, both in hexadecimal.
// A hexadecimal number that is the whole text.
bool hexNumber(const std::string& text, unsigned long* value) {
  char* stop = nullptr;
  *value = std::strtoul(text.c_str(), &stop, 16);
  return !text.empty() && *stop == '\0';
}

bool parseEnd(const std::string& text, TcpEnd* end) {
  const size_t colon = text.find(':');
  if (colon != 8 || text.size() != 13) return false;
  unsigned long address = 0, port = 0;
  if (!hexNumber(text.substr(0, 8), &address) || !hexNumber(text.substr(9), &port) || port > 0xffff) return false;
  end->networkAddress = static_cast<uint32_t>(address);
  end->port = static_cast<uint16_t>(port);
  return true;
}

// One line of the table: "sl local remote st queues timer retransmits uid ...".
bool parseLine(const std::string& line, TcpEnd* local, TcpEnd* remote, uid_t* uid) {
  std::istringstream in(line);
  std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
  if (!(in >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uidText)) return false;
  if (slot.empty() || slot.back() != ':' || !parseEnd(localText, local) || !parseEnd(remoteText, remote)) return false;
  char* stop = nullptr;
  const unsigned long value = std::strtoul(uidText.c_str(), &stop, 10);
  if (uidText.empty() || *stop != '\0') return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

bool sameEnd(const TcpEnd& a, const TcpEnd& b) { return a.networkAddress == b.networkAddress && a.port == b.port; }

template <typename LINES>
bool findIn(LINES& lines, const TcpEnd& local, const TcpEnd& remote, uid_t* owner) {
  std::string line;
  while (std::getline(lines, line)) {
    TcpEnd l, r;
    uid_t uid = 0;
    if (parseLine(line, &l, &r, &uid) && sameEnd(l, local) && sameEnd(r, remote)) {
      *owner = uid;
      return true;
    }
  }
  return false;
}

bool endOf(int fd, bool peer, TcpEnd* end) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size)
                     : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  if (r != 0 || a.sin_family != AF_INET) return false;
  end->networkAddress = a.sin_addr.s_addr;
  end->port = ntohs(a.sin_port);
  return true;
}

}  // namespace

bool FindSocketOwner(const std::string& table, const TcpEnd& local, const TcpEnd& remote, uid_t* owner) {
  std::istringstream lines(table);
  return findIn(lines, local, remote, owner);
}

bool PeerIsTrustedLocalProcess(int fd) {
  TcpEnd ours, peer;
  if (!endOf(fd, false, &ours) || !endOf(fd, true, &peer)) return false;
  const uint32_t peerHost = ntohl(peer.networkAddress);
  const bool local = (peerHost & kLoopbackMask) == kLoopbackNet || peer.networkAddress == ours.networkAddress;
  if (!local) return false;
  // The peer's socket: its local end is the peer, its remote end is us.
  std::ifstream table(kTcpTable);
  uid_t owner = 0;
  if (!table || !findIn(table, peer, ours, &owner)) return false;
  return owner == 0 || owner == geteuid();
}

}  // namespace zelpd
