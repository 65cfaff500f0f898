/*
 * Checks how the installation root is derived from a symbolic link and how the data file paths
 * follow from it. Tests plant or remove the link at kInstallLinkPath below a private root, then
 * let InstallBase_C::Alloc() or DataFiles_C run the discovery. A root once found stays in the
 * static InstallBase_C::installRoot, so a test that needs a fresh discovery has to clear it first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "install-base.h"
#include "private_root.h"

namespace {

class Installation : public testing::Test {
 protected:
  // The static outlives the fixture: without clearing, a test would get the root found below
  // another test's private root.
  void SetUp() override { InstallBase_C::installRoot.clear(); }
  void TearDown() override { InstallBase_C::installRoot.clear(); }

  void linkTo(const std::string& target) {
    // create_symlink fails on an existing path, while removing a missing one is harmless. The
    // target is stored as given and need not exist.
    std::filesystem::remove(root_.path(kInstallLinkPath));
    std::filesystem::create_symlink(target, root_.path(kInstallLinkPath));
  }
  // Leaves installRoot as it is, so a second call shows whether the first result is kept.
  std::string discovered() {
    std::unique_ptr<InstallBase_C> install(InstallBase_C::Alloc());
    EXPECT_NE(install, nullptr);
    EXPECT_EQ(*install, InstallBase_C::installRoot);
    return InstallBase_C::installRoot;
  }

  testsupport::PrivateRoot root_;
};

TEST_F(Installation, RootIsTheLinkTargetUpToItsSbinDirectory) {
  struct Case {
    const char* what;
    std::string target;  // "" leaves the link out
    std::string expected;
  };
  // The root ends just before the whole component "sbin": "/opt/sbinary/sbin/zelpd" gives
  // "/opt/sbinary/", not "/opt/". The private root is put in front once, even if the target
  // already has it; without "sbin" just the file name goes.
  const Case cases[] = {
      {"absolute link", "/opt/raid/sbin/zelpd", root_.dir() + "/opt/raid/"},
      {"deeper root", "/usr/local/kvm/sbin/zelpd", root_.dir() + "/usr/local/kvm/"},
      {"no link", "", root_.dir() + "/"},
      {"relative link", "../../opt/rel/sbin/zelpd", root_.dir() + "/opt/rel/"},
      {"directory named like sbin", "/opt/sbinary/sbin/zelpd", root_.dir() + "/opt/sbinary/"},
      {"link already below the private root", root_.dir() + "/opt/in/sbin/zelpd", root_.dir() + "/opt/in/"},
      {"target without sbin", "/opt/flat/zelpd", root_.dir() + "/opt/flat/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallBase_C::installRoot.clear();
    std::filesystem::remove(root_.path(kInstallLinkPath));
    if (!c.target.empty()) linkTo(c.target);
    EXPECT_EQ(discovered(), c.expected);
  }
}

TEST_F(Installation, DataFilesLieInTheConfigurationDirectory) {
  linkTo("/opt/raid/sbin/zelpd");
  // The folder passed in is only a fallback, unused here because discovery succeeds.
  DataFiles_C files("./");
  EXPECT_EQ(files.DataDir(), root_.dir() + "/opt/raid/etc/");
  EXPECT_EQ(files.GetConfigFileName(), root_.dir() + "/opt/raid/etc/teller.conf");
  EXPECT_EQ(files.GetEventDBName(), root_.dir() + "/opt/raid/etc/torvnDB");
  EXPECT_EQ(files.GetConfigDBName(), root_.dir() + "/opt/raid/etc/setupDB");

  InstallBase_C::installRoot.clear();
  std::filesystem::remove(root_.path(kInstallLinkPath));
  EXPECT_EQ(DataFiles_C(nullptr).DataDir(), root_.dir() + "/etc/");  // a missing link gives the root "/"
}

TEST_F(Installation, DiscoveryRunsOnceAfterItSucceeds) {
  linkTo("/opt/first/sbin/zelpd");
  EXPECT_EQ(discovered(), root_.dir() + "/opt/first/");
  linkTo("/opt/second/sbin/zelpd");
  EXPECT_EQ(discovered(), root_.dir() + "/opt/first/");
  EXPECT_EQ(InstallBase_C::configDir, "etc/");
  EXPECT_EQ(InstallBase_C::libraryDir, "lib/");
  EXPECT_EQ(InstallBase_C::binaryDir, "bin/");
  EXPECT_EQ(InstallBase_C::systemBinaryDir, "sbin/");
}

TEST_F(Installation, LinkThatCannotBeExaminedFallsBackAndIsTriedAgain) {
  // /usr/sbin made a link to itself: looking below it loops.
  std::filesystem::remove_all(root_.path("/usr/sbin"));
  // Unlike a missing link, this error leaves the root empty, so DataFiles_C uses its argument, or
  // "./" for null.
  std::filesystem::create_symlink(root_.path("/usr/sbin"), root_.path("/usr/sbin"));
  std::unique_ptr<InstallBase_C> install(InstallBase_C::Alloc());
  ASSERT_NE(install, nullptr);
  EXPECT_TRUE(install->empty());
  EXPECT_TRUE(InstallBase_C::installRoot.empty());
  EXPECT_EQ(DataFiles_C("/var/teller/").GetConfigFileName(), "/var/teller/teller.conf");
  EXPECT_EQ(DataFiles_C(nullptr).GetConfigFileName(), "./teller.conf");

  std::filesystem::remove(root_.path("/usr/sbin"));
  std::filesystem::create_directories(root_.path("/usr/sbin"));
  linkTo("/opt/later/sbin/zelpd");
  // Nothing is cleared before this: a failed discovery is not remembered.
  EXPECT_EQ(DataFiles_C(nullptr).DataDir(), root_.dir() + "/opt/later/etc/");
}

}  // namespace
