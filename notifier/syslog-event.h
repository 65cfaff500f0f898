// The system-log channel: the event text goes to the system logger as the C
// library's syslog would send it, under the identity "notificationd" with
// the process id, user facility, priority error, whatever the event's
// severity.
//
// The line goes to the logger's socket "/dev/log" as the system-path module
// resolves it, so that a private root has a logger of its own. As the C
// library does, a datagram socket is tried first, and a stream socket when
// that is what the logger listens on; over a stream each line ends with a
// NUL byte. A logger that is busy gets kSysLogSendTimeoutMs to take the
// line; only a logger that is gone or stays busy loses it, and once one
// line has waited that long the next ones are not waited for until the
// logger takes one again.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "service_event_record.h"

class SysLogEvent_C {
 public:
  // A new Unix system-log channel; the caller deletes it.
  static SysLogEvent_C* Alloc();
  virtual ~SysLogEvent_C() = default;
  // Logs the text at priority error. The event is not used.
  virtual void sysLogHandler(std::string text, const EVMSG* event) = 0;

  // The system error of the last line that was not sent (0: sent).
  int LastError() const { return m_lastError; }

 protected:
  SysLogEvent_C() = default;
  int m_lastError = 0;
};

class UnixSysLog_C : public SysLogEvent_C {
 public:
  void sysLogHandler(std::string text, const EVMSG* event) override;

  // "<11>Jan  6 14:05:09 notificationd[PID]: text", the time in local time.
  static std::string Datagram(const std::string& text, std::time_t when, int pid);
};

constexpr char kSysLogIdentity[] = "notificationd";
constexpr char kSysLogSocket[] = "/dev/log";
// The longest a line waits for the logger to take it (ms).
constexpr int64_t kSysLogSendTimeoutMs = 2000;
