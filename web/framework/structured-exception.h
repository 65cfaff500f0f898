// Crash signals (SIGSEGV, SIGILL, SIGBUS, SIGFPE) turned into exceptions:
// the handler writes a back-trace to standard error and throws a
// StructuredException_C, which the nearest request or worker catch receives,
// so one faulty request does not end the server process.
//
// The catch must lie in a frame that calls code able to throw: a guarded
// call straight into a function declared as not throwing (most of the C
// library) has its handler optimised away, and the exception passes by.
#pragma once

#include <csignal>

#include "exceptions.h"

// The argument vector of the host program. Its first element is the program
// path that back-trace addresses are resolved against; a host that does not
// define it gets back-traces of bare addresses.
extern char** Argv __attribute__((weak));

class StructuredException_C : public BaseException_C {
 public:
  // Writes the back-trace of the signal context to standard error.
  StructuredException_C(int signal, void* context);

  // Installs the handler for the crash signals, for the whole process. Every
  // worker thread calls it again at its start.
  static void Init();

  // The handler: re-installs itself and throws from the signal's context.
  static void StructuredException(int signal, siginfo_t* info, void* context);
};

// Its static instance installs the handler when the library is loaded.
class StructuredExceptionInit_C {
 public:
  StructuredExceptionInit_C() { StructuredException_C::Init(); }
};
