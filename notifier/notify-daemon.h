// NotifyDaemon_C: the notifier as a program: the command line, detaching,
// the connection to zelpd and the once-a-second service loop.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "notification-base.h"

// The folder the program was started from, for the pop-up pipe's name.
extern char currentWorkingDirectory[256];

class NotifyDaemon_C : public NotificationBase_C {
 public:
  explicit NotifyDaemon_C(const std::string& dataDir);
  ~NotifyDaemon_C() override;

  // SIGTERM and SIGHUP end the service loop; other signals are ignored.
  static void sig_handler(int signal);
  // Detaches from the terminal: the parent ends with 0, the child changes
  // to path. 0, or -1 when the fork or the new session fails.
  int daemonInit(const char* path);
  // Connects to zelpd and registers for events.
  bool connectZELPD();
  // Services the connection until a signal ends it: the events are handed
  // over every tenth of a second, the keep-alive goes once a second. Throws
  // SocketException_C when the connection to zelpd is lost.
  void run();

  bool Running() const { return m_run != 0; }

 private:
  // Logs the events the connection dropped since the last look.
  void logDroppedEvents();

  volatile sig_atomic_t m_run = 1;
  uint64_t m_droppedSeen = 0;
};
