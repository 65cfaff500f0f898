// torvn.ini: the service's settings, read once at start-up from the start
// directory. The line-search helpers serve other ini files of the same kind.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of an ini file that are read; the buffer has room for the repaired
// line end and the terminator beyond them.
constexpr size_t kIniFileMax = 16384;
constexpr size_t kIniBufferSize = kIniFileMax + 3;
// Longest value text, without its terminator.
constexpr size_t kIniValueMax = 255;

constexpr uint32_t kCapabilityNoRaid5 = 0x10;
constexpr uint32_t kCapabilityNoRaid10 = 0x20;
constexpr uint32_t kEnclosureDecFault = 1;
constexpr uint32_t kEnclosureSafTe = 2;
constexpr uint32_t kMegabyte = 1048576;

struct ServiceSettings {
  uint32_t capabilityMask = 0;
  const char* initParameter = nullptr;      // built-in text, or none
  uint8_t recreatePriority = 32;            // 8 high, 32 medium, 64 low
  uint8_t verifyIfDirty = 0;
  uint8_t arrayFlag = 1;                    // third array-operation setting
  uint8_t pauseEnabled = 0;
  uint32_t logSizeBytes = 3 * kMegabyte;
  uint32_t statisticsIntervalSeconds = 1;
  uint32_t systemLogging = 3;               // 0..7
  uint32_t warnAfterFirstPfa = 1;
  uint32_t removablePollingSeconds = 0;     // 0 = off
  char spareTestSchedule[kIniValueMax + 1] = "YES, H";
  bool spareTestSet = true;
  uint32_t preferredEnclosure = 0;          // 0 none, 1 DEC-FAULT, 2 SAF-TE
  uint32_t enabledEnclosures = kEnclosureSafTe;
  uint32_t safTePollingSeconds = 5;
  uint32_t autoReconstructOnInsert = 1;
  uint32_t autoReconstructWithPartition = 0;
  const char* serviceCatalog = "TORVN.MSG";
};

// The process-wide settings.
ServiceSettings& Settings();
// Puts every setting back to its built-in value.
void ResetSettings();

// Loads start directory + "torvn.ini" and reads the keys into Settings():
// 0, or 1 when the file cannot be opened (nothing changes then).
int ReadServiceConfiguration(const char* programName);
// The same from a file at path (for tests and tools).
int ReadServiceConfigurationFile(const char* path);
// The same from the first kIniFileMax bytes of a text in memory.
void ReadServiceConfigurationText(const char* data, size_t size);

// Reads up to kIniFileMax bytes into a zeroed buffer of kIniBufferSize and
// makes sure the text ends in a line end; -1 when the file cannot be opened.
int IniLoadFile(const char* path, char* buffer);

// Value of key (found in any section once the section exists), or the
// default; the length of the text put out, at most kIniValueMax.
int ReadIniValue(const char* text, const char* section, const char* key,
                 const char* defaultValue, char* out, size_t outSize);

// Start of the first line that begins with the whole key (the key followed
// by blanks, "=" or the line end), or null.
const char* IniFindLine(const char* key, const char* text, size_t keyLength);
// 0 when the first length bytes match (letters without case, any two
// white-space characters alike), 1 otherwise.
int IniKeyEquals(const char* line, const char* key, size_t length);
// Position of c in the line (up to LF or the end), or null.
const char* IniFindChar(const char* line, char c);
