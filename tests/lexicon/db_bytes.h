// Builds resource database files byte by byte, so that tests can state the
// exact layout they expect and damage single fields of it.
#pragma once

#include <cstdint>
#include <string>

namespace dbbytes {

inline void u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void u64(std::string& out, uint64_t v) {
  u32(out, static_cast<uint32_t>(v));
  u32(out, static_cast<uint32_t>(v >> 32));
}
inline void start(std::string& out, uint32_t languages) {
  out.append("\x00\x00\x00\x01", 4);
  u32(out, languages);
}
// Packs two or three letters as the file stores them.
inline uint32_t code(const char* letters) {
  uint32_t v = 0;
  for (int i = 0; letters[i] != '\0' && i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(letters[i])) << (8 * i);
  return v;
}
inline void header(std::string& out, uint64_t next, uint64_t table, const char* language, const char* country,
                   uint32_t code3 = 0, uint32_t code4 = 0) {
  u64(out, next);
  u64(out, table);
  u32(out, code(language));
  u32(out, code(country));
  u32(out, code3);
  u32(out, code4);
}
inline void entry(std::string& out, uint32_t id, const std::string& text) {
  u32(out, id);
  u32(out, static_cast<uint32_t>(text.size()));
  out += text;
}
inline void putU32At(std::string& bytes, size_t at, uint32_t v) {
  std::string field;
  u32(field, v);
  bytes.replace(at, 4, field);
}
inline void putU64At(std::string& bytes, size_t at, uint64_t v) {
  std::string field;
  u64(field, v);
  bytes.replace(at, 8, field);
}

}  // namespace dbbytes
