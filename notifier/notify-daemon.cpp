#include "notify-daemon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "clock.h"
#include "notifier-log.h"
#include "service_calls.h"
#include "zelp_socket.h"

char currentWorkingDirectory[256] = {};

namespace {
constexpr int64_t kPassMs = 1000;  // one pass of the service loop: the keep-alive
// Events are handed to the notifier this often within a pass: a burst must
// not outgrow the connection's queue before it is looked at.
constexpr int64_t kEventSliceMs = 100;
// Files the detached daemon creates are its own alone.
constexpr mode_t kDaemonMask = 077;
}  // namespace

NotifyDaemon_C::NotifyDaemon_C(const std::string& dataDir) : NotificationBase_C(dataDir.c_str()) {
  DebugMsg(kNotifyLogProgress, "In NotifyDaemon_C constructor.", nullptr);
}

NotifyDaemon_C::~NotifyDaemon_C() { m_run = 0; }

void NotifyDaemon_C::sig_handler(int signal) {
  if (signal != SIGHUP && signal != SIGTERM) return;
  if (NotifyDaemon_C* self = static_cast<NotifyDaemon_C*>(m_pThis)) self->m_run = 0;
}

int NotifyDaemon_C::daemonInit(const char* path) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid > 0) std::_Exit(0);
  if (setsid() < 0) return -1;
  const int changed = chdir(path);
  umask(kDaemonMask);
  return changed;
}

bool NotifyDaemon_C::connectZELPD() {
  if (!ConnectToServer()) return false;
  DebugMsg(kNotifyLogRegistration, "ConnectToServer: Registering with Torvn", nullptr);
  if (tvmRegisterEvent(m_pSocket, kZelpIoService, nullptr, &NotificationBase_C::EventCallback) != 0) {
    DebugMsg(kNotifyLogError, "ConnectToServer: Unable to register for events", nullptr);
    return false;
  }
  // From here on every event of torvn reaches the notifier; one raised
  // before this line does not.
  DebugMsg(kNotifyLogRegistration, "ConnectToServer: Registered with Torvn", nullptr);
  return true;
}

void NotifyDaemon_C::logDroppedEvents() {
  const uint64_t dropped = m_pSocket->DroppedEvents();
  if (dropped == m_droppedSeen) return;
  const std::string line = "run: " + std::to_string(dropped - m_droppedSeen) +
                           " events were dropped before they could be processed (" + std::to_string(dropped) +
                           " so far)";
  m_droppedSeen = dropped;
  DebugMsg(kNotifyLogError, "%s", line.c_str());
}

void NotifyDaemon_C::run() {
  int64_t nextKeepAlive = clk::monotonicMilliseconds();
  while (m_run != 0) {
    m_pSocket->Check();
    logDroppedEvents();
    if (clk::monotonicMilliseconds() >= nextKeepAlive) {
      // A daemon that went away sends no more events: the loop ends rather
      // than serve a dead connection.
      if (!m_pSocket->NOP() && !m_pSocket->IsConnected()) {
        DebugMsg(kNotifyLogError, "run: The connection to zelpd is lost.", nullptr);
        KEST_THROW(SocketException_C, "the connection to zelpd is lost");
      }
      nextKeepAlive = clk::monotonicMilliseconds() + kPassMs;
    }
    // A stop signal cuts the pause short.
    clk::sleepMillisecondsUntilSignal(kEventSliceMs);
  }
}
