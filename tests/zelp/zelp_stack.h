// torvn_test (the daemon on the fixture family) and zelpd running under one
// private root for a test, with a full and a guest user made by zelpd's own
// -adduser command. Both programs are stopped and torvn's IPC objects
// removed when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "fixture_torvn.h"
#include "private_root.h"

namespace zelptest {

constexpr const char kFullUser[] = "admin";
constexpr const char kFullPassword[] = "full-secret-7";
constexpr const char kGuestUser[] = "viewer";
constexpr const char kGuestPassword[] = "guest-secret-3";

class ZelpStack {
 public:
  explicit ZelpStack(const testsupport::PrivateRoot& root);
  ~ZelpStack();

  // Starts torvn_test on the fixture (grammar in fixture_family.h; empty:
  // no controller) and waits until it serves; this process's IPC client is
  // then connected to it.
  bool StartTorvn(const std::string& fixture = "");
  FixtureTorvn& Torvn() { return *torvn_; }
  // Starts torvn itself on simulated hardware (the scenario grammar of
  // platform/sim/README.md) instead, and waits until it serves. A scenario
  // with an engine needs the folder of the engine program, which torvn
  // then starts (and which is stopped with torvn).
  bool StartTorvnOnScenario(const std::string& scenario, const std::string& engineFolder = "");
  testsupport::TorvnProcess& ScenarioTorvn() { return *scenarioTorvn_; }
  // Adds the two users and starts zelpd on a free port.
  bool StartZelpd();
  void StopZelpd();
  void StopTorvn();
  uint16_t Port() const { return port_; }
  pid_t ZelpdPid() const { return zelpd_.Pid(); }
  std::string ZelpdLog() const;
  const testsupport::PrivateRoot& Root() const { return root_; }

 private:
  bool addUser(const char* name, const char* access, const char* password);

  const testsupport::PrivateRoot& root_;
  std::unique_ptr<FixtureTorvn> torvn_;
  std::unique_ptr<testsupport::TorvnProcess> scenarioTorvn_;
  testsupport::ChildProcess zelpd_;
  uint16_t port_ = 0;
};

}  // namespace zelptest
