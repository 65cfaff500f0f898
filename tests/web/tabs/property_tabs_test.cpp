// The system, controller and alarm tabs over hand-built models, with texts
// that show their numbers: the controller's rows by its values, both alarm
// states, when the alarm tab can be chosen, and the model's texts written
// as text.
#include <gtest/gtest.h>

#include <string>

#include "object_page.h"
#include "tab-classes.h"

namespace {

using pagestest::ObjectPageTest;

class PropertyTabTest : public ObjectPageTest {
 protected:
  std::string content(KestTab_C& tab, KestManagedObject_C* object) { return TabContent(tab, object); }
  static std::string row(unsigned label, const std::string& value) {
    return "\r\n        <tr><td class=\"detSelTitleS\"><nobr><" + std::to_string(label) +
           ">:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr>" + value + "</nobr></td></tr>";
  }
  static std::string table(const std::string& rows) {
    return "\r\n    <table border=\"0px\" cellspacing=\"0px\" cellpadding=\"0px\">" + rows + "\r\n    </table>";
  }
};

TEST_F(PropertyTabTest, TheSystemTabShowsTheNameAsText) {
  system->SetName("<script>\"'&");
  TabSysInfo_C tab;
  EXPECT_EQ(content(tab, nullptr),
            table("\r\n        <tr><td class=\"detStdTitleS\"><nobr><247>:&nbsp;</nobr></td><td class=\"detStdTextS\">"
                  "&lt;script&gt;&quot;&#39;&amp;</td></tr>"));
}

// The controller's rows: the unknown identifier and location, the sizes
// only for a controller other than Ventrail, the reported count or else
// the channels.
TEST_F(PropertyTabTest, TheControllerRowsFollowItsValues) {
  struct Case {
    const char* identifier;
    uint32_t location;
    bool ventrail;
    uint32_t reported;
    std::string rows;
  } cases[] = {
      {"ffffffff", 255, false, 0,
       row(326, "<381>") + row(327, "<667>, <669>") + row(328, "512 B") + row(329, "64.0 MB") + row(330, "2")},
      {"0000abcd", 0, false, 0,
       row(326, "0000abcd") + row(327, "<667>, <668>0") + row(328, "512 B") + row(329, "64.0 MB") + row(330, "2")},
      {"", 7, true, 0, row(326, "") + row(327, "<667>, <668>7") + row(330, "2")},
      {"ffffffff0", 3, true, 16, row(326, "ffffffff0") + row(327, "<667>, <668>3") + row(746, "16")},
  };
  TabCtlrInfo_C tab;
  controller->SetText(KestController_C::kModelText, "<script>\"'&");
  controller->SetSecondSize(512);
  controller->SetMemorySize(64ull << 20);
  channel(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    controller->SetText(KestController_C::kIdentifierText, c.identifier);
    controller->SetLocation(c.location);
    controller->SetReportedCount(c.reported);
    if (c.ventrail) {
      controller->SetVentrail();
    } else {
      controller->SetContainer();
    }
    EXPECT_EQ(content(tab, controller), table(row(325, "&lt;script&gt;&quot;&#39;&amp;") + c.rows));
  }
}

// The alarm tab in both states: the button that changes the state, the
// state's text, silence and test, and the hidden texts, of which the first
// group follows the state.
TEST_F(PropertyTabTest, TheAlarmTabShowsTheOtherStatesButton) {
  TabCtlrAlarm_C tab;
  struct Case {
    bool enabled;
    const char* button;  // id
    const char* caption;
    const char* state;
    const char* texts;
  } cases[] = {
      {false, "alarmEnaBtn", "<331>",
       "&nbsp;(<img border='0px' width='11px' height='10px' src='kest/images/small-warning.gif'/>&nbsp;<333>)",
       "<396></div>\r\n            <div class=\"absOffS\"><396></div>\r\n            <div class=\"absOffS\"><397>"},
      {true, "alarmDisBtn", "<334>", "&nbsp;(<336>)",
       "<399></div>\r\n            <div class=\"absOffS\"><399></div>\r\n            <div class=\"absOffS\"><400>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    if (c.enabled) {
      controller->SetAlarmEnabled();
    } else {
      controller->ClrAlarmEnabled();
    }
    const std::string out = content(tab, controller);
    EXPECT_EQ(out.rfind("\r\n    <div class=\"relS\" style=\"margin-top: 8px; margin-bottom: 8px;\">\r\n        "
                        "<table class=\"relS\" border=\"0px\" cellspacing=\"0px\" cellpadding=\"0px\">\r\n            "
                        "<tr><td class=\"relS\" valign=\"middle\"><div id=\"" +
                            std::string(c.button) + "\" class=\"relS\">",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find(std::string("<nobr>") + c.caption + "</nobr>"), std::string::npos);
    EXPECT_NE(out.find(std::string("</td><td class=\"relS\" valign=\"middle\"><div class=\"detSelTextS\">") + c.state +
                       "</div></td></tr>\r\n        </table>\r\n    </div>"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\r\n    <div class=\"relS\" style=\"margin-bottom: 8px;\">\r\n        <div id=\"alarmSilBtn\" "
                       "class=\"relS\">"),
              std::string::npos);
    EXPECT_NE(out.find("id=\"alarmTstBtn\" class=\"relS\">"), std::string::npos);
    EXPECT_NE(out.find(c.texts), std::string::npos) << out;
    EXPECT_NE(out.find("<402></div>"), std::string::npos);
    EXPECT_NE(out.find("<407></div>\r\n        </div>\r\n    </div>"), std::string::npos) << out;
    // No click script of its own: the alarm script gives the buttons their
    // actions.
    EXPECT_EQ(out.find("alarmEnable"), std::string::npos);
  }
}

// The alarm tab can be chosen only for a controller with an alarm, and not
// on a system held for reading only.
TEST_F(PropertyTabTest, TheAlarmTabNeedsAnAlarmAndFullAccess) {
  TabCtlrAlarm_C tab;
  struct Case {
    bool alarm;
    KEST_ACCESS_MODE access;
    bool enabled;
  } cases[] = {
      {true, KEST_ACCESS_FULL, true},
      {true, KEST_ACCESS_GUEST, false},
      {false, KEST_ACCESS_FULL, false},
      {false, KEST_ACCESS_GUEST, false},
  };
  for (const Case& c : cases) {
    if (c.alarm) {
      controller->SetHasAlarm();
    } else {
      controller->ClrHasAlarm();
    }
    system->SetAccessMode(c.access);
    tab.SetFlags(0x8);
    tab.CheckEnable(page_, controller);
    EXPECT_EQ(tab.IsEnabled(), c.enabled);
    EXPECT_EQ(tab.Flags() & ~1u, 0x8u);
  }
  system->SetAccessMode(KEST_ACCESS_FULL);
  tab.CheckEnable(page_, system);
  EXPECT_TRUE(tab.IsDisabled());
}

}  // namespace
