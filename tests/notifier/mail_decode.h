// Reading a mail's header fields back as a reader would, written apart from
// the notifier's own encoder: folded lines joined, encoded words
// ("=?charset?B?...?=") decoded and the blanks between two of them dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace notifiertest {

inline std::string Base64Decode(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;  // padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// The value of a header field as it is received, its folds joined.
inline std::string RawField(const std::vector<std::string>& lines, const std::string& name) {
  const std::string head = name + ": ";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(head, 0) != 0) continue;
    std::string value = lines[i].substr(head.size());
    while (i + 1 < lines.size() && !lines[i + 1].empty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t')) {
      value += lines[++i];
    }
    return value;
  }
  return "";
}

// The text of a value with its encoded words decoded.
inline std::string DecodedText(const std::string& value) {
  std::string out;
  size_t at = 0;
  bool lastEncoded = false;
  while (at < value.size()) {
    const size_t start = value.find("=?", at);
    const size_t q1 = start == std::string::npos ? start : value.find('?', start + 2);
    const size_t q2 = q1 == std::string::npos ? q1 : value.find('?', q1 + 1);
    const size_t end = q2 == std::string::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += value.substr(at);
      break;
    }
    const std::string between = value.substr(at, start - at);
    // Blanks between two encoded words are not part of the text.
    if (!(lastEncoded && between.find_first_not_of(" \t") == std::string::npos)) out += between;
    out += Base64Decode(value.substr(q2 + 1, end - q2 - 1));
    lastEncoded = true;
    at = end + 2;
  }
  return out;
}

inline std::string DecodedField(const std::vector<std::string>& lines, const std::string& name) {
  return DecodedText(RawField(lines, name));
}

}  // namespace notifiertest
