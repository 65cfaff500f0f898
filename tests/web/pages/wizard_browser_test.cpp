// The wizards in headless Chromium over libkest with the page test back
// end: the four forms as every main view starts them, with and without
// controllers; and the wizards' script driven as a user drives it, with the
// mouse on the system view's objects and the wizard's buttons and typed
// keys, up to what it posts and how it shows a refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kest_browsing.h"
#include "wizard_driving.h"

namespace {

using pagestest::Browsing;
using pagestest::kViewWaitMs;
using namespace wizardtest;

// The host whose model the page back end builds for the wizards: one
// controller of every level, a RAID-5 over three of eight disks, four free
// disks and a hot spare (page_handler.h).
constexpr const char kWizardHost[] = "wizards";

class KestWizards : public Browsing {
 protected:
  void SetUp() override {
    pagestest::InstallWebRoot(root_);
    startHost(KEST_TEST_MODULE);
  }
  void logInTo(pagestest::WebDriver& browser, const char* host, const char* user = "admin") {
    logIn(browser, host, user, "secret", 3513);
  }
  // After a wizard's post the back end takes: the information box follows
  // the operation, which the page back end leaves pending; the user loads
  // the whole page again, as the box's note says the view would be.
  void settles(pagestest::WebDriver& browser) {
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kViewWaitMs));
    browser.Frame(-1);
    browser.Run("window.location.reload();");
    ASSERT_TRUE(browser.WaitUntil("return window.frames.length == 3 && document.readyState == 'complete';",
                                  kViewWaitMs));
    browser.Run(pagestest::kWatchFrames);
    enterMain(browser);
  }
};

// Every main view starts the four forms alike, whatever the system holds:
// no level chosen, the defaults of every list, the battery's write-cache
// choice in its second place, empty member and id lists, the next free
// name; each id is written once but the write cache's label.
TEST_F(KestWizards, TheFourFormsStartTheSameOnEveryMainView) {
  struct Case {
    const char* host;
    const char* name;  // the default array name
  } cases[] = {{kWizardHost, "Array_1"}, {"127.0.0.1", "Array_0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    pagestest::WebDriver browser(root_.path(std::string("/chromium-") + c.host));
    logInTo(browser, c.host);
    EXPECT_EQ(Value(browser, kFormState),
              std::string("createForm:requestType=createArray&ctlrObj=0&expandObj=0&comps=&spares=&rdcache=yes&"
                          "wrcache=ena&numr5=2&captype=max&caplimit=&caplimitunits=20&stripesize=7&aname=") +
                  c.name +
                  "&inittype=build&initpriority=high|"
                  "deleteForm:requestType=deleteLogicals&ctlrObj=0&logicals=&spares=|"
                  "spareForm:requestType=manageSpare&ctlrObj=0&assignTo=&newSpares=&delSpares=|"
                  "modifyForm:requestType=modifyLogical&ctlrObj=0&expandObj=0&newcomps=&delcomps=&stripesize=7&"
                  "initpriority=high");
    EXPECT_EQ(Value(browser,
                    "var f = document.forms; var checked = function (list) {"
                    "  for (var i = 0; i < list.length; i++) if (list[i].checked) return String(i); return 'none'; };"
                    "return [checked(f.createForm.rtype), checked(f.modifyForm.rtype), checked(f.createForm.wrcache),"
                    "  f.createForm.aname.maxLength, f.createForm.caplimit.maxLength,"
                    "  document.getElementById('mwCap1').textContent, document.getElementById('mwCap2').textContent,"
                    "  getComputedStyle(document.getElementById('mwCap1')).visibility,"
                    "  document.getElementById('createFailDetails').textContent].join('|');"),
              "none|none|2|15|8|10.0 GB|10.0 GB|hidden|No details provided.");
    EXPECT_EQ(Value(browser,
                    "var seen = {}, twice = []; var all = document.querySelectorAll('[id]');"
                    "for (var i = 0; i < all.length; i++) { if (seen[all[i].id]) twice.push(all[i].id); "
                    "seen[all[i].id] = 1; } return twice.join(',');"),
              "cwWrCacheStr");
    picture(browser, std::string("wizard-forms-") + c.host);
  }
}

// The create wizard as a user runs it: only the levels the controller
// builds, no step without its choice, three disks picked in the system
// view for a RAID-5, a typed name, and what the form then holds; a name
// pasted with characters beyond ASCII is cleaned and not posted; the
// server's refusal shows in the failure box with the wizard still open.
TEST_F(KestWizards, TheCreateWizardPostsTheLevelTheDisksAndTheTypedName) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logInTo(browser, kWizardHost);
  Click(browser, PanelButton("small-create.gif"));
  picture(browser, "create-1-level");
  // Next without a level stays, and says why.
  Click(browser, Button(2));
  EXPECT_EQ(Failure(browser), ScriptText(browser, 3));
  EXPECT_EQ(Value(browser, "return String(gWizObj.curWiz.step);"), "0");
  Click(browser, "#cwr5_row td:nth-child(2)");
  EXPECT_EQ(Value(browser, "return document.forms.createForm.rtype.value;"), "r5");
  Click(browser, Button(2));
  // Two disks are too few for a RAID-5; the third makes it.
  const std::vector<std::string> disks = FreeDisks(browser);
  ASSERT_EQ(disks.size(), 4u);
  Click(browser, Icon(disks[0]));
  Click(browser, Icon(disks[1]));
  Click(browser, Button(2));
  EXPECT_EQ(Failure(browser), ScriptText(browser, 4));
  Click(browser, Icon(disks[2]));
  picture(browser, "create-2-members");
  EXPECT_EQ(Value(browser, "return document.querySelector('.wizCapS').textContent;"), "RAID-5, 72.0 GB (3)");
  Click(browser, Button(2));
  EXPECT_EQ(Failure(browser), "");
  // The name, typed: the default name's characters taken back first.
  const std::string name = browser.Find("input[name=aname]");
  browser.Run("document.forms.createForm.aname.select();");
  browser.Type(name, "N\xc3\xa4me<\"'&");
  EXPECT_EQ(Field(browser, "createForm", "aname"), "Nme<\"'&");
  // Pasted: taken out before anything is posted.
  browser.Run("document.forms.createForm.aname.value = 'Gr\\u00fcn';");
  Click(browser, Button(3));
  EXPECT_EQ(Failure(browser), Value(browser, "return gWizObj.nameTexts[1];"));
  EXPECT_EQ(Field(browser, "createForm", "aname"), "Grn");
  EXPECT_EQ(Value(browser, "return String(top.kestRecords.filter(function (r) {"
                           "  return r.indexOf('request^') == 0; }).length);"),
            "0");
  picture(browser, "create-3-name");
  // The name of the system's array: the data frame refuses it.
  browser.Run("document.forms.createForm.aname.select();");
  browser.Type(name, "data");
  Click(browser, Button(3));
  EXPECT_EQ(Field(browser, "createForm", "ctlrObj"), Value(browser, "return String(gSys.controllers[0].id);"));
  EXPECT_EQ(Field(browser, "createForm", "comps"),
            "#" + disks[0] + ",0,75497472#" + disks[1] + ",0,75497472#" + disks[2] + ",0,75497472");
  // The data frame's refusal, shown as the server wrote it, the wizard
  // at its last step.
  ASSERT_TRUE(browser.WaitUntil("return getComputedStyle(document.getElementById('createFailReason')).visibility "
                                "== 'visible';",
                                kViewWaitMs));
  EXPECT_EQ(Failure(browser), "Another array has this name.");
  EXPECT_EQ(Value(browser, "return String(gWizObj.curWiz.step);"), "2");
  picture(browser, "create-4-refused");
}

// Reconfigure, spares and delete: what each picks in the view with the
// mouse goes into its form's fields as the actions read them.
TEST_F(KestWizards, TheOtherWizardsPostWhatWasPickedInTheView) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logInTo(browser, kWizardHost);
  const std::string controller = Value(browser, "return String(gSys.controllers[0].id);");
  std::string array = Cells(browser, "c.type == 'r5'").at(0);
  std::string spare = Cells(browser, "c.spare").at(0);
  std::string disk = FreeDisks(browser).at(0);
  // The objects again, in the view built anew after a post.
  auto again = [&] {
    array = Cells(browser, "c.type == 'r5'").at(0);
    spare = Cells(browser, "c.spare").at(0);
    disk = FreeDisks(browser).at(0);
  };

  // Reconfigure: the array, a disk to add, one of its members to take out
  // and back in; the level it has offered first, its stripe kept.
  Click(browser, PanelButton("small-expand.gif"));
  Click(browser, Icon(disk));
  EXPECT_EQ(Failure(browser), ScriptText(browser, 5));  // no array yet
  Click(browser, Icon(array));
  Click(browser, Icon(disk));
  const std::string memberDisk = Cells(browser, "c.type == 'none' && c.usedSegments == 1").at(0);
  Click(browser, Icon(memberDisk));
  Click(browser, Icon(memberDisk));
  picture(browser, "modify-1-members");
  Click(browser, Button(2));
  EXPECT_EQ(Value(browser, "return document.forms.modifyForm.rtype.value;"), "r5");
  EXPECT_EQ(Value(browser, "return getComputedStyle(document.getElementById('mwR0')).display;"), "table-row");
  Click(browser, Button(4));  // the advanced settings: the stripe
  picture(browser, "modify-2-level");
  Click(browser, Button(2));
  picture(browser, "modify-3-confirm");
  EXPECT_EQ(Value(browser, "return document.getElementById('mwCap2').textContent;"), "108.0 GB");
  Click(browser, Button(3));
  EXPECT_EQ(Value(browser, kFormState).substr(Value(browser, kFormState).find("modifyForm:")),
            "modifyForm:requestType=modifyLogical&ctlrObj=" + controller + "&expandObj=" + array + "&newcomps=#" +
                disk + ",0,75497472&delcomps=&rtype=r5&initpriority=high");
  settles(browser);

  // Spares: a disk made a spare, the spare released, dedicated to the
  // array with the advanced settings.
  again();
  Click(browser, PanelButton("small-spare.gif"));
  Click(browser, Button(4));
  Click(browser, Icon(disk));
  Click(browser, Icon(spare));
  Click(browser, Icon(array));
  picture(browser, "spare-1-picked");
  EXPECT_EQ(Value(browser, "return document.querySelector('#wiz .wizListDivS > div:nth-child(3) .wizCapS')"
                           ".textContent;"),
            "+1 \u22121");
  Click(browser, Button(3));
  EXPECT_EQ(Field(browser, "spareForm", "assignTo"), array);
  EXPECT_EQ(Field(browser, "spareForm", "newSpares"), "#" + disk);
  EXPECT_EQ(Field(browser, "spareForm", "delSpares"), "#" + spare);
  settles(browser);

  // Delete: nothing marked says so; the array and the spare.
  again();
  Click(browser, PanelButton("small-delete.gif"));
  Click(browser, Button(3));
  EXPECT_EQ(Failure(browser), Value(browser, "return DataText(gWizObj.wizards[1].steps[0].children[0].children[2]);"));
  Click(browser, Icon(array));
  Click(browser, Icon(spare));
  Click(browser, Icon(disk));  // no spare: not for deletion
  EXPECT_EQ(Failure(browser), ScriptText(browser, 5));
  picture(browser, "delete-1-marked");
  Click(browser, Button(3));
  EXPECT_EQ(Field(browser, "deleteForm", "ctlrObj"), controller);
  EXPECT_EQ(Field(browser, "deleteForm", "logicals"), "#" + array);
  EXPECT_EQ(Field(browser, "deleteForm", "spares"), "#" + spare);
}

// A controller that builds no level is offered none, and the wizard goes
// no further.
TEST_F(KestWizards, AControllerWithoutLevelsOffersNone) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logInTo(browser, "hostile");
  Click(browser, PanelButton("small-create.gif"));
  EXPECT_EQ(Value(browser, "var rows = ['cwr0_row', 'cwr1_row', 'cwr5_row', 'cwsv_row'].map(function (id) {"
                           "  return getComputedStyle(document.getElementById(id)).display; }); return rows.join(',');"),
            "none,none,none,none");
  Click(browser, Button(2));
  EXPECT_EQ(Failure(browser), ScriptText(browser, 3));
  picture(browser, "create-no-levels");
}

// A guest sees no button that starts a wizard; a form submitted by script
// all the same is refused, and the refusal shows in the failure box.
TEST_F(KestWizards, AGuestsWizardIsRefusedInTheFailureBox) {
  pagestest::WebDriver browser(root_.path("/chromium"));
  logInTo(browser, kWizardHost, "guest");
  for (const char* image : {"small-create.gif", "small-expand.gif", "small-delete.gif", "small-spare.gif"}) {
    EXPECT_EQ(Value(browser, std::string("return getComputedStyle(document.querySelector(\"") + PanelButton(image) +
                                 "\")).visibility;"),
              "hidden")
        << image;
  }
  browser.Run("var f = document.forms.createForm; f.ctlrObj.value = String(gSys.controllers[0].id);"
              "f.comps.value = '#1,0,1'; f.submit();");
  ASSERT_TRUE(browser.WaitUntil("return getComputedStyle(document.getElementById('createFailReason')).visibility "
                                "== 'visible';",
                                kViewWaitMs));
  EXPECT_EQ(Failure(browser), "The system is open for reading only (createArray)");
  picture(browser, "create-guest-refused");
}

}  // namespace
