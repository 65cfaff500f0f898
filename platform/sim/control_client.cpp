#include "control_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

bool socketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool sendControlCommand(const std::string& path, const std::string& command, std::string& answer) {
  answer.clear();
  sockaddr_un address;
  if (!socketAddress(path, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              writeAll(fd, command + "\n") && ::shutdown(fd, SHUT_WR) == 0;
  char buffer[512];
  ssize_t n;
  while (sent && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  if (!sent) return false;
  // The last line tells the outcome.
  size_t last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
  std::string tail = answer.substr(last == std::string::npos ? 0 : last + 1);
  return tail == "ok\n";
}

}  // namespace sim
