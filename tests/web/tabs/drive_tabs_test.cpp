// The tabs of a disk drive's set and of a device that is no disk, over
// hand-built models: the identity rows with the port or the address and
// the rate's threshold, the capacity tab's views and sums, the LED, cluster
// and SMART tabs, and when each can be chosen.
#include <string>

#include <tuple>

#include "detail-mgr.h"
#include "kest.h"
#include "kest-model.h"
#include "tab_fixture.h"

namespace {

constexpr KEST_CHANNEL_T kSataChannel = KEST_CHANNEL_T(0x30001);
constexpr uint64_t kMiB = 1ull << 20;

class DriveTabTest : public tabstest::TabTest {
 protected:
  DriveTabTest() { system->SetAccessMode(KEST_ACCESS_FULL); }
  // A drive at target on a channel of that type of a controller of its
  // own, the controller's second channel when second is set.
  KestDevice_C* driveAt(KEST_CHANNEL_T type, bool second, uint32_t target, uint32_t lun = 0) {
    KestController_C* own = system->NewController();
    if (second) own->NewChannel(KEST_CHANNEL_SCSI);
    KestChannel_C* on = own->NewChannel(type);
    KestDevice_C* d = drive(1000, on);
    d->SetDeviceAddress(target);
    d->SetLun(lun);
    return d;
  }
  static std::string table(const std::string& rows) {
    return line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" + rows + line(4) + "</table>";
  }
  static std::string address(const std::string& target, const std::string& lun) {
    return target + "<img border='0px' src='kest/images/empty1.gif' width=\"20px\" height=\"1px\"/>"
                    "<span class=\"detSelTitleS\"><273>:&nbsp;</span>" + lun;
  }
};

// The drive's identity: texts from the drive as text, the status cell the
// updates replace, the rate in bits on a serial port, the port's number
// there and the address elsewhere.
TEST_F(DriveTabTest, TheDriveTabShowsItsIdentityRateAndPortOrAddress) {
  struct Case {
    const char* name;
    KEST_CHANNEL_T type;
    bool second;
    uint32_t target;
    uint32_t lun;
    uint64_t rate;
    std::string rateText;
    std::string last;
  } cases[] = {
      {"port 19", kSataChannel, true, 3, 0, 300 * kMiB, "3.00 <719><10>", row(714, "19")},
      {"port 05", kSataChannel, false, 5, 0, 150 * kMiB, "1.50 <719><10>", row(714, "05")},
      {"address 12 00", KEST_CHANNEL_SCSI, false, 12, 0, 300 * kMiB, "300 MB<10>", row(272, address("12", "00"))},
      {"address 07 03", KEST_CHANNEL_SCSI, true, 7, 3, 5 * kMiB, "5.00 MB<10>", row(272, address("07", "03"))},
      {"slow", KEST_CHANNEL_SCSI, false, 0, 0, 5 * kMiB - 1, "<678>", row(272, address("00", "00"))},
      {"none", KEST_CHANNEL_SCSI, false, 0, 0, 0, "<678>", row(272, address("00", "00"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KestDevice_C* d = driveAt(c.type, c.second, c.target, c.lun);
    d->SetVendor("\"'&<");
    d->SetProduct("<script>x");
    d->SetRevision("1.0");
    d->SetTransferRate(c.rate);
    TabDriveInfo_C tab;
    EXPECT_TRUE(enabled(tab, d));
    const std::string id = std::to_string(d->ObjectId());
    EXPECT_EQ(content(tab, d),
              table(line(8) +
                    "<tr><td class=\"detSelTitleS\"><nobr><266>:&nbsp;</nobr></td><td class=\"detSelTextS\">"
                    "<nobr id='phyStatus" + id + "'><308></nobr></td></tr>" +
                    row(267, "<292>") + row(268, "&lt;script&gt;x") + row(269, "&quot;&#39;&amp;&lt;") +
                    row(270, "1.0") + row(271, c.rateText) + c.last));
  }
}

// A drive without a channel takes the address form; the tab follows no
// null.
TEST_F(DriveTabTest, ADriveWithoutAChannelShowsItsAddress) {
  KestDevice_C orphan(nullptr, KEST_DEVICE_DISK);
  orphan.SetTransferRate(40 * kMiB);
  TabDriveInfo_C tab;
  const std::string out = content(tab, &orphan);
  EXPECT_NE(out.find(row(271, "40.0 MB<10>") + row(272, address("65535", "00"))), std::string::npos) << out;
  // Objects of other kinds get nothing.
  EXPECT_EQ(content(tab, controller), "");
  EXPECT_EQ(content(tab, nullptr), "");
}

// The device tab: every rate, 0 too, in bytes; the capacity in bytes and
// grouped blocks; the address.
TEST_F(DriveTabTest, TheDeviceTabShowsEveryRateAndItsCapacity) {
  KestDevice_C* tape = channel(0)->NewDevice(KEST_DEVICE_T(1), 0);
  tape->SetSize(1000000);
  tape->SetDeviceAddress(4);
  tape->SetProduct("Tape & Co");
  TabDeviceInfo_C tab;
  EXPECT_TRUE(enabled(tab, tape));
  EXPECT_EQ(content(tab, tape), table(row(267, "<294>") + row(268, "Tape &amp; Co") + row(269, "") + row(270, "") +
                                      row(271, "0.00 B<10>") +
                                      row(157, "488 MB&nbsp;(1,000,000&nbsp;<323>)") + row(272, address("04", "00"))));
}

// ---- capacity ----------------------------------------------------------------

class CapacityTabTest : public DriveTabTest {
 protected:
  // A drive of 1000 blocks: 16 reserved at its start, 500 used by an array
  // from block 16, the rest free.
  CapacityTabTest() : disk(drive(1000)) {
    disk->NewReservedStartSeg(16);
    KestDevice_C* a = controller->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
    a->NewComponent(disk, 16, 500, 0);
    a->SetSize(500);
    system->UpdateConfig();
  }
  std::string written(unsigned long view, const std::string& post = "") {
    if (!post.empty()) Open("en-US", pagestest::kOtherAgent, post);
    TabPhyCapacity_C tab;
    tab.SetFlags(view << 1);
    return content(tab, disk);
  }
  KestDevice_C* disk;
};

// The summary: reserved, used, free and the whole, in blocks, hexadecimal
// blocks and bytes.
TEST_F(CapacityTabTest, TheSummarySumsThePiecesOfTheDrive) {
  const std::string out = written(0);
  auto cell = [](const std::string& value) {
    return "<td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;" + value + "&nbsp;</nobr></td>";
  };
  auto sumRow = [&](const std::string& label, const std::string& blocks, const std::string& hex,
                    const std::string& bytes) {
    return line(12) + "<tr><td align=\"right\" class=\"detSelText2S\"><nobr>&nbsp;" + label + "&nbsp;</nobr></td>" +
           cell(blocks) + cell(hex) + cell(bytes) + "</tr>";
  };
  const std::string summary =
      line(8) + "<table cellpadding=\"1px\" cellspacing=\"0px\" border=\"0px\" class=\"absS\">" + line(12) +
      "<tr><td align=\"center\">&nbsp;</td><td align=\"center\" class=\"detSelTitleS\"><nobr>&nbsp;<284>&nbsp;"
      "</nobr></td><td align=\"center\" class=\"detSelTitleS\"><nobr>&nbsp;<285>&nbsp;</nobr></td>"
      "<td align=\"center\" class=\"detSelTitleS\"><nobr>&nbsp;<157>&nbsp;</nobr></td></tr>" +
      sumRow("<287>", "16", "0x00000010", "8.00 KB") + sumRow("<288>", "500", "0x000001f4", "250 KB") +
      sumRow("<289>", "484", "0x000001e4", "242 KB") + sumRow("<b><290></b>", "1,000", "0x000003e8", "500 KB") +
      line(8) + "</table>";
  EXPECT_EQ(out.find(line(4) + "<div id=\"capViews\" class=\"relS\">" + summary), out.find(line(4) + "<div"))
      << out;
  EXPECT_NE(out.find(summary), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 12), line(4) + "</div>");
}

// The selector and which table shows: a view above 3 is the summary, view
// 2 the hexadecimal list with its unit chosen.
TEST_F(CapacityTabTest, TheViewComesFromTheTabsPageState) {
  const std::string selectorStart =
      line(4) +
      "<table style=\"margin-bottom: 8px\" cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\"><tr>"
      "<td class=\"detSelTitleS\"><nobr><17>:&nbsp;</nobr></td><td><input type=\"radio\" name=\"capview\" "
      "value=\"sum\" onClick=\"return SetCapView(0);\"";
  struct Case {
    unsigned long view;
    const char* sum;  // after the "sum" radio
    const char* cap;
    const char* units;
    const char* option;
    int shown;  // table shown: 0 summary, 1-3 the lists
  } cases[] = {
      {5, " checked/>", "/>", "<td id=\"detSelect\" class=\"detSelTitleS\" style=\"visibility: hidden;\">",
       "<option value=\"1\"><279></option><option value=\"2\"><280></option>", 0},
      {0, " checked/>", "/>", "<td id=\"detSelect\" class=\"detSelTitleS\" style=\"visibility: hidden;\">",
       "<option value=\"1\"><279></option>", 0},
      {2, "/>", " checked/>", "<td id=\"detSelect\" class=\"detSelTitleS\">",
       "<option value=\"2\" selected><280></option><option value=\"3\"><157></option>", 2},
      {3, "/>", " checked/>", "<td id=\"detSelect\" class=\"detSelTitleS\">",
       "<option value=\"3\" selected><157></option>", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    const std::string out = written(c.view);
    EXPECT_EQ(out.rfind(selectorStart + c.sum, 0), 0u) << out;
    EXPECT_NE(out.find(std::string("value=\"cap\" onClick=\"return SetCapView(1);\"") + c.cap), std::string::npos);
    EXPECT_NE(out.find(std::string(c.units) +
                       "<select name=\"detunits\" onChange=\"return SetCapView(1);\" "
                       "onMouseDown=\"return CancelBubble(event)\">"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(c.option), std::string::npos);
    // One table of the four has class absS, the one of the view.
    size_t at = out.find("<div id=\"capViews\"");
    for (int table = 0; table < 4; ++table) {
      at = out.find("<table", at + 1);
      ASSERT_NE(at, std::string::npos);
      const std::string tag = out.substr(at, out.find('>', at) - at);
      EXPECT_EQ(tag.find("class=\"absS\"") != std::string::npos, table == c.shown) << table << " " << tag;
    }
  }
}

// The pieces in each number form, numbered from 0; the posted piece, from
// 1, is highlighted, and so is the piece of a segment the pane was opened
// for.
TEST_F(CapacityTabTest, ThePiecesAreListedInEachFormAndTheSelectedOneHighlighted) {
  auto cell = [](const std::string& value) {
    return "<td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;" + value + "&nbsp;</nobr></td>";
  };
  auto piece = [&](const char* style, const std::string& n, const std::string& start, const std::string& end,
                   const std::string& size, const std::string& kind) {
    return line(12) + "<tr" + style + ">" + cell(n) + cell(start) + cell(end) + cell(size) +
           "<td class=\"detSelTextS\"><nobr>&nbsp;" + kind + "&nbsp;</nobr></td></tr>";
  };
  const char* none = "";
  const char* lit = " style=\"background-color: #fadaa9;\"";
  std::string out = written(1, "segIndex=2");
  EXPECT_NE(out.find(piece(none, "0", "0", "15", "16", "<287>") + piece(lit, "1", "16", "515", "500", "<727>") +
                     piece(none, "2", "516", "999", "484", "<289>") + line(8) + "</table>"),
            std::string::npos)
      << out;
  out = written(2, "segIndex=3");
  EXPECT_NE(out.find(piece(none, "1", "0x00000010", "0x00000203", "0x000001f4", "<727>") +
                     piece(lit, "2", "0x00000204", "0x000003e7", "0x000001e4", "<289>")),
            std::string::npos)
      << out;
  out = written(3, "segIndex=9");
  EXPECT_NE(out.find(piece(none, "0", "0.00 B", "7.50 KB", "8.00 KB", "<287>")), std::string::npos) << out;
  EXPECT_EQ(out.find(lit), std::string::npos);
  // The pane opened for the member segment: its piece, whatever was
  // posted.
  KestSession_C session;
  KestSegment_C* member = disk->Segments()[1];
  Open("en-US", pagestest::kOtherAgent, "hdrBtn=6&segIndex=3&kestId=" + std::to_string(member->ObjectId()));
  page_.SetSession(&session);
  Out([&](VStream_C& s) { session.DetailMgr().RtnContent(s, page_); });
  ASSERT_EQ(session.DetailMgr().ShownSegmentId(), member->ObjectId());
  TabPhyCapacity_C tab;
  tab.SetFlags(1 << 1);
  out = content(tab, disk);
  page_.SetSession(nullptr);
  EXPECT_NE(out.find(piece(lit, "1", "16", "515", "500", "<727>")), std::string::npos) << out;
  EXPECT_EQ(out.find(piece(lit, "2", "516", "999", "484", "<289>")), std::string::npos) << out;
}

// A free piece of a spare is the spare's; pieces that claim more than the
// drive leave nothing free rather than a wrapped count; a drive without
// pieces shows its capacity free and lists none.
TEST_F(CapacityTabTest, FreeSpaceIsTheSparesAndNeverBelowNothing) {
  KestDevice_C* spareDisk = spare(2000, nullptr);
  system->UpdateConfig();
  TabPhyCapacity_C tab;
  tab.SetFlags(2);
  std::string out = content(tab, spareDisk);
  EXPECT_NE(out.find("<nobr>&nbsp;<153>&nbsp;</nobr></td></tr>"), std::string::npos) << out;
  EXPECT_EQ(out.find("<289>&nbsp;</nobr></td></tr>"), std::string::npos);
  // The drive shrank under its pieces.
  disk->SetSize(100);
  tab.SetFlags(0);
  out = content(tab, disk);
  EXPECT_NE(out.find("<nobr>&nbsp;<289>&nbsp;</nobr></td><td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;0&nbsp;"
                     "</nobr></td><td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;0x00000000&nbsp;"),
            std::string::npos)
      << out;
  KestDevice_C* bare = drive(255);
  out = content(tab, bare);
  EXPECT_NE(out.find("<nobr>&nbsp;<289>&nbsp;</nobr></td><td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;255"
                     "&nbsp;</nobr></td><td align=\"right\" class=\"detSelTextS\"><nobr>&nbsp;0x000000ff&nbsp;"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("<tr><td align=\"right\" class=\"detSelTextS\">"), std::string::npos) << out;
}

// More than eight entries of display segments, valid or not, make the
// container scroll.
TEST_F(CapacityTabTest, NineEntriesScrollEightDoNot) {
  KestDevice_C* a = controller->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
  // Members at 600, 700 and at the end give the drive eight pieces.
  for (uint64_t start : {600, 700, 950}) a->NewComponent(disk, start, 50, 0);
  system->UpdateConfig();
  ASSERT_EQ(disk->DisplaySegments().NumEntries(), 8u);
  const std::string plain = line(4) + "<div id=\"capViews\" class=\"relS\">";
  const std::string scrolling =
      line(4) + "<div id=\"capViews\" class=\"relS\" style=\"height: 200px; overflow: scroll;\" capHeight='200'>";
  EXPECT_NE(written(0).find(plain), std::string::npos);
  // A member right after the one at 700: nine.
  KestDevice_C* b = controller->NewLogDevice(KEST_RAID0, 128, KEST_DEVICE_DISK);
  b->NewComponent(disk, 750, 50, 0);
  system->UpdateConfig();
  ASSERT_EQ(disk->DisplaySegments().NumEntries(), 9u);
  EXPECT_NE(written(0).find(scrolling), std::string::npos);
  // It goes again: eight pieces in nine entries still scroll.
  controller->DeleteLogDevice(b);
  system->UpdateConfig();
  ASSERT_EQ(disk->DisplaySegments().NumEntries(), 9u);
  ASSERT_FALSE(disk->DisplaySegments()[8]->IsValid());
  EXPECT_NE(written(0).find(scrolling), std::string::npos);
}

// ---- when the drive's tabs can be chosen ---------------------------------------

struct EnableCase {
  const char* name;
  KEST_PRIMARY_STATUS status;
  bool smartCapable;
  bool noSmart;        // the controller has no SMART
  bool clusterCapable;
  uint32_t family;     // of the controller
  KEST_ACCESS_MODE access;
  bool capacity, cluster, smart, led;
};

TEST_F(DriveTabTest, EachTabOfTheDriveFollowsItsRule) {
  const EnableCase cases[] = {
      {"plain", KEST_STATUS_OPTIMAL, true, false, false, KestController_C::kContainer, KEST_ACCESS_FULL, true, false,
       true, true},
      {"missing", KEST_STATUS_MISSING, true, false, true, KestController_C::kContainer, KEST_ACCESS_FULL, false, true,
       false, false},
      {"failed", KEST_STATUS_FAILED, true, false, true, KestController_C::kContainer, KEST_ACCESS_FULL, true, true,
       true, true},
      {"no SMART on the drive", KEST_STATUS_OPTIMAL, false, false, false, KestController_C::kContainer,
       KEST_ACCESS_FULL, true, false, false, true},
      {"no SMART on the controller", KEST_STATUS_OPTIMAL, true, true, false, KestController_C::kContainer,
       KEST_ACCESS_FULL, true, false, false, true},
      {"Kyrrin", KEST_STATUS_OPTIMAL, true, false, false, KestController_C::kKyrrin, KEST_ACCESS_FULL, true, false,
       true, false},
      {"guest", KEST_STATUS_OPTIMAL, true, false, true, KestController_C::kContainer, KEST_ACCESS_GUEST, true, true,
       true, false},
  };
  KestDevice_C* d = drive(1000);
  TabPhyCapacity_C capacity;
  TabPhyCluster_C cluster;
  TabSMART_C smart;
  TabPhyLED_C led;
  for (const EnableCase& c : cases) {
    SCOPED_TRACE(c.name);
    d->SetStatus(c.status);
    if (c.smartCapable) d->SetSmartCapable(); else d->ClrSmartCapable();
    if (c.noSmart) controller->SetNoSmart(); else controller->ClrNoSmart();
    if (c.clusterCapable) controller->SetClusterCapable(); else controller->ClrClusterCapable();
    if (c.family == KestController_C::kKyrrin) controller->SetKyrrin(); else controller->SetContainer();
    system->SetAccessMode(c.access);
    EXPECT_EQ(enabled(capacity, d), c.capacity);
    EXPECT_EQ(enabled(cluster, d), c.cluster);
    EXPECT_EQ(enabled(smart, d), c.smart);
    EXPECT_EQ(enabled(led, d), c.led);
  }
}

// A drive without a channel has no controller: no cluster and no SMART
// tab, and blinking is judged by its status and the access alone.
TEST_F(DriveTabTest, ADriveWithoutAChannelHasNoClusterOrSmartTab) {
  KestDevice_C orphan(nullptr, KEST_DEVICE_DISK);
  orphan.SetSmartCapable();
  TabPhyCluster_C cluster;
  TabSMART_C smart;
  TabPhyLED_C led;
  EXPECT_FALSE(enabled(cluster, &orphan));
  EXPECT_FALSE(enabled(smart, &orphan));
  EXPECT_TRUE(enabled(led, &orphan));
  system->SetAccessMode(KEST_ACCESS_GUEST);
  EXPECT_FALSE(enabled(led, &orphan));
  system->SetAccessMode(KEST_ACCESS_FULL);
  orphan.SetStatus(KEST_STATUS_MISSING);
  EXPECT_FALSE(enabled(led, &orphan));
  // Their contents follow no null either.
  EXPECT_NE(content(cluster, &orphan).find("<379>"), std::string::npos);
  EXPECT_NE(content(smart, &orphan).find("<nobr id='smart"), std::string::npos);
}

// ---- LED, cluster and SMART ----------------------------------------------------

// Both LED tabs: the two buttons (the blink tooltip the drive's or the
// array's) and always the ten texts in two groups.
TEST_F(DriveTabTest, TheLedTabsWriteTwoButtonsAndTenTexts) {
  KestDevice_C* d = drive(1000);
  KestDevice_C* a = array(KEST_RAID1, {d});
  TabPhyLED_C phy;
  TabLogLED_C log;
  const std::string texts = line(4) + "<div class=\"absOffS\">" + line(8) + "<div class=\"absOffS\">" + line(12) +
                            "<div class=\"absOffS\"><616></div>" + line(12) + "<div class=\"absOffS\"><616></div>" +
                            line(12) + "<div class=\"absOffS\"><617></div>" + line(12) +
                            "<div class=\"absOffS\"><618></div>" + line(12) + "<div class=\"absOffS\"><618></div>" +
                            line(8) + "</div>" + line(8) + "<div class=\"absOffS\">" + line(12) +
                            "<div class=\"absOffS\"><622></div>" + line(12) + "<div class=\"absOffS\"><622></div>" +
                            line(12) + "<div class=\"absOffS\"><623></div>" + line(12) +
                            "<div class=\"absOffS\"><624></div>" + line(12) + "<div class=\"absOffS\"><624></div>" +
                            line(8) + "</div>" + line(4) + "</div>";
  for (auto [tab, object, tip] : {std::make_tuple<KestTab_C*, KestManagedObject_C*, const char*>(&phy, d, "<611>"),
                                  std::make_tuple<KestTab_C*, KestManagedObject_C*, const char*>(&log, a, "<752>")}) {
    SCOPED_TRACE(tip);
    const std::string out = content(*tab, object);
    EXPECT_EQ(out.rfind(line(4) + "<div class=\"relS\" style=\"margin-bottom: 10px\">" + line(8) +
                            "<div id=\"blinkBtn\" class=\"relS\">",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find(std::string("<nobr><610></nobr>")), std::string::npos);
    EXPECT_NE(out.find(std::string("<nobr>") + tip + "</nobr>"), std::string::npos);
    EXPECT_NE(out.find("</div>" + line(4) + "</div>" + line(4) + "<div class=\"relS\" style=\"margin-bottom: 10px\">" +
                       line(8) + "<div id=\"unblinkBtn\" class=\"relS\">"),
              std::string::npos);
    EXPECT_NE(out.find("<nobr><615></nobr>"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - texts.size()), texts);
    // No script of their own: the LED script gives the buttons their
    // requests.
    EXPECT_EQ(out.find("blinkLED"), std::string::npos);
  }
}

// The cluster twins: the disk set's name as text and whether it is owned;
// a drive without one says so on both rows. The array's disk set is that
// of its members.
TEST_F(DriveTabTest, TheClusterTabsShowTheDiskSet) {
  KestDevice_C* d = drive(1000);
  KestDevice_C* a = array(KEST_RAID1, {d});
  auto cluster = [&](const std::string& name, const std::string& owned) {
    return line(4) + "<table cellpadding=\"2px\" cellspacing=\"0px\" border=\"0px\">" + line(8) +
           "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><378>:&nbsp;</nobr></td><td class=\"detSelTextS\">"
           "<nobr>" + name + "</nobr></td></tr>" + line(8) +
           "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><380>:&nbsp;</nobr></td><td class=\"detSelTextS\">"
           "<nobr>" + owned + "</nobr></td></tr>" + line(4) + "</table>";
  };
  TabPhyCluster_C phy;
  TabLogCluster_C log;
  EXPECT_EQ(content(phy, d), cluster("<379>", "<381>"));
  EXPECT_EQ(content(log, a), cluster("<379>", "<381>"));
  KestDiskset_C* set = controller->NewDiskset("<b>set&", false);
  d->SetDiskset_P(set);
  EXPECT_EQ(content(phy, d), cluster("&lt;b&gt;set&amp;", "<226>"));
  set->SetOwned();
  EXPECT_EQ(content(log, a), cluster("&lt;b&gt;set&amp;", "<227>"));
}

// SMART: two one-row tables; the second's answer is the warning, in the
// cell the status updates replace.
TEST_F(DriveTabTest, TheSmartTabShowsWhetherItIsOnAndWarns) {
  KestDevice_C* d = drive(1000);
  auto smartTables = [&](const char* on, const char* warning) {
    const std::string start = line(4) + "<table cellpadding=\"2px\" cellspacing=\"0px\" border=\"0px\"><tr>";
    return start + "<td class=\"detSelTitleS\"><nobr><79>:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr>" + on +
           "</nobr></td></tr></table>" + start +
           "<td class=\"detSelTitleS\"><nobr><321>:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr id='smart" +
           std::to_string(d->ObjectId()) + "'>" + warning + "</nobr></td></tr></table>";
  };
  TabSMART_C tab;
  EXPECT_EQ(content(tab, d), smartTables("<226>", "<226>"));
  d->SetSmartEnabled();
  d->SetSmartWarning();
  EXPECT_EQ(content(tab, d), smartTables("<227>", "<227>"));
}

}  // namespace
