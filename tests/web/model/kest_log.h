// The web application's debug log (kest.log) written below a test's private
// root, with the message types that the tests read enabled, for tests that
// check what the connection and the handler log.
#pragma once

#include <filesystem>
#include <string>

#include "install-base.h"
#include "kest-debug.h"
#include "private_root.h"

namespace testsupport {

class KestLog {
 public:
  explicit KestLog(const PrivateRoot& root) : root_(root) {
    InstallBase_C::installRoot.clear();
    std::filesystem::create_symlink("/opt/kest/sbin/zelpd", root.path("/usr/sbin/zelpd"));
    makeDirs(root.path("/opt/kest/debug"));
    root.writeFile("/opt/kest/etc/debug.cfg", "25 26");
    odebug.close();
    if (odebug.BaseInit(DebugStream_C::KEST_MODULE)) odebug.open("kest.log", std::ios::out | std::ios::app);
  }
  ~KestLog() {
    odebug.close();
    InstallBase_C::installRoot.clear();
  }
  std::string Text() {
    odebug.flush();
    return root_.readFile("/opt/kest/debug/kest.log");
  }

 private:
  const PrivateRoot& root_;
};

}  // namespace testsupport
