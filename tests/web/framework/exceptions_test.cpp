#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "exceptions.h"
#include "private_root.h"
#include "structured-exception.h"

// The host's argument vector; the crash tests point it at this program.
char** Argv = nullptr;

namespace {

template <typename EXCEPTION_T>
[[noreturn]] void throwWithErrno(int osError, const char* reason) {
  errno = osError;
  KEST_THROW(EXCEPTION_T, reason);
}

struct ThrowCase {
  const char* name;
  void (*thrower)();
  const char* reason;
  int osError;
  bool hasFunction;
};

const ThrowCase kThrowCases[] = {
    {"MemAlloc", [] { throwWithErrno<MemAllocException_C>(ENOMEM, "out of memory"); }, "out of memory", ENOMEM,
     true},
    {"InvalidParam", [] { throwWithErrno<InvalidParamException_C>(EINVAL, "bad index"); }, "bad index", EINVAL,
     true},
    {"Http", [] { throwWithErrno<HttpException_C>(EPIPE, "no such variable"); }, "no such variable", EPIPE, true},
    {"FileAccess",
     [] {
       errno = ENOENT;
       throw FileAccessException_C("cannot open", GetOsError(), KestSourceName(__FILE__), 7);
     },
     "cannot open", ENOENT, false},
};

TEST(Exceptions, EveryClassArrivesAsBaseWithAllFiveFields) {
  for (const ThrowCase& c : kThrowCases) {
    SCOPED_TRACE(c.name);
    try {
      c.thrower();
      FAIL() << "nothing thrown";
    } catch (const BaseException_C& e) {
      EXPECT_STREQ(e.Reason_P(), c.reason);
      EXPECT_EQ(e.OsErrorCode(), static_cast<unsigned long>(c.osError));
      EXPECT_STREQ(e.SourceFile_P(), "exceptions_test.cpp");
      EXPECT_GT(e.SourceLineNum(), 0u);
      if (c.hasFunction) {
        EXPECT_NE(std::string(e.SourceAddr_P()).find("throwWithErrno"), std::string::npos) << e.SourceAddr_P();
      } else {
        EXPECT_STREQ(e.SourceAddr_P(), "");
      }
    }
  }
}

TEST(Exceptions, ThrowLineIsTheLineOfTheThrow) {
  unsigned long expected = 0;
  try {
    errno = 0;
    expected = __LINE__ + 1;
    KEST_THROW(MemAllocException_C, "x");
  } catch (const MemAllocException_C& e) {
    EXPECT_EQ(e.SourceLineNum(), expected);
    EXPECT_EQ(e.OsErrorCode(), 0u);
  }
}

TEST(Exceptions, CaughtByClassNotBySibling) {
  bool caughtAsSibling = false;
  bool caughtAsOwn = false;
  try {
    try {
      throwWithErrno<InvalidParamException_C>(EINVAL, "bad");
    } catch (const MemAllocException_C&) {
      caughtAsSibling = true;
    }
  } catch (const InvalidParamException_C&) {
    caughtAsOwn = true;
  }
  EXPECT_FALSE(caughtAsSibling);
  EXPECT_TRUE(caughtAsOwn);
}

TEST(Exceptions, MissingTextsReadAsPlaceholders) {
  BaseException_C e(nullptr, 0, nullptr, 0, nullptr);
  EXPECT_STREQ(e.Reason_P(), "");
  EXPECT_STREQ(e.SourceFile_P(), "?");
  EXPECT_STREQ(e.SourceAddr_P(), "");
}

// ---- crash signals

volatile int divisor = 0;

}  // namespace

// Exported, so that the back-trace can name it.
volatile uintptr_t badAddress = 16;
__attribute__((noinline, no_sanitize("address", "undefined"))) void crashInGuardedCall() {
  *reinterpret_cast<volatile int*>(badAddress) = 42;
}

// Makes malloc fault while it holds its lock: a freed chunk waiting in the
// unsorted bin gets a back link to an address with no page, and the next
// large request walks that bin under the arena lock.
// Keeps the compiler from taking a malloc and its free as a pair it may drop.
inline void escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashInsideTheAllocator() {
  std::thread([] {}).join();  // a process that ran a second thread locks its arenas
  auto* chunk = static_cast<uintptr_t*>(malloc(0x500));
  escape(chunk);
  uintptr_t* volatile freed = chunk;  // written after the free, on purpose
  void* guard = malloc(0x500);       // keeps the freed chunk apart from the top of the heap
  escape(guard);
  free(chunk);
  freed[1] = 0x1000;
  void* walk = malloc(0x600);
  escape(walk);
  free(walk);
  free(guard);
}

namespace {

__attribute__((noinline, no_sanitize("undefined"))) int divideByZero() { return 7 / divisor; }

// Runs fn under a catch and returns the exception with the text it wrote to
// standard error.
struct Crash {
  bool caught = false;
  std::string reason;
  unsigned long osError = 0;
  unsigned long line = 0;
  std::string file;
  std::string addr;
  std::string stderrText;
};

template <typename FN>
Crash guardedCall(FN fn) {
  Crash crash;
  testing::internal::CaptureStderr();
  try {
    fn();
  } catch (const StructuredException_C& e) {
    crash.caught = true;
    crash.reason = e.Reason_P();
    crash.osError = e.OsErrorCode();
    crash.line = e.SourceLineNum();
    crash.file = e.SourceFile_P();
    crash.addr = e.SourceAddr_P();
  }
  crash.stderrText = testing::internal::GetCapturedStderr();
  return crash;
}

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class CrashSignals : public testing::Test {
 protected:
  void SetUp() override { StructuredException_C::Init(); }
  void TearDown() override { Argv = nullptr; }
  void useProgramPath(const std::string& path) {
    program_ = path;
    argv_ = {program_.data(), nullptr};
    Argv = argv_.data();
  }

 private:
  std::string program_;
  std::vector<char*> argv_;
};

TEST_F(CrashSignals, SegfaultBecomesExceptionWithResolvedBackTrace) {
  useProgramPath(selfPath());
  Crash crash = guardedCall(crashInGuardedCall);
  ASSERT_TRUE(crash.caught) << crash.stderrText;
  EXPECT_EQ(crash.reason, "SIGSEGV");
  EXPECT_EQ(crash.osError, 11u);
  EXPECT_EQ(crash.line, static_cast<unsigned long>(-1));
  EXPECT_EQ(crash.file, selfPath());
  EXPECT_EQ(crash.addr.rfind("crashInGuardedCall", 0), 0u) << crash.addr;
  EXPECT_NE(crash.stderrText.find("#0 StructuredException_C::StructuredException_C(11,"), std::string::npos);
  EXPECT_NE(crash.stderrText.find("#1 0x"), std::string::npos);
  EXPECT_NE(crash.stderrText.find("trap 0xf"), std::string::npos) << crash.stderrText;
  EXPECT_NE(crash.stderrText.find("in crashInGuardedCall"), std::string::npos) << crash.stderrText;
}

TEST_F(CrashSignals, ProcessGoesOnAfterRepeatedCrashes) {
  for (int round = 0; round < 3; ++round) {
    Crash crash = guardedCall(crashInGuardedCall);
    ASSERT_TRUE(crash.caught) << "round " << round;
  }
  Crash fpe = guardedCall(divideByZero);
  EXPECT_TRUE(fpe.caught);
  EXPECT_EQ(fpe.reason, "SIGFPE");
  EXPECT_EQ(fpe.osError, 8u);
}

TEST_F(CrashSignals, WorkerThreadCatchesItsOwnCrash) {
  bool caught = false;
  testing::internal::CaptureStderr();
  std::thread worker([&caught] {
    StructuredException_C::Init();  // as every worker does at its start
    try {
      crashInGuardedCall();
    } catch (const StructuredException_C& e) {
      caught = std::string(e.Reason_P()) == "SIGSEGV";
    }
  });
  worker.join();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(caught);
}

TEST_F(CrashSignals, WithoutProgramPathOnlyAddressesAreWritten) {
  Crash crash = guardedCall(crashInGuardedCall);
  ASSERT_TRUE(crash.caught);
  EXPECT_EQ(crash.file, "?");
  EXPECT_EQ(crash.addr.rfind("0x", 0), 0u) << crash.addr;
  EXPECT_EQ(crash.stderrText.find(" in "), std::string::npos) << crash.stderrText;
}

TEST_F(CrashSignals, ProgramPathWithShellCharactersIsOnlyAFileName) {
  testsupport::PrivateRoot root;
  std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(root.dir().c_str()), 0);
  std::string link = root.dir() + "/prog;touch marker;$(touch marker2)";
  std::filesystem::create_symlink(selfPath(), link);
  useProgramPath(link);
  Crash crash = guardedCall(crashInGuardedCall);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(crash.caught);
  EXPECT_FALSE(root.exists("/marker"));
  EXPECT_FALSE(root.exists("/marker2"));
  EXPECT_NE(crash.stderrText.find("in crashInGuardedCall"), std::string::npos) << crash.stderrText;
  EXPECT_EQ(crash.file, link);
}

// A crash inside the allocator: the back-trace is written without the
// allocator, within the tools' bound, and the process then ends with the
// signal instead of hanging on the allocator's lock.
TEST_F(CrashSignals, ACrashInsideTheAllocatorEndsTheProcessAfterItsBackTrace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring an allocator of their own";
#endif
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    useProgramPath(selfPath());
    StructuredException_C::Init();
    try {
      crashInsideTheAllocator();
    } catch (...) {
      _exit(3);  // the exception would have needed the broken allocator
    }
    _exit(4);  // no crash at all
  }
  ASSERT_GT(child, 0);
  close(out[1]);
  std::string text;
  int status = 0;
  const int64_t start = clk::monotonicMilliseconds();
  bool ended = false;
  while (!ended && clk::monotonicMilliseconds() - start < 20000) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char chunk[4096];
      ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got > 0) text.append(chunk, size_t(got));
    }
    ended = waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(out[0]);
  ASSERT_TRUE(ended) << "the handler hung\n" << text;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status << "\n" << text;
  EXPECT_NE(text.find("#0 StructuredException_C::StructuredException_C(11,"), std::string::npos) << text;
  EXPECT_NE(text.find("in crashInsideTheAllocator"), std::string::npos) << text;
  EXPECT_NE(text.find("the process ends"), std::string::npos) << text;
}

TEST_F(CrashSignals, UnhandledSignalNumberGivesNumberedReason) {
  testing::internal::CaptureStderr();
  StructuredException_C e(SIGUSR1, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(e.Reason_P()), "Signal " + std::to_string(SIGUSR1) + "\n");
  EXPECT_EQ(e.OsErrorCode(), static_cast<unsigned long>(SIGUSR1));
  EXPECT_STREQ(e.SourceFile_P(), "?");
}

}  // namespace
