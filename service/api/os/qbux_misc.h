// Small services of the OS layer: time, sleep, the last error, regular
// expressions and the debug string.
#pragma once

#include <cstdint>

class QBXAPI_CONTEXT;

// The fields qbos_GetSystemTime fills, in this order.
struct QbxSystemTime {
  uint16_t year;
  uint16_t month;      // 1-12
  uint16_t dayOfWeek;  // 0 Sunday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
static_assert(sizeof(QbxSystemTime) == 16, "eight u16");

int qbos_GetLastError();
// Now, as UTC when 'utc' is set, else local time.
void qbos_GetSystemTime(bool utc, QbxSystemTime* out);
void qbos_Sleep(uint32_t milliseconds);
// End offset of the first match of an extended regular expression; 0 when
// the pattern does not compile or nothing matches.
int qbos_RegexMatchEnd(const char* text, const char* pattern);
void qbos_DebugString(const char* text);
// Online capacity expansion: always offered by this OS.
uint32_t qbos_IsThereOCE(QBXAPI_CONTEXT* context);
