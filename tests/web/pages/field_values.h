// The values of the data frame's hidden fields in an answer's body, each
// decoded once from its attribute (the records as markup).
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pagestest {

inline std::vector<std::string> Fields(const std::string& body) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::vector<std::string> out;
  for (size_t at = body.find("<input type="); at != std::string::npos; at = body.find("<input type=", at + 1)) {
    const size_t value = body.find("value=", at);
    const char quote = body[value + 6];
    const std::string raw = body.substr(value + 7, body.find(quote, value + 7) - value - 7);
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
      bool replaced = false;
      for (const auto& e : kEntities) {
        if (raw.compare(i, std::strlen(e.first), e.first) == 0) {
          text += e.second;
          i += std::strlen(e.first) - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) text += raw[i];
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace pagestest
