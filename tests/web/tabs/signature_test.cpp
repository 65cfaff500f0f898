// The signature readers: tags found only at a line's start, values without
// their trailing blanks, and dates of the block's form read as UTC without
// reading past a short text.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "signature.h"

namespace {

std::string copyOf(const char* tag) {
  std::unique_ptr<char[]> value(newSignatureFromTag(tag));
  return value ? std::string(value.get()) : std::string("<null>");
}

// The block the build filled: its tags in order, the vendor's padding
// dropped from the copy, a tag absent from it, a tag inside a value.
TEST(Signature, TheBuiltBlockAnswersItsTags) {
  EXPECT_EQ(std::string(VelmoraSignature).rfind("\nVelmoraSignature: V1.00\n", 0), 0u);
  EXPECT_EQ(std::string(VelmoraSignature).substr(std::strlen(VelmoraSignature) - 12), "\nOS: Linux\n\n");
  EXPECT_EQ(copyOf("\nType: "), "Shared Library");
  EXPECT_EQ(copyOf("\nCPU: "), "x86");
  const char* vendor = getSignatureFromTag("\nVendor: ");
  ASSERT_NE(vendor, nullptr);
  const std::string raw(vendor, std::strchr(vendor, '\n') - vendor);
  EXPECT_NE(raw.back(), 'S');  // padded
  EXPECT_EQ(copyOf("\nVendor: "), "Velmora Storage Systems");
  EXPECT_EQ(copyOf("\nVersion: ").find_first_not_of("0123456789."), std::string::npos) << copyOf("\nVersion: ");
  EXPECT_EQ(copyOf("\nNoSuchTag: "), "<null>");
  EXPECT_EQ(getSignatureFromTag("\nShared"), nullptr);
  // The build date reads back as a time of this century, in UTC.
  const uint32_t built = getTimeFromSignatureDate();
  EXPECT_GT(built, 946684800u);
  const time_t when = built;
  char text[40];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y UTC", std::gmtime(&when));
  EXPECT_EQ(copyOf("\nDate: "), text);
}

// A block without a Build line, and one whose last value has no line end.
TEST(Signature, AMissingTagAndAValueAtTheEnd) {
  const std::string saved = VelmoraSignature;
  const char* block = "\nVelmoraSignature: V1.00\nVendor:    \nDate: Sun Jul 20 22:29:02 2003 UTC";
  ASSERT_LT(std::strlen(block), saved.size());
  std::strcpy(VelmoraSignature, block);
  EXPECT_EQ(copyOf("\nBuild: "), "<null>");
  EXPECT_EQ(copyOf("\nVendor: "), "");
  EXPECT_EQ(copyOf("\nDate: "), "Sun Jul 20 22:29:02 2003 UTC");
  EXPECT_EQ(getTimeFromSignatureDate(), 1058740142u);
  std::strcpy(VelmoraSignature, saved.c_str());
}

TEST(Signature, DatesOfTheBlocksFormReadAsUtc) {
  struct Case {
    const char* date;
    uint32_t seconds;
  } cases[] = {
      {"Sun Jul 20 22:29:02 2003 UTC", 1058740142u},
      {"Tue Jul  1 00:00:00 2003 UTC", 1057017600u},  // a blank before a single digit
      {"Thu Jan  1 00:00:00 1970 UTC", 0u},
      {"Tue Feb 29 12:00:00 2000 UTC", 951825600u},
      {"Fri Dec 31 23:59:59 1999 UTC", 946684799u},
      {"Mon Mar  1 00:00:00 2004 GMT", 1078099200u},  // the zone's name is not read
      {"Xyz Nov 30 01:02:03 2026", 1796000523u},       // nor the weekday
      // Years before 1970 count as the century after.
      {"Wed Jan  1 00:00:00 1969 UTC", 3124224000u},
      // Too short for the form, or no month: no date.
      {"", 0u},
      {"Sun Jul 20 22:29:02", 0u},
      {"Sun Jul 20 22:29:02 ", 0u},
      {"Sun Jux 20 22:29:02 2003 UTC", 0u},
      {"Sun jul 20 22:29:02 2003 UTC", 0u},
      {nullptr, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date != nullptr ? c.date : "(null)");
    EXPECT_EQ(getTimeFromDate(c.date), c.seconds);
  }
}

}  // namespace
