// Little-endian field access inside fixed byte records. The host is
// little-endian; memcpy keeps unaligned offsets well-defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytes {

inline uint32_t getU32(const void* base, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}
inline uint16_t getU16(const void* base, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}
inline uint8_t getU8(const void* base, size_t offset) { return static_cast<const uint8_t*>(base)[offset]; }
inline void putU32(void* base, size_t offset, uint32_t v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}
inline void putU16(void* base, size_t offset, uint16_t v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}
inline void putU8(void* base, size_t offset, uint8_t v) { static_cast<uint8_t*>(base)[offset] = v; }

// Copies a text into a fixed field: at most size-1 characters, the rest zero.
inline void putText(char* field, size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text != nullptr) std::strncpy(field, text, size - 1);
}

}  // namespace bytes
