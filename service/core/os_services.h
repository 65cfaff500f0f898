// The daemon's few direct calls on the operating system (start directory,
// time and sleep, detaching, host identity, small formatting helpers) and
// the product resource strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Longest start directory, without its terminator.
constexpr size_t kStartDirectoryMax = 255;
// Used when the working directory cannot be read (a system path: placed
// below the private root when one is set).
constexpr const char kFallbackStartDirectory[] = "/opt/Velmora/KEST/sbin";
constexpr size_t kIdentityTextSize = 64;
// Operating-system code of this build.
constexpr uint8_t kOsTypeCode = 8;

// Takes the working directory (with "/" appended) as the directory of every
// file of the service; the fallback path when it cannot be read.
void OsRecordStartDirectory();
// The recorded start directory, ending in "/".
const char* OsStartDirectory();
// OsStartDirectory() + name.
std::string OsServiceFilePath(const char* name);

void OsGetTime(std::time_t* out);
void OsSleep(unsigned seconds);
void OsMicroSleep(unsigned microseconds);

// Fork; the parent exits with 0. The child records its pid through
// writePid, changes to "/", closes its standard streams and leads a new
// process group. Nothing happens in the foreground.
void OsDaemonize(bool foreground, void (*writePid)(uint32_t pid));

uint8_t OsGetOsType();

// Hooks that other operating systems fill and this one leaves empty: main
// calls the start hook once start-up is done and the shutdown hook in the
// stop sequence.
void OsStartHook();
void OsShutdownHook();
// Length of the start directory text (its buffer less the terminator).
int OsStartDirectoryLength();
// A query this operating system has no answer to: -1.
int OsNoAnswer();
// Host name into a 64-byte buffer; "Unknown" when it cannot be read.
void OsGetHostName(char* buffer);

struct OsSystemIdentity {
  char name[kIdentityTextSize];
  char release[kIdentityTextSize];
  char version[kIdentityTextSize];
  char machine[kIdentityTextSize];
};
void OsGetSystemIdentity(OsSystemIdentity* identity);

char* OsFormatInt(int value, char* buffer);
int OsCompareNoCase(const char* a, const char* b);
long OsFileSize(int descriptor);
void OsHexDump(const void* buffer, size_t length);

// Value of the first resource row whose key equals key exactly;
// "UNKNOWN RESOURCE" when none does.
const char* ResourceString(const char* key);
// The value read as a decimal number; 0 for a key that is not listed.
long ResourceNumber(const char* key);
