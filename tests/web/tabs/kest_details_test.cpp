// The detail pane end to end: torvn on a simulated array adapter with an
// alarm and a model text of markup and quotes, zelpd with a full and a
// guest user, and the web host with libkest as it ships, under a private
// root. Headless Chromium logs in, sees the system's tab, opens the
// controller with a click, switches to its alarm tab, changes the display
// options and opens the about set; curl posts the detail frame's forms and
// the alarm requests of a guest.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "caption_check.h"
#include "ipc_operations.h"
#include "kest_stack.h"

namespace {

constexpr const char kModel[] = "<script>\"'&";
constexpr int kViewWaitMs = pagestest::kStackWaitMs;
constexpr uint32_t kChangeLevel = 3;  // of the IPC client's rescan

constexpr char kMachine[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes type-name=\"<script>\\\"'&\" channels=2 "
    "capabilities=0x800\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0001\n"
    "  disk 0:1:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0002\n"
    "  container 0 type=raid1 members=0:0:0,0:1:0 size=36G label=data\n";

// The detail frame inside the main frame.
constexpr char kInDetail[] = "var d = window.frames['detFrame']; ";

class KestDetails : public pagestest::KestStackTest {
 protected:
  // A poll every 15 seconds: the pane's requests are answered at once.
  void SetUp() override { StartStack(kMachine, "BkgdFreq=15000\r\n"); }
  static std::string options() { return OptionsFile(); }

  // ---- Chromium -------------------------------------------------------------
  static void inMain(pagestest::WebDriver& browser) {
    browser.Frame(-1);
    browser.Frame(1);
  }
  static void inDetail(pagestest::WebDriver& browser) {
    inMain(browser);
    browser.Frame(0);
  }
  static std::string value(pagestest::WebDriver& browser, const std::string& script) {
    return pagestest::JsonField(browser.Run(script), "value");
  }
  static bool isTrue(pagestest::WebDriver& browser, const std::string& script) {
    return browser.Run(script).find("\"value\":true") != std::string::npos;
  }
  // Waits, from the main frame, until the detail frame shows that set laid
  // out; back in the main frame afterwards.
  static bool waitForSet(pagestest::WebDriver& browser, int set) {
    inMain(browser);
    return browser.WaitUntil(std::string(kInDetail) +
                                 "return d != null && d.document.readyState == 'complete' && d.gTabSet != null && "
                                 "d.document.forms['detForm'].elements['prevTabSet'].value == '" +
                                 std::to_string(set) + "';",
                             kViewWaitMs);
  }
  // Clicks the tab button of that caption in the detail frame.
  static void clickTab(pagestest::WebDriver& browser, const std::string& caption) {
    inDetail(browser);
    const std::string index = value(browser, "var b = document.getElementById('detTabDiv').children; "
                                             "for (var i = 0; i < b.length; i++) "
                                             "if (b[i].textContent == " + pagestest::JsonText(caption) +
                                                 ") return String(i + 1); return '';");
    ASSERT_FALSE(index.empty()) << caption;
    browser.Click(browser.Find("#detTabDiv > div:nth-child(" + index + ") .btnTopS"));
  }
  // The icon of the first controller, clicked where it is.
  static void clickController(pagestest::WebDriver& browser) {
    inMain(browser);
    browser.Click(browser.Find("#" + value(browser, "return gSys.controllers[0].el.id;") + " .iconTopS"));
  }

  // The icon of the controller's first cell, clicked; its object's id.
  static std::string clickCell(pagestest::WebDriver& browser) {
    inMain(browser);
    const std::string cell = value(browser, "var els = gSys.controllers[0].el.querySelectorAll('[id^=i]'); "
                                            "for (var i = 0; i < els.length; i++) "
                                            "if (gSys.cells[els[i].id.substring(1)]) return els[i].id; return '';");
    EXPECT_FALSE(cell.empty());
    if (!cell.empty()) browser.Click(browser.Find("#" + cell + " .iconTopS"));
    return cell.empty() ? cell : cell.substr(1);
  }
  // Waits, from the main frame, until the detail frame shows that object.
  static bool waitForObject(pagestest::WebDriver& browser, const std::string& id) {
    inMain(browser);
    return browser.WaitUntil(std::string(kInDetail) +
                                 "return d != null && d.document.readyState == 'complete' && "
                                 "d.document.forms['detOptForm'] != null && "
                                 "d.document.forms['detOptForm'].elements['kestId'].value == '" + id + "';",
                             kViewWaitMs);
  }
  // The information box's button of that caption, in the main view.
  static void clickInfoButton(pagestest::WebDriver& browser, const std::string& caption) {
    inMain(browser);
    const std::string index = value(browser, "for (var i = 0; i < gInfo.buttons.length; i++) "
                                             "if (gInfo.buttons[i].textContent == " + pagestest::JsonText(caption) +
                                                 ") return String(i + 1); return '';");
    ASSERT_FALSE(index.empty()) << caption;
    browser.Click(browser.Find("#infoBox > :nth-child(3) > :nth-child(" + index + ") .btnTopS"));
  }

  // Every text of the header, the view and its detail pane can be read,
  // those given among them; back in the main frame afterwards.
  void readable(pagestest::WebDriver& browser, const std::string& state, const std::vector<std::string>& expected) {
    const std::string install = root_.path(pagestest::kKestInstall);
    pagestest::ExpectReadable(browser, install + "/images", base_ + "/images", state, "[0,1]", expected);
    inMain(browser);
  }

  // ---- curl -----------------------------------------------------------------

  std::string simulation(const std::vector<std::string>& command) {
    int exitStatus = -1;
    const std::string said = Simctl(SIMCTL_PATH, command, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << said;
    return said;
  }

};

// The value of a hidden field of the post-back form.
std::string field(const std::string& body, const std::string& name) {
  const std::string lead = "<input type='hidden' name='" + name + "' value='";
  const size_t at = body.rfind(lead);
  if (at == std::string::npos) return "<none>";
  return body.substr(at + lead.size(), body.find('\'', at + lead.size()) - at - lead.size());
}

// The detail frame's body between its start tag and its end.
std::string paneOf(const std::string& page) {
  const std::string end = "DetDrag(event)\">";
  const size_t start = page.find(end);
  if (start == std::string::npos) return "<no pane>";
  return page.substr(start + end.size(), page.rfind("\r\n</body>") - start - end.size());
}

TEST_F(KestDetails, ChromiumOpensTheSetsAsAUserClicksThem) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  // 1. After the login: the system's tab.
  ASSERT_TRUE(waitForSet(browser, 4)) << browser.Run("return document.body.innerHTML;");
  browser.Frame(-1);
  browser.Frame(0);
  const std::string name = value(browser, "return document.getElementById('sysName').textContent;");
  EXPECT_FALSE(name.empty());
  inDetail(browser);
  EXPECT_EQ(value(browser, "return document.querySelector('.detStdTextS').textContent;"), name);
  Picture(browser, "details-system");
  // 2. The controller, clicked: its set with the scenario's values, the
  //    model text as text.
  clickController(browser);
  ASSERT_TRUE(waitForSet(browser, 9));
  inDetail(browser);
  EXPECT_TRUE(isTrue(browser, "return document.querySelector('#detContentDiv .detSelTextS').textContent == " +
                                  pagestest::JsonText(kModel) + ";"))
      << browser.Run("return document.querySelector('#detContentDiv .detSelTextS').textContent;");
  EXPECT_EQ(value(browser, "return String(document.getElementById('detContentDiv').getElementsByTagName('script')"
                           ".length);"),
            "0");
  EXPECT_EQ(value(browser, "var cells = gTabSet.contents[0].querySelectorAll('tr'); var out = []; "
                           "for (var i = 0; i < cells.length; i++) out.push(cells[i].children[0].textContent); "
                           "return out.join('|');"),
            "Model:\xc2\xa0|Identifier:\xc2\xa0|Location:\xc2\xa0|Flash memory:\xc2\xa0|Cache memory:\xc2\xa0|"
            "Channels:\xc2\xa0");
  // The scenario's two channels.
  EXPECT_EQ(value(browser, "var rows = gTabSet.contents[0].querySelectorAll('tr'); "
                           "return rows[rows.length - 1].children[1].textContent;"),
            "2");
  EXPECT_EQ(value(browser, "var b = document.getElementById('detTabDiv').children; var out = []; "
                           "for (var i = 0; i < b.length; i++) out.push(b[i].textContent); return out.join('|');"),
            "Controller|Alarm|Details");
  Picture(browser, "details-controller");
  readable(browser, "details-controller-texts", {"Controller", "Alarm", "Model:", "Channels:"});
  // 3. The alarm tab, clicked: its buttons, the enabled state.
  clickTab(browser, "Alarm");
  inDetail(browser);
  EXPECT_TRUE(browser.WaitUntil("return gTabSet.shown == 1 && gTabSet.contents[1].className == 'absS';"));
  EXPECT_TRUE(isTrue(browser, "return document.getElementById('alarmDisBtn') != null && "
                              "document.getElementById('alarmDisBtn').offsetWidth > 20;"));
  Picture(browser, "details-controller-alarm");
  readable(browser, "details-alarm-texts", {"Disable", "(The alarm is enabled)", "Silence", "Test"});
  // Disable, clicked: the service refuses it (the family changes an alarm
  // only on an adapter with a failover partner), the information box says
  // so and the alarm stays on; closed, the pane shows the alarm as it is,
  // on the alarm tab still.
  inDetail(browser);
  browser.Click(browser.Find("#alarmDisBtn .btnTopS"));
  inMain(browser);
  ASSERT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(3).style.display == 'block';", kViewWaitMs))
      << browser.Run("return document.getElementById('infoBoxContent').textContent;");
  EXPECT_EQ(value(browser, "return InfoBlock(3).textContent;"), "The request failed");
  EXPECT_NE(simulation({"list"}).find("alarm=enabled"), std::string::npos) << simulation({"list"});
  Picture(browser, "details-alarm-refused");
  clickInfoButton(browser, "Close");
  inDetail(browser);
  ASSERT_TRUE(browser.WaitUntil("return typeof gTabSet != 'undefined' && gTabSet != null && gTabSet.shown == 1 && "
                                "document.getElementById('alarmDisBtn') != null;",
                                kViewWaitMs))
      << browser.Run("return [typeof gTabSet, gTabSet && gTabSet.shown, document.readyState, "
                     "document.body.innerHTML.substring(0, 3000)].join(' ');");
  // Another object, the first cell, and the controller again: the alarm
  // tab is the one shown.
  const std::string cell = clickCell(browser);
  ASSERT_TRUE(waitForObject(browser, cell)) << cell;
  clickController(browser);
  ASSERT_TRUE(waitForSet(browser, 9));
  inDetail(browser);
  EXPECT_TRUE(browser.WaitUntil("return gTabSet.shown == 1 && document.getElementById('alarmDisBtn') != null;"));
  // 4. The options, chosen with the mouse: a minute. The file says so, and
  //    the main view polls at it.
  browser.Frame(-1);
  browser.Frame(0);
  browser.Click(browser.Find("#hdrBtn1 .btnTopS"));
  ASSERT_TRUE(waitForSet(browser, 2));
  inDetail(browser);
  browser.Click(browser.Find("select[name=bkgdFreq]"));
  browser.Click(browser.Find("select[name=bkgdFreq] option[value='60000']"));
  inMain(browser);
  ASSERT_TRUE(browser.WaitUntil("return window.gStdPollFreq == 60000;", kViewWaitMs))
      << browser.Run("return window.gStdPollFreq;");
  EXPECT_NE(root_.readFile(options()).find("BkgdFreq=60000"), std::string::npos) << root_.readFile(options());
  inDetail(browser);
  EXPECT_EQ(value(browser, "return document.querySelector('select[name=bkgdFreq]').value;"), "60000");
  Picture(browser, "details-options");
  readable(browser, "details-options-texts", {"Display", "Refresh:"});
  // 5. About: version, build date and the help pages of the page's
  //    language.
  browser.Frame(-1);
  browser.Frame(0);
  browser.Click(browser.Find("#hdrBtn2 .btnTopS"));
  ASSERT_TRUE(waitForSet(browser, 3));
  inDetail(browser);
  const std::string version = value(browser, "return document.querySelectorAll('.detStdTextS')[1].textContent;");
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+ \(.*20\d\d.*\))"))) << version;
  EXPECT_EQ(value(browser, "return document.querySelector('a.detStdLinkS').getAttribute('href');"),
            "kest/help/en/index.htm");
  Picture(browser, "details-about");
  readable(browser, "details-about-texts", {"This application", "Technical support", "Sales", "Help pages"});
  // The main view, reloaded, polls at the stored interval.
  inMain(browser);
  browser.Run("ReloadView('');");
  ASSERT_TRUE(browser.WaitUntil("return window.location.search == '?frame=main2' && document.readyState == "
                                "'complete' && window.gSys != null;",
                                kViewWaitMs));
  EXPECT_EQ(value(browser, "return String(gStdPollFreq);"), "60000");
  EXPECT_EQ(browser.Errors(), "");
}

// libkest with the page test back end, whose controller's alarm changes as
// it is told: Disable and Enable, clicked on the alarm tab, report in the
// alarm's own words and the pane follows with the other button.
class KestDetailsAlarm : public KestDetails {
 protected:
  void SetUp() override {
    pagestest::InstallWebRoot(root_);
    StartHost(KEST_TEST_MODULE);
  }
};

TEST_F(KestDetailsAlarm, DisableAndEnableTurnTheAlarmAndThePaneFollows) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  LogIn(browser, "admin", "secret", "hostile", 3513);
  ASSERT_TRUE(waitForSet(browser, 4)) << browser.Run("return document.body.innerHTML;");
  clickController(browser);
  ASSERT_TRUE(waitForSet(browser, 9));
  clickTab(browser, "Alarm");
  struct Step {
    const char* button;
    const char* done;
    const char* after;
    bool warning;
    const char* picture;
  } steps[] = {
      {"alarmDisBtn", "The alarm was disabled.", "alarmEnaBtn", true, "details-alarm-disabled"},
      {"alarmEnaBtn", "The alarm was enabled.", "alarmDisBtn", false, "details-alarm-enabled"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button);
    inDetail(browser);
    ASSERT_TRUE(browser.WaitUntil(std::string("return gTabSet.shown == 1 && document.getElementById('") +
                                  step.button + "').offsetWidth > 20;"));
    browser.Click(browser.Find(std::string("#") + step.button + " .btnTopS"));
    inMain(browser);
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(6).style.display == 'block';", kViewWaitMs))
        << browser.Run("return document.getElementById('infoBoxContent').textContent;");
    EXPECT_EQ(value(browser, "return InfoBlock(6).textContent;"), step.done);
    Picture(browser, std::string(step.picture) + "-box");
    clickInfoButton(browser, "Close");
    inDetail(browser);
    ASSERT_TRUE(browser.WaitUntil(std::string("return typeof gTabSet != 'undefined' && gTabSet != null && "
                                              "document.getElementById('") +
                                      step.after + "') != null;",
                                  kViewWaitMs));
    EXPECT_TRUE(isTrue(browser, "return gTabSet.shown == 1;"));
    EXPECT_EQ(isTrue(browser, "return document.querySelector('#detContentDiv img[src$=\"small-warning.gif\"]') "
                              "!= null;"),
              step.warning);
    Picture(browser, step.picture);
    readable(browser, std::string(step.picture) + "-texts", {step.after == std::string("alarmEnaBtn") ? "Enable" : "Disable"});
  }
}

// curl as the browser: the detail frame's forms of a table of posts, the
// display options, a second session's tabs, a guest's options and alarm
// requests, and a disk added while a controller's pane is open.
TEST_F(KestDetails, CurlPostsTheDetailFramesForms) {
  pagestest::CurlBrowser admin = CurlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const std::string view = admin.Get("frame=main2").body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(view, m, std::regex(R"(<div id='i(\d+)' class='absS'>\s*<div class="dataS">)")));
  const std::string controller = m[1];
  // A member segment of a disk: the first display segment of a cell.
  ASSERT_TRUE(std::regex_search(view, m, std::regex(R"(<div>(\d+)\^opt\^none\^)")));
  const std::string disk = m[1];
  ASSERT_TRUE(std::regex_search(view, m, std::regex("<div>" + disk + R"(\^opt\^[\s\S]*?<div id='i(\d+)' class='absOffS'>)")));
  const std::string segment = m[1];
  auto pane = [&](const std::string& form) { return paneOf(admin.Post(form, "frame=detail").body); };
  // The system's set of the first session: the tabs of a session are its
  // own numbers, the system's information the eleventh.
  const std::string first = pane("");
  EXPECT_EQ(field(first, "prevTabSet"), "4");
  EXPECT_NE(first.find("det-std-border1.gif"), std::string::npos);
  struct Case {
    std::string form;
    const char* set;
    bool selected;
    std::string prevId;
  } cases[] = {
      {"", "4", false, "0"},
      {"hdrBtn=6&kestId=" + controller, "9", true, controller},
      {"hdrBtn=6&kestId=987654", "4", false, "0"},
      {"hdrBtn=6&kestId=" + disk, "5", true, disk},
      {"hdrBtn=7", "11", true, "0"},
      {"hdrBtn=8", "12", true, "0"},
      {"hdrBtn=1&optChange=1&bkgdFreq=0&secLevel=0&hiMouse=1&tipDelay=2", "2", false, "0"},
      {"hdrBtn=1&optChange=1&bkgdFreq=1&secLevel=0&hiMouse=1&tipDelay=2", "2", false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string body = pane(c.form);
    EXPECT_EQ(field(body, "prevTabSet"), c.set) << body.substr(0, 400);
    EXPECT_EQ(body.find("det-sel-border1.gif") != std::string::npos, c.selected);
    EXPECT_EQ(field(body, "prevId"), c.prevId);
  }
  // Intervals of 0 and 1 are none the tab offers: the file keeps 15000.
  EXPECT_EQ(root_.readFile(options()), "ShowSecLevel=no\r\nBkgdFreq=15000\r\nHiOnMouseover=yes\r\nPopupTips=2");
  // The disk's segment opens the disk's set and marks the segment.
  std::string body = pane("hdrBtn=6&kestId=" + segment);
  EXPECT_EQ(field(body, "prevTabSet"), "5");
  EXPECT_EQ(field(body, "prevId"), disk);
  EXPECT_EQ(field(body, "segIndex"), segment);
  // All bits posted for the drive's cluster tab (the third, after the
  // first the set opens on), which is disabled: no channel is clustered.
  // It stays so, and its flags go out as 0.
  const std::string driveTab = std::to_string(std::stoul(field(body, "activeTab")) + 2);
  body = pane("prevTabSet=5&activeTab=" + driveTab + "&tabFlags=4294967295&hdrBtn=6&kestId=" + disk);
  EXPECT_EQ(field(body, "tabFlags"), "0");
  EXPECT_EQ(body.find("kestTabNum='" + driveTab + "'"), std::string::npos);
  // A second session: its tabs are 32 further on; the first session's
  // number of the alarm tab names none of them.
  pagestest::CurlBrowser other = CurlLoggedIn("/other.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const std::string ctlr = pane("hdrBtn=6&kestId=" + controller);
  const std::string alarmTab = std::to_string(std::stoul(field(ctlr, "activeTab")) + 1);
  const std::string second = paneOf(other.Post("prevTabSet=9&activeTab=" + alarmTab + "&hdrBtn=6&kestId=" + controller,
                                               "frame=detail")
                                        .body);
  EXPECT_EQ(std::stoul(field(second, "activeTab")) % 32, std::stoul(field(ctlr, "activeTab")) % 32);
  EXPECT_GT(std::stoul(field(second, "activeTab")), std::stoul(alarmTab));
  EXPECT_NE(admin.Get("frame=main2").body.find("var gStdPollFreq = 15000;"), std::string::npos);
  // A disk added while the controller's pane is open: the polls see the
  // configuration change, the view is rebuilt from the service, and the
  // pane and the polls after it find the controller by its id.
  simulation({"add-disk", "mxe0", "1:2:0", "size=18G", "serial=B0001"});
  ASSERT_EQ(IpcRescanAll(kChangeLevel), 0u);
  bool rebuilt = false;
  for (int round = 0; round < 120 && !rebuilt; ++round) {
    EXPECT_EQ(admin.Get("frame=data").status, 200);
    const std::string again = admin.Get("frame=main2").body;
    const std::regex cell(R"(\^opt\^none\^)");
    rebuilt = std::distance(std::sregex_iterator(again.begin(), again.end(), cell), std::sregex_iterator()) >= 3;
    if (!rebuilt) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(rebuilt);
  const std::string rebuiltView = admin.Get("frame=main2").body;
  ASSERT_TRUE(std::regex_search(rebuiltView, m, std::regex(R"(<div id='i(\d+)' class='absS'>\s*<div class="dataS">)")));
  EXPECT_EQ(field(pane("hdrBtn=6&kestId=" + std::string(m[1])), "prevTabSet"), "9");
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(admin.Get("frame=data").status, 200);

  // About in German: the German help pages.
  const pagestest::CurlAnswer about = admin.Get("frame=detail", {"--data", "hdrBtn=2", "-H", "Accept-Language: de-DE"});
  EXPECT_NE(about.body.find("href='kest/help/de/index.htm'"), std::string::npos) << about.body;

  // A guest: no alarm tab, its alarm requests refused as read-only, the
  // adapter's alarm as it was; its options only for its session.
  const std::string file = root_.readFile(options());
  pagestest::CurlBrowser guest = CurlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  body = paneOf(guest.Post("hdrBtn=6&kestId=" + controller, "frame=detail").body);
  EXPECT_EQ(field(body, "prevTabSet"), "9");
  EXPECT_EQ(body.find("InitAlarm"), std::string::npos);
  const pagestest::CurlAnswer refused = guest.Post("requestType=alarmDisable&kestId=" + controller, "frame=data");
  EXPECT_TRUE(refused.has("<input type=\"hidden\" value=\"request^rejected^The system is open for reading only "
                          "(alarmDisable)\"/>"))
      << refused.body;
  EXPECT_NE(simulation({"list"}).find("alarm=enabled"), std::string::npos);
  guest.Post("hdrBtn=1&optChange=1&bkgdFreq=300000&secLevel=1&hiMouse=0&tipDelay=1", "frame=detail");
  EXPECT_NE(guest.Get("frame=main2").body.find("var gStdPollFreq = 300000;"), std::string::npos);
  EXPECT_EQ(root_.readFile(options()), file);
}

}  // namespace
