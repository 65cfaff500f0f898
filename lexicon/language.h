// Language values of the text database: a language code, a country code and
// two further codes, plus a fallback counter that relaxes the comparison step
// by step when the closest available language is searched for.
#pragma once

#include <cstdint>
#include <string>

class File_C;

// The value the resource classes throw (by value).
struct ResourceError {
  enum Number : int {
    NO_TEXT = 1,      // no text with this identifier in the language's table
    NO_LANGUAGE = 2,  // the language is not in the database
    BAD_CODE = 4,     // invalid language or country code
  };
  int number;
};

class Language_C {
 public:
  // Bits of the fallback counter: each one relaxes one comparison.
  enum FallbackBits : uint32_t {
    IGNORE_CODE4 = 1,
    IGNORE_CODE3 = 2,
    IGNORE_COUNTRY = 4,
    ENGLISH_US_MATCHES = 8,  // the language test becomes "either is en-US"
  };

  // "en" / "US", codes 0.
  Language_C();
  // As SetLang; throws ResourceError BAD_CODE when SetLang refuses.
  Language_C(const char* language, const char* country, unsigned int code3 = 0, unsigned int code4 = 0);

  // Language: null gives "en", else exactly 2 characters. Country: null
  // gives "US", else 2 or 3 characters. False on a refused code; the fields
  // set before the refusal keep their new values.
  bool SetLang(const char* language, const char* country, unsigned int code3 = 0, unsigned int code4 = 0);
  // The first (up to) four characters packed, the first in the lowest byte.
  static uint32_t StringToU32(const char* text);

  // Ordered by language, country, code 3, code 4 as unsigned values; the
  // counter takes no part in ordering or equality.
  bool operator<(const Language_C& other) const;
  bool operator==(const Language_C& other) const;
  bool operator!=(const Language_C& other) const { return !(*this == other); }

  // The four codes as 16 little-endian bytes; true only when all moved.
  bool Load(File_C* file);
  bool Store(File_C* file) const;

  // Next relaxation level: 1..7, then 12..15; false (counter back to 0)
  // when the levels are exhausted.
  bool Fallback();
  void Restore() { counter_ = 0; }
  // Whether the two match at the level of either counter.
  bool DegradedMatch(const Language_C& other) const;

  uint32_t Language() const { return language_; }
  uint32_t Country() const { return country_; }
  uint32_t Code3() const { return code3_; }
  uint32_t Code4() const { return code4_; }
  uint32_t Counter() const { return counter_; }
  // Sets the four codes as stored (no checks); the counter becomes 0.
  void SetCodes(uint32_t language, uint32_t country, uint32_t code3, uint32_t code4);

  // The packed codes as texts, e.g. "de" and "AT".
  std::string LanguageText() const;
  std::string CountryText() const;
  // True for language "en" with country "US", whatever the other codes.
  bool IsEnglishUS() const;

 private:
  uint32_t language_;
  uint32_t country_;
  uint32_t code3_;
  uint32_t code4_;
  uint32_t counter_;
};
