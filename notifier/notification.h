// Notification_C: turns one service event into notifications for the
// recipients of the configuration tree. Here it takes the event and counts
// it; the channels that deliver it come on top of this.
#pragma once

#include <atomic>

#include "service_event_record.h"

class Configuration_C;
class DebugStream_C;
class EventMessage_C;
class LanguageDB_C;

class Notification_C {
 public:
  Notification_C(EventMessage_C& texts, Configuration_C* root, DebugStream_C& log, LanguageDB_C& setupDB);

  // Handles one event (the caller's own copy).
  void send(EVMSG& event);
  unsigned long SendCount() const { return sends_; }

 private:
  EventMessage_C& texts_;
  Configuration_C* root_;
  DebugStream_C& log_;
  LanguageDB_C& setupDB_;
  std::atomic<unsigned long> sends_{0};
};
