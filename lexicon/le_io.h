// Little-endian integers through a File_C: the resource database file keeps
// every integer little-endian whatever the host.
#pragma once

#include <cstdint>

class File_C;

namespace le {

inline uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t getU64(const uint8_t* p) {
  return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}
inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putU64(uint8_t* p, uint64_t v) {
  putU32(p, static_cast<uint32_t>(v));
  putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Each moves exactly its bytes or answers false.
bool readBytes(File_C* file, void* buffer, unsigned long count);
bool writeBytes(File_C* file, const void* buffer, unsigned long count);
bool readU32(File_C* file, uint32_t& value);
bool writeU32(File_C* file, uint32_t value);

}  // namespace le
