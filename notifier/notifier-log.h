// Message types of the notifier's debug log ("notify.log").
#pragma once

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
