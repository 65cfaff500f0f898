// libkest as it ships, with its default back end, in the web-server host:
// torvn on simulated controllers and zelpd with a full and a guest user
// under a private root, and headless Chromium through ChromeDriver passing
// the font page and logging in with the form as a user would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kest_stack.h"

namespace {

namespace fs = std::filesystem;

// One host-RAID controller with a RAID-5 over four disks and three free
// disks on its second channel.
constexpr char kMachine[] =
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0 size=36G\n"
    "  drive 0:1:0 size=36G\n"
    "  drive 0:2:0 size=36G\n"
    "  drive 0:3:0 size=36G\n"
    "  array 0 name=data raid=raid5 members=0:0:0,0:1:0,0:2:0,0:3:0\n"
    "  drive 1:0:0 size=18G\n"
    "  drive 1:1:0 size=18G\n"
    "  drive 1:2:0 size=18G\n";

std::string ThisHostName() {
  char name[256] = {};
  return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

class KestService : public pagestest::KestStackTest {
 protected:
  void SetUp() override {
    StartStack(kMachine);
    install_ = root_.path(pagestest::kKestInstall);
  }

  std::string install_;
};

// A full user sees the frameset with the system's name in the header, a
// guest the same with the read-only notice, and a wrong password stays on
// the login form with the reason.
TEST_F(KestService, ChromiumLogsInThroughZelpdToTheSimulatedSystem) {
  struct Case {
    const char* user;
    const char* password;
    bool loggedIn;
    bool readOnly;
  } cases[] = {
      {zelptest::kFullUser, zelptest::kFullPassword, true, false},
      {zelptest::kGuestUser, zelptest::kGuestPassword, true, true},
      {zelptest::kFullUser, "wrong-secret", false, false},
  };
  const std::string systemName = ThisHostName();
  ASSERT_FALSE(systemName.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + (c.loggedIn ? "" : " with a wrong password"));
    pagestest::WebDriver browser(root_.path(std::string("/chromium-") + c.user + (c.loggedIn ? "" : "-wrong")));
    ASSERT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
    browser.Open(base_);
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('loginForm') != null;"));
    // zelpd listens on a port of its own, not the one the form names.
    browser.Run("document.querySelector('input[name=portnum]').value = '" + std::to_string(stack_.Port()) + "';");
    browser.Type(browser.Find("input[name=username]"), c.user);
    browser.Type(browser.Find("input[name=password]"), c.password);
    browser.Click(browser.Find("#loginBtn .btnTopS"));
    if (!c.loggedIn) {
      ASSERT_TRUE(browser.WaitUntil("return document.readyState == 'complete' && "
                                    "document.body.textContent.indexOf('The login failed') >= 0;"))
          << browser.Run("return document.body.textContent;");
      const std::string form = browser.Run("return document.getElementById('loginForm') != null && "
                                           "document.querySelector('input[name=password]').value == '';");
      EXPECT_NE(form.find("\"value\":true"), std::string::npos) << form;
      continue;
    }
    ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3;", 20000))
        << browser.Run("return document.body.textContent;");
    browser.Frame(0);
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('sysName') != null && "
                                  "document.readyState == 'complete';"));
    const std::string name = browser.Run("return document.getElementById('sysName').textContent;");
    EXPECT_EQ(pagestest::JsonField(name, "value"), systemName) << name;
    const std::string buttons = browser.Run("return document.getElementById('hdrBtns').textContent;");
    EXPECT_EQ(buttons.find("Read-only access") != std::string::npos, c.readOnly) << buttons;
    EXPECT_NE(buttons.find("Log Out"), std::string::npos) << buttons;
  }
}

}  // namespace
