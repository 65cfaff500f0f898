// zelpd: the remote-management daemon between torvn and its TCP clients.
//
//   zelpd [-a address] [-p port] [-u userfile]
//       serves in the foreground on address (127.0.0.1) and port (0 and the
//       default: 3513) until SIGTERM or SIGINT.
//   zelpd -adduser name full|guest [-u userfile]
//       adds the user or replaces its line; the password is the first line
//       of standard input, so that it never shows in a process list.
// The user file is /etc/zelpd.users unless -u names another.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "system_paths.h"
#include "zelpd_server.h"
#include "zelpd_users.h"

namespace {

// A lock-free atomic, so that the handler may set it and the server read it.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set in a signal handler");

void onStop(int) { gStop = true; }

void usage() {
  std::fprintf(stderr,
               "Usage: zelpd [-a address] [-p port] [-u userfile]\n"
               "       zelpd -adduser name full|guest [-u userfile]   (password on standard input)\n"
               "The daemon listens on 127.0.0.1, port 3513 when none or 0 is given.\n");
}

bool parsePort(const char* text, uint16_t* port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

int addUser(const std::string& file, const std::string& name, const std::string& accessText) {
  zelpd::Access access;
  if (accessText == "full") access = zelpd::Access::Full;
  else if (accessText == "guest") access = zelpd::Access::Guest;
  else return usage(), 2;
  std::string password;
  if (!std::getline(std::cin, password)) {
    std::fprintf(stderr, "zelpd: no password on standard input\n");
    return 1;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string reason;
  bool ok = zelpd::AddUser(file, name, password, access, reason);
  std::fill(password.begin(), password.end(), '\0');
  if (!ok) {
    std::fprintf(stderr, "zelpd: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zelpd::ServerOptions options;
  std::string usersFile = syspath::resolve(zelpd::kUsersFile);
  std::string addName, addAccess;
  bool adding = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "-a" && hasValue) {
      options.address = argv[++i];
    } else if (a == "-p" && hasValue) {
      if (!parsePort(argv[++i], &options.port)) return usage(), 2;
    } else if (a == "-u" && hasValue) {
      usersFile = argv[++i];
    } else if (a == "-adduser" && i + 2 < argc) {
      adding = true;
      addName = argv[++i];
      addAccess = argv[++i];
    } else {
      usage();
      return a == "-?" || a == "-help" ? 0 : 2;
    }
  }
  if (adding) return addUser(usersFile, addName, addAccess);

  options.usersFile = usersFile;
  struct sigaction sa{};
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int status = zelpd::RunServer(options, &gStop);
  if (status != 0) std::fprintf(stderr, "zelpd: cannot listen on %s\n", options.address.c_str());
  return status;
}
