// libkest as it ships, with its default back end, in the web-server host:
// torvn on simulated controllers and zelpd with a full and a guest user
// under a private root, and headless Chromium through ChromeDriver passing
// the font page and logging in with the form as a user would; and a flood
// of new browsers while a login waits for a daemon that never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// The installation and the host with libkest as it ships, and nothing
// behind it but a port that takes connections and never answers.
class KestSilentDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string install = pagestest::InstallWebRoot(root_);
    fs::copy_file(TORVN_EVENT_DB, install + "/etc/torvnDB");
    // The link through which the installation is found.
    fs::create_symlink(std::string(pagestest::kKestInstall) + "/sbin/zelpd", root_.path("/usr/sbin/zelpd"));
    silent_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(silent_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent_, 16), 0);
    ASSERT_EQ(::getsockname(silent_, reinterpret_cast<sockaddr*>(&a), &length), 0);
    silentPort_ = ntohs(a.sin_port);
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", KEST_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
  }
  void TearDown() override {
    if (host_.pid > 0) webtest::stopProcess(host_);
    for (int fd : held_) ::close(fd);
    if (silent_ >= 0) ::close(silent_);
  }

  // Waits for the next connection to the silent port and keeps it open.
  bool takeConnection(int timeoutMs) {
    pollfd p{silent_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    const int fd = ::accept(silent_, nullptr, nullptr);
    if (fd < 0) return false;
    held_.push_back(fd);
    return true;
  }

  testsupport::PrivateRoot root_;
  webtest::Process host_;
  int silent_ = -1;
  unsigned short silentPort_ = 0;
  std::vector<int> held_;
};

// One request on a kept-alive connection; the session key of its cookie.
std::string requestOn(int fd, const std::string& request, webtest::Response* answer = nullptr) {
  if (!webtest::sendAll(fd, request)) return "";
  const webtest::Response r = webtest::readResponse(fd, 30000);
  if (answer != nullptr) *answer = r;
  const std::string cookie = r.field("Set-Cookie");
  return cookie.rfind("sessionkey=", 0) == 0 ? cookie.substr(11, 16) : "";
}

std::string getRequest(const std::string& target, const std::string& key) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         (key.empty() ? "" : "Cookie: sessionkey=" + key + "\r\n") + "\r\n";
}

// A login waits for a daemon that takes the connection and never answers,
// while 1,100 new browsers each open a session: more than the sessions
// that may wait unused, so the oldest of them are taken over. The waiting
// login's session is not one of them: the login ends with its failure
// after its wait, on the session it started with, and the host serves on
// and stops cleanly (no freed object used, under AddressSanitizer too).
TEST_F(KestSilentDaemon, NewBrowsersNeverTakeOverASessionWhoseLoginWaits) {
  constexpr int kNewBrowsers = 1100;
  constexpr int kFloodConnections = 4;
  const unsigned short port = host_.port;
  // The browser that logs in: a key, its fonts, the login form.
  const int browser = webtest::connectTo(port);
  ASSERT_GE(browser, 0);
  const std::string key = requestOn(browser, getRequest("/kest", ""));
  ASSERT_EQ(key.size(), 16u);
  webtest::Response page;
  requestOn(browser, getRequest("/kest?stdfont=10,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14", key),
            &page);
  ASSERT_EQ(page.status, 302) << page.head;
  requestOn(browser, getRequest("/kest", key), &page);
  ASSERT_NE(page.body.find("id='loginForm'"), std::string::npos) << page.body;
  const std::string form = "hostname=127.0.0.1&username=demo&password=secret&portnum=" + std::to_string(silentPort_);
  std::promise<webtest::Response> loginDone;
  std::future<webtest::Response> login = loginDone.get_future();
  std::thread loginThread([&] {
    webtest::Response r;
    requestOn(browser,
              "POST /kest HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: sessionkey=" + key +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(form.size()) + "\r\n\r\n" + form,
              &r);
    loginDone.set_value(r);
  });
  // The login is under way once the daemon's port has its connection.
  const bool waiting = takeConnection(10000);
  EXPECT_TRUE(waiting) << root_.readFile("/host.err");
  // The new browsers: a first visit for a key, then a visit with it.
  std::atomic<int> opened{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < kFloodConnections; ++t) {
    flood.emplace_back([&] {
      const int fd = webtest::connectTo(port);
      for (int i = 0; waiting && fd >= 0 && i < kNewBrowsers / kFloodConnections; ++i) {
        const std::string fresh = requestOn(fd, getRequest("/kest", ""));
        webtest::Response r;
        // The session's answer repeats its cookie.
        if (fresh.size() == 16 && requestOn(fd, getRequest("/kest", fresh), &r) == fresh && r.status == 200 &&
            r.body.find("id='fontDiv'") != std::string::npos) {
          ++opened;
        }
      }
      if (fd >= 0) ::close(fd);
    });
  }
  for (std::thread& t : flood) t.join();
  EXPECT_EQ(opened.load(), kNewBrowsers);
  EXPECT_EQ(login.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the flood ended after the login: nothing was shown";
  // The login ends with its failure, on its own session.
  ASSERT_EQ(login.wait_for(std::chrono::seconds(60)), std::future_status::ready) << root_.readFile("/host.err");
  loginThread.join();
  const webtest::Response answer = login.get();
  EXPECT_EQ(answer.status, 200) << root_.readFile("/host.err");
  EXPECT_NE(answer.body.find("The login failed"), std::string::npos) << answer.body;
  requestOn(browser, getRequest("/kest", key), &page);
  EXPECT_NE(page.body.find("id='loginForm'"), std::string::npos) << "the session kept its key\n" << page.body;
  ::close(browser);
  // The host serves on and stops cleanly.
  EXPECT_EQ(webtest::exchange(port, getRequest("/kest/styles/basic.css", "")).status, 200);
  EXPECT_EQ(webtest::stopProcess(host_), 0);
  const std::string errors = root_.readFile("/host.err");
  EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

}  // namespace
