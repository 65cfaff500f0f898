#include "language_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db_bytes.h"
#include "private_root.h"

namespace {

using dbbytes::entry;
using dbbytes::header;
using dbbytes::start;
using dbbytes::u32;

const Language_C kEnUS("en", "US");
const Language_C kDeDE("de", "DE");
const Language_C kDeAT("de", "AT");

// The error a look-up throws, or 0 when it finds a text.
int errorOf(const std::function<void()>& lookup) {
  try {
    lookup();
  } catch (const ResourceError& e) {
    return e.number;
  }
  return 0;
}

// One change to a good file.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};

class LanguageDBTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "db") const { return root.path("/tmp/" + name); }
  void write(const std::string& bytes, const std::string& name = "db") const { root.writeFile("/tmp/" + name, bytes); }
  std::string read(const std::string& name = "db") const { return root.readFile("/tmp/" + name); }
  void writeDamaged(const Damage& damage) const {
    std::string bytes = golden();
    damage.apply(bytes);
    write(bytes);
  }

  // de-DE {1 "Eins"} then en-US {1 "One", 2 ""}, laid out by hand.
  static std::string golden() {
    std::string b;
    start(b, 2);
    header(b, 56, 40, "de", "DE");  // at 8
    u32(b, 1);                       // table at 40
    entry(b, 1, "Eins");
    header(b, 0, 88, "en", "US");  // at 56
    u32(b, 2);                      // table at 88
    entry(b, 1, "One");
    entry(b, 2, "");
    return b;
  }

  testsupport::PrivateRoot root;
  LanguageDB_C db;
};

TEST_F(LanguageDBTest, StoreWritesTheExactLayout) {
  // Added out of order on purpose: the file is ascending regardless.
  db.AddString(kEnUS, 2, "");
  db.AddString(kEnUS, 1, "One");
  db.AddString(kDeDE, 1, "Eins");
  ASSERT_TRUE(db.Store(path().c_str()));
  EXPECT_EQ(read(), golden());
  std::vector<LanguageHeader_C> headers = db.Headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].offset, 8u);
  EXPECT_EQ(headers[0].table, 40u);
  EXPECT_EQ(headers[0].next, 56u);
  EXPECT_EQ(headers[1].offset, 56u);
  EXPECT_EQ(headers[1].table, 88u);
  EXPECT_EQ(headers[1].next, 0u);
  // The database reads on from the file it wrote.
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "Eins");
}

TEST_F(LanguageDBTest, LoadReadsTheGoldenFile) {
  write(golden());
  ASSERT_TRUE(db.Load(path().c_str()));
  EXPECT_EQ(db.Languages(), (std::vector<Language_C>{kDeDE, kEnUS}));
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "Eins");
  EXPECT_EQ(db.GetResource(kEnUS, 1).str(), "One");
  EXPECT_TRUE(db.GetResource(kEnUS, 2).empty());
  EXPECT_EQ(db[kEnUS].Count(), 2u);
}

TEST_F(LanguageDBTest, RoundTripIsByteExact) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  std::string big(200 * 1024, 'x');  // longer than one read piece
  big[123456] = '\0';
  const std::vector<std::pair<Language_C, std::vector<std::pair<unsigned, std::string>>>> content = {
      {kEnUS, {{0, "zero id"}, {1, allBytes}, {2, ""}, {0xFFFFFFFFu, "last id"}, {7, big}}},
      {Language_C("fr", "CAN", 3, 4), {{1, "caf\xc3\xa9"}, {2, std::string("a\0b", 3)}}},
      {kDeAT, {}},
  };
  for (const auto& [language, texts] : content) {
    db.AddString(language, 99, "tmp");
    for (const auto& [id, text] : texts) db.AddString(language, id, text);
  }
  ASSERT_TRUE(db.Store(path().c_str()));
  LanguageDB_C loaded;
  ASSERT_TRUE(loaded.Load(path().c_str()));
  EXPECT_EQ(loaded.Languages(), db.Languages());
  for (const auto& [language, texts] : content) {
    EXPECT_EQ(loaded[language].Count(), texts.size() + 1);
    for (const auto& [id, text] : texts) EXPECT_EQ(loaded.GetResource(language, id).str(), text) << id;
  }
  // Storing what was loaded gives the same bytes again.
  ASSERT_TRUE(loaded.Store(path("again").c_str()));
  EXPECT_EQ(read("again"), read());
}

TEST_F(LanguageDBTest, TablesAreReadOnlyWhenNeeded) {
  std::string bytes = golden();
  write(bytes);
  ASSERT_TRUE(db.Load(path().c_str()));
  // Change de-DE's text in the open file: the table is read after Load.
  bytes.replace(52, 4, "Zwei");
  write(bytes);
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "Zwei");
  bytes.replace(52, 4, "Drei");
  write(bytes);
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "Zwei");  // and only once
}

TEST_F(LanguageDBTest, StoreOverTheLoadedFileKeepsUnreadTables) {
  write(golden());
  ASSERT_TRUE(db.Load(path().c_str()));
  db.AddString(kDeAT, 5, "Servus");
  ASSERT_TRUE(db.Store(path().c_str()));
  LanguageDB_C loaded;
  ASSERT_TRUE(loaded.Load(path().c_str()));
  EXPECT_EQ(loaded.GetResource(kDeDE, 1).str(), "Eins");
  EXPECT_EQ(loaded.GetResource(kEnUS, 1).str(), "One");
  EXPECT_EQ(loaded.GetResource(kDeAT, 5).str(), "Servus");
}

class FallbackTest : public LanguageDBTest {
 protected:
  void SetUp() override {
    db.AddString(kEnUS, 1, "en-US 1");
    db.AddString(kEnUS, 2, "en-US 2");
    db.AddString(kEnUS, 3, "en-US 3");
    db.AddString(kEnUS, 4, "en-US 4");
    db.AddString(kDeDE, 1, "de-DE 1");
    db.AddString(kDeDE, 2, "de-DE 2");
    db.AddString(kDeAT, 1, "de-AT 1");
    db.AddString(Language_C("fr", "FR"), 4, "fr-FR 4");
    db.AddString(Language_C("en", "US", 0, 7), 3, "en-US/7 3");
    ASSERT_TRUE(db.Store(path().c_str()));
    ASSERT_TRUE(db.Load(path().c_str()));  // look-ups read tables from the file
  }
};

struct ChainCase {
  Language_C language;
  unsigned id;
  const char* text;  // nullptr: the look-up throws `error`
  int error;
};

TEST_F(FallbackTest, ChainEndsAtEnglish) {
  const ChainCase cases[] = {
      {kDeAT, 1, "de-AT 1", 0},
      {kDeAT, 2, "de-DE 2", 0},                  // same language first
      {kDeAT, 3, "en-US 3", 0},                  // then English
      {Language_C("fr", "CA"), 1, "en-US 1", 0},  // no French text: English
      {Language_C("fr", "CA"), 4, "fr-FR 4", 0},  // French before English
      {Language_C("de", "CH"), 2, "de-DE 2", 0},  // no table of its own
      {Language_C("ja", "JP"), 3, "en-US 3", 0},
      {Language_C("en", "GB"), 2, "en-US 2", 0},
      {Language_C("en", "US", 0, 7), 1, "en-US 1", 0},  // other codes relax first
      {Language_C("en", "US", 0, 7), 3, "en-US/7 3", 0},
      {kEnUS, 3, "en-US 3", 0},
      {kDeAT, 99, nullptr, 1},  // nowhere
      {kEnUS, 99, nullptr, 1},  // en-US stops the chain at once
      {Language_C("ja", "JP"), 99, nullptr, 1},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.language.LanguageText() + "-" + c.language.CountryText() + " " + std::to_string(c.id));
    if (c.text != nullptr) {
      EXPECT_EQ(db.GetResource(c.language, c.id).str(), c.text);
      EXPECT_EQ(LanguageDB_C(db).GetResource(c.language, c.id).str(), c.text);
    } else {
      EXPECT_EQ(errorOf([&] { db.GetResource(c.language, c.id); }), c.error);
    }
  }
}

TEST_F(FallbackTest, ClosestLanguageByLevel) {
  EXPECT_EQ(db.FindClosestLang(kDeAT), kDeDE);
  EXPECT_EQ(db.FindClosestLang(kDeDE), kDeAT);
  EXPECT_EQ(db.FindClosestLang(Language_C("fr", "CA")), Language_C("fr", "FR"));
  EXPECT_EQ(db.FindClosestLang(Language_C("ja", "JP")), kEnUS);
  // Level 1 (code 4 ignored) comes before level 12.
  EXPECT_EQ(db.FindClosestLang(kEnUS), Language_C("en", "US", 0, 7));
  LanguageDB_C onlyEnglish;
  onlyEnglish.AddString(kEnUS, 1, "x");
  EXPECT_EQ(onlyEnglish.FindClosestLang(kEnUS), kEnUS);  // nothing else: itself
}

TEST_F(LanguageDBTest, ChainWithoutEnglish) {
  db.AddString(kDeDE, 1, "de-DE 1");
  EXPECT_EQ(db.GetResource(kDeAT, 1).str(), "de-DE 1");
  EXPECT_EQ(errorOf([&] { db.GetResource(kDeAT, 2); }), 1);
  EXPECT_EQ(errorOf([&] { db.GetResource(Language_C("fr", "FR"), 1); }), 2);  // nothing matches
  EXPECT_EQ(errorOf([&] { db[kDeAT]; }), 2);
  EXPECT_EQ(errorOf([&] { db[kDeDE][2]; }), 1);
}

TEST_F(LanguageDBTest, EmptyDatabase) {
  std::string bytes;
  start(bytes, 0);
  write(bytes);
  ASSERT_TRUE(db.Load(path().c_str()));
  EXPECT_TRUE(db.Languages().empty());
  EXPECT_EQ(errorOf([&] { db.GetResource(kEnUS, 1); }), 2);
  EXPECT_EQ(errorOf([&] { db.GetResource(kDeAT, 1); }), 2);
  ASSERT_TRUE(db.Store(path("empty").c_str()));
  EXPECT_EQ(read("empty"), bytes);
}

// A damaged file: Load answers false and leaves nothing loaded.
TEST_F(LanguageDBTest, DamagedFilesDoNotLoad) {
  const Damage damages[] = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"marker only", [](std::string& b) { b.resize(4); }},
      {"cut in the count", [](std::string& b) { b.resize(7); }},
      {"cut in the first header", [](std::string& b) { b.resize(20); }},
      {"cut in the second header", [](std::string& b) { b.resize(70); }},
      {"marker byte 0", [](std::string& b) { b[0] = 1; }},
      {"marker byte 3", [](std::string& b) { b[3] = 0; }},
      {"marker reversed", [](std::string& b) { b.replace(0, 4, "\x01\x00\x00\x00", 4); }},
      {"next header past the end", [](std::string& b) { dbbytes::putU64At(b, 8, 5000); }},
      {"next header beyond 32 bits", [](std::string& b) { dbbytes::putU64At(b, 8, (1ull << 32) + 56); }},
      {"next header at 2^31", [](std::string& b) { dbbytes::putU64At(b, 8, 1ull << 31); }},
      {"chain ends early", [](std::string& b) { dbbytes::putU64At(b, 8, 0); }},
      {"more languages than the file holds", [](std::string& b) { dbbytes::putU32At(b, 4, 4); }},
      {"huge language count", [](std::string& b) { dbbytes::putU32At(b, 4, 0xFFFFFFFFu); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    writeDamaged(d);
    db.AddString(kEnUS, 1, "before");
    EXPECT_FALSE(db.Load(path().c_str()));
    EXPECT_TRUE(db.Languages().empty());
    EXPECT_EQ(errorOf([&] { db.GetResource(kEnUS, 1); }), 2);
  }
  EXPECT_FALSE(db.Load(path("missing").c_str()));
}

// A damaged table: Load succeeds (tables are read later); the language
// cannot be had and the chain passes over it.
TEST_F(LanguageDBTest, DamagedTablesAreSkipped) {
  const Damage damages[] = {
      {"table offset past the end", [](std::string& b) { dbbytes::putU64At(b, 16, 9000); }},
      {"table offset beyond 32 bits", [](std::string& b) { dbbytes::putU64At(b, 16, (1ull << 32) + 40); }},
      {"count larger than the file", [](std::string& b) { dbbytes::putU32At(b, 40, 1000000); }},
      {"huge count", [](std::string& b) { dbbytes::putU32At(b, 40, 0xFFFFFFFFu); }},
      {"text length past the end", [](std::string& b) { dbbytes::putU32At(b, 48, 100000); }},
      {"huge text length", [](std::string& b) { dbbytes::putU32At(b, 48, 0xFFFFFFF0u); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    writeDamaged(d);
    ASSERT_TRUE(db.Load(path().c_str()));
    EXPECT_EQ(errorOf([&] { db[kDeDE]; }), 2);
    EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "One");  // from en-US
  }
  // A cut in the last table: the earlier one is still whole.
  std::string cut = golden();
  cut.resize(cut.size() - 5);
  write(cut);
  ASSERT_TRUE(db.Load(path().c_str()));
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "Eins");
  EXPECT_EQ(errorOf([&] { db.GetResource(kEnUS, 1); }), 2);
  // Such a database cannot be stored: a table would be lost.
  EXPECT_FALSE(db.Store(path("copy").c_str()));
  EXPECT_FALSE(File_C::Exists(path("copy").c_str()));
  // A failed Store loses nothing: tables not read yet can still be read.
  writeDamaged({"damaged first table", [](std::string& b) { dbbytes::putU32At(b, 48, 100000); }});
  ASSERT_TRUE(db.Load(path().c_str()));
  EXPECT_FALSE(db.Store(path("copy").c_str()));
  EXPECT_EQ(db.GetResource(kEnUS, 1).str(), "One");
  EXPECT_EQ(db.GetResource(kDeDE, 1).str(), "One");
  // Only that Store failed: the next one writes every table that could be
  // read, and the stored file loads whole.
  ASSERT_TRUE(db.Store(path("copy").c_str()));
  LanguageDB_C copy;
  ASSERT_TRUE(copy.Load(path("copy").c_str()));
  EXPECT_EQ(copy.GetResource(kEnUS, 1).str(), "One");
  EXPECT_EQ(errorOf([&] { copy[kDeDE]; }), 2);
}

TEST_F(LanguageDBTest, RepeatsKeepTheLaterOne) {
  std::string b;
  start(b, 2);
  header(b, 0, 40, "en", "US");  // next filled in below
  u32(b, 3);
  entry(b, 5, "first");
  entry(b, 5, "later");
  entry(b, 1, "one");  // out of order
  size_t second = b.size();
  header(b, 0, second + 32, "en", "US");
  u32(b, 1);
  entry(b, 2, "second header");
  dbbytes::putU64At(b, 8, second);
  write(b);
  ASSERT_TRUE(db.Load(path().c_str()));
  // The later header of a language replaces the earlier one.
  EXPECT_EQ(db.GetResource(kEnUS, 2).str(), "second header");
  EXPECT_EQ(errorOf([&] { db.GetResource(kEnUS, 5); }), 1);
  // Within a table the later text wins and order does not matter.
  dbbytes::putU64At(b, 8, 0);
  dbbytes::putU32At(b, 4, 1);
  write(b);
  ASSERT_TRUE(db.Load(path().c_str()));
  EXPECT_EQ(db.GetResource(kEnUS, 5).str(), "later");
  EXPECT_EQ(db.GetResource(kEnUS, 1).str(), "one");
  EXPECT_EQ(db[kEnUS].Count(), 2u);
}

TEST_F(LanguageDBTest, AddReplacesAndCreates) {
  EXPECT_TRUE(db.AddString(kDeAT, 3, "alt"));
  EXPECT_TRUE(db.AddResource(kDeAT, 3, LangRes_C("neu")));
  EXPECT_TRUE(db.AddResource(kDeAT, 2, LangRes_C(static_cast<const char*>(nullptr))));
  EXPECT_EQ(db.GetResource(kDeAT, 3).str(), "neu");
  EXPECT_TRUE(db.GetResource(kDeAT, 2).empty());
  EXPECT_EQ(db[kDeAT].Count(), 2u);
  // Ids come out ascending however they went in.
  for (unsigned id : {900u, 5u, 40u, 1u, 600u}) db.AddString(kDeAT, id, std::to_string(id));
  std::vector<unsigned> ids;
  for (const auto& e : db[kDeAT]) ids.push_back(e.first);
  EXPECT_EQ(ids, (std::vector<unsigned>{1, 2, 3, 5, 40, 600, 900}));
  for (unsigned id : {900u, 5u, 40u, 1u, 600u}) EXPECT_EQ(db.GetResource(kDeAT, id).str(), std::to_string(id));
}

TEST_F(LanguageDBTest, CopiesAreIndependent) {
  write(golden());
  ASSERT_TRUE(db.Load(path().c_str()));
  LanguageDB_C copy(db);
  db.Unload();
  File_C::Delete(path().c_str());
  EXPECT_EQ(copy.GetResource(kDeDE, 1).str(), "Eins");
  EXPECT_EQ(copy.GetResource(kDeAT, 2).str(), "");
  copy.AddString(kDeDE, 1, "changed");
  LanguageDB_C other;
  other = copy;
  copy.Unload();
  EXPECT_EQ(other.GetResource(kDeDE, 1).str(), "changed");
  EXPECT_EQ(errorOf([&] { db.GetResource(kDeDE, 1); }), 2);
}

TEST_F(LanguageDBTest, StoreFailureKeepsTheTexts) {
  db.AddString(kEnUS, 1, "kept");
  EXPECT_FALSE(db.Store(path("no/such/dir/db").c_str()));
  EXPECT_EQ(db.GetResource(kEnUS, 1).str(), "kept");
  ASSERT_TRUE(db.Store(path().c_str()));
  EXPECT_EQ(db.GetResource(kEnUS, 1).str(), "kept");
}

TEST_F(LanguageDBTest, GlobalDatabase) {
  LanguageDB_C::UnloadGlobalDatabase();
  EXPECT_TRUE(LanguageDB_C::AddGlobalString(kEnUS, 10015, "1"));
  EXPECT_TRUE(LanguageDB_C::AddGlobalResource(kDeDE, 10016, LangRes_C("Hallo")));
  ASSERT_TRUE(LanguageDB_C::StoreGlobalDatabase(path().c_str()));
  ASSERT_TRUE(LanguageDB_C::UnloadGlobalDatabase());
  EXPECT_EQ(errorOf([&] { LanguageDB_C::GetGlobalResource(kEnUS, 10015); }), 2);
  ASSERT_TRUE(LanguageDB_C::LoadGlobalDatabase(path().c_str()));
  EXPECT_EQ(LanguageDB_C::GetGlobalResource(kDeAT, 10016).str(), "Hallo");
  EXPECT_EQ(LanguageDB_C::GetGlobalResource(kDeAT, 10015)[0], '1');
  EXPECT_EQ(&g_ldbResources.GetResource(kEnUS, 10015), &LanguageDB_C::GetGlobalResource(kEnUS, 10015));
  LanguageDB_C::UnloadGlobalDatabase();
}

// First look-ups of the same languages from many threads at once.
TEST_F(LanguageDBTest, ConcurrentFirstLookups) {
  for (unsigned id = 0; id < 200; ++id) {
    db.AddString(kEnUS, id, "en " + std::to_string(id));
    if (id % 2 == 0) db.AddString(kDeDE, id, "de " + std::to_string(id));
  }
  ASSERT_TRUE(db.Store(path().c_str()));
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(db.Load(path().c_str()));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (unsigned id = t; id < 200; id += 3) {
          std::string want = (id % 2 == 0 ? "de " : "en ") + std::to_string(id);
          if (db.GetResource(kDeAT, id).str() != want) wrong++;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

}  // namespace
