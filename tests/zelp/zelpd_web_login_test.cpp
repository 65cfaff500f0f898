// Password guessing through the browser interface: libkest in the web host
// logs in to zelpd for every login form it is sent. Wrong logins are
// answered at once, so looping ones hold none of the host's workers for
// long, and a static file is served meanwhile without waiting for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "http_client.h"
#include "kest_install.h"
#include "private_root.h"
#include "zelp_stack.h"

namespace {

// A sanitizer slows every request down; the bound is for the answer not to
// wait behind the wrong logins.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int64_t kStaticAnswerMs = 1500;
#else
constexpr int64_t kStaticAnswerMs = 400;
#endif

std::string CookieOf(const webtest::Response& r) {
  for (const std::string& value : r.fields("Set-Cookie")) {
    if (value.rfind("sessionkey=", 0) == 0) return value.substr(0, value.find(';'));
  }
  return "";
}

class KestLoginGuessing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation, with the event texts every session's back end
    // needs, found through its link.
    const std::string install = pagestest::InstallWebRoot(root_);
    std::filesystem::copy_file(TORVN_EVENT_DB, install + "/etc/torvnDB");
    std::filesystem::create_symlink(std::string(pagestest::kKestInstall) + "/sbin/zelpd", root_.path("/usr/sbin/zelpd"));
    ASSERT_TRUE(stack_.StartZelpd()) << stack_.ZelpdLog();
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", KEST_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
  }
  void TearDown() override {
    if (host_.pid > 0) EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
  }

  webtest::Response get(const std::string& target, const std::string& cookie = "") {
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    return webtest::exchange(host_.port, request + "\r\n", 20000);
  }
  // A session that has passed the font page and sees the login form.
  std::string session() {
    const std::string cookie = CookieOf(get("/kest"));
    get("/kest?stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14", cookie);
    get("/kest", cookie);
    return cookie;
  }
  webtest::Response logIn(const std::string& cookie, const std::string& password) {
    const std::string form = "hostname=127.0.0.1&username=" + std::string(zelptest::kFullUser) +
                             "&password=" + password + "&portnum=" + std::to_string(stack_.Port());
    return webtest::exchange(host_.port,
                             "POST /kest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " + cookie +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(form.size()) + "\r\n\r\n" + form,
                             20000);
  }

  testsupport::PrivateRoot root_;
  zelptest::ZelpStack stack_{root_};
  webtest::Process host_;
};

TEST_F(KestLoginGuessing, LoopingWrongLoginsLeaveTheHostFreeForOtherRequests) {
  ASSERT_EQ(get("/kest/styles/basic.css").status, 200);
  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 64; ++t) {
    guessers.emplace_back([&, t] {
      const std::string cookie = session();
      for (int n = 0; !stop; ++n) {
        logIn(cookie, "guess-" + std::to_string(t) + "-" + std::to_string(n));
        ++attempts;
      }
    });
  }
  ASSERT_TRUE(testsupport::WaitFor([&] { return attempts >= 64; }, 30000));
  int64_t slowest = 0;
  for (int i = 0; i < 20; ++i) {
    const int64_t before = clk::monotonicMilliseconds();
    EXPECT_EQ(get("/kest/styles/basic.css").status, 200);
    slowest = std::max(slowest, clk::monotonicMilliseconds() - before);
    clk::sleepMilliseconds(50);
  }
  stop = true;
  for (std::thread& g : guessers) g.join();
  EXPECT_LT(slowest, kStaticAnswerMs) << attempts.load() << " wrong logins meanwhile";
}

}  // namespace
