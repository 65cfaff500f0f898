// The installation a host that loads libkest finds below a test's private
// root: the built web root's images, styles, scripts and texts, and a tmp/.
#pragma once

#include <filesystem>
#include <string>

#include "private_root.h"

namespace pagestest {

constexpr const char kKestInstall[] = "/opt/velmora/kest";

// Fills the installation from the built web root; returns its folder.
inline std::string InstallWebRoot(const testsupport::PrivateRoot& root) {
  const std::string install = root.path(kKestInstall);
  testsupport::makeDirs(install + "/tmp");
  for (const char* folder : {"images", "styles", "js", "etc", "help"}) {
    std::filesystem::copy(std::string(KEST_WEB_ROOT) + "/" + folder, install + "/" + folder,
                          std::filesystem::copy_options::recursive);
  }
  return install;
}

}  // namespace pagestest
