/*
 * Checks a language value from several sides: how its letters are packed into 32-bit numbers,
 * which codes are accepted, how values order and match, and how they are stored. The relaxation
 * counter ties the later tests together: Fallback raises it, DegradedMatch reads it, and
 * comparison and storage leave it out. Tests that need a relaxed value step one up through
 * atLevel, which itself depends on Fallback.
 */
#include "language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file.h"
#include "private_root.h"

namespace {

Language_C lang(const char* language, const char* country, unsigned code3 = 0, unsigned code4 = 0) {
  return Language_C(language, country, code3, code4);
}

// A language at a given relaxation level (one of those Fallback reaches).
Language_C atLevel(Language_C language, int level) {
  // Fallback visits eleven levels before it gives up, so 16 steps are enough for whichever of them
  // is asked for; level 12, for instance, takes eight calls. For a level that Fallback skips, such
  // as 8, the bound ends the loop and the value comes back at another level.
  for (int step = 0; step < 16 && language.Counter() != static_cast<uint32_t>(level); ++step) language.Fallback();
  return language;
}

TEST(Language, PacksLettersFirstInLowestByte) {
  Language_C en;
  uint8_t bytes[4];
  uint32_t packed = en.Language();
  std::memcpy(bytes, &packed, 4);
  EXPECT_EQ(bytes[0], 0x65);
  EXPECT_EQ(bytes[1], 0x6E);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(Language_C::StringToU32("en"), 0x6E65u);
  // Packing stops after four letters: 'd' (0x64) lands in the top byte and "ef" is dropped.
  EXPECT_EQ(Language_C::StringToU32("abcdef"), 0x64636261u);
  EXPECT_EQ(Language_C::StringToU32(""), 0u);
  EXPECT_EQ(en.LanguageText(), "en");
  EXPECT_EQ(en.CountryText(), "US");
  EXPECT_EQ(en.Code3(), 0u);
  EXPECT_EQ(en.Code4(), 0u);
}

struct CodeCase {
  const char* language;
  const char* country;
  bool valid;
  const char* wantLanguage;  // after SetLang, also after a refusal
  const char* wantCountry;
};

TEST(Language, SetLangAndConstructorCheckCodes) {
  // Null picks a default, en or US, while an empty string is refused as a code of the wrong
  // length.
  const CodeCase cases[] = {
      {"de", "DE", true, "de", "DE"},
      {"de", "DEU", true, "de", "DEU"},
      {nullptr, "DE", true, "en", "DE"},
      {"fr", nullptr, true, "fr", "US"},
      {nullptr, nullptr, true, "en", "US"},
      {"deu", "DE", false, "en", "XX"},  // refused at the language: country untouched
      {"d", "DE", false, "en", "XX"},
      {"", "DE", false, "en", "XX"},
      {"de", "D", false, "de", "US"},  // refused at the country
      {"de", "DEUT", false, "de", "US"},
      {"de", "", false, "de", "US"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "(null)") + "/" + (c.country ? c.country : "(null)"));
    // Starting from it-XX, which no row asks for, shows what the call wrote. With "de" and "D" the
    // language is already stored when the country is refused, so the value ends as de-US.
    Language_C value("it", "XX");
    EXPECT_EQ(value.SetLang(c.language, c.country, 7, 9), c.valid);
    EXPECT_EQ(value.LanguageText(), c.wantLanguage);
    EXPECT_EQ(value.CountryText(), c.wantCountry);
    if (c.valid) {
      EXPECT_EQ(value.Code3(), 7u);
      EXPECT_EQ(value.Code4(), 9u);
      EXPECT_NO_THROW(Language_C(c.language, c.country, 0, 0));
    } else {
      try {
        // The constructor refuses the same codes by throwing, so reaching the next line is itself
        // a failure.
        Language_C(c.language, c.country, 0, 0);
        ADD_FAILURE() << "no throw";
      } catch (const ResourceError& e) {
        EXPECT_EQ(e.number, 4);
      }
    }
  }
}

TEST(Language, OrdersByPackedCodesAndIgnoresCounter) {
  EXPECT_TRUE(lang("en", "US", 0, 0) < lang("en", "US", 0, 1));
  // Language outweighs country: "en" is 0x6E65 and "fr" 0x7266, so en-US comes first although "US"
  // (0x5355) is greater than "CA" (0x4143).
  EXPECT_TRUE(lang("en", "US", 0, 1) < lang("fr", "CA", 0, 0));
  EXPECT_TRUE(lang("en", "US", 0, 9) < lang("en", "US", 1, 0));
  EXPECT_FALSE(lang("en", "US") < lang("en", "US"));
  // Packed order is by the last letter first: "za" (0x617A) < "az" (0x7A61).
  EXPECT_TRUE(lang("za", "US") < lang("az", "US"));
  Language_C relaxed = atLevel(lang("de", "AT"), 3);
  EXPECT_NE(relaxed.Counter(), 0u);
  EXPECT_TRUE(relaxed == lang("de", "AT"));
  // Neither side may order before the other while == holds, or a sorted container would keep both
  // as different keys.
  EXPECT_FALSE(relaxed < lang("de", "AT"));
  EXPECT_FALSE(lang("de", "AT") < relaxed);
  EXPECT_TRUE(lang("de", "AT", 1, 0) != lang("de", "AT", 0, 1));
}

TEST(Language, FallbackLevelsThenExhausted) {
  Language_C value("de", "AT");
  std::vector<uint32_t> levels;
  while (value.Fallback()) levels.push_back(value.Counter());
  // Levels 8 to 11 are skipped: bit 8, which lets en-US stand in, comes only together with bit 4,
  // which drops the country. The twelfth call returns false and puts the counter back to 0.
  EXPECT_EQ(levels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15}));
  EXPECT_EQ(value.Counter(), 0u);  // restored
  EXPECT_TRUE(value.Fallback());   // and starts again
  EXPECT_EQ(value.Counter(), 1u);
  value.Restore();
  EXPECT_EQ(value.Counter(), 0u);
}

struct MatchCase {
  int level;
  Language_C self;
  Language_C other;
  bool match;
};

// One row per level and the relaxation it brings.
TEST(Language, DegradedMatchByLevel) {
  // The level is a set of bits: 1 ignores code 4, 2 ignores code 3, 4 ignores the country, 8 lets
  // en-US match. Level 6 is 4 + 2, so de-AT matches de-DE with code 3 at 1, but not once code 4
  // differs as well.
  const MatchCase cases[] = {
      {0, lang("de", "DE", 1, 2), lang("de", "DE", 1, 2), true},
      {0, lang("de", "DE", 1, 2), lang("de", "DE", 1, 3), false},
      {1, lang("de", "DE", 1, 2), lang("de", "DE", 1, 3), true},   // code 4 ignored
      {1, lang("de", "DE", 1, 2), lang("de", "DE", 5, 2), false},  // code 3 still counts
      {2, lang("de", "DE", 1, 2), lang("de", "DE", 5, 2), true},
      {2, lang("de", "DE", 1, 2), lang("de", "DE", 5, 3), false},
      {3, lang("de", "DE", 1, 2), lang("de", "DE", 5, 3), true},
      {3, lang("de", "AT"), lang("de", "DE"), false},  // country still counts
      {4, lang("de", "AT"), lang("de", "DE"), true},
      {4, lang("de", "AT"), lang("de", "DE", 0, 1), false},
      {4, lang("de", "AT"), lang("fr", "AT"), false},
      {5, lang("de", "AT"), lang("de", "DE", 0, 1), true},
      {6, lang("de", "AT"), lang("de", "DE", 1, 0), true},
      {6, lang("de", "AT"), lang("de", "DE", 1, 1), false},
      {7, lang("de", "AT"), lang("de", "CH", 3, 4), true},
      {7, lang("fr", "FR"), lang("en", "US"), false},
      {12, lang("fr", "FR"), lang("en", "US"), true},   // en-US stands in for any language
      {12, lang("fr", "FR"), lang("de", "DE"), false},  // but no other language does
      {12, lang("en", "US"), lang("de", "DE"), true},   // either side may be en-US
      {12, lang("fr", "FR"), lang("en", "GB"), false},
      {12, lang("fr", "FR"), lang("en", "US", 0, 1), false},
      {13, lang("fr", "FR"), lang("en", "US", 0, 1), true},
      {13, lang("fr", "FR"), lang("en", "US", 1, 0), false},
      {14, lang("fr", "FR"), lang("en", "US", 1, 0), true},
      {14, lang("fr", "FR"), lang("en", "US", 1, 1), false},
      {15, lang("fr", "FR", 4, 4), lang("en", "US", 1, 1), true},
      {15, lang("fr", "FR"), lang("en", "GB"), false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " " + c.self.LanguageText() + "-" + c.self.CountryText() +
                 " vs " + c.other.LanguageText() + "-" + c.other.CountryText());
    Language_C self = atLevel(c.self, c.level);
    ASSERT_EQ(self.Counter(), static_cast<uint32_t>(c.level));
    EXPECT_EQ(self.DegradedMatch(c.other), c.match);
    // A bit set in either counter counts.
    Language_C other = atLevel(c.other, c.level);
    EXPECT_EQ(Language_C(c.self).DegradedMatch(other), c.match);
  }
}

TEST(Language, StoresSixteenLittleEndianBytes) {
  testsupport::PrivateRoot root;
  std::string path = root.path("/tmp/lang");
  std::unique_ptr<File_C> file(File_C::Alloc());
  ASSERT_TRUE(file->OpenTrunc(path.c_str()));
  Language_C stored = atLevel(lang("de", "AT", 0x01020304, 5), 3);
  ASSERT_TRUE(stored.Store(file.get()));
  file->Close();
  // The four fields take four bytes each. The length is passed because the zero bytes would
  // otherwise end the expected text after "de".
  EXPECT_EQ(root.readFile("/tmp/lang"), std::string("de\0\0AT\0\0\x04\x03\x02\x01\x05\0\0\0", 16));

  ASSERT_TRUE(file->OpenRead(path.c_str()));
  Language_C loaded;
  ASSERT_TRUE(loaded.Load(file.get()));
  EXPECT_EQ(loaded, stored);
  EXPECT_EQ(loaded.Code3(), 0x01020304u);
  EXPECT_EQ(loaded.Counter(), 0u);  // the counter is not stored
  EXPECT_FALSE(loaded.Load(file.get()));  // nothing left: a short read
  // A language in the middle of a fallback keeps its level when it loads.
  ASSERT_TRUE(file->OpenRead(path.c_str()));
  Language_C searching = atLevel(lang("fr", "FR"), 3);
  ASSERT_TRUE(searching.Load(file.get()));
  EXPECT_EQ(searching, stored);
  EXPECT_EQ(searching.Counter(), 3u);

  // One byte short of a full record.
  root.writeFile("/tmp/lang", std::string(15, 'x'));
  ASSERT_TRUE(file->OpenRead(path.c_str()));
  EXPECT_FALSE(loaded.Load(file.get()));
  file->Close();
  EXPECT_FALSE(loaded.Store(file.get()));  // closed: nothing written
}

}  // namespace
