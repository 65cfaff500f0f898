// Entry of the torvn daemon: command line, start-up in its fixed order,
// the main loop on the one main thread, and the stop sequence.
#pragma once

#include <cstdint>

enum ServiceExitCode : int {
  kExitNormal = 0,
  kExitAlreadyRunning = 1,
  kExitCatalogOrLog = 2,
  kExitIpc = 3,
  kExitTaskDatabase = 4,
};

struct ServiceOptions {
  int verbose = 0;            // 1 "V", -1 "A"
  uint32_t debugMask = 0;     // "D<hex>"
  bool foreground = false;    // "F"
  bool smallArrays = false;   // "S"
  bool eFlag = false;         // "E", accepted and not used
};

// Judges every argument after the program name by its first letter after
// one optional "-", case-insensitive; unknown letters are ignored.
ServiceOptions ParseCommandLine(int argc, const char* const* argv);
// The two notices printed after the scan ("" when neither applies).
const char* const* CommandLineNotices(const ServiceOptions& options, int* count);

int ServiceMain(int argc, char** argv);

// Small-array mode: publishes message 125 with the ordinal, channel count and
// device count of every published adapter (a walk of the physical objects).
void SvcAnnounceAdapterCounts();

// Process-wide identity and settings made at start-up.
const ServiceOptions& ServiceCommandLine();
uint32_t ServiceStartTime();
const char* ServiceHostName();
uint8_t ServiceOsType();
bool SmallArrayMode();

// Seconds the stop sequence sleeps before and after removing the IPC objects.
constexpr int kStopSleepBeforeIpcSeconds = 2;
constexpr int kStopSleepAfterIpcSeconds = 1;
// Slice of the main loop given to request serving (seconds).
constexpr unsigned kServeSliceSeconds = 1;
