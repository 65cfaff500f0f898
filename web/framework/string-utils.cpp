#include "string-utils.h"

#include <cstring>

namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsWhiteSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsWS(int c) { return IsWhiteSpace(c); }
bool IsWhiteSpace(const char* p) { return IsWhiteSpace(static_cast<int>(*p)); }

const char* SkipToWS(const char* p) {
  while (*p != '\0' && !IsWhiteSpace(p)) ++p;
  return p;
}
char* SkipToWS(char* p) { return const_cast<char*>(SkipToWS(static_cast<const char*>(p))); }

const char* SkipToNWS(const char* p) {
  while (*p != '\0' && IsWhiteSpace(p)) ++p;
  return p;
}
char* SkipToNWS(char* p) { return const_cast<char*>(SkipToNWS(static_cast<const char*>(p))); }

const char* BackToWS(const char* p, const char* start) {
  while (p > start && !IsWhiteSpace(p)) --p;
  return p;
}

const char* BackToNWS(const char* p, const char* start) {
  while (p > start && IsWhiteSpace(p)) --p;
  return p;
}

char* RemoveEndWS(char* text) {
  size_t length = std::strlen(text);
  if (length == 0) return text;
  return RemoveEndWS(text, text + length - 1);
}

char* RemoveEndWS(char* start, char* last) {
  // Counted by offset, so that nothing before start is ever read.
  size_t kept = static_cast<size_t>(last - start) + 1;
  while (kept > 0 && IsWhiteSpace(start + kept - 1)) start[--kept] = '\0';
  return start + kept - 1;
}

int HexCharToInt(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

const char* StrIStr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  for (const char* start = text;; ++start) {
    size_t i = 0;
    while (pattern[i] != '\0' && start[i] != '\0' && asciiLower(start[i]) == asciiLower(pattern[i])) ++i;
    if (pattern[i] == '\0') return start;
    if (start[i] == '\0' || *start == '\0') return nullptr;
  }
}
char* StrIStr(char* text, const char* pattern) {
  return const_cast<char*>(StrIStr(static_cast<const char*>(text), pattern));
}

char* strlwr(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p) *p = asciiLower(*p);
  return text;
}

char* ReplaceChar(char* text, char from, char to) {
  if (text == nullptr || from == to || from == '\0') return nullptr;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == from) *p = to;
  }
  return nullptr;
}
