/*
 * Checks small helpers that keep no state between calls: packing and unpacking device addresses,
 * mapping codes, naming adapter types, and handling wide strings. Most checks sit at the limits of
 * a range or buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "qbx_util.h"

namespace {

TEST(UtilTest, PackedDeviceAddresses) {
  // An id is bus << 7, lun << 4 and target combined, so 2, 5, 3 gives 256 + 48 + 5 = 0x135. With
  // bus 4 the id is still built, but all three parts then read back as 255.
  struct Case {
    uint32_t bus, target, lun;
    QbxScsiId id;
    uint8_t outBus, outTarget, outLun;
  } cases[] = {
      {2, 5, 3, 0x135, 2, 5, 3},
      {0, 0, 0, 0, 0, 0, 0},
      {3, 15, 7, (3 << 7) | (7 << 4) | 15, 3, 15, 7},
      {4, 1, 1, (4 << 7) | (1 << 4) | 1, 255, 255, 255},  // bus above 3
      {255, 255, 255, 0xFFFF, 255, 255, 255},
  };
  for (const Case& c : cases) {
    QbxScsiId id = QbxMakeScsiId(c.bus, c.target, c.lun);
    EXPECT_EQ(id, c.id) << c.bus << ":" << c.target << ":" << c.lun;
    EXPECT_EQ(QbxScsiIdToBus(id), c.outBus);
    EXPECT_EQ(QbxScsiIdToTarget(id), c.outTarget);
    EXPECT_EQ(QbxScsiIdToLun(id), c.outLun);
  }
}

// Transfer modes 1 to 11 keep their value and 12 falls back to 0. Device classes differ: 1 gives
// 0, 2 stays 2, and both 0 and 3 give 1.
TEST(UtilTest, CodeMaps) {
  EXPECT_EQ(QbxMapTransferModeCode(0), 0u);
  EXPECT_EQ(QbxMapTransferModeCode(1), 1u);
  EXPECT_EQ(QbxMapTransferModeCode(11), 11u);
  EXPECT_EQ(QbxMapTransferModeCode(12), 0u);
  EXPECT_EQ(QbxMapDeviceClassCode(1), 0u);
  EXPECT_EQ(QbxMapDeviceClassCode(2), 2u);
  EXPECT_EQ(QbxMapDeviceClassCode(3), 1u);
  EXPECT_EQ(QbxMapDeviceClassCode(0), 1u);
}

TEST(UtilTest, AdapterTypeNames) {
  wchar_t name[kQbxAdapterTypeNameChars + 1];
  QbxAdapterTypeName(0, 0, name);
  EXPECT_EQ(std::wstring(name), L"No Info");
  QbxAdapterTypeName(1, 0, name);
  EXPECT_EQ(std::wstring(name), L"SW Simulator");
  QbxAdapterTypeName(2, 9, name);
  EXPECT_EQ(std::wstring(name), L"Hardware");
  QbxAdapterTypeName(22, 0, name);
  EXPECT_EQ(std::wstring(name), L"Unknown");
  // For type 19 the second argument changes the name, so both numbers are needed to tell such
  // adapters apart.
  wchar_t first[kQbxAdapterTypeNameChars + 1], second[kQbxAdapterTypeNameChars + 1];
  QbxAdapterTypeName(19, 0, first);
  QbxAdapterTypeName(19, 9, second);
  EXPECT_NE(std::wstring(first), std::wstring(second));
  EXPECT_EQ(QbxAdapterTypeFromInfo(0, 0), 0u);
  EXPECT_EQ(QbxAdapterTypeFromInfo(23, 0), 0u);
  EXPECT_NE(QbxAdapterTypeFromInfo(1, 0), 0u);
}

TEST(UtilTest, WideStrings) {
  wchar_t text[] = L"`az{@AZ[";
  EXPECT_EQ(std::wstring(QbxWideUpper(text)), L"`AZ{@AZ[");
  EXPECT_EQ(std::wstring(QbxWideLower(text)), L"`az{@az[");
  EXPECT_EQ(QbxWideLen(L"abc"), 3u);
  EXPECT_EQ(QbxWideToLong(L"1234"), 1234);

  wchar_t out[8];
  EXPECT_EQ(QbxMbToWide(out, "abc", 8), 3u);
  EXPECT_EQ(std::wstring(out), L"abc");
  // The buffer is filled to its last element with no terminator, so it is checked by element and
  // must not be read as a string.
  wchar_t full[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(QbxMbToWide(full, "abcdef", 3), 3u);
  EXPECT_EQ(full[2], L'c') << "no room left: not terminated";
  char narrow[8];
  EXPECT_EQ(QbxWideToMb(narrow, L"hey", 8), 3u);
  EXPECT_STREQ(narrow, "hey");

  wchar_t buffer[16];
  QbxWideCopy(buffer, L"ab");
  QbxWideAppend(buffer, L"cd");
  EXPECT_EQ(std::wstring(buffer), L"abcd");
  // The count limits the length of the whole result, not the characters added: 4 are there, so
  // only 2 of the 4 new ones fit. The standard wcsncat would add all four.
  QbxWideAppendN(buffer, L"efgh", 6);
  EXPECT_EQ(std::wstring(buffer), L"abcdef");
  // Only the two copied characters are checked, as the older text still follows them.
  QbxWideCopyN(buffer, L"xyz", 2);
  EXPECT_EQ(buffer[0], L'x');
  EXPECT_EQ(buffer[1], L'y');

  EXPECT_EQ(QbxWideCompare(L"abc", L"abc"), 0);
  // The result is exactly 1 or -1, not just its sign.
  EXPECT_EQ(QbxWideCompare(L"abd", L"abc"), 1);
  EXPECT_EQ(QbxWideCompare(L"ab", L"abc"), -1);
  EXPECT_EQ(QbxWideCompareN(L"abX", L"abY", 2), 0);
}

}  // namespace
