// The controller API's statuses as family statuses, and the converters
// between the family's codes and the API's: both are tables.
#include <ctime>

#include "gkm_events.h"
#include "gkm_operations.h"

namespace {

// What an API status becomes; a row with an event publishes it.
enum class MapEvent : uint8_t { None, Critical };

struct StatusRow {
  QBX_STATUS api;
  uint32_t family;
  MapEvent event;
};

constexpr StatusRow kStatusMap[] = {
    {1, 0, MapEvent::None},     {6, 37, MapEvent::None},    {9, 26, MapEvent::None},
    {11, 29, MapEvent::None},   {421, 29, MapEvent::None},  {12, 36, MapEvent::None},
    {149, 36, MapEvent::None},  {395, 36, MapEvent::None},  {13, 25, MapEvent::None},
    {17, 25, MapEvent::None},   {496, 25, MapEvent::None},  {19, 27, MapEvent::None},
    {20, 39, MapEvent::None},   {25, 30, MapEvent::None},   {325, 30, MapEvent::None},
    {26, 31, MapEvent::None},   {324, 31, MapEvent::None},  {42, 41, MapEvent::None},
    {495, 41, MapEvent::None},  {72, 55, MapEvent::None},   {77, 20, MapEvent::None},
    {93, 32, MapEvent::None},   {134, 3, MapEvent::Critical}, {146, 33, MapEvent::None},
    {147, 34, MapEvent::None},  {148, 35, MapEvent::None},  {319, 45, MapEvent::None},
    {332, 45, MapEvent::None},  {333, 45, MapEvent::None},  {339, 45, MapEvent::None},
    {340, 45, MapEvent::None},  {341, 45, MapEvent::None},  {321, 46, MapEvent::None},
    {329, 46, MapEvent::None},  {323, 48, MapEvent::None},  {326, 28, MapEvent::None},
    {327, 47, MapEvent::None},  {408, 42, MapEvent::None},  {446, 43, MapEvent::None},
    {447, 44, MapEvent::None},  {522, 8, MapEvent::None},   {529, 56, MapEvent::None},
    {530, 57, MapEvent::None},  {531, 58, MapEvent::None},  {532, 59, MapEvent::None},
    {546, 14, MapEvent::None},  {553, 38, MapEvent::None},  {578, 24, MapEvent::None},
    {604, 49, MapEvent::None},  {605, 54, MapEvent::None},
    // An enclosure processor that does not answer: the enclosure layer
    // says so once, so the status is a plain failure here, not a warning
    // at every poll.
    {515, 10, MapEvent::None},
};
// Every status the map does not list, however large, is a failure the
// family knows nothing about: a warning names it.
constexpr uint32_t kUnlistedStatus = 10;

constexpr uint16_t kEventClassAdapter = 6;
constexpr uint8_t kSeverityCritical = 1;
constexpr uint8_t kSeverityWarning = 2;
constexpr uint16_t kCriticalEventCode = 75;
constexpr uint16_t kWarningEventCode = 1;
constexpr uint32_t kMsgOpenedElsewhere = 54;
constexpr uint32_t kMsgUnknownStatus = 89;

struct CodeRow {
  uint32_t from;
  uint32_t to;
};

constexpr CodeRow kCreateTypes[] = {
    {1, 2},   {3, 1},   {4, 11},  {5, 9},   {6, 13},  {7, 26},  {8, 4},
    {9, 3},   {13, 17}, {14, 15}, {15, 18}, {16, 19}, {17, 20}, {18, 14},
};

constexpr CodeRow kLevels[] = {
    {0, 0},   {1, 3},   {2, 1},   {3, 9},   {4, 8},   {8, 8},   {5, 12},  {6, 11},  {9, 5},
    {10, 5},  {11, 4},  {12, 4},  {13, 6},  {25, 6},  {14, 18}, {15, 14}, {16, 19}, {17, 13},
    {19, 16}, {20, 17}, {21, 254}, {26, 7}, {27, 7},
};
constexpr uint8_t kUnknownLevel = 255;

template <size_t N>
bool lookUp(const CodeRow (&table)[N], uint32_t from, uint32_t* to) {
  for (const CodeRow& row : table) {
    if (row.from == from) {
      *to = row.to;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t MapApiStatus(QBX_STATUS apiStatus) {
  for (const StatusRow& row : kStatusMap) {
    if (row.api != apiStatus) continue;
    if (row.event == MapEvent::Critical) {
      GkmEvent(kEventClassAdapter, kSeverityCritical, kCriticalEventCode, kMsgOpenedElsewhere, 0).publish();
    }
    return row.family;
  }
  GkmEvent(kEventClassAdapter, kSeverityWarning, kWarningEventCode, kMsgUnknownStatus, 0).number(apiStatus).publish();
  return kUnlistedStatus;
}

uint32_t GkmPriorityToApi(uint32_t priority) {
  switch (priority) {
    case 64: return 100;
    case 32: return 50;
    default: return 0;
  }
}

uint8_t GkmChunkCode(uint32_t value) {
  if (value < 34) return 8;
  if (value < 64) return 32;
  return 64;
}

uint32_t GkmLevelToCreateType(uint32_t level) {
  uint32_t type = kGkmNoCreateType;
  lookUp(kCreateTypes, level, &type);
  return type;
}

uint8_t GkmContainerTypeToLevel(uint32_t type) {
  uint32_t level = kUnknownLevel;
  lookUp(kLevels, type, &level);
  return static_cast<uint8_t>(level);
}

void GkmLevelsOf(uint32_t type, uint32_t subType, bool member, uint8_t* level, uint8_t* subLevel) {
  *level = GkmContainerTypeToLevel(type);
  *subLevel = 0;
  if (!member && subType >= 13 && subType <= 27) *subLevel = GkmContainerTypeToLevel(subType);
}

bool GkmIsArrayType(uint32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 13: case 14: case 15:
      return true;
    default:
      return false;
  }
}

uint32_t GkmDateToTime(const uint8_t date[6]) {
  std::tm t{};
  t.tm_year = date[0];
  t.tm_mon = date[1] - 1;
  t.tm_mday = date[2];
  t.tm_hour = date[3];
  t.tm_min = date[4];
  t.tm_sec = date[5];
  t.tm_isdst = -1;
  const std::time_t value = std::mktime(&t);
  return value == static_cast<std::time_t>(-1) ? 0 : static_cast<uint32_t>(value);
}
