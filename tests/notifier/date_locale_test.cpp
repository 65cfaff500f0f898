// The system locale from the real `locale` command, and the date texts in
// several zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "date-time-format.h"
#include "system-locale.h"

namespace {

// Sets an environment variable for the life of the object (null unsets).
class EnvGuard {
 public:
  // getenv returns a pointer into the environment that a later setenv may overwrite, so the old
  // value is copied before anything changes. had_ keeps an unset variable apart from an empty one.
  // tzset makes the C library take up a changed TZ.
  EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
    tzset();
  }
  ~EnvGuard() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
    tzset();
  }

 private:
  // Not copied, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

constexpr long kJan6_2003 = 1041861909;  // Mon, 06 Jan 2003 14:05:09 GMT

TEST(SystemLocale, LanguageFromTheLocaleCommand) {
  // LC_ALL takes precedence over LANG, so it is cleared for the whole table.
  EnvGuard all("LC_ALL", nullptr);
  struct Case {
    const char* lang;  // nullptr: unset
    const char* text;
    char thousands;
    char decimal;
    const char* layout;
  } cases[] = {
      {nullptr, "en-US", ',', '.', "%m/%d/%Y  %X"},
      {"de", "de-US", '.', ',', "%Y-%m-%d  %X"},
      {"C", "en-US", ',', '.', "%m/%d/%Y  %X"},
      {"ja_JP.eucJP", "ja-JP", '.', ',', "%Y/%m/%d  %X"},
      {"de_DE.ISO-8859-1", "de-DE", '.', ',', "%d.%m.%Y  %X"},
      {"en_GB.UTF-8", "en-GB", ',', '.', "%d/%m/%Y  %X"},
      {"C.UTF-8", "en-US", ',', '.', "%m/%d/%Y  %X"},
      {"1x_2Y", "en-US", ',', '.', "%m/%d/%Y  %X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang != nullptr ? c.lang : "(unset)");
    EnvGuard lang("LANG", c.lang);
    // Built after the guard, so the row's LANG is already in place. "de" has no country and gets
    // US, and de-US ends up with the year-first layout.
    DateTimeFormat_C format;
    EXPECT_EQ(format.getLocaleStr(), c.text);
    EXPECT_EQ(format.getThousandSep(), c.thousands);
    EXPECT_EQ(format.getDecimalSep(), c.decimal);
    EXPECT_STREQ(DateTimeFormat_C::LayoutOf(format), c.layout);
  }
}

TEST(SystemLocale, AnswerLinesAsATable) {
  struct Case {
    const char* line;
    const char* language;
    const char* country;
  } cases[] = {
      {"LANG=", "", ""},          {"LANG=POSIX", "en", "US"}, {"LANG=C_C.C", "en", "US"},
      {"no equals sign", "en", "US"}, {"LANG=fr_CA", "fr", "CA"}, {"LANG=\"de_AT\"", "\"d", "_A"},
      {"LANG=C.UTF-8", "en", "US"},   {"LANG=POSIX.utf8", "en", "US"}, {"LANG=C@euro", "en", "US"},
  };
  for (const Case& c : cases) {
    std::string language, country;
    // The codes are taken by position after the equals sign: characters 1-2 and 4-5. In the quoted
    // de_AT the quote counts as the first character, which gives "d and _A. An empty value stays
    // empty, while the C and POSIX forms give en-US.
    Locale_C::ParseLocaleLine(c.line, language, country);
    EXPECT_EQ(language, c.language) << c.line;
    EXPECT_EQ(country, c.country) << c.line;
  }
}

TEST(DateTimeFormat, MailFormIsGmtWhateverTheZone) {
  EnvGuard tz("TZ", "CET-1");
  DateTimeFormat_C format;
  for (bool zone : {false, true}) {
    std::string out;
    EXPECT_GT(format.getDateTime(out, DateTimeFormat_C::kMailFormat, kJan6_2003, zone), 0);
    EXPECT_EQ(out, "Mon, 06 Jan 2003 14:05:09 GMT+0000");
    out.clear();
    format.getDateTime(out, DateTimeFormat_C::kMailFormat, 0, zone);
    EXPECT_EQ(out.substr(out.size() - 8), "GMT+0000");
  }
  // Nothing produced: the text stays.
  std::string kept = "kept";
  EXPECT_EQ(format.getDateTime(kept, "", kJan6_2003, true), 0);
  EXPECT_EQ(kept, "kept");
}

TEST(DateTimeFormat, ZonesAndLanguagesAsATable) {
  struct Case {
    const char* tz;
    const char* language;
    const char* country;
    const char* text;
  } cases[] = {
      {"XYZ-4:30", "de", "DE", "06.01.2003  18:35:09 +0430"},
      {"XYZ+4:30", "fr", "FR", "06/01/2003  09:35:09 -0430"},
      {"TON-13", "en", "NZ", "2003-01-07  03:05:09 +1300"},
      {"HLF+0:30", "it", "IT", "06/01/2003  13:35:09 -0030"},
      {"GMT0", "ja", "JP", "2003/01/06  14:05:09 +0000"},
      {"EST5", "en", "US", "01/06/2003  09:05:09 EST"},
      {"<EasternStandardTime>5", "en", "CA", "06/01/2003  09:05:09 EST"},
      {"CET-1", "fr", "CA", "06/01/2003  15:05:09 CET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    // POSIX counts TZ offsets westwards, so XYZ-4:30 lies ahead of GMT: 14:05:09 becomes 18:35:09
    // with +0430, and TON-13 passes midnight into 7 January.
    EnvGuard tz("TZ", c.tz);
    DateTimeFormat_C format;
    std::string out;
    const int length = format.getDateTime(out, Language_C(c.language, c.country), kJan6_2003, true);
    EXPECT_EQ(out, c.text);
    // 10 for the date, 2 blanks and 8 for the time; the zone that follows is written but not
    // counted.
    EXPECT_EQ(length, 20);
    // The format form writes the same offset.
    const std::string text = c.text;
    // The fifth character from the end is the sign of a numeric offset. In a row ending in EST or
    // CET it is the last digit of the seconds, so those rows are left out. Cutting 12 characters
    // drops the date and its blanks.
    if (text[text.size() - 5] == '+' || text[text.size() - 5] == '-') {
      std::string formatted;
      EXPECT_EQ(format.getDateTime(formatted, "%H:%M:%S", kJan6_2003, true), 8);
      EXPECT_EQ(formatted, text.substr(12));
    }
  }
}

}  // namespace
