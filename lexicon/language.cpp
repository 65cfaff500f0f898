/*
 * Packs language and country letters into 32-bit values, unpacks them to text, and converts the
 * four codes to and from their 16-byte stored form. SetLang checks lengths before it packs, while
 * SetCodes, which Load reaches through decodeLanguage, takes the values as stored. Load and Store
 * each move one whole record through the le helpers.
 */
#include "language.h"

#include <cstring>

#include "db_format.h"
#include "le_io.h"

namespace {

// Takes the lowest byte first and stops at a zero byte: 0x6564 gives "de".
std::string unpack(uint32_t packed) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(packed >> (8 * i));
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

Language_C::Language_C() : language_(kEnglish), country_(kUnitedStates), code3_(0), code4_(0), counter_(0) {}

Language_C::Language_C(const char* language, const char* country, unsigned int code3, unsigned int code4)
    : language_(kEnglish), country_(kUnitedStates), code3_(0), code4_(0), counter_(0) {
  if (!SetLang(language, country, code3, code4)) throw ResourceError{ResourceError::BAD_CODE};
}

bool Language_C::SetLang(const char* language, const char* country, unsigned int code3, unsigned int code4) {
  language_ = kEnglish;
  if (language != nullptr) {
    if (std::strlen(language) != 2) return false;
    language_ = StringToU32(language);
  }
  country_ = kUnitedStates;
  if (country != nullptr) {
    size_t length = std::strlen(country);
    if (length < 2 || length > 3) return false;
    country_ = StringToU32(country);
  }
  code3_ = code3;
  code4_ = code4;
  return true;
}

uint32_t Language_C::StringToU32(const char* text) {
  uint32_t packed = 0;
  if (text == nullptr) return 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
    // The cast to unsigned char keeps a byte above 0x7F from spreading its sign into the higher
    // bytes. "US" packs to 0x5355.
    packed |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  }
  return packed;
}

void encodeLanguage(const Language_C& language, LexiconLanguageCodes& out) {
  le::putU32(out.language, language.Language());
  le::putU32(out.country, language.Country());
  le::putU32(out.code3, language.Code3());
  le::putU32(out.code4, language.Code4());
}

void decodeLanguage(const LexiconLanguageCodes& in, Language_C& language) {
  language.SetCodes(le::getU32(in.language), le::getU32(in.country), le::getU32(in.code3), le::getU32(in.code4));
}

bool Language_C::Load(File_C* file) {
  LexiconLanguageCodes codes;
  // A short read returns before any member changes, so a failed Load leaves the old codes in
  // place.
  if (!le::readBytes(file, &codes, sizeof codes)) return false;
  // The counter belongs to a look-up in progress, not to the file.
  const uint32_t counter = counter_;
  // This ends in SetCodes, which sets the counter to 0, hence the copy taken before and put back
  // after.
  decodeLanguage(codes, *this);
  counter_ = counter;
  return true;
}

bool Language_C::Store(File_C* file) const {
  LexiconLanguageCodes codes;
  encodeLanguage(*this, codes);
  return le::writeBytes(file, &codes, sizeof codes);
}

void Language_C::SetCodes(uint32_t language, uint32_t country, uint32_t code3, uint32_t code4) {
  language_ = language;
  country_ = country;
  code3_ = code3;
  code4_ = code4;
  counter_ = 0;
}

std::string Language_C::LanguageText() const { return unpack(language_); }
std::string Language_C::CountryText() const { return unpack(country_); }
