// The whole chain for a browser test, under one private root: torvn on a
// scenario, zelpd with its full and guest users, and the web host with
// libkest as it ships, with a browser (headless Chromium or curl) logged
// in through the login page.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "curl_browser.h"
#include "http_client.h"
#include "kest_install.h"
#include "kest_login.h"
#include "private_root.h"
#include "webdriver.h"
#include "zelp_stack.h"

namespace pagestest {

constexpr int kStackWaitMs = 30000;  // for a page or a frame to load

class KestStackTest : public ::testing::Test {
 protected:
  // The installation (with the options file's text when not empty), torvn
  // on the machine, zelpd and the host.
  void StartStack(const char* machine, const std::string& options = "") {
    const std::string install = InstallWebRoot(root_);
    std::filesystem::copy_file(TORVN_EVENT_DB, install + "/etc/torvnDB");
    std::filesystem::create_symlink(std::string(kKestInstall) + "/sbin/zelpd", root_.path("/usr/sbin/zelpd"));
    if (!options.empty()) root_.writeFile(OptionsFile(), options);
    ASSERT_TRUE(stack_.StartTorvnOnScenario(machine));
    ASSERT_TRUE(stack_.StartZelpd()) << stack_.ZelpdLog();
    StartHost(KEST_MODULE);
  }
  // The host alone, with that module.
  void StartHost(const char* module) {
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", module, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  // The host goes first: its sessions log out of zelpd as it stops.
  void TearDown() override {
    if (host_.pid > 0) {
      EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
    }
  }
  static std::string OptionsFile() { return std::string(kKestInstall) + "/kestopt.conf"; }

  // A browser logged in as a user would, in the main frame with the main
  // view loaded; to zelpd's port unless another is given.
  void LogIn(WebDriver& browser, const char* user, const char* password, const char* host = "127.0.0.1",
             uint16_t port = 0) {
    pagestest::LogInThroughTheForm(browser, base_, host, user, password, port != 0 ? port : stack_.Port(),
                                  kStackWaitMs);
    if (HasFatalFailure()) return;
    browser.Frame(-1);
    browser.Frame(1);
    ASSERT_TRUE(browser.WaitUntil("return window.location.search == '?frame=main2' && "
                                  "document.readyState == 'complete' && window.gSys != null;",
                                  kStackWaitMs));
  }
  // curl as a browser of its own jar, logged in.
  CurlBrowser CurlLoggedIn(const std::string& jar, const char* user, const char* password) {
    CurlBrowser curl(base_, root_.path(jar));
    curl.Get("");
    curl.Get("stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14");
    EXPECT_EQ(curl.Post(std::string("hostname=127.0.0.1&username=") + user + "&password=" + password +
                        "&portnum=" + std::to_string(stack_.Port()))
                  .status,
              302);
    return curl;
  }
  // Takes the picture, to be looked at, where KEST_SCREENSHOT_DIR says,
  // else in the root, and fails on any error the browser logged.
  void Picture(WebDriver& browser, const std::string& name) {
    const char* shots = std::getenv("KEST_SCREENSHOT_DIR");
    const std::string shot = (shots != nullptr ? std::string(shots) : root_.path("")) + "/" + name + ".png";
    EXPECT_TRUE(browser.Screenshot(shot)) << shot;
    EXPECT_EQ(browser.Errors(), "");
  }

  // What the simulation's control program (the path given) answers to the
  // command, with its exit status.
  std::string Simctl(const char* program, const std::vector<std::string>& command, int* exitStatus) const {
    std::vector<std::string> args = {"env", "TORVANE_ROOT=" + root_.dir(), program};
    args.insert(args.end(), command.begin(), command.end());
    return webtest::runCommand(args, exitStatus);
  }

  // The main view's frame, and the detail frame in it.
  static void InMain(WebDriver& browser) {
    browser.Frame(-1);
    browser.Frame(1);
  }
  static void InDetail(WebDriver& browser) {
    InMain(browser);
    browser.Frame(0);
  }
  // What a script returns, as text.
  static std::string Value(WebDriver& browser, const std::string& script) {
    return JsonField(browser.Run(script), "value");
  }
  // The main view's first object whose description holds text (its id, 0
  // for none); the main view is left as it is.
  static std::string ObjectWith(WebDriver& browser, const std::string& text) {
    InMain(browser);
    return Value(browser, "var all = document.querySelectorAll('[id^=i]'); for (var i = 0; i < all.length; i++) {"
                          " var d = /^i\\d+$/.test(all[i].id) ? IconDescription(all[i]) : null;"
                          " if (d && d.textContent.indexOf(" + JsonText(text) + ") >= 0) return all[i].id.substring(1); }"
                          " return '0';");
  }
  // The captions of the detail window's strip, joined by '|'.
  static std::string Captions(WebDriver& browser) {
    return Value(browser, "var b = document.getElementById('detTabDiv').children; var out = []; "
                          "for (var i = 0; i < b.length; i++) out.push(b[i].textContent); return out.join('|');");
  }
  // Clicks the detail window's tab of that caption; it shows.
  static void ClickTab(WebDriver& browser, const std::string& caption) {
    const std::string index = Value(browser, "var b = document.getElementById('detTabDiv').children; "
                                             "for (var i = 0; i < b.length; i++) if (b[i].textContent == " +
                                                 JsonText(caption) + ") return String(i); return '';");
    ASSERT_FALSE(index.empty()) << caption;
    browser.Click(browser.Find("#detTabDiv > div:nth-child(" + std::to_string(std::stoi(index) + 1) + ") .btnTopS"));
    ASSERT_TRUE(browser.WaitUntil("return gTabSet.shown == " + index + ";", kStackWaitMs)) << caption;
  }

  testsupport::PrivateRoot root_;
  zelptest::ZelpStack stack_{root_};
  webtest::Process host_;
  std::string base_;
};

}  // namespace pagestest
