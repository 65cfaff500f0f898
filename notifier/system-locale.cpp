#include "system-locale.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// The command and the longest answer line read from it.
constexpr const char kLocaleCommand[] = "PATH=/usr/bin:/usr/sbin:/sbin; export PATH; locale";
constexpr size_t kMaxLineChars = 79;

bool allOf(const std::string& text, int (*is)(int)) {
  return std::all_of(text.begin(), text.end(), [is](unsigned char c) { return is(c) != 0; });
}

}  // namespace

Locale_C::Locale_C() {
  GetCurrentLanguage();
  const std::string language = LanguageText();
  const std::string country = CountryText();
  const bool pointDecimal =
      (language == "en" && (country == "US" || country == "GB")) || (language == "jp" && country == "JP");
  thousandSep_ = pointDecimal ? ',' : '.';
  decimalSep_ = pointDecimal ? '.' : ',';
}

void Locale_C::ParseLocaleLine(const std::string& line, std::string& language, std::string& country) {
  language.clear();
  country.clear();
  const size_t equals = line.find('=');
  const std::string value = equals == std::string::npos ? "C" : line.substr(equals + 1);
  // The C locale also goes by names with a code set or modifier (C.UTF-8).
  const std::string name = value.substr(0, value.find_first_of(".@"));
  if (value == "C_C.C" || name == "POSIX" || name == "C") {
    language = "en";
    country = "US";
    return;
  }
  language = value.substr(0, 2);
  if (value.size() > 3) country = value.substr(3, 2);
}

void Locale_C::GetCurrentLanguage() {
  std::string language, country;
  if (FILE* pipe = popen(kLocaleCommand, "r")) {
    char buffer[kMaxLineChars + 1] = {};
    std::string line;
    if (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
      line = buffer;
      if (!line.empty()) line.pop_back();  // the line end
    }
    // Whatever else the command prints is not wanted.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    }
    pclose(pipe);
    ParseLocaleLine(line, language, country);
  }
  // Codes that are not letters (and digits, for a country) are no language
  // of any database: they count as missing.
  if (!allOf(language, isalpha)) language.clear();
  if (!allOf(country, isalnum)) country.clear();
  // A language of another length than two keeps en and the country as it
  // was; a country of another length than two or three keeps US.
  SetLang(language.c_str(), country.c_str(), 0, 0);
  localeText_ = LanguageText() + "-" + CountryText();
}
