// Fixed-size text fields of the model: a copy keeps at most the field's size
// less one characters and always ends with a zero; a null text empties the
// field.
#pragma once

#include <cstddef>

void KestCopyText(char* field, size_t size, const char* text);
// True when text, cut as KestCopyText would cut it for a field of size
// bytes, equals the stored text.
bool KestTextEquals(const char* stored, size_t size, const char* text);

template <size_t N>
void KestCopyText(char (&field)[N], const char* text) {
  static_assert(N > 0, "a text field holds at least its terminating zero");
  KestCopyText(field, N, text);
}

template <size_t N>
bool KestTextEquals(const char (&field)[N], const char* text) {
  return KestTextEquals(field, N, text);
}
