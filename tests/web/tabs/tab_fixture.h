// Property tabs over hand-built models, with texts that show their
// numbers: what a tab writes at an indentation of 4 with a step of 4 (the
// test checks that the indentation is back at 4), and the pieces its
// expectations are made of.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "object_page.h"
#include "tab-classes.h"

namespace tabstest {

class TabTest : public pagestest::ObjectPageTest {
 protected:
  std::string content(KestTab_C& tab, KestManagedObject_C* object) {
    return Out([&](VStream_C& s) {
      unsigned long indent = 4;
      unsigned long step = 4;
      tab.RtnContent(s, page_, object, indent, step);
      EXPECT_EQ(indent, 4u);
      EXPECT_EQ(step, 4u);
    });
  }
  bool enabled(KestTab_C& tab, KestManagedObject_C* object) {
    tab.CheckEnable(page_, object);
    return tab.IsEnabled();
  }
  // A new line at an indentation.
  static std::string line(int indent) { return "\r\n" + std::string(size_t(indent), ' '); }
  // A labelled row of a two-column table at an indentation of 8.
  static std::string row(unsigned label, const std::string& value) {
    return line(8) + "<tr><td class=\"detSelTitleS\"><nobr><" + std::to_string(label) +
           ">:&nbsp;</nobr></td><td class=\"detSelTextS\"><nobr>" + value + "</nobr></td></tr>";
  }
  static std::string text(unsigned n) { return "<" + std::to_string(n) + ">"; }
};

}  // namespace tabstest
