// The sources of torvnDB: catalogs read as the service reads them, the
// translation sources, and the refusals that name their line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "event_db_source.h"

namespace {

using eventdb::EventText;

bool catalog(const std::string& name, const std::string& text, std::vector<EventText>& texts, std::string& error) {
  std::istringstream in(text);
  return eventdb::parseCatalog(in, name, texts, error);
}

bool translation(const std::string& text, std::vector<EventText>& texts, std::string& error) {
  std::istringstream in(text);
  return eventdb::parseTranslation(in, "de.txt", texts, error);
}

TEST(EventDbSource, CatalogsAndTranslationsMeetInOneDatabase) {
  std::vector<EventText> texts;
  std::string error;
  ASSERT_TRUE(catalog("/src/KYRRIN.MSG", "1 first %1\n\n2 second\r\n1000 \n", texts, error)) << error;
  ASSERT_TRUE(translation("# comment\n\nlanguage de-DE\nKYRRIN.MSG 2 zweite\r\nkyrrin.msg 1000 \n"
                          "KYRRIN.MSG 9 left behind\n",
                          texts, error))
      << error;
  LanguageDB_C db;
  std::vector<std::string> warnings;
  ASSERT_TRUE(eventdb::addTexts(texts, db, error, warnings)) << error;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("de.txt:6"), std::string::npos) << warnings[0];
  const Language_C english, german("de", "DE");
  EXPECT_EQ(db.GetResource(english, 3000001).str(), "first %1");
  EXPECT_EQ(db.GetResource(german, 3000002).str(), "zweite");
  EXPECT_EQ(db.GetResource(german, 3001000).str(), "");
  EXPECT_EQ(db.GetResource(german, 3000001).str(), "first %1");  // falls back to English
  EXPECT_THROW(db.GetResource(english, 3000009), ResourceError);
}

TEST(EventDbSource, RefusalsNameTheLine) {
  struct Case {
    const char* what;
    const char* catalogName;  // null: the text is a translation source
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"catalog line without a number", "TORVN.MSG", "1 a\nno number\n", "TORVN.MSG:2: no message number"},
      {"catalog outside the table", "OTHER.MSG", "1 a\n", "OTHER.MSG:1: 'OTHER.MSG' is not a catalog"},
      {"negative message number", "TORVN.MSG", "-1 a\n", "TORVN.MSG:1: message number -1 lies outside"},
      {"number beyond a catalog's span", "GKM.MSG", "1000000 a\n", "GKM.MSG:1: message number 1000000 lies"},
      {"translation without its language", nullptr, "TORVN.MSG 1 a\n", "de.txt:1: the first line must be"},
      {"unknown language tag", nullptr, "language german\n", "de.txt:1: the first line must be"},
      {"no number", nullptr, "language de-DE\nTORVN.MSG x a\n", "de.txt:2: 'x' is no message number"},
      {"no catalog", nullptr, "language de-DE\n74\n", "de.txt:2: expected 'CATALOG NUMBER TEXT'"},
      {"empty source", nullptr, "# only a comment\n", "de.txt:1: no 'language TAG' line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EventText> texts;
    std::string error;
    EXPECT_FALSE(c.catalogName != nullptr ? catalog(c.catalogName, c.text, texts, error)
                                          : translation(c.text, texts, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // The same message twice, across two sources.
  std::vector<EventText> texts;
  std::string error;
  ASSERT_TRUE(catalog("TORVN.MSG", "74 started\n", texts, error));
  ASSERT_TRUE(translation("language de-DE\nTORVN.MSG 74 a\nTORVN.MSG 74 b\n", texts, error));
  LanguageDB_C db;
  std::vector<std::string> warnings;
  EXPECT_FALSE(eventdb::addTexts(texts, db, error, warnings));
  EXPECT_EQ(error, "de.txt:3: the same message again (first at de.txt:2)");
}

}  // namespace
