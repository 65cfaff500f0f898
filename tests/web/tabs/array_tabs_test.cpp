// An array's information and cache tabs over hand-built models: the rows
// with the name as the input's escaped value, the stripe by RAID level,
// the spare protection's three answers; the write cache's choices with and
// without a battery, the read cache but on Kyrrin controllers, a guest's
// disabled inputs, and when the cache tab can be chosen.
#include <string>

#include "kest-model.h"
#include "tab_fixture.h"

namespace {

class ArrayTabTest : public tabstest::TabTest {
 protected:
  ArrayTabTest() {
    system->SetAccessMode(KEST_ACCESS_FULL);
    members[0] = drive(1048576);
    members[1] = drive(1048576);
  }
  KestDevice_C* mirror(KEST_LOGICAL_T type) {
    KestDevice_C* a = array(type, {members[0], members[1]});
    a->SetStripeSize(128);
    a->SetLogicalNum(3);
    return a;
  }
  static std::string table(const std::string& rows) {
    return line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\">" + rows + line(4) + "</table>";
  }
  KestDevice_C* members[2];
};

// The rows of a RAID-5 of 2,097,152 blocks: its status cell, its name as
// the escaped value of an input of 15 characters, level, size, stripe,
// protection and number.
TEST_F(ArrayTabTest, TheInformationTabShowsTheArraysRows) {
  KestDevice_C* a = mirror(KEST_RAID5);
  a->SetName("<script>\"'&");
  system->UpdateConfig();
  TabLogDriveInfo_C tab;
  EXPECT_TRUE(enabled(tab, a));
  const std::string id = std::to_string(a->ObjectId());
  const std::string input =
      "<input type=\"text\" name=\"aname\" value=\"&lt;script&gt;&quot;&#39;&amp;\" maxlength=\"15\" size=\"25\" "
      "onSelectStart=\"return CancelBubble(event);\" onClick=\"return gDetDiv.ShowCA();\" "
      "onKeyPress=\"return AsciiOnly(event)\"";
  const std::string rows =
      line(8) + "<tr><td class=\"detSelTitleS\"><nobr><266>:&nbsp;</nobr></td><td class=\"detSelTextS\">"
                "<nobr id='logStatus" + id + "'><308></nobr></td></tr>" +
      row(95, input + "/>") + row(374, "<38>") + row(157, "1.00 GB&nbsp;(2,097,152&nbsp;<323>)") +
      row(76, "64.0 KB") + line(8) +
      "<tr><td class=\"detSelTitleS\"><nobr><153>:&nbsp;</nobr></td><td class=\"detRedS\"><nobr><376></nobr></td></tr>" +
      row(377, "3");
  EXPECT_EQ(content(tab, a), table(rows));
  // A guest sees the name in a disabled input; a name of 31 characters
  // stands whole in it.
  system->SetAccessMode(KEST_ACCESS_GUEST);
  a->SetName("abcdefghijklmnopqrstuvwxyz01234");
  const std::string out = content(tab, a);
  EXPECT_NE(out.find("value=\"abcdefghijklmnopqrstuvwxyz01234\" maxlength=\"15\""), std::string::npos) << out;
  EXPECT_NE(out.find("onKeyPress=\"return AsciiOnly(event)\" disabled/>"), std::string::npos) << out;
}

// The stripe: none for a mirror and the volumes, a size for the striped
// levels.
TEST_F(ArrayTabTest, MirrorsAndVolumesHaveNoStripe) {
  struct Case {
    KEST_LOGICAL_T type;
    std::string stripe;
  } cases[] = {
      {KEST_RAID1, "<468>"},           {KEST_SIMPLE_VOLUME, "<468>"}, {KEST_SPANNED_VOLUME, "<468>"},
      {KEST_RAID_VOLUME, "<468>"},     {KEST_LOGICAL_T(2048), "<468>"}, {KEST_RAID0, "64.0 KB"},
      {KEST_RAID5, "64.0 KB"},         {KEST_RAID10, "64.0 KB"},      {KEST_RAID50, "64.0 KB"},
  };
  TabLogDriveInfo_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KestDevice_C* a = mirror(c.type);
    a->SetLogicalType(c.type);  // a second member made a simple volume spanned
    EXPECT_NE(content(tab, a).find(row(76, c.stripe)), std::string::npos);
  }
}

// Protection: not applicable where no spare can protect (whatever spares
// there are), green where one does, red where none does.
TEST_F(ArrayTabTest, TheProtectionRowHasThreeAnswers) {
  auto protection = [](const char* cls, unsigned text) {
    return line(8) + "<tr><td class=\"detSelTitleS\"><nobr><153>:&nbsp;</nobr></td><td class=\"" + cls +
           "\"><nobr><" + std::to_string(text) + "></nobr></td></tr>";
  };
  KestDevice_C* stripe = mirror(KEST_RAID0);
  KestDevice_C* safe = array(KEST_RAID1, {drive(1000), drive(1000)});
  KestDevice_C* bare = array(KEST_RAID5, {drive(1000), drive(1000), drive(1000)});
  spare(500, nullptr);  // too small for the RAID-5's members
  spare(5000, safe);
  system->UpdateConfig();
  ASSERT_TRUE(safe->IsProtected());
  TabLogDriveInfo_C tab;
  EXPECT_NE(content(tab, stripe).find(protection("detSelTextS", 468)), std::string::npos);
  EXPECT_NE(content(tab, safe).find(protection("detGreenS", 375)), std::string::npos);
  EXPECT_NE(content(tab, bare).find(protection("detRedS", 376)), std::string::npos);
}

// ---- cache -----------------------------------------------------------------

class CacheTabTest : public ArrayTabTest {
 protected:
  std::string choice(const char* value, bool checked, unsigned n, const std::string& label) {
    return line(8) + "<tr><td valign=\"middle\"><input type=\"radio\" name=\"wrcache\" value=\"" + value +
           "\" onClick=\"return gDetDiv.ShowCA();\"" + (checked ? " checked" : "") + (guest ? " disabled" : "") +
           "/></td><td valign=\"middle\" class=\"detSelClickS\" onClick=\"return SetWrCache(" + std::to_string(n) +
           ");\">" + label + "</td></tr>";
  }
  std::string readCache(bool on) {
    return line(4) + "<table cellpadding=\"0px\" cellspacing=\"0px\" border=\"0px\" style=\"margin-top: 8px\">" +
           line(8) +
           "<tr><td valign=\"middle\"><input type=\"checkbox\" name=\"rdcache\" value=\"yes\" "
           "onClick=\"return gDetDiv.ShowCA();\"" + (on ? " checked" : "") + (guest ? " disabled" : "") +
           "/></td><td valign=\"middle\" class=\"detSelClickS\" onClick=\"return ToggleReadCache()\"><82></td></tr>" +
           line(4) + "</table>";
  }
  static std::string heading() {
    return line(8) + "<tr><td colspan=\"2\" class=\"detSelTitleS\"><nobr><77>:</nobr></td></tr>";
  }
  bool guest = false;
};

// The write cache's choices by setting and battery, with the state of a
// cache that runs on the battery; the read cache after them.
TEST_F(CacheTabTest, TheWriteCacheChoicesFollowTheBattery) {
  KestDevice_C* a = mirror(KEST_RAID5);
  const std::string id = std::to_string(a->ObjectId());
  struct Case {
    const char* name;
    bool battery;
    KEST_WRITE_CACHE setting;
    bool active;
    bool readCache;
    bool guestSession;
  } cases[] = {
      {"setting 2 without a battery", false, KEST_WRITE_CACHE_ON_BATTERY, false, true, false},
      {"off without a battery", false, KEST_WRITE_CACHE_OFF, false, false, false},
      {"on without a battery", false, KEST_WRITE_CACHE_ON, false, true, false},
      {"setting 2, active", true, KEST_WRITE_CACHE_ON_BATTERY, true, true, false},
      {"setting 2, inactive", true, KEST_WRITE_CACHE_ON_BATTERY, false, false, false},
      {"on with a battery", true, KEST_WRITE_CACHE_ON, true, true, false},
      {"off, a guest", true, KEST_WRITE_CACHE_OFF, false, true, true},
  };
  TabLogCache_C tab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.battery) controller->Battery().SetCharging(); else controller->Battery().SetNotInstalled();
    a->WriteCacheOff();
    if (c.setting == KEST_WRITE_CACHE_ON) a->WriteCacheOn();
    if (c.setting == KEST_WRITE_CACHE_ON_BATTERY) a->WriteCacheOnBattery();
    if (c.active) a->SetWrCacheEnabled(); else a->ClrWrCacheEnabled();
    if (c.readCache) a->ReadCacheOn(); else a->ReadCacheOff();
    guest = c.guestSession;
    system->SetAccessMode(guest ? KEST_ACCESS_GUEST : KEST_ACCESS_FULL);
    std::string choices =
        choice("dis", c.setting == KEST_WRITE_CACHE_OFF || (c.setting == KEST_WRITE_CACHE_ON_BATTERY && !c.battery), 0,
               "<78>") +
        choice("ena", c.setting == KEST_WRITE_CACHE_ON, 1, c.battery ? "<80>" : "<79>");
    if (c.battery) {
      const std::string state = c.setting == KEST_WRITE_CACHE_ON_BATTERY
                                    ? " (<span id='cacheStatus" + id + "'>" + (c.active ? "<747>" : "<748>") + "</span>)"
                                    : "";
      choices += choice("enb", c.setting == KEST_WRITE_CACHE_ON_BATTERY, 2, "<nobr><81>" + state + "</nobr>");
    }
    EXPECT_EQ(content(tab, a), table(heading() + choices) + readCache(c.readCache));
  }
}

// A Kyrrin controller has no read-cache table; the tab is offered where the
// controller supports cache settings.
TEST_F(CacheTabTest, KyrrinHasNoReadCacheAndTheTabNeedsCacheSupport) {
  KestDevice_C* a = mirror(KEST_RAID1);
  TabLogCache_C tab;
  controller->SetKyrrin();
  EXPECT_EQ(content(tab, a), table(heading() + choice("dis", true, 0, "<78>") + choice("ena", false, 1, "<79>")));
  EXPECT_TRUE(enabled(tab, a));
  controller->ClrCacheSupport();
  EXPECT_FALSE(enabled(tab, a));
  EXPECT_FALSE(enabled(tab, members[0]));
  // An array without a controller has none to ask.
  KestDevice_C orphan(nullptr, KEST_LOGICAL_T(KEST_RAID1), KEST_DEVICE_DISK);
  EXPECT_FALSE(enabled(tab, &orphan));
  EXPECT_EQ(content(tab, &orphan), table(heading() + choice("dis", true, 0, "<78>") + choice("ena", false, 1, "<79>")) +
                                       readCache(true));
}

}  // namespace
