// Localized text output: a resource number written into a VStream_C comes
// out as the text of the stream's language, looked up in the process-wide
// resource database with its closest-language fallback. The language
// travels with the stream as its BasicStreamProperties_C.
#pragma once

#include <cstdint>

#include "resource_db.h"
#include "vstream.h"

// Language and country of the text being written: two letters and a
// terminating zero each, empty until the page's owner fills them.
class BasicStreamProperties_C {
 public:
  BasicStreamProperties_C() = default;
  // Page writers hang richer properties on their streams and find them
  // again through this base.
  virtual ~BasicStreamProperties_C() = default;
  BasicStreamProperties_C(const BasicStreamProperties_C&) = default;
  BasicStreamProperties_C& operator=(const BasicStreamProperties_C&) = default;

  const char* Language_P() const { return language_; }
  const char* Country_P() const { return country_; }
  // Keep at most the first three characters of each; null empties it.
  void SetLanguage(const char* language) { CopyCode(language_, language); }
  void SetCountry(const char* country) { CopyCode(country_, country); }

 private:
  static constexpr uint32_t kCodeSize = 4;  // bytes, the terminating zero included
  static void CopyCode(char (&to)[kCodeSize], const char* from);

  char language_[kCodeSize] = {0, 0, 0, 0};
  char country_[kCodeSize] = {0, 0, 0, 0};
};

// One measured font size of the display options: three numbers.
struct KestFontSize_S {
  KestFontSize_S() = default;
  uint32_t values[3] = {0, 0, 0};
};

// A constant user-interface text.
class KestString_C {
 public:
  constexpr explicit KestString_C(const char* text) : text_(text) {}
  constexpr const char* Str_P() const { return text_; }

 private:
  const char* text_;
};

// Writes the text; a null text writes nothing.
VStream_C& operator<<(VStream_C& s, const KestString_C& text);

// Writes the text of the resource in the stream's language (or the closest
// language that has it) like any string, so width and justification apply.
// A resource that no language has writes nothing and leaves the stream as
// it was; a stream without properties writes in the default language.
VStream_C& operator<<(VStream_C& s, const ResourceID_C& id);
