// The widgets byte for byte: image elements, icons and their backgrounds,
// tooltips and buttons, written into a stream carrying page properties.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buttons.h"
#include "container-alloc.h"
#include "exceptions.h"
#include "icons.h"
#include "images.h"
#include "language.h"
#include "language_db.h"
#include "page_request.h"
#include "ui-strings.h"

namespace {

using pagestest::PageStream;

// The put offset gives the length, so the buffer needs no terminating zero, and a stray zero byte
// in the output would show up as a difference.
std::string Written(const VStream_C& s) { return std::string(s.Buffer_P(), s.PutOffset()); }

// The output is a callback rather than a finished string because Check creates the stream it goes
// into, one per case.
struct Case {
  const char* what;
  std::function<void(VStream_C&)> write;
  std::string expected;
};

// Each case gets a PageStream of its own, so nothing one widget leaves behind can change the next.
// Besides the bytes, the tooltip style has to be 0 afterwards: a widget that switches it must
// switch it back. The icon height belongs to the page, so cases for another height need a call of
// their own.
void Check(const std::vector<Case>& cases, uint32_t iconHeight = 20) {
  for (const Case& c : cases) {
    PageStream page(iconHeight);
    c.write(page.s());
    EXPECT_EQ(page.written(), c.expected) << c.what;
    EXPECT_EQ(page.properties().ToolTipStyle(), 0u) << c.what;
  }
}

// The string database is global to the process. It is emptied before the two strings go in, so
// leftovers of another test cannot answer a lookup, and emptied again afterwards so that these two
// do not leak out.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    LanguageDB_C::UnloadGlobalDatabase();
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 7, "Seven");
    // The tag is there on purpose: the button tests expect resource text to arrive unescaped,
    // while text passed in as a string is expected escaped.
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 8, "Tip <b>");
  }
  void TearDown() override { LanguageDB_C::UnloadGlobalDatabase(); }
};

const std::string kBubble = "<img border='0px' width='11px' height='10px' src='kest/images/tooltip-bubble.gif' class='tipBubbleS'/>";
const std::string kGrayBubble =
    "<img border='0px' width='11px' height='10px' src='kest/images/tooltip-bubble-gray.gif' class='tipBubbleS'/>";
const std::string kWarning = "<img border='0px' width='11px' height='10px' src='kest/images/small-warning.gif'/>";

// A size of 0 means unknown and drops its attribute, as in the last row, where 5 and 0 give a
// width alone. The struct holds references; the temporary image in that row lives as long as the
// array because brace initialization of an aggregate extends its lifetime.
TEST_F(Widgets, ImageElementsCarryOnlyTheSizesTheyHave) {
  struct ImageCase {
    const char* what;
    const KestImage_C& image;
    const char* expected;
  } cases[] = {
      {"no size", imgEmpty1, "<img border='0px' src='images/empty1.gif'/>"},
      {"width only", imgDevTabLeft, "<img border='0px' width='19px' src='images/tab-dev-bkgd-left.gif'/>"},
      {"height only", imgDevBkgd2, "<img border='0px' height='2px' src='images/dev-bkgd2.gif'/>"},
      {"both", imgLoginBkgd, "<img border='0px' width='780px' height='285px' src='images/login-bkgd.png'/>"},
      {"no file", KestImage_C(nullptr, 5, 0), "<img border='0px' width='5px'/>"},
  };
  for (const ImageCase& c : cases) {
    // Without page properties, and in a numeric mode that must not matter.
    VStream_C s(0);
    // If the hexadecimal mode reached the sizes, a width of 19 would come out as 13 and 780 as
    // 30c.
    s << VStream_NS::base16 << c.image;
    EXPECT_EQ(Written(s), c.expected) << c.what;
  }
}

TEST_F(Widgets, ImageSourceStartsWithThePageNameOnlyWhenThereIsOne) {
  // Properties that carry no page at all: the source must then stay relative, without a prefix.
  BasicStreamProperties_C languageOnly;
  VStream_C plain(0);
  plain.SetStreamProperties(&languageOnly);
  plain << imgEmpty1;
  EXPECT_EQ(Written(plain), "<img border='0px' src='images/empty1.gif'/>");

  PageStream unnamed(20, "/a b");  // a page name that is not URL-safe is left empty
  unnamed.s() << imgEmpty1;
  EXPECT_EQ(unnamed.written(), "<img border='0px' src='images/empty1.gif'/>");

  // Only the last part of the path becomes the prefix, so /app/kest gives kest/. The class
  // streamed after the image still has to land inside its tag, ahead of the closing slash.
  PageStream named(20, "/app/kest");
  named.s() << imgLoginBkgd << absClass;
  EXPECT_EQ(named.written(),
            "<img border='0px' width='780px' height='285px' src='kest/images/login-bkgd.png' class=\"absS\"/>");
}

TEST_F(Widgets, TooltipsAndIcons) {
  Check({
      {"tooltip with resource 0 and no text", [](VStream_C& s) { s << KestToolTip_C(nullptr, 0); },
       "<div class='tipS' style='left: 0px;'><nobr></nobr>" + kBubble + "</div>"},
      {"resource text before the text; text escaped",
       [](VStream_C& s) { KestToolTip_C("a<b&\"", -5).ToStream(s, ResourceID_C(7)); },
       "<div class='tipS' style='left: -5px;'><nobr>Sevena&lt;b&amp;&quot;</nobr>" + kBubble + "</div>"},
      {"markup the page writer escaped goes in as it is",
       [](VStream_C& s) { s << KestToolTip_C("1 GB&nbsp;<b>&lt;x&gt;</b>", 3, KestToolTip_C::kMarkup); },
       "<div class='tipS' style='left: 3px;'><nobr>1 GB&nbsp;<b>&lt;x&gt;</b></nobr>" + kBubble + "</div>"},
      {"icon at the default size", [](VStream_C& s) { s << iconDrive; },
       "<img border='0px' src='kest/images/icon-drive.gif' width='28px' height='20px'/>"},
  });
  // One pixel above the default of 20 is enough to switch from the icon- files to the icon2-
  // files. The height attribute follows the page, while the width stays at 28.
  Check({{"icon above the default height", [](VStream_C& s) { s << iconDrive; },
          "<img border='0px' src='kest/images/icon2-drive.gif' width='28px' height='21px'/>"}},
        21);
}

TEST_F(Widgets, IconBackgroundWidths) {
  // Builds the expected bytes from the numbers. The string h also closes the attribute and the
  // tag, so it ends each of the three images that src begins. The middle width is passed in rather
  // than computed, which keeps the expectation independent of the arithmetic under test.
  auto bkgd = [](const char* prefix, uint32_t height, uint32_t width, uint32_t middle) {
    const std::string h = std::to_string(height) + "px'/>";
    const std::string src = "<img border='0px' src='kest/images/" + std::string(prefix) + "sel-bkgd";
    return "<div class='absOffS' style='height: " + std::to_string(height) + "px; width: " + std::to_string(width) +
           "px'><nobr>" + src + "-left.gif' width='2px' height='" + h + src + "-mid.gif' width='" +
           std::to_string(middle) + "px' height='" + h + src + "-right.gif' width='2px' height='" + h +
           "</nobr></div>";
  };
  // The two ends take 2 pixels each, so 50 leaves 50 - 4 = 46 for the middle. At 3 the outer div
  // keeps its width of 3, though the ends alone are wider.
  Check({
      {"50 pixels", [](VStream_C& s) { s << KestIconBkgd_MC(&iconSelBkgd, 50); }, bkgd("icon-", 20, 50, 46)},
      {"no middle at 4", [](VStream_C& s) { s << KestIconBkgd_MC(&iconSelBkgd, 4); }, bkgd("icon-", 20, 4, 0)},
      // Narrower than its ends: the middle is empty, never a wrapped count.
      {"no middle below 4", [](VStream_C& s) { s << KestIconBkgd_MC(&iconSelBkgd, 3); }, bkgd("icon-", 20, 3, 0)},
  });
  Check({{"large icons", [](VStream_C& s) { s << KestIconBkgd_MC(&iconSelBkgd, 60); }, bkgd("icon2-", 24, 60, 56)}},
        24);
}

// The parts of a button of btnStdRound at button-font height 14.
std::string layer(const char* button, const char* state, const char* height, bool pressed, bool onLayer) {
  // The off layer has no visibility style and ignores the pressed argument; the on layer is always
  // written and only its visibility differs. The value is inherit rather than visible, so a
  // pressed button inside a hidden parent stays hidden too.
  std::string out = onLayer ? std::string("<div class=\"btnOnS\" style=\"visibility: ") +
                                  (pressed ? "inherit" : "hidden") + ";\">"
                            : std::string("<div>");
  out += "<nobr>";
  const char* parts[] = {"left", "mid", "right"};
  for (const char* part : parts) {
    out += "<img border='0px'";
    // Only the ends have a fixed width. Their 9 pixels are also where the caption starts when no
    // icon pushes it along.
    if (std::string(part) != "mid") out += " width='9px'";
    out += std::string(" src='kest/images/") + button + "-" + state + "-" + part + ".gif' height=\"" + height +
           "px\"/>";
  }
  return out + "</nobr></div>";
}

// A button without an icon still writes an image in the icon's place, with zero width, so the
// sequence of parts stays the same.
const std::string kNoIcon = "<img border='0px' src='kest/images/empty1.gif' class=\"absS\" style=\"width: 0px\"/>";
const std::string kRoundTop =
    "<img border='0px' src='kest/images/empty1.gif' class=\"btnTopS\" width=\"1px\" height=\"17px\""
    " onClick=\"return this.myOwner.eClick(event)\" onMouseOver=\"return this.myOwner.eMouseOver();\""
    " onMouseOut=\"return this.myOwner.eMouseOut();\"/>";

// The caller supplies the opening tag, since id and class vary, and this function closes it. The
// order is fixed: off layer, on layer, icon, caption, top image with the mouse handlers, tooltip.
std::string round(const std::string& open, bool pressed, const std::string& icon, const std::string& caption,
                  const std::string& top, const std::string& tip) {
  return open + layer("btn-std-round", "off", "17", false, false) +
         layer("btn-std-round", "on", "17", pressed, true) + icon + caption + top + tip + "</div>";
}

TEST_F(Widgets, ButtonsWithParameters) {
  const std::string seven = "<div class=\"btnTextS\" style='left: 9px; top: 1px; color: #44548a;'><nobr>Seven</nobr></div>";
  const std::string tip = "<div class='tipS' style='left: 0px;'><nobr>Tip <b></nobr>" + kBubble + "</div>";
  Check({
      {"caption and tooltip resources",
       [](VStream_C& s) {
         KestButtonParams_C p;
         p.Reset(ResourceID_C(7), ResourceID_C(8));
         p.id = "b1";
         s << btnStdRound(&p);
       },
       round("<div id=\"b1\" class=\"absS\">", false, kNoIcon, seven, kRoundTop, tip)},
      {"pressed, own class and scripts, no caption, no tooltip",
       [](VStream_C& s) {
         // Without a Reset there is neither caption nor tooltip. The caption div is written all
         // the same, empty and with another class, and setting onClick replaces that one handler
         // while the two mouse handlers keep their defaults.
         KestButtonParams_C p;
         p.cls = "x";
         p.pressed = 1;
         p.onClick = "go()";
         s << btnStdRound(&p);
       },
       round("<div class=\"x\">", true, kNoIcon, "<div class=\"absS\"><nobr></nobr></div>",
             "<img border='0px' src='kest/images/empty1.gif' class=\"btnTopS\" width=\"1px\" height=\"17px\""
             " onClick=\"go()\" onMouseOver=\"return this.myOwner.eMouseOver();\""
             " onMouseOut=\"return this.myOwner.eMouseOut();\"/>",
             "")},
      {"icon after the left end; caption text escaped",
       [](VStream_C& s) {
         KestButtonParams_C p;
         // Resource 0 stands for no caption resource, which leaves the caption to captionText
         // below.
         p.Reset(ResourceID_C(0), "t<i>");
         p.captionText = "<x>&\"'";
         // The icon sits behind the 9 pixel left end and is 12 wide, so the caption moves to 9 +
         // 12 = 21.
         p.icon = &imgSmallSpare;
         s << btnStdRound(&p);
       },
       round("<div class=\"absS\">", false,
             "<img border='0px' width='12px' height='12px' src='kest/images/small-spare.gif'"
             " style='position: absolute; left: 9px; top: 2px;'/>",
             "<div class=\"btnTextS\" style='left: 21px; top: 1px; color: #44548a;'>"
             "<nobr>&lt;x&gt;&amp;&quot;&#39;</nobr></div>",
             kRoundTop, "<div class='tipS' style='left: 0px;'><nobr>t&lt;i&gt;</nobr>" + kBubble + "</div>")},
      {"icon at the edge leaves the caption in place",
       [](VStream_C& s) {
         KestButtonParams_C p;
         // The cast picks the overload that takes text. A null text here means no tooltip element
         // at all, unlike a KestToolTip_C built from null, which writes an empty one.
         p.Reset(ResourceID_C(7), static_cast<const char*>(nullptr));
         p.icon = &imgSmallSpare;
         // The icon goes to 0 instead of 9, and the caption stays at 9 rather than moving to 21.
         p.iconAtEdge = 1;
         s << btnStdRound(&p);
       },
       round("<div class=\"absS\">", false,
             "<img border='0px' width='12px' height='12px' src='kest/images/small-spare.gif'"
             " style='position: absolute; left: 0px; top: 2px;'/>",
             seven, kRoundTop, "")},
      // Gray only inside the button that asks for it: the tooltip after it
      // is the plain one again.
      {"gray tooltip inside a button only",
       [](VStream_C& s) {
         KestButtonParams_C p;
         p.Reset(ResourceID_C(7), ResourceID_C(8));
         p.toolTipStyle = KestStreamProperties_C::kGrayToolTip;
         s << btnStdRound(&p) << KestToolTip_C("after", 0);
       },
       round("<div class=\"absS\">", false, kNoIcon, seven, kRoundTop,
             "<div class='tipGrayS' style='left: 0px;'><nobr><span style='padding-left: 4px;'>" + kWarning +
                 "</span>Tip <b></nobr>" + kGrayBubble + "</div>") +
           "<div class='tipS' style='left: 0px;'><nobr>after</nobr>" + kBubble + "</div>"},
  });
}

TEST_F(Widgets, ButtonWithACaptionResourceAloneAndTheImageButton) {
  // The header style differs from the round one in its numbers, 18 pixels high with the caption at
  // top 2, and its top image has a click handler only. The image button takes its files from a
  // folder named after the page's language.
  Check({
      {"header style with a caption resource", [](VStream_C& s) { s << btnStdHeader(ResourceID_C(7)); },
       "<div class=\"absS\"><div><nobr>"
       "<img border='0px' width='9px' src='kest/images/btn-hdr-std-off-left.gif' height=\"18px\"/>"
       "<img border='0px' src='kest/images/btn-hdr-std-off-mid.gif' height=\"18px\"/>"
       "<img border='0px' width='9px' src='kest/images/btn-hdr-std-off-right.gif' height=\"18px\"/></nobr></div>"
       "<div class=\"btnOnS\" style=\"visibility: hidden;\"><nobr>"
       "<img border='0px' width='9px' src='kest/images/btn-hdr-std-on-left.gif' height=\"18px\"/>"
       "<img border='0px' src='kest/images/btn-hdr-std-on-mid.gif' height=\"18px\"/>"
       "<img border='0px' width='9px' src='kest/images/btn-hdr-std-on-right.gif' height=\"18px\"/></nobr></div>" +
           kNoIcon +
           "<div class=\"btnTextS\" style='left: 9px; top: 2px; color: #ffffff;'><nobr>Seven</nobr></div>"
           "<img border='0px' src='kest/images/empty1.gif' class=\"btnTopS\" width=\"1px\" height=\"18px\""
           " onClick=\"return HdrBtnClick(this.myOwner, event)\"/></div>"},
      {"image button per language with a text tooltip",
       [](VStream_C& s) { btnWizAdvanced.ToStream(s, "<more>"); },
       "<div class=\"absClickS\" onClick=\"return this.myObj.eAdvBtnClick(event);\""
       " onMouseOver=\"return this.myOwner.eMouseOver(event);\" onMouseOut=\"return this.myOwner.eMouseOut(event);\">"
       "<img src='kest/images/en-US/btn-advanced-off.gif'/><img class='absOffS' src='kest/images/en-US/btn-advanced-on.gif'/>"
       "<img class='absS' src='kest/images/en-US/btn-advanced-top.gif'/>"
       "<div class='tipS' style='left: 0px;'><nobr>&lt;more&gt;</nobr>" + kBubble + "</div></div>"},
  });
}

// A failure while the tooltip of a button is written (here the stream
// cannot grow) leaves the page's tooltip style as it was.
TEST_F(Widgets, TooltipStyleComesBackWhenAButtonFails) {
  KestButtonParams_C p;
  p.Reset(ResourceID_C(7), ResourceID_C(8));
  p.toolTipStyle = KestStreamProperties_C::kGrayToolTip;
  // A first run with room to grow finds the offset at which the tooltip starts. The loop below
  // relies on its own page writing the same bytes up to there.
  PageStream whole;
  whole.s() << btnStdRound(&p);
  const size_t tipAt = whole.written().find("<div class='tipGrayS'");
  // Has to stop the test here: with npos the sizes computed below would be meaningless.
  ASSERT_NE(tipAt, std::string::npos);
  int thrown = 0;
  // Starting capacities from 8 bytes before the tooltip to just under 120 past its start, in steps
  // of 4, make the stream run full at 32 different points around the change of style.
  for (size_t size = tipAt - 8; size < tipAt + 120; size += 4) {
    pagestest::PageRequest request("/kest");
    KestStreamProperties_C properties;
    properties.Init(request.get(), nullptr);
    // Braces are needed: with parentheses this line would declare a function taking a parameter
    // called size.
    VStream_C s{uint32_t(size)};
    s.SetStreamProperties(&properties);
    // Armed last, so that setting up the request, the properties and the stream does not use up
    // the one failure.
    KestFailNextAllocations(1);
    try {
      s << btnStdRound(&p);
    } catch (const MemAllocException_C&) {
      ++thrown;
    }
    // Disarmed whether or not the button threw; a failure still pending would otherwise hit the
    // next allocation, in the check below or in the next round.
    KestFailNextAllocations(0);
    EXPECT_EQ(properties.ToolTipStyle(), 0u) << "stream of " << size << " bytes";
  }
  // Guards against an empty success: if no round had thrown, the style checks would have proved
  // nothing about failures.
  EXPECT_GT(thrown, 0);
}

TEST(WidgetTables, EveryNamedConstantOnceInItsTable) {
  EXPECT_EQ(std::string(strTitle.Str_P()), "Velmora Kelvara Quillon");
  // Pins the first and last entry of each table, so a constant added at either end, or a count
  // that no longer matches, shows up here.
  EXPECT_EQ(kestUiStringTable[0], &strTitle);
  EXPECT_EQ(kestUiStringTable[kKestUiStringCount - 1], &strNewTask);
  EXPECT_EQ(kestImageTable[0], &imgHeaderBkgd);
  EXPECT_EQ(kestImageTable[kKestImageCount - 1], &imgIconArrayV);
  // Names that share a file are still distinct constants.
  EXPECT_NE(&imgIconCDROM, &imgIconScanner);
  // Compares the text of the names, where the line above compares the addresses of the objects.
  EXPECT_STREQ(imgIconCDROM.FileName_P(), imgIconScanner.FileName_P());
  VStream_C s(0);
  // The empty string and the one built from null must both write nothing, which leaves the third
  // alone in the stream.
  s << strEmpty << KestString_C(nullptr) << strRaid5;
  EXPECT_EQ(Written(s), "RAID-5");
}

}  // namespace
