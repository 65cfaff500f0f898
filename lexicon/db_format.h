// Stored records of the resource database file. Every integer is
// little-endian; the structs give the layout, and the codecs in
// language.cpp and language_db.cpp convert each field explicitly.
//
// File start (8 bytes):
//   offset size field
//        0    4 marker: the bytes 00 00 00 01
//        4    4 number of languages (u32)
// then the first language header, its table, the next header, its table...
//
// Language header (32 bytes):
//   offset size field
//        0    8 offset of the next header from the file start (u64); 0 in the last
//        8    8 offset of this language's table (u64); header offset + 32 when written
//       16    4 language code (packed letters, first letter in the lowest byte)
//       20    4 country code (packed letters)
//       24    4 code 3
//       28    4 code 4
//
// Table: u32 count, then count entries of u32 identifier, u32 length L and
// L bytes of text (no terminator), ascending by identifier.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct LexiconFileStart {
  uint8_t marker[4];
  uint8_t count[4];
};

struct LexiconLanguageCodes {
  uint8_t language[4];
  uint8_t country[4];
  uint8_t code3[4];
  uint8_t code4[4];
};

struct LexiconHeaderRecord {
  uint8_t next[8];
  uint8_t table[8];
  LexiconLanguageCodes language;
};
#pragma pack(pop)

static_assert(sizeof(LexiconFileStart) == 8, "file start is 8 bytes");
static_assert(offsetof(LexiconFileStart, count) == 4, "language count at 4");
static_assert(sizeof(LexiconLanguageCodes) == 16, "language codes are 16 bytes");
static_assert(sizeof(LexiconHeaderRecord) == 32, "language header is 32 bytes");
static_assert(offsetof(LexiconHeaderRecord, next) == 0, "next header offset at 0");
static_assert(offsetof(LexiconHeaderRecord, table) == 8, "table offset at 8");
static_assert(offsetof(LexiconHeaderRecord, language) == 16, "language at 16");

constexpr uint8_t kLexiconMarker[4] = {0x00, 0x00, 0x00, 0x01};

class Language_C;

// The language part of a header as stored and back.
void encodeLanguage(const Language_C& language, LexiconLanguageCodes& out);
void decodeLanguage(const LexiconLanguageCodes& in, Language_C& language);
