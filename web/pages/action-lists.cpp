#include "action-lists.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace {

constexpr char kListMark = '#';

}  // namespace

bool KestParseListNumber(const char* first, const char* last, uint64_t& value) {
  if (first >= last) return false;
  uint64_t n = 0;
  for (const char* c = first; c < last; ++c) {
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    n = n * 10 + digit;
  }
  value = n;
  return true;
}

std::vector<uint32_t> KestIdList(const char* posted) {
  std::vector<uint32_t> ids;
  if (posted == nullptr || posted[0] != kListMark) return ids;
  const char* at = posted + 1;
  for (;;) {
    const char* end = std::strchr(at, kListMark);
    if (end == nullptr) end = at + std::strlen(at);
    uint64_t id = 0;
    const bool number = KestParseListNumber(at, end, id) && id <= std::numeric_limits<uint32_t>::max();
    ids.push_back(number ? static_cast<uint32_t>(id) : 0);
    if (*end == '\0') break;
    at = end + 1;
  }
  return ids;
}

bool KestIsPrintableAscii(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c < 0x20 || *c > 0x7E) return false;
  }
  return true;
}

bool KestHasControlCharacter(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
    if (*c < 0x20 || *c == 0x7F) return true;
  }
  return false;
}

std::string KestTrimmedName(const char* text, size_t most) {
  std::string name(text, strnlen(text, most));
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}
