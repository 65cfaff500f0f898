/*
 * Gives a test its own directory tree and points the root variable of the environment at it, so
 * that programs started meanwhile inherit it. The destructor puts the earlier value back and
 * deletes the tree. Nested roots must therefore go in reverse order of creation.
 */
#include "private_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "system_paths.h"

namespace testsupport {

void makeDirs(const std::string& dir) {
  // The error_code form does not throw; a folder that can't be made shows up later, when something
  // in it is opened.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

PrivateRoot::PrivateRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/torvane-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  for (const char* sub : {"/etc", "/tmp", "/dev", "/proc/scsi", "/usr/sbin", "/var/log"}) makeDirs(dir_ + sub);
  // An unset variable is told apart from an empty one, so that the destructor can unset it again.
  const char* prev = std::getenv(syspath::kRootVariable);
  if (prev != nullptr) {
    hadPrevious_ = true;
    previous_ = prev;
  }
  setenv(syspath::kRootVariable, dir_.c_str(), 1);
}

PrivateRoot::~PrivateRoot() {
  if (hadPrevious_) {
    setenv(syspath::kRootVariable, previous_.c_str(), 1);
  } else {
    unsetenv(syspath::kRootVariable);
  }
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PrivateRoot::writeFile(const std::string& systemPath, const std::string& content) const {
  std::string full = path(systemPath);
  makeDirs(std::filesystem::path(full).parent_path().string());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string PrivateRoot::readFile(const std::string& systemPath) const {
  std::ifstream in(path(systemPath), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PrivateRoot::exists(const std::string& systemPath) const {
  struct stat st{};
  return ::stat(path(systemPath).c_str(), &st) == 0;
}

}  // namespace testsupport
