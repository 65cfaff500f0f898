// A private root laid out as the notifier's installation: the data folder
// (etc/) with "setupDB", a stand-in "torvnDB" and "debug.cfg", and the
// debug/ folder for "notify.log".
#pragma once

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

  testsupport::PrivateRoot root;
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
