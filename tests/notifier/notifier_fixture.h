// A private root laid out as the notifier's installation: the data folder
// (etc/) with "setupDB", a stand-in "torvnDB" and "debug.cfg", and the
// debug/ folder for "notify.log".
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "configuration.h"

#include "install-base.h"
#include "private_root.h"

namespace notifiertest {

inline void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

class NotifierRoot {
 public:
  // setupDB and torvnDB are left out when asked.
  explicit NotifierRoot(bool setupDB = true, bool eventDB = true) {
    InstallBase_C::installRoot.clear();
    testsupport::makeDirs(root.path("/debug"));
    if (setupDB) copyFile(TELLERD_SETUP_DB, DataDir() + "setupDB");
    if (eventDB) copyFile(TELLERD_EVENT_DB, DataDir() + "torvnDB");
    root.writeFile("/etc/debug.cfg", "0 1 2 3 4 5 6 7 8");
  }
  ~NotifierRoot() { InstallBase_C::installRoot.clear(); }

  std::string DataDir() const { return root.dir() + "/etc/"; }
  std::string ConfigFile() const { return DataDir() + "teller.conf"; }
  std::string Log() const { return root.readFile("/debug/notify.log"); }
  // How often a notifier of this root has registered for torvn's events:
  // only events raised after that reach it ("Connection achieved!" comes
  // one round trip to zelpd earlier).
  size_t Registrations() const {
    const std::string log = Log();
    const std::string line = "ConnectToServer: Registered with Torvn";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  testsupport::PrivateRoot root;
};

// A loopback port of the test's own on which nothing listens: bound, so that
// no other program takes it, and refusing every connection. Published as
// zelpd's port below the root, it is where a notifier looks for a daemon
// that is not there.
class RefusingPort {
 public:
  explicit RefusingPort(const testsupport::PrivateRoot& root) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
    root.writeFile("/var/run/zelpd.port", std::to_string(port_) + "\n");
  }
  ~RefusingPort() { close(fd_); }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// One recipient below notification / "users"; a null field is left out.
struct ConfRecipient {
  const char* address;
  const char* severities;
  const char* type;
  const char* audible = nullptr;
};

// Writes "teller.conf" through the configuration library: a mail server,
// port and bounce address (an empty text leaves the key out) and the
// recipients.
inline void WriteTellerConf(const std::string& path, const std::string& server, const std::string& port,
                            const std::string& sender, const std::vector<ConfRecipient>& recipients) {
  std::remove(path.c_str());
  std::unique_ptr<XMLConfiguration_C> file(XMLConfiguration_C::Alloc(path.c_str()));
  file->SetContentWithKey("localhost", "notification", "");
  Configuration_C* notification = file->GetChildFromKey("localhost", "notification");
  if (!server.empty()) notification->SetContentWithKey("smtp", "server-name", server.c_str());
  if (!port.empty()) notification->SetContentWithKey("smtp", "port-number", port.c_str());
  if (!sender.empty()) notification->SetContentWithKey("sender", sender.c_str());
  for (const ConfRecipient& r : recipients) {
    notification->SetContentWithKey("users", r.address, "");
    if (r.severities != nullptr) notification->SetContentWithKey("users", r.address, "severity-level", r.severities);
    if (r.type != nullptr) notification->SetContentWithKey("users", r.address, "notification-type", r.type);
    if (r.audible != nullptr) notification->SetContentWithKey("users", r.address, "audible-alarm", r.audible);
  }
}

}  // namespace notifiertest
