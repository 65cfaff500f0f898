// The event, notification and task tabs end to end: torvn on a simulated
// array adapter with a service log of 250 records (three critical, one
// naming an array labelled with markup and quotes), zelpd with a full and a
// guest user, tellerd with its configuration and an SMTP server
// (aiosmtpd), and the web host with libkest as it ships, under a private
// root. Headless Chromium pages through the log, filters it and clears it
// as a user clicks, changes the notifier's settings, and watches a job the
// simulation runs move on in the task viewer; curl fetches the saved log and
// posts what a user could not.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "child_process.h"
#include "delivery_peers.h"
#include "ipc_operations.h"
#include "kest_stack.h"
#include "service_event_record.h"
#include "service_log_record.h"

namespace {

constexpr const char kLabel[] = "<script>\"'&";
constexpr int kViewWaitMs = pagestest::kStackWaitMs;
constexpr int kProgressWaitMs = 90000;  // a job's next step through torvn, zelpd and a poll, under load
constexpr uint32_t kLevel = 3;  // of the IPC client's requests
constexpr uint32_t kRecords = 250;
// The records the test writes; torvn adds its own three as it starts.
constexpr uint32_t kWritten = 247;
constexpr uint32_t kLabelRecord = 240;
constexpr uint32_t kEventsFlagsClear = 3u << 24;  // the viewer's command 3 in its tab flags

// The jobs the adapter starts on a request (a verify) take 1000 seconds.
constexpr char kMachine[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes channels=1 job-rate=1\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0001\n"
    "  disk 0:1:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0002\n"
    "  disk 0:2:0 size=36G vendor=ACME model=\"Disk 36\" serial=A0003\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0,0:2:0 size=72G label=data\n";

// Records 1 to n of the service's log: each says the service started,
// but records 5, 120 and 240, which are critical; 240 says the array of
// the label has failed.
std::string LogOf(uint32_t n) {
  constexpr uint32_t kStarted = 74, kArrayFailed = 14;
  constexpr size_t kTextAt = 80;  // a text parameter's text, after the pairs
  std::string text;
  for (uint32_t number = 1; number <= n; ++number) {
    UISERVERLOG r{};
    r.magic = kLogMagic;
    r.number = number;
    r.severity = number == 5 || number == 120 || number == kLabelRecord ? 1 : 3;
    r.writtenAt = 1700000000 + number * 60;
    bytes::putText(r.source, sizeof r.source, "Server");
    bytes::putText(r.catalog, sizeof r.catalog, "TORVN.MSG");
    r.messageNumber = number == kLabelRecord ? kArrayFailed : kStarted;
    if (number == kLabelRecord) {
      r.parameterCount = 1;
      bytes::putU32(r.parameters, 0, kParamText);
      bytes::putU32(r.parameters, 4, kTextAt);
      std::memcpy(r.parameters + kTextAt, kLabel, sizeof kLabel);
    }
    text.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return text;
}

uint32_t ServiceLogCount() {
  uint32_t count = 0;
  EXPECT_EQ(IpcGetNumberOfRecordsInServerLog(kLevel, &count), 0u);
  return count;
}

class KestEventTabs : public pagestest::KestStackTest {
 protected:
  void SetUp() override {
    root_.writeFile("/torvn.log", LogOf(kWritten));
    // The main view polls every two seconds: a job's progress comes soon.
    StartStack(kMachine, "BkgdFreq=2000\r\n");
    ASSERT_TRUE(testsupport::WaitFor([] { return ServiceLogCount() == kRecords; }, kViewWaitMs)) << ServiceLogCount();
  }

  // Clicks, as a user, the centre of the element in the detail frame; the
  // frame's window is marked, so that the wait that follows sees a new one.
  static void clickInDetail(pagestest::WebDriver& browser, const std::string& css) {
    InDetail(browser);
    browser.Run("window.kestOld = true;");
    browser.Click(browser.Find(css));
  }
  // Waits until a new event window stands laid out, with the place text
  // (or the empty log's text) written.
  static bool waitForEvents(pagestest::WebDriver& browser) {
    InMain(browser);
    return browser.WaitUntil("var d = window.frames['detFrame']; "
                             "return d != null && !d.kestOld && d.document.readyState == 'complete' && "
                             "d.gTabSet != null && "
                             "d.document.forms['detForm'].elements['prevTabSet'].value == '11';",
                             kViewWaitMs);
  }
  // Logged in with full access, the header's events button clicked: the
  // event window stands; in the detail frame afterwards.
  void openEvents(pagestest::WebDriver& browser) {
    LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
    browser.Frame(-1);
    browser.Frame(0);
    browser.Click(browser.Find("#hdrBtn3 .btnTopS"));
    ASSERT_TRUE(waitForEvents(browser));
    InDetail(browser);
  }
  static std::string place(pagestest::WebDriver& browser) {
    InDetail(browser);
    return Value(browser, "var s = document.querySelector('#evLogBtnDiv .sysLogHdrS'); "
                          "return s ? s.textContent : document.querySelector('.sysLogHdrS').textContent;");
  }
  std::string simulation(const std::vector<std::string>& command) {
    int exitStatus = -1;
    const std::string said = Simctl(SIMCTL_PATH, command, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << said;
    return said;
  }
  // The information box's report of a request's outcome, read and closed
  // as a user would; in the main frame afterwards.
  static std::string closeReport(pagestest::WebDriver& browser) {
    const std::string close = "for (var i = 0; i < gInfo.buttons.length; i++) "
                              "if (gInfo.buttons[i].textContent == 'Close' && gInfo.buttons[i].offsetWidth > 0) "
                              "return String(i + 1); return '';";
    InMain(browser);
    // The outcome's blocks: 6 a success's, 3 a failure's.
    if (!browser.WaitUntil("return gInfo.shown && (InfoBlock(6).style.display == 'block' || "
                           "InfoBlock(3).style.display == 'block') && (function () { " + close + " })() != '';",
                           kViewWaitMs)) {
      return "";
    }
    const std::string report = Value(browser, "return document.getElementById('infoBoxContent').textContent;");
    browser.Click(browser.Find("#infoBox > :nth-child(3) > :nth-child(" + Value(browser, close) + ") .btnTopS"));
    return browser.WaitUntil("return !gInfo.shown;", kViewWaitMs) ? report : "";
  }
  static std::string buttons(pagestest::WebDriver& browser) {
    InDetail(browser);
    return Value(browser, "var out = []; var b = document.querySelectorAll('#evLogBtnDiv > div'); "
                          "for (var i = 0; i < b.length; i++) "
                          "if (b[i].className == 'absS') out.push(b[i].textContent); return out.join('|');");
  }
};

TEST_F(KestEventTabs, ChromiumPagesFiltersAndClearsTheLog) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  // 1. The events button of the header: the newest hundred records.
  openEvents(browser);
  if (HasFatalFailure()) return;
  EXPECT_EQ(place(browser), "Records 250 to 151 of 250. Events on this page: 100");
  EXPECT_EQ(buttons(browser), "Next|Clear log|Save log");
  InDetail(browser);
  EXPECT_EQ(Value(browser, "return String(document.querySelectorAll('#sysLogEvents tr').length);"), "100");
  // Record 240, the eleventh row: the array's label as text, and no
  // script in the rows.
  EXPECT_EQ(Value(browser, "return String(document.querySelectorAll('#sysLogEvents tr')[10].children[2].textContent "
                           "== " + pagestest::JsonText(std::string("Array ") + kLabel + " has failed.") + ");"),
            "true");
  EXPECT_EQ(Value(browser, "return document.querySelectorAll('#sysLogEvents tr')[10].children[1].textContent;"),
            "Critical");
  EXPECT_EQ(Value(browser, "return String(document.querySelectorAll('#sysLogEvents script').length);"), "0");
  EXPECT_EQ(Value(browser, "var c = document.getElementById('detContentDiv'); "
                           "return String(c.scrollWidth <= c.clientWidth);"),
            "true");
  Picture(browser, "events-first-page");
  // 2. Next twice: the older pages; the oldest has no Next.
  clickInDetail(browser, "#evNextBtn .btnTopS");
  ASSERT_TRUE(waitForEvents(browser));
  EXPECT_EQ(place(browser), "Records 150 to 51 of 250. Events on this page: 100");
  EXPECT_EQ(buttons(browser), "Previous|Next|Clear log|Save log");
  clickInDetail(browser, "#evNextBtn .btnTopS");
  ASSERT_TRUE(waitForEvents(browser));
  EXPECT_EQ(place(browser), "Records 50 to 1 of 250. Events on this page: 50");
  EXPECT_EQ(buttons(browser), "Previous|Clear log|Save log");
  Picture(browser, "events-last-page");
  // 3. Prev back through the same pages; the newest has no Prev.
  clickInDetail(browser, "#evPrevBtn .btnTopS");
  ASSERT_TRUE(waitForEvents(browser));
  EXPECT_EQ(place(browser), "Records 150 to 51 of 250. Events on this page: 100");
  clickInDetail(browser, "#evPrevBtn .btnTopS");
  ASSERT_TRUE(waitForEvents(browser));
  EXPECT_EQ(place(browser), "Records 250 to 151 of 250. Events on this page: 100");
  EXPECT_EQ(buttons(browser), "Next|Clear log|Save log");
  // 4. The critical records alone, chosen in the list with the mouse.
  clickInDetail(browser, "#evFilter");
  browser.Click(browser.Find("#evFilter option[value='2']"));
  ASSERT_TRUE(waitForEvents(browser));
  InDetail(browser);
  EXPECT_EQ(Value(browser, "var r = document.querySelectorAll('#sysLogEvents tr'); var out = []; "
                           "for (var i = 0; i < r.length; i++) out.push(r[i].children[1].textContent); "
                           "return out.join('|');"),
            "Critical|Critical|Critical");
  EXPECT_EQ(Value(browser, "return document.getElementById('evFilter').value;"), "2");
  Picture(browser, "events-critical");
  // Still so when the pane is closed and Events opened again from the
  // header, where its button now shows as chosen.
  clickInDetail(browser, ".detCloseImgS");
  InMain(browser);
  ASSERT_TRUE(browser.WaitUntil("return document.getElementById('detFrame').style.visibility == 'hidden';"));
  browser.Frame(-1);
  browser.Frame(0);
  browser.Click(browser.Find("#hdrSel3 .btnTopS"));
  ASSERT_TRUE(waitForEvents(browser));
  InDetail(browser);
  EXPECT_EQ(Value(browser, "return String(document.querySelectorAll('#sysLogEvents tr').length);"), "3");
  EXPECT_EQ(Value(browser, "return document.getElementById('evFilter').value;"), "2");
  // 5. Clear: the empty log's text alone, and the service holds nothing.
  clickInDetail(browser, "#evClearBtn .btnTopS");
  ASSERT_TRUE(waitForEvents(browser));
  InDetail(browser);
  EXPECT_EQ(Value(browser, "return document.querySelector('#detOptForm > div').textContent.trim();"),
            "The event log holds no events.");
  EXPECT_EQ(Value(browser, "return String(document.querySelectorAll('#evFilter, #sysLogEvents, #evLogBtnDiv')"
                           ".length);"),
            "0");
  EXPECT_EQ(ServiceLogCount(), 0u);
  Picture(browser, "events-cleared");
}

// curl: the saved log shows the label as text; a guest sees the clear and
// save buttons hidden, and a clear posted in its tab flags clears nothing.
TEST_F(KestEventTabs, TheSavedLogAndAGuestsClear) {
  pagestest::CurlBrowser admin = CurlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const pagestest::CurlAnswer saved = admin.Get("frame=event");
  EXPECT_EQ(saved.status, 200);
  EXPECT_TRUE(saved.has("Array &lt;script&gt;")) << saved.body.substr(0, 2000);
  EXPECT_FALSE(saved.has(kLabel));
  pagestest::CurlBrowser guest = CurlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  const std::string pane = guest.Post("hdrBtn=4", "frame=detail").body;
  EXPECT_NE(pane.find("<div id=\"evClearBtn\" class=\"absOffS\">"), std::string::npos) << pane;
  EXPECT_NE(pane.find("<div class=\"absOffS\"><div><nobr>"), std::string::npos);
  const std::string lead = "<input type='hidden' name='activeTab' value='";
  const size_t at = pane.rfind(lead);
  ASSERT_NE(at, std::string::npos);
  const std::string tab = pane.substr(at + lead.size(), pane.find('\'', at + lead.size()) - at - lead.size());
  const std::string after = guest.Post("prevTabSet=11&activeTab=" + tab + "&tabFlags=" +
                                           std::to_string(kEventsFlagsClear) + "&hdrBtn=4",
                                       "frame=detail")
                                .body;
  EXPECT_NE(after.find("Records 250 to 151 of 250."), std::string::npos) << after.substr(0, 2000);
  EXPECT_EQ(ServiceLogCount(), kRecords);
}

// A verify the adapter runs on the array, started through the simulation's
// control channel: the task viewer lists it, and its progress moves on in
// place with the data frame's updates, the window never reloaded.
TEST_F(KestEventTabs, ChromiumFollowsAJobInTheTaskViewer) {
  simulation({"start-job", "mxe0", "5", "description=105", "object=0", "total=4000", "rate=20", "step=20",
              "announce=yes"});
  // torvn knows the job before the session's model is built.
  ASSERT_TRUE(testsupport::WaitFor(
      [] {
        uint32_t cursor = 0;
        IpcJobDescription job{};
        return IpcGetNextJob(kLevel, &cursor, &job) == 0;
      },
      kViewWaitMs));
  pagestest::WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  browser.Frame(-1);
  browser.Frame(0);
  const std::string detail = "var d = window.frames['detFrame']; ";
  const std::string shown = detail + "return d != null && d.document.readyState == 'complete' && d.gTabSet != null "
                                     "&& d.document.forms['detForm'].elements['prevTabSet'].value == '12' && "
                                     "d.document.querySelector('[id^=tstat]') != null;";
  // The progress moves on in the window that showed it. A view the service
  // has the main view build anew meanwhile (a change of the configuration
  // the job brings) starts the watch again.
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    browser.Frame(-1);
    browser.Frame(0);
    browser.Click(browser.Find(attempt == 0 ? "#hdrBtn4 .btnTopS" : "#hdrSel4 .btnTopS"));
    InMain(browser);
    ASSERT_TRUE(browser.WaitUntil(shown, kViewWaitMs));
    browser.Run("window.kestMain = true;");
    InDetail(browser);
    const std::string cell = Value(browser, "return document.querySelector('[id^=tstat]').id;");
    const std::string first = Value(browser, "return document.getElementById('" + cell + "').textContent;");
    EXPECT_NE(first.find('%'), std::string::npos) << first;
    if (attempt == 0) Picture(browser, "tasks-viewer");
    browser.Run("window.kestOld = true;");
    InMain(browser);
    // The main view's own polls, every two seconds here.
    const std::string same = "window.kestMain === true && d.kestOld === true";
    browser.WaitUntil(detail + "var c = d.document.getElementById('" + cell + "'); return !(" + same +
                          ") || (c != null && c.textContent != " + pagestest::JsonText(first) + ");",
                      kProgressWaitMs);
    moved = Value(browser, detail + "var c = d.document.getElementById('" + cell + "'); return String(" + same +
                               " && c != null && c.textContent != " + pagestest::JsonText(first) + ");") == "true";
  }
  EXPECT_TRUE(moved);
  InDetail(browser);
  Picture(browser, "tasks-viewer-moved");
}

// The array's text in the main view, the first job the adapter starts on a
// request, and the detail frame's tests of a pane written since the window
// was marked, of the set's Cancel and Apply shown, and Apply.
constexpr char kArrayText[] = "GB data";
constexpr char kFirstAdapterJob[] = "1000";
const std::string kNewPane = "var d = window.frames['detFrame']; if (d == null || d.kestOld === true || "
                             "d.document.readyState != 'complete' || d.gTabSet == null) return false; return ";
constexpr char kEditShown[] = "var e = document.querySelector('#detDiv > div[kestHeight]'); "
                              "return e != null && e.className == 'absS' && "
                              "document.querySelectorAll('.detCAbtnS')[1].offsetWidth > 20";
constexpr char kApply[] = ".detCAbtnS:nth-of-type(2) .btnTopS";

// A verify torvn runs (beside its own hourly test of the spares); false
// while it lists none.
bool ServiceVerify(IpcJobDescription& job) {
  constexpr uint8_t kVerifyJob = 6;
  uint32_t cursor = 0;
  while (IpcGetNextJob(kLevel, &cursor, &job) == 0) {
    if (job.type == kVerifyJob) return true;
  }
  return false;
}

// The task viewer's controls and the new-task form, as a user works them:
// a verify chosen in the array's new-task form and applied starts a job on
// the array; a priority chosen in the task's list and applied reaches the
// job in the service; the abort box ticked and applied ends the job in the
// simulation.
TEST_F(KestEventTabs, ChromiumStartsChangesAndAbortsATask) {
  IpcJobDescription job{};
  pagestest::WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  // 1. The array's tasks: the main view has no control of its own for
  //    them, so its script opens them as such a control would; then the
  //    new-task tab, a verify chosen with the mouse, Apply.
  const std::string array = ObjectWith(browser, kArrayText);
  ASSERT_NE(array, "0");
  browser.Run("ShowDetails(8, " + array + ");");
  ASSERT_TRUE(browser.WaitUntil(kNewPane + "d.document.forms['detForm'].elements['prevTabSet'].value == '12';",
                                kViewWaitMs));
  InDetail(browser);
  EXPECT_EQ(Captions(browser), "Tasks|New task");
  EXPECT_EQ(Value(browser, "return document.querySelector('#detOptForm p[style]').textContent;"),
            "No task is running on this device.");
  ClickTab(browser, "New task");
  browser.Run("window.kestOld = true;");
  browser.Click(browser.Find("#detOptForm select[name=taskType]"));
  browser.Click(browser.Find("#detOptForm select[name=taskType] option[value='verify']"));
  ASSERT_TRUE(browser.WaitUntil(std::string(kEditShown) +
                                " && document.getElementById('taskSchedule').style.visibility == 'inherit';",
                                kViewWaitMs));
  EXPECT_EQ(Value(browser, "return document.getElementById('clrWarn').style.visibility;"), "hidden");
  browser.Click(browser.Find("#detOptForm td.detSelTextS"));
  Picture(browser, "tasks-new-verify");
  browser.MouseClick(browser.Find(kApply));
  EXPECT_NE(closeReport(browser).find("The task request has ended."), std::string::npos);
  ASSERT_TRUE(testsupport::WaitFor([&] { return ServiceVerify(job); }, kViewWaitMs));
  const uint32_t tag = job.tag;
  // The system's tasks opened from the header (again, until the model
  // holds what the condition asks of the verify's row r, null while the
  // view lists none); in the detail frame afterwards.
  const std::string row = "var r = null; var rows = d.document.querySelectorAll('#taskTable tr[kestId=\"" + array +
                          "\"]'); for (var i = 0; i < rows.length; i++) "
                          "if (rows[i].children[2].textContent == 'Verify') r = rows[i]; ";
  auto openTasksUntil = [&](const std::string& condition) {
    bool held = false;
    for (int attempt = 0; attempt < 20 && !held; ++attempt) {
      browser.Frame(-1);
      browser.Frame(0);
      browser.Click(browser.Find("#hdrSel4 .btnTopS, #hdrBtn4.absS .btnTopS"));
      InMain(browser);
      held = browser.WaitUntil(kNewPane + "d.document.forms['detForm'].elements['prevTabSet'].value == '12' && "
                                          "d.document.forms['detForm'].elements['prevId'].value == '0' && "
                                          "(function () { " + row + "return " + condition + "; })();",
                               5000);
    }
    InDetail(browser);
    return held;
  };
  EXPECT_TRUE(openTasksUntil("r != null"));
  Picture(browser, "tasks-verify-listed");
  // Its progress moves on in place with the main view's polls (a tenth of
  // a per cent a second), the window never written anew.
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    if (attempt > 0 && !openTasksUntil("r != null")) continue;
    const std::string first = Value(browser, "var d = window; " + row + "return r.children[3].textContent;");
    browser.Run("window.kestOld = true;");
    InMain(browser);
    browser.Run("window.kestMain = true;");
    // A window written anew ends the watch: then again.
    const std::string same = "var d = window.frames['detFrame']; var same = window.kestMain === true && d != null && "
                             "d.kestOld === true; if (!same) return false; " + row;
    const std::string changed = "r != null && r.children[3].textContent != " + pagestest::JsonText(first);
    browser.WaitUntil("return !(function () { " + same + "return true; })() || (function () { " + same +
                          "return " + changed + "; })();",
                      kProgressWaitMs);
    moved = Value(browser, "return String((function () { " + same + "return " + changed + "; })());") == "true";
    InDetail(browser);
  }
  EXPECT_TRUE(moved);
  // A guest's tasks show the verify's abort and priority as texts.
  pagestest::CurlBrowser guest = CurlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  const std::string tasks = guest.Post("hdrBtn=5", "frame=detail").body;
  EXPECT_TRUE(std::regex_search(tasks, std::regex("<tr kestId='" + array + "'[^>]*><td class=\"detStdTextS\"><nobr>"
                                                  "Not applicable</nobr></td><td class=\"detStdTextS\"><nobr>data"
                                                  "</nobr></td><td class=\"detStdTextS\"><nobr>Verify</nobr></td>"
                                                  "<td class=\"detStdTextS\"><nobr id='tstat\\d+'>[^<]*</nobr></td>"
                                                  "<td class=\"detStdTextS\">High</td></tr>")))
      << tasks;
  EXPECT_EQ(tasks.find("name='abort"), std::string::npos);
  EXPECT_EQ(tasks.find("name='prior"), std::string::npos);
  // 2. The system's tasks: the verify changed with the action, then the
  //    set's Apply. The main view may be built anew while the job settles
  //    in (the pane closes with it): then again.
  auto applyInViewer = [&](const std::function<void()>& change, const std::function<bool()>& done,
                           const std::string& picture) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!openTasksUntil("r != null")) continue;
      browser.Run("window.kestOld = true;");
      change();
      if (!browser.WaitUntil(kEditShown, kViewWaitMs)) continue;
      if (attempt == 0) Picture(browser, picture);
      browser.MouseClick(browser.Find(kApply));
      const std::string report = closeReport(browser);
      EXPECT_NE(report.find("The task request has ended."), std::string::npos) << report;
      if (testsupport::WaitFor(done, kViewWaitMs)) return true;
    }
    return false;
  };
  // The verify's row: the page's number of the task, and its list of
  // priorities.
  std::string task;
  auto list = [&] { return "#detOptForm select[name=prior" + task + "]"; };
  auto findTask = [&] {
    task = Value(browser, "var r = document.querySelectorAll('#taskTable tr[kestId=\"" + array + "\"]'); "
                          "for (var i = 0; i < r.length; i++) if (r[i].children[2].textContent == 'Verify') "
                          "return r[i].querySelector('[id^=tstat]').id.substring(5); return '';");
  };
  // A priority of the list's, with the mouse.
  std::string chosen;
  ASSERT_TRUE(applyInViewer(
      [&] {
        findTask();
        browser.Click(browser.Find(list()));
        chosen = Value(browser, "return document.querySelector('" + list() + "').options[1].value;");
        browser.Click(browser.Find(list() + " option[value='" + chosen + "']"));
      },
      [&] {
        IpcJobDescription now{};
        const uint8_t wanted = chosen == "10" ? 0x40 : chosen == "11" ? 0x20 : 8;
        return ServiceVerify(now) && now.tag == tag && now.priority == wanted;
      },
      "tasks-priority-chosen"))
      << chosen;
  // The tasks opened again, once the model has the change: the new
  // priority first in the list.
  EXPECT_TRUE(openTasksUntil("r != null && r.querySelector('select').value == '" + chosen.substr(1) + "'"));
  Picture(browser, "tasks-priority-changed");
  // The abort box, clicked.
  ASSERT_TRUE(applyInViewer(
      [&] {
        findTask();
        browser.Click(browser.Find("#detOptForm input[name=abort" + task + "]"));
      },
      [&] {
        IpcJobDescription now{};
        return !ServiceVerify(now);
      },
      "tasks-abort-ticked"));
  // The simulation has no running job of the verify's any more.
  int exitStatus = 0;
  const std::string said = Simctl(SIMCTL_PATH, {"finish-job", "mxe0", kFirstAdapterJob}, &exitStatus);
  EXPECT_NE(exitStatus, 0);
  EXPECT_NE(said.find(std::string("no running job ") + kFirstAdapterJob), std::string::npos) << said;
  // The tasks, opened again, list it no more.
  EXPECT_TRUE(openTasksUntil("r == null"));
  Picture(browser, "tasks-aborted");
}

// A guest has no new-task tab, neither for the system nor for the array.
TEST_F(KestEventTabs, AGuestHasNoNewTaskTab) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kGuestUser, zelptest::kGuestPassword);
  browser.Frame(-1);
  browser.Frame(0);
  browser.Click(browser.Find("#hdrBtn4 .btnTopS"));
  InMain(browser);
  ASSERT_TRUE(browser.WaitUntil(kNewPane + "d.document.forms['detForm'].elements['prevTabSet'].value == '12';",
                                kViewWaitMs));
  InDetail(browser);
  EXPECT_EQ(Captions(browser), "Tasks");
  Picture(browser, "tasks-guest");
  const std::string array = ObjectWith(browser, kArrayText);
  ASSERT_NE(array, "0");
  browser.Run("window.frames['detFrame'].kestOld = true; ShowDetails(8, " + array + ");");
  ASSERT_TRUE(browser.WaitUntil(kNewPane + "d.document.forms['detForm'].elements['prevId'].value == '" + array +
                                    "' && d.document.forms['detForm'].elements['prevTabSet'].value == '12';",
                                kViewWaitMs));
  InDetail(browser);
  EXPECT_EQ(Captions(browser), "Tasks");
  InMain(browser);
  EXPECT_EQ(browser.Errors(), "");
}

// ---- the notification tab ----------------------------------------------------

// The notifier's settings as another client left them: no pop-ups, a
// sender of markup and quotes, the first recipient for critical events, the
// second with a list of severities the form has no choice for (a console's
// "2").
constexpr const char kTellerConf[] =
    "<?xml version=\"1.0\"?>\n"
    "<configuration><node key=\"localhost\"><node key=\"notification\"><node key=\"smtp\">"
    "<node key=\"server-name\" value=\"127.0.0.1\"/><node key=\"port-number\" value=\"25\"/></node>"
    "<node key=\"sender\" value=\"&quot;&gt;&lt;script&gt;\"/><node key=\"users\"><node key=\"127.0.0.1\">"
    "<node key=\"severity-level\" value=\"1 2 3\"/><node key=\"notification-type\" value=\"syslog\"/></node>"
    "<node key=\"ops@example.com\"><node key=\"severity-level\" value=\"1\"/>"
    "<node key=\"notification-type\" value=\"email\"/></node>"
    "<node key=\"console@example.com\"><node key=\"severity-level\" value=\"2\"/>"
    "<node key=\"notification-type\" value=\"email\"/></node>"
    "</node></node></node></configuration>\n";
constexpr const char kThird[] = "third@example.com";

class KestNotificationTab : public KestEventTabs {
 protected:
  void SetUp() override {
    KestEventTabs::SetUp();
    if (HasFatalFailure()) return;
    install_ = root_.path(pagestest::kKestInstall);
    root_.writeFile(std::string(pagestest::kKestInstall) + "/etc/teller.conf", kTellerConf);
    root_.writeFile(std::string(pagestest::kKestInstall) + "/etc/debug.cfg", "0 1 2 3");
    testsupport::makeDirs(install_ + "/debug");
    testsupport::makeDirs(install_ + "/bin");
    std::filesystem::copy_file(TELLERD_SETUP_DB, install_ + "/etc/setupDB");
    ASSERT_TRUE(sink_.Start());
    // tellerd serves its configuration through zelpd, where libkest reads
    // and writes it.
    ASSERT_TRUE(tellerd_.Start(TELLERD_PATH, {"-run"}, install_ + "/bin", root_.dir() + "/tellerd.out"));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return root_.readFile(std::string(pagestest::kKestInstall) + "/debug/notify.log")
                         .find("Connection achieved!") != std::string::npos; },
        kViewWaitMs));
  }
  void TearDown() override {
    tellerd_.Stop(SIGTERM);
    KestEventTabs::TearDown();
  }
  std::string tellerConf() const { return root_.readFile(std::string(pagestest::kKestInstall) + "/etc/teller.conf"); }
  // The outcome of a post to the data frame, after the polls that follow.
  static std::string outcome(const pagestest::CurlBrowser& curl, const std::string& form) {
    std::string body = curl.Post(form, "frame=data").body;
    for (int poll = 0; poll < 200 && (body.find("request^accepted") != std::string::npos ||
                                      body.find("request^pending") != std::string::npos);
         ++poll) {
      body = curl.Get("frame=data").body;
    }
    const size_t at = body.find("value=\"request^");
    return at == std::string::npos ? "" : body.substr(at + 7, body.find('"', at + 7) - at - 7);
  }

  std::string install_;
  notifiertest::SmtpSink sink_{root_.path("/smtp")};
  testsupport::ChildProcess tellerd_;
};

// The form shows teller.conf's values, the sender's markup as the input's
// value; a new port, a sender and a third recipient, typed and applied,
// reach teller.conf through zelpd, and the next event of the simulation is
// mailed to that recipient. The console's list stays.
TEST_F(KestNotificationTab, ChromiumAppliesAPortAndARecipient) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  openEvents(browser);
  if (HasFatalFailure()) return;
  ClickTab(browser, "Notification");
  auto field = [&](const char* name) {
    return Value(browser, std::string("return document.querySelector('#detOptForm [name=") + name + "]').value;");
  };
  EXPECT_EQ(field("smtpserver"), "127.0.0.1");
  EXPECT_EQ(field("smtpport"), "25");
  EXPECT_EQ(Value(browser, "return String(document.querySelector('#detOptForm [name=bouncemail]').value == "
                           "'\"><script>');"),
            "true");
  EXPECT_EQ(field("email0"), "ops@example.com");
  EXPECT_EQ(field("emailFilter0"), "1");
  EXPECT_EQ(field("email1"), "console@example.com");
  EXPECT_EQ(Value(browser, "return String(document.querySelector('#detOptForm [name=emailFilter1]').selectedIndex);"),
            "-1");
  EXPECT_EQ(Value(browser, "return document.getElementById('enApply').className;"), "relOffS");
  Picture(browser, "notification-form");
  // The port and a third recipient for every event, typed and chosen.
  const std::string port = browser.Find("#detOptForm [name=smtpport]");
  browser.Click(port);
  browser.Run("document.querySelector('#detOptForm [name=smtpport]').select();");
  browser.Type(port, std::to_string(sink_.Port()));
  // A sender a mail server takes, in place of the markup.
  const std::string sender = browser.Find("#detOptForm [name=bouncemail]");
  browser.Click(sender);
  browser.Run("document.querySelector('#detOptForm [name=bouncemail]').select();");
  browser.Type(sender, "storage@localhost");
  browser.Click(browser.Find("#detOptForm [name=email2]"));
  browser.Type(browser.Find("#detOptForm [name=email2]"), kThird);
  browser.Click(browser.Find("#detOptForm [name=emailFilter2]"));
  browser.Click(browser.Find("#detOptForm [name=emailFilter2] option[value='3']"));
  EXPECT_EQ(Value(browser, "return document.getElementById('enApply').className;"), "relS");
  // The list's choices closed by a click beside it; the form's foot in
  // sight.
  browser.Click(browser.Find("#detOptForm td.detStdTextS"));
  browser.Run("document.getElementById('enApply').scrollIntoView({block: 'end'});");
  Picture(browser, "notification-edited");
  browser.Click(browser.Find("#enApply .btnTopS"));
  const std::regex third(std::string("<node key=\"") + kThird +
                         R"(">\s*<node key="severity-level" value="1 2 3"/>\s*<node key="notification-type" )"
                         R"(value="email"/>)");
  const bool saved = testsupport::WaitFor([&] { return std::regex_search(tellerConf(), third); }, kViewWaitMs);
  ASSERT_TRUE(saved) << tellerConf();
  const std::string conf = tellerConf();
  EXPECT_NE(conf.find("<node key=\"port-number\" value=\"" + std::to_string(sink_.Port()) + "\"/>"),
            std::string::npos)
      << conf;
  EXPECT_NE(conf.find("<node key=\"sender\" value=\"storage@localhost\"/>"), std::string::npos) << conf;
  EXPECT_TRUE(std::regex_search(conf, std::regex(R"(<node key="console@example.com">\s*<node key="severity-level" )"
                                                 R"(value="2"/>)")))
      << conf;
  // The pane, written anew once the request has ended, shows them.
  InMain(browser);
  EXPECT_TRUE(browser.WaitUntil("var d = window.frames['detFrame']; return d.gTabSet != null && "
                                "d.document.querySelector('#detOptForm [name=smtpport]').value == '" +
                                    std::to_string(sink_.Port()) + "';",
                                kViewWaitMs));
  InDetail(browser);
  EXPECT_EQ(Value(browser, "return document.querySelector('#detOptForm [name=email2]').value;"), kThird);
  Picture(browser, "notification-applied");
  // The next event of the simulation: a disk of the mirror fails.
  simulation({"fail-disk", "mxe0", "0:1:0"});
  ASSERT_TRUE(sink_.WaitForMails(1, kViewWaitMs))
      << root_.readFile(std::string(pagestest::kKestInstall) + "/debug/notify.log");
  bool mailedToThird = false;
  for (const notifiertest::SinkMail& mail : sink_.Mails()) {
    for (const std::string& to : mail.rcpt) mailedToThird = mailedToThird || to == kThird;
  }
  EXPECT_TRUE(mailedToThird);
  InMain(browser);
  EXPECT_EQ(browser.Errors(), "");
}

// curl: an address with a line break is refused and teller.conf stays as
// it was, byte for byte; a guest's post is refused as read-only.
TEST_F(KestNotificationTab, RefusedPostsLeaveTellerConf) {
  pagestest::CurlBrowser admin = CurlLoggedIn("/admin.jar", zelptest::kFullUser, zelptest::kFullPassword);
  const std::string before = tellerConf();
  EXPECT_NE(outcome(admin, "requestType=enConfig&syslogfilter=3&smtpserver=127.0.0.1&smtpport=25&bouncemail=a%40b&"
                           "email0=ops%40example.com%0D%0ABcc%3A%20x%40y&emailFilter0=1"),
            "request^success");
  EXPECT_EQ(tellerConf(), before);
  pagestest::CurlBrowser guest = CurlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  EXPECT_EQ(outcome(guest, "requestType=enConfig&syslogfilter=3&smtpport=2525"),
            "request^rejected^The system is open for reading only (enConfig)");
  EXPECT_EQ(tellerConf(), before);
}

}  // namespace
