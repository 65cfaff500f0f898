/*
 * Checks small helpers for C strings: whitespace tests, skipping and trimming, hex digits, search
 * without regard to case, and changes in place. Most cases sit in tables, and returned pointers
 * are mostly compared as offsets from the start of the text, so a wrong position shows even where
 * the text is right. Bytes above 127 run through the cases as plain text, neither blank nor
 * changed in case. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "string-utils.h"

namespace {

TEST(StringUtils, WhitespaceIsTheBlankAndNineToThirteenOnly) {
  // The range covers a byte passed as signed or as unsigned char.
  for (int c = -128; c < 256; ++c) {
    bool expected = c == 32 || (c >= 9 && c <= 13);
    EXPECT_EQ(IsWhiteSpace(c), expected) << c;
    EXPECT_EQ(IsWS(c), expected) << c;
  }
  const char high[] = "\xa0\x85";
  EXPECT_FALSE(IsWhiteSpace(high));
  EXPECT_FALSE(IsWhiteSpace(high + 1));
}

TEST(StringUtils, SkippingForwardAndBack) {
  struct Case {
    const char* what;
    const char* text;
    size_t toWS;
    size_t toNWS;
  };
  const Case cases[] = {
      {"all blanks", "   ", 0, 3},        {"no whitespace", "abc", 3, 0},
      {"word then blank", "ab cd", 2, 0}, {"tab first", "\tab", 0, 1},
      {"empty", "", 0, 0},                {"high bytes are text", "\xe9\xe9 x", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SkipToWS(c.text) - c.text, static_cast<long>(c.toWS));
    EXPECT_EQ(SkipToNWS(c.text) - c.text, static_cast<long>(c.toNWS));
  }
  const char* text = "ab  cd";
  // In "ab  cd" the blanks are at 2 and 3: from 5 the nearest blank is 3, and from 3 the nearest
  // letter is 1.
  EXPECT_EQ(BackToWS(text + 5, text) - text, 3);
  EXPECT_EQ(BackToNWS(text + 3, text) - text, 1);
  EXPECT_EQ(BackToWS(text + 1, text), text);  // none before it: the start
  EXPECT_EQ(BackToNWS(text, text), text);
}

TEST(StringUtils, RemoveEndWS) {
  struct Case {
    const char* what;
    const char* text;
    const char* kept;
    // Offset of the returned last character: -1, one before the start, when only whitespace was
    // there, but 0 for an empty text.
    long lastKept;
  };
  const Case cases[] = {
      {"mixed trailing whitespace", "ab \t\r\n", "ab", 1},
      {"nothing to remove", "ab", "ab", 1},
      {"all whitespace", "   ", "", -1},
      {"empty", "", "", 0},
      {"inner blanks stay", "a b ", "a b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    std::strcpy(buffer + 1, c.text);
    char* start = buffer + 1;
    size_t length = std::strlen(start);
    char* last = RemoveEndWS(start);
    EXPECT_EQ(last - start, c.lastKept);
    EXPECT_STREQ(start, c.kept);
    EXPECT_EQ(buffer[0], 'z');  // never past the start
    // Each removed character is zeroed, not just the first.
    for (size_t i = std::strlen(c.kept); i < length; ++i) EXPECT_EQ(start[i], '\0');
  }
  char text[] = "key = value   ";
  EXPECT_EQ(RemoveEndWS(text, text + 5) - text, 4);  // "key =" before the given last
  EXPECT_STREQ(text, "key =");
}

TEST(StringUtils, HexCharToInt) {
  // A character that is no hex digit gives 0, the same as '0', so the result alone does not tell
  // them apart.
  const struct {
    int c;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'G', 0}, {'g', 0}, {' ', 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(HexCharToInt(c.c), c.value) << c.c;
}

TEST(StringUtils, StrIStr) {
  struct Case {
    const char* text;
    const char* pattern;
    long position;  // -1: not found
  };
  const Case cases[] = {
      {"content-type: text/html", "Content-Type", 0},
      {"multipart/mixed", "MIXED", 10},
      {"abc", "", 0},
      {"abc", "abcd", -1},
      {"ab", "xb", -1},
      {"aab", "AB", 1},
      {"", "a", -1},
      {"caf\xc9", "caf\xe9", -1},  // bytes above 127 compare exactly
      {"caf\xc9", "CAF\xc9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    const char* found = StrIStr(c.text, c.pattern);
    EXPECT_EQ(found == nullptr ? -1 : found - c.text, c.position);
  }
}

TEST(StringUtils, LowerCaseAndReplaceInPlace) {
  char text[] = "Content-TYPE \xc9";
  EXPECT_EQ(strlwr(text), text);
  EXPECT_STREQ(text, "content-type \xc9");
  EXPECT_EQ(strlwr(nullptr), nullptr);

  char path[] = "a+b+c";
  // Null comes back after a replacement too, so the caller keeps its own pointer.
  EXPECT_EQ(ReplaceChar(path, '+', ' '), nullptr);
  EXPECT_STREQ(path, "a b c");
  EXPECT_EQ(ReplaceChar(path, ' ', ' '), nullptr);
  // Asking for the terminator changes nothing; replacing it would leave the text without an end.
  ReplaceChar(path, '\0', 'x');
  EXPECT_STREQ(path, "a b c");
}

}  // namespace
