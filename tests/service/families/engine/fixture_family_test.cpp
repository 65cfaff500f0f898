// The fixture family's own grammar: a wrong fixture names its line.
#include <gtest/gtest.h>

#include "fixture_family.h"

namespace {

TEST(FixtureFamilyTest, ErrorsNameTheirLine) {
  // The whole message is compared, so a change to the wording in the parser must be made here too.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"adapter A channels=1\n  drive 0:0:0 sise=1G\n", "line 2: a drive has no attribute 'sise'"},
      {"adapter A channels=1\n  drive 1:0:0\n", "line 2: the adapter has no channel 1"},
      {"adapter A\n  array x name=D raid=raid5 members=0:0:0\n", "line 2: an array needs a number"},
      {"adapter A\n  array 1 raid=raid7\n", "line 2: 'raid7' is not a raid"},
      {"adapter A\n  disk 0:0:0\n", "line 2: an adapter holds no 'disk'"},
      {"controller A\n", "line 1: unknown object 'controller'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(fixturefamily::Load(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The accepted case has two channels, so channel 1 exists, unlike in the second case above. It
  // also covers a drive without attributes and an answer line, which stands outside any adapter.
  std::string error;
  EXPECT_TRUE(fixturefamily::Load("adapter A channels=2\n  drive 1:15:0\nanswer command=5 status=10\n", error))
      << error;
}

}  // namespace
