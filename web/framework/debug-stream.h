// The diagnostic log of the system's programs: a file stream that writes only
// the message types switched on in "debug.cfg" of the installation's
// configuration directory, into one log file per module in the installation's
// "debug/" directory. Nothing is written unless "debug.cfg" switches on a
// message type of the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

class DebugStream_C : public std::ofstream {
 public:
  enum _MODULE_ID {
    NOTIFY_MODULE = 0,  // event notifier, types 0-8, "notify.log"
    KEST_MODULE = 1,    // web application, types 25-26, "kest.log"
    ZELPD_MODULE = 2,   // remote-protocol daemon, types 50-70, "zelpd.log"
    ZELPC_MODULE = 3,   // remote-protocol client, types 100-112, "zelpc.log"
  };

  static constexpr unsigned kMessageTypes = 120;    // types 0..119 exist
  static constexpr unsigned kTimeStampType = 75;    // puts a time stamp before messages
  static constexpr size_t kMessageBytes = 1024;     // a longer message is cut
  static constexpr const char kConfigName[] = "debug.cfg";
  static constexpr const char kLogSubdirectory[] = "debug/";

  // The first argument is the construction flag of the stream's base and
  // has no effect. appendLineBreak ends every printf message with a line.
  DebugStream_C(int baseFlag, _MODULE_ID module, bool appendLineBreak);

  // Reads "debug.cfg" for the module; true when it switches on a type of it.
  bool BaseInit(_MODULE_ID module);
  // Opens name in the log directory.
  void open(const char* name, std::ios_base::openmode mode);

  bool IsAllowed(unsigned long type) const;
  // Microseconds since 1970 and a blank, when type 75 is on.
  void print_time();
  // Writes the formatted message when the type is on and returns its length;
  // -1 and nothing written when it is off.
  int printf(unsigned long type, const char* format, const char* first, const char* second);
  int printf(unsigned long type, const char* format, int first, const char* second);
  // Writes one whole line of text, of no message type, while the stream is
  // open: for the lines that threads write beside the requests.
  void WriteLine(const std::string& text);

  const std::string& LogDir() const { return logDir_; }
  // The module's log file name ("unknown.log" for an unknown module).
  static const char* LogFileName(_MODULE_ID module);

 private:
  template <typename FIRST_T>
  int formatted(unsigned long type, const char* format, FIRST_T first, const char* second);
  void writeTime();

  bool appendLineBreak_;
  uint8_t mask_[kMessageTypes / 8] = {};
  _MODULE_ID module_;
  std::string logDir_;
  // Request threads share one stream; messages must not interleave.
  std::mutex writeMutex_;
};
