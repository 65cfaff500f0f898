#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "os_services.h"
#include "private_root.h"

namespace {

TEST(OsServices, StartDirectoryIsTheWorkingDirectoryWithSlash) {
  testsupport::PrivateRoot root;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(root.dir().c_str()), 0);
  OsRecordStartDirectory();
  std::string expected = root.dir() + "/";
  EXPECT_STREQ(OsStartDirectory(), expected.c_str());
  EXPECT_EQ(OsServiceFilePath("torvn.ini"), expected + "torvn.ini");
  // A working directory that is gone gives the fallback path, placed below
  // the private root like every fixed path.
  std::string gone = root.dir() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  OsRecordStartDirectory();
  EXPECT_EQ(std::string(OsStartDirectory()), root.dir() + "/opt/Velmora/KEST/sbin/");
  ASSERT_EQ(chdir(old), 0);
}

TEST(OsServices, ResourceStringsMatchKeysExactly) {
  EXPECT_STREQ(ResourceString("tvmServiceName"), "Torvane");
  EXPECT_STREQ(ResourceString("TVMSERVICENAME"), "UNKNOWN RESOURCE");
  EXPECT_STREQ(ResourceString("tvmServiceNam"), "UNKNOWN RESOURCE");
  EXPECT_STREQ(ResourceString(nullptr), "UNKNOWN RESOURCE");
  EXPECT_EQ(ResourceNumber("nothing"), 0);
  EXPECT_EQ(ResourceNumber("productVersion"), 5);
}

TEST(OsServices, IdentityAndFormatting) {
  char host[kIdentityTextSize];
  OsGetHostName(host);
  EXPECT_GT(std::strlen(host), 0u);
  OsSystemIdentity id;
  OsGetSystemIdentity(&id);
  EXPECT_STREQ(id.name, "Linux");
  char buffer[16];
  EXPECT_STREQ(OsFormatInt(-42, buffer), "-42");
  EXPECT_EQ(OsCompareNoCase("AbC", "aBc"), 0);
  EXPECT_EQ(OsGetOsType(), 8);
  EXPECT_EQ(OsStartDirectoryLength(), 255);
  EXPECT_EQ(OsNoAnswer(), -1);
}

}  // namespace
