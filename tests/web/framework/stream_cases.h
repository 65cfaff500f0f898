// A table of stream cases: each writes into a fresh stream and names the
// bytes it must leave there.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vstream.h"

namespace streamcases {

inline std::string Written(const VStream_C& s) { return std::string(s.Buffer_P(), s.PutOffset()); }

struct Case {
  const char* what;
  std::function<void(VStream_C&)> write;
  const char* expected;
};

// Runs every case; `after` may check the stream further.
inline void Check(const std::vector<Case>& cases,
                  const std::function<void(const Case&, const VStream_C&)>& after = nullptr) {
  for (const Case& c : cases) {
    VStream_C s(0);
    c.write(s);
    EXPECT_EQ(Written(s), c.expected) << c.what;
    if (after) after(c, s);
  }
}

}  // namespace streamcases
