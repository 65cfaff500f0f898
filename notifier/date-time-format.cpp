#include "date-time-format.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "clock.h"

namespace {

constexpr size_t kTextBytes = 80;  // room of one formatted time

struct LayoutRow {
  const char* language;
  const char* country;
  const char* layout;
};

const LayoutRow kLayouts[] = {
    {"en", "US", "%m/%d/%Y  %X"}, {"ja", "JP", "%Y/%m/%d  %X"},
    {"en", "AU", "%d/%m/%Y  %X"}, {"en", "GB", "%d/%m/%Y  %X"}, {"en", "IE", "%d/%m/%Y  %X"},
    {"en", "CA", "%d/%m/%Y  %X"}, {"fr", "BE", "%d/%m/%Y  %X"}, {"fr", "CA", "%d/%m/%Y  %X"},
    {"fr", "FR", "%d/%m/%Y  %X"}, {"it", "IT", "%d/%m/%Y  %X"}, {"es", "AR", "%d/%m/%Y  %X"},
    {"es", "CO", "%d/%m/%Y  %X"}, {"es", "ES", "%d/%m/%Y  %X"},
    {"de", "AT", "%d.%m.%Y  %X"}, {"de", "DE", "%d.%m.%Y  %X"}, {"de", "CH", "%d.%m.%Y  %X"},
    {"fr", "CH", "%d.%m.%Y  %X"}, {"it", "CH", "%d.%m.%Y  %X"},
};
constexpr const char kOtherLayout[] = "%Y-%m-%d  %X";

// The languages whose zone is shown by its name rather than its offset.
const LayoutRow kNamedZones[] = {{"en", "US", nullptr}, {"en", "CA", nullptr}, {"fr", "CA", nullptr}};

template <size_t N>
const LayoutRow* find(const LayoutRow (&rows)[N], const Language_C& language) {
  const std::string l = language.LanguageText(), c = language.CountryText();
  for (const LayoutRow& row : rows) {
    if (l == row.language && c == row.country) return &row;
  }
  return nullptr;
}

std::time_t timeOf(long when) { return when != 0 ? static_cast<std::time_t>(when) : clk::now(); }

size_t format(char* buffer, const char* layout, const std::tm& t) { return std::strftime(buffer, kTextBytes, layout, &t); }

}  // namespace

DateTimeFormat_C::DateTimeFormat_C() { tzset(); }

std::string DateTimeFormat_C::OffsetText(long secondsEast) {
  // From the zone's own offset, which is right for every zone: east of +12
  // and between -1 h and 0 as well.
  const char sign = secondsEast < 0 ? '-' : '+';
  const long magnitude = std::labs(secondsEast);
  char text[48];
  std::snprintf(text, sizeof text, " %c%02ld%02ld", sign, magnitude / 3600, magnitude % 3600 / 60);
  return text;
}

std::string DateTimeFormat_C::ZoneNameText(const std::string& name) {
  if (name.size() <= 3) return " " + name;
  std::string capitals = " ";
  for (char c : name) {
    if (std::isupper(static_cast<unsigned char>(c))) capitals += c;
  }
  return capitals;
}

const char* DateTimeFormat_C::LayoutOf(const Language_C& language) {
  const LayoutRow* row = find(kLayouts, language);
  return row != nullptr ? row->layout : kOtherLayout;
}

int DateTimeFormat_C::MailDateTime(std::string& out, long when) {
  const std::time_t t = timeOf(when);
  char buffer[kTextBytes];
  std::tm broken{};
  gmtime_r(&t, &broken);
  const size_t n = format(buffer, kMailFormat, broken);
  if (n == 0) return 0;
  out.assign(buffer, n);
  out += "GMT+0000";
  return static_cast<int>(n);
}

int DateTimeFormat_C::getDateTime(std::string& out, const char* layout, long when, bool zone) const {
  if (layout != nullptr && std::strcmp(layout, kMailFormat) == 0) return MailDateTime(out, when);
  const std::time_t t = timeOf(when);
  char buffer[kTextBytes];
  std::tm broken{};
  localtime_r(&t, &broken);
  const size_t n = layout != nullptr ? format(buffer, layout, broken) : 0;
  if (n == 0) return 0;
  out.assign(buffer, n);
  if (zone) out += OffsetText(broken.tm_gmtoff);
  return static_cast<int>(n);
}

int DateTimeFormat_C::getDateTime(std::string& out, const Language_C& language, long when, bool zone) const {
  const std::time_t t = timeOf(when);
  std::tm broken{};
  localtime_r(&t, &broken);
  char buffer[kTextBytes];
  const size_t n = format(buffer, LayoutOf(language), broken);
  out.assign(buffer, n);
  if (n != 0 && zone) {
    if (find(kNamedZones, language) != nullptr) {
      char name[kTextBytes];
      const size_t z = std::strftime(name, sizeof name, "%Z", &broken);
      out += ZoneNameText(std::string(name, z));
    } else {
      out += OffsetText(broken.tm_gmtoff);
    }
  }
  return static_cast<int>(n);
}
