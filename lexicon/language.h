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
  bool operator<(const Language_C& other) const {
    if (language_ != other.language_) return language_ < other.language_;
    if (country_ != other.country_) return country_ < other.country_;
    if (code3_ != other.code3_) return code3_ < other.code3_;
    return code4_ < other.code4_;
  }
  bool operator==(const Language_C& other) const {
    return language_ == other.language_ && country_ == other.country_ && code3_ == other.code3_ &&
           code4_ == other.code4_;
  }
  bool operator!=(const Language_C& other) const { return !(*this == other); }

  // The four codes as 16 little-endian bytes; true only when all moved.
  bool Load(File_C* file);
  bool Store(File_C* file) const;

  // Next relaxation level: 1..7, then 12..15; false (counter back to 0)
  // when the levels are exhausted.
  bool Fallback() {
    counter_ += 1;
    if (counter_ >= kLevelLimit) {
      Restore();
      return false;
    }
    // Once any language may stand in for en-US, its country cannot matter.
    if ((counter_ & ENGLISH_US_MATCHES) != 0) counter_ |= IGNORE_COUNTRY;
    return true;
  }
  void Restore() { counter_ = 0; }
  // Whether the two match at the level of either counter.
  bool DegradedMatch(const Language_C& other) const {
    uint32_t bits = counter_ | other.counter_;
    bool match = true;
    if ((bits & IGNORE_CODE4) == 0) match = code4_ == other.code4_;
    if ((bits & IGNORE_CODE3) == 0) match = match && code3_ == other.code3_;
    if ((bits & IGNORE_COUNTRY) == 0) match = match && country_ == other.country_;
    if ((bits & ENGLISH_US_MATCHES) == 0) return match && language_ == other.language_;
    return match && (IsEnglishUS() || other.IsEnglishUS());
  }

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
  bool IsEnglishUS() const { return language_ == kEnglish && country_ == kUnitedStates; }

 private:
  // "en" and "US" packed; constants, so that static languages of other
  // libraries never see them unset.
  static constexpr uint32_t kEnglish = 'e' | 'n' << 8;
  static constexpr uint32_t kUnitedStates = 'U' | 'S' << 8;
  // Counter value from which Fallback gives up.
  static constexpr uint32_t kLevelLimit = 16;

  uint32_t language_;
  uint32_t country_;
  uint32_t code3_;
  uint32_t code4_;
  uint32_t counter_;
};
