#include "structured-exception.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "clock.h"

extern char** environ;

// The crash path runs in a signal handler, possibly while the crashed code
// held the allocator's or another library lock. So it allocates nothing and
// calls no stdio: it writes with write(2) from static buffers, and what it
// needs (the tools' paths, the allocator's address ranges) is found by Init,
// before any crash. The symbol tools run as child processes (vfork and
// exec, no allocation in between) under one time budget, so a tool that
// hangs cannot hold the handler. A crash inside the allocator leaves its
// lock held for good: after the back-trace the process ends with the
// signal, since throwing would need the allocator again.

namespace {

constexpr int kMaxFrames = 31;            // frames written after "#0"
constexpr size_t kToolLineBytes = 512;    // longest tool output line read
constexpr size_t kFunctionBytes = 512;    // longest "function+offset" kept
constexpr size_t kToolPathBytes = 4096;   // longest path of a tool
// All symbol tools of one crash together (ms); a tool still running then is
// killed and the frames it had not named keep bare addresses.
constexpr int64_t kToolBudgetMs = 10000;
// How long a second crashing thread waits for the first one's back-trace.
constexpr int64_t kCrashQueueMs = kToolBudgetMs + 2000;

struct SignalName {
  int number;
  const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGILL, "SIGILL"}, {SIGIOT, "SIGIOT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGSEGV, "SIGSEGV"},
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGILL, SIGBUS, SIGFPE};

// The allocator's entry points: a crash with one of them on the stack may
// hold the allocator's lock.
constexpr const char* kAllocatorEntries[] = {
    "malloc", "free", "calloc", "realloc", "reallocarray", "aligned_alloc", "posix_memalign",
    "memalign", "valloc", "pvalloc", "malloc_usable_size",
};
constexpr size_t kAllocatorCount = sizeof kAllocatorEntries / sizeof kAllocatorEntries[0];

// ---- prepared before a crash ------------------------------------------------

struct AddressRange {
  uintptr_t start = 0;
  uintptr_t end = 0;
};

struct Prepared {
  char nm[kToolPathBytes] = "";
  char objdump[kToolPathBytes] = "";
  AddressRange allocator[kAllocatorCount];
};
Prepared prepared;
std::once_flag preparedOnce;

void findTool(const char* name, char (&out)[kToolPathBytes]) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) path = "/usr/bin:/bin";
  while (*path != '\0') {
    const char* end = std::strchr(path, ':');
    const size_t length = end != nullptr ? size_t(end - path) : std::strlen(path);
    if (length > 0 && length + 1 + std::strlen(name) < kToolPathBytes) {
      char candidate[kToolPathBytes];
      std::memcpy(candidate, path, length);
      candidate[length] = '/';
      std::strcpy(candidate + length + 1, name);
      if (access(candidate, X_OK) == 0) {
        std::strcpy(out, candidate);
        return;
      }
    }
    if (end == nullptr) break;
    path = end + 1;
  }
}

void prepare() {
  findTool("nm", prepared.nm);
  findTool("objdump", prepared.objdump);
  for (size_t i = 0; i < kAllocatorCount; ++i) {
    void* entry = dlsym(RTLD_DEFAULT, kAllocatorEntries[i]);
    Dl_info info;
    void* found = nullptr;
    if (entry == nullptr || dladdr1(entry, &info, &found, RTLD_DL_SYMENT) == 0) continue;
    const auto* symbol = static_cast<const ElfW(Sym)*>(found);
    const uintptr_t start = reinterpret_cast<uintptr_t>(entry);
    const size_t size = symbol != nullptr && symbol->st_size != 0 ? symbol->st_size : 1;
    prepared.allocator[i] = {start, start + size};
  }
}

bool inAllocator(uintptr_t address) {
  for (const AddressRange& range : prepared.allocator)
    if (address >= range.start && address < range.end) return true;
  return false;
}

// ---- output without allocation ----------------------------------------------

void putText(const char* text, size_t length) {
  while (length > 0) {
    ssize_t wrote = write(STDERR_FILENO, text, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text += wrote;
    length -= size_t(wrote);
  }
}
void putText(const char* text) { putText(text, std::strlen(text)); }

// Appends to a fixed buffer, cutting what does not fit.
class Text {
 public:
  Text(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  Text& add(const char* text) {
    while (*text != '\0' && used_ + 1 < size_) buffer_[used_++] = *text++;
    buffer_[used_] = '\0';
    return *this;
  }
  Text& hex(uintptr_t value) {
    if (value == 0) return add("(nil)");
    char digits[2 + 2 * sizeof value + 1];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
      *--p = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    return add(p);
  }
  Text& number(long value) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      *--p = char('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return add(p);
  }
  const char* c_str() const { return buffer_; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// ---- the crash's own state (one crash at a time) ----------------------------------

// Texts the exception points at. They are shared by the whole process, so a
// second crash overwrites what the first one recorded.
char signalText[32];
char addressText[1024];
char fileText[4096];

std::atomic<pid_t> crashOwner{0};
bool allocatorCrash = false;

const char* reasonFor(int signal) {
  for (const SignalName& row : kSignalNames) {
    if (row.number == signal) return row.name;
  }
  Text(signalText, sizeof signalText).add("Signal ").number(signal).add("\n");
  return signalText;
}

const char* programPath() {
  if (&Argv == nullptr || Argv == nullptr || Argv[0] == nullptr || Argv[0][0] == '\0') return nullptr;
  return Argv[0];
}

// The loaded object that holds a code address.
struct CodeObject {
  const char* path = nullptr;  // null when the object has no file (the vDSO) or is unknown
  uintptr_t base = 0;
  bool isProgram = false;
  bool found = false;
};

struct ObjectQuery {
  uintptr_t address;
  CodeObject* object;
};

int findObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<ObjectQuery*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& seg = info->dlpi_phdr[i];
    if (seg.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + seg.p_vaddr;
    if (query->address < start || query->address >= start + seg.p_memsz) continue;
    CodeObject* object = query->object;
    object->found = true;
    object->base = info->dlpi_addr;
    object->isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    if (!object->isProgram && info->dlpi_name[0] == '/') object->path = info->dlpi_name;
    return 1;
  }
  return 0;
}

CodeObject objectOf(uintptr_t address) {
  CodeObject object;
  ObjectQuery query{address, &object};
  dl_iterate_phdr(findObject, &query);
  if (object.isProgram) object.path = programPath();
  return object;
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

// ---- the symbol tools -----------------------------------------------------------

// Runs a tool (argv of prepared texts, never through a shell, so a program
// path holding shell characters is only ever a file name) and hands each
// line of its standard output to onLine, until it ends or the deadline.
template <typename OnLine>
void runTool(char* const* argv, int64_t deadline, OnLine onLine) {
  if (argv[0][0] == '\0') return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t child = vfork();
  if (child == 0) {
    // Only system calls between vfork and exec: the parent's memory is shared.
    dup2(fds[1], STDOUT_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    execve(argv[0], argv, environ);
    _exit(127);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return;
  }
  static char line[kToolLineBytes + 1];
  size_t used = 0;
  bool cut = false;  // the rest of an overlong line is skipped
  for (;;) {
    const int64_t left = deadline - clk::monotonicMilliseconds();
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = left > 0 ? poll(&ready, 1, int(left)) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char chunk[1024];
    const ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (!cut && used < kToolLineBytes) line[used++] = chunk[i];
      if (chunk[i] != '\n' && used < kToolLineBytes) continue;
      if (!cut) {
        line[used] = '\0';
        onLine(line);
      }
      cut = chunk[i] != '\n';
      used = 0;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// One frame of the back-trace.
struct Frame {
  uintptr_t address = 0;
  CodeObject object;
  bool trap = false;
  bool named = false;
  uintptr_t symbol = 0;  // run-time address of the best symbol so far
  char function[kFunctionBytes] = "";
};

Frame frames[kMaxFrames];
int frameCount = 0;

// Names the frames of one object from its global text symbols: the
// greatest symbol at or below each frame's address.
void nameFramesOf(const char* path, uintptr_t base, int64_t deadline) {
  static char* argv[] = {prepared.nm, const_cast<char*>("-v"), const_cast<char*>("-g"), const_cast<char*>("-C"),
                         const_cast<char*>("--"), nullptr, nullptr};
  argv[5] = const_cast<char*>(path);
  runTool(argv, deadline, [&](const char* line) {
    char* end = nullptr;
    const unsigned long long value = strtoull(line, &end, 16);
    if (end == line || end[0] != ' ' || end[1] == '\0' || end[2] != ' ') return;
    const char type = end[1];
    if (type != 'T' && type != 'W' && type != 'i') return;
    const uintptr_t at = static_cast<uintptr_t>(value) + base;
    for (int i = 0; i < frameCount; ++i) {
      Frame& f = frames[i];
      if (f.object.path != path || at > f.address || (f.named && at < f.symbol)) continue;
      Text name(f.function, sizeof f.function);
      name.add(end + 3);
      // The line break is not part of the name.
      char* nl = std::strchr(f.function, '\n');
      if (nl != nullptr) *nl = '\0';
      f.symbol = at;
      f.named = true;
    }
  });
}

void nameFrames() {
  if (programPath() == nullptr) return;
  const int64_t deadline = clk::monotonicMilliseconds() + kToolBudgetMs;
  for (int i = 0; i < frameCount; ++i) {
    const Frame& f = frames[i];
    if (f.trap || f.object.path == nullptr) continue;
    bool seen = false;
    for (int k = 0; k < i && !seen; ++k) seen = frames[k].object.path == f.object.path && !frames[k].trap;
    if (!seen) nameFramesOf(f.object.path, f.object.base, deadline);
  }
  for (int i = 0; i < frameCount; ++i) {
    Frame& f = frames[i];
    if (!f.named) continue;
    char offset[32];
    Text(offset, sizeof offset).add("+").number(long(f.address - f.symbol));
    Text(f.function + std::strlen(f.function), sizeof f.function - std::strlen(f.function)).add(offset);
  }
}

// What the look-up found for the faulting frame.
struct Fault {
  uintptr_t address = 0;
  const char* function = "";
  CodeObject object;
};

// The frame just above the trampoline is the handler's; frames below it
// belong to this constructor and are not shown.
int handlerFrame(void* const* raw, int count) {
  for (int i = 1; i < count; ++i) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw[i]);
    if (isSignalTrampoline(objectOf(address), address)) return i - 1;
  }
  return count > 1 ? 1 : 0;
}

// Collects the frames from the handler's frame on, names them and writes
// one line for each; returns the faulting frame, the one the signal
// trampoline returns to.
Fault writeBackTrace(void* context) {
  void* raw[kMaxFrames + 8];
  const int count = backtrace(raw, kMaxFrames + 8);
  const int first = handlerFrame(raw, count);
  Fault fault;
  fault.address = interruptedAddress(context);
  frameCount = 0;
  bool nextIsFault = false;
  int faultFrame = -1;
  for (int i = first; i < count && frameCount < kMaxFrames; ++i) {
    Frame& f = frames[frameCount++];
    f = Frame();
    f.address = reinterpret_cast<uintptr_t>(raw[i]);
    if (nextIsFault && fault.address != 0) {
      f.address = fault.address;
      faultFrame = frameCount - 1;
      nextIsFault = false;
    }
    f.object = objectOf(f.address);
    f.trap = isSignalTrampoline(f.object, f.address);
    if (f.trap) nextIsFault = true;
    if (!f.trap && inAllocator(f.address)) allocatorCrash = true;
  }
  if (inAllocator(fault.address)) allocatorCrash = true;
  nameFrames();
  char line[kFunctionBytes + 128];
  for (int i = 0; i < frameCount; ++i) {
    const Frame& f = frames[i];
    Text text(line, sizeof line);
    text.add("#").number(i + 1).add(" ").hex(f.address).add(" ");
    if (f.trap) {
      text.add("trap ").hex(kSigreturnCall);
    } else if (f.named && f.object.isProgram) {
      text.add("in ").add(f.function);
    } else if (f.named) {
      text.add("in ").add(f.object.path).add(":").add(f.function);
    }
    text.add("\n");
    putText(text.c_str());
  }
  if (faultFrame >= 0) {
    fault.function = frames[faultFrame].function;
    fault.object = frames[faultFrame].object;
  }
  if (!fault.object.found && fault.address != 0) fault.object = objectOf(fault.address);
  return fault;
}

// Copies the disassembly of the faulting instruction, with its source line
// where the file has one, to standard error.
void writeFaultingInstruction(const Fault& fault) {
  if (programPath() == nullptr || fault.object.path == nullptr || fault.address == 0) return;
  const uintptr_t fileAddress = fault.address - fault.object.base;
  static char start[48];
  static char stop[48];
  Text(start, sizeof start).add("--start-address=").hex(fileAddress);
  Text(stop, sizeof stop).add("--stop-address=").hex(fileAddress + 1);
  static char* argv[] = {prepared.objdump,          const_cast<char*>("-l"), const_cast<char*>("-C"),
                         const_cast<char*>("-S"),   const_cast<char*>("--prefix-address"),
                         start,                     stop,
                         const_cast<char*>("--"),   nullptr,
                         nullptr};
  argv[8] = const_cast<char*>(fault.object.path);
  runTool(argv, clk::monotonicMilliseconds() + kToolBudgetMs, [](const char* line) {
    if (strstr(line, "Disassembly of section") != nullptr || strstr(line, "file format") != nullptr ||
        strstr(line, "no symbols") != nullptr || line[0] == '\n') {
      return;
    }
    putText(line);
  });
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

[[noreturn]] void endProcess(int signal) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);
}

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// One back-trace at a time: a crash of another thread waits for the first
// one's; a crash inside the crash handling itself ends the process.
void enterCrash(int signal) {
  const pid_t self = threadId();
  const int64_t giveUp = clk::monotonicMilliseconds() + kCrashQueueMs;
  for (;;) {
    pid_t owner = 0;
    if (crashOwner.compare_exchange_strong(owner, self)) return;
    if (owner == self || clk::monotonicMilliseconds() > giveUp) endProcess(signal);
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

StructuredException_C::StructuredException_C(int signal, void* context)
    : BaseException_C(reasonFor(signal), static_cast<unsigned long>(signal), nullptr, static_cast<unsigned long>(-1),
                      nullptr) {
  char head[96];
  Text(head, sizeof head).add("#0 StructuredException_C::StructuredException_C(").number(signal).add(",")
      .hex(reinterpret_cast<uintptr_t>(context)).add(")\n");
  putText(head);
  allocatorCrash = false;
  Fault fault = writeBackTrace(context);
  if (fault.function[0] != '\0') {
    Text(addressText, sizeof addressText).add(fault.function);
  } else {
    Text(addressText, sizeof addressText).hex(fault.address);
  }
  addr_ = addressText;
  if (programPath() != nullptr && fault.object.path != nullptr) {
    Text(fileText, sizeof fileText).add(fault.object.path);
    file_ = fileText;
  }
  writeFaultingInstruction(fault);
}

void StructuredException_C::Init() {
  // The first back-trace loads the unwinder; doing it now keeps that out of
  // the crash path, like everything else the handler needs.
  void* frame[1];
  backtrace(frame, 1);
  std::call_once(preparedOnce, prepare);
  for (int signal : kCrashSignals) installHandler(signal);
}

void StructuredException_C::StructuredException(int signal, siginfo_t*, void* context) {
  installHandler(signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  enterCrash(signal);
  StructuredException_C exception(signal, context);
  const bool inTheAllocator = allocatorCrash;
  crashOwner.store(0);
  if (inTheAllocator) {
    putText("-- the crash lies in the allocator, whose state is lost: the process ends\n");
    endProcess(signal);
  }
  throw exception;
}

static StructuredExceptionInit_C structuredExceptionInit;
