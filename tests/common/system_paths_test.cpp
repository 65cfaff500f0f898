#include "system_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "private_root.h"

namespace {

TEST(SystemPaths, ResolvesBelowThePrivateRootOrToTheRealPath) {
  struct Case {
    const char* root;  // nullptr: variable unset
    const char* in;
    const char* out;
  } cases[] = {
      {nullptr, "/etc/TORVN.SHM", "/etc/TORVN.SHM"},
      {"/r", "/etc/TORVN.SHM", "/r/etc/TORVN.SHM"},
      {"/r/", "/tmp/dbg.api", "/r/tmp/dbg.api"},
      {"/", "/dev/x", "/dev/x"},
      {"", "/dev/x", "/dev/x"},
      {"/r", "relative/file", "relative/file"},
  };
  for (const Case& c : cases) {
    if (c.root == nullptr) {
      unsetenv(syspath::kRootVariable);
    } else {
      setenv(syspath::kRootVariable, c.root, 1);
    }
    EXPECT_EQ(syspath::resolve(c.in), c.out) << (c.root ? c.root : "(unset)") << " " << c.in;
  }
  unsetenv(syspath::kRootVariable);
}

TEST(SystemPaths, PrivateRootIsCreatedNamedAndRemoved) {
  std::string dir;
  {
    testsupport::PrivateRoot root;
    dir = root.dir();
    EXPECT_EQ(syspath::root(), dir);
    root.writeFile("/etc/x/y", "abc");
    EXPECT_EQ(root.readFile("/etc/x/y"), "abc");
    EXPECT_TRUE(root.exists("/proc/scsi"));
  }
  EXPECT_EQ(syspath::root(), "");
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

}  // namespace
