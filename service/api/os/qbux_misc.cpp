#include "os/qbux_misc.h"

#include <regex.h>

#include <cerrno>
#include <ctime>

#include "clock.h"
#include "os/qbos_trace.h"

int qbos_GetLastError() { return errno; }

void qbos_GetSystemTime(bool utc, QbxSystemTime* out) {
  int64_t ms = clk::nowMilliseconds();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  if (utc) {
    gmtime_r(&seconds, &parts);
  } else {
    parts = clk::localTime(seconds);
  }
  *out = QbxSystemTime{static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
                       static_cast<uint16_t>(parts.tm_wday),        static_cast<uint16_t>(parts.tm_mday),
                       static_cast<uint16_t>(parts.tm_hour),        static_cast<uint16_t>(parts.tm_min),
                       static_cast<uint16_t>(parts.tm_sec),         static_cast<uint16_t>(ms % 1000)};
}

void qbos_Sleep(uint32_t milliseconds) { clk::sleepMilliseconds(milliseconds); }

int qbos_RegexMatchEnd(const char* text, const char* pattern) {
  regex_t compiled;
  if (text == nullptr || pattern == nullptr || regcomp(&compiled, pattern, REG_EXTENDED) != 0) return 0;
  regmatch_t match;
  int end = regexec(&compiled, text, 1, &match, 0) == 0 ? static_cast<int>(match.rm_eo) : 0;
  regfree(&compiled);
  return end;
}

void qbos_DebugString(const char* text) { qbos_Trace(QBX_TRC_DEBUG, 1, "%s", text != nullptr ? text : ""); }

uint32_t qbos_IsThereOCE(QBXAPI_CONTEXT*) {
  qbos_Trace(QBX_TRC_MISC, 4, "%s:%s\n", "qbux_misc", "qbos_IsThereOCE");
  return 1;
}
