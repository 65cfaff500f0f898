// The tab model and the tab strip over fixture tabs: numbering across
// sessions, the page state a post can set, the active tab, and the detail
// window written byte for byte (both kinds, a Gecko browser, a set whose
// tabs are all disabled, the heights from the page's font, the edit
// buttons of the two editable sets).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "detail-mgr.h"
#include "object_page.h"
#include "tabs.h"

namespace {

using pagestest::ObjectPageTest;

// A tab that writes one line and is enabled as it is told.
class FixtureTab_C : public KestTab_C {
 public:
  FixtureTab_C(unsigned caption, const char* init, bool enabled, const char* text)
      : KestTab_C(ResourceID_C(caption), init), enabled_(enabled), text_(text) {}
  void RtnContent(VStream_C& s, KestFullContent_C&, KestManagedObject_C* object, unsigned long& indent,
                  unsigned long& step) override {
    KestTabLine(s, indent) << "<p>" << text_ << (object != nullptr ? " of an object" : "") << "</p>";
    seenStep = step;
  }
  void CheckEnable(KestFullContent_C&, KestManagedObject_C*) override {
    if (enabled_) {
      SetEnabled();
    } else {
      SetDisabled();
    }
  }
  bool enabled_;
  const char* text_;
  unsigned long seenStep = 0;
};

class TabStripTest : public ObjectPageTest {
 protected:
  std::string write(KestTabSet_C& set, KestManagedObject_C* object, KEST_DETAIL_WINDOW_T kind) {
    return Out([&](VStream_C& s) { set.ToStream(s, page_, object, kind); });
  }
  KestDetailMgr_C manager_;
};

// Two enabled tabs in a window of an object: the script with both init
// functions, the strip with a button each, both contents, the forms; the
// same for a Gecko browser differs only by an inner div around each
// content. TABS_WRITE_GOLDEN=1 writes the golden file anew.
TEST_F(TabStripTest, TwoTabsWriteTheWholeWindow) {
  KestTabSet_C set(manager_, KEST_TABS_EVENTS, 2);
  auto* first = new FixtureTab_C(233, "InitEvView", true, "first");
  auto* second = new FixtureTab_C(234, "InitEvNot", true, "second");
  set.Append(first);
  set.Append(second);
  std::string out = write(set, controller, KEST_WINDOW_SEL);
  EXPECT_EQ(page_.Indent(), 0u);
  EXPECT_EQ(first->seenStep, 4u);
  const std::string path = std::string(TABS_GOLDEN_DIR) + "/two-tabs-selected.html";
  auto placeholders = [&](std::string text, bool toNames) {
    const std::pair<std::string, std::string> names[] = {
        {"kestTabNum='" + std::to_string(first->TabNum()) + "'", "kestTabNum='@FIRST@'"},
        {"kestTabNum='" + std::to_string(second->TabNum()) + "'", "kestTabNum='@SECOND@'"},
        {"name='activeTab' value='" + std::to_string(first->TabNum()) + "'", "name='activeTab' value='@FIRST@'"},
        {"value='" + std::to_string(controller->ObjectId()) + "'>", "value='@OBJECT@'>"},
    };
    for (const auto& n : names) {
      const std::string& from = toNames ? n.first : n.second;
      const std::string& to = toNames ? n.second : n.first;
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  if (std::getenv("TABS_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << placeholders(out, true);
  std::ifstream golden(path, std::ios::binary);
  std::stringstream text;
  text << golden.rdbuf();
  EXPECT_EQ(out, placeholders(text.str(), false));
  // The Gecko window: the inner divs, nothing else.
  Open("en-US", pagestest::kGeckoAgent);
  std::string gecko = write(set, controller, KEST_WINDOW_SEL);
  const std::string inner = "\r\n                    <div>";
  const std::string innerEnd = "\r\n                    </div>";
  int inners = 0;
  for (const std::string& cut : {inner, innerEnd}) {
    for (size_t at = gecko.find(cut); at != std::string::npos; at = gecko.find(cut)) {
      gecko.erase(at, cut.size());
      ++inners;
    }
  }
  EXPECT_EQ(inners, 4);
  EXPECT_EQ(gecko, out);
}

// A window of the header buttons' kind differs by its images, its strip's
// class, its close image and its tab buttons, and names no object.
TEST_F(TabStripTest, TheStandardKindHasItsOwnLook) {
  KestTabSet_C set(manager_, KEST_TABS_SYSTEM, 1);
  set.Append(new FixtureTab_C(246, defJSInit_P, true, "system"));
  const std::string out = write(set, nullptr, KEST_WINDOW_STD);
  for (const char* part : {"det-std-border1.gif", "det-std-border8.gif", "det-std-tab-bottom.gif",
                           "<div class='stdTabBkgdS' style='height: 29px;'>", "btn-std-close.gif",
                           "tab-det-std-off-left.gif", "color: #5c73c9;", "gCInitA[0]=StdCInit;",
                           "name='kestId' value='0'>\r\n            </form>", "name='prevId' value='0'>"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  for (const char* part : {"det-sel-", "btn-sel-close", "tab-det-sel", "selTabBkgdS"}) {
    EXPECT_EQ(out.find(part), std::string::npos) << part;
  }
}

// Every tab disabled: no init entry, no button, no content; the frame, the
// empty forms and the post-back form with the active tab and flags 0.
TEST_F(TabStripTest, ASetOfDisabledTabsWritesAnEmptyWindow) {
  KestTabSet_C set(manager_, KEST_TABS_DRIVE, 2);
  auto* first = new FixtureTab_C(265, defJSInit_P, false, "drive");
  set.Append(first);
  set.Append(new FixtureTab_C(157, "InitPhyCap", false, "capacity"));
  first->SetFlags(0xF0);
  const std::string out = write(set, controller, KEST_WINDOW_SEL);
  EXPECT_NE(out.find(" var gCInitA = new Array(0);</script>"), std::string::npos);
  for (const char* part : {"gCInitA[", "btnTopS", "kestTabNum", "<p>"}) {
    EXPECT_EQ(out.find(part), std::string::npos) << part;
  }
  EXPECT_NE(out.find("<div id='detTabDiv' style='top: 12px;'>\r\n        </div>"), std::string::npos) << out;
  EXPECT_NE(out.find("method='post'>\r\n                <input type='hidden' name='requestType' value='0'>"),
            std::string::npos);
  EXPECT_NE(out.find("name='activeTab' value='" + std::to_string(first->TabNum()) +
                     "'>\r\n    <input type='hidden' name='tabFlags' value='0'>"),
            std::string::npos)
      << out;
  EXPECT_EQ(first->Flags(), 0xF1u);
}

// The strip's height follows the page's first font; the editable sets 7
// and 12 announce their buttons' height and write Cancel and Apply with the
// texts their scripts read.
TEST_F(TabStripTest, HeightsFollowTheFontAndTheEditableSetsTheirButtons) {
  struct Case {
    uint32_t font;  // the third measure of the button font
    KEST_TAB_SET_T set;
    unsigned long strip, bottom, content, kestHeight;
  } cases[] = {
      {14, KEST_TABS_SYSTEM, 29, 27, 37, 0},  {14, KEST_TABS_LOGICAL, 29, 27, 37, 25},
      {14, KEST_TABS_TASKS, 29, 27, 37, 25},  {14, KEST_TABS_CONTROLLER, 29, 27, 37, 0},
      {20, KEST_TABS_LOGICAL, 35, 33, 43, 31}, {20, KEST_TABS_ABOUT, 35, 33, 43, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.font) + " " + std::to_string(c.set));
    KestSessionLook_C look;
    look.standardFont.values[0] = 10;
    look.buttonFont.values[0] = 8;
    look.buttonFont.values[1] = c.font;
    look.buttonFont.values[2] = c.font;
    page_.StreamProperties().Init(&request_, &look);
    KestTabSet_C set(manager_, c.set, 1);
    set.Append(new FixtureTab_C(246, defJSInit_P, true, "tab"));
    const std::string out = write(set, nullptr, KEST_WINDOW_STD);
    const std::string n = std::to_string(c.strip);
    EXPECT_NE(out.find("<div class='stdTabBkgdS' style='height: " + n + "px;'>"), std::string::npos);
    EXPECT_NE(out.find("class=\"absS\" style='top: " + std::to_string(c.bottom) + "px;'/>"), std::string::npos);
    EXPECT_NE(out.find("<div id='detTabDiv' style='top: 12px;'>"), std::string::npos);
    EXPECT_NE(out.find("<div id='detContentDiv' style='top: " + std::to_string(c.content) + "px;'>"),
              std::string::npos);
    EXPECT_NE(out.find("<div class='absOffS' kestHeight='" + std::to_string(c.kestHeight) + "'>"), std::string::npos);
    const bool editable = c.set == KEST_TABS_LOGICAL || c.set == KEST_TABS_TASKS;
    EXPECT_EQ(out.find("return CancelChanges();") != std::string::npos, editable);
    EXPECT_EQ(out.find("return ApplyChanges();") != std::string::npos, editable);
    if (editable) {
      const std::string texts = c.set == KEST_TABS_LOGICAL ? "<417></div>\r\n            <div class=\"absOffS\"><417>"
                                                           : "<488></div>\r\n            <div class=\"absOffS\"><489>";
      EXPECT_NE(out.find(texts), std::string::npos) << out;
      EXPECT_NE(out.find("class=\"detCAbtnS\""), std::string::npos);
      EXPECT_NE(out.find("<nobr><62></nobr>"), std::string::npos);
      EXPECT_NE(out.find("<nobr><414></nobr>"), std::string::npos);
    }
  }
}

// The page state a browser posts: bits 1-31 only, the enabled bit never;
// the active tab only by a number of the set's own tabs.
TEST_F(TabStripTest, APostSetsThePageStateButNeverTheEnabledBit) {
  KestTabSet_C set(manager_, KEST_TABS_DRIVE, 3);
  auto* a = new FixtureTab_C(265, defJSInit_P, true, "a");
  auto* b = new FixtureTab_C(157, defJSInit_P, true, "b");
  auto* c = new FixtureTab_C(275, defJSInit_P, false, "c");
  set.Append(a);
  set.Append(b);
  set.Append(c);
  EXPECT_EQ(set.ActiveTab_P(), a);
  // Another set's tab, 0 and a number no tab has change nothing.
  KestTabSet_C* other = manager_.GetTabSet(KEST_TABS_CONTROLLER);
  for (unsigned long n : {(unsigned long)other->Tabs()[0]->TabNum(), 0ul, 100000ul}) {
    set.SetActiveTab(n, 0x10);
    EXPECT_EQ(set.ActiveTab_P(), a);
    EXPECT_EQ(a->Flags(), 0u);
  }
  set.SetActiveTab(b->TabNum(), 0xFFFFFFFFul);
  EXPECT_EQ(set.ActiveTab_P(), b);
  EXPECT_EQ(b->Flags(), 0xFFFFFFFEu);
  EXPECT_TRUE(b->IsEnabled());
  c->CheckEnable(page_, nullptr);
  const ResourceID_C caption = c->Caption();
  const uint32_t number = c->TabNum();
  set.SetActiveTab(c->TabNum(), 0xFFFFFFFFul);
  EXPECT_EQ(c->Flags(), 0xFFFFFFFFu);
  EXPECT_TRUE(c->IsDisabled());
  EXPECT_EQ(unsigned(c->Caption()), unsigned(caption));
  EXPECT_EQ(c->TabNum(), number);
  // A disabled active tab is named, with flags 0.
  const std::string out = write(set, nullptr, KEST_WINDOW_STD);
  EXPECT_NE(out.find("name='activeTab' value='" + std::to_string(number) +
                     "'>\r\n    <input type='hidden' name='tabFlags' value='0'>"),
            std::string::npos);
  set.SetActiveTab(b->TabNum(), 6);
  EXPECT_NE(write(set, nullptr, KEST_WINDOW_STD).find("name='tabFlags' value='6'>"), std::string::npos);
}

// Every session builds its 32 tabs, numbered on from the last session's
// in the order of the sets; a number of one session names nothing in the
// next. Tabs are deleted through their base.
TEST_F(TabStripTest, EverySessionNumbersItsOwnTabs) {
  auto second = std::make_unique<KestDetailMgr_C>();
  const KEST_TAB_SET_T order[] = {KEST_TABS_CONNECT, KEST_TABS_OPTIONS, KEST_TABS_ABOUT,    KEST_TABS_EVENTS,
                                  KEST_TABS_TASKS,   KEST_TABS_SYSTEM,  KEST_TABS_CONTROLLER, KEST_TABS_CHANNEL,
                                  KEST_TABS_DEVICE,  KEST_TABS_DRIVE,   KEST_TABS_LOGICAL,  KEST_TABS_ENCLOSURE};
  const uint32_t counts[] = {2, 1, 3, 2, 2, 1, 4, 1, 1, 5, 4, 6};
  ASSERT_EQ(second->NumEntries(), 12u);
  uint32_t expected = manager_.GetTabSet(KEST_TABS_CONNECT)->Tabs()[0]->TabNum();
  uint32_t next = second->GetTabSet(KEST_TABS_CONNECT)->Tabs()[0]->TabNum();
  EXPECT_GE(next, expected + 32);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    KestTabSet_C* set = (*second)[i];
    ASSERT_EQ(set->TabSetNum(), order[i]);
    ASSERT_EQ(set->Tabs().NumEntries(), counts[i]);
    EXPECT_EQ(set->ActiveTab_P(), set->Tabs()[0]);
    for (uint32_t k = 0; k < counts[i]; ++k) EXPECT_EQ(set->Tabs()[k]->TabNum(), next++);
  }
  KestTabSet_C* drive = second->GetTabSet(KEST_TABS_DRIVE);
  second->SetActiveTab(KEST_TABS_DRIVE, manager_.GetTabSet(KEST_TABS_DRIVE)->Tabs()[1]->TabNum(), 4);
  EXPECT_EQ(drive->ActiveTab_P(), drive->Tabs()[0]);
  EXPECT_EQ(second->GetTabSet(KEST_TAB_SET_T(13)), nullptr);
  second->SetActiveTab(KEST_TAB_SET_T(13), drive->Tabs()[1]->TabNum(), 4);
  EXPECT_EQ(drive->ActiveTab_P(), drive->Tabs()[0]);
  second.reset();
}

}  // namespace
