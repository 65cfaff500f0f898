#include "clock.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <sys/select.h>

namespace clk {
namespace {

timespec readClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return ts;
}

timespec durationOf(int64_t ms) {
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
}

class RealClock : public Source {
 public:
  std::time_t wallSeconds() override { return std::time(nullptr); }
  int64_t wallMilliseconds() override {
    timespec ts = readClock(CLOCK_REALTIME);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  int64_t wallMicroseconds() override {
    timespec ts = readClock(CLOCK_REALTIME);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  int64_t monotonicMilliseconds() override {
    timespec ts = readClock(CLOCK_MONOTONIC);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  void sleepMilliseconds(int64_t ms) override {
    if (ms <= 0) return;
    timespec req = durationOf(ms);
    // Resume after a signal so a sleep always lasts its full length.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }
};

// The real clock is never destroyed: threads still reading the time while
// the process exits would call it after its static object was gone. It is
// made at compile time, so that a first reading needs no allocation (a
// crash handler reads the time with the allocator's lock held).
union Everlasting {
  constexpr Everlasting() : clock() {}
  ~Everlasting() {}
  RealClock clock;
};
Everlasting everlasting;
Source& realClock = everlasting.clock;
std::atomic<Source*> current{&everlasting.clock};

// FakeClock state is shared by the threads that read it.
std::mutex fakeMutex;

}  // namespace

std::time_t now() { return current.load()->wallSeconds(); }
int64_t nowMilliseconds() { return current.load()->wallMilliseconds(); }
int64_t nowMicroseconds() { return current.load()->wallMicroseconds(); }
int64_t monotonicMilliseconds() { return current.load()->monotonicMilliseconds(); }
void sleepMilliseconds(int64_t ms) { current.load()->sleepMilliseconds(ms); }

void sleepMillisecondsUntilSignal(int64_t ms, const sigset_t* sleepMask) {
  Source* source = current.load();
  if (source != &realClock) {
    source->sleepMilliseconds(ms);
    return;
  }
  if (ms <= 0) return;
  timespec req = durationOf(ms);
  if (sleepMask != nullptr) {
    pselect(0, nullptr, nullptr, nullptr, &req, sleepMask);
  } else {
    nanosleep(&req, nullptr);
  }
}

std::tm localTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

bool isReal() { return current.load() == &realClock; }

void install(Source* source) { current.store(source != nullptr ? source : &realClock); }

FakeClock::FakeClock(std::time_t start) : wallMs_(static_cast<int64_t>(start) * 1000), monoMs_(1000000) {}

std::time_t FakeClock::wallSeconds() {
  std::lock_guard<std::mutex> lock(fakeMutex);
  return static_cast<std::time_t>(wallMs_ / 1000);
}

int64_t FakeClock::wallMilliseconds() {
  std::lock_guard<std::mutex> lock(fakeMutex);
  return wallMs_;
}

int64_t FakeClock::monotonicMilliseconds() {
  std::lock_guard<std::mutex> lock(fakeMutex);
  return monoMs_;
}

void FakeClock::sleepMilliseconds(int64_t ms) { advance(ms > 0 ? ms : 0); }

void FakeClock::set(std::time_t wall) {
  std::lock_guard<std::mutex> lock(fakeMutex);
  int64_t target = static_cast<int64_t>(wall) * 1000;
  if (target > wallMs_) monoMs_ += target - wallMs_;
  wallMs_ = target;
}

void FakeClock::advance(int64_t ms) {
  std::lock_guard<std::mutex> lock(fakeMutex);
  wallMs_ += ms;
  monoMs_ += ms;
}

}  // namespace clk
