/*
 * Checks how scenario text becomes a tree of Nodes, and how single values are read. parseScenario
 * nests objects by indentation and stops malformed text with an error that names the line;
 * parseNumber, parseFlag and parseAddress turn strings into values and return false for what they
 * refuse. The tests work on strings in memory and need no simulated machine.
 */
#include "scenario.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(Scenario, NestsObjectsByIndentAndContinuesAttributes) {
  const char* text =
      "# a machine\n"
      "array-adapter mxe0 kind=2   # first\n"
      "  sub-kind=3 type-name=\"Quad Channel\"\n"
      "  disk 0:1:0 size=36G\n"
      "    \n"
      "  disk 0:2:0\n"
      "array-adapter mxe1\n";
  Node root;
  std::string error;
  ASSERT_TRUE(parseScenario(text, root, error)) << error;
  ASSERT_EQ(root.children.size(), 2u);
  const Node& a = root.children[0];
  EXPECT_EQ(a.keyword, "array-adapter");
  EXPECT_EQ(a.name, "mxe0");
  ASSERT_NE(a.find("sub-kind"), nullptr);
  EXPECT_EQ(a.find("type-name")->value, "Quad Channel");
  EXPECT_EQ(a.find("kind")->line, 2);
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].find("size")->value, "36G");
  EXPECT_EQ(a.children[1].name, "0:2:0");
  EXPECT_EQ(root.children[1].line, 7);
}

// An object takes one bare word as its name, so in 'a b c' it is c that is refused.
TEST(Scenario, RefusesMalformedLinesWithTheirNumber) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"kind=2\n", "line 1: attributes outside an object"},
      {"a\n\tb\n", "line 2: indent with spaces, not tabs"},
      {"a x=\"open\n", "line 1: unterminated quoted value"},
      {"a x=1 x=2\n", "line 1: attribute 'x' given twice"},
      {"a b c\n", "line 1: 'c' is neither a name nor key=value"},
      {"a x=\n", "line 1: attribute 'x' has no value"},
      {"9a\n", "line 1: '9a' is not a keyword"},
      {"a\n  b\n  k=1 word\n", "line 3: 'word' is not key=value"},
      {"a x=1=2\n", "line 1: unexpected character '='"},
      {"a $\n", "line 1: unexpected character '$'"},
  };
  for (const auto& c : cases) {
    Node root;
    std::string error;
    EXPECT_FALSE(parseScenario(c.text, root, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Scenario, RefusesTooDeepAndTooLong) {
  std::string deep;
  // Each line is one space deeper than the last, which makes kMaxDepth + 2 nested objects.
  for (size_t i = 0; i <= kMaxDepth + 1; ++i) deep += std::string(i, ' ') + "x\n";
  Node root;
  std::string error;
  EXPECT_FALSE(parseScenario(deep, root, error));
  EXPECT_NE(error.find("too many"), std::string::npos);
  // The four characters before the value push the line over kMaxLineBytes.
  EXPECT_FALSE(parseScenario("a x=" + std::string(kMaxLineBytes, 'y') + "\n", root, error));
  EXPECT_NE(error.find("longer than"), std::string::npos);
}

TEST(Scenario, ValueForms) {
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } numbers[] = {
      {"0", true, 0},          {"42", true, 42},       {"0x1F", true, 31},
      {"4K", true, 4096},      {"36G", true, 36ull << 30}, {"2T", true, 2ull << 40},
      {"", false, 0},          {"x", false, 0},        {"0x", false, 0},
      {"12Q", false, 0},       {"1KB", false, 0},      {"0x10K", false, 0},
      {"18446744073709551615", true, UINT64_MAX},      {"18446744073709551616", false, 0},
      {"17179869184G", false, 0},
  };
  for (const auto& n : numbers) {
    uint64_t v = 0;
    EXPECT_EQ(parseNumber(n.text, v), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(v, n.value) << n.text;
    }
  }
  bool flag = false;
  EXPECT_TRUE(parseFlag("yes", flag) && flag);
  EXPECT_TRUE(parseFlag("off", flag) && !flag);
  EXPECT_FALSE(parseFlag("maybe", flag));
  uint32_t b, t, l;
  EXPECT_TRUE(parseAddress("1:15:7", b, t, l));
  // Folds the three parts into one check: 100 + 150 + 7 = 257.
  EXPECT_EQ(b * 100 + t * 10 + l, 257u);
  EXPECT_FALSE(parseAddress("1:2", b, t, l));
  EXPECT_FALSE(parseAddress("1:2:3:4", b, t, l));
  EXPECT_FALSE(parseAddress("1:256:0", b, t, l));
}

}  // namespace
}  // namespace sim
