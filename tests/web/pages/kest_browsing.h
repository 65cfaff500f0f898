// The page process tests' browsers on the whole chain: the web host with
// libkest, a logged-in headless Chromium that watches the data frame's
// answers and the main frame's loads, curl with a cookie jar, and torvn on
// a scenario with zelpd under the test's private root.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "curl_browser.h"
#include "http_client.h"
#include "kest_install.h"
#include "kest_login.h"
#include "private_root.h"
#include "webdriver.h"
#include "zelp_stack.h"

namespace pagestest {

constexpr const char kInstallLink[] = "/usr/sbin/zelpd";
constexpr int kViewWaitMs = 30000;    // for a page of the view to load
constexpr int kChangeWaitMs = 60000;  // for a change in the simulation to reach the view
constexpr int kHostStopMs = 45000;    // for the host to stop

// The words of the request vocabulary.
inline const char* const kRequestWords[] = {
    "createArray", "deleteLogicals", "manageSpare",     "modifyLogical", "pauseIO",     "resumeIO",   "alarmEnable",
    "alarmDisable", "alarmSilence",  "alarmTest",       "batteryRecal",  "setLogicalProps", "encSilence", "taskReq",
    "rescanHW",     "blinkLED",      "invBlinkLED",     "unblinkAll",    "enConfig"};

// What the test watches from the frameset, which outlives its frames: the
// fields of every data-frame answer, the number of answers, how many polls
// in a row had nothing to report, and the address of every main-frame
// page, as they load.
constexpr char kWatchFrames[] =
    "window.kestRecords = []; window.kestMainLoads = []; window.kestDataLoads = 0; window.kestQuietPolls = 0;"
    "var data = document.getElementsByName('dataFrame')[0];"
    "data.addEventListener('load', function () {"
    "  ++kestDataLoads;"
    "  var inputs = data.contentDocument.getElementsByTagName('input');"
    "  for (var i = 0; i < inputs.length; i++) kestRecords.push(inputs[i].value);"
    "  if (data.contentWindow.location.search.indexOf('action=init') < 0)"
    "    kestQuietPolls = inputs.length == 0 ? kestQuietPolls + 1 : 0;"
    "});"
    "var main = document.getElementsByName('mainFrame')[0];"
    "main.addEventListener('load', function () { kestMainLoads.push(main.contentWindow.location.search); });";

class Browsing : public ::testing::Test {
 protected:
  void TearDown() override {
    if (host_.pid > 0) {
      // Longer than the application waits for the background jobs still
      // running when it goes.
      EXPECT_EQ(webtest::stopProcess(host_, kHostStopMs), 0) << root_.readFile("/host.err");
    }
  }
  void startHost(const char* module) {
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", module, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  // A browser logged in, looking at the main view of the main frame.
  void logIn(WebDriver& browser, const std::string& host, const char* user, const char* password,
             uint16_t port) {
    pagestest::LogInThroughTheForm(browser, base_, host, user, password, port, kViewWaitMs);
    if (HasFatalFailure()) return;
    browser.Run(kWatchFrames);
    enterMain(browser);
  }
  // The main view, loaded; with a message, after a reload that carried one.
  void enterMain(WebDriver& browser, bool withMessage = false) {
    browser.Frame(-1);
    browser.Frame(1);
    const std::string where = withMessage ? "window.location.search.indexOf('?frame=main2&msg=') == 0"
                                          : "window.location.search == '?frame=main2'";
    ASSERT_TRUE(browser.WaitUntil("return " + where + " && document.readyState == 'complete' && window.gSys != null;",
                                  kViewWaitMs))
        << browser.Run("return window.location.href + ' ' + document.body.textContent;");
  }
  static std::string value(WebDriver& browser, const std::string& script) {
    return JsonField(browser.Run(script), "value");
  }
  static bool isTrue(WebDriver& browser, const std::string& script) {
    return browser.Run(script).find("\"value\":true") != std::string::npos;
  }
  // Takes the picture, to be looked at, where KEST_SCREENSHOT_DIR says,
  // else in the root, and fails on any error the browser logged.
  void picture(WebDriver& browser, const std::string& name) {
    const char* shots = std::getenv("KEST_SCREENSHOT_DIR");
    const std::string shot = (shots != nullptr ? std::string(shots) : root_.path("")) + "/" + name + ".png";
    EXPECT_TRUE(browser.Screenshot(shot)) << shot;
    EXPECT_EQ(browser.Errors(), "");
  }

  testsupport::PrivateRoot root_;
  webtest::Process host_;
  std::string base_;
};

// The chain on a simulated machine: torvn on the scenario, zelpd with its
// full and guest users, the host with libkest as it ships, a poll a second.
class ServiceBrowsing : public Browsing {
 protected:
  // Returns nothing; the installation is install_.
  void startService(const std::string& machine, const std::string& engineFolder = "") {
    const std::string install = InstallWebRoot(root_);
    install_ = install;
    std::filesystem::copy_file(TORVN_EVENT_DB, install + "/etc/torvnDB");
    std::filesystem::create_symlink(std::string(kKestInstall) + "/sbin/zelpd", root_.path(kInstallLink));
    root_.writeFile(std::string(kKestInstall) + "/kestopt.conf", "BkgdFreq = 1000\r\n");
    ASSERT_TRUE(stack_.StartTorvnOnScenario(machine, engineFolder));
    ASSERT_TRUE(stack_.StartZelpd()) << stack_.ZelpdLog();
    startHost(KEST_MODULE);
  }
  void logInAs(WebDriver& browser, const char* user, const char* password) {
    logIn(browser, "127.0.0.1", user, password, stack_.Port());
  }
  // curl as a browser of its own jar, logged in.
  CurlBrowser curlLoggedIn(const std::string& jar, const char* user, const char* password) {
    CurlBrowser curl(base_, root_.path(jar));
    curl.Get("");
    curl.Get("stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14");
    EXPECT_EQ(curl.Post(std::string("hostname=127.0.0.1&username=") + user + "&password=" + password +
                        "&portnum=" + std::to_string(stack_.Port()))
                  .status,
              302);
    return curl;
  }

  zelptest::ZelpStack stack_{root_};
  std::string install_;
};

}  // namespace pagestest
