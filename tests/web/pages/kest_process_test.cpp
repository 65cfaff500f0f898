// libkest in the web-server host, with the page test back end: curl with a
// cookie jar as the browser for the table of logins, frames and redirects,
// and headless Chromium through ChromeDriver clicking through the font
// page and the login to the frameset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "caption_check.h"
#include "curl_browser.h"
#include "http_client.h"
#include "kest_install.h"
#include "language.h"
#include "language_db.h"
#include "private_root.h"
#include "webdriver.h"

namespace {

namespace fs = std::filesystem;

using Answer = pagestest::CurlAnswer;

class KestProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = pagestest::InstallWebRoot(root_);
    jar_ = root_.path("/cookies");
    start();
  }
  void TearDown() override { stop(); }

  void start() {
    host_ = webtest::startHost({WEBHOST_PROGRAM, "--port", "0", "--module", KEST_MODULE, "--threads", "4"},
                               root_.path("/host.err"));
    ASSERT_GT(host_.pid, 0) << root_.readFile("/host.err");
    base_ = "http://127.0.0.1:" + std::to_string(host_.port) + "/kest";
  }
  void stop() {
    if (host_.pid > 0) EXPECT_EQ(webtest::stopProcess(host_), 0) << root_.readFile("/host.err");
    host_.pid = -1;
  }

  // curl as a browser: the cookie jar unless told otherwise.
  Answer curl(const std::string& query, std::vector<std::string> extra = {}, bool jar = true) {
    int exitStatus = -1;
    const Answer a = browser().Get(query, std::move(extra), jar, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << query;
    return a;
  }
  Answer post(const std::string& body) { return curl("", {"--data", body}); }
  std::string jarKey() { return browser().JarKey(); }
  pagestest::CurlBrowser browser() const { return pagestest::CurlBrowser(base_, jar_); }

  testsupport::PrivateRoot root_;
  std::string install_;
  std::string jar_;
  webtest::Process host_;
  std::string base_;
};

TEST_F(KestProcess, LoginsFramesAndTheSessionKeyThroughCurl) {
  // Without a cookie: the no-session page for echo and stdfont.
  for (const char* query : {"echo", "stdfont=12,16,16"}) {
    const Answer a = curl(query, {}, false);
    EXPECT_EQ(a.status, 200) << query;
    EXPECT_TRUE(a.has("did not return the session cookie")) << query << a.body;
  }
  // The font page, the measurement, then the login page.
  EXPECT_TRUE(curl("").has("id='fontDiv'"));
  EXPECT_EQ(curl("stdfont=12,16,16&smallfont=8,14,14&largefont=12,18,20&btnfont=8,14,14").status, 302);
  EXPECT_TRUE(curl("").has("id='loginForm'"));
  // A wrong password: 601 with 602, the host kept, the password empty.
  const Answer wrong = post("hostname=sys1&username=admin&password=bad&portnum=3513");
  EXPECT_TRUE(wrong.has("The login failed:&nbspthe user name or password is not valid")) << wrong.body;
  EXPECT_TRUE(wrong.has("name='hostname' maxlength='127' size='20' tabindex='1' value='sys1'"));
  EXPECT_TRUE(wrong.has("<input type='password' name='password' maxlength='31' size='20' tabindex='3'>"));
  EXPECT_FALSE(wrong.has("bad"));
  // A hostile host comes back as text.
  const Answer hostile = post("hostname=%22%3E%3Cscript%3E&username=admin&password=bad&portnum=3513");
  EXPECT_TRUE(hostile.has("value='&quot;&gt;&lt;script&gt;'")) << hostile.body;
  EXPECT_FALSE(hostile.has("\"><script>"));
  // The login: a redirect and a fresh key; the key from before opens nothing.
  const std::string before = jarKey();
  ASSERT_EQ(before.size(), 16u);
  const Answer in = post("hostname=sys1&username=admin&password=secret&portnum=3513");
  EXPECT_EQ(in.status, 302);
  EXPECT_EQ(in.field("Location"), "kest");
  EXPECT_TRUE(in.hasHead("; HttpOnly; SameSite=Lax"));
  const std::string after = jarKey();
  EXPECT_NE(after, before);
  const Answer old = curl("frame=header", {"-b", "sessionkey=" + before}, false);
  EXPECT_TRUE(old.has("id='fontDiv'")) << old.body;
  // The frames: only the event list may be cached.
  struct Case {
    const char* query;
    const char* marker;
    bool noCache;
  } cases[] = {
      {"frame=event", "Velmora Event Log: sys1", false},
      {"frame=EVENT", "<frameset", true},
      {"x=1&frame=data", "<frameset", true},
      {"frame=header", "<div id=\"sysName\"><nobr>sys1</nobr></div>", true},
  };
  for (const Case& c : cases) {
    const Answer a = curl(c.query);
    EXPECT_EQ(a.status, 200) << c.query;
    EXPECT_TRUE(a.has(c.marker)) << c.query << "\n" << a.body;
    EXPECT_EQ(a.hasHead("Pragma: no-cache"), c.noCache) << c.query;
    EXPECT_EQ(a.hasHead("Cache-Control: no-store"), c.noCache) << c.query;
  }
  // Log off: a redirect, then the login page.
  const Answer off = curl("logoff");
  EXPECT_EQ(off.status, 302);
  EXPECT_TRUE(curl("").has("id='loginForm'"));
}

TEST_F(KestProcess, RedirectsFollowTheTextDatabasesSetting) {
  struct Case {
    const char* setting;
    std::string location;
  } cases[] = {
      {"0", "kest"},
      {"1", "https://127.0.0.1:PORT/kest"},
      {"2", "http://127.0.0.1:PORT/kest"},
  };
  const std::string db = install_ + "/etc/kest-strings.db";
  for (const Case& c : cases) {
    stop();
    ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(KEST_WEB_ROOT "/etc/kest-strings.db"));
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 10018, c.setting);
    ASSERT_TRUE(LanguageDB_C::StoreGlobalDatabase(db.c_str()));
    LanguageDB_C::UnloadGlobalDatabase();
    start();
    std::string location = c.location;
    const size_t at = location.find("PORT");
    if (at != std::string::npos) location.replace(at, 4, std::to_string(host_.port));
    fs::remove(jar_);
    curl("");
    const Answer a = curl("stdfont=12,16,16");
    EXPECT_EQ(a.status, 302) << c.setting;
    EXPECT_EQ(a.field("Location"), location) << c.setting;
  }
}

// Chromium opens the application, passes the font page, logs in with the
// form and sees the frameset with the system's name in the header.
TEST_F(KestProcess, ChromiumLogsInAndSeesTheFrameset) {
  struct Case {
    const char* user;
    bool readOnly;
  } cases[] = {{"admin", false}, {"guest", true}};
  for (const Case& c : cases) {
    pagestest::WebDriver browser(root_.path(std::string("/chromium-") + c.user));
    ASSERT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
    browser.Open(base_);
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('loginForm') != null;")) << c.user;
    browser.Type(browser.Find("input[name=username]"), c.user);
    browser.Type(browser.Find("input[name=password]"), "secret");
    browser.Click(browser.Find("#loginBtn .btnTopS"));
    ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3;")) << c.user;
    browser.Frame(0);
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('sysName') != null && "
                                  "document.readyState == 'complete';"))
        << c.user;
    const std::string name = browser.Run("return document.getElementById('sysName').textContent;");
    EXPECT_NE(name.find("\"value\":\"127.0.0.1\""), std::string::npos) << name;
    const std::string buttons = browser.Run("return document.getElementById('hdrBtns').textContent;");
    EXPECT_EQ(buttons.find("Read-only access") != std::string::npos, c.readOnly) << buttons;
    EXPECT_NE(buttons.find("Log Out"), std::string::npos) << buttons;
    // basic.js stretched the log-out button under its caption.
    const std::string width = browser.Run("return document.getElementById('hdrLogout').offsetWidth > 30;");
    EXPECT_NE(width.find("\"value\":true"), std::string::npos) << width;
  }
}

// The centre of an element in window pixels, as "x y": in the top document,
// or in the frame of that index.
std::string centreOf(pagestest::WebDriver& browser, int frame, const std::string& css) {
  browser.Frame(-1);
  const std::string doc = frame < 0 ? "document" : "window.frames[" + std::to_string(frame) + "].document";
  const std::string offset =
      frame < 0 ? "{left: 0, top: 0}"
                : "window.frames[" + std::to_string(frame) + "].frameElement.getBoundingClientRect()";
  return pagestest::JsonField(
      browser.Run("var e = " + doc + ".querySelector(" + pagestest::JsonText(css) + "); if (!e) return ''; " +
                  "var r = e.getBoundingClientRect(), o = " + offset + "; " +
                  "return (o.left + r.left + r.width / 2) + ' ' + (o.top + r.top + r.height / 2);"),
      "value");
}

// Moves the mouse to the element's centre (and clicks there); false when it
// is not found.
bool mouseTo(pagestest::WebDriver& browser, int frame, const std::string& css, bool click) {
  const std::string at = centreOf(browser, frame, css);
  const size_t blank = at.find(' ');
  if (blank == std::string::npos) return false;
  const double x = std::atof(at.substr(0, blank).c_str()), y = std::atof(at.substr(blank + 1).c_str());
  if (click) {
    browser.MouseClick(x, y);
  } else {
    browser.MouseMove(x, y);
  }
  return true;
}

// Chromium as a user with the mouse: the login button answers a click on
// its caption (after a refused login too), the round buttons light up under
// the mouse, a header button shows its selected form, Rescan reloads the
// hidden data frame; no script fails and no request is refused. Every text
// of the login page and of the header reads at 4.5:1 or better on what lies
// under it, resting and under the mouse; the header's background spans the
// header.
TEST_F(KestProcess, ChromiumClicksTheCaptionsAndEveryTextIsReadable) {
  struct Case {
    const char* user;
    bool readOnly;
  } cases[] = {{"admin", false}, {"guest", true}};
  const std::string imagesDir = install_ + "/images", imagesUrl = base_ + "/images";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    pagestest::WebDriver browser(root_.path(std::string("/chromium-mouse-") + c.user));
    ASSERT_TRUE(browser.Start()) << "ChromeDriver did not start a browser";
    auto readable = [&](const std::string& state, const std::string& frames, std::vector<std::string> expected) {
      pagestest::ExpectReadable(browser, imagesDir, imagesUrl, std::string(c.user) + "-" + state, frames,
                                std::move(expected));
    };
    const std::string loginPage =
        "return document.readyState == 'complete' && document.querySelector('#loginBtn .btnTextS') != null;";
    browser.Open(base_);
    ASSERT_TRUE(browser.WaitUntil(loginPage, 20000));
    // A wrong password first: the form comes back with the reason.
    browser.Type(browser.Find("input[name=username]"), c.user);
    browser.Type(browser.Find("input[name=password]"), "bad");
    ASSERT_TRUE(mouseTo(browser, -1, "#loginBtn .btnTextS", true));
    ASSERT_TRUE(browser.WaitUntil("return document.querySelector('.loginRedS') != null && " + loginPage.substr(7),
                                  20000));
    readable("login-refused", "[]", {"System name", "User name", "Password", "Log In"});
    ASSERT_TRUE(mouseTo(browser, -1, "#loginBtn .btnTextS", false));
    ASSERT_TRUE(browser.WaitUntil("return document.querySelector('#loginBtn .btnOnS').style.visibility == 'inherit';"));
    readable("login-under-the-mouse", "[]", {"Log In"});
    // The name stays in its field; the right password and a click on the
    // caption log in.
    browser.Type(browser.Find("input[name=password]"), "secret");
    ASSERT_TRUE(mouseTo(browser, -1, "#loginBtn .btnTextS", true));
    ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3 && window.frames[0].document.readyState == "
                                  "'complete' && window.frames[0].document.getElementById('hdrLogout') != null && "
                                  "window.frames[0].document.getElementById('hdrLogout').style.left != '';",
                                  20000))
        << browser.Run("return document.body.textContent;");
    std::vector<std::string> header = {"127.0.0.1", "Rescan", "Log Out", "Options", "About", "Events", "Tasks",
                                       "Help"};
    if (c.readOnly) header.push_back("Read-only access");
    readable("header", "[0]", header);
    // The header's background goes on to the window's right edge.
    browser.Frame(-1);
    const std::string spans = browser.Run(
        "var c = document.createElement('canvas'); c.width = kestHidden.naturalWidth; c.height = 47; "
        "var g = c.getContext('2d'); g.drawImage(kestHidden, 0, 0); "
        "var l = g.getImageData(2, 44, 1, 1).data, r = g.getImageData(c.width - 3, 44, 1, 1).data; "
        "return l[0] == r[0] && l[1] == r[1] && l[2] == r[2] && l[0] + l[1] + l[2] < 3 * 128;");
    EXPECT_NE(spans.find("\"value\":true"), std::string::npos) << spans;
    // The round buttons under the mouse show their lit face.
    for (const char* button : {"hdrRescan", "hdrLogout"}) {
      const std::string caption = std::string("#") + button + " .btnTextS";
      ASSERT_TRUE(mouseTo(browser, 0, caption, false)) << button;
      browser.Frame(-1);
      EXPECT_TRUE(browser.WaitUntil("return window.frames[0].document.querySelector('#" + std::string(button) +
                                    " .btnOnS').style.visibility == 'inherit';"))
          << button;
      readable(std::string("header-") + button + "-under-the-mouse", "[0]", {});
    }
    // A click on a header button's caption shows its selected form.
    ASSERT_TRUE(mouseTo(browser, 0, "#hdrBtn3 .btnTextS", true));
    browser.Frame(-1);
    EXPECT_TRUE(browser.WaitUntil("return window.frames[0].document.getElementById('hdrSel3').className == 'absS';"));
    readable("header-selected", "[0]", {"Events"});
    // Rescan: the data frame loads its answer and script.
    browser.Frame(-1);
    browser.Run("window.frames[2].kestEarlier = true;");
    ASSERT_TRUE(mouseTo(browser, 0, "#hdrRescan .btnTextS", true));
    browser.Frame(-1);
    EXPECT_TRUE(browser.WaitUntil("return window.frames[2].kestEarlier === undefined && "
                                  "window.frames[2].document.readyState == 'complete' && "
                                  "typeof window.frames[2].Init == 'function';",
                                  20000));
    EXPECT_EQ(browser.Errors(), "");
  }
}

}  // namespace
