#include "os/qbos_trace.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "os/qbux_locks.h"
#include "qbx_msg_catalog.h"
#include "system_paths.h"

namespace {

// The trace level and module mask are set before the API is used and read
// by every thread; atomics keep the reads well defined.
std::atomic<int> traceLevel{0};
std::atomic<uint64_t> traceModules{0};

// The file name and the stream kept open by qbos_OpenTraceFile.
std::mutex fileMutex;
std::string traceFileName;  // empty until set
FILE* traceFile = nullptr;

struct ModuleRow {
  uint64_t mask;
  const char* name;
};

const ModuleRow kModules[] = {
    {QBX_TRC_DEBUG, "DEBUG"}, {QBX_TRC_THROW, "THROW"},   {QBX_TRC_AIF, "AIF"},       {QBX_TRC_DRIVER, "DRIVER"},
    {QBX_TRC_FIB, "FIB"},     {QBX_TRC_IOCTL, "IOCTL"},   {QBX_TRC_SNMP, "SNMP"},     {QBX_TRC_LOCK, "LOCK"},
    {QBX_TRC_MUTEX, "MUTEX"}, {QBX_TRC_SEMA, "SEMA"},     {QBX_TRC_SIGNAL, "SIGNAL"}, {QBX_TRC_THREAD, "THREAD"},
    {QBX_TRC_LATER, "LATER"}, {QBX_TRC_MISC, "MISC"},     {QBX_TRC_MISSED, "MISSED"}, {QBX_TRC_TERM, "TERM"},
    {QBX_TRC_TEXT, "TEXT"},
};

std::string fileNameLocked() { return traceFileName.empty() ? std::string(kQbxTraceDefaultFile) : traceFileName; }

std::string resolvedFileName() {
  std::lock_guard<std::mutex> lock(fileMutex);
  return syspath::resolve(fileNameLocked());
}

// Formats the message of one line. MISSED and LATER calls pass "%s:%s"
// with a source module and a function name; their text is fixed.
void formatMessage(char* out, uint64_t mask, const char* format, va_list args) {
  if (mask == QBX_TRC_MISSED || mask == QBX_TRC_LATER) {
    const char* module = va_arg(args, const char*);
    const char* function = va_arg(args, const char*);
    const char* shape = mask == QBX_TRC_MISSED ? "-- %s: %s() is missing\n" : "-- %s: %s() is put off\n";
    std::snprintf(out, kQbxTraceLineBytes, shape, module != nullptr ? module : "", function != nullptr ? function : "");
    return;
  }
  std::vsnprintf(out, kQbxTraceLineBytes, format, args);
}

}  // namespace

void qbos_Trace(uint64_t mask, int level, const char* format, ...) {
  int current = traceLevel.load(std::memory_order_relaxed);
  if (level < 1 || level > current || !qbos_IsTraceModuleOn(mask)) return;
  char message[kQbxTraceLineBytes] = {};
  va_list args;
  va_start(args, format);
  formatMessage(message, mask, format, args);
  va_end(args);
  // Each line opens and closes the file, so a line is on disk at once and
  // threads never share a stream.
  FILE* file = std::fopen(resolvedFileName().c_str(), "a+");
  if (file == nullptr) return;
  std::fprintf(file, "%5d %2d %-5.5s %s", static_cast<int>(getpid()), qbos_CurrentThreadId(), qbos_TraceModuleName(mask),
               message);
  std::fflush(file);
  std::fclose(file);
}

void qbos_SetTraceLevel(int level) { traceLevel.store(level); }
int qbos_GetTraceLevel() { return traceLevel.load(); }
void qbos_TraceModuleOn(uint64_t mask) { traceModules.fetch_or(mask); }
void qbos_TraceModuleOff(uint64_t mask) { traceModules.fetch_and(~mask); }
int qbos_IsTraceModuleOn(uint64_t mask) { return (traceModules.load(std::memory_order_relaxed) & mask) != 0 ? 1 : 0; }
void qbos_TraceEnableAdapter() { qbos_TraceModuleOn(QBX_TRC_GROUP_ADAPTER); }
void qbos_TraceEnableInfra() { qbos_TraceModuleOn(QBX_TRC_GROUP_INFRA); }
void qbos_TraceEnableOther() { qbos_TraceModuleOn(QBX_TRC_GROUP_OTHER); }
void qbos_TraceEnableAll() {
  qbos_TraceEnableAdapter();
  qbos_TraceEnableInfra();
  qbos_TraceEnableOther();
}

const char* qbos_TraceModuleName(uint64_t mask) {
  for (const ModuleRow& row : kModules) {
    if (row.mask == mask) return row.name;
  }
  return "????";
}

const char* qbos_SetTraceFileName(char* name) {
  qbos_StrToLower(name);
  std::lock_guard<std::mutex> lock(fileMutex);
  traceFileName.assign(name, strnlen(name, kQbxTraceFileNameChars));
  return traceFileName.c_str();
}

const char* qbos_GetTraceFileName() {
  std::lock_guard<std::mutex> lock(fileMutex);
  if (traceFileName.empty()) traceFileName = kQbxTraceDefaultFile;
  return traceFileName.c_str();
}

FILE* qbos_OpenTraceFile(const char* mode) {
  std::lock_guard<std::mutex> lock(fileMutex);
  if (traceFile == nullptr) traceFile = std::fopen(syspath::resolve(fileNameLocked()).c_str(), mode);
  return traceFile;
}

int qbos_CloseTraceFile() {
  std::lock_guard<std::mutex> lock(fileMutex);
  if (traceFile == nullptr) return 0;
  int result = std::fclose(traceFile);
  traceFile = nullptr;
  return result;
}

int qbos_IsTraceFileOpen() {
  std::lock_guard<std::mutex> lock(fileMutex);
  return traceFile != nullptr ? 1 : 0;
}

void qbos_ResetTrace() {
  qbos_CloseTraceFile();
  std::lock_guard<std::mutex> lock(fileMutex);
  traceLevel.store(0);
  traceModules.store(0);
  traceFileName.clear();
}

namespace {

// Opens the trace file with a mode and closes it again; on failure traces
// the error under the caller's name, fills the debug-file text and answers
// 502.
uint32_t probeTraceFile(const char* mode, const char* caller) {
  FILE* file = qbos_OpenTraceFile(mode);
  if (file != nullptr) {
    qbos_CloseTraceFile();
    return 1;
  }
  int error = errno;
  const char* text = error != 0 ? std::strerror(error) : "";
  qbos_Trace(QBX_TRC_TERM, 4, "-- %s, errno=%d:%s\n", caller, error, text);
  QbxMsgFormatDynamic(kQbxMsgDebugFileFormat, kQbxMsgDebugFileSlot, error, text);
  return 502;
}

}  // namespace

uint32_t QbxUxDbgFileInUse() {
  if (qbos_GetTraceLevel() < 1 || qbos_IsTraceFileOpen()) return 6;
  return probeTraceFile("a+", "QbxUxDbgFileInUse");
}

uint32_t QbxUxDbgFileOpenEmptyClose() {
  uint32_t status = QbxUxDbgFileInUse();
  if (status == 1) status = probeTraceFile("w", "QbxUxDbgFileOpenEmptyClose");
  qbos_Trace(QBX_TRC_TERM, 4, "<- QbxUxDbgFileOpenEmptyClose\n");
  return status;
}

namespace {

int parseLevelOption(const char* rest) {
  char* end = nullptr;
  errno = 0;
  // The number is read from the front of the text; what follows it is
  // not looked at ("-L5x" sets level 5).
  long level = std::strtol(rest, &end, 10);
  if (end == rest || errno != 0 || level < 0 || level > kQbxTraceMaxLevel) return 0;
  qbos_SetTraceLevel(static_cast<int>(level));
  return 1;
}

int parseFileOption(char* rest) {
  if (std::strlen(rest) > kQbxTraceFileNameChars) return 0;
  qbos_SetTraceFileName(rest);
  return 1;
}

struct GroupRow {
  const char* word;
  void (*enable)();
};

const GroupRow kGroups[] = {
    {"ALL", qbos_TraceEnableAll},
    {"ADAPTER", qbos_TraceEnableAdapter},
    {"INFRA", qbos_TraceEnableInfra},
    {"OTHER", qbos_TraceEnableOther},
};

int parseModuleOption(const char* rest) {
  for (const GroupRow& row : kGroups) {
    if (std::strcmp(rest, row.word) == 0) {
      row.enable();
      return 1;
    }
  }
  return 0;
}

}  // namespace

int QbxUxParseDebugOption(char* argument) {
  if (argument == nullptr) return 0;
  qbos_StrToUpper(argument);
  if (argument[0] != '-' || argument[1] == '\0' || argument[2] == '\0') return 0;
  char* rest = argument + 2;
  switch (argument[1]) {
    case 'L':
      return parseLevelOption(rest);
    case 'F':
      return parseFileOption(rest);
    case 'M':
      return parseModuleOption(rest);
    default:
      return 0;
  }
}

char* qbos_StrToUpper(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return text;
}

char* qbos_StrToLower(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
  return text;
}
