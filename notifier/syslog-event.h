// The system-log channel: the event text goes to the system logger as the C
// library's syslog would send it, under the identity "notificationd" with
// the process id, user facility, priority error, whatever the event's
// severity.
//
// The datagram goes to the logger's socket "/dev/log" as the system-path
// module resolves it, so that a private root has a logger of its own. It is
// sent without waiting: a logger that does not take it loses the line.
#pragma once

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
