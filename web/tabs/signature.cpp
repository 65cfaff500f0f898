// Readers of the build signature block.
#include "signature.h"

#include <cstring>
#include <new>

namespace {

constexpr char kDateTag[] = "\nDate: ";

// Positions in a date of the form "Www Mmm dd hh:mm:ss yyyy".
constexpr size_t kMonthAt = 4;
constexpr size_t kDayAt = 8;
constexpr size_t kHourAt = 11;
constexpr size_t kMinuteAt = 14;
constexpr size_t kSecondAt = 17;
constexpr size_t kYearAt = 20;
constexpr size_t kShortestDate = 21;  // up to the year's first digit

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kDaysPerYear = 365;
constexpr int kEpochYear = 70;  // years since 1900
constexpr int kCentury = 100;

// A month from the second and third letters of its abbreviation: the value
// of the third letter plus that of the second ("Jun" n 0 + u 5). 0xFF: no
// month has that letter there.
constexpr uint8_t kNone = 0xFF;
uint8_t thirdLetterValue(char c) {
  switch (c) {
    case 'n': return 0;
    case 'b': return 1;
    case 'r': return 2;
    case 'y': return 4;
    case 'l': return 1;
    case 'g': return 2;
    case 'p': return 8;
    case 't': return 9;
    case 'v': return 10;
    case 'c': return 11;
    default: return kNone;
  }
}
uint8_t secondLetterValue(char c) { return c == 'p' ? 1 : c == 'u' ? 5 : 0; }

// The twelve abbreviations, to tell a month from a chance sum of letters.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int monthOf(const char* abbreviation) {
  const uint8_t third = thirdLetterValue(abbreviation[2]);
  if (third == kNone) return -1;
  const int month = third + secondLetterValue(abbreviation[1]);
  if (month > 11 || std::strncmp(kMonths[month], abbreviation, 3) != 0) return -1;
  return month;
}

uint32_t numberAt(const char* text) {
  uint32_t n = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) n = n * 10 + uint32_t(*p - '0');
  return n;
}

}  // namespace

const char* getSignatureFromTag(const char* tag) {
  const char* at = std::strstr(VelmoraSignature, tag);
  if (at == nullptr) return nullptr;
  at += std::strlen(tag);
  if (*at == ':') ++at;
  while (*at == ' ') ++at;
  return at;
}

char* newSignatureFromTag(const char* tag) {
  const char* value = getSignatureFromTag(tag);
  if (value == nullptr) return nullptr;
  const char* end = std::strchr(value, '\n');
  if (end == nullptr) end = value + std::strlen(value);
  while (end > value && end[-1] == ' ') --end;
  const size_t length = size_t(end - value);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, value, length);
  copy[length] = '\0';
  return copy;
}

uint32_t getTimeFromDate(const char* date) {
  // A text shorter than the form, or with no month in its place, is no
  // date: no position past its end is read.
  if (date == nullptr || std::strlen(date) < kShortestDate) return 0;
  const int month = monthOf(date + kMonthAt);
  if (month < 0) return 0;
  const uint32_t seconds = numberAt(date + kSecondAt);
  const uint32_t minutes = numberAt(date + kMinuteAt);
  const uint32_t hours = numberAt(date + kHourAt);
  const uint32_t day = numberAt(date + (date[kDayAt] == ' ' ? kDayAt + 1 : kDayAt));
  const int year = int(numberAt(date + kYearAt)) - 1900;
  // The day of the year.
  uint32_t days = day - 1;
  for (int m = 0; m < month; ++m) days += m == 1 && year % 4 == 0 ? 29 : kMonthDays[m];
  // Years from 1970; 1900 to 1969 count as 2000 to 2069.
  int years = year - kEpochYear;
  if (years < 0) years += kCentury;
  days += kDaysPerYear * uint32_t(years) + uint32_t(years + 1) / 4;
  return days * kSecondsPerDay + hours * 3600 + minutes * 60 + seconds;
}

uint32_t getTimeFromSignatureDate() { return getTimeFromDate(getSignatureFromTag(kDateTag)); }
