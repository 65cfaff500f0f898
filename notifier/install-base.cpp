#include "install-base.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "system_paths.h"

// Built before any other static object of the process, so that a debug
// stream constructed at load time finds them ready.
__attribute__((init_priority(101))) std::string InstallBase_C::installRoot;
__attribute__((init_priority(101))) std::string InstallBase_C::configDir = "etc/";
__attribute__((init_priority(101))) std::string InstallBase_C::libraryDir = "lib/";
__attribute__((init_priority(101))) std::string InstallBase_C::binaryDir = "bin/";
__attribute__((init_priority(101))) std::string InstallBase_C::systemBinaryDir = "sbin/";

namespace {

constexpr size_t kMaxRootText = 511;  // longest root text taken from the link

// Discoveries from several threads fill installRoot one at a time.
std::mutex discoveryMutex;

// The link's target up to its first "sbin" directory.
std::string rootOfTarget(std::string target) {
  namespace fs = std::filesystem;
  fs::path path(target);
  if (path.is_relative()) path = fs::path(kInstallLinkPath).parent_path() / path;
  path = path.lexically_normal();
  if (path.filename() == "zelpd") path = path.parent_path();
  fs::path root;
  for (const fs::path& part : path) {
    if (part == "sbin") break;
    root /= part;
  }
  std::string text = root.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") text.clear();
  if (text.size() > kMaxRootText) text.resize(kMaxRootText);
  return text;
}

}  // namespace

bool FindInstallRootFromLink(std::string& systemRoot) {
  systemRoot.clear();
  std::string link = syspath::resolve(kInstallLinkPath);
  char target[4096];
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) {
    // No link (or not a link) is a known answer; anything else is not.
    return errno == ENOENT || errno == EINVAL || errno == ENOTDIR;
  }
  systemRoot = rootOfTarget(std::string(target, static_cast<size_t>(length)));
  return true;
}

std::string UsableInstallRoot(const std::string& systemRoot) {
  std::string root = systemRoot;
  if (root.empty() || root.back() != '/') root += '/';
  std::string privateRoot = syspath::root();
  if (!privateRoot.empty() && root.compare(0, privateRoot.size() + 1, privateRoot + "/") == 0) return root;
  return syspath::resolve(root);
}

InstallBase_C* InstallBase_C::Alloc() { return new (std::nothrow) UnixInstall_C(); }

UnixInstall_C::UnixInstall_C() {
  std::lock_guard<std::mutex> lock(discoveryMutex);
  if (installRoot.empty()) {
    std::string systemRoot;
    if (!FindInstallRootFromLink(systemRoot)) return;  // a later object tries again
    installRoot = UsableInstallRoot(systemRoot);
  }
  append(installRoot);
}

DataFiles_C::DataFiles_C(const char* fallbackDir) {
  std::unique_ptr<InstallBase_C> install(InstallBase_C::Alloc());
  if (install != nullptr && !InstallBase_C::installRoot.empty()) {
    dataDir_ = InstallBase_C::installRoot + InstallBase_C::configDir;
  } else {
    dataDir_ = fallbackDir != nullptr ? fallbackDir : "./";
  }
  configFile_ = dataDir_ + "teller.conf";
  eventDB_ = dataDir_ + "torvnDB";
  setupDB_ = dataDir_ + "setupDB";
}
