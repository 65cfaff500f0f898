// A small application object for the framework's tests: sessions that count
// their openings (and log in on "/login"), and a response that writes a small
// page about the request (its session, query and form variables, uploads
// read back in pieces).
#pragma once

#include <atomic>
#include <string>

#include "browser-application.h"
#include "intra-process-mutex.h"

namespace kesttest {

class TestSession_C : public BrowserSession_C {
 public:
  TestSession_C() : lock(IntraProcessMutex_C::Alloc()) {}
  ~TestSession_C() override { delete lock; }
  void Open() override {
    ++opens;
    state = "fresh";
  }
  void Close() override {
    ++closes;
    state = "closed";
  }
  bool LoggedIn() const override { return state == "logged in"; }
  int opens = 0;
  int closes = 0;
  std::string state;  // what a login would keep; reset by Close and Open
  IntraProcessMutex_C* lock;  // the session's own lock, as pages hold it around a frame
};

class TestResponse_C : public BrowserResponse_C {
 public:
  void RtnContent() override;
};

class TestApplication_C : public BrowserApplication_C {
 public:
  explicit TestApplication_C(std::string tempDir, unsigned long maxSessions = 0,
                             unsigned long expiration = 480, bool strict = true)
      : tempDir_(std::move(tempDir)), maxSessions_(maxSessions), expiration_(expiration), strict_(strict) {}

  HttpResponse_C* AllocResponseObject() override { return new TestResponse_C; }
  BrowserSession_C* AllocSessionObject() override { return new TestSession_C; }
  unsigned long GetMaxNumSessions() override { return maxSessions_; }
  unsigned long GetSessionExpiration() override { return expiration_; }
  bool IsStrictExpiration() override { return strict_; }
  const char* GetTempDir() override { return tempDir_.c_str(); }

  // Requests to "/hold" wait until released, so tests can keep several in
  // progress at once; "/locked-hold" waits holding the session's lock.
  std::atomic<int> holding{0};
  std::atomic<int> maxHolding{0};
  std::atomic<bool> release{false};

 private:
  std::string tempDir_;
  unsigned long maxSessions_;
  unsigned long expiration_;
  bool strict_;
};

}  // namespace kesttest
