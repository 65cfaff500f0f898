// The detail manager through the application in process: the set and
// window kind each post chooses, the active tab a window posts back, the
// display options a post may change (and which of them are stored), and the
// options and about tabs as the real texts write them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "detail-mgr.h"
#include "kest_fixture.h"
#include "kest-model.h"
#include "page_models.h"
#include "signature.h"

namespace {

using pagestest::Answer;

constexpr const char kChromium[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
constexpr const char kMozilla47[] = "Mozilla/4.7 [en] (X11; U; Linux 2.4 i686)";

// The object ids of the model every login builds.
struct Ids {
  uint32_t controller = 0, disk = 0, segment = 0, diskset = 0, array = 0, channel = 0;
};

class DetailTest : public pagestest::KestPageTest {
 protected:
  void SetUp() override {
    KestPageTest::SetUp();
    std::lock_guard<std::mutex> lock(pagestest::Script().mutex);
    pagestest::Script().build = [](KestSystem_C* system) {
      KestController_C* c = system->NewController();
      c->SetText(KestController_C::kModelText, "<script>\"'&");
      c->SetHasAlarm();
      c->SetAlarmEnabled();
      KestChannel_C* channel = c->NewChannel(KEST_CHANNEL_SCSI);
      KestDevice_C* disk = pagestest::AddDisk(channel);
      pagestest::AddArray(c, KEST_RAID0, 128, {disk});
      c->NewDiskset("set", true);
    };
  }
  KestSession_C* session(const std::string& key) {
    for (uint32_t i = 0; i < app_->NumSessions(); ++i) {
      auto* s = dynamic_cast<KestSession_C*>(app_->Session_P(i));
      if (s != nullptr && key == s->SessionKey_P()) return s;
    }
    return nullptr;
  }
  Ids ids(const std::string& key) {
    Ids out;
    KestController_C* c = session(key)->Manager_P()->CurrentSystem_P()->Controllers()[0];
    out.controller = c->ObjectId();
    out.channel = c->Channels()[0]->ObjectId();
    KestDevice_C* disk = c->Channels()[0]->Devices()[0];
    out.disk = disk->ObjectId();
    out.segment = disk->Segments()[0]->ObjectId();
    out.array = c->LogDevices()[0]->ObjectId();
    out.diskset = c->Disksets()[0]->ObjectId();
    return out;
  }
  uint32_t tabNum(const std::string& key, KEST_TAB_SET_T set, long index) {
    return session(key)->DetailMgr().GetTabSet(set)->Tabs()[index]->TabNum();
  }
  // The detail frame's body for a posted form ("" posts nothing).
  std::string pane(const std::string& key, const std::string& form, const char* agent = kChromium) {
    pagestest::Request r;
    r.query = "frame=detail";
    r.key = key;
    r.post = form;
    r.agent = agent;
    const Answer a = run(r);
    EXPECT_EQ(a.status, 200u);
    const size_t start = a.body.find("ns6DetDrag(event)\">");
    const size_t body = start != std::string::npos ? start + 19 : a.body.find("DetDrag(event)\">") + 16;
    return a.body.substr(body, a.body.rfind("\r\n</body>") - body);
  }
  static std::string field(const std::string& pane, const std::string& name) {
    const std::string lead = "<input type='hidden' name='" + name + "' value='";
    const size_t at = pane.rfind(lead);
    if (at == std::string::npos) return "<none>";
    return pane.substr(at + lead.size(), pane.find('\'', at + lead.size()) - at - lead.size());
  }
  static bool selected(const std::string& pane) { return pane.find("det-sel-border1.gif") != std::string::npos; }
  std::string optionsFile() { return root_.readFile(std::string(kInstall) + "/kestopt.conf"); }
};

// One table of posts: the set (its number in the post-back form), the
// window kind, the object named, the segment marked, or nothing at all.
TEST_F(DetailTest, EachPostChoosesItsSetAndWindow) {
  const std::string key = loggedIn();
  const Ids id = ids(key);
  const std::string n = std::to_string(id.controller);
  struct Case {
    std::string form;
    const char* set;  // "" : nothing written
    bool sel;
    uint32_t prevId;
    uint32_t segIndex;
  } cases[] = {
      {"", "4", false, 0, 0},
      {"hdrBtn=6&kestId=" + n, "9", true, id.controller, 0},
      {"hdrBtn=6&kestId=999999", "4", false, 0, 0},
      {"hdrBtn=6", "4", false, 0, 0},
      {"hdrBtn=6&kestId=" + std::to_string(id.channel), "8", true, id.channel, 0},
      {"hdrBtn=6&kestId=" + std::to_string(id.disk), "5", true, id.disk, 0},
      {"hdrBtn=6&kestId=" + std::to_string(id.segment), "5", true, id.disk, id.segment},
      {"hdrBtn=6&kestId=" + std::to_string(id.array), "7", true, id.array, 0},
      {"hdrBtn=6&kestId=" + std::to_string(id.diskset), "", false, 0, 0},
      {"hdrBtn=1", "2", false, 0, 0},
      {"hdrBtn=2", "3", false, 0, 0},
      {"hdrBtn=3", "4", false, 0, 0},
      {"hdrBtn=4", "11", false, 0, 0},
      {"hdrBtn=5", "12", false, 0, 0},
      {"hdrBtn=7", "11", true, 0, 0},
      {"hdrBtn=8", "12", true, 0, 0},
      {"hdrBtn=99", "4", false, 0, 0},
  };
  KestDetailMgr_C& detail = session(key)->DetailMgr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string body = pane(key, c.form);
    if (*c.set == '\0') {
      EXPECT_EQ(body, "");
      EXPECT_EQ(detail.LastTabSet_P(), nullptr);
      EXPECT_EQ(detail.LastObjectId(), id.diskset);
      continue;
    }
    EXPECT_EQ(field(body, "prevTabSet"), c.set);
    EXPECT_EQ(selected(body), c.sel);
    EXPECT_EQ(field(body, "prevId"), std::to_string(c.prevId));
    EXPECT_EQ(field(body, "segIndex"), std::to_string(c.segIndex));
    EXPECT_EQ(detail.LastTabSetNum(), std::stoul(c.set));
    EXPECT_EQ(detail.LastObjectId(), c.prevId);
    EXPECT_EQ(detail.LastObject_P(session(key)->Manager_P()) != nullptr, c.prevId != 0);
  }
  // The controller's pane: the model text as text, the alarm tab for a
  // user with full access, the details tab for both; no battery, no tab.
  const std::string controller = pane(key, "hdrBtn=6&kestId=" + n);
  EXPECT_NE(controller.find("<nobr>&lt;script&gt;&quot;&#39;&amp;</nobr>"), std::string::npos);
  EXPECT_EQ(controller.find("<script>\""), std::string::npos);
  EXPECT_NE(controller.find("var gCInitA = new Array(3); gCInitA[0]=StdCInit; gCInitA[1]=InitAlarm; gCInitA[2]=StdCInit;</script>"),
            std::string::npos);
  const std::string guest = loggedIn("guest");
  const std::string guestPane = pane(guest, "hdrBtn=6&kestId=" + std::to_string(ids(guest).controller));
  EXPECT_NE(guestPane.find("var gCInitA = new Array(2); gCInitA[0]=StdCInit; gCInitA[1]=StdCInit;</script>"), std::string::npos);
  EXPECT_EQ(guestPane.find("alarmDisBtn"), std::string::npos);
}

// The tab a window leaves active is the one its set opens on, even when the
// request shows another set; flags a post sets never enable a tab; a number
// of another session's tab changes nothing.
TEST_F(DetailTest, TheActiveTabOfEachSetOutlivesTheWindow) {
  const std::string key = loggedIn();
  const Ids id = ids(key);
  const uint32_t alarm = tabNum(key, KEST_TABS_CONTROLLER, 1);
  // The cluster tab, disabled: the controller has no clustered channel.
  const uint32_t cluster = tabNum(key, KEST_TABS_DRIVE, 2);
  const std::string controller = "hdrBtn=6&kestId=" + std::to_string(id.controller);
  pane(key, "prevTabSet=9&activeTab=" + std::to_string(alarm) + "&tabFlags=6&" + controller);
  // Another object and back: the alarm tab, with its page state.
  pane(key, "hdrBtn=6&kestId=" + std::to_string(id.disk));
  std::string body = pane(key, controller);
  EXPECT_EQ(field(body, "activeTab"), std::to_string(alarm));
  EXPECT_EQ(field(body, "tabFlags"), "6");
  // A drive's cluster tab made active while a controller is shown: the
  // next drive opens on it; it is disabled, so its flags go out as 0 and
  // all bits set leave it disabled.
  pane(key, "prevTabSet=5&activeTab=" + std::to_string(cluster) + "&tabFlags=4294967295&" + controller);
  body = pane(key, "hdrBtn=6&kestId=" + std::to_string(id.disk));
  EXPECT_EQ(field(body, "activeTab"), std::to_string(cluster));
  EXPECT_EQ(field(body, "tabFlags"), "0");
  KestTab_C* tab = session(key)->DetailMgr().GetTabSet(KEST_TABS_DRIVE)->Tabs()[2];
  EXPECT_EQ(tab->Flags(), 0xFFFFFFFFu);
  EXPECT_TRUE(tab->IsDisabled());
  EXPECT_EQ(body.find("kestTabNum='" + std::to_string(cluster) + "'"), std::string::npos);
  // Numbers of another set, and 0, change nothing.
  for (const std::string& post : {"prevTabSet=9&activeTab=" + std::to_string(cluster),
                                  std::string("prevTabSet=9&activeTab=0"), "prevTabSet=77&activeTab=" + std::to_string(alarm)}) {
    body = pane(key, post + "&" + controller);
    EXPECT_EQ(field(body, "activeTab"), std::to_string(alarm)) << post;
  }
  // A second session's tabs are its own: 32 numbers on; the first
  // session's alarm number is none of them.
  const std::string second = loggedIn();
  EXPECT_EQ(tabNum(second, KEST_TABS_CONTROLLER, 1) % 32, alarm % 32);
  EXPECT_GT(tabNum(second, KEST_TABS_CONTROLLER, 1), alarm);
  const std::string other = "hdrBtn=6&kestId=" + std::to_string(ids(second).controller);
  body = pane(second, "prevTabSet=9&activeTab=" + std::to_string(alarm) + "&" + other);
  EXPECT_EQ(field(body, "activeTab"), std::to_string(tabNum(second, KEST_TABS_CONTROLLER, 0)));
}

// Posted options count only as values the options tab offers; a session
// with full access stores them, a guest keeps them for itself.
TEST_F(DetailTest, PostedOptionsAreOfferedValuesAndStoredOnlyWithFullAccess) {
  const std::string key = loggedIn();
  KestDisplayOptions_S& options = session(key)->Options();
  pane(key, "optChange=1&secLevel=1&bkgdFreq=60000&hiMouse=0&tipDelay=1&hdrBtn=1");
  EXPECT_EQ(optionsFile(), "ShowSecLevel=yes\r\nBkgdFreq=60000\r\nHiOnMouseover=no\r\nPopupTips=1");
  struct Case {
    std::string form;
    uint32_t secLevel, bkgdFreq, hiMouse, tipDelay;
  } cases[] = {
      {"optChange=1&secLevel=0&bkgdFreq=0&hiMouse=1&tipDelay=2", 0, 60000, 1, 2},
      {"optChange=1&secLevel=2&bkgdFreq=1&hiMouse=7&tipDelay=3", 0, 60000, 1, 2},
      // An absent option reads as 0, which the tab offers.
      {"optChange=1&bkgdFreq=300000&tipDelay=0", 0, 300000, 0, 0},
      {"optChange=0&bkgdFreq=15000&secLevel=1", 0, 300000, 0, 0},
      {"optChange=1&bkgdFreq=15000x&hiMouse=1", 0, 15000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    pane(key, c.form + "&hdrBtn=1");
    EXPECT_EQ(options.showSecLevel, c.secLevel);
    EXPECT_EQ(options.bkgdFreq, c.bkgdFreq);
    EXPECT_EQ(options.hiOnMouseover, c.hiMouse);
    EXPECT_EQ(options.popupTips, c.tipDelay);
  }
  EXPECT_EQ(optionsFile(), "ShowSecLevel=no\r\nBkgdFreq=15000\r\nHiOnMouseover=yes\r\nPopupTips=0");
  EXPECT_NE(get("frame=main2", key).body.find("var gStdPollFreq = 15000;"), std::string::npos);
  // A guest: its session takes them, the file stays as it is.
  const std::string before = optionsFile();
  const std::string guest = loggedIn("guest");
  pane(guest, "optChange=1&bkgdFreq=300000&hdrBtn=1");
  EXPECT_EQ(session(guest)->Options().bkgdFreq, 300000u);
  EXPECT_EQ(optionsFile(), before);
  EXPECT_NE(get("frame=main2", guest).body.find("var gStdPollFreq = 300000;"), std::string::npos);
}

// The options tab: which choice each value selects, and the quick tips
// offered only to browsers of version 5 or later.
TEST_F(DetailTest, TheOptionsTabSelectsTheChoiceOfEachValue) {
  const std::string key = loggedIn();
  KestDisplayOptions_S& options = session(key)->Options();
  auto choice = [](const char* value, const char* text, bool chosen) {
    return std::string("<option value='") + value + "'" + (chosen ? " selected" : "") + ">" + text + "</option>";
  };
  struct Case {
    uint32_t bkgdFreq, popupTips;
    const char* agent;
    std::string freq, tips;
  } cases[] = {
      {20000, 2, kChromium,
       choice("15000", "Every 15 seconds", false) + choice("30000", "Every 30 seconds", true),
       choice("2", "Quick", true) + choice("1", "At once", false) + choice("0", "After a pause", false)},
      {0, 1, kChromium, choice("15000", "Every 15 seconds", true) + choice("30000", "Every 30 seconds", false),
       choice("2", "Quick", false) + choice("1", "At once", true)},
      {60001, 2, kMozilla47, choice("60000", "Every minute", false) + choice("300000", "Every 5 minutes", true),
       "onMouseDown=\"return CancelBubble(event)\">" + choice("1", "At once", false) +
           choice("0", "After a pause", false) + "</select>"},
      {60000, 7, kChromium, choice("60000", "Every minute", true) + choice("300000", "Every 5 minutes", false),
       choice("2", "Quick", false) + choice("1", "At once", false) + choice("0", "After a pause", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bkgdFreq);
    options.bkgdFreq = c.bkgdFreq;
    options.popupTips = c.popupTips;
    const std::string body = pane(key, "hdrBtn=1", c.agent);
    EXPECT_NE(body.find(c.freq), std::string::npos) << body;
    EXPECT_NE(body.find(c.tips), std::string::npos) << body;
  }
  options.showSecLevel = 1;
  options.hiOnMouseover = 0;
  const std::string body = pane(key, "hdrBtn=1");
  EXPECT_NE(body.find("<table border=\"0px\" cellspacing=\"0px\" cellpadding=\"2px\">\r\n                        "
                      "<tr><td class=\"detStdTextS\"><nobr>Second-level arrays:</nobr></td><td class=\"detStdTextS\">"
                      "<select name=\"secLevel\" onChange=\"return SetOptions()\" "
                      "onMouseDown=\"return CancelBubble(event)\">" +
                      choice("0", "Hidden", false) + choice("1", "Shown", true) + "</select></td></tr>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(choice("0", "No", true) + choice("1", "Yes", false)), std::string::npos);
}

// The about set: version and build date, the help pages of the page's
// language or else the English ones, and the contact tabs as the switches
// allow them; a switch turned on again does not bring a tab back.
TEST_F(DetailTest, TheAboutTabsFollowTheLanguageAndTheSwitches) {
  for (const char* language : {"en", "de"}) {
    testsupport::makeDirs(install_ + "/help/" + language);
    std::ofstream(install_ + "/help/" + language + "/index.htm") << "help";
  }
  const std::string key = loggedIn();
  struct Case {
    const char* language;
    const char* country;
    const char* link;
  } cases[] = {{"en", "US", "kest/help/en/index.htm"},
               {"de", "DE", "kest/help/de/index.htm"},
               {"fr", "FR", "kest/help/en/index.htm"}};
  std::unique_ptr<char[]> version(newSignatureFromTag("\nVersion: "));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::memcpy(session(key)->language, c.language, 3);
    std::memcpy(session(key)->country, c.country, 3);
    const std::string body = pane(key, "hdrBtn=2");
    EXPECT_NE(body.find("<p class=\"detStdTextS\"><nobr><a target='_blank' href='" + std::string(c.link) +
                        "' class='detStdLinkS'>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<nobr>" + std::string(version.get()) + " ("), std::string::npos) << body;
  }
  std::memcpy(session(key)->language, "en", 3);
  std::memcpy(session(key)->country, "US", 3);
  std::string body = pane(key, "hdrBtn=2");
  EXPECT_NE(body.find("gCInitA = new Array(3);"), std::string::npos);
  EXPECT_NE(body.find("<p><a target='_blank' href='https://support.velmora.example/' class='detStdLinkS'><nobr>"
                      "Support pages on the web</nobr></a></p>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<a href='mailto:sales@velmora.example' class='detStdLinkS'>sales@velmora.example</a>"
                      "</nobr></p>"),
            std::string::npos);
  app_->ClrShowTechSupportTab();
  body = pane(key, "hdrBtn=2");
  EXPECT_NE(body.find("gCInitA = new Array(2);"), std::string::npos);
  EXPECT_EQ(body.find("support.velmora.example"), std::string::npos);
  EXPECT_NE(body.find("mailto:"), std::string::npos);
  app_->ClrShowSalesTab();
  EXPECT_NE(pane(key, "hdrBtn=2").find("gCInitA = new Array(1);"), std::string::npos);
  app_->SetShowTechSupportTab();
  app_->SetShowSalesTab();
  EXPECT_NE(pane(key, "hdrBtn=2").find("gCInitA = new Array(1);"), std::string::npos);
  // A new session builds its tabs enabled and shows both.
  EXPECT_NE(pane(loggedIn(), "hdrBtn=2").find("gCInitA = new Array(3);"), std::string::npos);
}

}  // namespace
