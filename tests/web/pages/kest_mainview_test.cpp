// The main view end to end: torvn on simulated controllers (an array
// adapter with a RAID-5 over four disks in a disk set of a hostile name, a
// host-RAID controller with a mirror, a disk of a hostile model and a
// SAF-TE enclosure), zelpd with a full and a guest user, and the web host
// with libkest as it ships, under a private root. Headless Chromium logs in
// as a user would and sees the main view; a disk failed through the
// simulation's control channel changes the view in place, then the
// configuration change reloads it once. curl drives the data frame and the
// main frame's variables. libkest with the page test back end shows a
// model whose disk set a channel of the service cannot carry yet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "caption_check.h"
#include "client_objects.h"
#include "curl_browser.h"
#include "http_client.h"
#include "kest_install.h"
#include "private_root.h"
#include "webdriver.h"
#include "zelp_stack.h"
#include "kest_browsing.h"
#include "wizard_driving.h"

namespace {

namespace fs = std::filesystem;
using pagestest::Browsing;
using pagestest::kChangeWaitMs;
using pagestest::kViewWaitMs;

constexpr const char kHostile[] = "a^<b>\"'&";
constexpr const char kHostileEncoded[] = "a%5E%3Cb%3E%22%27%26";
constexpr const char kHostileModel[] = "<script>\"'&";
// Polls of the view after its reload, a second apart: longer than one of the
// service's 5-second polls, in which a second configuration change would come.
constexpr int kPollsAfterReload = 7;

// The machine; the disk set's name and the drive's model with the
// scenario's own escapes.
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


class KestMainView : public pagestest::ServiceBrowsing {
 protected:
  void SetUp() override { startService(kMachine); }
};

// The view as the scripts see it: the system's data, both physical panels,
// every cell's data as written, the names of the model read as text; then
// a failed disk changes its icon line in place and the configuration change
// reloads the view once.
TEST_F(KestMainView, ChromiumSeesTheViewAndAFailedDiskChangesItInPlace) {
  pagestest::WebDriver browser(root_.path("/chromium-admin"));
  logInAs(browser, zelptest::kFullUser, zelptest::kFullPassword);
  picture(browser, "main-view");
  // Every text of the header, the view and its detail pane reads at 4.5:1
  // or better on what lies under it, the captions on their images too.
  pagestest::ExpectReadable(browser, install_ + "/images", base_ + "/images", "main-view-texts", "[0,1]",
                            {"Rescan", "Log Out", "Options", "Physical Devices", "Logical Devices", "View", "Spares",
                             "Create", "Reconfigure", "Delete", "Arrays (1)", "System", "System name:"});
  enterMain(browser);
  EXPECT_EQ(value(browser, "return document.getElementById('sys0').children[0].children[0].textContent;"),
            "kest^28^20^4^8^4^20^369^2^Disk^Array");
  EXPECT_TRUE(isTrue(browser, "return document.getElementById('baa1') != null && "
                              "document.getElementById('baa2') != null && document.getElementById('baa3') == null;"));
  // Every cell's data: sixteen values of the given forms.
  const std::string cells = value(
      browser,
      "var out = []; for (var id in gSys.cells) out.push(gSys.cells[id].el.children[0].children[0].textContent);"
      "return out.join('\\n');");
  std::smatch m;
  std::string rest = cells;
  int count = 0;
  const std::regex cell(
      R"((\d+)\^opt\^(none|r1|r5)\^[01]\^[01]\^[01]\^\d+\^\d+\^\d+\^\d+\^i\d+\^[01]\^([A-Za-z0-9._%-]+)\^[01]\^\d+\^[01])");
  while (std::regex_search(rest, m, cell)) {
    ++count;
    rest = m.suffix();
  }
  EXPECT_EQ(count, 9) << cells;  // four and two disks, the enclosure's device, two arrays
  EXPECT_NE(cells.find("^r5^0^1^"), std::string::npos) << cells;
  // The array adapter's line gives its memory after its model.
  EXPECT_TRUE(isTrue(browser, "return document.body.textContent.indexOf('Sim Quad mxe0, 64.0 MB') >= 0;"))
      << value(browser, "return document.body.textContent;");
  // Nothing of the model's names became an element.
  EXPECT_EQ(value(browser, "return String(document.getElementById('sys0').getElementsByTagName('script').length);"),
            "0");

  // The hostile drive's partner fails; the test watches its status image,
  // and only what the data frame answers from now on.
  const std::string failed = value(browser, "var c = Object.keys(gSys.cells).filter(function (id) {"
                                            "  return gSys.cells[id].el.closest('#baa2') && gSys.cells[id].type == 'none';"
                                            "}); return 'i' + c[1];");
  browser.Run("var images = IconImages(IconBlockOf(document.getElementById('" + failed + "')));"
              "var image = images[images.length - 1]; top.kestChanges = [];"
              "new MutationObserver(function () { top.kestChanges.push(image.getAttribute('src')); })"
              ".observe(image, {attributes: true});");
  browser.Frame(-1);
  // The first polls report the statuses the service gives the new model;
  // a poll with nothing to report shows that they are all in.
  ASSERT_TRUE(browser.WaitUntil("return kestQuietPolls > 0;", kViewWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  browser.Run("kestChanges = [];");
  const std::string mark = value(browser, "return kestRecords.length + '';");
  const std::string loadsBefore = value(browser, "return kestMainLoads.length + '';");
  const std::string since = "kestRecords.slice(" + mark + ")";
  int exitStatus = -1;
  const std::string answer = webtest::runCommand(
      {"env", "TORVANE_ROOT=" + root_.dir(), SIMCTL_PATH, "hostraid-fail-drive", "hr0", "0:1:0"}, &exitStatus);
  ASSERT_EQ(exitStatus, 0) << answer;
  // The service's next poll: the description and the status image come,
  // and the image changes in place, without a reload.
  const std::string record = "status^statusicon^" + failed + "^";
  ASSERT_TRUE(browser.WaitUntil("return " + since + ".some(function (r) { return r.indexOf('" + record + "') == 0; });",
                                kChangeWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  const std::string records = value(browser, "return " + since + ".join('|');");
  const size_t statusAt = records.find(record);
  const size_t descriptionAt = records.find("status^description^" + failed + "^");
  EXPECT_LT(descriptionAt, statusAt) << records;
  const std::string src = records.substr(statusAt + record.size(), records.find('|', statusAt) - statusAt - record.size());
  EXPECT_TRUE(isTrue(browser, "return kestChanges.length > 0 && kestChanges[kestChanges.length - 1] == '" + src + "';"))
      << browser.Run("return kestChanges;") << " " << src;
  const size_t configAt = records.find("configchg");
  EXPECT_TRUE(configAt == std::string::npos || configAt > statusAt) << records;
  EXPECT_EQ(value(browser, "return kestMainLoads.length + '';"), loadsBefore);
  picture(browser, "main-view-failed-in-place");
  // The service's poll after: the failure written into the array's
  // configuration is a configuration change, and the view reloads once.
  ASSERT_TRUE(browser.WaitUntil("return " + since + ".indexOf('configchg') >= 0 && kestMainLoads.length > " +
                                    loadsBefore + ";",
                                kChangeWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  const std::string reloaded = value(browser, "return kestDataLoads + '';");
  ASSERT_TRUE(browser.WaitUntil("return kestDataLoads >= " + reloaded + " + " + std::to_string(kPollsAfterReload) + ";",
                                kViewWaitMs + kPollsAfterReload * 1000));
  EXPECT_EQ(value(browser, "return " + since + ".filter(function (r) { return r == 'configchg'; }).length + '';"), "1");
  EXPECT_EQ(value(browser, "return kestMainLoads.slice(" + loadsBefore +
                               ").filter(function (s) { return s == '?frame=main2'; }).length + '';"),
            "1")
      << browser.Run("return kestMainLoads;");
  enterMain(browser);
  picture(browser, "main-view-after-failure");
  // Rescan, clicked with the mouse: the data frame answers the request
  // with its script (the request's last state, whichever it is), and
  // nothing fails to load or run meanwhile (the view's polls wait for the
  // post's answer).
  browser.Frame(-1);
  const std::string seen = value(browser, "return kestRecords.length + '';");
  browser.Frame(0);
  browser.Click(browser.Find("#hdrRescan .btnTopS"));
  browser.Frame(-1);
  ASSERT_TRUE(browser.WaitUntil("return kestRecords.slice(" + seen +
                                    ").some(function (r) { return /^request\\^(rejected|success|partial|failed)/"
                                    ".test(r); }) && typeof window.frames[2].Init == 'function';",
                                kChangeWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  enterMain(browser);
  picture(browser, "main-view-after-rescan");
}

// A guest's view hides every button that changes the configuration; the
// view buttons stay and switch the view when clicked.
TEST_F(KestMainView, AGuestSeesNoButtonThatChangesTheConfiguration) {
  pagestest::WebDriver browser(root_.path("/chromium-guest"));
  logInAs(browser, zelptest::kGuestUser, zelptest::kGuestPassword);
  const char* const kHidden[] = {"small-create.gif", "small-expand.gif", "small-delete.gif", "small-spare.gif"};
  for (const char* icon : kHidden) {
    EXPECT_EQ(value(browser, std::string("var shown = 0; var images = document.querySelectorAll('img[src$=\"") + icon +
                                 "\"]'); for (var i = 0; i < images.length; i++) "
                                 "if (getComputedStyle(images[i]).visibility != 'hidden') ++shown; "
                                 "return images.length + ' ' + shown;"),
              "2 0")
        << icon;
  }
  // The relative view of the first controller, clicked with the mouse.
  browser.Click(browser.Find("#baa1 img[src$='small-relative-capacity.gif'] ~ .btnTopS"));
  EXPECT_EQ(value(browser, "return String(gSys.controllers[0].view);"), "2");
  picture(browser, "main-view-guest-relative");
}

// curl as the browser: the data frame's first load, a poll, a hostile word,
// a requestType in a query, the redirect frame's message and view state,
// and a guest refused every word with the service's objects unchanged.
TEST_F(KestMainView, CurlDrivesTheDataFrameAndTheMainFrame) {
  pagestest::CurlBrowser admin = curlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  struct Case {
    const char* query;
    const char* body;  // posted when not null
    std::vector<std::string> has;
    std::vector<std::string> hasNot;
  } cases[] = {
      {"frame=data&action=init", nullptr, {"<body bgcolor=\"#ffffff\">\r\n<form name=\"dataForm\">\r\n</form>"},
       {"<input"}},
      {"frame=data", nullptr, {"onLoad=\"Init()\"", "<form name=\"dataForm\">"}, {"request^"}},
      {"frame=data", "requestType=%22%3E%3Cscript%3E",
       {"<input type=\"hidden\" value=\"request^rejected^This request is not known "
        "(&amp;quot;&amp;gt;&amp;lt;script&amp;gt;)\"/>"},
       {"\"><script>"}},
      {"frame=data&requestType=rescanHW", nullptr, {"<form name=\"dataForm\">"}, {"request^"}},
      {"frame=main&msg=3", nullptr, {"window.location.replace(&#39;kest?frame=main2\\x26msg=3&#39;);"}, {}},
      {"frame=main&msg=%27);x(%27", nullptr, {"window.location.replace(&#39;kest?frame=main2&#39;);\""}, {"x("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const pagestest::CurlAnswer a = c.body != nullptr ? admin.Post(c.body, c.query) : admin.Get(c.query);
    EXPECT_EQ(a.status, 200);
    for (const std::string& text : c.has) EXPECT_TRUE(a.has(text)) << text << "\n" << a.body;
    for (const std::string& text : c.hasNot) EXPECT_FALSE(a.has(text)) << text;
  }
  // The view state the redirect frame keeps: each controller's two values
  // close its data block.
  struct ViewState {
    std::string ui;
    const char* first;
    const char* second;
  } states[] = {{"1^0^1", "^1^0</div>", "^1^0</div>"}, {"5", "^5^0</div>", "^1^0</div>"},
                {"x", "^0^0</div>", "^1^0</div>"}, {"", "", ""}};
  for (int i = 1; i <= 300; ++i) states[3].ui += (i > 1 ? "^" : "") + std::to_string(i);
  states[3].first = "^1^2</div>";
  states[3].second = "^3^4</div>";
  for (const ViewState& v : states) {
    SCOPED_TRACE(v.ui.substr(0, 20));
    EXPECT_EQ(admin.Get("frame=main&ui=" + v.ui).status, 200);
    const std::string view = admin.Get("frame=main2").body;
    const std::regex controller(R"(<div id='i\d+' class='absS'>\s*<div class="dataS">\s*<div>([^<]*</div>))");
    std::vector<std::string> ends;
    for (auto it = std::sregex_iterator(view.begin(), view.end(), controller); it != std::sregex_iterator(); ++it) {
      const std::string data = (*it)[1];
      ends.push_back(data.substr(data.rfind('^', data.rfind('^') - 1)));
    }
    EXPECT_EQ(ends, (std::vector<std::string>{v.first, v.second}));
  }

  // A guest: every word refused as read-only; the service's objects as
  // they were.
  const std::vector<testsupport::ClientObject> physical = testsupport::WalkObjects(true);
  const std::vector<testsupport::ClientObject> logical = testsupport::WalkObjects(false);
  pagestest::CurlBrowser guest = curlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  for (const char* word : pagestest::kRequestWords) {
    SCOPED_TRACE(word);
    const pagestest::CurlAnswer a = guest.Post(std::string("requestType=") + word, "frame=data");
    EXPECT_TRUE(a.has(std::string("<input type=\"hidden\" value=\"request^rejected^The system is open for reading "
                                  "only (") + word + ")\"/>"))
        << a.body;
  }
  auto same = [](const std::vector<testsupport::ClientObject>& a, const std::vector<testsupport::ClientObject>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].handle != b[i].handle || a[i].type() != b[i].type()) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(testsupport::WalkObjects(true), physical));
  EXPECT_TRUE(same(testsupport::WalkObjects(false), logical));
}

// libkest with the page test back end: a model whose disks lie in a disk
// set on a clustered channel, which the view's script reads back whole,
// with a disk model and an array name of markup and quotes shown as text.
class KestHostileModel : public Browsing {
 protected:
  void SetUp() override {
    pagestest::InstallWebRoot(root_);
    startHost(KEST_TEST_MODULE);
  }
};

TEST_F(KestHostileModel, TheScriptsReadTheNamesBackWhole) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logIn(browser, "hostile", "admin", "secret", 3513);
  picture(browser, "main-view-hostile");
  const std::string array = value(
      browser, "for (var id in gSys.cells) if (gSys.cells[id].type == 'r1') return id; return '';");
  ASSERT_FALSE(array.empty());
  EXPECT_TRUE(isTrue(browser, "return gSys.cells[" + array + "].diskset == " + pagestest::JsonText(kHostile) + ";"))
      << browser.Run("return gSys.cells[" + array + "].diskset;");
  EXPECT_NE(value(browser, "return gSys.cells[" + array + "].el.children[0].children[0].textContent;")
                .find(std::string("^") + kHostileEncoded + "^"),
            std::string::npos);
  for (const char* name : {kHostileModel, kHostile}) {
    EXPECT_TRUE(isTrue(browser, std::string("return document.getElementById('sys0').textContent.indexOf(") +
                                    pagestest::JsonText(name) + ") >= 0;"))
        << name;
  }
  EXPECT_EQ(value(browser, "return String(document.getElementById('sys0').getElementsByTagName('script').length);"),
            "0");
}

// The same back end, its guest in Chromium with the main view polling the
// data frame every few milliseconds: the header's rescan clicked, with the
// view's next poll set to start just after the click's post, gets the
// answer of its post every time (a guest's rescan is refused as read-only,
// and only the post's own answer says so), and the polls go on after it.
class KestDataFramePosts : public KestHostileModel {};

TEST_F(KestDataFramePosts, APollStartedWhileAPostIsOnItsWayWaitsForItsAnswer) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logIn(browser, "hostile", "guest", "secret", 3513);
  browser.Run("gStdPollFreq = 20; SchedulePoll(20);");
  browser.Frame(-1);
  browser.Run("window.kestDataLoads = 0;"
              "document.getElementsByName('dataFrame')[0].addEventListener('load', function () { kestDataLoads++; });");
  browser.Frame(0);
  browser.Run("document.addEventListener('click', function () { top.frames['mainFrame'].SchedulePoll(1); }, true);");
  const std::string refusal = pagestest::JsonText("request^rejected^The system is open for reading only (rescanHW)");
  constexpr int kRounds = 6;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    browser.MouseClick(browser.Find("#hdrRescan .btnTopS"));
    browser.Frame(-1);
    ASSERT_TRUE(browser.WaitUntil("return kestRecords.filter(function (r) { return r == " + refusal +
                                      "; }).length == " + std::to_string(round) + ";",
                                  kViewWaitMs))
        << browser.Run("return kestRecords.join('\\n');");
    browser.Frame(0);
  }
  browser.Frame(-1);
  const std::string loads = value(browser, "return String(kestDataLoads);");
  EXPECT_TRUE(browser.WaitUntil("return kestDataLoads >= " + loads + " + 5;", kViewWaitMs));
  browser.Frame(1);
  EXPECT_TRUE(isTrue(browser, "return gInfo.shown && InfoBlock(4).style.display == 'block';"))
      << browser.Run("return document.getElementById('infoBoxDiv').textContent;");
  picture(browser, "posts-answered");
}

// The same back end, an administrator's view: a request's failure and a
// change of the configuration reach the view together, in one answer of
// the data frame (the change's record first, as the status comes before
// the request's state) or the change in the answer after the failure's.
// The information box shows the failure, whole, and stays until the user
// closes it with the mouse; only then is the view built anew for the
// change.
class KestFailedRequests : public KestHostileModel {};

TEST_F(KestFailedRequests, AFailureStaysShownThroughTheConfigurationChangeThatComesWithIt) {
  const std::string failed = "['request', 'failed', 'Bus &lt;b&gt; &amp; gone']";
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // the records of each answer, in order
  } cases[] = {
      {"together", {"[['configchg'], " + failed + "]"}},
      {"change-after", {"[" + failed + "]", "[['configchg']]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pagestest::WebDriver browser(root_.path(std::string("/chromium-") + c.name));
    logIn(browser, "hostile", "admin", "secret", 3513);
    browser.Run("gStdPollFreq = 100; SchedulePoll(100);");
    browser.Frame(-1);
    browser.Run("kestRequestType = 'createArray';");
    const std::string loads = value(browser, "return String(kestMainLoads.length);");
    // The answers as the data frame's script hands them to the view.
    for (const std::string& records : c.answers) browser.Run("window.frames[1].KestData(" + records + ");");
    browser.Frame(1);
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kViewWaitMs));
    // Longer than a poll: no reload takes the box away meanwhile.
    browser.Frame(-1);
    const std::string polls = value(browser, "return String(kestDataLoads);");
    ASSERT_TRUE(browser.WaitUntil("return kestDataLoads >= " + polls + " + 2;", kViewWaitMs));
    EXPECT_EQ(value(browser, "return String(kestMainLoads.length);"), loads);
    browser.Frame(1);
    EXPECT_TRUE(isTrue(browser, "return gInfo.shown && !gReloading;"));
    EXPECT_EQ(value(browser, "return InfoBlock(4).style.display + ' ' + InfoBlock(4).textContent;"),
              "block Bus <b> & gone");
    picture(browser, std::string("failure-through-change-") + c.name);
    wizardtest::Click(browser, wizardtest::InfoButton(0));
    // Closed: the view is built anew for the change.
    browser.Frame(-1);
    ASSERT_TRUE(browser.WaitUntil("return kestMainLoads.length > " + loads + ";", kViewWaitMs));
    enterMain(browser);
    EXPECT_FALSE(isTrue(browser, "return gInfo.shown;"));
    picture(browser, std::string("failure-closed-view-rebuilt-") + c.name);
  }
}

}  // namespace
