// The object tabs end to end: torvn on the machine of
// platform/sim/scenarios/tabs.scn (an array controller with a RAID-5
// labelled with markup and quotes, a spare and a disk whose vendor and
// model hold quotes and markup; a host-RAID controller with a SAF-TE
// enclosure of six fans, two supplies, seven sensors and four slots), zelpd
// with a full and a guest user, and the web host with libkest as it ships,
// polling every two seconds. Headless Chromium clicks each object and its
// tabs as a user; the simulation fails a fan, heats a sensor and fails a
// member disk; curl posts a guest's requests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "client_objects.h"
#include "kest_stack.h"

namespace {

using pagestest::JsonText;
using pagestest::WebDriver;

constexpr int kWaitMs = pagestest::kStackWaitMs;
constexpr uint16_t kArrayRecord = 6;  // the component type of an array
constexpr char kLabel[] = "<script>\"'&";
constexpr char kOddVendor[] = "\"'&<";
constexpr char kOddModel[] = "\"'&< disk";

std::string machine() {
  std::ifstream in(TABS_SCENARIO);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class KestObjectTabs : public pagestest::KestStackTest {
 protected:
  void SetUp() override { StartStack(machine().c_str(), "BkgdFreq=2000\r\n"); }

  static void inMain(WebDriver& browser) {
    browser.Frame(-1);
    browser.Frame(1);
  }
  static void inDetail(WebDriver& browser) {
    inMain(browser);
    browser.Frame(0);
  }
  static std::string value(WebDriver& browser, const std::string& script) {
    return pagestest::JsonField(browser.Run(script), "value");
  }
  static bool isTrue(WebDriver& browser, const std::string& script) {
    return browser.Run(script).find("\"value\":true") != std::string::npos;
  }
  // Clicks the object's icon in the main view (the icon of a cell, not the
  // middle of its line's click layer) and waits until the detail frame
  // shows its set, laid out; in the detail frame afterwards.
  static void open(WebDriver& browser, const std::string& id, int set) {
    inMain(browser);
    browser.MouseClick(browser.Find("#i" + id + " > div:not(.dataS) > div.absS"));
    ASSERT_TRUE(waitForPane(browser, id, set)) << id;
    inDetail(browser);
  }
  // The same for an object drawn as a line of its own (a controller, a
  // channel): the click goes to the middle of its line.
  static void openLine(WebDriver& browser, const std::string& id, int set) {
    inMain(browser);
    browser.MouseClick(browser.Find("#i" + id + " .iconTopS"));
    ASSERT_TRUE(waitForPane(browser, id, set)) << id;
    inDetail(browser);
  }
  // Waits, in the main frame, until the detail frame shows that object's
  // set laid out.
  static bool waitForPane(WebDriver& browser, const std::string& id, int set) {
    inMain(browser);
    return browser.WaitUntil("var d = window.frames['detFrame']; return d != null && "
                             "d.document.readyState == 'complete' && d.gTabSet != null && "
                             "d.document.forms['detForm'].elements['prevTabSet'].value == '" +
                                 std::to_string(set) + "' && d.document.forms['detForm'].elements['prevId'].value == '" +
                                 id + "';",
                             kWaitMs);
  }
  // Waits, from the main frame, until the detail frame shows that set laid
  // out.
  static bool waitForSet(WebDriver& browser, int set) {
    inMain(browser);
    return browser.WaitUntil("var d = window.frames['detFrame']; return d != null && d.document.readyState == "
                             "'complete' && d.gTabSet != null && d.document.forms['detForm'].elements['prevTabSet']"
                             ".value == '" + std::to_string(set) + "';",
                             kWaitMs);
  }
  // Closes the information box of a request's outcome with its button, as
  // a user goes on; in the main frame afterwards.
  static void closeInfoBox(WebDriver& browser) {
    inMain(browser);
    ASSERT_TRUE(browser.WaitUntil("return gInfo.shown;", kWaitMs));
    browser.MouseClick(browser.Find("#infoBox .btnTopS"));
    ASSERT_TRUE(browser.WaitUntil("return !gInfo.shown;", kWaitMs));
  }
  // The text of an element of the detail frame by id.
  static std::string textOf(WebDriver& browser, const std::string& id) {
    return value(browser, "var e = document.getElementById(" + JsonText(id) + "); return e ? e.textContent : '<none>';");
  }
  // What the tab shown has in the value cell of the row of that label,
  // without the blanks that pad the service's texts.
  static std::string rowValue(WebDriver& browser, const std::string& label) {
    return value(browser, "var rows = gTabSet.contents[gTabSet.shown].querySelectorAll('tr'); "
                          "for (var i = 0; i < rows.length; i++) if (rows[i].children[0].textContent == " +
                              JsonText(label + ":\xc2\xa0") +
                              ") return rows[i].children[rows[i].children.length - 1].textContent.trim(); "
                              "return '<none>';");
  }
  // The names of the service's arrays, as its walk lists them.
  static std::string arrayNames() {
    std::string out;
    for (const testsupport::ClientObject& a : testsupport::WalkObjects(false, kArrayRecord)) {
      out += (out.empty() ? "" : "|") + a.text(10);
    }
    return out;
  }
  std::string simulation(const std::vector<std::string>& command) {
    int exitStatus = -1;
    const std::string said = Simctl(SIMCTL_PATH, command, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << said;
    return said;
  }
};

// Each object opens its set with the tabs its rules enable; texts from the
// machine read back as text, and no element is made of them.
TEST_F(KestObjectTabs, EachObjectOpensItsSetAsAUserClicksIt) {
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string array = ObjectWith(browser, "RAID-5");
  const std::string member = ObjectWith(browser, "ID=01");
  const std::string odd = ObjectWith(browser, "disk");
  const std::string enclosure = ObjectWith(browser, "power supply");
  ASSERT_NE(array, "0");
  ASSERT_NE(odd, "0");
  ASSERT_NE(enclosure, "0");
  const char* noScript = "return document.getElementById('detContentDiv').getElementsByTagName('script').length == 0;";

  // The array: its name in the input as it is, its level, its Identify tab.
  open(browser, array, 7);
  EXPECT_EQ(Captions(browser), "Array|Identify");
  EXPECT_EQ(value(browser, "return document.querySelector('input[name=aname]').value;"), kLabel);
  EXPECT_FALSE(isTrue(browser, "return document.querySelector('input[name=aname]').disabled;"));
  EXPECT_EQ(rowValue(browser, "Type"), "RAID-5");
  EXPECT_EQ(rowValue(browser, "Hot spare"), "Protected");
  EXPECT_TRUE(isTrue(browser, noScript));
  Picture(browser, "objtabs-array");
  ClickTab(browser, "Identify");
  EXPECT_TRUE(isTrue(browser, "return document.getElementById('blinkBtn').offsetWidth > 20 && "
                              "document.getElementById('unblinkBtn').offsetWidth > 20;"));
  Picture(browser, "objtabs-array-identify");

  // A disk of it: the drive's four tabs, its capacity in use by the array.
  open(browser, odd, 5);
  EXPECT_EQ(Captions(browser), "Drive|Capacity|SMART|Identify");
  EXPECT_EQ(rowValue(browser, "Vendor"), kOddVendor);
  EXPECT_EQ(rowValue(browser, "Model"), kOddModel);
  EXPECT_TRUE(isTrue(browser, noScript));
  Picture(browser, "objtabs-odd-disk");
  open(browser, member, 5);
  EXPECT_EQ(rowValue(browser, "Vendor"), "ACME");
  EXPECT_EQ(rowValue(browser, "SCSI ID"), "01LUN:\xc2\xa0" "00");
  ClickTab(browser, "Capacity");
  EXPECT_TRUE(isTrue(browser, "return document.getElementById('capViews').children[0].className == 'absS';"));
  Picture(browser, "objtabs-disk-capacity");
  ClickTab(browser, "SMART");
  Picture(browser, "objtabs-disk-smart");

  // The enclosure: six tabs, its parts as the machine has them.
  open(browser, enclosure, 10);
  EXPECT_EQ(Captions(browser), "Enclosure|Fans|Power supplies|Temperatures|Slots|Speaker");
  EXPECT_EQ(rowValue(browser, "Vendor"), "ACME");
  EXPECT_EQ(textOf(browser, "fanSummary"), "Normal");
  EXPECT_EQ(textOf(browser, "psuSummary"), "Warning");
  Picture(browser, "objtabs-enclosure");
  ClickTab(browser, "Fans");
  EXPECT_EQ(textOf(browser, "fan5"), "Operational");
  Picture(browser, "objtabs-enclosure-fans");
  ClickTab(browser, "Power supplies");
  EXPECT_EQ(textOf(browser, "psu1"), "Operational and off");
  Picture(browser, "objtabs-enclosure-supplies");
  ClickTab(browser, "Temperatures");
  // The machine's 25 to 37 degrees, in Fahrenheit, then in Celsius as the
  // user chooses.
  EXPECT_EQ(textOf(browser, "tempval0"), "77");
  EXPECT_EQ(textOf(browser, "tempval6"), "99");
  Picture(browser, "objtabs-enclosure-temperatures");
  browser.Click(browser.Find("input[name=degreeType][value=degC]"));
  EXPECT_TRUE(browser.WaitUntil("return document.getElementById('tempval6').textContent == '37';", kWaitMs));
  EXPECT_EQ(textOf(browser, "tempval0"), "25");
  ClickTab(browser, "Slots");
  EXPECT_EQ(textOf(browser, "slotI0"), "Yes");
  EXPECT_EQ(textOf(browser, "slotI2"), "No");
  Picture(browser, "objtabs-enclosure-slots");
  ClickTab(browser, "Speaker");
  // Quiet: the enclosure reports its speaker only while it sounds.
  EXPECT_EQ(rowValue(browser, "Alarm speaker"), "None");
  EXPECT_EQ(textOf(browser, "speakerBtn"), "<none>");
  Picture(browser, "objtabs-enclosure-speaker");

  // The controllers (the host-RAID one reports no versions, so no details)
  // and a channel.
  inMain(browser);
  const std::string controller = value(browser, "return String(gSys.controllers[0].id);");
  const std::string hostRaid = value(browser, "return String(gSys.controllers[1].id);");
  openLine(browser, controller, 9);
  EXPECT_EQ(Captions(browser), "Controller|Battery|Details");
  ClickTab(browser, "Battery");
  // A depleted battery that asks for no reconditioning: no button.
  EXPECT_EQ(rowValue(browser, "Status"), "Depleted");
  EXPECT_EQ(textOf(browser, "batRecal"), "<none>");
  Picture(browser, "objtabs-controller-battery");
  ClickTab(browser, "Details");
  Picture(browser, "objtabs-controller-details");
  openLine(browser, hostRaid, 9);
  EXPECT_EQ(Captions(browser), "Controller|Battery");
  ClickTab(browser, "Battery");
  Picture(browser, "objtabs-hostraid-battery");
  const std::string channel = ObjectWith(browser, "Channel 1");
  ASSERT_NE(channel, "0");
  openLine(browser, channel, 8);
  EXPECT_EQ(Captions(browser), "Channel");
  Picture(browser, "objtabs-channel");
  EXPECT_EQ(browser.Errors(), "");
}

// The simulation changes the enclosure and the array while their panes are
// open: the fields change in place at the next poll, the pane is not
// loaded again; the alarm that sounds is silenced from the speaker tab.
TEST_F(KestObjectTabs, ChangesInTheSimulationShowInThePanes) {
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string enclosure = ObjectWith(browser, "power supply");
  ASSERT_NE(enclosure, "0");
  open(browser, enclosure, 10);
  ClickTab(browser, "Fans");
  browser.Run("window.kestSamePane = true;");
  simulation({"enclosure", "bay", "fan", "0", "status=failed"});
  simulation({"enclosure", "bay", "temperature", "3", "degrees=55"});
  EXPECT_TRUE(browser.WaitUntil("return document.getElementById('fan0').textContent != 'Operational' && "
                                "document.getElementById('tempval3').textContent == '131';",
                                kWaitMs))
      << textOf(browser, "fan0") << " " << textOf(browser, "tempval3");
  EXPECT_EQ(textOf(browser, "fan0"), "Malfunction");
  EXPECT_EQ(textOf(browser, "fan1"), "Operational");
  EXPECT_EQ(textOf(browser, "fanSummary"), "Malfunction");
  EXPECT_TRUE(browser.WaitUntil("return document.getElementById('tempstat3').textContent != 'Normal';", kWaitMs));
  EXPECT_EQ(textOf(browser, "tempstat3"), "Warning");
  EXPECT_EQ(textOf(browser, "tempstat2"), "Normal");
  EXPECT_TRUE(isTrue(browser, "return window.kestSamePane === true;"));
  Picture(browser, "objtabs-fan-failed");
  ClickTab(browser, "Temperatures");
  Picture(browser, "objtabs-sensor-hot");

  // A member of the RAID-5 fails while the array's pane is open: the view
  // is built anew from the service, and the array, opened again, misses
  // a member.
  const std::string array = ObjectWith(browser, "RAID-5");
  open(browser, array, 7);
  const std::string status = "return document.querySelector('[id^=logStatus]').textContent";
  EXPECT_EQ(value(browser, status + ";"), "Optimal");
  inMain(browser);
  browser.Run("window.kestSameView = true;");
  simulation({"fail-disk", "mxe0", "0:1:0"});
  ASSERT_TRUE(browser.WaitUntil("return window.kestSameView === undefined && document.readyState == 'complete' && "
                                "window.gSys != null;",
                                kWaitMs));
  const std::string again = ObjectWith(browser, "Missing");
  ASSERT_NE(again, "0");
  open(browser, again, 7);
  EXPECT_EQ(value(browser, status + ";"), "Missing (1 missing)");
  Picture(browser, "objtabs-array-degraded");
  EXPECT_EQ(browser.Errors(), "");
}

// The array's Apply, with the name left as it is: the buttons stand at the
// foot of the window once the name is touched, and the service's name stays
// byte for byte.
TEST_F(KestObjectTabs, ApplyWithTheNameUntouchedKeepsItByteForByte) {
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string array = ObjectWith(browser, "RAID-5");
  ASSERT_EQ(arrayNames(), kLabel);
  open(browser, array, 7);
  browser.MouseClick(browser.Find("input[name=aname]"));
  ASSERT_TRUE(browser.WaitUntil("var b = document.querySelectorAll('.detCAbtnS'); "
                                "return b.length == 2 && b[1].offsetWidth > 20;",
                                kWaitMs));
  EXPECT_TRUE(isTrue(browser, "var b = document.querySelectorAll('.detCAbtnS'); "
                              "var c = document.getElementById('detContentDiv').getBoundingClientRect(); "
                              "return b[0].getBoundingClientRect().top >= c.bottom && "
                              "b[1].getBoundingClientRect().top >= c.bottom;"));
  Picture(browser, "objtabs-array-apply");
  browser.MouseClick(browser.Find(".detCAbtnS:nth-of-type(2) .btnTopS"));
  ASSERT_TRUE(waitForPane(browser, array, 7));
  inDetail(browser);
  EXPECT_EQ(value(browser, "return document.querySelector('input[name=aname]').value;"), kLabel);
  EXPECT_EQ(arrayNames(), kLabel);
}

// The array's Apply with a name typed over the old one, as a user types
// it: the service's array takes the name, and the main view's line of the
// array shows it.
TEST_F(KestObjectTabs, ApplyWithANewNameRenamesTheArrayEverywhere) {
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string array = ObjectWith(browser, "RAID-5");
  open(browser, array, 7);
  const std::string field = browser.Find("input[name=aname]");
  browser.MouseClick(field);
  std::string keys;
  for (size_t i = 0; i + 1 < sizeof kLabel; ++i) keys += "\xee\x80\x83";  // Backspace
  browser.Type(field, keys + "Vol new");
  EXPECT_EQ(value(browser, "return document.querySelector('input[name=aname]').value;"), "Vol new");
  ASSERT_TRUE(browser.WaitUntil("var b = document.querySelectorAll('.detCAbtnS'); "
                                "return b.length == 2 && b[1].offsetWidth > 20;",
                                kWaitMs));
  browser.MouseClick(browser.Find(".detCAbtnS:nth-of-type(2) .btnTopS"));
  EXPECT_TRUE(testsupport::WaitFor([&] { return arrayNames() == "Vol new"; }, kWaitMs)) << arrayNames();
  // The request ends well: the pane offers no cache, so none is changed.
  inMain(browser);
  EXPECT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(6).style.display == 'block';", kWaitMs))
      << value(browser, "return document.getElementById('infoBoxDiv').innerText;");
  EXPECT_FALSE(isTrue(browser, "return InfoBlock(3).style.display == 'block';"));
  EXPECT_TRUE(browser.WaitUntil("var e = document.getElementById('i" + array + "'); "
                                "return e != null && IconDescription(e).textContent.indexOf('Vol new') >= 0;",
                                kWaitMs))
      << value(browser, "var e = document.getElementById('i" + array + "'); return e ? e.textContent : '<none>';");
  Picture(browser, "objtabs-array-renamed");
  ASSERT_TRUE(waitForPane(browser, array, 7));
  inDetail(browser);
  EXPECT_EQ(value(browser, "return document.querySelector('input[name=aname]').value;"), "Vol new");
  EXPECT_EQ(browser.Errors(), "");
}

// A disk blinked from its Identify tab, the capacity tab's hexadecimal view
// kept for the drive's next pane, and the sounding enclosure silenced, each
// reaching the simulated machine.
TEST_F(KestObjectTabs, IdentifyCapacityViewAndSilenceReachTheMachine) {
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kFullUser, zelptest::kFullPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string array = ObjectWith(browser, "RAID-5");
  const std::string member = ObjectWith(browser, "ID=01");
  // Blink: the disk blinks in the simulation.
  open(browser, member, 5);
  ClickTab(browser, "Identify");
  browser.MouseClick(browser.Find("#blinkBtn .btnTopS"));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return std::regex_search(simulation({"list"}), std::regex("disk 0:1:0 size=[0-9]+ identifying=yes")); },
      kWaitMs))
      << simulation({"list"});
  ASSERT_TRUE(waitForPane(browser, member, 5));
  // The information box's status line says so, in the tab's own words.
  inMain(browser);
  EXPECT_TRUE(browser.WaitUntil("return gInfo.shown && InfoBlock(6).style.display == 'block' && "
                                "InfoBlock(6).textContent == 'The lights are flashing.';",
                                kWaitMs))
      << value(browser, "return InfoBlock(6).textContent;");
  Picture(browser, "objtabs-disk-blinking");
  closeInfoBox(browser);

  // The capacity tab's segments in hexadecimal, kept for the next pane.
  inDetail(browser);
  ClickTab(browser, "Capacity");
  browser.MouseClick(browser.Find("input[name=capview][value=cap]"));
  browser.MouseClick(browser.Find("select[name=detunits]"));
  browser.Type(browser.Find("select[name=detunits]"), "\xee\x80\x95\xee\x80\x87");
  ASSERT_TRUE(browser.WaitUntil("return document.getElementById('capViews').children[2].className == 'absS';",
                                kWaitMs));
  Picture(browser, "objtabs-capacity-hex");
  open(browser, array, 7);
  open(browser, member, 5);
  EXPECT_EQ(value(browser, "return String(gTabSet.shown);"), "1");
  EXPECT_TRUE(isTrue(browser, "return document.getElementById('capViews').children[2].className == 'absS';"));
  EXPECT_EQ(value(browser, "return document.querySelector('select[name=detunits]').value;"), "2");
  Picture(browser, "objtabs-capacity-hex-again");
  // A fan fails and the alarm sounds: the enclosure, opened again once the
  // service has read it, offers to silence it.
  simulation({"enclosure", "bay", "fan", "0", "status=failed"});
  const std::string enclosure = ObjectWith(browser, "power supply");
  bool sounding = false;
  for (int round = 0; round < kWaitMs / 1000 && !sounding; ++round) {
    open(browser, enclosure, 10);
    sounding = isTrue(browser, "return document.getElementById('speakerBtn') != null;");
    if (!sounding) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_TRUE(sounding);
  ClickTab(browser, "Speaker");
  Picture(browser, "objtabs-speaker-sounding");
  browser.MouseClick(browser.Find("#speakerBtn .btnTopS"));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return simulation({"enclosure-show", "bay"}).find("silenced=yes") != std::string::npos; }, kWaitMs))
      << simulation({"enclosure-show", "bay"});
  EXPECT_EQ(browser.Errors(), "");
}

// A guest sees the tabs but can change nothing; its posted requests are
// refused and the simulation stays as it was.
TEST_F(KestObjectTabs, AGuestChangesNothing) {
  simulation({"enclosure", "bay", "fan", "0", "status=failed"});
  WebDriver browser(root_.path("/chromium"));
  LogIn(browser, zelptest::kGuestUser, zelptest::kGuestPassword);
  ASSERT_TRUE(waitForSet(browser, 4));
  const std::string array = ObjectWith(browser, "RAID-5");
  const std::string member = ObjectWith(browser, "ID=01");
  const std::string enclosure = ObjectWith(browser, "power supply");
  open(browser, array, 7);
  EXPECT_EQ(Captions(browser), "Array");
  EXPECT_TRUE(isTrue(browser, "return document.querySelector('input[name=aname]').disabled;"));
  EXPECT_EQ(value(browser, "return document.querySelector('input[name=aname]').value;"), kLabel);
  Picture(browser, "objtabs-guest-array");
  open(browser, member, 5);
  EXPECT_EQ(Captions(browser), "Drive|Capacity|SMART");
  // The alarm sounds once the service has read the failed fan: the pane,
  // opened again until then, writes the speaker's button, hidden.
  bool sounding = false;
  for (int round = 0; round < kWaitMs / 1000 && !sounding; ++round) {
    open(browser, enclosure, 10);
    sounding = isTrue(browser, "return document.getElementById('speakerBtn') != null;");
    if (!sounding) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_TRUE(sounding);
  ClickTab(browser, "Speaker");
  EXPECT_TRUE(isTrue(browser, "var b = document.getElementById('speakerBtn'); "
                              "return b.offsetWidth == 0 || getComputedStyle(b).visibility == 'hidden';"));
  Picture(browser, "objtabs-guest-speaker");
  EXPECT_EQ(browser.Errors(), "");

  const std::string before = simulation({"list"}) + simulation({"enclosure-show", "bay"});
  pagestest::CurlBrowser guest = CurlLoggedIn("/guest.jar", zelptest::kGuestUser, zelptest::kGuestPassword);
  for (const std::string& post :
       {"requestType=setLogicalProps&aname=Vol+3&kestId=" + array, "requestType=blinkLED&kestId=" + member,
        "requestType=encSilence&kestId=" + enclosure}) {
    const pagestest::CurlAnswer refused = guest.Post(post, "frame=data");
    EXPECT_TRUE(refused.has("value=\"request^rejected^The system is open for reading only")) << post << refused.body;
  }
  EXPECT_EQ(simulation({"list"}) + simulation({"enclosure-show", "bay"}), before);
}

}  // namespace
