/*
 * Turns the text of an INI file into the one shared ServiceSettings object. The text, from a file
 * or from memory, is copied into a zeroed buffer and given a proper line end, and then applyKeys
 * walks a table of keys. For each row it takes the value from the text, or the default if the key
 * is absent, and passes it to that row's apply function. Other code reads the result through
 * Settings(), so a new read changes what all of it sees.
 */
#include "service_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "os_services.h"
#include "stored_file.h"

namespace {

ServiceSettings settings;

// Selected by an InitParameter value that begins with "1".
constexpr const char kBuiltInInitParameter[] = "INIT_ALL";

// Key rows: section, key, default. The defaults of the last five rows are
// ours; every key has its own.
struct KeyRow {
  const char* section;
  const char* key;
  const char* defaultValue;
  void (*apply)(const char* value);
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool startsNo(const char* v) { return v[0] == 'N' || v[0] == 'n'; }
bool startsYes(const char* v) { return v[0] == 'Y' || v[0] == 'y'; }

const char* skipBlanks(const char* v) {
  while (*v == ' ') ++v;
  return v;
}

// Leading decimal digits; anything malformed reads as 0.
uint32_t decimal(const char* v) {
  // Reading stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives 0.
  // The cap is tested after each digit, so the 64-bit sum cannot overflow however long the number
  // is.
  uint64_t n = 0;
  for (v = skipBlanks(v); std::isdigit(static_cast<unsigned char>(*v)); ++v) {
    n = n * 10 + static_cast<unsigned>(*v - '0');
    if (n > 0xffffffffu) return 0xffffffffu;
  }
  return static_cast<uint32_t>(n);
}

// True when text, less trailing blanks, equals word.
bool equalsWord(const char* text, size_t len, const char* word) {
  while (len > 0 && isBlank(text[len - 1])) --len;
  return len == std::strlen(word) && std::strncmp(text, word, len) == 0;
}

// Names must match in upper case; an unknown name gives 0, which adds nothing when codes are
// combined.
uint32_t enclosureCode(const char* item, size_t len) {
  if (equalsWord(item, len, "SAF-TE")) return kEnclosureSafTe;
  if (equalsWord(item, len, "DEC-FAULT")) return kEnclosureDecFault;
  return 0;
}

void applyRaid5(const char* v) { if (startsNo(v)) settings.capabilityMask |= kCapabilityNoRaid5; }
void applyRaid10(const char* v) { if (startsNo(v)) settings.capabilityMask |= kCapabilityNoRaid10; }
void applyInitParameter(const char* v) {
  // Points at a constant and not at the value, whose buffer is gone once applyKeys returns.
  settings.initParameter = v[0] == '1' ? kBuiltInInitParameter : nullptr;
}
void applyRecreatePriority(const char* v) {
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
  settings.recreatePriority = c == 'H' ? 8 : c == 'L' ? 64 : 32;
}
void applyVerifyIfDirty(const char* v) {
  // Any other first letter leaves the setting as it was.
  if (startsNo(v)) settings.verifyIfDirty = 0;
  else if (startsYes(v)) settings.verifyIfDirty = 1;
}
void applyPause(const char* v) { settings.pauseEnabled = startsYes(v) ? 1 : 0; }
void applyLogSize(const char* v) {
  uint32_t mb = decimal(v);
  // Sizes outside 1 to 10 fall back to 3 and are not clamped, so "11" gives 3 MB.
  settings.logSizeBytes = (mb >= 1 && mb <= 10 ? mb : 3) * kMegabyte;
}
void applyStatistics(const char* v) { settings.statisticsIntervalSeconds = decimal(v); }
void applySystemLogging(const char* v) {
  uint32_t level = decimal(v);
  settings.systemLogging = level > 7 ? 7 : level;
}
void applyWarnPfa(const char* v) { settings.warnAfterFirstPfa = startsNo(v) ? 0 : 1; }
void applyRemovablePolling(const char* v) {
  uint32_t s = decimal(v);
  // Only a leading 0 gives 0. Any other value is raised to at least 15, so "5" gives 15, and so
  // does text without a number.
  settings.removablePollingSeconds = v[0] == '0' ? 0 : (s < 15 ? 15 : s);
}
void applyTestAllSpares(const char* v) {
  if (!startsYes(v)) return;
  // The whole value is kept, "YES" included, because the schedule parser looks for its letter
  // after the first comma.
  std::snprintf(settings.spareTestSchedule, sizeof settings.spareTestSchedule, "%s", v);
  settings.spareTestSet = true;
}
void applyPreferredEnclosure(const char* v) {
  v = skipBlanks(v);
  settings.preferredEnclosure = enclosureCode(v, std::strlen(v));
}
void applyEnabledEnclosures(const char* v) {
  // Codes are combined as bits, so "SAF-TE, DEC-FAULT" turns on both. Blanks around a name and a
  // comma at the end do no harm.
  settings.enabledEnclosures = 0;
  while (*v != '\0') {
    v = skipBlanks(v);
    const char* end = std::strchr(v, ',');
    size_t len = end != nullptr ? static_cast<size_t>(end - v) : std::strlen(v);
    settings.enabledEnclosures |= enclosureCode(v, len);
    if (end == nullptr) break;
    v = end + 1;
  }
}
void applySafTePolling(const char* v) { settings.safTePollingSeconds = decimal(v); }
void applyAutoReconstruct(const char* v) { settings.autoReconstructOnInsert = startsYes(skipBlanks(v)) ? 1 : 0; }
void applyAutoReconstructPartition(const char* v) {
  settings.autoReconstructWithPartition = startsYes(skipBlanks(v)) ? 1 : 0;
}

// Defaults go through the same apply functions as values from the file, so each must be text that
// its function understands.
const KeyRow kKeyRows[] = {
    {"[CAPABILITIES]", "EnableRAID5", "YES", applyRaid5},
    {"[CAPABILITIES]", "EnableRAID10", "YES", applyRaid10},
    {"[CAPABILITIES]", "InitParameter", "NONE", applyInitParameter},
    {"[ARRAYOPERATIONS]", "RecreatePriority", "MEDIUM", applyRecreatePriority},
    {"[ARRAYOPERATIONS]", "VerifyIfDirty", "YES", applyVerifyIfDirty},
    {"[SYSTEM]", "PauseEnabled", "NO", applyPause},
    {"[SYSTEM]", "ServerLogSizeInMegabytes", "3", applyLogSize},
    {"[SYSTEM]", "StatisticsCollectionIntervalInSecs", "1", applyStatistics},
    {"[SYSTEM]", "SystemLogging", "3", applySystemLogging},
    {"[TASKS]", "WarnAfterFirstPFAEvent", "YES", applyWarnPfa},
    {"[TASKS]", "RemovableDevicePollingPeriodInSeconds", "0", applyRemovablePolling},
    {"[TASKS]", "TestAllSpares", "YES, H", applyTestAllSpares},
    {"[ENCLOSUREMANAGER]", "PreferredEnclosureInterface", "NONE", applyPreferredEnclosure},
    {"[ENCLOSUREMANAGER]", "EnabledEnclosureInterfaces", "SAF-TE", applyEnabledEnclosures},
    {"[ENCLOSUREMANAGER]", "SAF-TEPollingPeriodInSeconds", "5", applySafTePolling},
    {"[ENCLOSUREMANAGER]", "AutomaticReconstructsInPlaceDeviceInsert", "YES", applyAutoReconstruct},
    {"[ENCLOSUREMANAGER]", "AutomaticReconstructsInPlaceDeviceInsertWithPartition", "NO",
     applyAutoReconstructPartition},
};

const char* lineEnd(const char* p) {
  while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
  return p;
}

// After the key: blanks, then "=" or the end of the line.
bool wholeKeyAt(const char* p) {
  while (isBlank(*p)) ++p;
  return *p == '=' || *p == '\0' || *p == '\r' || *p == '\n';
}

}  // namespace

ServiceSettings& Settings() { return settings; }
void ResetSettings() { settings = ServiceSettings(); }

namespace {
// Makes sure the text of got bytes ends in a line end: a DOS end-of-file
// mark after CR is dropped, any other last line gets CR LF.
void IniFinishText(char* buffer, size_t got) {
  // Writes up to two bytes past got and no terminator, so the buffer must have that room and be
  // zeroed beyond it.
  if (got >= 2 && buffer[got - 1] == 0x1a && buffer[got - 2] == '\r') {
    buffer[got - 1] = '\0';
  } else if (got == 0 || buffer[got - 1] != '\n') {
    buffer[got] = '\r';
    buffer[got + 1] = '\n';
  }
}
}  // namespace

int IniLoadFile(const char* path, char* buffer) {
  std::memset(buffer, 0, kIniBufferSize);
  // A folder, a FIFO or a device in its place is a file that cannot be
  // opened, not an empty one.
  int fd = storedfile::open(path, O_RDONLY);
  if (fd < 0) return -1;
  size_t got = 0;
  // A single read may return less than was asked for, hence the loop. A read error ends it like
  // the end of the file, and text beyond kIniFileMax is dropped.
  while (got < kIniFileMax) {
    ssize_t n = read(fd, buffer + got, kIniFileMax - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  IniFinishText(buffer, got);
  return 0;
}

// Returns 0 for a match, as strcmp does. Letter case is ignored and any two white-space characters
// are equal. Reaching the end of the line counts as a mismatch, so a line shorter than the key is
// not read past its end.
int IniKeyEquals(const char* line, const char* key, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char a = static_cast<unsigned char>(line[i]);
    unsigned char b = static_cast<unsigned char>(key[i]);
    if (std::isspace(a) && std::isspace(b)) continue;
    if (std::isalpha(a) && std::isalpha(b) && std::tolower(a) == std::tolower(b)) continue;
    if (a != b || a == '\0') return 1;
  }
  return 0;
}

const char* IniFindLine(const char* key, const char* text, size_t keyLength) {
  if (text == nullptr || *text == '\0') return nullptr;
  const char* p = text;
  while (*p != '\0') {
    // The second test stops a key from matching a longer one that begins with it, such as
    // AutomaticReconstructsInPlaceDeviceInsert and its WithPartition form.
    if (IniKeyEquals(p, key, keyLength) == 0 && wholeKeyAt(p + keyLength)) return p;
    p = lineEnd(p);
    while (*p == '\r' || *p == '\n') ++p;
  }
  return nullptr;
}

const char* IniFindChar(const char* line, char c) {
  for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

int ReadIniValue(const char* text, const char* section, const char* key,
                 const char* defaultValue, char* out, size_t outSize) {
  size_t limit = outSize > 0 ? std::min(outSize - 1, kIniValueMax) : 0;
  const char* value = defaultValue;
  const char* line = nullptr;
  // The section only has to exist somewhere; the key is then searched from the start of the text.
  // Key names must therefore be unique across sections.
  if (IniFindLine(section, text, std::strlen(section)) != nullptr &&
      (line = IniFindLine(key, text, std::strlen(key))) != nullptr) {
    const char* eq = IniFindChar(line + std::strlen(key), '=');
    // A key without "=" gives an empty value, not the default.
    value = eq != nullptr ? skipBlanks(eq + 1) : lineEnd(line);
  }
  size_t len = static_cast<size_t>(lineEnd(value) - value);
  if (len > limit) len = limit;
  if (outSize > 0) {
    std::memcpy(out, value, len);
    out[len] = '\0';
  }
  return static_cast<int>(len);
}

namespace {
void applyKeys(const char* text) {
  char value[kIniValueMax + 1];
  for (const KeyRow& row : kKeyRows) {
    // An empty value does not reach its apply function, so these three are cleared first;
    // otherwise they would keep the result of an earlier read.
    if (row.apply == applyInitParameter) settings.initParameter = nullptr;
    if (row.apply == applyPreferredEnclosure) settings.preferredEnclosure = 0;
    if (row.apply == applyEnabledEnclosures) settings.enabledEnclosures = 0;
    if (ReadIniValue(text, row.section, row.key, row.defaultValue, value, sizeof value) > 0) row.apply(value);
  }
}
}  // namespace

int ReadServiceConfigurationFile(const char* path) {
  std::unique_ptr<char[]> text(new char[kIniBufferSize]);
  // When the file cannot be opened, the settings stay untouched; not even the defaults are
  // applied.
  if (IniLoadFile(path, text.get()) != 0) return 1;
  applyKeys(text.get());
  return 0;
}

void ReadServiceConfigurationText(const char* data, size_t size) {
  // The trailing parentheses zero the buffer, which gives the copied text its terminator.
  std::unique_ptr<char[]> text(new char[kIniBufferSize]());
  size_t got = size < kIniFileMax ? size : kIniFileMax;
  std::memcpy(text.get(), data, got);
  IniFinishText(text.get(), got);
  applyKeys(text.get());
}

int ReadServiceConfiguration(const char* /*programName*/) {
  return ReadServiceConfigurationFile(OsServiceFilePath("torvn.ini").c_str());
}
