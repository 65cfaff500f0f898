// The wizards end to end: torvn on a simulated array adapter with five
// free disks, zelpd with a full and a guest user, the web host with libkest
// as it ships, under a private root; headless Chromium runs the wizards as
// a user does, and the service's walk through the IPC client shows what
// reached the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "client_objects.h"
#include "kest_browsing.h"
#include "language_db.h"
#include "wizard_driving.h"

namespace {

using pagestest::kChangeWaitMs;
using pagestest::kViewWaitMs;
using pagestest::WebDriver;
using namespace wizardtest;

constexpr char kMachine[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes type-name=\"Sim Five\" channels=1 shared-buses=0\n"
    "  disk 0:0:0 size=36G vendor=ACME model=\"Disk 36\" serial=F0001\n"
    "  disk 0:1:0 size=36G vendor=ACME model=\"Disk 36\" serial=F0002\n"
    "  disk 0:2:0 size=36G vendor=ACME model=\"Disk 36\" serial=F0003\n"
    "  disk 0:3:0 size=36G vendor=ACME model=\"Disk 36\" serial=F0004\n"
    "  disk 0:4:0 size=36G vendor=ACME model=\"Disk 36\" serial=F0005\n";
constexpr char kHostileName[] = "<script>\"'&";
constexpr int kJobWaitMs = 60000;  // a background job's outcome: the handler waits up to 35 s
constexpr int kBoxWaitMs = 10000;  // for the information box of a failure, through any reload

// The service's records of the walk.
constexpr uint16_t kDeviceRecord = 4, kArrayRecord = 6, kSegmentRecord = 7, kSpareRecord = 10;
constexpr size_t kArrayNumberAt = 98, kSpareArrayAt = 24;
constexpr uint32_t kRaid5Code = 8;

// The service's arrays as its walk lists them: name, RAID code and member
// count.
std::string ServiceArrays() {
  std::string out;
  for (const testsupport::ClientObject& a : testsupport::WalkObjects(false, kArrayRecord)) {
    out += a.text(10) + "/" + std::to_string(a.u32(55)) + "/" + std::to_string(a.u32(47)) + " ";
  }
  return out;
}

// The targets of the disks the service's records of that type name by the
// physical handle at 10, ascending.
std::string TargetsOf(uint16_t type) {
  std::vector<int> targets;
  const std::vector<testsupport::ClientObject> devices = testsupport::WalkObjects(true, kDeviceRecord);
  for (const testsupport::ClientObject& s : testsupport::WalkObjects(false, type)) {
    for (const testsupport::ClientObject& d : devices) {
      if (d.handle == s.u32(10)) targets.push_back(d.u16(23));
    }
  }
  std::sort(targets.begin(), targets.end());
  std::string out;
  for (int t : targets) out += std::to_string(t) + " ";
  return out;
}

// The spares' targets with the array number each is dedicated to.
std::string ServiceSpares() {
  std::string out;
  for (const testsupport::ClientObject& s : testsupport::WalkObjects(false, kSpareRecord)) {
    out += std::to_string(s.u32(kSpareArrayAt)) + " ";
  }
  return TargetsOf(kSpareRecord) + "/ " + out;
}

std::string TextOf(unsigned resource) {
  return LanguageDB_C::GetGlobalResource(Language_C("en", "US"), ResourceID_C(resource)).str();
}

class KestWizardsOnTheService : public pagestest::ServiceBrowsing {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(KEST_WEB_ROOT "/etc/kest-strings.db"));
    startService(kMachine);
  }
  void TearDown() override {
    ServiceBrowsing::TearDown();
    LanguageDB_C::UnloadGlobalDatabase();
  }
  // The view's disks in its order (their ids change as the view is built
  // anew).
  static std::vector<std::string> disks(WebDriver& browser) { return Cells(browser, "c.type == 'none' && c.plainDisk"); }
  // Waits for the condition on the main frame's system view (gSys), as
  // the view the frameset holds now, through any reload.
  static bool viewShows(WebDriver& browser, const std::string& condition, int timeoutMs) {
    browser.Frame(-1);
    const bool seen = browser.WaitUntil("var m = window.frames[1]; if (!m || !m.gSys || m.document.readyState != "
                                        "'complete') return false; var gSys = m.gSys; return " + condition + ";",
                                        timeoutMs);
    browser.Frame(1);
    return seen;
  }
  // Waits for the view to be loaded with no reload under way and the
  // condition (on the view's window) to hold; the browser is then in it.
  bool settled(WebDriver& browser, const std::string& condition, int timeoutMs) {
    browser.Frame(-1);
    const bool seen = browser.WaitUntil(
        "var m = window.frames[1]; if (!m || !m.gSys || m.gReloading || m.document.readyState != 'complete') "
        "return false; var gSys = m.gSys, gInfo = m.gInfo, gWizObj = m.gWizObj; return " + condition + ";",
        timeoutMs);
    browser.Frame(1);
    return seen;
  }
  // The number of data-frame answers that start so.
  static int records(WebDriver& browser, const std::string& start) {
    browser.Frame(-1);
    const std::string n = Value(browser, "return String(kestRecords.filter(function (r) { return r.indexOf(" +
                                             pagestest::JsonText(start) + ") == 0; }).length);");
    browser.Frame(1);
    return std::stoi(n);
  }
  // Finish pressed: the wizard's request answered with success, the view
  // built anew with its message, the information box closed by its button.
  void finishes(WebDriver& browser, const std::string& shot) {
    const int before = records(browser, "request^success");
    Click(browser, Button(3));
    browser.Frame(-1);
    const bool answered = browser.WaitUntil(
        "return kestRecords.filter(function (r) { return r == 'request^success'; }).length > " +
            std::to_string(before) + ";",
        kJobWaitMs);
    if (!answered) {
      browser.Frame(1);
      picture(browser, shot + "-unanswered");
      browser.Frame(-1);
    }
    ASSERT_TRUE(answered) << browser.Run("return kestRecords.join('\\n');");
    enterMain(browser, true);
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kViewWaitMs));
    picture(browser, shot);
    Click(browser, InfoButton(0));
    ASSERT_TRUE(browser.WaitUntil("return !gInfo.shown;", kViewWaitMs));
  }
  static std::string cellOf(WebDriver& browser, const std::string& condition) {
    const std::vector<std::string> ids = Cells(browser, condition);
    return ids.empty() ? std::string() : ids[0];
  }
};

// A full user runs the four wizards with the mouse: a RAID-5 of three
// disks picked in the view under a name of markup, a reconfiguration the
// adapter cannot do, the same name again, a dedicated spare, the
// deletion; the service's walk follows each.
TEST_F(KestWizardsOnTheService, ARaid5IsCreatedGivenASpareAndDeleted) {
  WebDriver browser(root_.path("/chromium"));
  logInAs(browser, zelptest::kFullUser, zelptest::kFullPassword);
  picture(browser, "service-0-view");
  ASSERT_EQ(FreeDisks(browser).size(), 5u);

  // Create: RAID-5, three disks picked in the view, the name typed.
  Click(browser, PanelButton("small-create.gif"));
  Click(browser, "#cwr5_row td:nth-child(2)");
  picture(browser, "service-1-level");
  Click(browser, Button(2));
  for (int i = 0; i < 3; ++i) Click(browser, Icon(disks(browser).at(i)));
  picture(browser, "service-2-members");
  Click(browser, Button(2));
  browser.Run("document.forms.createForm.aname.select();");
  browser.Type(browser.Find("input[name=aname]"), kHostileName);
  picture(browser, "service-3-name");
  ASSERT_NO_FATAL_FAILURE(finishes(browser, "service-4-created"));
  EXPECT_TRUE(testsupport::WaitFor([] { return !ServiceArrays().empty(); }, kChangeWaitMs));
  EXPECT_EQ(ServiceArrays(), std::string(kHostileName) + "/" + std::to_string(kRaid5Code) + "/3 ");
  EXPECT_EQ(TargetsOf(kSegmentRecord), "0 1 2 ");
  // The view shows the array, its name as text.
  ASSERT_TRUE(viewShows(browser, "Object.keys(gSys.cells).some(function (id) { return gSys.cells[id].type == 'r5'; })",
                        kChangeWaitMs));
  enterMain(browser, browser.Run("return window.location.search;").find("msg=") != std::string::npos);
  std::string array = cellOf(browser, "c.type == 'r5'");
  EXPECT_TRUE(isTrue(browser, "return IconDescription(document.getElementById('i" + array +
                                  "')).textContent.indexOf(" + pagestest::JsonText(kHostileName) + ") >= 0;"));
  EXPECT_EQ(Value(browser, "return String(document.getElementById('sys0').getElementsByTagName('script').length);"),
            "0");
  picture(browser, "service-5-array");

  // Reconfigure: the fourth disk added. The adapter builds no expansion:
  // whatever the service answers the wizard, the array stays as it was.
  Click(browser, PanelButton("small-expand.gif"));
  Click(browser, Icon(array));
  Click(browser, Icon(disks(browser).at(3)));
  Click(browser, Button(2));
  Click(browser, Button(2));
  picture(browser, "service-6-reconfigure");
  const int successes = records(browser, "request^success");
  const int rejected = records(browser, "request^rejected");
  const int answered = successes + rejected + records(browser, "request^failed");
  Click(browser, Button(3));
  browser.Frame(-1);
  ASSERT_TRUE(browser.WaitUntil("return kestRecords.filter(function (r) { return /^request\\^(success|rejected|failed)/"
                                ".test(r); }).length > " + std::to_string(answered) + ";",
                                kJobWaitMs))
      << browser.Run("return kestRecords.join('\\n');");
  browser.Frame(1);
  if (records(browser, "request^success") > successes) {
    enterMain(browser, true);
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kViewWaitMs));
    picture(browser, "service-7-reconfigure-answered");
    Click(browser, InfoButton(0));
  } else if (records(browser, "request^rejected") > rejected) {
    // Refused at once: the wizard says why.
    picture(browser, "service-7-reconfigure-answered");
    Click(browser, Button(1));
  } else {
    // Failed: the information box says why, also when a change of the
    // configuration came with the failure (the view is built anew once
    // the box is closed).
    ASSERT_TRUE(settled(browser, "gInfo.shown", kBoxWaitMs));
    picture(browser, "service-7-reconfigure-answered");
    Click(browser, InfoButton(0));
  }
  ASSERT_TRUE(settled(browser, "!gInfo.shown && !gWizObj.curWiz", kViewWaitMs));
  EXPECT_EQ(ServiceArrays(), std::string(kHostileName) + "/" + std::to_string(kRaid5Code) + "/3 ");
  EXPECT_EQ(TargetsOf(kSegmentRecord), "0 1 2 ");

  // The same name again: the service's refusal in the failure box, as
  // text.
  Click(browser, PanelButton("small-create.gif"));
  Click(browser, "#cwr1_row td:nth-child(2)");
  Click(browser, Button(2));
  Click(browser, Icon(disks(browser).at(3)));
  Click(browser, Icon(disks(browser).at(4)));
  Click(browser, Button(2));
  browser.Run("document.forms.createForm.aname.select();");
  browser.Type(browser.Find("input[name=aname]"), kHostileName);
  Click(browser, Button(3));
  ASSERT_TRUE(FailureShows(browser, kJobWaitMs));
  EXPECT_EQ(Failure(browser), TextOf(423));
  picture(browser, "service-9-same-name");
  Click(browser, Button(1));
  EXPECT_EQ(ServiceArrays(), std::string(kHostileName) + "/" + std::to_string(kRaid5Code) + "/3 ");

  // Spares: the fourth disk dedicated to the array, with the advanced
  // settings.
  array = cellOf(browser, "c.type == 'r5'");
  const std::string number = std::to_string(testsupport::WalkObjects(false, kArrayRecord).at(0).u32(kArrayNumberAt));
  Click(browser, PanelButton("small-spare.gif"));
  Click(browser, Button(4));
  Click(browser, Icon(disks(browser).at(3)));
  Click(browser, Icon(array));
  picture(browser, "service-10-spare");
  ASSERT_NO_FATAL_FAILURE(finishes(browser, "service-11-spare-made"));
  EXPECT_TRUE(testsupport::WaitFor([] { return !TargetsOf(kSpareRecord).empty(); }, kChangeWaitMs));
  EXPECT_EQ(ServiceSpares(), "3 / " + number + " ");

  // Delete: the array picked in the view, once no reload is under way.
  ASSERT_TRUE(settled(browser, "!gInfo.shown", kViewWaitMs));
  array = cellOf(browser, "c.type == 'r5'");
  Click(browser, PanelButton("small-delete.gif"));
  Click(browser, Icon(array));
  picture(browser, "service-12-delete");
  ASSERT_NO_FATAL_FAILURE(finishes(browser, "service-13-deleted"));
  EXPECT_TRUE(testsupport::WaitFor([] { return ServiceArrays().empty(); }, kChangeWaitMs));
  EXPECT_EQ(TargetsOf(kSegmentRecord), "");
}

// A guest sees no button that starts a wizard; a form submitted by script
// is refused in the failure box, and the service is left as it was.
TEST_F(KestWizardsOnTheService, AGuestsCreationIsRefused) {
  WebDriver browser(root_.path("/chromium"));
  logInAs(browser, zelptest::kGuestUser, zelptest::kGuestPassword);
  for (const char* image : {"small-create.gif", "small-delete.gif", "small-spare.gif"}) {
    EXPECT_EQ(Value(browser, std::string("return getComputedStyle(document.querySelector(\"") + PanelButton(image) +
                                 "\")).visibility;"),
              "hidden")
        << image;
  }
  const std::vector<std::string> disks = FreeDisks(browser);
  ASSERT_EQ(disks.size(), 5u);
  std::string comps;
  for (int i = 0; i < 3; ++i) comps += "#" + disks[i] + ",0,75497472";
  browser.Run("var f = document.forms.createForm; f.ctlrObj.value = String(gSys.controllers[0].id);"
              "f.rtype[3].checked = true; f.comps.value = " + pagestest::JsonText(comps) + "; f.submit();");
  ASSERT_TRUE(FailureShows(browser, kViewWaitMs));
  EXPECT_EQ(Failure(browser), TextOf(688) + " (createArray)");
  picture(browser, "service-guest-refused");
  EXPECT_EQ(ServiceArrays(), "");
  EXPECT_EQ(TargetsOf(kSegmentRecord), "");
}

}  // namespace
