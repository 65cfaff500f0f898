// A private root laid out as the notifier's installation: the data folder
// (etc/) with "setupDB", a stand-in "torvnDB" and "debug.cfg", and the
// debug/ folder for "notify.log".
#pragma once

#include <fstream>
#include <string>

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

}  // namespace notifiertest
