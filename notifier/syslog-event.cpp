#include "syslog-event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "clock.h"
#include "system_paths.h"

namespace {
constexpr int kPriority = LOG_USER | LOG_ERR;
constexpr size_t kStampBytes = 32;
}  // namespace

SysLogEvent_C* SysLogEvent_C::Alloc() { return new (std::nothrow) UnixSysLog_C(); }

std::string UnixSysLog_C::Datagram(const std::string& text, std::time_t when, int pid) {
  const std::tm local = clk::localTime(when);
  char stamp[kStampBytes];
  const size_t n = std::strftime(stamp, sizeof stamp, "%h %e %T ", &local);
  char head[kStampBytes + sizeof kSysLogIdentity + 32];
  std::snprintf(head, sizeof head, "<%d>%.*s%s[%d]: ", kPriority, static_cast<int>(n), stamp, kSysLogIdentity, pid);
  return head + text;
}

namespace {

// Set when the logger let a line wait past the time-out: until it takes one
// again, lines are not waited for, so that a logger that hangs does not hold
// every event up.
std::atomic<bool> loggerStalled{false};

// Waits until the socket can take more, within the deadline: 0, or the
// system error.
int waitWritable(int fd, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    if (left <= 0) return EAGAIN;
    pollfd p{fd, POLLOUT, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r > 0) return 0;
  }
}

// Connects a socket of the type to the logger: the descriptor, or -1 with
// errno set. A stream logger with a full backlog is waited for (the send
// time-out bounds a local connect), then the socket no longer blocks.
int connectTo(const sockaddr_un& address, int type, int64_t deadline) {
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int64_t left = std::max<int64_t>(deadline - clk::monotonicMilliseconds(), 1);
  timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int r;
  do {
    r = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r != 0 && errno == EINTR && clk::monotonicMilliseconds() < deadline);
  if (r != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Sends the whole line, waiting for room within the deadline: 0 or the
// system error.
int sendWhole(int fd, const std::string& line, int64_t deadline) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (loggerStalled) return EAGAIN;
      if (const int error = waitWritable(fd, deadline)) {
        loggerStalled = true;
        return error;
      }
      continue;
    }
    return n < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace

void UnixSysLog_C::sysLogHandler(std::string text, const EVMSG*) {
  m_lastError = 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = syspath::resolve(kSysLogSocket);
  if (path.size() >= sizeof address.sun_path) {
    m_lastError = ENAMETOOLONG;
    return;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int64_t deadline = clk::monotonicMilliseconds() + kSysLogSendTimeoutMs;
  std::string line = Datagram(text, clk::now(), static_cast<int>(getpid()));
  int fd = connectTo(address, SOCK_DGRAM, deadline);
  if (fd < 0 && errno == EPROTOTYPE) {
    // A stream has no datagram bounds: the NUL ends the line.
    fd = connectTo(address, SOCK_STREAM, deadline);
    line += '\0';
  }
  if (fd < 0) {
    m_lastError = errno;
    return;
  }
  m_lastError = sendWhole(fd, line, deadline);
  if (m_lastError == 0) loggerStalled = false;
  close(fd);
}
