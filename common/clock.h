// The one clock of the system. Wall-clock time, local time, monotonic time
// and every sleep go through here so that scheduler windows, retries and
// polls can be tested on a fake clock without waiting.
#pragma once

#include <cstdint>
#include <csignal>
#include <ctime>

namespace clk {

// What a clock must provide. The real one reads the system; tests install a
// FakeClock.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::time_t wallSeconds() = 0;     // seconds since the epoch
  virtual int64_t wallMilliseconds() = 0;    // milliseconds since the epoch
  virtual int64_t monotonicMilliseconds() = 0;
  // Microseconds since the epoch; clocks without them give whole milliseconds.
  virtual int64_t wallMicroseconds() { return wallMilliseconds() * 1000; }
  virtual void sleepMilliseconds(int64_t ms) = 0;
};

std::time_t now();
int64_t nowMilliseconds();
int64_t nowMicroseconds();
int64_t monotonicMilliseconds();
void sleepMilliseconds(int64_t ms);
inline void sleepSeconds(int64_t s) { sleepMilliseconds(s * 1000); }
// Like sleepMilliseconds, but a signal caught meanwhile ends the sleep early
// (on the real clock), so a wake-up signal cuts a poll sleep short. With a
// mask, the sleep runs with that signal mask in place (atomically): a
// wake-up signal kept blocked outside the sleep and already pending ends it
// at once instead of being lost just before it.
void sleepMillisecondsUntilSignal(int64_t ms, const sigset_t* sleepMask = nullptr);

// Local broken-down time of a wall-clock second (thread-safe).
std::tm localTime(std::time_t t);
// Local broken-down time of now().
inline std::tm localNow() { return localTime(now()); }

// True while the real system clock is in use.
bool isReal();

// Installs a clock for the whole process; nullptr restores the real one.
// The caller keeps ownership and must outlive its installation.
void install(Source* source);

// A clock that only moves when told to, or when something sleeps on it:
// a sleep advances the clock by its length and returns at once.
class FakeClock : public Source {
 public:
  explicit FakeClock(std::time_t start = 1700000000);
  std::time_t wallSeconds() override;
  int64_t wallMilliseconds() override;
  int64_t monotonicMilliseconds() override;
  void sleepMilliseconds(int64_t ms) override;

  void set(std::time_t wall);       // jump the wall clock (monotonic follows)
  void advance(int64_t ms);         // move both clocks forward

 private:
  int64_t wallMs_;
  int64_t monoMs_;
};

// Installs a FakeClock for the life of the guard.
class FakeClockGuard {
 public:
  explicit FakeClockGuard(std::time_t start = 1700000000) : clock_(start) { install(&clock_); }
  ~FakeClockGuard() { install(nullptr); }
  FakeClockGuard(const FakeClockGuard&) = delete;
  FakeClockGuard& operator=(const FakeClockGuard&) = delete;
  FakeClock& clock() { return clock_; }

 private:
  FakeClock clock_;
};

}  // namespace clk
