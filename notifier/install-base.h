// The installation root and its subdirectories, found once per process from
// the link through which the remote-management daemon is installed in
// /usr/sbin, and the notifier's data files below it.
#pragma once

#include <string>

class InstallBase_C : public std::string {
 public:
  // A new installation object holding the root (nullptr when it cannot be
  // made); the statics are filled as a side effect. The caller deletes it.
  static InstallBase_C* Alloc();
  virtual ~InstallBase_C() = default;

  // The installation root with a trailing '/', placed below the private root
  // when one is set; empty until a discovery has succeeded.
  static std::string installRoot;
  static std::string configDir;        // "etc/"
  static std::string libraryDir;       // "lib/"
  static std::string binaryDir;        // "bin/"
  static std::string systemBinaryDir;  // "sbin/"

 protected:
  InstallBase_C() = default;
};

class UnixInstall_C : public InstallBase_C {
 public:
  // Discovers the root unless an earlier object already did.
  UnixInstall_C();
  ~UnixInstall_C() override = default;
};

// The system path of the daemon's link.
constexpr const char kInstallLinkPath[] = "/usr/sbin/zelpd";

// Reads the daemon's link. False when it cannot be examined; otherwise
// systemRoot is the root as a system path without its trailing '/', or ""
// when there is no link: a link to /opt/x/sbin/zelpd gives /opt/x.
bool FindInstallRootFromLink(std::string& systemRoot);

// A root found from the link, with a trailing '/', as the path to use: below
// the private root when one is set, unless the link already points there.
std::string UsableInstallRoot(const std::string& systemRoot);

// The names of the notifier's three data files.
class DataFiles_C {
 public:
  // fallbackDir is used when no installation root is known (nullptr: "./").
  explicit DataFiles_C(const char* fallbackDir);

  const std::string& GetConfigFileName() const { return configFile_; }
  const std::string& GetEventDBName() const { return eventDB_; }
  const std::string& GetConfigDBName() const { return setupDB_; }
  const std::string& DataDir() const { return dataDir_; }

 private:
  std::string dataDir_;
  std::string configFile_;
  std::string eventDB_;
  std::string setupDB_;
};
