// The language and country the host is set to, as the system's `locale`
// command reports them, with the number separators that go with them.
#pragma once

#include <string>

#include "language.h"

class Locale_C : public Language_C {
 public:
  // Asks the system (GetCurrentLanguage) and sets the separators.
  Locale_C();

  // Runs `locale` and takes the language and country of its first line;
  // en-US when it cannot be run or answers nothing usable.
  void GetCurrentLanguage();
  // Language, '-', country: en-US, de-DE.
  std::string getLocaleStr() const { return localeText_; }
  char getThousandSep() const { return thousandSep_; }
  char getDecimalSep() const { return decimalSep_; }

  // The language and country of one answer line of `locale` (the
  // command's first line, its line end removed): "LANG=de_DE.UTF-8" gives
  // de and DE.
  static void ParseLocaleLine(const std::string& line, std::string& language, std::string& country);

 private:
  std::string localeText_;
  char thousandSep_ = ',';
  char decimalSep_ = '.';
};
