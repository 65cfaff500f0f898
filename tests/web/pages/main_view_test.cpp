// The main view in process: the redirect frame with the view state and the
// message it passes on, the main view's script, the load message, the
// information box, and the system view with its controller blocks and
// panels, on hand-built models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kest_fixture.h"
#include "page_models.h"

namespace {

using pagestest::Answer;
using pagestest::KestPageTest;

constexpr const char kMozilla47[] = "Mozilla/4.7 [en] (X11; U; Linux 2.4 i686)";
constexpr const char kMozilla5[] = "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/115.0";
constexpr const char kChromium[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

class MainViewTest : public KestPageTest {
 protected:
  void build(std::function<void(KestSystem_C*)> fill) {
    std::lock_guard<std::mutex> lock(pagestest::Script().mutex);
    pagestest::Script().build = std::move(fill);
  }
  KestSession_C* session(const std::string& key) {
    for (uint32_t i = 0; i < app_->NumSessions(); ++i) {
      auto* s = dynamic_cast<KestSession_C*>(app_->Session_P(i));
      if (s != nullptr && key == s->SessionKey_P()) return s;
    }
    return nullptr;
  }
  std::vector<unsigned long> viewState(const std::string& key) {
    std::vector<unsigned long> out;
    ByValArray_TC<unsigned long>& states = session(key)->ViewState();
    for (long i = 0; i < long(states.NumEntries()); ++i) out.push_back(states[i]);
    return out;
  }
  // The text of the data block that follows the element with that id.
  static std::string dataOf(const std::string& body, const std::string& elementId) {
    const size_t at = body.find("id='" + elementId + "'");
    if (at == std::string::npos) return "<no " + elementId + ">";
    const size_t start = body.find("<div class=\"dataS\">", at);
    const size_t open = body.find("<div>", start);
    return body.substr(open + 5, body.find("</div>", open) - open - 5);
  }
};

// The redirect frame keeps the numbers it is given, however many and
// whatever they are, and passes on only a plain message.
TEST_F(MainViewTest, TheRedirectFrameKeepsTheViewStateAndPassesAPlainMessage) {
  const std::string key = loggedIn();
  struct Case {
    const char* query;
    std::vector<unsigned long> states;  // the first entries afterwards
  } cases[] = {
      {"frame=main&ui=1^0^1", {1, 0, 1, 0}},
      {"frame=main&ui=5", {5, 0, 1, 0}},
      {"frame=main&ui=x^7", {0, 7, 1, 0}},
      {"frame=main&ui=4294967296^-1", {4294967295ul, 4294967295ul, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(get(c.query, key).status, 200u);
    const std::vector<unsigned long> states = viewState(key);
    ASSERT_GE(states.size(), c.states.size());
    EXPECT_EQ(std::vector<unsigned long>(states.begin(), states.begin() + long(c.states.size())), c.states);
  }
  // No more than 256 entries, from 300 numbers.
  std::string many = "frame=main&ui=";
  for (int i = 1; i <= 300; ++i) many += (i > 1 ? "^" : "") + std::to_string(i);
  get(many, key);
  const std::vector<unsigned long> states = viewState(key);
  ASSERT_EQ(states.size(), 256u);
  EXPECT_EQ(states.back(), 256u);

  struct Message {
    const char* query;
    const char* onload;
  } messages[] = {
      // The address is a script string inside an attribute: its '&' is
      // written as the script's \x26.
      {"frame=main&msg=3", "onLoad=\"window.location.replace(&#39;kest?frame=main2\\x26msg=3&#39;);\""},
      {"frame=main&msg=createok", "onLoad=\"window.location.replace(&#39;kest?frame=main2\\x26msg=createok&#39;);\""},
      {"frame=main&msg=%27);x(%27", "onLoad=\"window.location.replace(&#39;kest?frame=main2&#39;);\""},
      {"frame=main&msg=", "onLoad=\"window.location.replace(&#39;kest?frame=main2&#39;);\""},
      {"frame=main&msg=a123456789012345678901234567890123", "onLoad=\"window.location.replace(&#39;kest?frame=main2&#39;);\""},
      {"frame=main", "onLoad=\"window.location.replace(&#39;kest?frame=main2&#39;);\""},
  };
  for (const Message& m : messages) {
    const Answer a = get(m.query, key);
    EXPECT_TRUE(a.has(m.onload)) << m.query << "\n" << a.body;
    EXPECT_TRUE(a.has("kest/styles/infobox.css")) << a.body;
  }
}

// The tip delays of the main view's script follow PopupTips, which an old
// browser lowers from 2 to 1 for good.
TEST_F(MainViewTest, TheMainScriptSetsTheTipDelaysByBrowserAndOption) {
  const std::string key = loggedIn();
  struct Case {
    const char* agent;
    uint32_t popupTips;
    const char* delay;
    uint32_t afterwards;
  } cases[] = {
      {kMozilla47, 2, "0", 1}, {kChromium, 2, "2", 2}, {kChromium, 1, "0", 1}, {kChromium, 0, "100", 0},
      {kChromium, 7, "100", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " " + std::to_string(c.popupTips));
    session(key)->Options().popupTips = c.popupTips;
    const Answer a = get("frame=main2", key, c.agent);
    EXPECT_TRUE(a.has(std::string("var optCmdTipDelay = ") + c.delay + ";\r\nvar optDevTipDelay = " + c.delay + ";"))
        << a.body.substr(0, 1200);
    EXPECT_EQ(session(key)->Options().popupTips, c.afterwards);
  }
}

// The load message: a result line for the four exact messages only, and
// the loading line of the page it is on.
TEST_F(MainViewTest, TheLoadMessageShowsTheResultOfTheFourExactMessages) {
  const std::string key = loggedIn();
  const std::string wait = "<div class=\"infoStdS\">Please wait...</div>\r\n</div>";
  const std::string mainLine = "<div class=\"infoStdS\"><b>Loading the system's configuration</b></div>";
  const std::string redirectLine = "<div class=\"infoStdS\"><b>Loading the system view</b></div>";
  struct Case {
    const char* msg;
    const char* result;  // empty: none
  } cases[] = {
      {nullptr, ""},
      {"createok", "The array was created."},
      {"deleteok", "The arrays were deleted."},
      {"spareok", "The hot spares were changed."},
      {"modifyok", "The array was changed."},
      {"CreateOK", ""},
      {"createok2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg != nullptr ? c.msg : "(none)");
    const std::string msg = c.msg != nullptr ? std::string("&msg=") + c.msg : "";
    const std::string result =
        *c.result != '\0' ? std::string("<div class=\"infoGreenS\"><b>") + c.result + "</b></div>" : "";
    const Answer view = get("frame=main2" + msg, key);
    EXPECT_TRUE(view.has("\r\n<div id=\"initBox\">" + result + mainLine + wait)) << view.body.substr(0, 3000);
    const Answer redirect = get("frame=main" + msg, key);
    EXPECT_TRUE(redirect.has("\r\n<div id=\"initBox\">" + result + redirectLine + wait)) << redirect.body;
  }
}

// The information box is one template: the same bytes for every session,
// system and model in one language, the ones of the golden file.
TEST_F(MainViewTest, TheInformationBoxIsTheSameTemplateInEverySession) {
  auto box = [&](const std::string& key, const std::string& query) {
    const Answer a = get(query, key);
    const size_t start = a.body.find("\r\n<div id=\"infoBoxDiv\">");
    const size_t end = a.body.find("\r\n</body>");
    EXPECT_NE(start, std::string::npos);
    return a.body.substr(start, end - start);
  };
  const std::string first = loggedIn();
  build([](KestSystem_C* system) { pagestest::AddSmallArrays(system->NewController(), 3); });
  const std::string second = loggedIn("guest");
  for (const char* language : {"en-US", "de-DE"}) {
    SCOPED_TRACE(language);
    session(first)->language[0] = language[0];
    session(first)->language[1] = language[1];
    session(second)->language[0] = language[0];
    session(second)->language[1] = language[1];
    const std::string a = box(first, "frame=main2");
    EXPECT_EQ(a, box(second, "frame=main2&msg=createok"));
    const std::string path = std::string(PAGES_GOLDEN_DIR) + "/infobox-" + language + ".html";
    // PAGES_WRITE_GOLDEN=1 writes the files anew, for a change of the texts.
    if (std::getenv("PAGES_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << a;
    std::ifstream golden(path, std::ios::binary);
    std::stringstream text;
    text << golden.rdbuf();
    EXPECT_EQ(a, text.str());
  }
}

// A system without controllers says so in bold, with the data blocks and
// the wizard area all the same.
TEST_F(MainViewTest, ASystemWithoutControllersSaysSo) {
  const std::string key = loggedIn();
  const Answer a = get("frame=main2", key, kChromium);
  const std::string expected =
      "</div><div id=\"sys0\">\r\n"
      "    <div class=\"dataS\">\r\n"
      "        <div>kest^28^20^4^8^4^20^369^0^Disk^Array</div>\r\n"
      "        <div>Bytes^KB^MB^GB^TB^PB^EB</div>\r\n"
      "    </div>\r\n"
      "    <div class=\"absS\"><span class=\"stdTextS\"><nobr><b>This system has no controllers.</b></nobr></span>\r\n"
      "    </div>\r\n"
      "    <div id=\"wizDiv\" class=\"wizDivClass\">\r\n";
  EXPECT_TRUE(a.has(expected)) << a.body;
  // The wizard area closes the system block.
  const std::string end =
      "\r\n    </div>\r\n"
      "</div>\r\n\r\n"
      "<iframe name='detFrame' id='detFrame' src='kest?frame=detail' noresize height='200px' width='600px' "
      "frameborder='no' border='0px' vspace='0px' hspace='0px' scrolling='no' marginwidth='0px' marginheight='0px' "
      "framespacing='0px' style='position: fixed;'></iframe>";
  EXPECT_TRUE(a.has(end)) << a.body;
  EXPECT_LT(a.body.find("id=\"createFailDetails\""), a.body.find(end));
  // The body's start tag, not the wizards' text fields that may select.
  auto bodyTag = [](const std::string& page) {
    const size_t at = page.find("<body");
    return page.substr(at, page.find('>', at) - at);
  };
  EXPECT_NE(bodyTag(a.body).find("onSelectStart=\"return false\""), std::string::npos) << a.body.substr(0, 2000);
  // A browser of unknown version may select text.
  EXPECT_EQ(bodyTag(get("frame=main2", key).body).find("onSelectStart"), std::string::npos)
      << a.body.substr(0, 2000);
}

// The detail frame: its head, and the handlers of its body by browser; the
// pane it holds follows the body's start (the system's tab set).
TEST_F(MainViewTest, TheDetailFrameIsDraggedByTheHandlersOfItsBrowser) {
  const std::string key = loggedIn();
  const std::string head =
      "<link type=\"text/css\" rel='STYLESHEET' href=\"kest/styles/event.css\"/>\r\n"
      "<script src=\"kest/js/basic.js\"></script>\r\n<script src=\"kest/js/details.js\"></script>\r\n<script><!--";
  struct Case {
    const char* agent;
    const char* body;
  } cases[] = {
      {kChromium,
       "<body onLoad=\"Init()\" onMouseDown=\"return DetDragStart(event)\" class=\"detBodyS\" "
       "onMouseUp=\"gDrag = false;\" onMouseMove=\"return ns6DetDrag(event)\">\r\n<script language=\"Javascript\">"},
      {kMozilla47,
       "<body onLoad=\"Init()\" onMouseDown=\"return DetDragStart(event)\" class=\"detBodyS\" "
       "onSelectStart=\"return false\" onMouseMove=\"return DetDrag(event)\">\r\n<script language=\"Javascript\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    const Answer a = get("frame=detail", key, c.agent);
    EXPECT_TRUE(a.has(head)) << a.body;
    EXPECT_TRUE(a.has(c.body)) << a.body;
    EXPECT_TRUE(a.has("<input type='hidden' name='prevTabSet' value='4'>")) << a.body;
    EXPECT_TRUE(a.has("</form>\r\n</body></html>")) << a.body;
  }
}

// The two groups of a controller's arrays: heights from the rows, the
// second group's place after the group gap, shown only with the option,
// and its id only for browsers older than version 5.
TEST_F(MainViewTest, TheArrayGroupsTakeTheirHeightsFromTheirRows) {
  build([](KestSystem_C* system) {
    pagestest::AddSmallArrays(system->NewController(), 9);
    system->NewController();
  });
  const std::string key = loggedIn();
  const Answer a = get("frame=main2", key, kMozilla47);
  // Nine arrays in two rows of eight: 3 x 20 + 4 high; the second row holds
  // one cell.
  EXPECT_TRUE(a.has("<div class='absS' style='top: 0px;'>\r\n"
                    "                            <div class=\"dataS\">\r\n"
                    "                                <div>9^64</div>"))
      << a.body;
  EXPECT_TRUE(a.has("<div class='absS' style='top: 20px;'>\r\n"
                    "                                    <div class=\"dataS\">0</div>"));
  EXPECT_TRUE(a.has("<div id='aag1' class='absOffS' style='top: 71px;'>")) << a.body;
  // The second controller: an empty top group of 44, the second one at 51,
  // 51 high.
  EXPECT_TRUE(a.has("<div>0^44</div>"));
  EXPECT_TRUE(a.has("<div id='aag2' class='absOffS' style='top: 51px;'>")) << a.body;
  EXPECT_TRUE(a.has("<div>0^51</div>"));
  EXPECT_TRUE(a.has("<div class='noDevTextS' style='top: 23px; left: 16px;' style=\"visibility: inherit;\">"
                    "<nobr>No arrays on this controller.</nobr></div>"));
  EXPECT_TRUE(a.has("<div class='noDevTextS' style='top: 23px; left: 16px;' style=\"visibility: hidden;\"></div>"));
  EXPECT_TRUE(a.has("<div id='aaj4' class='absS' style='top: 20px;'>"));

  for (const char* agent : {kMozilla5, kChromium}) {
    SCOPED_TRACE(agent);
    const Answer b = get("frame=main2", key, agent);
    EXPECT_FALSE(b.has("aag")) << b.body;
    EXPECT_TRUE(b.has("<div class='absOffS' style='top: 71px;'>"));
  }
  session(key)->Options().showSecLevel = 1;
  EXPECT_TRUE(get("frame=main2", key, kChromium).has("<div class='absS' style='top: 71px;'>"));
}

// A controller at its limit of top-level arrays says so in its flags and
// its heading; one array less does not.
TEST_F(MainViewTest, TheTopLevelLimitShowsInTheFlagsAndTheHeading) {
  uint32_t full = 0;
  uint32_t below = 0;
  build([&](KestSystem_C* system) {
    KestController_C* c = system->NewController();
    pagestest::AddSmallArrays(c, 24);
    c->SetRaidCapability(KEST_RAID10, 4, 16);
    c->SetRaidCapability(KEST_RAID5, 3, 0);
    full = c->ObjectId();
    KestController_C* d = system->NewController();
    d->ClrCanLimitCapacity();
    pagestest::AddSmallArrays(d, 23);
    d->SetRaidCapability(KEST_RAID5, 3, 0);
    below = d->ObjectId();
  });
  const std::string key = loggedIn();
  std::string a = get("frame=main2", key).body;
  const uint32_t flags = KestController_C::kInitialFlags;
  EXPECT_EQ(dataOf(a, "i" + std::to_string(full)),
            std::to_string(full) + "^2048^20480^64^30^" +
                std::to_string(flags | KestController_C::kSupportsModify | KestController_C::kAltRaid10Text |
                               KestController_C::kTopLevelLimit) +
                "^0^0^" + std::to_string(KEST_RAID10 | KEST_RAID5) + "^7^0^0");
  EXPECT_EQ(dataOf(a, "i" + std::to_string(below)),
            std::to_string(below) + "^2048^20480^64^30^" + std::to_string(flags & ~0x100u) + "^0^0^32^7^0^0");
  EXPECT_TRUE(a.find("<nobr>Arrays (24, **the most arrays this controller can have**)</nobr>") != std::string::npos);
  EXPECT_TRUE(a.find("<nobr>Arrays (23)</nobr>") != std::string::npos);
  EXPECT_TRUE(a.find("<nobr>Arrays of arrays (0)</nobr>") != std::string::npos);
  // The option adds the flag to the written value only.
  session(key)->Options().forceLimitCapacityOn = 1;
  a = get("frame=main2", key).body;
  EXPECT_EQ(dataOf(a, "i" + std::to_string(below)),
            std::to_string(below) + "^2048^20480^64^30^" + std::to_string(flags | 0x100) + "^0^0^32^7^0^0");
}

// The second controller reads view-state entries 2 and 3; a list that is
// too short grows with zeros.
TEST_F(MainViewTest, EachControllerReadsItsTwoViewStates) {
  std::vector<uint32_t> ids;
  build([&](KestSystem_C* system) {
    ids.clear();
    for (int i = 0; i < 2; ++i) ids.push_back(system->NewController()->ObjectId());
  });
  const std::string key = loggedIn();
  ByValArray_TC<unsigned long>& states = session(key)->ViewState();
  states.RemoveAll();
  states.InsertBack(1);
  states.InsertBack(2);
  const std::string a = get("frame=main2", key).body;
  EXPECT_EQ(dataOf(a, "i" + std::to_string(ids[0])).substr(dataOf(a, "i" + std::to_string(ids[0])).size() - 4), "^1^2");
  const std::string second = dataOf(a, "i" + std::to_string(ids[1]));
  EXPECT_EQ(second.substr(second.size() - 4), "^0^0");
  EXPECT_EQ(viewState(key), (std::vector<unsigned long>{1, 2, 0, 0}));
}

// Channel bands: their heights from their rows, one band per channel, and
// one band with every device on a SATA controller.
TEST_F(MainViewTest, ChannelBandsTakeTheirHeightsFromTheirRows) {
  std::vector<uint32_t> channels;
  build([&](KestSystem_C* system) {
    channels.clear();
    KestController_C* c = system->NewController();
    KestChannel_C* empty = c->NewChannel(KEST_CHANNEL_SCSI);
    KestChannel_C* full = c->NewChannel(KEST_CHANNEL_SCSI);
    for (int i = 0; i < 17; ++i) pagestest::AddDisk(full);
    channels = {empty->ObjectId(), full->ObjectId()};
    KestController_C* sata = system->NewController();
    for (int k = 0; k < 4; ++k) {
      KestChannel_C* ch = sata->NewChannel(KEST_CHANNEL_T(0x30000));
      pagestest::AddDisk(ch);
      channels.push_back(ch->ObjectId());
    }
  });
  const std::string key = loggedIn();
  const std::string a = get("frame=main2", key).body;
  EXPECT_EQ(dataOf(a, "i" + std::to_string(channels[0])), std::to_string(channels[0]) + "^0^44^0");
  EXPECT_TRUE(a.find("<nobr>No devices on this channel.</nobr>") != std::string::npos);
  EXPECT_EQ(dataOf(a, "i" + std::to_string(channels[1])), std::to_string(channels[1]) + "^17^84^0");
  EXPECT_NE(a.find("<div id='i" + std::to_string(channels[1]) + "' class='absS' style='top: 44px;'>"), std::string::npos);
  // The third row of 17 holds one device.
  EXPECT_NE(a.find("<div class='absS' style='top: 40px;'>\r\n"
                   "                                    <div class=\"dataS\">0</div>"),
            std::string::npos);
  // The SATA controller: the first band only, with all four devices.
  EXPECT_EQ(dataOf(a, "i" + std::to_string(channels[2])), std::to_string(channels[2]) + "^4^44^0");
  for (size_t k = 3; k < channels.size(); ++k) {
    EXPECT_EQ(a.find("id='i" + std::to_string(channels[k]) + "'"), std::string::npos) << k;
  }
  EXPECT_NE(a.find("id='baa1'"), std::string::npos);
  EXPECT_NE(a.find("id='baa2'"), std::string::npos);
  EXPECT_EQ(a.find("id='baa3'"), std::string::npos);
}

// The cells' data: the type codes and stripe exponents of arrays, the
// percent-encoded diskset, a spare's relations, and the kind of device.
TEST_F(MainViewTest, CellsCarryTheirDataForTheScripts) {
  struct Ids {
    uint32_t r5, r1, other, disk, spare, removable;
  } ids{};
  build([&](KestSystem_C* system) {
    KestController_C* c = system->NewController();
    KestChannel_C* ch = c->NewChannel(KEST_CHANNEL_SCSI);
    KestDevice_C* d[3];
    for (KestDevice_C*& disk : d) disk = pagestest::AddDisk(ch);
    d[0]->SetDiskset("a^<b>\"'&");
    d[1]->SetDiskset("a^<b>\"'&");
    d[2]->SetDiskset("a^<b>\"'&");
    KestDevice_C* r5 = pagestest::AddArray(c, KEST_RAID5, 128, {d[0], d[1], d[2]});
    KestDevice_C* spare = pagestest::AddDisk(ch);
    spare->AssignSpare(r5);
    KestChannel_C* ch2 = c->NewChannel(KEST_CHANNEL_SCSI);
    KestDevice_C* r1 = pagestest::AddArray(c, KEST_RAID1, 0, {pagestest::AddDisk(ch2), pagestest::AddDisk(ch2)});
    KestDevice_C* other = pagestest::AddArray(c, KEST_LOGICAL_T(128), 3, {pagestest::AddDisk(ch2)});
    KestDevice_C* removable = pagestest::AddDisk(ch2);
    removable->SetMediaKind(KEST_MEDIA_T(1));
    ids = {r5->ObjectId(), r1->ObjectId(), other->ObjectId(), d[0]->ObjectId(), spare->ObjectId(),
           removable->ObjectId()};
  });
  const std::string key = loggedIn();
  const std::string a = get("frame=main2", key).body;
  auto field = [&](uint32_t id, int n) {
    std::stringstream data(dataOf(a, "i" + std::to_string(id)));
    std::string word;
    for (int i = 0; i <= n && std::getline(data, word, '^'); ++i) {
    }
    return word;
  };
  EXPECT_EQ(field(ids.r5, 2), "r5");
  EXPECT_EQ(field(ids.r5, 8), "7");
  EXPECT_EQ(field(ids.r5, 12), "a%5E%3Cb%3E%22%27%26");
  EXPECT_EQ(field(ids.r1, 2), "r1");
  EXPECT_EQ(field(ids.r1, 8), "20");
  EXPECT_EQ(field(ids.r1, 12), "nodx");
  EXPECT_EQ(field(ids.other, 2), "unknown");
  EXPECT_EQ(field(ids.other, 8), "1");
  EXPECT_EQ(field(ids.disk, 2), "none");
  EXPECT_EQ(field(ids.disk, 12), "a%5E%3Cb%3E%22%27%26");
  EXPECT_EQ(field(ids.disk, 14), "1");  // one used segment
  EXPECT_EQ(field(ids.removable, 4), "0");
  EXPECT_EQ(field(ids.removable, 9), "32768");
  EXPECT_EQ(field(ids.spare, 3), "1");
  // The spare's second block names the array it is assigned to.
  const size_t spareAt = a.find("id='i" + std::to_string(ids.spare) + "'");
  const size_t relations = a.find("</div>\r\n", a.find("<div>", spareAt));
  const std::string blocks = a.substr(relations, a.find("    </div>", relations) - relations);
  EXPECT_NE(blocks.find("<div>0^i" + std::to_string(ids.r5) + "</div>"), std::string::npos) << blocks;
  // No diskset name appears as it is.
  EXPECT_EQ(a.find("a^<b>"), std::string::npos);
}

// A read-only system hides the array buttons and the spare button; the
// view buttons stay.
TEST_F(MainViewTest, AGuestSeesNoButtonThatChangesTheConfiguration) {
  build([](KestSystem_C* system) { pagestest::AddSmallArrays(system->NewController(), 1); });
  for (const char* user : {"admin", "guest"}) {
    SCOPED_TRACE(user);
    const std::string a = get("frame=main2", loggedIn(user)).body;
    const bool readOnly = std::strcmp(user, "guest") == 0;
    // The class of the button's outer division, at the start of its line.
    auto buttonClass = [&](const char* icon) {
      const size_t at = a.find(icon);
      EXPECT_NE(at, std::string::npos) << icon;
      const size_t tag = a.find('<', a.rfind("\r\n", at));
      return a.substr(tag, a.find('>', tag) - tag + 1);
    };
    for (const char* icon : {"small-create.gif", "small-expand.gif", "small-delete.gif", "small-spare.gif"}) {
      EXPECT_EQ(buttonClass(icon), readOnly ? "<div class=\"absOffS\">" : "<div class=\"absS\">") << icon;
    }
    for (const char* icon : {"small-text.gif", "small-full-capacity.gif", "small-relative-capacity.gif"}) {
      EXPECT_EQ(buttonClass(icon), "<div class=\"absS\">") << icon;
    }
  }
}

}  // namespace
