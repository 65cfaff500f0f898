// Request threads write pages at the same time, each through its own
// stream but with the shared charset, encoding and manipulator constants
// and the one process-wide text database, whose tables are read from the
// file on first use.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "html-markup.h"
#include "language.h"
#include "language_db.h"
#include "private_root.h"
#include "stream-properties.h"

namespace {

TEST(StreamThreads, PagesInSeveralLanguagesAtOnce) {
  testsupport::PrivateRoot root;
  const std::string path = root.path("/texts.db");
  LanguageDB_C::UnloadGlobalDatabase();
  LanguageDB_C::AddGlobalString(Language_C("en", "US"), 7, "Disk");
  LanguageDB_C::AddGlobalString(Language_C("de", "DE"), 7, "Platte");
  LanguageDB_C::AddGlobalString(Language_C("fr", "FR"), 7, "Disque");
  ASSERT_TRUE(LanguageDB_C::StoreGlobalDatabase(path.c_str()));
  ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(path.c_str()));  // tables not read yet

  struct Reader {
    const char* language;
    const char* country;
    const char* text;
    std::string page;
  };
  std::vector<Reader> readers = {
      {"en", "US", "Disk", {}}, {"de", "DE", "Platte", {}}, {"de", "AT", "Platte", {}},
      {"fr", "FR", "Disque", {}}, {"fr", "CA", "Disque", {}}, {"it", "IT", "Disk", {}},
  };
  std::vector<std::thread> threads;
  for (Reader& r : readers) {
    threads.emplace_back([&r] {
      BasicStreamProperties_C properties;
      properties.SetLanguage(r.language);
      properties.SetCountry(r.country);
      VStream_C s(64);
      s.SetStreamProperties(&properties);
      for (int i = 0; i < 200; ++i) {
        s << HtmlMarkup_NS::td << HtmlMarkup_NS::width(i, "px") << ResourceID_C(7) << -HtmlMarkup_NS::td;
      }
      r.page.assign(s.Buffer_P(), s.PutOffset());
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Reader& r : readers) {
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      expected += "<td width=\"" + std::to_string(i) + "px\">" + r.text + "</td>";
    }
    EXPECT_EQ(r.page, expected) << r.language << "-" << r.country;
  }
  LanguageDB_C::UnloadGlobalDatabase();
}

}  // namespace
