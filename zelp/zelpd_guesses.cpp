#include "zelpd_guesses.h"

#include <algorithm>

#include "clock.h"

namespace zelpd {

namespace {

// The attempts a bucket holds after the time since it was last brought up
// to date.
double refilled(double attempts, int64_t elapsedMs, uint32_t burst, int64_t refillMs) {
  const double back = refillMs > 0 ? static_cast<double>(elapsedMs) / static_cast<double>(refillMs) : burst;
  return std::min<double>(burst, attempts + back);
}

}  // namespace

template <typename KEY>
GuessLimiter::Bucket& GuessLimiter::bucket(std::map<KEY, Bucket>& table, const KEY& key, uint32_t burst,
                                           int64_t refillMs, int64_t now) {
  auto it = table.find(key);
  if (it == table.end()) {
    // A full table first drops what has all its attempts again, then the
    // entry with the most attempts left: what guessing has used up stays.
    if (table.size() >= limits_.maxTracked) forgetFull(table, burst, refillMs, now);
    if (table.size() >= limits_.maxTracked) {
      auto most = table.begin();
      for (auto e = table.begin(); e != table.end(); ++e)
        if (e->second.attempts > most->second.attempts) most = e;
      table.erase(most);
    }
    it = table.emplace(key, Bucket{static_cast<double>(burst), now}).first;
  }
  Bucket& b = it->second;
  b.attempts = refilled(b.attempts, now - b.at, burst, refillMs);
  b.at = now;
  return b;
}

template <typename KEY>
void GuessLimiter::forgetFull(std::map<KEY, Bucket>& table, uint32_t burst, int64_t refillMs, int64_t now) {
  for (auto it = table.begin(); it != table.end();) {
    if (refilled(it->second.attempts, now - it->second.at, burst, refillMs) >= burst) it = table.erase(it);
    else ++it;
  }
}

bool GuessLimiter::Admit(const std::string& user, uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clk::monotonicMilliseconds();
  // The address first: names are only looked at (and kept) at the rate an
  // address may try them.
  Bucket& a = bucket(addresses_, address, limits_.addressBurst, limits_.addressRefillMs, now);
  if (a.attempts < 1) return false;
  Bucket& u = bucket(users_, user, limits_.userBurst, limits_.userRefillMs, now);
  if (u.attempts < 1) return false;
  u.attempts -= 1;
  a.attempts -= 1;
  return true;
}

void GuessLimiter::Succeeded(const std::string& user, uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = clk::monotonicMilliseconds();
  Bucket& u = bucket(users_, user, limits_.userBurst, limits_.userRefillMs, now);
  Bucket& a = bucket(addresses_, address, limits_.addressBurst, limits_.addressRefillMs, now);
  u.attempts = std::min<double>(limits_.userBurst, u.attempts + 1);
  a.attempts = std::min<double>(limits_.addressBurst, a.attempts + 1);
}

}  // namespace zelpd
