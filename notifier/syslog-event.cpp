#include "syslog-event.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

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
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_lastError = errno;
    return;
  }
  const std::string line = Datagram(text, clk::now(), static_cast<int>(getpid()));
  if (sendto(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
             sizeof address) < 0) {
    m_lastError = errno;
  }
  close(fd);
}
