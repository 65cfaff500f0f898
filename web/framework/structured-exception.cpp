#include "structured-exception.h"

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kMaxFrames = 31;          // frames written after "#0"
constexpr size_t kToolLineBytes = 512;  // longest disassembly line copied

struct SignalName {
  int number;
  const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGILL, "SIGILL"}, {SIGIOT, "SIGIOT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGSEGV, "SIGSEGV"},
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE};

// Texts the exception points at. They are shared by the whole process, so a
// second crash overwrites what the first one recorded.
char signalText[32];
char addressText[1024];
char fileText[4096];

const char* reasonFor(int signal) {
  for (const SignalName& row : kSignalNames) {
    if (row.number == signal) return row.name;
  }
  snprintf(signalText, sizeof signalText, "Signal %d\n", signal);
  return signalText;
}

// The loaded object that holds a code address.
struct CodeObject {
  std::string path;  // "" when the object has no file (the vDSO) or is unknown
  uintptr_t base = 0;
  bool isProgram = false;
  bool found = false;
};

int findObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<std::pair<uintptr_t, CodeObject*>*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& seg = info->dlpi_phdr[i];
    if (seg.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + seg.p_vaddr;
    if (query->first < start || query->first >= start + seg.p_memsz) continue;
    CodeObject* object = query->second;
    object->found = true;
    object->base = info->dlpi_addr;
    object->isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    if (!object->isProgram && info->dlpi_name[0] == '/') object->path = info->dlpi_name;
    return 1;
  }
  return 0;
}

const char* programPath() {
  if (&Argv == nullptr || Argv == nullptr || Argv[0] == nullptr || Argv[0][0] == '\0') return nullptr;
  return Argv[0];
}

CodeObject objectOf(uintptr_t address) {
  CodeObject object;
  std::pair<uintptr_t, CodeObject*> query(address, &object);
  dl_iterate_phdr(findObject, &query);
  if (object.isProgram) {
    const char* program = programPath();
    object.path = program != nullptr ? program : "";
  }
  return object;
}

// Runs a tool with its arguments directly, never through a shell, so that a
// program path holding shell characters is only ever a file name. Each line
// of its standard output goes to onLine; returns false when it cannot start.
template <typename OnLine>
bool runTool(const std::vector<std::string>& args, OnLine onLine) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  FILE* out = fdopen(fds[0], "r");
  if (out == nullptr) {
    close(fds[0]);
  } else {
    char line[kToolLineBytes + 1];
    while (fgets(line, sizeof line, out) != nullptr) onLine(line);
    fclose(out);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

// Global text symbols of one object file, by run-time address.
using SymbolTable = std::map<uintptr_t, std::string>;

SymbolTable readSymbols(const CodeObject& object) {
  SymbolTable symbols;
  runTool({"nm", "-v", "-g", "-C", "--", object.path}, [&](const char* line) {
    char* end = nullptr;
    unsigned long long value = strtoull(line, &end, 16);
    if (end == line || end[0] != ' ' || end[1] == '\0' || end[2] != ' ') return;
    char type = end[1];
    if (type != 'T' && type != 'W' && type != 'i') return;
    std::string name(end + 3);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    symbols[static_cast<uintptr_t>(value) + object.base] = name;
  });
  return symbols;
}

// "function+offset", or "" when no symbol lies at or below the address.
std::string functionAt(SymbolTable& symbols, uintptr_t address) {
  auto it = symbols.upper_bound(address);
  if (it == symbols.begin()) return std::string();
  --it;
  return it->second + "+" + std::to_string(static_cast<long>(address - it->first));
}

// The kernel's return path from a handler: mov $15,%rax; syscall.
constexpr unsigned char kSigreturnCode[] = {0x48, 0xc7, 0xc0, 0x0f, 0x00, 0x00, 0x00, 0x0f, 0x05};
constexpr unsigned kSigreturnCall = 0x0f;

bool isSignalTrampoline(const CodeObject& object, uintptr_t address) {
  return object.found && memcmp(reinterpret_cast<const void*>(address), kSigreturnCode, sizeof kSigreturnCode) == 0;
}

uintptr_t interruptedAddress(void* context) {
  if (context == nullptr) return 0;
  return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
}

// What the look-up found for the faulting frame.
struct Fault {
  uintptr_t address = 0;
  std::string function;
  CodeObject object;
};

class BackTrace {
 public:
  explicit BackTrace(void* context) : context_(context) {}

  // Writes one line per frame from the handler's frame on and records the
  // faulting frame: the one the signal trampoline returns to.
  Fault write() {
    void* frames[kMaxFrames + 8];
    int count = backtrace(frames, kMaxFrames + 8);
    int first = handlerFrame(frames, count);
    Fault fault;
    fault.address = interruptedAddress(context_);
    bool nextIsFault = false;
    for (int i = first, number = 1; i < count && number <= kMaxFrames; ++i, ++number) {
      uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
      if (nextIsFault && fault.address != 0) address = fault.address;
      fprintf(stderr, "#%d %p ", number, reinterpret_cast<void*>(address));
      CodeObject object = objectOf(address);
      if (isSignalTrampoline(object, address)) {
        fprintf(stderr, "trap 0x%x\n", kSigreturnCall);
        nextIsFault = true;
        continue;
      }
      std::string function = describe(object, address);
      fprintf(stderr, "\n");
      if (nextIsFault) {
        fault.function = function;
        fault.object = object;
        nextIsFault = false;
      }
    }
    fflush(stderr);
    if (!fault.object.found && fault.address != 0) fault.object = objectOf(fault.address);
    return fault;
  }

 private:
  // The frame just above the trampoline is the handler's; frames below it
  // belong to this constructor and are not shown.
  static int handlerFrame(void* const* frames, int count) {
    for (int i = 1; i < count; ++i) {
      uintptr_t address = reinterpret_cast<uintptr_t>(frames[i]);
      if (isSignalTrampoline(objectOf(address), address)) return i - 1;
    }
    return count > 1 ? 1 : 0;
  }

  // Writes "in function" or "in library:function" and returns the function.
  std::string describe(const CodeObject& object, uintptr_t address) {
    if (programPath() == nullptr || object.path.empty()) return std::string();
    auto cached = symbols_.find(object.path);
    if (cached == symbols_.end()) cached = symbols_.emplace(object.path, readSymbols(object)).first;
    std::string function = functionAt(cached->second, address);
    if (function.empty()) return function;
    if (object.isProgram) {
      fprintf(stderr, "in %s", function.c_str());
    } else {
      fprintf(stderr, "in %s:%s", object.path.c_str(), function.c_str());
    }
    return function;
  }

  void* context_;
  std::map<std::string, SymbolTable> symbols_;
};

// Copies the disassembly of the faulting instruction, with its source line
// where the file has one, to standard error.
void writeFaultingInstruction(const Fault& fault) {
  if (programPath() == nullptr || fault.object.path.empty() || fault.address == 0) return;
  uintptr_t fileAddress = fault.address - fault.object.base;
  char start[32];
  char stop[32];
  snprintf(start, sizeof start, "--start-address=0x%" PRIxPTR, fileAddress);
  snprintf(stop, sizeof stop, "--stop-address=0x%" PRIxPTR, fileAddress + 1);
  runTool({"objdump", "-l", "-C", "-S", "--prefix-address", start, stop, "--", fault.object.path},
          [](const char* line) {
            if (strstr(line, "Disassembly of section") != nullptr || strstr(line, "file format") != nullptr ||
                strstr(line, "no symbols") != nullptr || line[0] == '\n') {
              return;
            }
            fputs(line, stderr);
          });
  fflush(stderr);
}

void installHandler(int signal) {
  struct sigaction action{};
  action.sa_sigaction = StructuredException_C::StructuredException;
  // The handler never returns, so the signal would stay blocked after the
  // throw and a second crash would end the process; NODEFER keeps it open.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

StructuredException_C::StructuredException_C(int signal, void* context)
    : BaseException_C(reasonFor(signal), static_cast<unsigned long>(signal), nullptr, static_cast<unsigned long>(-1),
                      nullptr) {
  fprintf(stderr, "#0 StructuredException_C::StructuredException_C(%d,%p)\n", signal, context);
  BackTrace trace(context);
  Fault fault = trace.write();
  if (!fault.function.empty()) {
    snprintf(addressText, sizeof addressText, "%s", fault.function.c_str());
  } else {
    snprintf(addressText, sizeof addressText, "%p", reinterpret_cast<void*>(fault.address));
  }
  addr_ = addressText;
  if (programPath() != nullptr && !fault.object.path.empty()) {
    snprintf(fileText, sizeof fileText, "%s", fault.object.path.c_str());
    file_ = fileText;
  }
  writeFaultingInstruction(fault);
}

void StructuredException_C::Init() {
  // The first back-trace loads the unwinder; doing it now keeps that out of
  // the crash path.
  void* frame[1];
  backtrace(frame, 1);
  for (int signal : kCrashSignals) installHandler(signal);
}

void StructuredException_C::StructuredException(int signal, siginfo_t*, void* context) {
  installHandler(signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  throw StructuredException_C(signal, context);
}

static StructuredExceptionInit_C structuredExceptionInit;
