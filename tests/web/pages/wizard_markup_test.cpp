// The wizard area as the server writes it, byte for byte where the script
// depends on it: the background's width by browser, the caption place by
// font, each wizard's title row, a hint box and the button row; and the
// default name of a new array against the names the actions refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object_page.h"

namespace {

using pagestest::ObjectPageTest;

// Renders the wizard area and its parts into strings and compares them with literal markup, then
// tests the array-naming rules on small systems built in memory. The tests open a page through the
// fixture's OpenFor, let page_ write into a stream that Out turns into a string, and compare whole
// pieces or count exact fragments. In the expected text a number in angle brackets stands where a
// resource's text goes: ResourceID_C(38) comes out as <38>. The naming test opens no page itself;
// it points page_ at its own manager and system, and hands back the fixture's after each case.
constexpr const char kChromiumAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
// The background test's widths derive from this: 369 + 2 = 371 and 369 + 4 = 373. Changing it
// means changing those literals too.
constexpr unsigned long kViewWidth = 369;  // the main view's W with the default geometry

class WizardMarkupTest : public ObjectPageTest {
 protected:
  // The page opened for a browser, with the main view's width set.
  void OpenFor(const char* agent) {
    Open("en-US", agent);
    // Fixing the width here keeps the expected pixel values independent of any geometry a test's
    // look or browser might bring.
    page_.Geometry().viewWidth = kViewWidth;
  }
  // The output holds all the wizards together, so a count over it adds up their matches.
  std::string Area() {
    return Out([&](VStream_C& s) { page_.RtnWizard(s); });
  }
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa". The part must not be empty, since an empty one matches at each position.
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // What a writer writes before its form starts: the container and the
  // title row.
  template <typename WRITE>
  std::string TitleRow(WRITE write) {
    const std::string out = Out(write);
    // The cut is at the line break and four-space indent before the form, so the container's
    // closing tag is not in the result and the expected texts leave it open. If no form follows,
    // find gives npos and the whole output is returned, which then fails the comparison visibly.
    return out.substr(0, out.find("\r\n    <form "));
  }
};

// The background is the view's width and 2, or 4 for a browser that
// counts the borders into a box's width.
TEST_F(WizardMarkupTest, TheBackgroundIsWiderInInternetExplorer) {
  struct Case {
    const char* agent;
    const char* background;
  } cases[] = {
      {kChromiumAgent, "<div class='wizBkgdS' style='width: 371px;'>&nbsp;</div>"},
      {pagestest::kGeckoAgent, "<div class='wizBkgdS' style='width: 371px;'>&nbsp;</div>"},
      {pagestest::kOtherAgent, "<div class='wizBkgdS' style='width: 373px;'>&nbsp;</div>"},  // MSIE 6.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    OpenFor(c.agent);
    const std::string area = Area();
    // The fragment includes the exact style, so a wrong width gives a count of 0 and a second
    // background a count of 2. The start of the area is printed on failure to show what was
    // written instead.
    EXPECT_EQ(Count(area, c.background), 1) << area.substr(0, 3000);
  }
}

// The caption sits beside the 20-pixel icons, centred on the standard
// font's third size, rounded down also above the icons.
TEST_F(WizardMarkupTest, TheCaptionPlaceFollowsTheStandardFont) {
  // The top is (20 - height) / 2 rounded towards minus infinity: 16 gives 2, 11 gives 4.5 and so
  // 4, 23 gives -1.5 and so -2. Plain integer division would turn that last one into -1, which is
  // why an odd height above 20 is among the cases.
  struct Case {
    uint32_t fontHeight;
    const char* place;
  } cases[] = {
      {16, "<div class='wizCapS' style='left: 28px; top: 2px;'><nobr></nobr></div>"},
      {22, "<div class='wizCapS' style='left: 28px; top: -1px;'><nobr></nobr></div>"},
      {23, "<div class='wizCapS' style='left: 28px; top: -2px;'><nobr></nobr></div>"},
      {20, "<div class='wizCapS' style='left: 28px; top: 0px;'><nobr></nobr></div>"},
      {11, "<div class='wizCapS' style='left: 28px; top: 4px;'><nobr></nobr></div>"},
  };
  KestSessionLook_C look;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fontHeight);
    look.standardFont.values[0] = 10;
    look.standardFont.values[1] = 16;
    // Only the third size varies. The other two stay at 10 and 16, so code reading the wrong entry
    // would give the same place in each case and fail most of them.
    look.standardFont.values[2] = c.fontHeight;
    // The page keeps to this one look object for the whole loop; it is declared outside so that it
    // outlives each page opened with it.
    look_ = &look;
    OpenFor(kChromiumAgent);
    // The create and the spare wizard have one each.
    EXPECT_EQ(Count(Area(), c.place), 2) << c.place;
  }
}

TEST_F(WizardMarkupTest, EachWizardHasItsTitleRow) {
  OpenFor(kChromiumAgent);
  // The array icon is the one image that starts with absS; the RAID level and other icons start
  // with absOffS, the class the hidden containers carry as well. The caption starts empty, and its
  // top of 2px is the place worked out above for a font height of 16.
  EXPECT_EQ(TitleRow([&](VStream_C& s) { page_.RtnWizCreate(s); }),
            "\r\n<div class=\"absOffS\">"
            "\r\n    <div class=\"absS\">"
            "\r\n        <div class='wizTitleTextS'><nobr><65>:&nbsp;</nobr></div>"
            "\r\n        <div class=\"absS\">"
            "\r\n            <div class='wizCapS' style='left: 28px; top: 2px;'><nobr></nobr></div>"
            "\r\n            <img border='0px' src='kest/images/icon-array.gif' class=\"absS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-0.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-1.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-5.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-10.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-50.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-v.gif' class=\"absOffS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-protected.gif' class=\"absOffS\"/>"
            "\r\n        </div>"
            "\r\n    </div>");
  // This title row is text alone. Without a caption element it adds nothing to the two that the
  // caption test counts.
  EXPECT_EQ(TitleRow([&](VStream_C& s) { page_.RtnWizDelete(s); }),
            "\r\n<div class=\"absOffS\">"
            "\r\n    <div class=\"absS\">"
            "\r\n        <div class='wizTitleTextS'><nobr><174>:&nbsp;</nobr></div>"
            "\r\n    </div>");
  // Unlike in the create wizard, both icons start with absS here.
  EXPECT_EQ(TitleRow([&](VStream_C& s) { page_.RtnWizSpare(s); }),
            "\r\n<div class=\"absOffS\">"
            "\r\n    <div class=\"absS\">"
            "\r\n        <div class='wizTitleTextS'><nobr><186>:&nbsp;</nobr></div>"
            "\r\n        <div class=\"absS\">"
            "\r\n            <div class='wizCapS' style='left: 28px; top: 2px;'><nobr></nobr></div>"
            "\r\n            <img border='0px' src='kest/images/icon-drive.gif' class=\"absS\"/>"
            "\r\n            <img border='0px' src='kest/images/icon-hotspare.gif' class=\"absS\"/>"
            "\r\n        </div>"
            "\r\n    </div>");
  // The modify wizard lays its title out as a table instead of positioned layers, so it has no
  // wizCapS element. The two cells after the title, with an arrow between their icons, start
  // hidden and hold a sample size; their images and captions carry ids by which they can be found.
  EXPECT_EQ(TitleRow([&](VStream_C& s) { page_.RtnWizModify(s); }),
            "\r\n<div class=\"absOffS\">"
            "\r\n    <table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
            "\r\n        <td valign=\"top\" class=\"wizStdTextS\"><b><nobr><573>:&nbsp;</nobr></b></td>"
            "\r\n        <td valign=\"top\" style=\"visibility: hidden;\"><table><tr><td><img border='0px' "
            "src='kest/images/icon-array.gif' id=\"mwImg1\"/></td><td class=\"wizStdTextS\"><nobr id=\"mwCap1\">10.0 "
            "GB</nobr></td></tr></table></td>"
            "\r\n        <td valign=\"top\" style=\"visibility: hidden;\"><table><tr><td><img border='0px' "
            "src='kest/images/empty1.gif' width=\"8px\" height=\"1px\"/><img border='0px' width='18px' height='20px' "
            "src='kest/images/blue-arrow.gif'/><img border='0px' src='kest/images/empty1.gif' width=\"4px\" "
            "height=\"1px\"/><img border='0px' src='kest/images/icon-array.gif' id=\"mwImg2\"/></td><td "
            "class=\"wizStdTextS\"><b><nobr id=\"mwCap2\" style=\"color: #00a000\">10.0 "
            "GB</nobr></b></td></tr></table></td>"
            "\r\n    </tr></table>");
}

TEST_F(WizardMarkupTest, AHintBoxAndTheButtonRow) {
  OpenFor(kChromiumAgent);
  // The first resource is the bold heading and the second the text below it. The box is compared
  // whole, closing tag included, which TitleRow would not do.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnWizHint(s, ResourceID_C(38), ResourceID_C(52)); }),
            "\r\n<div class=\"absOffS\">"
            "\r\n    <div class=\"absS\"><img border='0px' width='330px' height='300px' "
            "src='kest/images/info2-bkgd-top.gif'/></div>"
            "\r\n    <img border='0px' width='330px' height='8px' src='kest/images/info2-bkgd-bottom.gif' "
            "class=\"absS\"/>"
            "\r\n    <div class=\"wizHintTextS\"><b><38></b><br/><52></div>"
            "\r\n</div>");
  // Five hidden buttons: four round ones calling the running wizard, the
  // third with the gray tooltip the script fills, and the information-style
  // button with its arrow at the edge and its tooltip.
  const std::string offLayer =
      "<div><nobr><img border='0px' width='9px' src='kest/images/btn-std-round-off-left.gif' height=\"17px\"/><img "
      "border='0px' src='kest/images/btn-std-round-off-mid.gif' height=\"17px\"/><img border='0px' width='9px' "
      "src='kest/images/btn-std-round-off-right.gif' height=\"17px\"/></nobr></div><div class=\"btnOnS\" "
      "style=\"visibility: hidden;\"><nobr><img border='0px' width='9px' "
      "src='kest/images/btn-std-round-on-left.gif' height=\"17px\"/><img border='0px' "
      "src='kest/images/btn-std-round-on-mid.gif' height=\"17px\"/><img border='0px' width='9px' "
      "src='kest/images/btn-std-round-on-right.gif' height=\"17px\"/></nobr></div><img border='0px' "
      "src='kest/images/empty1.gif' class=\"absS\" style=\"width: 0px\"/>";
  // Builds one expected round button: the shared image layers, the caption, then the transparent
  // image that takes the mouse events. Caption, click handler and tip are what differs between the
  // four. The tip goes inside the button's container, so an empty one leaves no trace in the
  // markup.
  auto round = [&](unsigned caption, const char* click, const std::string& tip) {
    return "\r\n    <div class=\"absOffS\">" + offLayer +
           "<div class=\"btnTextS\" style='left: 9px; top: 1px; color: #44548a;'><nobr><" + std::to_string(caption) +
           "></nobr></div><img border='0px' src='kest/images/empty1.gif' class=\"btnTopS\" width=\"1px\" "
           "height=\"17px\" onClick=\"" +
           click +
           "\" onMouseOver=\"return this.myOwner.eMouseOver();\" onMouseOut=\"return "
           "this.myOwner.eMouseOut();\"/>" +
           tip + "</div>";
  };
  // No resource number appears in this tooltip: the server writes just the warning icon and the
  // bubble.
  const std::string grayTip =
      "<div class='tipGrayS' style='left: 0px;'><nobr><span style='padding-left: 4px;'><img border='0px' "
      "width='11px' height='10px' src='kest/images/small-warning.gif'/></span></nobr><img border='0px' width='11px' "
      "height='10px' src='kest/images/tooltip-bubble-gray.gif' class='tipBubbleS'/></div>";
  // Spelled out in full because its images, colour, arrow and tooltip differ from the round
  // buttons. Its click also goes to myObj itself, not to myObj.curWiz.
  const std::string advanced =
      "\r\n    <div class=\"absOffS\"><div><nobr><img border='0px' width='9px' "
      "src='kest/images/btn-info-off-left.gif' height=\"17px\"/><img border='0px' "
      "src='kest/images/btn-info-off-mid.gif' height=\"17px\"/><img border='0px' width='9px' "
      "src='kest/images/btn-info-off-right.gif' height=\"17px\"/></nobr></div><div class=\"btnOnS\" "
      "style=\"visibility: hidden;\"><nobr><img border='0px' width='9px' src='kest/images/btn-info-on-left.gif' "
      "height=\"17px\"/><img border='0px' src='kest/images/btn-info-on-mid.gif' height=\"17px\"/><img "
      "border='0px' width='9px' src='kest/images/btn-info-on-right.gif' height=\"17px\"/></nobr></div><img "
      "border='0px' width='9px' height='9px' src='kest/images/advanced-arrow.gif' style='position: absolute; "
      "left: 0px; top: 4px;'/><div class=\"btnTextS\" style='left: 9px; top: 1px; color: #8b5f01;'><nobr><172>"
      "</nobr></div><img border='0px' src='kest/images/empty1.gif' class=\"btnTopS\" width=\"1px\" "
      "height=\"17px\" onClick=\"return this.myObj.eAdvBtnClick(event)\" onMouseOver=\"return "
      "this.myOwner.eMouseOver();\" onMouseOut=\"return this.myOwner.eMouseOut();\"/><div class='tipS' "
      "style='left: 0px;'><nobr><160></nobr><img border='0px' width='11px' height='10px' "
      "src='kest/images/tooltip-bubble.gif' class='tipBubbleS'/></div></div>";
  // The order is a contract with wizard_driving.h, whose Button(n) picks the child at place n + 1:
  // Button(2) takes the third child, caption 63, which calls eNext. Moving a button here makes the
  // browser tests press another one.
  EXPECT_EQ(Out([&](VStream_C& s) { page_.RtnWizButtons(s); }),
            "\r\n<div class=\"wizBtnDivS\">" + round(61, "return this.myObj.curWiz.ePrev();", "") +
                round(62, "return this.myObj.curWiz.eCancel();", "") +
                round(63, "return this.myObj.curWiz.eNext();", grayTip) +
                round(64, "return this.myObj.curWiz.eFinish();", "") + advanced + "\r\n</div>");
}

// The default name of a new array counts the system's top-level arrays and
// skips the names they bear; the name check of the actions weighs every
// logical device but those whose creation failed.
TEST_F(WizardMarkupTest, TheDefaultNameAndTheNamesTheActionsRefuse) {
  // Entries are built in list order, and a leg joins the entry just before it, so a leg can't come
  // first.
  struct Array {
    int controller;  // 0 or 1
    const char* name;
    bool createFailed;
    bool leg;  // a member of the array before it
  };
  struct Probe {
    const char* name;
    bool unique;
  };
  // The offered name starts from the count and goes up while taken. With Array_1 and Array_2 the
  // count is 2, Array_2 is taken, so Array_3 is offered; with Array_0 and Data, Array_2 is free at
  // once and the gap at Array_1 is not filled.
  struct Case {
    const char* what;
    std::vector<Array> arrays;
    const char* offered;
    std::vector<Probe> probes;
  } cases[] = {
      {"no arrays", {}, "Array_0", {{"Array_0", true}}},
      {"Array_1 and Array_2", {{0, "Array_1", false, false}, {0, "Array_2", false, false}}, "Array_3",
       {{"Array_1", false}, {"Array_3", true}}},
      {"Array_0 and Data", {{0, "Array_0", false, false}, {0, "Data", false, false}}, "Array_2",
       {{"Data", false}, {"Array_1", true}}},
      {"Array_2 and Array_3", {{0, "Array_2", false, false}, {0, "Array_3", false, false}}, "Array_4", {}},
      {"a case difference", {{0, "array_1", false, false}, {1, "Data", false, false}}, "Array_2",
       {{"DATA", true}, {"array_1", false}, {"Array_1", true}}},
      {"a create-failed array", {{0, "Array_1", true, false}}, "Array_2", {{"Array_1", true}}},
      {"both controllers", {{0, "Array_0", false, false}, {1, "Array_1", false, false}}, "Array_2",
       {{"Array_1", false}}},
      // A leg is no top-level array, but its name is taken.
      {"a leg", {{0, "Data", false, false}, {0, "Array_1", false, true}}, "Array_1", {{"Array_1", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each case keeps one case's arrays out of the next one's count.
    KestManager_C manager;
    KestSystem_C* system = manager.NewSystem("host");
    KestController_C* controllers[2] = {system->NewController(), system->NewController()};
    KestDevice_C* last = nullptr;
    for (const Array& a : c.arrays) {
      KestController_C* owner = controllers[a.controller];
      // Each array gets a channel and a disk of its own, so no two entries compete for the same
      // space.
      KestChannel_C* channel = owner->NewChannel(KEST_CHANNEL_SCSI);
      KestDevice_C* disk = channel->NewDevice(KEST_DEVICE_DISK, 0);
      disk->SetSize(1u << 21);
      KestDevice_C* array = owner->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
      array->NewComponent(disk, 0, disk->Size(), 0);
      array->SetSize(disk->Size());
      // The previous array takes this one as a component over its full size, which is what stops
      // it being top-level. The array's own size must be set by then.
      if (a.leg) last->NewComponent(array, 0, array->Size(), 0);
      array->SetName(a.name);
      if (a.createFailed) array->SetCreateFailed();
      last = array;
    }
    // Runs once all arrays are built, named and marked, before the page looks at the system.
    system->UpdateConfig();
    page_.SetManager(&manager);
    page_.SetSystem(system);
    page_.GetUniqueArrayName(page_.Scratch());
    // The name is read from the page's scratch stream right after it is written; the conversion to
    // std::string makes this compare text, not pointers.
    EXPECT_EQ(std::string(page_.Scratch().Buffer_P()), c.offered);
    for (const Probe& p : c.probes) EXPECT_EQ(page_.IsUniqueArrayName(p.name), p.unique) << p.name;
    // The local manager is destroyed at the end of this iteration, so the page must get the
    // fixture's back first. The checks above are EXPECTs, which let a failed case still reach
    // these lines; this-> is needed because the locals hide the members.
    page_.SetManager(&this->manager);
    page_.SetSystem(this->system);
  }
}

}  // namespace
