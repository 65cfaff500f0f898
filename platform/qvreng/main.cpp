// qvreng: the engine program of the engine-process family, serving its
// controllers from the "engine" object of the scenario that
// TORVANE_SCENARIO names. It makes its queue and lock file, goes to the
// background (unless -f) and answers control and command messages until
// SIGTERM or SIGINT. Its control channel (torvane-simctl -e ...) changes the
// model while it runs.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "control_channel.h"
#include "engine_model.h"
#include "engine_server.h"
#include "qvr_protocol.h"

namespace {

constexpr const char kScenarioVariable[] = "TORVANE_SCENARIO";

volatile std::sig_atomic_t stopRequested = 0;

void onStop(int) { stopRequested = 1; }

enum ExitCode { kExitOk = 0, kExitRunning = 1, kExitScenario = 2, kExitSetUp = 3 };

bool loadScenario(qvreng::Engine& engine, std::string& error) {
  const char* path = std::getenv(kScenarioVariable);
  sim::Node root;
  if (path != nullptr && *path != '\0') {
    std::ifstream in(path);
    if (!in) {
      error = std::string("cannot read scenario ") + path;
      return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!sim::parseScenario(text.str(), root, error)) return false;
  }
  return engine.load(root, error);
}

// Tries at making the queue while something else holds the key.
constexpr int kQueueAttempts = 4;

// The key is the engine's: with the engine's lock taken, a queue under it
// was left by an engine that died, or was made first by another user to
// catch the service's messages or to keep the engine from starting.
// Either goes (when the engine may remove it) and the engine makes its own.
int createQueue() {
  key_t key = QvrEngineQueueKey();
  for (int attempt = 0; attempt < kQueueAttempts; ++attempt) {
    int queue = ::msgget(key, IPC_CREAT | IPC_EXCL | kQvrIpcMode);
    if (queue >= 0 || errno != EEXIST) return queue;
    msqid_ds info {};
    int other = ::msgget(key, 0);
    if (other >= 0 && ::msgctl(other, IPC_STAT, &info) == 0 && ::msgctl(other, IPC_RMID, nullptr) != 0) return -1;
    if (other >= 0 && !QvrTrustedQueue(info.msg_perm)) {
      std::fprintf(stderr, "qvreng: removed a queue under the engine's key that user %u made\n",
                   static_cast<unsigned>(info.msg_perm.cuid));
    }
  }
  errno = EEXIST;
  return -1;
}

void toBackground() {
  pid_t child = ::fork();
  if (child < 0) return;
  if (child > 0) ::_exit(kExitOk);
  ::setsid();
  QvrWriteLock(kQvrEngineName, ::getpid());
  int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);
  }
}

void installSignals() {
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no restart: the blocking receive must end
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  bool foreground = argc > 1 && std::strcmp(argv[1], "-f") == 0;
  if (argc > 2 || (argc == 2 && !foreground)) {
    std::fprintf(stderr, "usage: qvreng [-f]   (-f stays in the foreground)\n");
    return kExitSetUp;
  }
  qvreng::Engine engine;
  std::string error;
  if (!loadScenario(engine, error)) {
    std::fprintf(stderr, "qvreng: %s\n", error.c_str());
    return kExitScenario;
  }
  int lock = QvrTakeLock(kQvrEngineName);
  if (lock != 0) {
    std::fprintf(stderr, lock == 1 ? "qvreng: an engine already runs\n" : "qvreng: cannot take the lock file\n");
    return lock == 1 ? kExitRunning : kExitSetUp;
  }
  int queue = createQueue();
  if (queue < 0) {
    std::fprintf(stderr, "qvreng: cannot create the engine queue: %s\n", std::strerror(errno));
    QvrRemoveLock(kQvrEngineName);
    return kExitSetUp;
  }
  installSignals();
  if (!foreground) toBackground();
  sim::ControlChannel channel(sim::kEngineControlPath, [&engine](const std::string& line, std::string& reply) {
    return engine.control(line, reply);
  });
  // The channel's thread is made with the stop signals blocked, so that
  // they always reach the main thread and cut its blocking receive short.
  sigset_t stops, previous;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
  if (!channel.start(error)) std::fprintf(stderr, "qvreng: no control channel: %s\n", error.c_str());
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  qvreng::serveQueue(engine, queue, stopRequested);
  ::msgctl(queue, IPC_RMID, nullptr);
  if (QvrLockHolderAlive(kQvrEngineName) != 0) QvrRemoveLock(kQvrEngineName);
  return kExitOk;
}
