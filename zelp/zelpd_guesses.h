// Limits password guessing across connections: every checked log-in costs
// one attempt of its user name and one of its peer address, whatever
// connection it came on; a name or an address whose attempts are used up
// is refused without its password being checked until attempts come back
// with time. A log-in that succeeds gives its attempts back.
//
// A refused log-in is answered at once: the limit holds nobody waiting, so
// a client that logs in for others (the web application's workers) is never
// held by someone else's guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zelpd {

struct GuessLimits {
  uint32_t userBurst = 5;           // attempts of one user name in a row
  int64_t userRefillMs = 5000;      // one attempt back per this time (ms)
  uint32_t addressBurst = 20;       // attempts from one peer address in a row
  int64_t addressRefillMs = 1000;
  size_t maxTracked = 4096;         // names and addresses kept, each
};

class GuessLimiter {
 public:
  explicit GuessLimiter(const GuessLimits& limits = GuessLimits()) : limits_(limits) {}

  // Takes one attempt of the name and of the address; false (taking
  // nothing) when either has none left.
  bool Admit(const std::string& user, uint32_t address);
  // The log-in succeeded: its attempts are given back.
  void Succeeded(const std::string& user, uint32_t address);

 private:
  struct Bucket {
    double attempts = 0;
    int64_t at = 0;  // when attempts was last brought up to date (ms)
  };
  template <typename KEY>
  Bucket& bucket(std::map<KEY, Bucket>& table, const KEY& key, uint32_t burst, int64_t refillMs, int64_t now);
  template <typename KEY>
  void forgetFull(std::map<KEY, Bucket>& table, uint32_t burst, int64_t refillMs, int64_t now);

  GuessLimits limits_;
  std::mutex mutex_;
  std::map<std::string, Bucket> users_;
  std::map<uint32_t, Bucket> addresses_;
};

}  // namespace zelpd
