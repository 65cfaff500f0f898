// tellerd: the event notifier.
//   tellerd            runs as a daemon
//   tellerd -run       runs in the foreground (so does any other argument)
//   tellerd -c | -C    the interactive set-up of "teller.conf"
//   tellerd -? | -help the usage
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "configuration.h"
#include "notify-daemon.h"

namespace {

constexpr int kSetupOrUsageExit = 1;
constexpr int kNoConnectionExit = 255;
// Tests shorten the SMTP budget of one mail (ms) so that a slow mail server
// shows its effect within seconds.
constexpr char kSmtpBudgetVariable[] = "TORVANE_SMTP_BUDGET_MS";

void usage() {
  std::fputs("Usage: ./tellerd [-c|-run|-?|-help]\n", stderr);
  std::fputs("   -c    -- setup config file. Must shutdown zelpd.\n", stderr);
  std::fputs("   -run  -- run the notifier as an executable - not as a daemon.\n", stderr);
  std::fputs("   -? or -help -- to display this help options list.\n\n", stderr);
}

void installHandlers() {
  struct sigaction sa{};
  sa.sa_handler = NotifyDaemon_C::sig_handler;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A peer that went away must not end the notifier.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  if (getcwd(currentWorkingDirectory, sizeof currentWorkingDirectory) == nullptr) currentWorkingDirectory[0] = '\0';
  // The fallback data directory is the start folder itself, so that it
  // still names it after the daemon has changed to "/".
  const std::string dataDir = currentWorkingDirectory[0] != '\0' ? std::string(currentWorkingDirectory) + "/" : "./";
  std::unique_ptr<NotifyDaemon_C> daemon;
  try {
    daemon = std::make_unique<NotifyDaemon_C>(dataDir);
  } catch (NotificationBase_Errors e) {
    std::fprintf(stderr, "tellerd: the notifier cannot be started (error %d)\n", static_cast<int>(e));
    if (!NotificationBase_C::FailureText().empty()) {
      std::fprintf(stderr, "tellerd: %s\n", NotificationBase_C::FailureText().c_str());
    }
    return static_cast<int>(e);
  } catch (const XML_Exceptions_C& e) {
    std::fprintf(stderr, "tellerd: %s\n", NotificationBase_C::FailureText().empty()
                                              ? e.Reason_P()
                                              : NotificationBase_C::FailureText().c_str());
    return kNotifyAllocationOrConnection;
  }
  installHandlers();
  if (const char* budget = std::getenv(kSmtpBudgetVariable)) daemon->Mail().SetBudget(std::atol(budget));
  if (argc < 2) {
    daemon->daemonInit("/");
  } else {
    const char* a = argv[1];
    if (std::strcmp(a, "-c") == 0 || std::strcmp(a, "-C") == 0) {
      daemon->Setup();
      return kSetupOrUsageExit;
    }
    if (std::strcmp(a, "-?") == 0 || std::strcmp(a, "-help") == 0) {
      usage();
      return kSetupOrUsageExit;
    }
  }
  // Anything that ends the service loop early (zelpd gone among others) is a
  // failure, not a normal stop.
  int status = 0;
  try {
    if (!daemon->connectZELPD()) return kNoConnectionExit;
    daemon->run();
  } catch (const BaseException_C& e) {
    std::fputs("tellerd: main() - Unknown Exception Caught!\n", stderr);
    std::fprintf(stderr, "tellerd: %s\n", e.Reason_P());
    status = kNoConnectionExit;
  } catch (...) {
    std::fputs("tellerd: main() - Unknown Exception Caught!\n", stderr);
    status = kNoConnectionExit;
  }
  daemon.reset();
  return status;
}
