/*
 * Turns the numbers in the configuration file into a bit mask of message types and uses it to
 * filter what reaches the module's log. Construction reads the mask first and opens the log only
 * if one of the module's own types is on; a closed stream then makes every later message a no-op.
 * Messages are formatted on the caller's stack and written under one mutex, which also covers the
 * time stamp and the flush.
 */
#include "debug-stream.h"

#include <climits>
#include <cstdio>
#include <iterator>
#include <vector>
#include <memory>

#include "clock.h"
#include "install-base.h"

namespace {

struct ModuleRow {
  DebugStream_C::_MODULE_ID module;
  unsigned firstType;  // the types that open the module's log
  unsigned lastType;
  const char* logFile;
};

const ModuleRow kModules[] = {
    {DebugStream_C::NOTIFY_MODULE, 0, 8, "notify.log"},
    {DebugStream_C::KEST_MODULE, 25, 26, "kest.log"},
    {DebugStream_C::ZELPD_MODULE, 50, 70, "zelpd.log"},
    {DebugStream_C::ZELPC_MODULE, 100, 112, "zelpc.log"},
};
constexpr const char kUnknownLog[] = "unknown.log";

const ModuleRow* rowOf(DebugStream_C::_MODULE_ID module) {
  for (const ModuleRow& row : kModules) {
    if (row.module == module) return &row;
  }
  return nullptr;
}

// The unsigned decimal numbers of a configuration text. Anything else (words,
// commas, line breaks) only separates them; a negative number or one beyond
// the 32-bit range is kept as the largest value, which names no type.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<unsigned long> typesIn(std::istream& in) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<unsigned long> types;
  size_t i = 0;
  while (i < text.size()) {
    bool negative = false;
    // A sign counts only directly before a digit, so "50-70" is not a range: it yields 50 and then
    // a negative number, which is stored as ULONG_MAX.
    if ((text[i] == '-' || text[i] == '+') && i + 1 < text.size() && isDigit(text[i + 1])) {
      negative = text[i] == '-';
      ++i;
    }
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    unsigned long value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
      // Once past the 32-bit range the value stops growing, so a long run of digits cannot wrap
      // round to a valid type; the remaining digits are still consumed.
      if (value <= UINT32_MAX) value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    types.push_back(negative && value != 0 ? ULONG_MAX : value);
  }
  return types;
}

}  // namespace

DebugStream_C::DebugStream_C(int, _MODULE_ID module, bool appendLineBreak)
    : appendLineBreak_(appendLineBreak), module_(module) {
  if (BaseInit(module)) open(LogFileName(module), std::ios::out | std::ios::app);
}

const char* DebugStream_C::LogFileName(_MODULE_ID module) {
  const ModuleRow* row = rowOf(module);
  return row != nullptr ? row->logFile : kUnknownLog;
}

bool DebugStream_C::BaseInit(_MODULE_ID module) {
  module_ = module;
  for (uint8_t& byte : mask_) byte = 0;
  std::unique_ptr<InstallBase_C> install(InstallBase_C::Alloc());
  // Without a known root the files would be looked for relative to wherever
  // the process happens to run.
  if (install == nullptr || InstallBase_C::installRoot.empty()) {
    close();
    return false;
  }
  // Set before the configuration is opened, so LogDir() is filled in even when there is no
  // configuration file.
  logDir_ = InstallBase_C::installRoot + kLogSubdirectory;
  std::string config = InstallBase_C::installRoot + InstallBase_C::configDir + kConfigName;
  std::ifstream file(config, std::ios::binary);
  if (!file.is_open()) return false;
  const ModuleRow* row = rowOf(module);
  bool moduleOn = false;
  for (unsigned long type : typesIn(file)) {
    if (type >= kMessageTypes) continue;
    // One bit per type: type 25 is bit 1 of byte 3. Types of other modules are recorded too, but
    // only a type in this module's own range makes the result true. Type 75 lies in no module's
    // range, so on its own it does not open a log.
    mask_[type / 8] |= static_cast<uint8_t>(1u << (type % 8));
    if (row != nullptr && type >= row->firstType && type <= row->lastType) moduleOn = true;
  }
  return moduleOn;
}

void DebugStream_C::open(const char* name, std::ios_base::openmode mode) {
  std::ofstream::open(logDir_ + name, mode);
}

bool DebugStream_C::IsAllowed(unsigned long type) const {
  // The range test must come before the lookup, since the mask has bits for types 0 to 119 only.
  if (type >= kMessageTypes || !is_open()) return false;
  return (mask_[type / 8] & (1u << (type % 8))) != 0;
}

// Takes no lock itself: the callers already hold writeMutex_, which is not recursive.
void DebugStream_C::writeTime() {
  if (IsAllowed(kTimeStampType)) *this << clk::nowMicroseconds() << ' ';
}

void DebugStream_C::print_time() {
  std::lock_guard<std::mutex> lock(writeMutex_);
  writeTime();
}

template <typename FIRST_T>
int DebugStream_C::formatted(unsigned long type, const char* format, FIRST_T first, const char* second) {
  if (!IsAllowed(type) || format == nullptr) return -1;
  char message[kMessageBytes];
  int length = std::snprintf(message, sizeof message, format, first, second);
  if (length < 0) return -1;
  // snprintf returns the length the full text would have had. A text of 1500 characters is cut to
  // 1023, and that is the length written and returned; the time stamp and line break are not
  // counted.
  if (static_cast<size_t>(length) >= sizeof message) length = static_cast<int>(sizeof message - 1);
  std::lock_guard<std::mutex> lock(writeMutex_);
  writeTime();
  write(message, length);
  if (appendLineBreak_) put('\n');
  flush();
  return length;
}

void DebugStream_C::WriteLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  // Does not consult the type mask and adds no time stamp; an open stream is the only condition.
  if (!is_open()) return;
  write(text.data(), static_cast<std::streamsize>(text.size()));
  put('\n');
  flush();
}

int DebugStream_C::printf(unsigned long type, const char* format, const char* first, const char* second) {
  return formatted(type, format, first, second);
}

int DebugStream_C::printf(unsigned long type, const char* format, int first, const char* second) {
  return formatted(type, format, first, second);
}
