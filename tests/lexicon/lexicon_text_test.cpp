/*
 * Covers the text form of the lexicon at two levels. The first tests call the parser, the
 * escaping, the tag functions and the writer directly, on strings held in memory. The fixture
 * tests run the built command-line tool through a shell, with its files in a private root, and
 * judge it by exit status, captured output and the files it leaves. At both levels, written output
 * is also compared with or turned back into its source.
 */
#include "lexicon_text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "private_root.h"

namespace {

using lexicontext::SourceText;

// The parser's verdict reaches the caller only through error: empty after success, the reason
// after a refusal. A caller that leaves error out gets whatever texts were filled in, with no sign
// of a failure.
std::vector<SourceText> parse(const std::string& source, std::string* error = nullptr) {
  std::istringstream in(source);
  std::vector<SourceText> texts;
  std::string why;
  bool ok = lexicontext::parseSource(in, "src", texts, why);
  if (error != nullptr) *error = ok ? "" : why;
  return texts;
}

TEST(LexiconText, ParsesLines) {
  std::string error;
  // Skipped lines still count, so the first text is at src:4. A single blank or tab ends the
  // number and the rest belongs to the text: two blanks after 7 leave " leading blank". A trailing
  // blank is kept, but the CR before the line end is dropped.
  std::vector<SourceText> texts = parse(
      "# comment\n"
      "\n"
      "   \t\n"
      "en-US 1000 Logical drive\n"
      "de-AT\t0x3e9\tzwei  Leerzeichen \r\n"
      "fr-CAN 7  leading blank\n"
      "en-US-0-7 8 codes\n"
      "en-US 9\n"
      "en-US 10 \n"
      "ja-JP 4294967295 a\\tb\\nc\\\\d\\x00\\xFF\n"
      "  # indented comment\n",
      &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0].language, Language_C("en", "US"));
  EXPECT_EQ(texts[0].id, 1000u);
  EXPECT_EQ(texts[0].text, "Logical drive");
  EXPECT_EQ(texts[0].where, "src:4");
  EXPECT_EQ(texts[1].language, Language_C("de", "AT"));
  EXPECT_EQ(texts[1].id, 1001u);
  EXPECT_EQ(texts[1].text, "zwei  Leerzeichen ");
  EXPECT_EQ(texts[2].language, Language_C("fr", "CAN"));
  EXPECT_EQ(texts[2].text, " leading blank");
  EXPECT_EQ(texts[3].language, Language_C("en", "US", 0, 7));
  EXPECT_EQ(texts[4].text, "");
  EXPECT_EQ(texts[5].text, "");
  EXPECT_EQ(texts[6].id, 4294967295u);
  EXPECT_EQ(texts[6].text, std::string("a\tb\nc\\d\0\xff", 9));
}

TEST(LexiconText, RefusesBadLinesWithTheirPlace) {
  // The wanted strings may stand anywhere in the message. Codes come in pairs, so en-US-1 is
  // refused; 4294967296 is one past the 32-bit range; a second blank after the tag makes the
  // number empty.
  const std::pair<const char*, const char*> cases[] = {
      {"en-US\n", "src:1: expected"},
      {"enUS 1 x\n", "src:1: bad language tag \"enUS\""},
      {"eng-US 1 x\n", "bad language tag"},
      {"en-U 1 x\n", "bad language tag"},
      {"en-USAA 1 x\n", "bad language tag"},
      {"en-US-1 1 x\n", "bad language tag"},
      {"en-US-1-x 1 x\n", "bad language tag"},
      {"e!-US 1 x\n", "bad language tag"},
      {"en-US x1 x\n", "bad resource number \"x1\""},
      {"en-US -1 x\n", "bad resource number"},
      {"en-US 4294967296 x\n", "bad resource number"},
      {"en-US 0x 1\n", "bad resource number"},
      {"en-US 0x0x10 1\n", "bad resource number"},
      {"en-US 0x-1 1\n", "bad resource number"},
      {"en-US  1 x\n", "bad resource number \"\""},
      {"en-US 1 a\\\n", "backslash at the end"},
      {"en-US 1 a\\q\n", "unknown escape \\q"},
      {"en-US 1 a\\x4\n", "two hexadecimal digits"},
      {"# ok\nen-US 1 ok\nen-US 1 x\\z\n", "src:3:"},
  };
  for (const auto& [source, want] : cases) {
    SCOPED_TRACE(source);
    std::string error;
    parse(source, &error);
    EXPECT_NE(error.find(want), std::string::npos) << error;
  }
}

TEST(LexiconText, EscapeRoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (const std::string& text : {all, std::string(" lead and trail \t "), std::string("plain"), std::string()}) {
    std::string escaped = lexicontext::escapeText(text);
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
    // A text may not end in a bare blank or tab. Emptiness is tested first, since back() on an
    // empty string is undefined.
    EXPECT_TRUE(escaped.empty() || (escaped.back() != ' ' && escaped.back() != '\t'));
    std::string back, error;
    ASSERT_TRUE(lexicontext::unescapeText(escaped, back, error)) << error;
    EXPECT_EQ(back, text);
  }
}

TEST(LexiconText, TagsBothWays) {
  // Codes are left out of the tag when both are zero; with just one set, both are written, so code
  // 4 alone gives de-AT-0-4.
  const std::pair<Language_C, const char*> cases[] = {
      {Language_C("en", "US"), "en-US"},
      {Language_C("fr", "CAN"), "fr-CAN"},
      {Language_C("de", "AT", 3, 4), "de-AT-3-4"},
      {Language_C("de", "AT", 0, 4), "de-AT-0-4"},
  };
  for (const auto& [language, tag] : cases) {
    std::string written;
    ASSERT_TRUE(lexicontext::formatTag(language, written));
    EXPECT_EQ(written, tag);
    Language_C read;
    ASSERT_TRUE(lexicontext::parseTag(tag, read));
    EXPECT_EQ(read, language);
  }
  Language_C odd;
  odd.SetCodes(0x00006500, 0x5355, 0, 0);  // a zero byte before the letter
  std::string tag;
  // Such a value cannot come from a C string, which ends at its first zero byte, so no tag would
  // read back as the same language.
  EXPECT_FALSE(lexicontext::formatTag(odd, tag));
}

TEST(LexiconText, TextsTwiceAreRefused) {
  LanguageDB_C db;
  std::string error;
  // 0x1 and 1 are the same number, so the clash is found by value, and the message gives it in
  // decimal with both places.
  std::vector<SourceText> texts = parse("en-US 1 a\nde-DE 1 b\nen-US 0x1 c\n");
  EXPECT_FALSE(lexicontext::addTexts(texts, db, error));
  EXPECT_EQ(error, "src:3: en-US 1 given again (first at src:1)");
}

TEST(LexiconText, DumpWritesTheSourceForm) {
  LanguageDB_C db;
  std::string error;
  // Already in the form the writer produces, so it must come back unchanged: de-DE before en-US,
  // numbers in numeric order (2 before 10), an empty line between languages, trailing blanks as
  // \x20, and no blank after a number whose text is empty.
  const std::string source =
      "de-DE 2 zwei\n"
      "de-DE 10 zehn\\x20\\x20\n"
      "\n"
      "en-US 1\n"
      "en-US 2 two\\nlines\n";
  ASSERT_TRUE(lexicontext::addTexts(parse(source), db, error));
  std::ostringstream out;
  ASSERT_TRUE(lexicontext::writeSource(db, out, error));
  EXPECT_EQ(out.str(), source);
}

// The tool itself, as the build of the system's databases runs it.
class LexiconToolTest : public ::testing::Test {
 protected:
  // The shell splits the arguments, so paths must hold no blanks. Each run overwrites out and err,
  // so they have to be read before the next call. The result is the exit status, or -1 when the
  // shell did not end normally.
  int run(const std::string& arguments) {
    std::string command = std::string(LEXICON_DB_TOOL) + " " + arguments + " >" + root.path("/tmp/out") + " 2>" +
                          root.path("/tmp/err");
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string file(const char* name) const { return root.path(std::string("/tmp/") + name); }
  testsupport::PrivateRoot root;
};

TEST_F(LexiconToolTest, BuildDumpAndGet) {
  root.writeFile("/tmp/a.txt", "en-US 1000 Logical drive\nen-US 1001 Hot spare\n");
  root.writeFile("/tmp/b.txt", "de-DE 1000 Logisches Laufwerk\n");
  ASSERT_EQ(run("build " + file("a.txt") + " " + file("b.txt") + " " + file("x.db")), 0) << root.readFile("/tmp/err");
  EXPECT_FALSE(root.exists("/tmp/x.db.tmp"));
  LanguageDB_C db;
  ASSERT_TRUE(db.Load(file("x.db").c_str()));
  // de-DE would match de-AT, but it has no 1001, so the search goes on to en-US.
  EXPECT_EQ(db.GetResource(Language_C("de", "AT"), 1001).str(), "Hot spare");

  ASSERT_EQ(run("dump " + file("x.db") + " " + file("dump.txt")), 0);
  EXPECT_EQ(root.readFile("/tmp/dump.txt"), "# generated by lexicon-db dump from " + file("x.db") +
                                                "\nde-DE 1000 Logisches Laufwerk\n\n"
                                                "en-US 1000 Logical drive\nen-US 1001 Hot spare\n");
  ASSERT_EQ(run("get " + file("x.db") + " de-AT 1000"), 0);
  EXPECT_EQ(root.readFile("/tmp/out"), "Logisches Laufwerk\n");
  EXPECT_EQ(run("get " + file("x.db") + " de-AT 5"), 1);
  EXPECT_NE(root.readFile("/tmp/err").find("error 1"), std::string::npos);

  // The dump builds the same database again.
  ASSERT_EQ(run("build " + file("dump.txt") + " " + file("y.db")), 0);
  // The first build read English before German and this one the reverse, yet the files are equal
  // byte for byte: the order of the input does not reach the database.
  EXPECT_EQ(root.readFile("/tmp/y.db"), root.readFile("/tmp/x.db"));
}

TEST_F(LexiconToolTest, BadInputKeepsTheOldDatabase) {
  root.writeFile("/tmp/good.txt", "en-US 1 one\n");
  ASSERT_EQ(run("build " + file("good.txt") + " " + file("x.db")), 0);
  std::string before = root.readFile("/tmp/x.db");
  // The first line is good, so the refusal comes after a text has been read; x.db must still keep
  // its old bytes.
  root.writeFile("/tmp/bad.txt", "en-US 1 one\nen-US one\n");
  EXPECT_EQ(run("build " + file("bad.txt") + " " + file("x.db")), 1);
  EXPECT_NE(root.readFile("/tmp/err").find("bad.txt:2: bad resource number"), std::string::npos);
  EXPECT_EQ(root.readFile("/tmp/x.db"), before);
  EXPECT_EQ(run("build " + file("missing.txt") + " " + file("x.db")), 1);
  EXPECT_EQ(run("build " + file("good.txt") + " " + root.path("/no/such/dir/x.db")), 1);
  root.writeFile("/tmp/junk.db", "not a database");
  EXPECT_EQ(run("dump " + file("junk.db")), 1);
  EXPECT_EQ(run("frobnicate"), 2);
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(root.readFile("/tmp/out").find("en-US 1000 Logical drive"), std::string::npos);
}

}  // namespace
