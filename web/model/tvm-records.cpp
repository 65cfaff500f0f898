#include "tvm-records.h"

#include <cstring>

std::string KestTvmRecord_C::Text(size_t at, size_t n) const {
  if (!Inside(at, n)) return "";
  const char* text = reinterpret_cast<const char*>(r_ + at);
  return std::string(text, strnlen(text, n));
}
