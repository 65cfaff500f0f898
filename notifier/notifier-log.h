// Message types of the notifier's debug log ("notify.log").
#pragma once

#include <cstddef>
#include <string>

enum NotifyLogType : unsigned long {
  kNotifyLogSeparator = 0,
  kNotifyLogProgress = 1,
  kNotifyLogTearDown = 2,
  kNotifyLogEvent = 3,
  kNotifyLogRegistration = 4,
  kNotifyLogEntering = 5,  // entering and leaving lines
  kNotifyLogError = 6,
  kNotifyLogWarning = 7,
  kNotifyLogSetup = 8,
};

// Outside text (a peer's reply, a configured address) as it may stand in one
// log line: control bytes become '?', and a long text is cut.
inline std::string LogSafeText(const std::string& text, size_t most = 200) {
  std::string out = text.substr(0, most);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  if (text.size() > most) out += "...";
  return out;
}
