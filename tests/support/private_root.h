// A private root directory for one test: created empty with the usual system
// folders below it, named in TORVANE_ROOT for the life of the object, and
// removed with everything in it afterwards.
#pragma once

#include <string>

namespace testsupport {

class PrivateRoot {
 public:
  PrivateRoot();
  ~PrivateRoot();
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // dir() + systemPath, e.g. path("/etc/TORVN.SHM").
  std::string path(const std::string& systemPath) const { return dir_ + systemPath; }

  // Writes a whole file below the root (folders are created).
  void writeFile(const std::string& systemPath, const std::string& content) const;
  // Reads a whole file below the root; "" when it is missing.
  std::string readFile(const std::string& systemPath) const;
  bool exists(const std::string& systemPath) const;

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Creates every missing folder of a path (like mkdir -p).
void makeDirs(const std::string& dir);

}  // namespace testsupport
