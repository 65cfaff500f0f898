#include "host-filter.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "socket_address.h"

namespace {

char* copyOf(const char* text, size_t length) {
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

unsigned long number(const char*& p) {
  unsigned long v = 0;
  while (isDigit(*p)) v = v * 10 + static_cast<unsigned long>(*p++ - '0');
  return v;
}

// The pattern is an address and a mask when '&' comes before any other
// character of the pattern language.
const char* addressSeparator(const char* pattern) {
  const char* special = std::strpbrk(pattern, "|[]&*");
  return special != nullptr && *special == '&' ? special : nullptr;
}

}  // namespace

void HostFilter_C::CleanupBuffers() {
  delete[] building_;
  delete[] completed_;
  building_ = nullptr;
  completed_ = nullptr;
}

char* HostFilter_C::PopBuffer() {
  char* capture = completed_;
  completed_ = nullptr;
  return capture;
}

void HostFilter_C::accept(char c) {
  if (building_ == nullptr) return;
  size_t length = std::strlen(building_);
  char* longer = copyOf(building_, length + 1);
  longer[length] = c;
  longer[length + 1] = '\0';
  delete[] building_;
  building_ = longer;
}

void HostFilter_C::complete() {
  if (building_ == nullptr) return;
  delete[] completed_;
  completed_ = building_;
  building_ = nullptr;
}

bool HostFilter_C::Match(const char* text, const char* pattern) {
  CleanupBuffers();
  if (pattern == nullptr || *pattern == '\0' || std::strcmp(pattern, "*") == 0) {
    if (text != nullptr) completed_ = copyOf(text, std::strlen(text));
    return true;
  }
  if (text == nullptr) return false;
  building_ = copyOf("", 0);
  if (!Regex(text, pattern)) {
    CleanupBuffers();
    return false;
  }
  complete();
  return true;
}

bool HostFilter_C::addressMatch(const char* text, const std::string& address, const std::string& mask) {
  const char* a = address.c_str();
  const char* m = mask.c_str();
  const char* t = text;
  for (;;) {
    const bool na = isDigit(*a), nm = isDigit(*m), nt = isDigit(*t);
    if (na != nm || nm != nt) return false;
    if (nm) {
      const unsigned long va = number(a), vm = number(m), vt = number(t);
      if ((va & vm) != (vm & vt)) return false;
    }
    if (*m == '\0' || *t == '\0') return *m == '\0' && *t == '\0';
    if (*a != *m || *m != *t) return false;
    ++a, ++m, ++t;
  }
}

bool HostFilter_C::Regex(const char* text, const char* pattern) {
  if (const char* amp = addressSeparator(pattern)) {
    return addressMatch(text, std::string(pattern, amp), std::string(amp + 1));
  }
  const char* t = text;
  for (const char* p = pattern; *p != '\0';) {
    if (p[0] == '\\' && p[1] == '(') {
      delete[] building_;
      building_ = copyOf("", 0);
      p += 2;
    } else if (p[0] == '\\' && p[1] == ')') {
      complete();
      p += 2;
    } else if (*p == '[') {
      return alternatives(t, p + 1);
    } else if (*p == '*') {
      const bool completes = p[1] == '\\' && p[2] == ')';
      return star(t, completes ? p + 3 : p + 1, completes);
    } else {
      if (*t == '\0' || !sameLetter(*t, *p)) return false;
      accept(*t);
      ++t;
      ++p;
    }
  }
  return *t == '\0';
}

// '*' with the rest of the pattern after it. A '*' that ends the pattern
// (also when a "\)" follows it last) takes the rest of the text.
bool HostFilter_C::star(const char* text, const char* rest, bool completesCapture) {
  if (*rest == '\0') {
    for (const char* t = text; *t != '\0'; ++t) accept(*t);
    if (completesCapture) complete();
    return true;
  }
  for (const char* t = text; *t != '\0'; ++t) {
    if (t != text) accept(t[-1]);
    if (Regex(t, rest)) {
      if (completesCapture) complete();
      return true;
    }
  }
  return false;
}

// The list after '[': each alternative followed by what comes after ']'.
bool HostFilter_C::alternatives(const char* text, const char* list) {
  const char* close = std::strchr(list, ']');
  if (close == nullptr || close == list) return false;
  const std::string after(close + 1);
  const size_t kept = building_ != nullptr ? std::strlen(building_) : 0;
  const char* begin = list;
  while (begin <= close) {
    const char* end = begin;
    while (end < close && *end != '|') ++end;
    const std::string attempt = std::string(begin, end) + after;
    if (Regex(text, attempt.c_str())) return true;
    // What a failed alternative captured is taken back.
    if (building_ != nullptr && std::strlen(building_) > kept) building_[kept] = '\0';
    begin = end + 1;
  }
  return false;
}

char* HostFilter_C::GetHostIP(char* buffer, const SocketAddress_C& address) {
  return GetHostIPFromAddr(buffer, address.GetIPv4HostOrder());
}

char* HostFilter_C::GetHostIPFromAddr(char* buffer, unsigned long a) {
  std::snprintf(buffer, 16, "%d.%d.%d.%d", static_cast<int>((a >> 24) & 0xff), static_cast<int>((a >> 16) & 0xff),
                static_cast<int>((a >> 8) & 0xff), static_cast<int>(a & 0xff));
  return buffer;
}
