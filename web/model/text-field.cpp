/*
 * Copies and compares text for fixed-size fields with the same cut at size less one characters, so
 * a text too long for its field still equals its stored copy.
 */
#include "text-field.h"

#include <cstring>

void KestCopyText(char* field, size_t size, const char* text) {
  if (size == 0) return;
  size_t length = text == nullptr ? 0 : strnlen(text, size - 1);
  if (length > 0) std::memmove(field, text, length);
  field[length] = 0;
}

bool KestTextEquals(const char* stored, size_t size, const char* text) {
  if (size == 0) return false;
  if (text == nullptr) text = "";
  size_t length = strnlen(text, size - 1);
  return std::strlen(stored) == length && std::memcmp(stored, text, length) == 0;
}
