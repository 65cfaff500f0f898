// A controller's battery and details tabs and a channel's tab over
// hand-built models: the battery's rows and its reconditioning button by
// state and access, the versions and the processor's speed and kind, the
// channel's rate in bytes or bits and its cluster row, and when each tab
// can be chosen.
#include <string>

#include "kest-model.h"
#include "tab_fixture.h"

namespace {

class ControllerTabTest : public tabstest::TabTest {
 protected:
  ControllerTabTest() { system->SetAccessMode(KEST_ACCESS_FULL); }
};

// The three rows in the cells their updates replace; the button only for a
// battery that asks for reconditioning, hidden while it runs and from a
// guest; the script's five texts after it.
TEST_F(ControllerTabTest, TheBatteryTabShowsItsStateAndTheReconditioning) {
  KestBattery_C& battery = controller->Battery();
  battery.SetFullCapacity(1000);
  battery.SetRemainingCapacity(499);
  battery.SetCurrentDraw(333);
  const std::string rows =
      line(4) + "<table style=\"margin-bottom: 8px\" cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" + line(8) +
      "<tr><td class=\"detSelTitleS\"><nobr><343>:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr id=\"batStatus\">";
  const std::string rest =
      "</nobr></td></tr>" + line(8) +
      "<tr><td class=\"detSelTitleS\"><nobr><344>:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr id=\"batCharge\">"
      "50%</nobr></td></tr>" + line(8) +
      "<tr><td class=\"detSelTitleS\"><nobr><345>:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr id=\"batTime\">"
      "1:29&nbsp;<676></nobr></td></tr>" + line(4) + "</table>";
  const std::string texts = line(4) + "<div class=\"absOffS\">" + line(8) + "<div class=\"absOffS\"><410></div>" +
                            line(8) + "<div class=\"absOffS\"><410></div>" + line(8) +
                            "<div class=\"absOffS\"><411></div>" + line(8) + "<div class=\"absOffS\"><412></div>" +
                            line(8) + "<div class=\"absOffS\"><412></div>" + line(4) + "</div>";
  struct Case {
    KEST_BATTERY_STATUS_T status;
    const char* text;
    bool recondition;
    KEST_ACCESS_MODE access;
    const char* button;  // its class, or null for none
  } cases[] = {
      {KEST_BATTERY_CHARGING, "<355>", false, KEST_ACCESS_FULL, nullptr},
      {KEST_BATTERY_CHARGING, "<355>", true, KEST_ACCESS_FULL, "relS"},
      {KEST_BATTERY_RECONDITIONING, "<677>", true, KEST_ACCESS_FULL, "relOffS"},
      {KEST_BATTERY_FAILED, "<span class=\"detRedS\"><309></span>", true, KEST_ACCESS_GUEST, "relOffS"},
  };
  TabCtlrBattery_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    battery.SetStatus(c.status);
    if (c.recondition) battery.SetRequiresRecondition(); else battery.ClrRequiresRecondition();
    system->SetAccessMode(c.access);
    const std::string out = content(tab, controller);
    EXPECT_EQ(out.substr(0, rows.size() + std::string(c.text).size() + rest.size()), rows + c.text + rest) << out;
    if (c.button == nullptr) {
      EXPECT_EQ(out, rows + c.text + rest);
      continue;
    }
    const std::string button = line(4) + "<div id=\"batRecal\" class=\"" + c.button + "\">";
    EXPECT_EQ(out.substr(rows.size() + std::string(c.text).size() + rest.size(), button.size()), button) << out;
    EXPECT_NE(out.find("<nobr><347></nobr>"), std::string::npos);
    EXPECT_NE(out.find("<nobr><348></nobr>"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - texts.size()), texts);
    EXPECT_EQ(out.find("batteryRecal"), std::string::npos);  // the script gives the click its request
  }
}

// The battery tab needs a battery; the details tab a controller that is no
// Ventrail.
TEST_F(ControllerTabTest, TheBatteryAndDetailsTabsFollowTheirRules) {
  TabCtlrBattery_C battery;
  TabCtlrDetails_C details;
  for (uint32_t status = 0; status <= 7; ++status) {
    controller->Battery().SetStatus(KEST_BATTERY_STATUS_T(status));
    EXPECT_EQ(enabled(battery, controller), status >= 2) << status;
  }
  EXPECT_TRUE(enabled(details, controller));
  controller->SetKyrrin();
  EXPECT_TRUE(enabled(details, controller));
  controller->SetVentrail();
  EXPECT_FALSE(enabled(details, controller));
  EXPECT_FALSE(enabled(battery, system));
  EXPECT_FALSE(enabled(details, nullptr));
}

// The versions the service reports, empty ones left out; the processor's
// speed in GHz from 1000 MHz on, none at 0, and its kind.
TEST_F(ControllerTabTest, TheDetailsTabShowsVersionsAndTheProcessor) {
  controller->SetText(KestController_C::kVersion1Text, "4.1 - 0 (Build #7011)");
  controller->SetText(KestController_C::Text(KestController_C::kVersion1Text + 2), "<b>2.0 - 1 (Build #9)");
  controller->SetText(KestController_C::Text(KestController_C::kVersion1Text + 3), "1.5");
  struct Case {
    uint32_t mhz;
    uint32_t type;
    std::string processor;
  } cases[] = {
      {1000, 1, "1&nbsp;<364>,&nbsp;<366>"}, {1250, 10, "1.25&nbsp;<364>,&nbsp;<754>"},
      {999, 9, "999&nbsp;<365>,&nbsp;<372>"}, {0, 8, "<755>"},
      {600, 0, "600&nbsp;<365>,&nbsp;<372>"}, {100, 11, "100&nbsp;<365>,&nbsp;<372>"},
      {100, 7, "100&nbsp;<365>,&nbsp;<753>"},
  };
  const std::string versions = row(359, "4.1 - 0 (Build #7011)") + row(361, "&lt;b&gt;2.0 - 1 (Build #9)") +
                               row(362, "1.5");
  TabCtlrDetails_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processor);
    controller->SetProcessorSpeed(c.mhz);
    controller->SetProcessorType(c.type);
    EXPECT_EQ(content(tab, controller), line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" +
                                            versions + row(363, c.processor) + line(4) + "</table>");
  }
  // A Ventrail controller reports no processor.
  controller->SetVentrail();
  EXPECT_EQ(content(tab, controller),
            line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" + versions + line(4) + "</table>");
}

// A channel's type and highest rate, in bytes on a parallel bus and in
// bits on a serial one; the cluster row on a controller that can cluster.
TEST_F(ControllerTabTest, TheChannelTabShowsTypeRateAndClustering) {
  struct Case {
    KEST_CHANNEL_T type;
    bool clusterCapable;
    bool clustered;
    std::string rows;
  } cases[] = {
      {KEST_CHANNEL_T(0x11), false, false, row(250, "<251>") + row(257, "160 MB<10>")},
      {KEST_CHANNEL_T(0x30001), false, false, row(250, "<254>") + row(257, "1.50 <719><10>")},
      {KEST_CHANNEL_T(0x20000), true, false, row(250, "<253>") + row(257, "1.00 <719><10>") + row(258, "<226>")},
      {KEST_CHANNEL_T(0x11), true, true, row(250, "<251>") + row(257, "160 MB<10>") + row(258, "<227>")},
      {KEST_CHANNEL_T(1), false, false, row(250, "") + row(257, "0.00 B<10>")},
  };
  TabChanInfo_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    KestController_C* own = system->NewController();
    if (c.clusterCapable) own->SetClusterCapable();
    KestChannel_C* channel = own->NewChannel(c.type);
    if (c.clustered) channel->SetClustered();
    EXPECT_TRUE(enabled(tab, channel));
    EXPECT_EQ(content(tab, channel),
              line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" + c.rows + line(4) + "</table>");
  }
}

}  // namespace
