#include "install.h"

#include <string>

#include "install-base.h"

__attribute__((init_priority(101))) IndexedStringArray_C Install_C::string_A(512, 512, 1);

namespace {

// Directories below the root, in the order of INSTALL_DIR after the root.
constexpr const char* kSubdirectories[] = {"etc/", "lib/", "bin/", "tmp/", "sbin/"};
static_assert(sizeof kSubdirectories / sizeof kSubdirectories[0] == Install_C::SBIN_DIR, "one per entry after root");

}  // namespace

void Install_C::Init() {
  string_A.RemoveAll();
  std::string systemRoot;
  if (!FindInstallRootFromLink(systemRoot) || systemRoot.empty()) systemRoot = appDefaultDir_P;
  std::string root = UsableInstallRoot(systemRoot);
  string_A.InsertBack(root.c_str());
  for (const char* sub : kSubdirectories) string_A.InsertBack((root + sub).c_str());
}
