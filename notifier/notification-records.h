// The recipients and message data of one event as the event processor reads
// them from the configuration tree and hands them to the channels. Plain
// records, copied by value; they never leave the process.
#pragma once

#include <string>
#include <vector>

#include "language.h"

class PopUpEvent_C;

// Severity flags are indexed by severity number: 1 critical, 2 warning, 3
// informational; 0, 4 and 5 can be set, but no event has them.
constexpr int kSeverityFlagCount = 6;

struct EMAIL_USER_INFO {
  Language_C language;
  std::string address;
  int severities[kSeverityFlagCount] = {};
};

struct EMAIL_INFO {
  std::string serverName;
  int port = 25;
  std::string senderText;     // the From header
  std::string recipientText;  // the display name of the To header
  std::string subject;
  std::string bounceAddress;  // MAIL FROM
  std::vector<EMAIL_USER_INFO> recipients;
};

struct SYSLOG_USER_INFO {
  Language_C language;
  std::string unused;
  std::string address;
  int severities[kSeverityFlagCount] = {};
};

struct POPUP_INFO {
  Language_C language;
  std::string unused;
  std::string address;
  std::string title;
  std::string audibleAlarm;  // "enable" sounds
  int severities[kSeverityFlagCount] = {};
};

struct POPUP_DATA {
  std::string title;
  std::string audibleAlarm;
  std::string text;
  int severity = 0;
  PopUpEvent_C* owner = nullptr;  // not owned
};

struct NOTIFICATION_INFO {
  std::string serverName;
  EMAIL_INFO email;
  std::vector<SYSLOG_USER_INFO> sysLogUsers;
  std::vector<POPUP_INFO> popUpUsers;
};
