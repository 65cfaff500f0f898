/*
 * Checks how the service reads its command line: after one optional dash, the first letter of an
 * argument picks the option, in either case, and unknown letters are ignored. It also checks the
 * notices that follow from the parsed options.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_main.h"

namespace {

struct CommandLineCase {
  std::vector<const char*> args;
  int verbose;
  uint32_t debugMask;
  bool foreground;
  bool smallArrays;
  bool eFlag;
};

// After d the rest is read as hexadecimal, so d1f gives 0x1f and a bare D gives 0. Verbose is 1
// for v and -1 for a.
const CommandLineCase kCases[] = {
    {{}, 0, 0, false, false, false},
    {{"F"}, 0, 0, true, false, false},
    {{"-f"}, 0, 0, true, false, false},
    {{"foo"}, 0, 0, true, false, false},
    {{"-x"}, 0, 0, false, false, false},
    {{"--f"}, 0, 0, false, false, false},      // only one "-" is skipped
    {{"d1f"}, 0, 0x1f, false, false, false},
    {{"-DABC"}, 0, 0xabc, false, false, false},
    {{"D"}, 0, 0, false, false, false},
    {{"v"}, 1, 0, false, false, false},
    {{"V", "A"}, -1, 0, false, false, false},  // the last one wins
    {{"a", "v"}, 1, 0, false, false, false},
    {{"-s", "e"}, 0, 0, false, true, true},
    {{"", "-", "F"}, 0, 0, true, false, false},
    {{"Sfvd10"}, 0, 0, false, true, false},    // only the first letter counts
};

TEST(CommandLine, FirstLetterDecidesTable) {
  for (const CommandLineCase& c : kCases) {
    // The first entry is the program name, which the parser must skip.
    std::vector<const char*> argv{"torvn"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const char* a : c.args) label += std::string("'") + a + "' ";
    ServiceOptions o = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.verbose, c.verbose) << label;
    EXPECT_EQ(o.debugMask, c.debugMask) << label;
    EXPECT_EQ(o.foreground, c.foreground) << label;
    EXPECT_EQ(o.smallArrays, c.smallArrays) << label;
    EXPECT_EQ(o.eFlag, c.eFlag) << label;
  }
}

TEST(CommandLine, NoticesForVerboseAndSmallArrays) {
  ServiceOptions o;
  // Starting at -1 shows that the count is written even when there are no notices.
  int n = -1;
  CommandLineNotices(o, &n);
  EXPECT_EQ(n, 0);
  // Any verbose value but 0 is expected to bring the notice, so the negative one is used here.
  o.verbose = -1;
  o.smallArrays = true;
  const char* const* notices = CommandLineNotices(o, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(notices[0], "\n  Verbose Mode On.\n");
  EXPECT_STREQ(notices[1], "\n  Torvane will let you create only 50MB arrays.\n");
}

}  // namespace
