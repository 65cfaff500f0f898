#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "clock.h"
#include "debug-stream.h"
#include "install-base.h"
#include "private_root.h"

namespace {

constexpr char kRoot[] = "/opt/kest";

class DebugLog : public testing::Test {
 protected:
  void SetUp() override {
    InstallBase_C::installRoot.clear();
    std::filesystem::create_symlink(std::string(kRoot) + "/sbin/zelpd", root_.path("/usr/sbin/zelpd"));
    testsupport::makeDirs(root_.path(std::string(kRoot) + "/debug"));
  }
  void TearDown() override { InstallBase_C::installRoot.clear(); }

  void writeConfig(const std::string& text) { root_.writeFile(std::string(kRoot) + "/etc/debug.cfg", text); }
  std::string log(const char* name) { return root_.readFile(std::string(kRoot) + "/debug/" + name); }
  bool logExists(const char* name) { return root_.exists(std::string(kRoot) + "/debug/" + name); }

  testsupport::PrivateRoot root_;
  clk::FakeClockGuard clock_{1700000000};
};

TEST_F(DebugLog, ConfigurationSwitchesOnOnlyTheModulesItNames) {
  struct Case {
    const char* what;
    const char* config;  // nullptr: no debug.cfg
    bool kestOpen;
    bool notifyOpen;
  };
  const Case cases[] = {
      {"web application type", "25", true, false},
      {"notifier types only", "1 2 3", false, true},
      {"time stamps alone open nothing", "75", false, false},
      {"separators of every kind", "x,26;\nfoo5", true, true},
      {"large and negative numbers are ignored", "5000 120 4294967296 18446744073709551617 -1", false, false},
      {"no configuration", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(root_.path(std::string(kRoot) + "/etc/debug.cfg"));
    if (c.config != nullptr) writeConfig(c.config);
    {
      DebugStream_C kest(0, DebugStream_C::KEST_MODULE, true);
      DebugStream_C notify(0, DebugStream_C::NOTIFY_MODULE, true);
      EXPECT_EQ(kest.is_open(), c.kestOpen);
      EXPECT_EQ(notify.is_open(), c.notifyOpen);
      EXPECT_EQ(kest.printf(25, "%s%s", "a", "b") >= 0 || kest.printf(26, "%s%s", "a", "b") >= 0, c.kestOpen);
      EXPECT_EQ(kest.LogDir(), root_.dir() + kRoot + "/debug/");
    }
    EXPECT_EQ(logExists("kest.log"), c.kestOpen);
    EXPECT_EQ(logExists("notify.log"), c.notifyOpen);
    std::filesystem::remove(root_.path(std::string(kRoot) + "/debug/kest.log"));
    std::filesystem::remove(root_.path(std::string(kRoot) + "/debug/notify.log"));
  }
}

TEST_F(DebugLog, MessagesAreAppendedWithTimeStampsWhenTypeSeventyFiveIsOn) {
  root_.writeFile(std::string(kRoot) + "/debug/kest.log", "earlier\n");
  writeConfig("25 75\n");
  DebugStream_C kest(0, DebugStream_C::KEST_MODULE, true);
  EXPECT_EQ(kest.printf(25, "%s(): %s...", "Init", "Entering"), 19);
  clock_.clock().advance(1500);
  EXPECT_EQ(kest.printf(25, "port %d %s", 8080, "open"), 14);
  EXPECT_EQ(kest.printf(26, "%s%s", "not", "on"), -1);
  EXPECT_EQ(log("kest.log"),
            "earlier\n"
            "1700000000000000 Init(): Entering...\n"
            "1700000001500000 port 8080 open\n");
}

TEST_F(DebugLog, WithoutTimeStampsOrLineBreaks) {
  writeConfig("0");
  DebugStream_C notify(0, DebugStream_C::NOTIFY_MODULE, false);
  notify.printf(0, "%s%s", "a", "b");
  notify.printf(0, "%s%s", "c", "d");
  notify.print_time();  // type 75 is off: nothing
  EXPECT_EQ(log("notify.log"), "abcd");
}

TEST_F(DebugLog, LongMessagesAreCutAndUnknownTypesNeverAllowed) {
  writeConfig("25");
  DebugStream_C kest(0, DebugStream_C::KEST_MODULE, true);
  std::string longText(3000, 'x');
  EXPECT_EQ(kest.printf(25, "%s%s", longText.c_str(), ""), 1023);
  EXPECT_EQ(log("kest.log"), std::string(1023, 'x') + "\n");
  for (unsigned long type : {120ul, 5000ul, ~0ul}) EXPECT_FALSE(kest.IsAllowed(type));
  EXPECT_EQ(kest.printf(120, "%s%s", "a", "b"), -1);
}

TEST_F(DebugLog, UnknownModuleNeverOpens) {
  writeConfig("0 25 50 100");
  DebugStream_C other(0, static_cast<DebugStream_C::_MODULE_ID>(7), true);
  EXPECT_FALSE(other.is_open());
  EXPECT_STREQ(DebugStream_C::LogFileName(static_cast<DebugStream_C::_MODULE_ID>(7)), "unknown.log");
  EXPECT_FALSE(logExists("unknown.log"));
}

TEST(DebugLogWithoutInstallation, NothingIsLogged) {
  testsupport::PrivateRoot root;
  InstallBase_C::installRoot.clear();
  // /usr/sbin made a link to itself: the installation cannot be found.
  std::filesystem::remove_all(root.path("/usr/sbin"));
  std::filesystem::create_symlink(root.path("/usr/sbin"), root.path("/usr/sbin"));
  root.writeFile("/etc/debug.cfg", "25");
  DebugStream_C kest(0, DebugStream_C::KEST_MODULE, true);
  EXPECT_FALSE(kest.is_open());
  EXPECT_EQ(kest.printf(25, "%s%s", "a", "b"), -1);
}

}  // namespace
