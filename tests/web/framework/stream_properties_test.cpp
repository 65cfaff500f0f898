// Resource numbers written into a stream come out in the stream's language,
// or in the closest language that has the text; a text no language has
// writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "language.h"
#include "language_db.h"
#include "private_root.h"
#include "stream-properties.h"

namespace {

std::string Written(const VStream_C& s) { return std::string(s.Buffer_P(), s.PutOffset()); }

class LocalizedText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Built, stored and loaded again, as the application loads its file.
    LanguageDB_C::UnloadGlobalDatabase();
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 1, "Controller");
    LanguageDB_C::AddGlobalString(Language_C("en", "US"), 2, "Array");
    LanguageDB_C::AddGlobalString(Language_C("de", "DE"), 1, "Steuerung");
    LanguageDB_C::AddGlobalString(Language_C("fr", "FR"), 3, "Seulement");
    path_ = root_.path("/texts.db");
    ASSERT_TRUE(LanguageDB_C::StoreGlobalDatabase(path_.c_str()));
    LanguageDB_C::UnloadGlobalDatabase();
    ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(path_.c_str()));
  }
  void TearDown() override { LanguageDB_C::UnloadGlobalDatabase(); }

  std::string WriteIn(const char* language, const char* country, unsigned id) {
    BasicStreamProperties_C properties;
    properties.SetLanguage(language);
    properties.SetCountry(country);
    VStream_C s(0);
    s.SetStreamProperties(&properties);
    s << ResourceID_C(id) << '|';
    return Written(s);
  }

  testsupport::PrivateRoot root_;
  std::string path_;
};

TEST_F(LocalizedText, TextComesInTheStreamsLanguageOrTheClosestOne) {
  struct Case {
    const char* language;
    const char* country;
    unsigned id;
    const char* expected;
  } cases[] = {
      {"de", "DE", 1, "Steuerung|"},   // the language itself
      {"de", "AT", 1, "Steuerung|"},   // same language, other country
      {"de", "DE", 2, "Array|"},       // the language lacks it: English
      {"fr", "CA", 1, "Controller|"},  // no French table has it
      {"en", "US", 1, "Controller|"},
      {"en", "US", 3, "|"},            // only a non-English table has it
      {"en", "US", 99, "|"},           // no language has it
      {"", "", 1, "|"},                // unusable codes: nothing, no failure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WriteIn(c.language, c.country, c.id), c.expected) << c.language << "-" << c.country << " " << c.id;
  }
}

TEST_F(LocalizedText, WidthPadsTheTextAndAMissingTextLeavesTheStreamAsItWas) {
  BasicStreamProperties_C properties;
  properties.SetLanguage("de");
  properties.SetCountry("DE");
  VStream_C s(0);
  s.SetStreamProperties(&properties);
  s << VStream_NS::rightjustify << VStream_NS::fieldwidth(12) << ResourceID_C(1) << ResourceID_C(2) << '|';
  EXPECT_EQ(Written(s), "   SteuerungArray|");
  s.Discard();
  s << ResourceID_C(99) << "next" << 5;
  EXPECT_EQ(Written(s), "next5");

  VStream_C bare(0);  // no properties: the default language
  bare << ResourceID_C(2);
  EXPECT_EQ(Written(bare), "Array");
}

TEST_F(LocalizedText, PropertiesKeepTwoLetterCodes) {
  BasicStreamProperties_C properties;
  EXPECT_STREQ(properties.Language_P(), "");
  EXPECT_STREQ(properties.Country_P(), "");
  properties.SetLanguage("fr");
  properties.SetCountry("CAN");
  EXPECT_STREQ(properties.Language_P(), "fr");
  EXPECT_STREQ(properties.Country_P(), "CAN");
  properties.SetCountry("ABCDE");
  EXPECT_STREQ(properties.Country_P(), "ABC");
  BasicStreamProperties_C copy = properties;
  properties.SetLanguage(nullptr);
  EXPECT_STREQ(copy.Language_P(), "fr");
  EXPECT_STREQ(properties.Language_P(), "");
  EXPECT_EQ(KestFontSize_S().values[2], 0u);
  EXPECT_STREQ(KestString_C("x").Str_P(), "x");
}

}  // namespace
