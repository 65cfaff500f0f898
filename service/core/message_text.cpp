#include "message_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_fields.h"
#include "service_event_record.h"

namespace {

constexpr uint32_t kMaxParameters = 9;  // %1..%9
constexpr size_t kPairBytes = 8;

std::string parameterText(const uint8_t* area, size_t areaBytes, uint32_t i) {
  const size_t pairAt = i * kPairBytes;
  if (pairAt + kPairBytes > areaBytes) return "";
  const uint32_t kind = bytes::getU32(area, pairAt);
  const uint32_t value = bytes::getU32(area, pairAt + 4);
  char buf[32];
  switch (kind) {
    case kParamCharacter:
      std::snprintf(buf, sizeof buf, "%c", static_cast<char>(value));
      return buf;
    case kParamUnsigned:
      std::snprintf(buf, sizeof buf, "%u", value);
      return buf;
    case kParamSigned:
      std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(value));
      return buf;
    default: {
      if (value >= areaBytes) return "";
      const char* t = reinterpret_cast<const char*>(area) + value;
      return std::string(t, strnlen(t, areaBytes - value));
    }
  }
}

}  // namespace

bool ParseCatalogLine(std::string line, int32_t* number, std::string* text) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const char* s = line.c_str();
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(s, &end, 10);
  if (end == s || errno != 0 || n < INT32_MIN || n > INT32_MAX) return false;
  *number = static_cast<int32_t>(n);
  if (*end == ' ') ++end;
  *text = end;
  return true;
}

void ExpandMessageText(const char* text, char* out, size_t outSize, size_t* outLength,
                       const std::vector<std::string>& parameters) {
  if (outSize == 0) {
    *outLength = 0;
    return;
  }
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < outSize) out[n++] = c;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      size_t i = static_cast<size_t>(p[1] - '1');
      if (i < parameters.size())
        for (char c : parameters[i]) put(c);
      ++p;
    } else if (*p == '\r') {
      put('\r');
      put('\n');
    } else {
      put(*p);
    }
  }
  out[n] = '\0';
  *outLength = n + 1;
}

std::vector<std::string> MessageParameterTexts(const uint8_t* area, size_t areaBytes, uint32_t count) {
  std::vector<std::string> texts;
  if (count > kMaxParameters) count = kMaxParameters;
  for (uint32_t i = 0; i < count; ++i) texts.push_back(parameterText(area, areaBytes, i));
  return texts;
}
