// The controller's vendor pages: decoded entries, lists cut at the reply
// read as far as they go, and pages whose places lie outside what an entry
// may name, refused whole.
#include <gtest/gtest.h>

#include <vector>

#include "byte_fields.h"
#include "eng_pages.h"

namespace {

using bytes::putU16;
using bytes::putU32;

std::vector<uint8_t> configPage(uint16_t count) {
  std::vector<uint8_t> p(4 + kConfigEntryBytes * 2, 0);
  putU16(p.data(), 0, count);
  uint8_t* unit = p.data() + 4;
  putU16(unit, 0, kEntryUnit);
  putU16(unit, 4, 2);
  unit[6] = 1;
  unit[7] = 3;
  putU32(unit, 56, 0x1234);
  unit[60] = 0x87;  // type 7, the high bit not part of it
  putU16(unit, 90, 1);
  putU16(unit, 92, 3);
  putU16(unit, 94, 0);
  uint8_t* channel = p.data() + 4 + kConfigEntryBytes;
  putU16(channel, 0, kEntryChannel);
  putU16(channel, 70, kChannelMark);
  putU16(channel, 106, 1600);
  return p;
}

TEST(Pages, ConfigurationEntriesAreDecoded) {
  std::vector<uint8_t> p = configPage(2);
  std::vector<ConfigEntry> e;
  ASSERT_EQ(DecodeConfigurationPage(p.data(), p.size(), e), kPageOk);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].kind, kEntryUnit);
  EXPECT_EQ(e[0].unitType, 7);
  EXPECT_EQ(e[0].arrayKey, 0x1234u);
  EXPECT_EQ(e[0].channel, 1);
  EXPECT_EQ(e[0].word92, 3u);
  EXPECT_EQ(e[0].identity[0], 2);
  EXPECT_EQ(e[1].channelMark, kChannelMark);
  EXPECT_EQ(e[1].header106, 1600);
}

// A controller with more objects than one read takes: its page is read as
// far as the reply reaches, never refused for the count.
TEST(Pages, ListsLongerThanTheReplyAreReadAsFarAsTheyGo) {
  std::vector<uint8_t> p = configPage(3);
  std::vector<ConfigEntry> e;
  ASSERT_EQ(DecodeConfigurationPage(p.data(), p.size(), e), kPageCut);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1].channelMark, kChannelMark);
  // 30 entries named, 2,048 bytes read: the first 18.
  std::vector<uint8_t> big(2048, 0);
  putU16(big.data(), 0, 30);
  for (size_t i = 0; i < 18; ++i) putU16(big.data(), 4 + i * kConfigEntryBytes, kEntryChannel);
  ASSERT_EQ(DecodeConfigurationPage(big.data(), big.size(), e), kPageCut);
  EXPECT_EQ(e.size(), 18u);
  putU16(big.data(), 0, 18);
  EXPECT_EQ(DecodeConfigurationPage(big.data(), big.size(), e), kPageOk);

  std::vector<uint8_t> units(4 + 2 * kUnitEntryBytes, 0);
  putU16(units.data(), 0, 3);
  units[4 + kUnitEntryBytes] = 15;
  std::vector<UnitEntry> u;
  ASSERT_EQ(DecodeUnitList(units.data(), units.size(), u), kPageCut);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[1].target, 15);
}

TEST(Pages, DamagedPagesAreRefusedWhole) {
  struct Case {
    const char* what;
    size_t offset;  // within the page; 0 for the count
    uint32_t value;
    uint8_t width;
  } cases[] = {
      {"channel 16", 4 + 90, 16, 2},
      {"target 16", 4 + 92, 16, 2},
      {"LUN 16", 4 + 94, 16, 2},
      {"a path of 49 bytes", 4 + 4, 49, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = configPage(2);
    if (c.width == 2) putU16(p.data(), c.offset, static_cast<uint16_t>(c.value));
    std::vector<ConfigEntry> e;
    EXPECT_EQ(DecodeConfigurationPage(p.data(), p.size(), e), kPageDamaged) << c.what;
    EXPECT_TRUE(e.empty()) << c.what;
  }
  std::vector<ConfigEntry> e;
  EXPECT_EQ(DecodeConfigurationPage(nullptr, 0, e), kPageDamaged);
  const uint8_t two[2] = {0, 0};
  EXPECT_EQ(DecodeConfigurationPage(two, sizeof two, e), kPageDamaged);
}

TEST(Pages, UnitListsAndArrayDetails) {
  std::vector<uint8_t> units(4 + 2 * kUnitEntryBytes, 0);
  putU16(units.data(), 0, 2);
  units[4] = 15;
  putU32(units.data(), 8, 0x1000);
  units[4 + kUnitEntryBytes] = 16;  // a target past 16
  std::vector<UnitEntry> u;
  EXPECT_EQ(DecodeUnitList(units.data(), units.size(), u), kPageDamaged);
  putU16(units.data(), 0, 1);
  ASSERT_EQ(DecodeUnitList(units.data(), units.size(), u), kPageOk);
  EXPECT_EQ(u[0].target, 15);
  EXPECT_EQ(u[0].lastBlock, 0x1000u);

  std::vector<uint8_t> detail(kArrayDetailBytes, 0);
  std::memcpy(detail.data() + 20, "Data", 4);
  detail[52] = 2;
  detail[72] = 9;
  detail[74] = 4;
  putU16(detail.data(), 62, 2 * 2);
  detail[kArrayMembersAt + 8] = 1;
  ArrayDetail d;
  ASSERT_EQ(DecodeArrayDetail(detail.data(), detail.size(), d), kPageOk);
  EXPECT_STREQ(d.name, "Data");
  EXPECT_EQ(d.number, 9);
  EXPECT_EQ(d.unit, 4);
  ASSERT_EQ(d.members.size(), 2u);
  EXPECT_EQ(d.members[1].channel, 1);
  putU16(detail.data(), 62, 2 * 20);  // 20 members do not fit 228 bytes
  EXPECT_EQ(DecodeArrayDetail(detail.data(), detail.size(), d), kPageDamaged);
  EXPECT_EQ(DecodeArrayDetail(detail.data(), 100, d), kPageDamaged);
}

}  // namespace
