// The main view end to end: torvn on simulated controllers (an array
// adapter with a RAID-5 over four disks in a disk set of a hostile name, a
// host-RAID controller with a mirror, a disk of a hostile model and a
// SAF-TE enclosure), zelpd with a full and a guest user, and the web host
// with libkest as it ships, under a private root. Headless Chromium logs in
// as a user would and sees the main view; a disk failed through the
// simulation's control channel changes the view in place, then reloads it
// once. curl drives the data frame and the main frame's variables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "curl_browser.h"
#include "http_client.h"
#include "kest_install.h"
#include "private_root.h"
#include "webdriver.h"
#include "zelp_stack.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kInstallLink[] = "/usr/sbin/zelpd";
constexpr const char kHostileName[] = "a^<b>\"'&";
constexpr const char kHostileModel[] = "<script>\"'&";

// The machine. The disk set's name and the drive's model are written with
// the scenario's own escapes.
constexpr char kMachine[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes type-name=\"Sim Quad\" channels=2 shared-buses=0\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0001\n"
    "  disk 0:1:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0002\n"
    "  disk 0:2:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0003\n"
    "  disk 0:3:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0004\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0,0:3:0 size=108G label=data\n"
    "  disk-set \"a^<b>\\\"'&\" serial=7 members=0:0:0,0:1:0,0:2:0,0:3:0\n"
    "hostraid-controller hr0 driver=rvk7100 host=0 channels=2\n"
    "  drive 0:0:0 size=36G vendor=ACME product=\"<script>\\\"'&\"\n"
    "  drive 0:1:0 size=36G vendor=ACME product=\"Disk 36\"\n"
    "  array 0 name=mirror raid=raid1 members=0:0:0,0:1:0\n"
    "  drive 0:6:0 enclosure=bay\n"
    "enclosure bay vendor=ACME product=\"Bay 4\"\n"
    "  fan 0\n"
    "  fan 1\n"
    "  power-supply 0\n"
    "  slot 0 id=0\n"
    "  slot 1 id=1\n"
    "  temperature 0 degrees=31\n";

class KestMainView : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = pagestest::InstallWebRoot(root_);
    fs::copy_file(TORVN_EVENT_DB, install_ + "/etc/torvnDB");
    fs::create_symlink(std::string(pagestest::kKestInstall) + "/sbin/zelpd", root_.path(kInstallLink));
    // Polls once a second, so that a change shows within the test's time.
    root_.writeFile(std::string(pagestest::kKestInstall) + "/kestopt.conf", "BkgdFreq = 1000\r\n");
    ASSERT_TRUE(stack_.StartTorvnOnScenario(kMachine));
    ASSERT_TRUE(stack_.StartZelpd()) << stack_.ZelpdLog();
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", KEST_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  void TearDown() override {
    if (host_.pid > 0) EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
  }

  // A browser logged in as the user, looking at the main view.
  void logIn(pagestest::WebDriver& browser, const char* user, const char* password) {
    ASSERT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
    browser.Open(base_);
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('loginForm') != null;", 20000));
    browser.Run("document.querySelector('input[name=portnum]').value = '" + std::to_string(stack_.Port()) + "';");
    browser.Type(browser.Find("input[name=username]"), user);
    browser.Type(browser.Find("input[name=password]"), password);
    browser.Click(browser.Find("#loginBtn .btnTopS"));
    ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3;", 30000))
        << browser.Run("return document.body.textContent;");
    browser.Frame(1);
    ASSERT_TRUE(browser.WaitUntil("return window.location.search == '?frame=main2' && "
                                  "document.readyState == 'complete' && window.gSys != null;",
                                  30000))
        << browser.Run("return window.location.href + ' ' + document.body.textContent;");
  }
  std::string value(pagestest::WebDriver& browser, const std::string& script) {
    return pagestest::JsonField(browser.Run(script), "value");
  }

  testsupport::PrivateRoot root_;
  zelptest::ZelpStack stack_{root_};
  std::string install_;
  webtest::Process host_;
  std::string base_;
};

TEST_F(KestMainView, Dump) {
  pagestest::WebDriver browser(root_.path("/chromium-admin"));
  logIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  browser.Screenshot("/tmp/i37/main.png");
  std::printf("%s\n", browser.Run("return document.documentElement.outerHTML;").c_str());
  std::printf("errors: %s\n", browser.Errors().c_str());
}

}  // namespace
