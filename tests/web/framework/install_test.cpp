/*
 * Checks that Install_C derives the installation's directories from a symbolic link, inside a
 * private root. Each case puts its link, if it has one, in place first and then calls Init, which
 * stores the result in static members, so every case has to call Init again before reading them.
 * The second test runs the stored search command through the shell and compares its output with
 * the root that Init found.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "install-base.h"
#include "install.h"
#include "private_root.h"

namespace {

TEST(InstallPaths, TableFollowsTheDaemonLinkOrTheDefault) {
  struct Case {
    const char* what;
    const char* target;  // nullptr: no link
    std::string root;    // below the private root
  };
  // The last two parts of the target are dropped, so /usr/local/kvm/sbin/zelpd gives
  // /usr/local/kvm/.
  const Case cases[] = {
      {"link", "/usr/local/kvm/sbin/zelpd", "/usr/local/kvm/"},
      {"no link", nullptr, "/opt/velmora/kest/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::PrivateRoot root;
    if (c.target != nullptr) std::filesystem::create_symlink(c.target, root.path(kInstallLinkPath));
    Install_C::Init();
    std::string base = root.dir() + c.root;
    EXPECT_EQ(Install_C::RootDir(), base);
    EXPECT_EQ(Install_C::ConfigDir(), base + "etc/");
    EXPECT_EQ(Install_C::TempDir(), base + "tmp/");
    // Still 6 in the second case: Init replaces the table and does not append to it.
    ASSERT_EQ(Install_C::string_A.NumEntries(), 6);
    const char* subs[] = {"", "etc/", "lib/", "bin/", "tmp/", "sbin/"};
    for (long i = 0; i < 6; ++i) EXPECT_EQ(Install_C::string_A[i], base + subs[i]);
  }
}

// The root Init finds is the text the search command prints for the same
// link (the command pointed at the link below the private root).
TEST(InstallPaths, InitFindsWhatTheSearchCommandPrints) {
  for (const char* target : {"/usr/local/kvm/sbin/zelpd", "/opt/a b/sbin/zelpd"}) {
    SCOPED_TRACE(target);
    testsupport::PrivateRoot root;
    std::filesystem::create_symlink(target, root.path(kInstallLinkPath));
    std::string command = Install_C::appSearchStr_P;
    const std::string link = kInstallLinkPath;
    command.replace(command.find(link), link.size(), "'" + root.path(kInstallLinkPath) + "'");
    std::string printed;
    if (FILE* out = popen(command.c_str(), "r")) {
      char line[512] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) printed = line;
      pclose(out);
    }
    Install_C::Init();
    // fgets keeps a line end, so the equality also requires that the command prints none.
    EXPECT_EQ(Install_C::RootDir(), root.dir() + printed + "/");
  }
}

}  // namespace
